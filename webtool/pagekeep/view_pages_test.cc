/*
 * Runs view URLs through the real parser and `render_view` against small databases made from JSON,
 * then checks the reply, the cached view entry or the document count. A test makes a database and,
 * in most cases, sends requests through the fixture's `Get`. Position, selection, marks and search
 * state live in the cached view entry, so one request builds on what the last one left, and a test
 * can set that state by hand between two requests. Sections and the document target are
 * process-wide and are reset before each test. Prompts, dialogs and held keys are scripted, so no
 * desktop is needed.
 */
#include "webtool/pagekeep/view_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/choice_dialog.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/view_operations.h"

namespace pagekeep {
namespace {

// "n" documents "Doc 001"… in a flat view sorted by title, and a view
// categorized by colour with an icon column.
std::string Catalogue(int n, const std::string& extra_documents = "") {
  std::string docs;
  // The remainder picks the colour: document 1 is Green, 2 is Red, 3 is Blue, 4 is Green again.
  // With 9 documents each category holds exactly three, which the expand and collapse counts rely
  // on.
  const char* colours[] = {"Blue", "Green", "Red"};
  for (int i = 1; i <= n; ++i) {
    char title[16];
    // Zero padding makes text order equal number order, so in the sorted flat view entry 25 is
    // "Doc 025". Tests use that to go from a position to a title and back.
    std::snprintf(title, sizeof title, "Doc %03d", i);
    // The comma goes before every document but the first, so with `n` 0 the list stays empty and
    // the extra documents can start it without a stray comma.
    if (!docs.empty()) docs += ",";
    // Only document 1 gets icon 170 and the rest get 12, so two documents are enough to show both
    // icon cases.
    docs += std::string(R"({"form": "Item", "items": {"Title": ")") + title + R"(", "Colour": ")" +
            colours[i % 3] + R"(", "Icon": )" + std::to_string(i == 1 ? 170 : 12) + "}}";
  }
  if (!extra_documents.empty()) docs += (docs.empty() ? "" : ",") + extra_documents;
  return R"({"title": "Catalogue",
    "forms": [{"name": "Item", "fields": [{"name": "Title"}, {"name": "Colour"}, {"name": "Icon", "type": "number"}]}],
    "views": [
      {"name": "Flat", "columns": [{"title": "Title", "item": "Title", "sort": "ascending", "width": 40}]},
      {"name": "by Category", "columns": [{"title": "Colour", "item": "Colour", "category": true, "width": 40},
                                  {"title": "I", "item": "Icon", "icon": true, "width": 8},
                                  {"title": "Title", "item": "Title", "sort": "ascending", "width": 40}]},
      {"name": "Threads", "columns": [{"title": "Title", "item": "Title", "width": 40},
                                {"title": "Colour", "item": "Colour", "width": 40}]}],
    "documents": [)" +
         docs + "]}";
}

