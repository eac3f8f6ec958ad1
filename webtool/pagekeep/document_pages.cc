/*
 * Builds the pages that show, edit and compose a document. document_frameset writes two frames
 * whose URLs, made by PartUrl, lead back to the actions and data builders. Those open the
 * database, and for an existing document also the note, through Resolve, which writes the error
 * page itself when that fails. Bodies come from the form's rich text, or from a plain list of its
 * fields when it has none. Editing and composing share form_body_part, which takes over the
 * document handle and closes it. The reply file is opened only once no error page can follow,
 * since opening it empties it.
 */
#include "webtool/pagekeep/document_pages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "webtool/common/server_text.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/attachments.h"
#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/doc_fields.h"
#include "webtool/pagekeep/form_submit.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/richtext.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

// Bit of the form's flags: composing starts from the document selected in the view and copies its
// fields.
constexpr uint32_t kFormTakesSelection = 1;

std::string Seg(const std::optional<std::string>& segment) { return segment.value_or(std::string()); }

bool Present(const std::optional<std::string>& segment) { return segment.has_value() && !segment->empty(); }

// The URL of a frame of the document: the kind's letter and `part`.
std::string PartUrl(const webtool::DbUrl& url, char part) {
  // Segments that are absent still write their slash, so the ones after them keep their places
  // when the URL is parsed again.
  std::string out =
      "http://[wx]/" + url_segment(Seg(url.server)) + ":/" + url_segment(Seg(url.database)) + ":/";
  out += Seg(url.kind).substr(0, 1);
  out += part;
  for (const auto* segment : {&url.id, &url.adverb, &url.position, &url.view})
    out += "/" + url_segment(Seg(*segment));
  out += "/";
  if (Present(url.context)) out += "{" + *url.context + "}";
  return out;
}

// Opening with "w+" empties the file, so this is created after the last step that may write an
// error page to the same path. The file is null when it cannot be opened. Do not copy it: both
// copies would close the same file.
struct ReplyFile {
  FILE* file = nullptr;
  explicit ReplyFile(const char* path) : file(std::fopen(path, "w+")) {}
  ~ReplyFile() {
    if (file != nullptr) std::fclose(file);
  }
};

std::string DatabaseTitle(KVHANDLE database) {
  char title[KV_MAX_PATH] = {};
  tr_KVDatabaseGetProperty(database, KV_DBPROP_TITLE, title);
  // Bounded by the buffer, so a title that fills it completely is still read within range.
  return std::string(title, strnlen(title, sizeof title));
}

std::string PageHead(const std::string& server, const std::string& database_title, const std::string& name) {
  return "<HTML>\n<HEAD>\n<TITLE>" + html_escaped(server) + ":" + html_escaped(database_title) + ":" +
         html_escaped(name) + "</TITLE>\n</HEAD>\n";
}

// A panel written inside a page (no head of its own): the form's item
// "$Pagekeep_DocActions_<panel>", else the template file "dact_<panel>.pro".
void EmbeddedPanel(FILE* out, TemplateContext* context, const char* panel) {
  // The database and form are tested first because a context may lack either; then the file is the
  // source. If neither gives a text, nothing is written.
  std::optional<std::string> template_text;
  if (context->form_id != 0 && context->database != nullptr) {
    template_text = scratch_item(context->database->handle, context->form_id,
                                 (std::string("$Pagekeep_DocActions_") + panel).c_str());
  }
  if (!template_text)
    template_text = read_template_file(context->handle, std::string("dact_") + panel + ".pro");
  if (template_text) expand_template(context, out, *template_text);
}

std::unique_ptr<TemplateContext> PanelContext(ThreadHandle* handle, DbCacheEntry* db, ViewCacheEntry* view,
                                              const webtool::DbUrl& url, uint32_t form, uint32_t document,
                                              const std::string& position, const char* target,
                                              const char* own_target) {
  // The navigator comes from the database entry, or is 0 without one.
  return template_context_new(handle, db, view, &url, form, document, db != nullptr ? db->navigator_id : 0, 0,
                              nullptr, nullptr, position.c_str(), target, own_target);
}

