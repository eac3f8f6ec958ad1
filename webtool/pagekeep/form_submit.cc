/*
 * Turns a posted HTML form into a saved document and answers the browser. One entry point creates
 * a document from a form and fills in its default values, the other opens a stored document; both
 * then pass it to apply_form_post, which takes over the handle and closes it on every path. That
 * function writes the posted pairs one by one, validates, saves and optionally mails the document,
 * then returns the note id, or 0 when nothing was saved. The entry points turn a nonzero id into a
 * redirect and 0 into a reply without content. Questions and errors during the post appear as
 * message boxes on the machine running the server, not in the browser.
 */
#include "webtool/pagekeep/form_submit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/prompts.h"
#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/doc_fields.h"
#include "webtool/pagekeep/document_pages.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr uint32_t kUserNameDefault = 1;  // field flag: the formula defaults to @UserName
constexpr uint32_t kFormMails = 2;        // form flag: offer to mail on save
constexpr char kFieldPrefix[] = "wxField_";
constexpr char kCheckboxPrefix[] = "WXCHECKBOX_";
constexpr uint32_t kPlainFont = 1u << 24 | 10;  // face 1, no attributes, colour 0, 10 points

// A URL part that is absent and one that is present but empty look the same to the callers.
std::string Seg(const std::optional<std::string>& segment) { return segment.value_or(std::string()); }

// Blocks until someone answers, so the request waits here with its document still open.
int Box(const ServerState* state, const std::string& message, const std::string& caption, UINT flags) {
  return MessageBoxA(state->main_window, message.c_str(), caption.c_str(), flags);
}

const char* Title(const ServerState* state) { return state->title.c_str(); }

// The default-value formula of a field as compose and post run it.
std::string FieldFormula(const KVFIELDREC& field) {
  std::string formula = field.formula != nullptr ? field.formula : "";
  // With the flag set, only an empty formula or @V3UserName is replaced; another formula stands
  // even if the flag is set.
  if ((field.flags & kUserNameDefault) != 0 &&
      (formula.empty() || webtool::EqualsIgnoreCase(formula, "@V3UserName"))) {
    formula = "@UserName";
  }
  return formula;
}

// Runs `formula` on `source` and puts its result under `name` into each target.
void PutComputed(KVHANDLE source, const std::string& formula, const char* name,
                 std::initializer_list<KVHANDLE> to) {
  if (formula.empty()) return;
  // The result is left as the item KV_EXECUTE_RESULT on the source and read back from there. An
  // empty or failing formula leaves the targets untouched.
  if (KVDocumentExecute(source, formula.c_str(), static_cast<uint32_t>(formula.size()), 0) != KV_OK) return;
  uint32_t length = 0, type = 0;
  const void* value = nullptr;
  if (KVItemGetPointer(source, KV_EXECUTE_RESULT, 0, &length, &type, &value) != KV_OK || value == nullptr)
    return;
  // Copied before the first put because the source can itself be a target, as in compose_submit,
  // and writing to it could disturb the memory the pointer refers to.
  const std::string copy(static_cast<const char*>(value), length);
  for (KVHANDLE target : to) tr_KVItemPut(target, name, 0, length, type, copy.data(), 0);
}

// Collects the whole list first, so that callers run formulas and write items only after the walk
// has ended.
std::vector<KVFIELDREC> FormFields(KVHANDLE database, uint32_t form) {
  std::vector<KVFIELDREC> fields;
  KVFIELDREC field{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVFieldList(database, form, mode, &field) == KV_OK;
       mode = KV_LIST_NEXT) {
    fields.push_back(field);
  }
  return fields;
}

// Whether the rich-text item `name` of the document holds more than plain
// paragraphs of the plain font.
bool LosesFormatting(KVHANDLE document, const char* name) {
  // Scans the records, numbered from 1, until one would not survive being rewritten as text: a
  // kind outside the range from paragraph definition to text, or a text run in another font. A 12
  // point run, 1 << 24 | 12, differs from kPlainFont and counts as a loss. An absent item or an
  // unreadable record does not.
  uint32_t type = KV_TYPE_RICH_TEXT;
  KVHANDLE composite = 0;
  if (tr_KVItemGetPointer(document, name, 0, nullptr, &type, &composite) != KV_OK || composite == 0)
    return false;
  bool loses = false;
  uint32_t count = 0;
  KVCDRecordGetCount(composite, &count);
  for (uint32_t i = 1; i <= count && !loses; ++i) {
    uint32_t kind = 0, length = 0;
    if (KVCDRecordGetInfo(composite, i, &kind, &length) != KV_OK) continue;
    if (kind < KV_CD_PARAGRAPH_DEF || kind > KV_CD_TEXT) {
      loses = true;
    } else if (kind == KV_CD_TEXT) {
      KVCDREC rec{};
      if (KVCDRecordGetPointer(composite, i, &kind, &rec) == KV_OK && rec.font != kPlainFont) loses = true;
    }
  }
  KVCompositeClose(composite, 1);
  return loses;
}