// Gives each test a served database environment plus shortcuts from a path and a view name to the
// cached entries. The pointers from `Open` and `View` are the entries `render_view` itself works
// on, so a field changed through them shows in the next reply.
class ViewPagesTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    // Sections and the document target outlive a test because they belong to the process; without
    // the reset, a section opened by one test would still be open in the next.
    reset_view_page_state();
    kro::win::choice_dialog_script::Reset();
    kro::win::shell_script::Reset();
    // The action templates are copied into the test's own work directory. `copy_file` without
    // options throws if the target exists, so that directory must be there and must not hold these
    // names yet.
    for (const char* name :
         {"vact_A.pro", "vact_B.pro", "vact_E.pro", "vact_F.pro", "vact_S.pro", "vact_T.pro"}) {
      std::filesystem::copy_file(std::string(KRO_BIN_DIR) + "/htmdata/" + name, work_ + "/htmdata/" + name);
    }
  }
  void TearDown() override {
    // Goes before the base fixture's teardown, so the clipboard is closed while the service it was
    // filled through is still up.
    clipboard_close();
    ServiceThreadTest::TearDown();
  }
  DbCacheEntry* Open(const char* path) { return database_open_cached("Local", path, handle_); }
  uint32_t ViewId(const char* path, const char* view) { return view_by_name(Open(path)->handle, view); }
  ViewCacheEntry* View(const char* path, const char* view) {
    return view_get_cached(Open(path)->handle, std::to_string(ViewId(path, view)).c_str(), handle_);
  }
  // Runs a view URL ("V/<view>/..." after the database) and gives the reply.
  std::string Get(const char* path, const char* view, const std::string& rest) {
    // The view is named by its id in decimal, and `rest` carries the adverb with its closing
    // slash, such as "r/30/" for a page that starts at entry 30.
    const std::string url =
        std::string("http://[wx]/Local:/") + path + ":/V/" + std::to_string(ViewId(path, view)) + "/" + rest;
    auto parsed = webtool::parse_db_url("GET " + url + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(parsed.has_value()) << url;
    // The failure is already recorded above; the return only keeps the empty optional from being
    // dereferenced.
    if (!parsed) return {};
    // The return value is 1 for every outcome, the error page and the empty reply included, so a
    // test has to look at the reply text to tell them apart.
    EXPECT_EQ(render_view(reply_.c_str(), *parsed, handle_), 1);
    return Reply();
  }
  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    // The search resumes one character after each match, so overlapping matches would count
    // separately. An empty `what` would match at every position.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
  // Counts the documents through a fresh index on the database, not through the cached view, so a
  // view that is out of date cannot hide a deletion or a paste. Gives -1 when the index cannot be
  // opened and 0 when the search or the count fails.
  int Documents(const char* path) {
    KVHANDLE index = 0;
    if (KVIndexOpen(Open(path)->handle, &index) != KV_OK) return -1;
    uint32_t count = 0;
    if (tr_KVIndexSearch(index, "Select @All", 0, 0) != KV_OK || KVIndexGetCount(index, &count) != KV_OK)
      count = 0;
    KVIndexClose(index);
    return static_cast<int>(count);
  }
};

TEST_F(ViewPagesTest, FramesetSplitsByTheNavigatorAndAsksForTheBody) {
  Make("cat.sto", Catalogue(5));
  DbCacheEntry* db = Open("cat.sto");
  // A negative size is in pixels and a positive one in percent. Orientations 1 and 2 split into
  // columns, 3 and 4 into rows, and the even ones put the command frame last: 30 with orientation
  // 2 leaves 70% for the view and gives "70%,30%".
  const struct {
    int32_t percent;
    int32_t orientation;
    const char* split;
    bool command_first;
  } cases[] = {
      {-150, 3, "rows=\"150,*\"", true},
      {30, 2, "cols=\"70%,30%\"", false},
      {25, 1, "cols=\"25%,75%\"", true},
      {-80, 4, "rows=\"*,80\"", false},
  };
  for (const auto& c : cases) {
    db->navigator_percent = c.percent;
    db->navigator_orientation = c.orientation;
    const std::string page = Get("cat.sto", "Flat", "LR/");
    EXPECT_NE(page.find(c.split), std::string::npos) << c.split << page;
    const size_t command = page.find("NAME=\"wxViewCommandFrame\"");
    const size_t header = page.find("NAME=\"wxViewHeaderFrame\"");
    ASSERT_NE(command, std::string::npos);
    // The browser fills the split in document order, so the order of the two frames in the text
    // decides which one gets the command frame's share.
    EXPECT_EQ(command < header, c.command_first) << c.split;
  }
  // Size 0 means no command frame at all, and the frameset must then leave it out instead of
  // giving it an empty share.
  db->navigator_percent = 0;
  const std::string lr = Get("cat.sto", "Flat", "LR/");
  EXPECT_EQ(lr.find("wxViewCommandFrame"), std::string::npos);
  const std::string view = std::to_string(ViewId("cat.sto", "Flat"));
  EXPECT_NE(
      lr.find("NAME=\"wxViewBodyFrame\" src=\"http://db.pagekeep.invalid/Local:/cat.sto:/V/" + view + "/R/"),
      std::string::npos)
      << lr;
  // The second letter of the frameset adverb is handed on as the body frame's adverb: LR asks for
  // R, LB for B.
  EXPECT_NE(Get("cat.sto", "Flat", "LB/").find("/V/" + view + "/B/"), std::string::npos);
  EXPECT_EQ(document_target_frame(), "_parent");
  // The preview frame: its blank page over http, and the document target.
  View("cat.sto", "Flat")->preview = 1;
  const std::string preview = Get("cat.sto", "Flat", "LR/");
  EXPECT_NE(preview.find(
                "<frame NAME=\"wxDocumentFrame\" SRC=\"http://db.pagekeep.invalid/~pagekeep/images/c_.gif\""),
            std::string::npos)
      << preview;
  EXPECT_EQ(document_target_frame(), "wxDocumentFrame");
  // The host placeholder must be replaced by the real host everywhere in the page, since a browser
  // could not resolve it.
  EXPECT_EQ(preview.find("[wx]"), std::string::npos);
}