// Null both when the URL names no view and when the view cannot be found, so callers test the
// result only once.
ViewCacheEntry* LookUpView(DbCacheEntry* db, const webtool::DbUrl& url, ThreadHandle* handle) {
  if (!Present(url.view)) return nullptr;
  return view_get_cached(db->handle, url.view->c_str(), handle);
}

// The database's default view, else its first.
ViewCacheEntry* DefaultView(DbCacheEntry* db, ThreadHandle* handle) {
  uint32_t id = 0;
  tr_KVDatabaseGetProperty(db->handle, KV_DBPROP_DEFAULT_VIEW, &id);
  if (id == 0) {
    KVVIEWLISTREC rec{};
    if (tr_KVViewList(db->handle, KV_LIST_FIRST, &rec) == KV_OK) id = rec.note_id;
  }
  if (id == 0) return nullptr;
  // The view cache takes a note id as decimal text in the place of a name.
  return view_get_cached(db->handle, std::to_string(id).c_str(), handle);
}

// Gives the note id in the view's current row, or 0 when there is no view, no index, no row, or an
// id with its top bit set. Callers can therefore treat 0 as "no document". It moves the view's
// index to that row and leaves it there.
uint32_t CurrentNote(ViewCacheEntry* view) {
  if (view == nullptr || view->index == 0) return 0;
  uint32_t note = 0, level = 0;
  // A view not shown yet has no current row: its first.
  tr_KVIndexSetViewPosition(view->index, view->current.empty() ? "1" : view->current.c_str());
  if (KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level) != KV_OK) return 0;
  return static_cast<int32_t>(note) < 0 ? 0 : note;
}

// What Resolve found. After a true result the caller owns the document handle and has to close it
// or pass it on; after a false one there is no document to close. The database and view entries
// belong to the cache.
struct Resolved {
  DbCacheEntry* db = nullptr;
  ViewCacheEntry* view = nullptr;
  uint32_t note_id = 0;
  KVHANDLE document = 0;
  uint32_t form = 0;
  std::string position;
  const char* target = "_parent";
};

// Displaying moves the view's current row and works out a new position. Both edit purposes leave
// the row alone and replace a form that no longer exists. The edit data page also does without a
// default view and uses just the one in the URL.
enum class Purpose { kDisplay, kEditActions, kEditData };

// Opens the database and the document of a display or edit request; writes
// the error page and gives false when either cannot be opened.
bool Resolve(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle, Purpose purpose,
             Resolved* r) {
  r->db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (r->db == nullptr) {
    send_error_page(reply, handle);
    return false;
  }
  const KVHANDLE database = r->db->handle;
  r->note_id = note_id_of_text(database, Seg(url.id).c_str());
  r->view = LookUpView(r->db, url, handle);
  // After this the view can still be null, when the database has none or for edit data without one
  // in the URL.
  if (r->view == nullptr && purpose != Purpose::kEditData) r->view = DefaultView(r->db, handle);
  // An id that names no document falls back to the view's current row. This has to come before the
  // next step, which stores the position from the URL as the new current row.
  if (r->note_id == 0) r->note_id = CurrentNote(r->view);
  // A position beginning with '0' names no row to remember, so the view's current row stays.
  if (purpose == Purpose::kDisplay && r->view != nullptr && Present(url.position) &&
      (*url.position)[0] != '0') {
    r->view->current = *url.position;
  }
  if (r->note_id == 0 || KVDocumentOpen(database, r->note_id, 0, &r->document) != KV_OK) {
    // Cleared so that the caller never sees a handle after a failure. The error page goes straight
    // to the reply path, which is why callers open the file later.
    r->document = 0;
    send_error_page(reply, handle);
    return false;
  }
  r->position = Seg(url.position);
  if (purpose == Purpose::kDisplay && r->view != nullptr && r->view->index != 0) {
    const KVHANDLE index = r->view->index;
    // The index is shared by all users of the cached view, so its place is saved before this look
    // ahead and put back afterwards.
    char saved[KV_MAX_POSITION] = {}, reached[KV_MAX_POSITION] = {};
    tr_KVIndexGetViewPosition(index, sizeof saved, saved);
    tr_KVIndexSetViewPosition(index, r->view->current.c_str());
    uint32_t note = 0, level = 0;
    // Six steps on from the current row. The place reached becomes the position given to the
    // panels; the view's own current row does not change.
    for (int i = 0; i < 6; ++i) KVIndexNavigate(index, KV_NAV_NEXT, KV_NAV_BACK, &note, &level);
    tr_KVIndexGetViewPosition(index, sizeof reached, reached);
    tr_KVIndexSetViewPosition(index, saved);
    r->position.assign(reached, strnlen(reached, sizeof reached));
  }
  // With the preview on, links aim at the view's body frame instead of the parent.
  if (purpose == Purpose::kDisplay && r->view != nullptr && r->view->preview != 0)
    r->target = "wxViewBodyFrame";
  KVDocumentSetProperty(r->document, KV_DOCPROP_COMPUTE, 1);
  tr_KVDocumentGetProperty(r->document, KV_DOCPROP_FORM, &r->form);
  if (purpose != Purpose::kDisplay) {
    KVFORMREC form{};
    // The record itself is not used; the fetch only shows whether the document's form still
    // exists. If not, the database's default form stands in for editing, and form is 0 when there
    // is no default either.
    if (tr_KVFormFetch(database, r->form, &form) == KV_ERR_FORM_NOT_FOUND) {
      uint32_t fallback = 0;
      tr_KVDatabaseGetProperty(database, KV_DBPROP_DEFAULT_FORM, &fallback);
      r->form = fallback;
    }
  }
  return true;
}

