/*
 * Answers a browser's request for a view of a database by building the frameset, one of its frames
 * or a redirect as HTML text and writing it to a reply file. render_view turns the URL into a
 * Request, opens the database and view from their caches, puts the index on the page start and
 * lets Act run the adverb. Act returns a ReplyKind, which picks the builder that fills the page.
 * What lasts between requests is the cached view's page start, current entry and marks, plus two
 * file-wide values, the open sections and the document target. The builders read the index where
 * Act left it, so positioning has to come before acting and acting before building.
 */
#include "webtool/pagekeep/view_pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win/prompts.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/commands.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/navigators.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/view_operations.h"

namespace pagekeep {

namespace {

// Texts of the view pages.
constexpr int kTwistieOpen = 5084;
constexpr int kTwistieClosed = 5085;
constexpr int kDashboard = 5086;
constexpr int kSectionActions = 5087;
constexpr int kFindPages = 5088;
constexpr int kDatabaseHome = 5090;
constexpr int kNavigatorSwitch = 5091;
constexpr int kSectionViews = 5092;
constexpr int kSectionTools = 5093;
constexpr int kLinesInView = 5094;
constexpr int kSelectAllAlt = 5095;
constexpr int kSelectAll = 5096;
constexpr int kCategorize = 5097;
constexpr int kCut = 5098;
constexpr int kPaste = 5099;
constexpr int kMarkDelete = 5100;
constexpr int kDeleteMarked = 5101;
constexpr int kSearchBar = 5102;
constexpr int kPreview = 5103;
constexpr int kSectionForms = 5104;
constexpr int kDocumentLink = 5105;
constexpr int kPageSummary = 5110;
constexpr int kSelectLink = 5111;
constexpr int kUnselectLink = 5112;
constexpr int kCheckEmpty = 5113;
constexpr int kCheckTicked = 5114;
constexpr int kHelp = 5183;
constexpr int kNoCategory = 5223;
constexpr int kCopy = 5184;
constexpr int kShow = 5189;
constexpr int kHide = 5190;
constexpr int kRebuildAsk = 5218;

// Blanks per level of indentation in a row: a response at level 2 starts 12 characters in.
constexpr size_t kIndent = 6;
// Highest icon number a column may show; a larger one yields an image name without a number,
// "c_.gif".
constexpr int kIconLimit = 168;
// Longest URL segment taken. Segment cuts longer text to this, while render_view answers a longer
// server name with the not-found page.
constexpr size_t kMostSegment = 256;

// Open flags of the command frame's sections, indexed by section number, so slot 0 is spare. They
// belong to the process and not to a view: a section opened in one database is open in the others
// too.
bool g_sections[6] = {false, true, false, false, false, false};
// Frame that document links open in. render_view sets it again from the view's preview switch
// before it builds a page.
std::string g_document_target = "_parent";

// What Act asks render_view to build. kEmpty leaves the page without text, so an empty reply file
// is written; kRedirect needs the Location stored in the request first.
enum class ReplyKind { kEmpty, kFrameset, kCommand, kHeader, kSearch, kBody, kRedirect, kWritten };

std::string Html(std::string_view text) { return html_escaped(text); }
// Text for a URL segment inside an HTML attribute: the URL encoding goes first, and its result is
// then escaped for HTML.
std::string Seg(std::string_view text) { return html_escaped(url_segment(text)); }
std::string Text(int id) { return server_html(id); }
// Text for a quoted JavaScript string that itself sits inside an HTML attribute, such as the
// OnMouseOver handlers.
std::string Script(int id) { return script_attribute_escaped(server_format(id)); }

// One request's data, passed from Act to the page builders. Server, database, kind and id are
// stored already escaped and go into links as they are; escaping them again would change the
// address.
struct Request {
  ThreadHandle* handle = nullptr;
  ServerState* state = nullptr;
  const webtool::DbUrl* url = nullptr;
  DbCacheEntry* db = nullptr;
  ViewCacheEntry* view = nullptr;
  std::string title;
  std::string server;  // the URL's segments, as URL text
  std::string database;
  std::string kind;
  std::string id;
  // Unlike the segments above, the adverb, the position and the argument are kept raw because Act
  // compares and parses them. Put them through Seg before they go into a link.
  std::string adverb;
  std::string position;
  std::string argument;  // the seventh segment
  std::string images;    // "<program_dir_url>/images/", escaped
  std::string redirect;  // the Location of a redirect
  std::string page;
};

std::string Base(const Request& r) { return "http://[wx]/" + r.server + ":/" + r.database + ":/"; }

// Address of another frame of the request's own page, with its kind and id kept as they came. The
// position is escaped here but the adverb is not, so the caller has to pass it escaped.
std::string FrameUrl(const Request& r, const std::string& adverb, const std::string& position) {
  return Base(r) + r.kind + "/" + r.id + "/" + adverb + "/" + Seg(position);
}

// Names the view by its note id, whatever form the id had in the request. No position follows, so
// the page start kept in the view decides what is shown.
std::string ViewUrl(const Request& r, const std::string& adverb) {
  return Base(r) + "V/" + std::to_string(r.view->view_id) + "/" + adverb + "/";
}

// Where the index stands, or empty text when it cannot tell. The buffer is zeroed and one longer
// than the limit, and strnlen bounds the read, so a text that fills it still ends.
std::string Position(KVHANDLE index) {
  char position[KV_MAX_POSITION + 1] = {};
  if (tr_KVIndexGetViewPosition(index, KV_MAX_POSITION, position) != KV_OK) return {};
  return std::string(position, strnlen(position, KV_MAX_POSITION));
}

// Empty or overlong text is refused before the index is asked, which leaves the index where it
// was. Several callers ignore the result and rely on that.
bool SetPosition(KVHANDLE index, const std::string& position) {
  if (position.empty() || position.size() >= KV_MAX_POSITION) return false;
  return tr_KVIndexSetViewPosition(index, position.c_str()) == KV_OK;
}

// A position text: numbers joined by dots.
bool IsPositionText(const std::string& text) {
  if (text.empty() || text.size() >= KV_MAX_POSITION || text.front() == '.' || text.back() == '.')
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The test above has refused a leading dot, so text[i - 1] exists whenever text[i] is a dot.
    // "1.2.3" passes; "1..2", ".1" and "1." do not.
    if (text[i] == '.' ? text[i - 1] == '.' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Ten digits are enough for the largest 32-bit note id, 4294967295. Only the length is limited,
// not the value.
bool IsNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A missing segment and an empty one look the same to the callers.
std::string Segment(const std::optional<std::string>& segment) {
  if (!segment) return {};
  return segment->size() > kMostSegment ? segment->substr(0, kMostSegment) : *segment;
}

// Reads the note by moving the index there, and leaves it there: a caller that still needs the
// page start has to set it again. Gives 0 when the position cannot be reached and
// KV_CATEGORY_NOTE_ID on a category.
uint32_t NoteAt(KVHANDLE index, const std::string& position) {
  uint32_t note = 0;
  uint32_t level = 0;
  if (!SetPosition(index, position)) return 0;
  if (KVIndexNavigate(index, KV_NAV_CURRENT, 0, &note, &level) != KV_OK) return 0;
  return note;
}

// Selects the document at `current` unless it is selected already.
void SelectCurrent(ViewCacheEntry* view) {
  if (view->current.empty()) return;
  const uint32_t note = NoteAt(view->index, view->current);
  if (note == 0 || note == KV_CATEGORY_NOTE_ID) return;
  // The sign carries the state, negative being unselected. The test matters because
  // selection_toggle flips: called for a selected document it would take the mark away.
  if (selection_state(note, view) < 0) {
    // selection_toggle empties the view's current entry, so it is saved first and put back after.
    const std::string keep = view->current;
    selection_toggle(std::to_string(note).c_str(), view);
    view->current = keep;
  }
}

// Context the panels and rows expand their templates with. `general` hands a ready text to the
// template; Body passes the page summary that way.
std::unique_ptr<TemplateContext> Context(const Request& r, const std::string& position,
                                         const char* general = nullptr) {
  return template_context_new(r.handle, r.db, r.view, r.url, 0, 0, r.db->navigator_id, 0, general, nullptr,
                              position.c_str(), kViewBodyFrame, g_document_target.c_str());
}

// A view-actions panel as part of a page (no reply head).
bool InlinePanel(Request& r, char letter, TemplateContext* context) {
  std::optional<std::string> text;
  if (r.db->navigator_id != 0 && r.db->navigator_id != -1) {
    const std::string item = std::string("$Pagekeep_ViewActions_") + letter;
    text = scratch_item(r.db->handle, static_cast<uint32_t>(r.db->navigator_id), item.c_str());
  }
  if (!text) text = read_template_file(r.handle, std::string("vact_") + letter + ".pro");
  if (!text) return false;
  r.page += expand_template_text(context, *text);
  return true;
}

// A whole-reply panel into the page (its head included).
bool WholePanel(Request& r, char letter) {
  auto context = Context(r, r.view->position);
  char* buffer = nullptr;
  size_t size = 0;
  // The panel functions write to a FILE, so a memory stream catches their output. The buffer and
  // size are only dependable once the stream is closed, hence the close before the assign, and the
  // buffer has to be freed whether or not a panel was made.
  FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) return false;
  const int made = letter == 'M' ? command_panel(memory, context.get())
                                 : view_actions_panel(memory, context.get(), letter);
  std::fclose(memory);
  if (made != 0) r.page.assign(buffer, size);
  std::free(buffer);
  return made != 0;
}

std::string Head(const Request& r) { return reply_head(r.state, kReplyOk, true); }

void Frameset(Request& r) {
  // A panel 'L' replaces the built-in frameset altogether; the code below runs only when none was
  // made.
  if (WholePanel(r, 'L')) return;
  // The sign picks the unit: positive is a percentage, negative a size in pixels, and 0 means
  // there is no command frame. Orientations 1 and 2 split into columns with the command frame left
  // or right, 3 and 4 into rows with it above or below. So 25 with orientation 2 gives
  // cols="75%,25%", and -200 with orientation 3 gives rows="200,*".
  const int32_t p = r.db->navigator_percent;
  const int32_t orientation = r.db->navigator_orientation;
  std::string& s = r.page;
  s = Head(r);
  s += "<HTML>\n<HEAD>\n<TITLE>" + Html(r.db->server) + ":" + Html(r.title) + ":" + Html(r.view->name) +
       "</TITLE>\n</HEAD>";
  // Built once but placed in one of two spots, before or after the inner frameset. Browsers match
  // frames to sizes by order, so the spot has to agree with the order of the sizes in `split`.
  const std::string command = "<frame NAME=\"wxViewCommandFrame\" src=\"" +
                              FrameUrl(r, "M", r.view->position) + "\" scrolling=auto marginheight=1 >\n";
  if (p != 0) {
    const char* attribute = orientation == 1 || orientation == 2 ? "cols" : "rows";
    char split[160];
    if (orientation == 1 || orientation == 3) {
      if (p > 0) {
        std::snprintf(split, sizeof split, "<frameset bordercolor=black border=3 %s=\"%d%%,%d%%\">  \n",
                      attribute, p, 100 - p);
      } else {
        std::snprintf(split, sizeof split, "<frameset bordercolor=black border=3 %s=\"%d,*\"> \n", attribute,
                      -p);
      }
      s += split;
      s += command;
    } else {
      if (p > 0) {
        std::snprintf(split, sizeof split, "<frameset bordercolor=black border=3 %s=\"%d%%,%d%%\"> \n",
                      attribute, 100 - p, p);
      } else {
        std::snprintf(split, sizeof split, "<frameset bordercolor=black border=3 %s=\"*,%d\"> \n", attribute,
                      -p);
      }
      s += split;
    }
  }
  const bool search = r.view->search_bar != 0;
  const bool preview = r.view->preview != 0;
  // The number of rows has to equal the number of frames written below: 40 pixels for the search
  // bar, 28 for the header, and the rest shared by the body and, with preview on, the document.
  s += search && preview ? "<frameset bordercolor=black border=3 rows=\"40,28,*,*\"> \n"
       : search          ? "<frameset bordercolor=black border=3 rows=\"40,28,*\"> \n"
       : preview         ? "<frameset bordercolor=black border=3 rows=\"28,*,*\"> \n"
                         : "<frameset bordercolor=black border=3 rows=\"28,*\"> \n";
  if (search) {
    s += "<frame NAME=\"wxViewSearchFrame\" src=\"" + FrameUrl(r, "F", r.view->position) +
         "\" scrolling=no marginheight=1 >\n";
  }
  s += "<frame NAME=\"wxViewHeaderFrame\" src=\"" + FrameUrl(r, "H", r.view->position) +
       "\" scrolling=no marginheight=1 >\n";
  // The body frame gets the adverb without its leading 'L', so "LR" loads the body with "R". Act
  // returns the frameset only for adverbs starting with 'L', so there is a letter to drop.
  s += "<frame NAME=\"wxViewBodyFrame\" src=\"" + FrameUrl(r, Seg(r.adverb.substr(1)), r.view->position) +
       "\" marginheight=1>\n";
  // The document frame starts with an image only; a document is loaded into it by the script Body
  // writes at the current row.
  if (preview) s += "<frame NAME=\"wxDocumentFrame\" SRC=\"" + r.images + "c_.gif\" >\n";
  s += "</frameset>\n";
  if (p != 0 && (orientation == 2 || orientation == 4)) s += command;
  s += "</frameset>\n</HTML>\n";
}

// Writes the open or close link of a section. Section 1 heads the page and gets no anchor of its
// own.
void SectionHead(Request& r, int section, int label) {
  const bool open = g_sections[section];
  const std::string number = std::to_string(section);
  const std::string status = Script(open ? kTwistieOpen : kTwistieClosed);
  const std::string alt = Text(open ? kTwistieOpen : kTwistieClosed);
  // Act reads only the digit and flips the section, so the same address followed twice opens and
  // closes it. The last letter just marks the state the link leads to.
  const std::string adverb = "x" + number + (open ? "c" : "o");
  std::string& s = r.page;
  if (section == 1) {
    s += std::string(open ? "" : "\n\n") + "<A HREF=\"" + ViewUrl(r, adverb) +
         "\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + status + "');\">";
  } else {
    const std::string name = "x" + number + (open ? "o" : "c");
    // The fragment names the anchor as it will be after the flip: a closed section 2 is named
    // "x2c" and links to "#x2o", the name it has on the next page. The browser so stays at the
    // section.
    const std::string other = "x" + number + (open ? "c" : "o");
    s += "\n\n<A NAME=\"" + name + "\" HREF=\"" + ViewUrl(r, adverb) + "#" + other +
         "\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + status + "');\">";
  }
  s += "<IMG BORDER=0 SRC=\"" + r.images + (open ? "smopentw.gif" : "smclsdtw.gif") + "\" ALT=\"" + alt +
       "\"> </A>" + Text(label) + (section == 1 && open ? "" : " ");
}

// The target, the address and the image attributes go in unescaped, so they have to be ready for
// HTML. An alt of 0 repeats the link text, and non-empty image attributes need a trailing blank to
// stay apart from SRC.
void Item(Request& r, const std::string& target, const std::string& href, int text, int alt = 0,
          const char* image_attributes = "") {
  r.page += "\n <A TARGET=\"" + target + "\" HREF=\"" + href +
            "\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + Script(text) + "');\">";
  r.page += "<IMG BORDER=0 " + std::string(image_attributes) + "SRC=\"" + r.images + "smbutton.gif\" ALT=\"" +
            Text(alt != 0 ? alt : text) + "\"> " + Text(text) + "</A>";
}

void CommandFrame(Request& r) {
  // Without a share of the window the frameset has no command frame, so the reply stays empty.
  if (r.db->navigator_percent == 0) return;
  if (WholePanel(r, 'M')) return;
  std::string& s = r.page;
  s = Head(r);
  // Links underlined only under the pointer: a section head's link ends in
  // a blank, which an underline would show as a stray '_'.
  s += "<HTML><STYLE>A{text-decoration:none}A:hover{text-decoration:underline}</STYLE>"
       "<BODY LINK=blue VLINK=blue ALINK=blue BGCOLOR=\"#FFFFFF\">";
  s += "<script language=JavaScript>\nfunction wxJS_Over(msg){window.status=msg; return true;}\n"
       "function wxJS_Out(){window.status='';return true}\n</script>";
  s += "<PRE>";
  SectionHead(r, 1, kSectionActions);
  if (g_sections[1]) {
    Item(r, "_parent", "http://[wc]/", kDashboard);
    // The view's frameset address goes along behind the question mark.
    Item(r, "_parent", "http://[wc]/F/?" + ViewUrl(r, "LR"), kFindPages);
    Item(r, "_parent", "http://[wx]/Local:/wxhelp.sto:/n/Contents", kHelp);
    Item(r, "_parent", Base(r), kDatabaseHome);
    std::string name;
    uint32_t note = 0;
    uint16_t kind = 0;
    bool navigators = false;
    // Navigators are kept among the forms and told apart by their name prefix. The switch link is
    // offered only if the listing holds at least one.
    for (uint32_t mode = KV_LIST_FIRST; next_form_entry(r.db, mode, &name, &note, &kind) == 0;
         mode = KV_LIST_NEXT) {
      if (webtool::StartsWithIgnoreCase(name, kNavigatorPrefix)) navigators = true;
    }
    if (navigators) {
      Item(r, "_parent", Base(r) + "n/" + kNavigatorToggle + "/", kNavigatorSwitch, 0, "width=26 ");
    }
  }
  SectionHead(r, 2, kSectionViews);
  if (g_sections[2]) {
    std::string name;
    uint32_t note = 0;
    uint16_t kind = 0;
    for (uint32_t mode = KV_LIST_FIRST; next_view_entry(r.db, mode, &name, &note, &kind) == 0;
         mode = KV_LIST_NEXT) {
      // The view on screen is shown in bold with the 'g' folder, the others with the 'y' folder.
      const bool shown = note == r.view->view_id;
      s += "\n <A TARGET=\"_parent\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" +
           script_attribute_escaped(name) + "');\" HREF=\"" + Base(r) + "V/" + std::to_string(note) +
           "/LR/\">";
      s += "<IMG BORDER=0 SRC=\"" + r.images + folder_icon_name(kind, shown ? 'g' : 'y') + "\" ALT=\"" +
           Html(name) + "\"> ";
      s += shown ? "<B>" + Html(name) + "</B></A>" : Html(name) + "</A>";
    }
  }
  SectionHead(r, 3, kSectionTools);
  if (g_sections[3]) {
    // These run in the body frame and leave the other frames alone. The adverbs are the ones Act
    // handles, so a change here needs the matching case there.
    const struct {
      int text;
      int alt;
      const char* adverb;
    } tools[] = {{kLinesInView, 0, "XL"}, {kSelectAll, kSelectAllAlt, "SA"},
                 {kCategorize, 0, "C"},   {kCut, 0, "vX"},
                 {kCopy, 0, "vC"},        {kPaste, 0, "vP"},
                 {kMarkDelete, 0, "D"},   {kDeleteMarked, 0, "DE"}};
    for (const auto& tool : tools) Item(r, kViewBodyFrame, ViewUrl(r, tool.adverb), tool.text, tool.alt);
    // The two switches change the number of frames, so they load into the parent and have the
    // whole frameset built again.
    const struct {
      int text;
      const char* adverb;
      bool on;
    } switches[] = {{kSearchBar, "Fr", r.view->search_bar != 0}, {kPreview, "lr", r.view->preview != 0}};
    for (const auto& one : switches) {
      // The word tells what a click will do: hide when the bar is on, show when it is off.
      const int word = one.on ? kHide : kShow;
      s += "\n <A TARGET=\"_parent\" HREF=\"" + ViewUrl(r, one.adverb) +
           "\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + Script(one.text) + " " +
           Script(word) + "');\">";
      s += "<IMG BORDER=0 SRC=\"" + r.images + "smbutton.gif\" ALT=\"" + Text(one.text) + " " + Text(word) +
           "\"> " + Text(one.text) + " " + Text(word) + "</A>";
    }
  }
  SectionHead(r, 5, kSectionForms);
  if (g_sections[5]) {
    std::string name;
    uint32_t note = 0;
    uint16_t kind = 0;
    for (uint32_t mode = KV_LIST_FIRST; next_form_entry(r.db, mode, &name, &note, &kind) == 0;
         mode = KV_LIST_NEXT) {
      // Navigators are listed with the forms but cannot be composed from here, so they are passed
      // over.
      if (webtool::StartsWithIgnoreCase(name, kNavigatorPrefix)) continue;
      s += "\n <A OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" +
           script_attribute_escaped(name) + "');\" TARGET=\"" + Html(g_document_target) + "\" HREF=\"" +
           Base(r) + "C/" + std::to_string(note) + "/LR/c/" + std::to_string(r.view->view_id) + "/\">";
      s += "<IMG BORDER=0 SRC=\"" + r.images + "compose.gif\" ALT=\"" + Html(name) + "\"> " + Html(name) +
           "</A>";
    }
  }
  s += "\n\n</pre></BODY></HTML>\n";
}

// Writes only the opening tag; the caller adds the image and closes the link. The address carries
// the page start as its position and the row as its argument, and Act toggles the argument. The
// small letters matter: "Xo" and "Xc" toggle one row, while "XC" collapses the whole view. The
// row's position in the name keeps anchors apart, and the fragment is the name the row has after
// the toggle.
void Twistie(Request& r, const std::string& row_position, bool collapsed, const std::string& prefix,
             const std::string& page_start) {
  const std::string pos = Seg(row_position);
  const std::string here = collapsed ? "Xc" : "Xo";
  const std::string next = collapsed ? "Xo" : "Xc";
  r.page += prefix + "<A TARGET=\"wxViewBodyFrame\" NAME=\"" + here + pos + "\" HREF=\"" + Base(r) + "V/" +
            r.id + "/" + next + pos + "/" + Seg(page_start) + "/" + pos + "/#" + next + pos +
            "\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" +
            Script(collapsed ? kTwistieClosed : kTwistieOpen) + "');\">";
}

// After a collapsed entry: its next sibling, else the next sibling of a
// parent. False when the view ends.
bool SkipHidden(KVHANDLE index) {
  // With 2.3 collapsed and no 2.4, the index climbs to 2 and moves on to 3. The count of levels
  // bounds the climb.
  if (position_next_sibling(index) == 0) return true;
  for (int level = 0; level < 256; ++level) {
    if (position_parent(index) != 0) return false;
    if (position_next_sibling(index) == 0) return true;
  }
  return false;
}

// Writes one page of rows from where the index stands, so Act has to place it first. The index
// travels to the end and back more than once on the way; each such trip is followed by setting the
// position again before rows are read.
void Body(Request& r, const std::string& previous_start) {
  ViewCacheEntry* view = r.view;
  const KVHANDLE index = view->index;
  const int32_t lines = r.state->lines_in_view > 0 ? r.state->lines_in_view : 30;
  std::string& s = r.page;
  s = reply_head(r.state, "HTTP/1.1 200 OK", true);
  s += "<HTML>\n<head><BASE HREF=\"" + Html(r.state->program_dir_url) + "/\"></HEAD>";
  std::string start = Position(index);
  // A view that was empty when its page start was taken has none; entries
  // written since (by the job runner, by pageimport) start at its top.
  if ((start.empty() || start == "0") && SetPosition(index, "1")) {
    start = "1";
    view->position = start;
  }
  if (start.empty()) start = "1";
  // A page start inside a collapsed category moves up to that category.
  for (size_t dot = start.find('.'); dot != std::string::npos; dot = start.find('.', dot + 1)) {
    if (category_state(start.substr(0, dot).c_str(), view) < 0) {
      start.resize(dot);
      view->position = start;
      break;
    }
  }
  // The last position is needed to notice a page that would start on the very last entry and so
  // show a single row. Such a page falls back to the start shown before this request, unless that
  // was the same one.
  position_last(index);
  const std::string last = Position(index);
  // An empty view's page start ("0") is no place to go back to.
  if (webtool::EqualsIgnoreCase(start, last) && !previous_start.empty() && previous_start != "0" &&
      previous_start != start) {
    start = previous_start;
    view->position = start;
  }
  // Finding the last entry moved the index, so it goes back to the page start before the first row
  // is read.
  SetPosition(index, start);
  {
    auto context = Context(r, start);
    // An empty view has no position: it too is shown from its start.
    InlinePanel(r, start == "1" || start.empty() || start == "0" ? 'S' : 'T', context.get());
  }
  s += "<PRE>";
  int32_t ft = 0;
  const bool full_text = tr_KVIndexGetProperty(index, KV_IXPROP_FT_RESULT, &ft) == KV_OK && ft == 1;
  const bool preview = view->preview != 0;
  const std::string view_note = std::to_string(view->view_id);
  auto row_context = Context(r, start);
  int32_t written = 0;
  // The first row is the one the index stands on. Later rows ask for the next entry, except after
  // a collapsed one, where the index has already been moved.
  uint32_t mode = KV_NAV_CURRENT;
  bool ended = false;
  while (written < lines) {
    std::string row;
    uint32_t note = 0;
    if (!view_row_text(index, &row, view->column_widths, view->column_flags, r.state->program_dir_url,
                       view->column_count, view->category_column, &note, mode, row_context.get())) {
      ended = true;
      break;
    }
    mode = KV_NAV_NEXT;
    const std::string position = Position(index);
    // Leading blanks are split off so that links and images can go between the indentation and the
    // text, and the link does not underline the blanks.
    size_t blanks = 0;
    while (blanks < row.size() && row[blanks] == ' ') ++blanks;
    const std::string text = row.substr(blanks);
    // The category of documents without one is blank all along its row.
    if (note == 0 && text.empty()) blanks = 0;
    const std::string indent(blanks, ' ');
    bool collapsed = false;
    // view_row_text gives note 0 for a category, which gets a heading and a twistie but no check
    // mark and no document link.
    if (note == 0) {
      collapsed = category_state(position.c_str(), view) < 0;
      Twistie(r, position, collapsed, "", start);
      s += "    " + indent + "<IMG BORDER=0 SRC=\"" + r.images +
           (collapsed ? "smclsdtw.gif" : "smopentw.gif") + "\" ALT=\"" +
           Text(collapsed ? kTwistieClosed : kTwistieOpen) + "\"></A> ";
      // Documents without a category are gathered under a heading of their own.
      s += "<FONT SIZE=+1><B>" + (text.empty() ? Text(kNoCategory) : text) + "</B></FONT>\n";
    } else {
      // Row number on the page, with category rows counted too. It keeps the names of the links
      // and check images distinct, so the mouse handlers of row 3 change the image "I3NC".
      const int32_t k = written + 1;
      const std::string kk = std::to_string(k);
      const std::string n = std::to_string(note);
      // Picks the anchor by the half of the page the row is in: with 30 lines, rows 1 to 14 use
      // "beginning" and the others "end".
      const char* anchor = k < lines / 2 ? "beginning" : "end";
      const bool selected = selection_state(note, view) > 0;
      const std::string pos = Seg(position);
      // Both links toggle: Act takes the note id from the last segment and does not tell "Sx" from
      // "So". They differ in the handlers, which show a highlighted empty box here and a
      // highlighted tick below.
      if (!selected) {
        s += "<A TARGET=\"wxViewBodyFrame\" NAME=\"So" + kk + "\" HREF=\"" + Base(r) + "V/" + r.id + "/Sx" +
             n + "/" + Seg(start) + "/" + n + "/#" + anchor + "\"";
        s += "                              onMouseOver=\"if(wxJS_CheckRegionOver('" + Script(kSelectLink) +
             "','I" + kk +
             "NC')) {return true} else {return false}\"                              "
             "onMouseOut=\"window.status='';                              if(window.document.images){window."
             "document.images['I" +
             kk + "NC'].src=DeHighLightCheckRegion.src;}return true\">";
      } else {
        s += "<A TARGET=\"wxViewBodyFrame\" NAME=\"Sx" + kk + "\" HREF=\"" + Base(r) + "V/" + r.id + "/So" +
             n + "/" + Seg(start) + "/" + n + "/#" + anchor + "\"";
        s += "                              OnMouseOver=\"window.status='" + Script(kUnselectLink) +
             "';                              if(window.document.images){window.document.images['I" + kk +
             "NC'].src=HighLightCheckMark.src;}return true\"                               "
             "onMouseOut=\"window.status='';                              if(window.document.images){window."
             "document.images['I" +
             kk + "NC'].src=DeHighLightCheckMark.src;}return true\">";
      }
      // The deletion mark is a picture inside the selection link, so clicking it changes the
      // selection and not the deletion mark.
      s += "<IMG BORDER=0 SRC=\"" + r.images +
           (deletion_state(note, view) > 0 ? "delmk.gif" : "nocheck.gif") + "\">";
      s += "<IMG BORDER=0 NAME=\"I" + kk + "NC\" SRC=\"" + r.images +
           (selected ? "checkmk.gif" : "nocheck.gif") + "\" ALT=\"" +
           Text(selected ? kCheckTicked : kCheckEmpty) + (selected ? Html(position) : "") + "\"></A> ";
      uint32_t child = 0;
      uint32_t child_level = 0;
      // Only asks whether the document has entries below it, to decide between a twistie and a
      // blank image. Both branches set the position again, so the walk goes on from this row.
      if (KVIndexNavigate(index, KV_NAV_CHILD, KV_NAV_PEEK, &child, &child_level) == KV_OK) {
        SetPosition(index, position);
        collapsed = category_state(position.c_str(), view) < 0;
        Twistie(r, position, collapsed, indent, start);
        s += "<IMG BORDER=0 SRC=\"" + r.images + (collapsed ? "smclsdtw.gif" : "smopentw.gif") + "\" ALT=\"" +
             Text(collapsed ? kTwistieClosed : kTwistieOpen) + "\"></A> ";
      } else {
        SetPosition(index, position);
        std::string score;
        std::string shown_indent = indent;
        if (full_text) {
          int32_t value = 0;
          tr_KVIndexGetProperty(index, KV_IXPROP_SCORE, &value);
          char text_score[32];
          // The score is five characters wide up to 100, as in " 87% " and "100% ". It is taken
          // out of an indentation longer than five so that the text keeps its column: 8 blanks
          // become the score and 3 blanks. A shorter indentation stays whole and the text moves
          // right.
          std::snprintf(text_score, sizeof text_score, "%3d%% ", value);
          score = text_score;
          if (shown_indent.size() > 5) {
            shown_indent.resize(shown_indent.size() > score.size() ? shown_indent.size() - score.size() : 0);
          }
        }
        s += score + shown_indent + "<IMG BORDER=0 SRC=\"" + r.images + "blanktw.gif\"> ";
      }
      const bool current = !view->current.empty() && webtool::EqualsIgnoreCase(position, view->current);
      if (current) s += "<B>";
      const std::string over = Script(kDocumentLink) + " #" + script_attribute_escaped(position) + ".";
      // Opening takes two clicks without preview: the first makes the row current through "SC",
      // the second, on the current row, opens the document. With preview on the link stays "SC",
      // and the script below opens the document.
      if (current && !preview) {
        s += "<A TARGET=\"_parent\" HREF=\"" + Base(r) + "D/" + n + "/LR/" + pos + "/" + view_note +
             "/\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + over + "');\">";
      } else {
        s += "<A TARGET=\"wxViewBodyFrame\" HREF=\"" + Base(r) + "V/" + view_note + "/SC/0/" + pos +
             "/\" OnMouseOut=\"return wxJS_Out();\" OnMouseOver=\"return wxJS_Over('" + over + "');\">";
      }
      s += text + "</A>\n";
      if (current) {
        s += "</B>";
        if (preview) {
          // Loads the current document into the preview frame one second after the row is read.
          s += "<script>\nsetTimeout(\"window.open('" + Base(r) + "D/" + n + "/LR/" + pos + "/" + view_note +
               "/','" + script_escaped(g_document_target) + "')\",1000)\n</script>";
        }
      }
    }
    ++written;
    // The entries below a collapsed row are not shown. The index first returns to the row itself
    // and then moves to the next entry outside it; if there is none, the view has ended.
    if (collapsed) {
      SetPosition(index, position);
      if (!SkipHidden(index)) {
        ended = true;
        break;
      }
      // The index already stands on the next row to show, so asking for the next entry would lose
      // one.
      mode = KV_NAV_CURRENT;
    }
  }
  (void)ended;
  const std::string end_position = Position(index);
  // The index is sent to the last entry once more so that the summary can name the start, the end
  // and the last position of the view.
  position_last(index);
  const std::string last_position = Position(index);
  const std::string summary = server_format(kPageSummary, {start, end_position, last_position});
  {
    auto context = Context(r, end_position, summary.c_str());
    // Fewer rows than a page holds means the view ended here, which takes panel 'E'. A page that
    // is exactly full takes 'B', even when nothing follows.
    InlinePanel(r, written < lines ? 'E' : 'B', context.get());
  }
  s += "</pre>\n</BODY></HTML>\n";
  // Leaves the index at the page start, as the rows and the summary moved it away.
  SetPosition(index, start);
}

void Redirect(Request& r, const std::string& location) { r.redirect = location; }

// After an action the browser is sent to an address that only shows the view, so loading the page
// again does not run the action twice. This one rebuilds all the frames; the next reloads the body
// alone.
std::string FramesetRedirect(const Request& r) { return ViewUrl(r, "LR"); }
std::string BodyRedirect(const Request& r) { return ViewUrl(r, "R"); }
// Goes to the document page with the same adverb. The argument has to hold the document's note id,
// which the 'S' case of Act makes sure of before calling.
std::string DisplayRedirect(const Request& r) {
  return Base(r) + "D/" + Seg(r.argument) + "/" + Seg(r.adverb) + "/" + Seg(r.position) + "/" + r.id;
}

// Steps from `current` past category entries; the document reached, or 0.
uint32_t StepDocument(ViewCacheEntry* view, uint32_t step) {
  if (!SetPosition(view->index, view->current)) return 0;
  uint32_t note = 0;
  uint32_t level = 0;
  for (int i = 0; i < 1000000; ++i) {
    if (KVIndexNavigate(view->index, KV_NAV_NEXT, step, &note, &level) != KV_OK) return 0;
    // Category entries have the top bit of the note id set, so they are stepped over. The index
    // stays on the document found, where Act reads its new position; the count keeps the loop from
    // running without end.
    if ((note & 0x80000000u) == 0) return note;
  }
  return 0;
}

// Runs the adverb: the first letter picks the action, the second a variant, and case matters ('P'
// is not 'p'). Where the index stands on return becomes the view's page start, except for
// redirects, so a case that moves it for other reasons has to set it back. An unknown letter gives
// an empty reply.
ReplyKind Act(Request& r) {
  ViewCacheEntry* view = r.view;
  const KVHANDLE index = view->index;
  const int32_t lines = r.state->lines_in_view > 0 ? r.state->lines_in_view : 30;
  const char first = r.adverb.empty() ? '\0' : r.adverb[0];
  const char second = r.adverb.size() > 1 ? r.adverb[1] : '\0';
  // A second letter 'd' asks to go on to the document page after the action. With preview on that
  // is dropped and the view's body is shown instead.
  const bool display = second == 'd' && view->preview == 0;
  uint32_t note = 0;
  uint32_t level = 0;
  switch (first) {
    case 'B':
      SetPosition(index, "1");
      return ReplyKind::kBody;
    case 'C':
      SelectCurrent(view);
      categorize_selected(r.db, r.title, view, r.handle);
      // SelectCurrent moves the index to the current entry, so the page start is set again before
      // the refresh.
      SetPosition(index, view->position);
      KVIndexRefresh(index);
      Redirect(r, BodyRedirect(r));
      return ReplyKind::kRedirect;
    case 'D':
      if (second == 'X') {
        delete_selected(r.db, r.title, view, r.handle);
        KVIndexRefresh(index);
        // Deleting changes what a search found, so a search in force is run again on the refreshed
        // index and its result shown from the top.
        if (view->search_active != 0 && !view->search_text.empty()) {
          tr_KVIndexFTSearch(index, view->search_text.c_str(), 0x10000, 0, 0);
          KVIndexRefresh(index);
          tr_KVIndexFTSearch(index, view->search_text.c_str(), 1, 1, 0);
          SetPosition(index, "1");
        }
        Redirect(r, FramesetRedirect(r));
        return ReplyKind::kRedirect;
      }
      if (second == 'E') {
        delete_marked(r.db, r.title, view, r.handle);
        KVIndexRefresh(index);
        return ReplyKind::kBody;
      }
      SelectCurrent(view);
      mark_selected_for_deletion(view);
      if (display) {
        Redirect(r, DisplayRedirect(r));
        return ReplyKind::kRedirect;
      }
      return ReplyKind::kBody;
    case 'E':
      position_last(index);
      // Steps back from the last entry by five less than a page: with 30 lines it is 25 steps, so
      // 26 entries are left to show and the end of the view is on the page. With five lines or
      // fewer there is no step.
      for (int32_t counter = 5; counter < lines; ++counter) {
        if (KVIndexNavigate(index, KV_NAV_NEXT, KV_NAV_BACK, &note, &level) != KV_OK) break;
      }
      return ReplyKind::kBody;
    case 'F':
      if (second == 'S') {
        view_search(r.url->request_line, view, r.db, r.handle);
        return ReplyKind::kBody;
      }
      if (second == 'r') {
        // Switching the bar in either direction also ends the search. With search_active at 0,
        // render_view refreshes the index on later requests again.
        view->search_bar = view->search_bar != 0 ? 0 : 1;
        tr_KVIndexFTSearch(index, "", 0x10000, 0, 0);
        KVIndexRefresh(index);
        view->search_active = 0;
        view->search_text.clear();
        Redirect(r, FramesetRedirect(r));
        return ReplyKind::kRedirect;
      }
      return ReplyKind::kSearch;
    case 'H':
      return ReplyKind::kHeader;
    case 'L':
      if (IsNumber(r.position) && r.position != "0") view->position = r.position;
      return ReplyKind::kFrameset;
    case 'M':
      return ReplyKind::kCommand;
    case 'N':
      SetPosition(index, view->position);
      // Moves one entry less than a page, so the last row of this page heads the next: from 1 with
      // 30 plain rows it reaches 30. A collapsed category is passed by its sibling, because Body
      // does not show what is below it. At the end the index goes back to the last entry reached.
      for (int32_t i = 0; i < lines - 1; ++i) {
        if (KVIndexNavigate(index, KV_NAV_CURRENT, 0, &note, &level) != KV_OK) break;
        const std::string here = Position(index);
        const bool skip = (note == KV_CATEGORY_NOTE_ID) && category_state(here.c_str(), view) < 0;
        if (KVIndexNavigate(index, skip ? KV_NAV_SIBLING : KV_NAV_NEXT, 0, &note, &level) != KV_OK) {
          SetPosition(index, here);
          break;
        }
      }
      return ReplyKind::kBody;
    case 'P': {
      // Only sends the browser on to 'p', which does the stepping, so that the address can end in
      // "#bottom".
      Redirect(r, Base(r) + r.kind + "/" + r.id + "/p/" + Seg(view->position) + "/#bottom");
      return ReplyKind::kRedirect;
    }
    case 'R':
      KVIndexRefresh(index);
      // The question is asked only while Alt is held, which is never the case without a desktop,
      // so a plain refresh does not wait for an answer.
      if (alt_key_down(r.handle) != 0 &&
          MessageBoxA(r.state->main_window, server_format(kRebuildAsk).c_str(), r.state->title.c_str(),
                      MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES) {
        KVHANDLE fresh = 0;
        KVIndexClose(index);
        // Cleared before the new index is opened, so a failed open leaves 0 and not a closed
        // handle. From here on `index` is the closed one; use view->index.
        view->index = 0;
        if (KVIndexOpen(r.db->handle, &fresh) == KV_OK &&
            KVIndexOpenView(fresh, 0, view->view_id, 1) == KV_OK) {
          view->index = fresh;
        } else if (fresh != 0) {
          // The index was opened but the view in it was not, so the handle is given back here.
          KVIndexClose(fresh);
        }
        if (view->index == 0) return ReplyKind::kEmpty;
        SetPosition(view->index, view->position);
      }
      return ReplyKind::kBody;
    case 'S':
      // Only makes an entry current; the page start stays, so the page does not move under the
      // user.
      if (second == 'C') {
        if (!r.argument.empty() && IsPositionText(r.argument)) view->current = r.argument;
        return ReplyKind::kBody;
      }
      if (second == 'A') {
        // Flips the default and with it the whole view: if all are selected by default then none
        // are, otherwise all are. A second click so undoes the first.
        const int32_t next =
            view->selection_marks.allocated && view->selection_marks.default_state == 1 ? -1 : 1;
        selection_reset(next, view);
        KVIndexRefresh(index);
        Redirect(r, BodyRedirect(r));
        return ReplyKind::kRedirect;
      }
      if (r.argument.empty()) return ReplyKind::kBody;
      {
        std::string target = r.argument;
        // The check marks send a note id. Any other argument stands for the current document,
        // whose id is looked up by moving the index, hence the return to the page start.
        if (!IsNumber(target)) {
          const uint32_t at = NoteAt(index, view->current);
          if (at == 0 || at == KV_CATEGORY_NOTE_ID) return ReplyKind::kBody;
          target = std::to_string(at);
          SetPosition(index, view->position);
        }
        // With Ctrl held the click selects a range and does not toggle a single mark.
        if (ctrl_key_down(r.handle) == 0) {
          const std::string keep = view->current;
          selection_toggle(target.c_str(), view);
          // The toggle empties the current entry. It is put back only for the 'd' variant; a check
          // mark clicked in the view leaves no row current.
          if (second == 'd') view->current = keep;
        } else {
          select_range(target.c_str(), view, r.handle);
        }
        if (display) {
          // DisplayRedirect builds its address from the argument, which may have been something
          // other than a note id until now.
          r.argument = target;
          Redirect(r, DisplayRedirect(r));
          return ReplyKind::kRedirect;
        }
      }
      return ReplyKind::kBody;
    case 'X':
      // Capital letters act on the whole view: 'E' expands and 'C' collapses. The twisties use
      // small letters and fall through to the toggle of one position.
      if (second == 'E' || second == 'C') {
        category_reset(second == 'E' ? 1 : -1, view);
      } else if (second == 'L') {
        ask_lines_in_view(r.handle);
      } else if (IsPositionText(r.argument)) {
        category_toggle(r.argument.c_str(), view);
      }
      return ReplyKind::kBody;
    case 'j':
    case 'k': {
      if (view->current.empty()) return ReplyKind::kEmpty;
      // 'j' goes to the next document and 'k' to the one before, starting from the current entry.
      // When there is none in that direction, the user returns to the view.
      const uint32_t reached = StepDocument(view, first == 'j' ? 0 : KV_NAV_BACK);
      if (reached != 0) {
        view->current = Position(index);
        const std::string position = first == 'j' ? std::string("0") : r.position;
        Redirect(r, Base(r) + "D/0/LR/" + Seg(position.empty() ? "0" : position) + "/" +
                        std::to_string(view->view_id) + "/");
      } else {
        Redirect(r, FramesetRedirect(r));
      }
      return ReplyKind::kRedirect;
    }
    case 'l':
      // The document frame comes or goes, so the frameset has to be loaded again.
      view->preview = view->preview != 0 ? 0 : 1;
      Redirect(r, FramesetRedirect(r));
      return ReplyKind::kRedirect;
    case 'p':
      SetPosition(index, view->position);
      // Steps back one entry less than a page, so the old first row closes the new page: from 50
      // with 30 plain rows it reaches 21, and 21 to 50 are shown.
      for (int32_t i = 0; i < lines - 1; ++i) {
        if (KVIndexNavigate(index, KV_NAV_NEXT, KV_NAV_BACK, &note, &level) != KV_OK) break;
      }
      return ReplyKind::kBody;
    case 'r':
      return ReplyKind::kBody;
    case 'v':
      SelectCurrent(view);
      if (second == 'X') cut_selected(r.db, r.title, view, r.handle);
      if (second == 'C') copy_selected(r.db, r.title, view, r.handle);
      if (second == 'P') paste_clipboard(r.db, r.title, view, r.handle);
      // The page start is set again because SelectCurrent moved the index.
      SetPosition(view->index, view->position);
      return ReplyKind::kBody;
    case 'x':
      // The range check keeps the digit inside the array; other characters change nothing, and the
      // command frame is shown either way.
      if (second >= '1' && second <= '5') g_sections[second - '0'] = !g_sections[second - '0'];
      return ReplyKind::kCommand;
    default:
      return ReplyKind::kEmpty;
  }
}

// Empty text still creates the file, so an empty reply is a file of no bytes. The close counts
// toward the result because buffered text may reach the disk only then.
bool WriteFile(const char* path, const std::string& text, const ServerState* state) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = text.empty() || reply_write(file, text, state);
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

// A section number outside 1 to 5 counts as closed and does not reach the array.
bool command_section_open(int section) { return section >= 1 && section <= 5 && g_sections[section]; }
const std::string& document_target_frame() { return g_document_target; }
// Puts back the values the process starts with: only section 1 open and documents opening in the
// parent frame.
void reset_view_page_state() {
  for (bool& open : g_sections) open = false;
  g_sections[1] = true;
  g_document_target = "_parent";
}

// Moves the index by `mode` and writes the entry reached as one line of HTML text. Returns 0 when
// there is no such entry or a cell cannot be read, in which case the row may hold part of the
// text. A category is told apart by note id 0.
int view_row_text(KVHANDLE index, std::string* row, const std::vector<uint32_t>& column_widths,
                  const std::vector<uint8_t>& column_flags, const std::string& program_dir_url,
                  uint32_t column_count, uint32_t category_column, uint32_t* note_id, uint32_t mode,
                  TemplateContext* context) {
  uint32_t note = 0;
  uint32_t level = 0;
  row->clear();
  if (KVIndexNavigate(index, mode, 0, &note, &level) != KV_OK) return 0;
  *note_id = 0;
  const bool category = note == KV_CATEGORY_NOTE_ID;
  const bool response = !category && level > 0;
  // Set before the cells are read, so that templates inside them are expanded for this row and not
  // for the one before.
  if (context != nullptr) {
    context->document_id = category ? 0 : note;
    context->position = Position(index);
  }
  size_t offset = 0;    // characters shown so far
  size_t previous = 0;  // shown length of the previous cell
  for (uint32_t c = 1; c <= column_count; ++c) {
    const uint32_t width = c - 1 < column_widths.size() ? column_widths[c - 1] : 0;
    if (c >= 2) {
      const uint32_t previous_width = c - 2 < column_widths.size() ? column_widths[c - 2] : 0;
      if (previous <= previous_width) {
        // Fills the previous cell up to its column width: "Budget" in a column of 10 gets 4
        // blanks. Taking the smaller of offset and kMostRow first keeps the unsigned subtraction
        // from wrapping once the row is full.
        const size_t pad = std::min<size_t>(previous_width - previous, kMostRow - std::min(offset, kMostRow));
        row->append(pad, ' ');
        offset += pad;
      }
    }
    // The level is shown once per row: before column 1 of a category, before the category column
    // of a response.
    if (level > 0 && ((category && c == 1) || (response && c == category_column))) {
      const size_t blanks =
          std::min<size_t>(static_cast<size_t>(level) * kIndent, kMostRow - std::min(offset, kMostRow));
      row->append(blanks, ' ');
      offset += blanks;
    }
    // Category and response text may run on over the rest of the row; other cells are cut to their
    // column width.
    const bool rest = category || (response && c == category_column);
    size_t room = kMostRow - std::min(offset, kMostRow);
    if (!rest) room = std::min<size_t>(room, width);
    const bool icon = !category && c - 1 < column_flags.size() && column_flags[c - 1] == 1;
    uint32_t type = 0;
    char buffer[kMostRow + 1] = {};
    // Asks for at least one character even when no room is left; the cell is then cut to the room,
    // which may be 0. An icon cell needs no more than four characters.
    uint32_t length = icon ? 4 : static_cast<uint32_t>(std::max<size_t>(room, 1));
    if (tr_KVViewcellFetch(index, c, &type, &length, buffer) != KV_OK) return 0;
    std::string cell(buffer, strnlen(buffer, kMostRow));
    if (icon) {
      std::string number;
      // Only a plain number up to kIconLimit goes into the image name: "007" gives c_7.gif, while
      // "169" or other text gives c_.gif.
      if (cell.size() <= 4 && !cell.empty() &&
          std::all_of(cell.begin(), cell.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        const int value = std::atoi(cell.c_str());
        if (value <= kIconLimit) number = std::to_string(value);
      }
      row->append("<IMG BORDER=0 SRC=\"" + html_escaped(program_dir_url) + "/images/c_" + number + ".gif\">");
      previous = width + 1;  // an icon is never padded after
      offset += width;
    } else {
      if (cell.size() > room) cell.resize(room);
      // Cells with a context marker are expanded as templates, others only lose their passthrough
      // brackets. The lengths below count the cell before that, so markup does not disturb the
      // columns.
      if (context != nullptr && cell.find("$WCTX_") != std::string::npos) {
        row->append(expand_data_template(context, cell));
      } else {
        row->append(strip_passthrough_brackets(cell));
      }
      previous = cell.size();
      offset += cell.size();
    }
    // A response's text takes the rest of the row, so the columns after it are not read.
    if (response && c == category_column) break;
  }
  if (!category) *note_id = note;
  return 1;
}

// Handles a view request from start to end. Failures are told in the reply itself, so the result
// is 1 on all paths.
intptr_t render_view(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  Request r;
  r.handle = handle;
  r.state = handle->state;
  r.url = &url;
  std::string nothing;
  // Overlong names are treated like missing ones and get the not-found page before a database is
  // opened.
  if (!url.server || !url.database || url.server->size() > kMostSegment ||
      url.database->size() > KV_MAX_PATH) {
    send_error_page(reply, handle, kErrorNotFound);
    return 1;
  }
  r.db = database_open_cached(url.server->c_str(), url.database->c_str(), handle);
  if (r.db == nullptr) {
    send_error_page(reply, handle, kErrorNotFound);
    return 1;
  }
  char title[KV_MAX_TITLE + 1] = {};
  tr_KVDatabaseGetProperty(r.db->handle, KV_DBPROP_TITLE, title);
  r.title.assign(title, strnlen(title, KV_MAX_TITLE));
  const std::string id = Segment(url.id);
  r.view = id.empty() ? nullptr : view_get_cached(r.db->handle, id.c_str(), handle);
  // A missing or unknown view gets an empty reply and no error page, unlike an unknown database.
  if (r.view == nullptr || r.view->index == 0) {
    WriteFile(reply, nothing, r.state);
    return 1;
  }
  r.state->last_view = r.view;
  view_navigator(r.db, r.view);
  r.server = Seg(*url.server);
  r.database = Seg(*url.database);
  r.kind = Seg(Segment(url.kind));
  r.id = Seg(id);
  r.adverb = Segment(url.adverb);
  // A view's address without a part (".../V/16/") is its frameset.
  if (r.adverb.empty()) r.adverb = "LR";
  r.position = Segment(url.position);
  r.argument = Segment(url.view);
  r.images = Html(r.state->program_dir_url) + "/images/";
  // Documents another process wrote (a job runner's crawl) show at once:
  // the kept index is brought up to date before it is positioned. A search
  // result stays as it is.
  if (r.view->search_active == 0) KVIndexRefresh(r.view->index);
  // Taken before the URL can replace it, since Body goes back to this start when the new one would
  // show only the last entry.
  const std::string previous_start = r.view->position;
  // A missing position, "0" or text that is no position keeps the start the view had. If the index
  // cannot go there any more, the view is shown from its top.
  if (!r.position.empty() && r.position != "0" && IsPositionText(r.position)) {
    r.view->position = r.position;
    SetPosition(r.view->index, r.position);
  } else if (!SetPosition(r.view->index, r.view->position)) {
    r.view->position = "1";
    SetPosition(r.view->index, "1");
  }
  const ReplyKind kind = Act(r);
  // Redirects are left out because their actions may leave the index elsewhere: 'j' and 'k' stop
  // on the document reached, which must not become the page start. The index is 0 when a rebuild
  // failed.
  if (r.view->index != 0 && kind != ReplyKind::kRedirect) {
    const std::string start = Position(r.view->index);
    if (!start.empty()) r.view->position = start;
  }
  // Set after Act, as the 'l' adverb flips the preview switch, and before the builders, which
  // write it into links and contexts.
  g_document_target = r.view->preview != 0 ? kDocumentFrame : "_parent";
  switch (kind) {
    case ReplyKind::kFrameset:
      Frameset(r);
      break;
    case ReplyKind::kCommand:
      CommandFrame(r);
      break;
    case ReplyKind::kHeader:
      WholePanel(r, 'A');
      break;
    case ReplyKind::kSearch:
      WholePanel(r, 'F');
      break;
    case ReplyKind::kBody: {
      Body(r, previous_start);
      // What an operation told the user heads the page's body.
      if (const std::string notices = take_view_notices(); !notices.empty()) {
        const size_t body = webtool::FindIgnoreCase(r.page, "<BODY");
        // The body tag may carry attributes, so the notices go in after its closing bracket. A
        // page without such a tag does not show them.
        const size_t end = body == std::string::npos ? std::string::npos : r.page.find('>', body);
        if (end != std::string::npos) r.page.insert(end + 1, notices);
      }
      break;
    }
    case ReplyKind::kRedirect:
      r.page = reply_head(r.state, kReplyRedirect, true, "Location: " + r.redirect + "\n");
      break;
    case ReplyKind::kEmpty:
    case ReplyKind::kWritten:
      break;
  }
  WriteFile(reply, r.page, r.state);
  return 1;
}

}  // namespace pagekeep