TEST_F(ViewPagesTest, CommandFrameSectionsToggleAndX4ChangesNothing) {
  Make("cat.sto", Catalogue(3));
  Open("cat.sto")->navigator_percent = 20;
  const std::string first = Get("cat.sto", "Flat", "M/");
  EXPECT_NE(first.find("Pagekeep dashboard"), std::string::npos);
  EXPECT_EQ(first.find("by Category"), std::string::npos);  // section 2 closed
  const std::string views = Get("cat.sto", "Flat", "x2o/");
  EXPECT_NE(views.find("<B>Flat</B></A>"), std::string::npos) << views;
  EXPECT_NE(views.find("> by Category</A>"), std::string::npos) << views;
  // Comparing with the whole previous reply, twice, catches any change of section, including one
  // that flips and flips back.
  EXPECT_EQ(Get("cat.sto", "Flat", "x4/"), views);
  EXPECT_EQ(Get("cat.sto", "Flat", "x4/"), views);
  const std::string tools = Get("cat.sto", "Flat", "x3o/");
  EXPECT_NE(tools.find("/V/" + std::to_string(ViewId("cat.sto", "Flat")) + "/vP/"), std::string::npos);
  EXPECT_NE(tools.find("Search bar: Show"), std::string::npos);
  // Toggling the search bar also ends a running full-text search.
  ViewCacheEntry* view = View("cat.sto", "Flat");
  // The running search is put in by hand, so the test needs no full-text index.
  view->search_active = 1;
  view->search_text = "blue";
  const std::string redirect = Get("cat.sto", "Flat", "Fr/");
  EXPECT_EQ(StatusLine(redirect), "HTTP/1.0 302 Temporarily Moved");
  EXPECT_EQ(view->search_bar, 1);
  EXPECT_EQ(view->search_active, 0);
  EXPECT_TRUE(view->search_text.empty());
  // The flag is kept in the view entry, so the next frameset request picks it up and adds the
  // search frame.
  EXPECT_NE(Get("cat.sto", "Flat", "LR/").find("NAME=\"wxViewSearchFrame\""), std::string::npos);
}

TEST_F(ViewPagesTest, ClickWithDisplayOpensTheDocumentOnlyWithoutPreview) {
  Make("cat.sto", Catalogue(3));
  ViewCacheEntry* view = View("cat.sto", "Flat");
  uint32_t note = 0;
  uint32_t level = 0;
  // Moving the index to a position and navigating to the current entry is how these tests turn a
  // position such as "2" into a note id.
  tr_KVIndexSetViewPosition(view->index, "2");
  KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level);
  const std::string n = std::to_string(note);
  const std::string redirect = Get("cat.sto", "Flat", "Sd/1/" + n + "/");
  EXPECT_EQ(Location(redirect), "http://db.pagekeep.invalid/Local:/cat.sto:/D/" + n + "/Sd/1/" +
                                    std::to_string(ViewId("cat.sto", "Flat")));
  view->preview = 1;
  // With the preview frame the body page answers directly and no redirect is sent, because the
  // document has a frame of its own to open in.
  EXPECT_EQ(StatusLine(Get("cat.sto", "Flat", "Sd/1/" + n + "/")), "HTTP/1.1 200 OK");
  EXPECT_EQ(document_target_frame(), "wxDocumentFrame");
}