void WriteText(FILE* out, std::string_view text, const ServerState* state) { reply_write(out, text, state); }

// Names beginning with '$' are left out of both the plain display and the plain edit list.
bool IsShownField(const char* name) { return name[0] != '$'; }

// What a form without a body of its own shows before a field: its help
// text, which says what the field holds, else its name.
std::string FieldLabel(const KVFIELDREC& field) {
  // The help text is cut at 256 characters.
  if (field.help != nullptr && field.help[0] != '\0')
    return std::string(field.help, strnlen(field.help, 256));
  return field.name;
}

// The form's fields in order with the document's values as text.
std::string DisplayFields(KVHANDLE database, KVHANDLE document, uint32_t form) {
  std::string out;
  KVFIELDREC field{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVFieldList(database, form, mode, &field) == KV_OK;
       mode = KV_LIST_NEXT) {
    if (!IsShownField(field.name)) continue;
    // Label and value are escaped separately, and shown_value replaces a password by stars before
    // it gets here.
    out += "\n<P><B>" + html_escaped(FieldLabel(field)) +
           "</B>: " + html_escaped(shown_value(field.name, item_text(document, field.name))) + "</P>";
  }
  return out;
}

// The form's fields in order as inputs.
std::string EditFields(KVHANDLE database, KVHANDLE document, uint32_t form, const ServerState* state) {
  std::string out;
  KVFIELDREC field{};
  // Copies of what the second loop needs, because the field record is overwritten at each step of
  // the list.
  struct Shown {
    std::string name;
    std::string label;
    uint32_t columns;
  };
  std::vector<Shown> fields;
  // The list is read to its end before any input is written, so that field_html, which fetches
  // fields itself, does not run in the middle of the walk.
  for (uint32_t mode = KV_LIST_FIRST; tr_KVFieldList(database, form, mode, &field) == KV_OK;
       mode = KV_LIST_NEXT) {
    if (IsShownField(field.name)) fields.push_back({field.name, FieldLabel(field), field.columns});
  }
  for (const auto& [name, label, columns] : fields) {
    // Has to come directly before its field, since a checkbox or radio group sets the count back
    // to 1.
    set_field_columns(columns);
    out += "\n<P><B>" + html_escaped(label) + "</B>: " + field_html(document, name.c_str(), state, form) +
           "</P>";
  }
  // Other input kinds do not use up the count, so a last field of that sort would leave its
  // columns to the next page.
  set_field_columns(1);
  return out;
}