// A rich-text item just written as text gets its first paragraph aligned left.
void AlignLeft(KVHANDLE document, const char* name) {
  uint32_t type = KV_TYPE_RICH_TEXT;
  KVHANDLE composite = 0;
  if (tr_KVItemGetPointer(document, name, 0, nullptr, &type, &composite) != KV_OK || composite == 0) return;
  uint32_t count = 0;
  KVCDRecordGetCount(composite, &count);
  // Only the first paragraph definition is changed; the loop stops there.
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t kind = 0;
    KVCDREC rec{};
    if (KVCDRecordGetPointer(composite, i, &kind, &rec) == KV_OK && kind == KV_CD_PARAGRAPH_DEF) {
      rec.alignment = 0;
      KVCDRecordUpdate(composite, i, kind, &rec);
      break;
    }
  }
  KVCompositeClose(composite, 0);
}

// Picks the target in order of preference: the context from the URL, the home page when there is
// no view, else the view. View "v" with adverb "a" ends in ":/V/v/a/". The saved id passed by the
// callers plays no part.
void WriteRedirect(const char* reply, webtool::DbUrl url, uint32_t, ThreadHandle* handle) {
  const ServerState* state = handle->state;
  std::string location;
  if (url.context && !url.context->empty()) {
    location = *url.context;
  } else if (Seg(url.view).empty()) {
    // No view to go back to: the database's home page.
    location = "http://[wx]/" + url_segment(Seg(url.server)) + ":/" + url_segment(Seg(url.database)) + ":/";
  } else {
    // The view the URL came from: its kind becomes V, id and view swap.
    location = "http://[wx]/" + url_segment(Seg(url.server)) + ":/" + url_segment(Seg(url.database)) +
               ":/V/" + url_segment(Seg(url.view)) + "/" + url_segment(Seg(url.adverb)) + "/";
  }
  // The context goes into the header as it came, and a line break in it would end the Location
  // line early and split the reply head.
  for (char& c : location) c = (c == '\r' || c == '\n') ? ' ' : c;
  write_reply(reply, state, "HTTP/1.0 302 Moved", true, "", "Location: " + location + "\n");
}

// A browser that gets no content stays on the page it shows, so the user keeps the form and what
// was typed.
void WriteNoContent(const char* reply, ThreadHandle* handle) {
  write_reply(reply, handle->state, kReplyNoContent, true, "");
}

// Returns a reference, hence the static empty string for a thread without an event; a temporary
// would be gone before the caller reads it.
const std::string& RequestText(ThreadHandle* handle) {
  static const std::string kNone;
  return handle->event != nullptr ? handle->event->text : kNone;
}

}  // namespace