TEST_F(ViewPagesTest, BodyAnchorsPagesAndKeepsTheLastPageStart) {
  Make("cat.sto", Catalogue(30));
  const std::string body = Get("cat.sto", "Flat", "B/");
  // Each of the 30 rows links to one of the two anchors: 14 to the beginning and 16 to the end.
  EXPECT_EQ(Count(body, "/#beginning\""), 14);
  EXPECT_EQ(Count(body, "/#end\""), 16);
  EXPECT_NE(body.find("NAME=\"beginning\""), std::string::npos);
  EXPECT_NE(body.find("From entry 1 to entry 30; the view ends at entry 30"), std::string::npos) << body;
  EXPECT_NE(body.find("NAME=\"end\""), std::string::npos);
  // A page start on the last entry shows the previous start again.
  Get("cat.sto", "Flat", "B/");
  const std::string last = Get("cat.sto", "Flat", "r/30/");
  EXPECT_EQ(View("cat.sto", "Flat")->position, "1");
  // Only the sum is checked: 30 row links mean that the full page from entry 1 came back, however
  // the rows divide between the anchors.
  EXPECT_EQ(Count(last, "/#end\"") + Count(last, "/#beginning\""), 30);
}

TEST_F(ViewPagesTest, PagingForwardAndBack) {
  Make("cat.sto", Catalogue(70));
  state_->lines_in_view = 30;
  Get("cat.sto", "Flat", "B/");
  const std::string next = Get("cat.sto", "Flat", "N/");
  // Pages overlap by one row: with 30 lines the first page covers entries 1 to 30 and the next one
  // starts at 30, so "Doc 030" shows again and "Doc 029" does not.
  EXPECT_EQ(View("cat.sto", "Flat")->position, "30");
  EXPECT_NE(next.find(">Doc 030</A>"), std::string::npos);
  EXPECT_EQ(next.find(">Doc 029</A>"), std::string::npos);
  Get("cat.sto", "Flat", "p/");
  EXPECT_EQ(View("cat.sto", "Flat")->position, "1");
  const std::string end = Get("cat.sto", "Flat", "E/");
  EXPECT_NE(end.find(">Doc 070</A>"), std::string::npos);
  EXPECT_NE(end.find("NAME=\"end\""), std::string::npos);
  EXPECT_EQ(Location(Get("cat.sto", "Flat", "P/")), "http://db.pagekeep.invalid/Local:/cat.sto:/V/" +
                                                        std::to_string(ViewId("cat.sto", "Flat")) + "/p/" +
                                                        View("cat.sto", "Flat")->position + "/#bottom");
}

TEST_F(ViewPagesTest, CategoriesCollapseAndExpand) {
  Make("cat.sto", Catalogue(9));
  const std::string all = Get("cat.sto", "by Category", "XE/");
  EXPECT_EQ(Count(all, "<FONT SIZE=+1><B>"), 3);
  EXPECT_EQ(Count(all, "NAME=\"I"), 9);
  // Everything is collapsed first, because the single expansion that follows must start from a
  // view with no open category.
  const std::string collapsed = Get("cat.sto", "by Category", "XC/");
  EXPECT_EQ(Count(collapsed, "<FONT SIZE=+1><B>"), 3);
  EXPECT_EQ(Count(collapsed, "NAME=\"I"), 0) << collapsed;
  // Expanding the second category shows its entries only.
  const std::string one = Get("cat.sto", "by Category", "Xo2/1/2/");
  EXPECT_EQ(Count(one, "NAME=\"I"), 3) << one;
  // The anchor names tell the present state of a category: "Xo2" for the second, now open, and
  // "Xc3" for the third, still closed.
  EXPECT_NE(one.find("NAME=\"Xo2\""), std::string::npos);
  EXPECT_NE(one.find("NAME=\"Xc3\""), std::string::npos);
  EXPECT_EQ(Count(Get("cat.sto", "by Category", "XE/"), "NAME=\"I"), 9);
}

TEST_F(ViewPagesTest, IconColumnsAndResponseRows) {
  Make("cat.sto", Catalogue(2, R"({"form": "Item", "items": {"Title": "Main", "Colour": "Grey"},
      "responses": [{"form": "Item", "items": {"Title": "Reply", "Colour": "Hidden"}}]})"));
  // The categories are Green, Grey and Red, so "Main" is entry 2.1 and its response 2.1.1, the
  // position looked for below.
  const std::string body = Get("cat.sto", "by Category", "XE/");
  EXPECT_NE(body.find("images/c_.gif\">"), std::string::npos) << body;  // 170
  EXPECT_NE(body.find("images/c_12.gif\">"), std::string::npos);
  // The response (2.1.1) stops after the category column and is indented
  // 6 blanks a level.
  EXPECT_NE(body.find("#2.1.1.');\">Hidden</A>"), std::string::npos) << body;
  EXPECT_EQ(body.find(">Reply"), std::string::npos);
  EXPECT_NE(
      body.find("</A>       <IMG BORDER=0 SRC=\"http://db.pagekeep.invalid/~pagekeep/images/blanktw.gif"),
      std::string::npos)
      << body;
}