// The form note's rich-text item (the first of `items` that it has) as HTML,
// rendered against the document; none when the form has none of them.
std::optional<std::string> FormRichText(KVHANDLE database, uint32_t form,
                                        std::initializer_list<const char*> items, KVHANDLE document, int mode,
                                        ServerState* state, const webtool::DbUrl& url, uint32_t note_id) {
  if (form == 0) return std::nullopt;
  std::optional<std::string> html;
  // Formulas are off while the form note is opened and closed, and on while its rich text is
  // fetched and rendered. On return they are on, whatever the setting was before, so a caller that
  // wants them off has to switch them off again. Form 0 returns earlier and changes nothing.
  KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
  KVHANDLE note = 0;
  if (KVDocumentOpen(database, form, 0, &note) == KV_OK) {
    for (const char* item : items) {
      uint32_t type = 0, length = 0, flags = 0;
      // An item of the right name but another type is passed over, and the next name is tried.
      if (KVItemGetInfo(note, item, &type, &length, &flags) != KV_OK || type != KV_TYPE_RICH_TEXT) continue;
      KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
      KVHANDLE composite = 0;
      uint32_t asked = KV_TYPE_RICH_TEXT;
      if (KVItemGetPointer(note, item, 0, &length, &asked, &composite) == KV_OK && composite != 0) {
        char* data = nullptr;
        size_t size = 0;
        // The stream writes into memory it allocates itself. Data and size are final only after
        // fclose, so the string is made after it, and the buffer then has to be freed here.
        if (FILE* file = open_memstream(&data, &size)) {
          richtext_to_html(composite, document, mode, nullptr, file, state, &url, note_id);
          fclose(file);
          html.emplace(data, size);
          free(data);
        }
        KVCompositeClose(composite, 1);
      }
      KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
      // The first rich-text item decides. If its contents could not be fetched, the result stays
      // empty and the later names are not tried.
      break;
    }
    KVDocumentClose(note, KV_DOC_DISCARD);
  }
  KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
  return html;
}

// Where an edit or compose form posts: the request's kind letter alone.
std::string PostUrl(const webtool::DbUrl& url) {
  // PartUrl appends its part letter in any case, so a zero character is passed as a marker and cut
  // out again. What remains is the kind letter alone.
  std::string out = PartUrl(url, '\0');
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.erase(nul, 1);
  return out;
}

}  // namespace

uint32_t form_id_of(KVHANDLE database, const char* form_text) {
  if (form_text == nullptr) return 0;
  // The name comes first: a form called "12" wins over the note with id 12. The result is 0 when
  // neither fits.
  if (const uint32_t id = tr_KVFormLocateByName(database, form_text); id != 0) return id;
  return note_id_of_text(database, form_text);
}

std::string attachment_links(KVHANDLE document, const webtool::DbUrl& url, uint32_t note_id,
                             const ServerState* state) {
  std::string out;
  KVATTACHREC rec{};
  const std::string images = state != nullptr ? state->program_dir_url : std::string();
  for (uint32_t mode = KV_LIST_FIRST; tr_KVAttachmentList(document, mode, &rec) == KV_OK;
       mode = KV_LIST_NEXT) {
    // The heading goes out with the first attachment, so a document without any gives an empty
    // string and no heading.
    if (out.empty()) out += "<HR></CENTER><H3>" + server_html(text::kAttachmentsHeading) + "</H3><P>";
    const std::string name(rec.name, strnlen(rec.name, sizeof rec.name));
    // For note 12 the path ends in ":/A/12/dp/0/", then the file name, then the current request
    // line in braces. The link as a whole is escaped once more below, for the attribute.
    const std::string link = "http://[wx]/" + url_segment(Seg(url.server)) + ":/" +
                             url_segment(Seg(url.database)) + ":/A/" + std::to_string(note_id) + "/dp/0/" +
                             url_segment(name) + "/{" + url.request_line + "}/";
    out += "<A HREF=\"" + html_escaped(link) + "\"><IMG border=0 SRC=\"" + html_escaped(images) +
           "/images/attach.gif\">" + html_escaped(name) + "</A>  ";
  }
  return out;
}

intptr_t document_frameset(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  const ServerState* state = handle->state;
  std::string page = reply_head(state, kReplyOk, true);
  // The actions frame is 70 pixels high and the data frame takes the rest. The document is not
  // opened here, so an unknown one shows its error page inside the frames.
  page += "<html>\n<frameset bordercolor=black border=1 rows=\"70,*\">";
  page += "<frame NAME=\"wxDocActionsFrame\" src=\"" + html_escaped(PartUrl(url, 'A')) +
          "\" scrolling=auto marginwidth=10 marginheight=1 >\n";
  page += "<frame NAME=\"wxDocDataFrame\" src=\"" + html_escaped(PartUrl(url, 'P')) +
          "\" scrolling=auto marginwidth=10 marginheight=4 >\n";
  page += "</frameset></html>";
  // If the file cannot be opened, nothing is written, and the result is still 1.
  ReplyFile out(reply);
  if (out.file != nullptr) WriteText(out.file, page, state);
  return 1;
}