// Owns `document` from here on: callers must not use or close it afterwards. The form is read from
// the document itself, so new and stored documents take the same path.
uint32_t apply_form_post(std::string_view request, DbCacheEntry* db, KVHANDLE database, KVHANDLE document,
                         ThreadHandle* handle) {
  const ServerState* state = handle->state;
  KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
  uint32_t form = 0;
  tr_KVDocumentGetProperty(document, KV_DOCPROP_FORM, &form);
  bool loses_formatting = false;
  // The body starts after the blank line that ends the headers. Without one no field is written,
  // but the document is still validated and saved.
  const size_t body_at = request.find("\r\n\r\n");
  if (body_at != std::string_view::npos) {
    std::string_view body = request.substr(body_at + 4);
    std::string previous_name, previous_value;
    while (!body.empty()) {
      const size_t amp = body.find('&');
      const std::string_view pair = body.substr(0, amp);
      body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
      const size_t eq = pair.find('=');
      // A pair such as "=x" has no name and is dropped, while "x" without an equals sign counts as
      // x with an empty value.
      if (eq == 0) continue;
      std::string name, value;
      form_url_decode(pair.substr(0, eq), &name);
      if (eq != std::string_view::npos) form_url_decode(pair.substr(eq + 1), &value);
      // The database calls take the name as a C string and would see only the part before a zero
      // byte, so such a name is dropped. A value is cut at its first zero byte instead, which
      // keeps its size and its C string in step.
      if (name.find('\0') != std::string::npos) continue;
      value = value.substr(0, std::strlen(value.c_str()));

      // Fills the document from another one by running each field's formula there. This happens
      // where the pair stands in the body: posted fields after it overwrite the computed values,
      // while fields before it can be overwritten by them.
      if ((webtool::EqualsIgnoreCase(name, "$$PARENTUNID") || webtool::EqualsIgnoreCase(name, "$$REFUNID")) &&
          !value.empty()) {
        KVUNID unid{};
        uint32_t note = 0;
        KVHANDLE parent = 0;
        if (!unid_parse(value.c_str(), &unid) || note_id_of_unid(unid, &note, database) == 0 ||
            KVDocumentOpen(database, note, 0, &parent) != KV_OK) {
          continue;
        }
        tr_KVDatabaseSetProperty(database, KV_DBPROP_EDIT_MODE, 1);
        for (const KVFIELDREC& field : FormFields(database, form)) {
          PutComputed(parent, FieldFormula(field), field.name, {document});
        }
        KVDocumentClose(parent, KV_DOC_DISCARD);
        KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
        // $$REFUNID only borrows values; $$PARENTUNID also makes the other document the parent.
        if (webtool::EqualsIgnoreCase(name, "$$PARENTUNID")) {
          KVDocumentSetProperty(document, KV_DOCPROP_PARENT_UNID, reinterpret_cast<intptr_t>(&unid));
        }
        continue;
      }
      if (name.empty()) continue;
      if (name.starts_with(kFieldPrefix)) name.erase(0, std::strlen(kFieldPrefix));
      // A ticked checkbox carries field and value in its name: "WXCHECKBOX_Color:Red" sent as "on"
      // becomes Color with the value Red. The value ends at a line feed if there is one, else at
      // the end of the name.
      if (name.starts_with(kCheckboxPrefix) && webtool::EqualsIgnoreCase(value, "on")) {
        const std::string rest = name.substr(std::strlen(kCheckboxPrefix));
        const size_t colon = rest.find(':');
        if (colon == 0 || colon == std::string::npos) continue;
        name = rest.substr(0, colon);
        value = rest.substr(colon + 1, rest.find('\n', colon + 1) - colon - 1);
      }
      KVFIELDREC field{};
      // Only the form's own fields are written.
      if (name.empty() || tr_KVFieldFetch(database, form, name.c_str(), &field) != KV_OK) continue;
      // An empty password keeps the stored one: the page never shows it.
      if (value.empty() && webtool::EqualsIgnoreCase(name, "password")) continue;
      // The first keyword that value_in_list accepts ends the search. If it contains a bar, the
      // text after the last bar is stored, so a match on "Red|1" stores 1, while a match on "Red"
      // keeps the value as posted.
      if (field.keywords != nullptr) {
        const int32_t count = KVTextListGetCount(field.keywords);
        for (int32_t i = 1; i <= count; ++i) {
          char keyword[1024] = {};
          tr_KVTextListFetch(field.keywords, static_cast<uint32_t>(i), sizeof keyword, keyword);
          if (value_in_list(field.separator_kind, keyword, value.c_str()) == 0) continue;
          if (const char* bar = std::strrchr(keyword, '|')) value = bar + 1;
          break;
        }
      }
      // Merges repeats of the field written just before; a name that returns after another field
      // is not merged. For list-like fields the newer value goes in front: a, b, c becomes "b,a"
      // and then "c,b,a". For others an empty repeat keeps the earlier value and a filled one
      // replaces it.
      if (webtool::EqualsIgnoreCase(name, previous_name)) {
        if (field.input_kind == 3 || (field.data_type >= 4 && field.data_type <= 6)) {
          value = value + "," + previous_value;
        } else if (value.empty()) {
          value = previous_value;
        }
      }
      KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
      // Has to look before the put below, which replaces the rich text. The flag stays set, so the
      // user is asked once, after all fields, and not per field.
      uint32_t existing = 0;
      if (tr_KVItemGetInfo(document, name.c_str(), &existing, nullptr, nullptr) == KV_OK &&
          existing == KV_TYPE_RICH_TEXT && LosesFormatting(document, name.c_str())) {
        loses_formatting = true;
      }
      // Cancel gives up the whole post, including fields already written to the open document; OK
      // goes on with the shortened value.
      if (value.size() > kLongestFormValue) {
        const int answer = Box(state, server_format(text::kValueTooLong, {name}), Title(state),
                               MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND);
        if (answer != IDOK) {
          KVDocumentClose(document, KV_DOC_DISCARD);
          return 0;
        }
        value.resize(kCutFormValue);
      }
      if (tr_KVItemPut(document, name.c_str(), 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT,
                       value.c_str(), 0) == KV_OK &&
          field.data_type == KV_TYPE_RICH_TEXT) {
        AlignLeft(document, name.c_str());
      }
      previous_name = name;
      // Holds the merged value, so a third repeat extends the list instead of restarting it.
      previous_value = value;
    }
  }

  uint32_t saved = 0;
  KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
  uint32_t valid = 0;
  char message[256] = {};
  // A validation call that fails counts as an invalid document.
  if (KVDocumentValidate(document, sizeof message, &valid, message) != KV_OK) valid = 0;
  // The formatting question comes only for a valid document. Invalid, declined or failed to save,
  // `saved` stays 0 and the caller sends no redirect.
  if (valid == 0) {
    Box(state, server_format(text::kNotValid, {message}), server_format(text::kNotValidCaption),
        MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  } else if (!loses_formatting || Box(state, server_format(text::kFormattingLost), Title(state),
                                      MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND) == IDOK) {
    if (KVDocumentSave(document, KV_DOC_SAVE) != KV_OK) {
      Box(state, api_error_text(), server_format(text::kSaveFailedCaption),
          MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    } else {
      KVDocumentGetProperty(document, KV_DOCPROP_NOTE_ID, &saved);
      KVFORMREC rec{};
      if (tr_KVFormFetch(database, form, &rec) == KV_OK && (rec.flags & kFormMails) != 0 &&
          Box(state, server_format(text::kMailAsk), Title(state),
              MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES) {
        // The document is already stored at this point, so a mail failure is reported but the note
        // id is still returned.
        if (KVMailSend(document, 0) != KV_OK) {
          Box(state, api_error_text(), server_format(text::kMailFailedCaption),
              MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        } else {
          Box(state, server_format(text::kMailed), Title(state),
              MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
          KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 0);
          KVDATETIME now{};
          KVDatetimeGetCurrent(&now);
          // Written only after the mail went out, so documents that were saved but not sent do not
          // get this date from here.
          KVItemPut(document, "PostedDate", 0, sizeof now, KV_TYPE_DATETIME, &now, 0);
          // Kept with the document: closing below does not save.
          KVDocumentSave(document, KV_DOC_SAVE);
          KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
        }
      }
    }
  }
  // Drops edits that were not saved; a successful save above is unaffected.
  KVDocumentClose(document, KV_DOC_DISCARD);
  // Brings the cached entry's open view indexes up to date so that they can show the change. An
  // index of 0 has nothing to refresh.
  if (db != nullptr) {
    for (const auto& view : db->views) {
      if (view->index != 0) KVIndexRefresh(view->index);
    }
  }
  return saved;
}

// Here the id part of the URL names a form, whereas edit_submit reads it as a document.
intptr_t compose_submit(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle);
    return 1;
  }
  const KVHANDLE database = db->handle;
  const uint32_t form = form_id_of(database, Seg(url.id).c_str());
  // Off only while the two documents are created. The handle belongs to a cached entry that later
  // requests may use, so the failure path turns it on again too.
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
  KVHANDLE document = 0, scratch = 0;
  if (form == 0 || KVDocumentCreate(database, form, &document) != KV_OK) {
    tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
    send_error_page(reply, handle);
    return 1;
  }
  KVDocumentSetProperty(document, KV_DOCPROP_COMPUTE, 1);
  // Formulas run on a throwaway second document, and each result goes to both. A formula can thus
  // read the results of fields listed before it, while the execution result item stays off the
  // document to be saved. If the scratch document cannot be created, the post goes on without
  // defaults.
  const bool have_scratch = KVDocumentCreate(database, form, &scratch) == KV_OK;
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
  tr_KVDatabaseSetProperty(database, KV_DBPROP_EDIT_MODE, 1);
  if (have_scratch) {
    for (const KVFIELDREC& field : FormFields(database, form)) {
      PutComputed(scratch, FieldFormula(field), field.name, {scratch, document});
    }
    KVDocumentClose(scratch, KV_DOC_DISCARD);
  }
  // Comes after the defaults so that posted values replace them; fields the browser did not send
  // keep the computed ones.
  const uint32_t saved = apply_form_post(RequestText(handle), db, database, document, handle);
  if (saved != 0) {
    WriteRedirect(reply, url, saved, handle);
  } else {
    WriteNoContent(reply, handle);
  }
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
  return 1;
}

// Runs no default formulas before the post, so stored values are not reset to defaults when the
// post leaves their fields out.
intptr_t edit_submit(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle);
    return 1;
  }
  KVHANDLE document = 0;
  const uint32_t note = note_id_of_text(db->handle, Seg(url.id).c_str());
  if (note == 0 || KVDocumentOpen(db->handle, note, 0, &document) != KV_OK) {
    send_error_page(reply, handle);
    return 1;
  }
  const uint32_t saved = apply_form_post(RequestText(handle), db, db->handle, document, handle);
  if (saved != 0) {
    WriteRedirect(reply, url, saved, handle);
  } else {
    WriteNoContent(reply, handle);
  }
  return 1;
}

}  // namespace pagekeep