TEST_F(ViewPagesTest, SelectionsAndDeletionMarks) {
  Make("cat.sto", Catalogue(6));
  ViewCacheEntry* view = View("cat.sto", "Flat");
  Get("cat.sto", "Flat", "SA/");
  Get("cat.sto", "Flat", "B/");
  uint32_t note = 0;
  uint32_t level = 0;
  ASSERT_EQ(tr_KVIndexSetViewPosition(view->index, "3"), KV_OK);
  ASSERT_EQ(KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level), KV_OK);
  const std::string body =
      Get("cat.sto", "Flat", "Sx" + std::to_string(note) + "/1/" + std::to_string(note) + "/");
  // All six were selected and the click toggled one off, which leaves five check marks.
  EXPECT_EQ(Count(body, "checkmk.gif\" ALT"), 5);
  EXPECT_LT(selection_state(note, view), 0);
  // Marking for deletion twice puts the marks back.
  mark_selected_for_deletion(view);
  EXPECT_LT(deletion_state(note, view), 0);
  // `note + 1` has to be the id of another selected document: the check below needs its mark to
  // flip, and an id outside the selection would stay unmarked both times.
  const int32_t marked = deletion_state(note + 1, view);
  // An argument of 1 selects everything and -1 nothing. The selection is built anew as all but
  // `note`, so the second marking covers the same documents as the first.
  selection_reset(1, view);
  selection_toggle(std::to_string(note).c_str(), view);
  mark_selected_for_deletion(view);
  EXPECT_LT(deletion_state(note, view), 0);
  EXPECT_EQ(deletion_state(note + 1, view) > 0, !(marked > 0));
  // The state tables grow past their first slots.
  selection_reset(-1, view);
  // Adds 600 ids, 1000 to 1599, and then looks up the last one, which would be missing if growth
  // dropped entries.
  for (uint32_t n = 1000; n < 1600; ++n) selection_toggle(std::to_string(n).c_str(), view);
  EXPECT_GT(selection_state(1599, view), 0);
  selection_toggle("1599", view);
  EXPECT_LT(selection_state(1599, view), 0);
  selection_toggle("12x", view);  // not a note id: nothing listed
  EXPECT_LT(selection_state(12, view), 0);
}

TEST_F(ViewPagesTest, CtrlClickSelectsTheRange) {
  Make("cat.sto", Catalogue(8));
  ViewCacheEntry* view = View("cat.sto", "Flat");
  std::vector<uint32_t> notes;
  for (int i = 1; i <= 8; ++i) {
    uint32_t note = 0;
    uint32_t level = 0;
    tr_KVIndexSetViewPosition(view->index, std::to_string(i).c_str());
    KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level);
    notes.push_back(note);
  }
  // The plain click sets the start of the range; the click with Ctrl held then selects everything
  // from there to its own entry.
  Get("cat.sto", "Flat", "Sx" + std::to_string(notes[1]) + "/1/" + std::to_string(notes[1]) + "/");
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyControl, true);
  Get("cat.sto", "Flat", "Sx" + std::to_string(notes[5]) + "/1/" + std::to_string(notes[5]) + "/");
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyControl, false);
  // Both ends belong to the range: indexes 1 to 5 are selected, while 0, 6 and 7 are not.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(selection_state(notes[i], view) > 0, i >= 1 && i <= 5) << i;
}