intptr_t display_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  Resolved r;
  // Resolve has already written the error page, so returning 1 without touching the reply is
  // right.
  if (!Resolve(reply, url, handle, Purpose::kDisplay, &r)) return 1;
  ReplyFile out(reply);
  auto context = PanelContext(handle, r.db, r.view, url, r.form, r.note_id, r.position, r.target, "_parent");
  // A 0 from the panel is answered with an empty page, so the frame still gets a complete reply.
  if (out.file != nullptr && doc_actions_panel(out.file, context.get(), "DA") == 0) {
    WriteText(out.file, reply_head(handle->state, kReplyOk, true) + "<HTML></html>", handle->state);
  }
  KVDocumentClose(r.document, KV_DOC_DISCARD);
  return 1;
}

intptr_t edit_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  Resolved r;
  if (!Resolve(reply, url, handle, Purpose::kEditActions, &r)) return 1;
  ReplyFile out(reply);
  // The position is the one from the URL: the look ahead in Resolve is for display only.
  auto context = PanelContext(handle, r.db, r.view, url, r.form, r.note_id, Seg(url.position), "", "_parent");
  if (out.file != nullptr && doc_actions_panel(out.file, context.get(), "EA") == 0) {
    WriteText(out.file, reply_head(handle->state, kReplyOk, true) + "<html></html>", handle->state);
  }
  KVDocumentClose(r.document, KV_DOC_DISCARD);
  return 1;
}

intptr_t compose_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle);
    return 1;
  }
  // A form given by name has no note id here: the panel comes from the file.
  const uint32_t form = note_id_of_text(db->handle, Seg(url.id).c_str());
  // There is no document yet, so just a view named in the URL counts, and the context gets
  // document id 0.
  ViewCacheEntry* view = LookUpView(db, url, handle);
  ReplyFile out(reply);
  auto context = PanelContext(handle, db, view, url, form, 0, Seg(url.position), "", "_parent");
  if (out.file != nullptr && doc_actions_panel(out.file, context.get(), "CA") == 0) {
    WriteText(out.file, reply_head(handle->state, kReplyOk, true) + "<html></html>", handle->state);
  }
  return 1;
}

intptr_t display_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  const ServerState* state = handle->state;
  Resolved r;
  if (!Resolve(reply, url, handle, Purpose::kDisplay, &r)) return 1;
  const KVHANDLE database = r.db->handle;
  char doc_title[KV_MAX_PATH] = {};
  // The third part of the page title is the name of the document's form.
  tr_KVDocumentGetProperty(r.document, KV_DOCPROP_FORM_NAME, doc_title);
  ReplyFile out(reply);
  if (out.file == nullptr) {
    // Resolve handed over an open document, so this early way out has to close it too.
    KVDocumentClose(r.document, KV_DOC_DISCARD);
    return 1;
  }
  WriteText(out.file,
            reply_head(state, kReplyOk, true) + "<HTML>\n<TITLE>" + html_escaped(Seg(url.server)) + ":" +
                html_escaped(DatabaseTitle(database)) + ":" + html_escaped(doc_title) + "</TITLE>\n",
            state);
  auto context = PanelContext(handle, r.db, r.view, url, r.form, r.note_id, r.position, r.target, "_self");
  // The order of the writes is the order on the page: upper panel, action bar, body, attachments,
  // lower panel.
  EmbeddedPanel(out.file, context.get(), "DT");
  // The form's action bar and body as rich text; a form without them lists
  // its fields.
  const auto actions =
      FormRichText(database, r.form, {"$ACTIONS"}, r.document, 0, handle->state, url, r.note_id);
  // Mode 0 renders the item for reading. form_body_part uses 1 for an existing document and 2 for
  // a new one.
  const auto body =
      FormRichText(database, r.form, {"$BODY", "$Body"}, r.document, 0, handle->state, url, r.note_id);
  // Only a missing body leads to the list of fields. A body that renders to nothing still counts
  // as a body.
  WriteText(out.file,
            "<FORM>" + actions.value_or("") + (body ? *body : DisplayFields(database, r.document, r.form)) +
                "\n</FORM>",
            state);
  WriteText(out.file, attachment_links(r.document, url, r.note_id, state), state);
  EmbeddedPanel(out.file, context.get(), "DB");
  KVDocumentClose(r.document, KV_DOC_DISCARD);
  WriteText(out.file, "\n</html>\n\n", state);
  return 1;
}