TEST_F(ViewPagesTest, DeleteCutAndPasteAskFirst) {
  Make("cat.sto", Catalogue(6));
  ViewCacheEntry* view = View("cat.sto", "Flat");
  kro::win::SetSafePromptDefaults();
  // Headless with no script: every question is answered No.
  selection_reset(1, view);
  Get("cat.sto", "Flat", "DX/");
  Get("cat.sto", "Flat", "vX/");
  selection_reset(1, view);
  Get("cat.sto", "Flat", "D/");
  Get("cat.sto", "Flat", "DE/");
  // One count after all the requests is enough: it is still 6, so none of them removed a document
  // after a No.
  EXPECT_EQ(Documents("cat.sto"), 6);
  // Copy two, then paste twice.
  kro::win::prompt_script::Reset();
  kro::win::SetSafePromptDefaults();
  selection_reset(-1, view);
  uint32_t note = 0;
  uint32_t level = 0;
  std::vector<uint32_t> two;
  for (const char* at : {"1", "2"}) {
    tr_KVIndexSetViewPosition(view->index, at);
    KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level);
    two.push_back(note);
    selection_toggle(std::to_string(note).c_str(), view);
  }
  kro::win::prompt_script::Push({IDYES, IDYES, IDYES});
  Get("cat.sto", "Flat", "vC/");
  Get("cat.sto", "Flat", "vP/");
  Get("cat.sto", "Flat", "vP/");
  // Two copied documents pasted twice: 6 + 2 × 2 = 10. The second paste shows that the first one
  // leaves the clipboard filled.
  EXPECT_EQ(Documents("cat.sto"), 10);
  // Deleting the marked documents after Yes (the marks made above first
  // go).
  view->deletion_marks = NoteStateTable{};
  selection_reset(-1, view);
  selection_toggle(std::to_string(two[0]).c_str(), view);
  kro::win::prompt_script::Push(IDYES);
  // D only marks the document; DE is the step that removes it, taking the count from 10 to 9.
  Get("cat.sto", "Flat", "D/");
  Get("cat.sto", "Flat", "DE/");
  EXPECT_EQ(Documents("cat.sto"), 9);
  // Cut moves the selection to the clipboard.
  selection_reset(-1, view);
  selection_toggle(std::to_string(two[1]).c_str(), view);
  kro::win::prompt_script::Push(IDYES);
  Get("cat.sto", "Flat", "vX/");
  EXPECT_EQ(Documents("cat.sto"), 8);
}

TEST_F(ViewPagesTest, QuickSearchFindsTheLongestLeadingKey) {
  Make("cat.sto", Catalogue(40));
  ViewCacheEntry* view = View("cat.sto", "Flat");
  Get("cat.sto", "Flat", "FS/?SearchText=Doc+0259xyz&Type=Q");
  // The plus sign stands for a blank. No title starts with "Doc 0259", so the text is shortened to
  // "Doc 025", which is entry 25, and the page starts one entry earlier, at 24.
  EXPECT_EQ(view->position, "24") << view->position;  // just above "Doc 025"
  kro::win::SetSafePromptDefaults();
  // Nothing found: the page stays and, with no desktop, says so itself.
  const std::string none = Get("cat.sto", "Flat", "FS/?SearchText=Zebra&Type=Q");
  EXPECT_EQ(view->position, "24");
  EXPECT_NE(none.find("Nothing in this view starts with that text."), std::string::npos) << none;
  EXPECT_EQ(Get("cat.sto", "Flat", "B/").find("Nothing in this view"), std::string::npos);  // told once
  // Full text with no index offers to create one; headless says No.
  const std::string body = Get("cat.sto", "Flat", "FS/?SearchText=Doc&Type=F");
  // After the refused offer no search may be left active, and the reply is still the ordinary body
  // with its rows.
  EXPECT_EQ(view->search_active, 0);
  EXPECT_NE(body.find("<PRE>"), std::string::npos);
}