bool form_body_part(FILE* reply, KVHANDLE database, KVHANDLE document, const webtool::DbUrl& url,
                    uint32_t form, uint32_t note_id, const std::optional<KVUNID>& parent,
                    ThreadHandle* handle) {
  // The caller has opened the reply and written the page head. The document handle passes to this
  // function, which closes it, so the caller must not use it afterwards. A note id of 0 means a
  // new document and selects the compose panels and the compose mode throughout.
  const ServerState* state = handle->state;
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  ViewCacheEntry* view = db != nullptr ? LookUpView(db, url, handle) : nullptr;
  auto context = PanelContext(handle, db, view, url, form, note_id, Seg(url.position), "", "_self");
  EmbeddedPanel(reply, context.get(), note_id != 0 ? "ET" : "CT");
  KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
  uint32_t body_form = 0;
  tr_KVDocumentGetProperty(document, KV_DOCPROP_FORM, &body_form);
  // A document that reports no form is laid out with the form the caller passed.
  if (body_form == 0) body_form = form;
  // The reply to Save (the view, or the saved document) replaces the whole
  // document frameset, not only its lower frame.
  std::string page = "\n<FORM METHOD=POST ACTION=\"" + html_escaped(PostUrl(url)) + "\" TARGET=\"" +
                     html_escaped(state->startup_target.empty() ? "_top" : state->startup_target) + "\">";
  // The post has to say which document the new one belongs to. A response form sends the id as the
  // parent, any other form as a reference. The id is made of hexadecimal digits and 'g' only, so
  // it needs no escaping.
  if (parent) {
    KVFORMREC rec{};
    tr_KVFormFetch(database, form, &rec);
    page += std::string("\n<INPUT NAME=\"") + (rec.response_type != 0 ? "$$PARENTUNID" : "$$REFUNID") +
            "\" TYPE=hidden VALUE=\"" + unid_text(*parent) + "\">";
  }
  const auto body = FormRichText(database, body_form, {"$Body", "$BODY"}, document, note_id != 0 ? 1 : 2,
                                 handle->state, url, note_id);
  // Attachment links come after the form's end tag and so take no part in the post.
  page += body ? *body : EditFields(database, document, body_form, state);
  page += "\n</FORM>";
  page += attachment_links(document, url, note_id, state);
  WriteText(reply, page, state);
  KVDocumentClose(document, KV_DOC_DISCARD);
  EmbeddedPanel(reply, context.get(), note_id != 0 ? "EB" : "CB");
  WriteText(reply, "\n</html>\n", state);
  return true;
}

intptr_t edit_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  Resolved r;
  if (!Resolve(reply, url, handle, Purpose::kEditData, &r)) return 1;
  const KVHANDLE database = r.db->handle;
  KVFORMREC form{};
  // Fetched for the name in the page title; r.form already has the default form in place of a lost
  // one.
  tr_KVFormFetch(database, r.form, &form);
  ReplyFile out(reply);
  if (out.file == nullptr) {
    KVDocumentClose(r.document, KV_DOC_DISCARD);
    return 1;
  }
  WriteText(out.file,
            reply_head(handle->state, kReplyOk, true) +
                PageHead(Seg(url.server), DatabaseTitle(database), form.name),
            handle->state);
  // The document now belongs to form_body_part, so there is no close here. No parent is passed,
  // because an existing document already has its own.
  form_body_part(out.file, database, r.document, url, r.form, r.note_id, std::nullopt, handle);
  return 1;
}