TEST_F(ViewPagesTest, CategorizeNeverOffersTheUncategorizedText) {
  Make("cat.sto",
       Catalogue(4, R"x({"form": "Item", "items": {"Title": "Loose", "Colour": "(Not Categorized)"}})x"));
  ViewCacheEntry* view = View("cat.sto", "by Category");
  kro::win::SetSafePromptDefaults();
  uint32_t note = 0;
  uint32_t level = 0;
  tr_KVIndexSetViewPosition(view->index, "1.1");
  KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level);
  // Guards the setup: position "1.1" must be a document inside the first category, since a
  // category row has no note to select.
  ASSERT_NE(note, KV_CATEGORY_NOTE_ID);
  selection_reset(-1, view);
  selection_toggle(std::to_string(note).c_str(), view);
  kro::win::ChoiceDialogAnswer answer;
  answer.ok = true;
  answer.chosen = {"Red"};
  // The answer is queued before the request because the dialog is shown, and answered, while
  // `render_view` runs.
  kro::win::choice_dialog_script::Push(answer);
  EXPECT_EQ(StatusLine(Get("cat.sto", "by Category", "C/")), "HTTP/1.0 302 Temporarily Moved");
  const auto shown = kro::win::choice_dialog_script::LastShown();
  EXPECT_EQ(kro::win::choice_dialog_script::ShownCount(), 1);
  // Green occurs twice in the documents but once in the list, and the text for uncategorized
  // entries is left out although a document holds it as its colour.
  EXPECT_EQ(shown.choices, (std::vector<std::string>{"Blue", "Green", "Red"}));
  KVHANDLE doc = 0;
  // Reads the item from the document itself, which proves that the choice was stored and not just
  // shown in the view.
  ASSERT_EQ(KVDocumentOpen(Open("cat.sto")->handle, note, 0, &doc), KV_OK);
  // The zeroed buffer and the size one short of its length keep the text terminated for the string
  // comparison.
  char colour[64] = {};
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  ASSERT_EQ(tr_KVItemFetch(doc, "Colour", sizeof colour - 1, &length, &type, colour), KV_OK);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  EXPECT_STREQ(colour, "Red");
  // Nothing selected: a warning and no dialog.
  selection_reset(-1, view);
  // The count of dialogs stays at 1 from the request above, so this one showed none.
  Get("cat.sto", "by Category", "C/");
  EXPECT_EQ(kro::win::choice_dialog_script::ShownCount(), 1);
}

TEST_F(ViewPagesTest, HostileRowsStayText) {
  Make("cat.sto",
       Catalogue(0, R"x({"form": "Item", "items": {"Title": "<img src=x onerror=alert(1)>", "Colour": "A"}},
      {"form": "Item", "items": {"Title": "$WCTX_Include:x $WCTX_DatabaseTitle", "Colour": "B"}})x"));
  const std::string body = Get("cat.sto", "Flat", "B/");
  EXPECT_EQ(body.find("<img src=x"), std::string::npos);
  EXPECT_NE(body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << body;
  // A value variable in a title gives its value, here the database title, while an include in the
  // same title stays as typed.
  EXPECT_NE(body.find("$WCTX_Include:x Catalogue"), std::string::npos) << body;
}

TEST_F(ViewPagesTest, BadRequestsGiveEmptyRepliesOrTheErrorPage) {
  Make("cat.sto", Catalogue(3));
  const std::string id = std::to_string(ViewId("cat.sto", "Flat"));
  // An unknown adverb or view gives an empty reply and a missing database the 404 page. An
  // overlong or malformed position or note id does not fail the request: the page is still served
  // with status 200.
  const struct {
    std::string url;
    std::string status;  // empty: an empty reply
  } cases[] = {
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/Q/", ""},
      {"http://[wx]/Local:/cat.sto:/V/NoSuchView/B/", ""},
      {"http://[wx]/Local:/nothere.sto:/V/1/B/", "HTTP/1.0 404 Not Found"},
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/B/" + std::string(300, '7') + "/", "HTTP/1.1 200 OK"},
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/X/1/" + std::string(300, '.') + "/", "HTTP/1.1 200 OK"},
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/Sx/1/abc/", "HTTP/1.1 200 OK"},
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/j/", ""},
      {"http://[wx]/Local:/cat.sto:/V/" + id + "/SC/1/1.2.x/", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    // Built here and not through `Get`, which looks the view up by name in an existing database
    // and so could not ask for a missing one. The parser must accept each URL, so that it is
    // `render_view` that deals with the bad part.
    auto parsed = webtool::parse_db_url("GET " + c.url + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(parsed.has_value()) << c.url;
    EXPECT_EQ(render_view(reply_.c_str(), *parsed, handle_), 1);
    const std::string reply = Reply();
    if (c.status.empty()) {
      EXPECT_TRUE(reply.empty()) << c.url << reply;
    } else {
      EXPECT_EQ(StatusLine(reply), c.status) << c.url;
    }
  }
}

}  // namespace
}  // namespace pagekeep