intptr_t compose_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  const ServerState* state = handle->state;
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle);
    return 1;
  }
  const KVHANDLE database = db->handle;
  // The first problem sets the status and the later steps are then passed over. The message is
  // written at the end, into the page whose head has already gone out.
  enum { kOk = 0, kNoSelection = 4, kFailed = 5 } status = kOk;
  const uint32_t form_id = form_id_of(database, Seg(url.id).c_str());
  KVFORMREC form{};
  if (tr_KVFormFetch(database, form_id, &form) != KV_OK) status = kFailed;

  uint32_t selected = 0;
  // The selection counts only for a form that asks for one and only with a view in the URL; it is
  // that view's current row.
  if (status == kOk && (form.flags & kFormTakesSelection) != 0 && Present(url.view)) {
    selected = CurrentNote(LookUpView(db, url, handle));
  }
  // A response cannot be composed without a document to respond to.
  if (status == kOk && selected == 0 && form.response_type != 0) status = kNoSelection;

  std::optional<KVUNID> parent;
  bool response = false;
  if (status == kOk && selected != 0) {
    KVHANDLE selection = 0;
    if (KVDocumentOpen(database, selected, 1, &selection) != KV_OK) {
      status = kFailed;
    } else {
      KVDocumentSetProperty(selection, KV_DOCPROP_COMPUTE, 1);
      uint32_t selection_form_id = 0;
      tr_KVDocumentGetProperty(selection, KV_DOCPROP_FORM, &selection_form_id);
      KVFORMREC selection_form{};
      tr_KVFormFetch(database, selection_form_id, &selection_form);
      KVUNID unid{};
      // Type 1 attaches to the main document, so a selection that is itself a response has to be
      // followed upwards. Every other case takes the selected document's own id.
      if (form.response_type == 1 && selection_form.response_type != 0) {
        // Climb to the main document.
        if (KVDocumentGetProperty(selection, KV_DOCPROP_PARENT_UNID, &unid) != KV_OK) status = kFailed;
        // If C answers B and B answers A, the id starts as B's. The first pass opens B, finds a
        // response and takes A's id; the second opens A, finds none and stops with A. The limit
        // ends a chain that leads back to itself.
        for (int depth = 0; status == kOk && depth < 1000; ++depth) {
          uint32_t note = 0;
          KVHANDLE above = 0;
          if (KVDocumentLocateByUnid(database, &unid, &note) != KV_OK ||
              KVDocumentOpen(database, note, 1, &above) != KV_OK) {
            status = kFailed;
            break;
          }
          uint32_t is_response = 0;
          KVDocumentGetProperty(above, KV_DOCPROP_IS_RESPONSE, &is_response);
          if (is_response != 0 && KVDocumentGetProperty(above, KV_DOCPROP_PARENT_UNID, &unid) != KV_OK) {
            status = kFailed;
          }
          KVDocumentClose(above, 0);
          if (is_response == 0) break;
        }
      } else if (KVDocumentGetProperty(selection, KV_DOCPROP_UNID, &unid) != KV_OK) {
        status = kFailed;
      }
      if (status == kOk) {
        // Set only after the whole climb has succeeded, so parent never holds an id from halfway
        // up.
        parent = unid;
        response = form.response_type != 0;
      }
      KVDocumentClose(selection, KV_DOC_DISCARD);
    }
  }

  ReplyFile out(reply);
  // Nothing is open at this point: the selection has been closed and the new document is not
  // created yet.
  if (out.file == nullptr) return 1;
  WriteText(out.file,
            reply_head(state, kReplyOk, true) + PageHead(Seg(url.server), DatabaseTitle(database), form.name),
            state);
  // Off while a response is created. No return stands between here and the line near the end that
  // turns formulas on again, so a new early exit in between has to do that as well.
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, response ? 0 : 1);
  KVHANDLE document = 0;
  if (status == kOk && KVDocumentCreate(database, form_id, &document) != KV_OK) status = kFailed;
  if (status == kOk) {
    // Off while the parent's fields are copied in, and on again before the default formulas run.
    KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 0);
    KVHANDLE parent_doc = 0;
    // The fields of the parent's form are copied, not those of the new one. This comes before the
    // defaults, so their formulas can use the copied values and may replace them.
    if ((form.flags & kFormTakesSelection) != 0 && parent) {
      uint32_t note = 0;
      if (KVDocumentLocateByUnid(database, &*parent, &note) == KV_OK &&
          KVDocumentOpen(database, note, 1, &parent_doc) == KV_OK) {
        KVDocumentSetProperty(parent_doc, KV_DOCPROP_COMPUTE, 1);
        uint32_t parent_form = 0;
        tr_KVDocumentGetProperty(parent_doc, KV_DOCPROP_FORM, &parent_form);
        KVFIELDREC field{};
        for (uint32_t mode = KV_LIST_FIRST; tr_KVFieldList(database, parent_form, mode, &field) == KV_OK;
             mode = KV_LIST_NEXT) {
          tr_KVItemCopy(document, field.name, parent_doc);
        }
      }
    }
    KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
    tr_KVDatabaseSetProperty(database, KV_DBPROP_EDIT_MODE, 1);
    KVFIELDREC field{};
    // Names and formulas are copied first, so no formula runs and no item is written while the
    // field list is being walked.
    std::vector<std::pair<std::string, std::string>> defaults;
    for (uint32_t mode = KV_LIST_FIRST; tr_KVFieldList(database, form_id, mode, &field) == KV_OK;
         mode = KV_LIST_NEXT) {
      defaults.emplace_back(field.name, field.formula != nullptr ? field.formula : "");
    }
    for (const auto& [name, formula] : defaults) {
      if (formula.empty()) {
        uint32_t has_type = 0;
        // A field without a formula gets an empty text only if it has no item yet, so a value
        // copied from the parent survives.
        if (tr_KVItemGetInfo(document, name.c_str(), &has_type, nullptr, nullptr) != KV_OK) {
          tr_KVItemPut(document, name.c_str(), 0, 0, KV_TYPE_TEXT, "", 0);
        }
        continue;
      }
      // A formula that fails leaves its field as it was. Formulas run in field order on the same
      // document, so a later one sees the results of earlier ones.
      if (KVDocumentExecute(document, formula.c_str(), static_cast<uint32_t>(formula.size()), 0) != KV_OK)
        continue;
      uint32_t length = 0, type = 0;
      const void* value = nullptr;
      if (KVItemGetPointer(document, KV_EXECUTE_RESULT, 0, &length, &type, &value) == KV_OK &&
          value != nullptr) {
        // The result is copied out first, so the put does not read through a pointer into the
        // document it is changing. Length and type are passed along, which keeps results that are
        // not text as they are.
        const std::string copy(static_cast<const char*>(value), length);
        KVItemPut(document, name.c_str(), 0, length, type, copy.data(), 0);
      }
    }
    if (parent_doc != 0) KVDocumentClose(parent_doc, 0);
    KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
    if (response && KVDocumentSetProperty(document, KV_DOCPROP_PARENT_UNID,
                                          reinterpret_cast<intptr_t>(&*parent)) != KV_OK) {
      status = kFailed;
      // form_body_part is not reached after this failure, so the new document has to be closed
      // here.
      KVDocumentClose(document, KV_DOC_DISCARD);
    }
    if (status == kOk) {
      const bool with_parent = response || ((form.flags & kFormTakesSelection) != 0 && parent);
      // Note id 0 marks the document as new. The handle is given away with this call.
      form_body_part(out.file, database, document, url, form_id, 0, with_parent ? parent : std::nullopt,
                     handle);
    }
  }
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
  if (status == kNoSelection) WriteText(out.file, server_html(text::kNoDocumentSelected), state);
  if (status == kFailed) WriteText(out.file, "<P>" + html_escaped(api_error_text()) + "</P></HTML>\n", state);
  return 1;
}

// Enters the functions in the table of builders, all with the same three arguments and result.
// Slots not named here keep what the caller put in them.
void install_document_pages(DbPageBuilders& b) {
  b.document_frameset = document_frameset;
  b.display_actions_part = display_actions_part;
  b.edit_actions_part = edit_actions_part;
  b.compose_actions_part = compose_actions_part;
  b.display_data_part = display_data_part;
  b.edit_data_part = edit_data_part;
  b.compose_data_part = compose_data_part;
  b.serve_attachment = serve_attachment;
  b.compose_submit = compose_submit;
  b.edit_submit = edit_submit;
}

}  // namespace pagekeep
