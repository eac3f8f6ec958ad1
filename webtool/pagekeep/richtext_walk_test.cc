/*
 * Checks how stored rich text becomes HTML, by building records byte by byte, saving them in a
 * scratch document and searching the rendered string. Free helpers produce record bodies,
 * CdRecords frames them in order, and the fixture's Html stores the result as the Body item,
 * reopens it as a composite and runs richtext_to_html into memory. Order matters inside a record
 * stream: a paragraph definition, and a formula tied to it, is laid down ahead of the paragraphs
 * that name it by id. Modes 0, 1 and 2 stand for reading, editing and composing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/kv_composite.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/richtext.h"

namespace pagekeep {
namespace {

using tiffx::test::CdRecords;
using tiffx::test::U16s;

// Body of a paragraph definition: five 16-bit values, then the left margin twice as four bytes,
// low byte first. A margin of 720 (0x2D0) goes out as D0 02 00 00, two times over. Paragraphs
// refer back to the definition through `id`, so ids must differ within one stream.
std::vector<uint8_t> Def(uint16_t id, uint16_t alignment, uint16_t flags, uint32_t left_margin = 0) {
  std::vector<uint8_t> body = U16s({id, alignment, flags, 0, 0});
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(left_margin >> (8 * b)));
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(left_margin >> (8 * b)));
  return body;
}

// The font comes first as four bytes, low byte first, and the characters follow without a
// terminator, so the record's own length marks where the text ends. A body under four bytes has no
// complete font.
std::vector<uint8_t> TextRun(const std::string& text, uint32_t font = kvapi::kPlainFont) {
  std::vector<uint8_t> body;
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(font >> (8 * b)));
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

std::vector<uint8_t> Named(uint16_t id) { return U16s({id}); }

// Gives each test its own new document in the config database, which is discarded afterwards, so
// nothing a test stores carries over to the next one.
class RichTextWalkTest : public ServiceThreadTest {
 protected:
  // The base SetUp has to run first because `handle_` is inherited from it. A failed ASSERT here
  // makes gtest skip the test body but still call TearDown.
  void SetUp() override {
    ServiceThreadTest::SetUp();
    DbCacheEntry* entry = database_open_cached("Local", webtool::kConfigDatabase, handle_);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(KVDocumentCreate(entry->handle, 0, &doc_), KV_OK);
  }
  // `doc_` is still 0 when SetUp stopped early, hence the check. The document is closed before the
  // base class tears down the environment it was opened in.
  void TearDown() override {
    if (doc_) KVDocumentClose(doc_, KV_DOC_DISCARD);
    ServiceThreadTest::TearDown();
  }
  // The HTML of the records in `mode`.
  std::string Html(const CdRecords& records, int mode = 0) {
    const auto& bytes = records.bytes();
    // Some tests call Html several times on the same document, so they count on each call
    // rendering the records it has just put under "Body", not those of an earlier call.
    EXPECT_EQ(
        KVItemPut(doc_, "Body", 0, static_cast<uint32_t>(bytes.size()), KV_TYPE_RICH_TEXT, bytes.data(), 0),
        KV_OK);
    KVHANDLE composite = 0;
    uint32_t type = KV_TYPE_RICH_TEXT, length = 0;
    EXPECT_EQ(KVItemGetPointer(doc_, "Body", 0, &length, &type, &composite), KV_OK);
    char* data = nullptr;
    size_t size = 0;
    // open_memstream brings `data` and `size` up to date only on a flush or close, so the string
    // is built after fclose. The buffer is allocated by the C library and belongs to the caller,
    // which is why it is copied and then freed.
    FILE* file = open_memstream(&data, &size);
    richtext_to_html(composite, doc_, mode, nullptr, file, state_, &url_, 0x20);
    fclose(file);
    KVCompositeClose(composite, 0);
    std::string html(data, size);
    free(data);
    return html;
  }
  KVHANDLE Database() {
    KVHANDLE database = 0;
    KVDocumentGetProperty(doc_, KV_DOCPROP_DATABASE, &database);
    return database;
  }
  KVHANDLE doc_ = 0;
  // These parts resurface in the expected links: "Local" and "wxconfig.sto" form the
  // /Local:/wxconfig.sto: prefix, and view "7" ends the compose address /LR/c/7/.
  webtool::DbUrl url_ = [] {
    webtool::DbUrl url;
    url.server = "Local";
    url.database = "wxconfig.sto";
    url.view = "7";
    url.request_line = "/Local:/wxconfig.sto:/D/1/";
    return url;
  }();
};

// Characters alone, with no font in front, as field and button records take them; TextRun is for
// text records.
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A table of one row of two cells, the second with a background colour.
void AddTable(CdRecords* r, uint16_t def, const std::string& first, const std::string& second) {
  r->Add(kvapi::kSigTableBegin, kvapi::WriteTable({300, 300, kvapi::kTableFitsWindow}));
  kvapi::CdCell cell;
  cell.flags = kvapi::kCellBorder;
  r->Add(kvapi::kSigCellBegin, kvapi::WriteCell(cell));
  r->Add(kvapi::kSigParagraph, Named(def));
  r->Add(kvapi::kSigText, TextRun(first));
  // Assigned, not or-ed, so the second cell drops the border flag and carries the background
  // alone. The tests expect colour 2 to come out as #ff0000.
  cell.flags = kvapi::kCellBackground;
  cell.colour = 2;
  r->Add(kvapi::kSigCellBegin, kvapi::WriteCell(cell));
  r->Add(kvapi::kSigParagraph, Named(def));
  r->Add(kvapi::kSigText, TextRun(second));
  r->Add(kvapi::kSigTableEnd, {});
}

// Flag 0x800 makes the definition depend on a formula, here the one whose leading id is 1, the
// definition's own id. The formula's source follows that id directly. @IsNewDoc holds in mode 2,
// so the text vanishes there and stays in mode 1.
TEST_F(RichTextWalkTest, HideWhenNewDocHidesWhenComposingOnly) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x800));
  std::vector<uint8_t> formula = U16s({1});
  const std::string text = "@IsNewDoc";
  formula.insert(formula.end(), text.begin(), text.end());
  r.Add(kvapi::kSigFormula, formula);
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("secret"));
  EXPECT_EQ(Html(r, 2).find("secret"), std::string::npos);
  EXPECT_NE(Html(r, 1).find("secret"), std::string::npos);
}

TEST_F(RichTextWalkTest, FormulaReferencesLinkHideWhenFormulasToDefinitions) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x800));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x800));
  // Id 5 matches neither definition, so only the reference record {5, 1} can tie this formula to
  // definition 1. Definition 2 has the 0x800 flag too but no formula, and must stay visible.
  std::vector<uint8_t> formula = U16s({5});
  const std::string text = "@IsNewDoc";
  formula.insert(formula.end(), text.begin(), text.end());
  r.Add(kvapi::kSigFormula, formula);
  r.Add(kvapi::kSigFormulaRef, U16s({5, 1}));
  for (int i = 0; i < 3; ++i) {
    r.Add(kvapi::kSigParagraph, Named(1));
    r.Add(kvapi::kSigText, TextRun("linked"));
    r.Add(kvapi::kSigParagraph, Named(2));
    r.Add(kvapi::kSigText, TextRun("unlinked"));
  }
  const std::string compose = Html(r, 2), edit = Html(r, 1);
  // "linked" also occurs inside "unlinked", two characters in. Had the first hidden paragraph been
  // written, "linked" would be found before any "unlinked". If neither were present, npos + 2
  // wraps to 1 and the comparison still fails.
  EXPECT_EQ(compose.find("linked\n"), compose.find("unlinked\n") + 2) << compose;
  // The newline in front rules out a match inside "unlinked".
  EXPECT_NE(edit.find("\nlinked"), std::string::npos) << edit;
}

// Flag 0x10 hides a paragraph in mode 0 and 0x20 hides it in mode 1, so each text is named after
// the mode in which it disappears.
TEST_F(RichTextWalkTest, HideFlagsByMode) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x10));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x20));
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("reading"));
  r.Add(kvapi::kSigParagraph, Named(2));
  r.Add(kvapi::kSigText, TextRun("editing"));
  const std::string display = Html(r, 0), edit = Html(r, 1);
  EXPECT_EQ(display.find("reading"), std::string::npos);
  EXPECT_NE(display.find("editing"), std::string::npos);
  EXPECT_NE(edit.find("reading"), std::string::npos);
  EXPECT_EQ(edit.find("editing"), std::string::npos);
}

TEST_F(RichTextWalkTest, RunsAreEscapedButBracketedBoldIsLive) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  // Markup between square brackets passes through live, with a space left on the inner side of
  // each pair, as in "<b> bold </b>". Everything outside the brackets is escaped, including a lone
  // "<".
  r.Add(kvapi::kSigText, TextRun("[<b>]bold[</b>] <script>alert(1)</script> 1 < 2"));
  const std::string html = Html(r);
  EXPECT_NE(html.find("<b> bold </b>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("1 &lt; 2"), std::string::npos) << html;
}

TEST_F(RichTextWalkTest, BulletsAtMarginsOpenNestedListsAndTheEndClosesThem) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x400, 0));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x400, 720));
  // Flag 0x400 makes each paragraph a bullet, and the margins run 0, 720, 0: the first opens a
  // list, the second opens one inside it, and the third closes the inner one again.
  for (uint16_t id : {1, 2, 1}) {
    r.Add(kvapi::kSigParagraph, Named(id));
    r.Add(kvapi::kSigText, TextRun("item"));
  }
  const std::string html = Html(r);
  const size_t first = html.find("\n<UL>");
  ASSERT_NE(first, std::string::npos) << html;
  const size_t second = html.find("\n<UL>", first + 1);
  ASSERT_NE(second, std::string::npos) << html;
  const size_t close = html.find("</UL>", second);
  ASSERT_NE(close, std::string::npos) << html;
  // One level is still open until the end closes it.
  EXPECT_EQ(html.rfind("</UL>"), html.size() - 5) << html;
  EXPECT_NE(html.rfind("</UL>"), close);
  EXPECT_NE(html.find("<LI>"), std::string::npos);
}

TEST_F(RichTextWalkTest, CentredColouredTextAndLinkHotspotText) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 3, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  // The four font bytes make 0x0101120C, which TextRun writes as 0C 12 01 01. Together they must
  // yield the larger size, the red colour and the bold tag in one go.
  r.Add(kvapi::kSigText, TextRun("red", 1u << 24 | 0x01u << 16 | 0x12u << 8 | 12));
  r.Add(kvapi::kSigHotspotBegin, U16s({11, 0}));
  // Hotspot text must be escaped like any other run, with </A> directly behind it.
  r.Add(kvapi::kSigText, TextRun("<i>link</i>"));
  r.Add(kvapi::kSigHotspotEnd, {});
  const std::string html = Html(r);
  EXPECT_NE(html.find("\n<center>"), std::string::npos);
  EXPECT_NE(html.find("<FONT size=+1 color=#ff0000><B>\nred"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;i&gt;link&lt;/i&gt;</A>"), std::string::npos) << html;
}

// One bitmap has 8 bits per pixel, so 12 x 3 pixels take 36 bytes. The other has 1 bit per pixel,
// where a row of 17 pixels needs 3 bytes, giving 6 for two rows.
TEST_F(RichTextWalkTest, BitmapsBecomeImgTagsOfGifs) {
  tiffx::test::TestBitmap a = tiffx::test::MakeBitmap(12, 3, 8);
  a.rows.assign(12 * 3, 1);
  a.colors = {255, 0, 0, 0, 255, 0};
  tiffx::test::TestBitmap b = tiffx::test::MakeBitmap(17, 2, 1);
  b.rows.assign(3 * 2, 0x5A);
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  for (const auto* bitmap : {&a, &b}) {
    const std::vector<uint8_t> bytes = tiffx::test::BitmapRecords(*bitmap).bytes();
    size_t at = 0;
    while (at < bytes.size()) {
      // Splits the bitmap's stream back into records so they can be added to `r`. A header is six
      // bytes: two of type, then a length that counts the header itself. Records start at even
      // offsets, so a length of 9 means 3 bytes of body and a step of 10. Three length bytes are
      // read, enough for anything below 16 MB.
      const uint32_t length = bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16;
      r.Add(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8),
            std::vector<uint8_t>(bytes.begin() + at + 6, bytes.begin() + at + length));
      at += length + (length & 1);
    }
    r.Add(kvapi::kSigText, TextRun("after"));
  }
  const std::string html = Html(r);
  size_t at = 0;
  int images = 0;
  const std::string prefix = "<IMG SRC=\"" + state_->program_dir_url + "/wtemp/";
  // Cuts the file name out between the URL prefix and the closing quote, then looks for it under
  // the work directory: a tag counts as good only if its GIF was really written. Moving `at` to
  // the quote keeps a tag from being counted twice.
  while ((at = html.find(prefix, at)) != std::string::npos) {
    const size_t start = at + prefix.size(), end = html.find('"', start);
    const std::string gif = work_ + "/wtemp/" + html.substr(start, end - start);
    EXPECT_TRUE(std::filesystem::exists(gif)) << gif;
    ++images;
    at = end;
  }
  EXPECT_EQ(images, 2) << html;
  EXPECT_NE(html.find("width=12 height=3 border=0>"), std::string::npos) << html;
}

TEST_F(RichTextWalkTest, ShortAndUnknownRecordsAreSkipped) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, U16s({1}));  // cut short
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigParagraph, {});
  r.Add(kvapi::kSigText, {1, 2});  // shorter than its font
  r.Add(0x7777, {1, 2, 3});
  r.Add(kvapi::kSigHotspotBegin, {});
  r.Add(kvapi::kSigText, TextRun("kept"));
  // A bullet opens a list just before the graphic fails, so the last check can tell whether an
  // aborted walk still closes what it opened.
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x400));
  r.Add(kvapi::kSigParagraph, Named(2));
  r.Add(153, {1});  // a graphic without its parts: the export fails and the walk ends
  r.Add(kvapi::kSigText, TextRun("after"));
  const std::string html = Html(r);
  EXPECT_NE(html.find("kept"), std::string::npos) << html;
  EXPECT_EQ(html.find("after"), std::string::npos) << html;
  // Bytes of the skipped records, several of which hold a 1, must not leak into the output.
  EXPECT_EQ(html.find("\x01"), std::string::npos);
  // The open list is closed all the same.
  EXPECT_EQ(html.substr(html.size() - 5), "</UL>") << html;
}

TEST_F(RichTextWalkTest, TablesAndHiddenTables) {
  CdRecords shown;
  shown.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  AddTable(&shown, 1, "left", "right");
  shown.Add(kvapi::kSigParagraph, Named(1));
  shown.Add(kvapi::kSigText, TextRun("below"));
  const std::string html = Html(shown);
  EXPECT_NE(
      html.find("<TABLE BORDER=2 CELLPADDING=20 CELLSPACING=0 WIDTH=100%><TR VALIGN=TOP>\n<TD COLSPAN=1>"),
      std::string::npos)
      << html;
  EXPECT_NE(html.find("</TD><TD COLSPAN=1 BGCOLOR=#ff0000>"), std::string::npos) << html;
  EXPECT_LT(html.find("right"), html.find("</TD></TR>\n</TABLE>\n"));
  EXPECT_LT(html.find("</TABLE>"), html.find("below"));

  CdRecords hidden;
  // Flag 0x10 hides all the paragraphs in the cells when reading, and the table's own tags must go
  // with them. Searching for "<T" covers TABLE, TR and TD at once.
  hidden.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x10));
  AddTable(&hidden, 1, "left", "right");
  const std::string none = Html(hidden);
  EXPECT_EQ(none.find("<T"), std::string::npos) << none;
  EXPECT_EQ(none.find("</T"), std::string::npos) << none;

  // A table left open is closed at the end; tables nested past the bound
  // are written flat.
  CdRecords open;
  open.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  // One hundred tables are begun and none is ended. Nesting stops at 32, so 32 opening tags are
  // expected, and every closing tag has to come from the end of the walk.
  for (int i = 0; i < 100; ++i) {
    open.Add(kvapi::kSigTableBegin, kvapi::WriteTable({}));
    open.Add(kvapi::kSigCellBegin, kvapi::WriteCell({}));
    open.Add(kvapi::kSigParagraph, Named(1));
  }
  const std::string deep = Html(open);
  size_t opened = 0, closed = 0;
  for (size_t at = 0; (at = deep.find("<TABLE", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = deep.find("</TABLE>", at)) != std::string::npos; ++at) ++closed;
  EXPECT_EQ(opened, 32u);
  EXPECT_EQ(closed, opened);
}

TEST_F(RichTextWalkTest, LinksToDocumentsViewsAndDatabases) {
  KVREPLICAID own{};
  ASSERT_EQ(KVDatabaseGetProperty(Database(), KV_DBPROP_REPLICA_ID, &own), KV_OK);
  // An empty server hint falls back to "Local", while "Hub" replaces it in the address. The last
  // case links to the document's own database, where the hint is ignored and the local address is
  // used.
  struct Case {
    uint16_t kind;
    bool other_database;
    const char* hint;
    const char* expected;
  } cases[] = {
      {kvapi::kLinkDocument, true, "",
       "HREF=\"http://[wx]/Local:/2g1:/D/0g0g0g9g/LR/0/0g0g0g5g/\"><img border=0 "
       "src=\"http://db.pagekeep.invalid/~pagekeep/images/doclink.gif\" alt=\"&lt;b&gt;\"></a>"},
      {kvapi::kLinkDocument, true, "Hub", "HREF=\"http://[wx]/Hub:/2g1:/D/"},
      {kvapi::kLinkView, true, "",
       "HREF=\"http://[wx]/Local:/2g1:/V/0g0g0g5g/LR/0/\"><img border=0 "
       "src=\"http://db.pagekeep.invalid/~pagekeep/images/viewlink.gif\""},
      {kvapi::kLinkDatabase, true, "",
       "HREF=\"http://[wx]/Local:/2g1:/\"><img border=0 "
       "src=\"http://db.pagekeep.invalid/~pagekeep/images/dblink.gif\""},
      {kvapi::kLinkDatabase, false, "Hub", "HREF=\"http://[wx]/Local:/"},
  };
  for (const Case& c : cases) {
    kvapi::CdLink link;
    link.kind = c.kind;
    // The made-up replica id {1, 2} is printed second number first, as "2g1".
    link.replica = c.other_database ? KVREPLICAID{{1, 2}} : own;
    // Different numbers for view and document show which id lands where: a document link has 9
    // after /D/ and 5 at the end. The comment "<b>" must reach the alt text escaped.
    link.view.note[1] = 5;
    link.document.note[1] = 9;
    link.comment = "<b>";
    link.server_hint = c.hint;
    CdRecords r;
    r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
    r.Add(kvapi::kSigParagraph, Named(1));
    r.Add(kvapi::kSigLink, kvapi::WriteLink(link));
    const std::string html = Html(r);
    EXPECT_NE(html.find(c.expected), std::string::npos) << c.expected << "\n" << html;
  }
}

TEST_F(RichTextWalkTest, ComposeButtonsAndActions) {
  // A button is drawn only for a Compose command whose server argument is empty or left out and
  // whose form exists in the database.
  struct Case {
    const char* formula;
    bool button;
  } cases[] = {
      {"@Command([Compose]; \"\"; \"Schedule\")", true},
      {"@Command([Compose]; \"Schedule\")", true},
      {"@Command([Compose]; \"Hub\"; \"Schedule\")", false},
      {"@Command([Compose]; \"No such form\")", false},
      {"@Command([FileSave])", false},
  };
  // The form's id is part of the expected address, and 0 would mean there is no such form to link
  // to.
  const uint32_t form = KVFormLocateByName(Database(), "Schedule");
  ASSERT_NE(form, 0u);
  const std::string expected =
      "<INPUT width=20 Type=\"button\" Value=\"New &lt;b&gt;\" OnClick=\"parent.location=&#39;"
      "http://[wx]/Local:/wxconfig.sto:/C/" +
      std::to_string(form) + "/LR/c/7/&#39;\">";
  for (const Case& c : cases) {
    CdRecords r;
    r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
    r.Add(kvapi::kSigParagraph, Named(1));
    r.Add(kvapi::kSigHotspotBegin, kvapi::WriteHotspot({kvapi::kHotspotButton, 0, c.formula}));
    r.Add(kvapi::kSigButton, Text("New <b>"));
    r.Add(kvapi::kSigHotspotEnd, {});
    const std::string html = Html(r);
    EXPECT_EQ(html.find(expected) != std::string::npos, c.button) << c.formula << "\n" << html;
    // A rejected formula must give no input tag at all, not merely a different one.
    EXPECT_EQ(html.find("<INPUT") != std::string::npos, c.button) << c.formula;
  }
  // Actions: compiled formulas, shown by their mode bits.
  CairnMemHandle compiled = 0;
  uint16_t length = 0;
  const std::string formula = cases[0].formula;
  ASSERT_EQ(
      STOFormulaCompile(formula.c_str(), static_cast<uint16_t>(formula.size()), &compiled, &length, nullptr),
      0);
  kvapi::CdAction action;
  action.type = 1;
  action.title = "New <b>";
  // The compiled formula is binary, so it is copied by its reported length and not as a C string.
  // The copy has to be made while the handle is locked, before the memory is freed.
  action.formula.assign(static_cast<const char*>(CairnMemLock(compiled)), length);
  CairnMemUnlock(compiled);
  CairnMemFree(compiled);
  // Bit 23 must be set for the action to show at all; bit 19 then allows mode 0 and bit 20 mode 1.
  // The three values therefore show it in reading only, in editing only, and in neither.
  for (uint32_t flags : {1u << 23 | 1u << 19, 1u << 23 | 1u << 20, 1u << 19}) {
    action.flags = flags;
    CdRecords r;
    r.Add(kvapi::kSigAction, kvapi::WriteAction(action));
    for (int mode : {0, 1}) {
      const bool shown = (flags & (1u << 23)) != 0 && (flags & (mode == 0 ? 1u << 19 : 1u << 20)) != 0;
      EXPECT_EQ(Html(r, mode).find(expected) != std::string::npos, shown) << flags << " " << mode;
    }
  }
}

TEST_F(RichTextWalkTest, FieldsAttachmentsAndNestedRichText) {
  // The length of 11 covers "<i>hello</i" exactly, without the terminator; the closing tag is
  // deliberately incomplete and must still be escaped.
  ASSERT_EQ(KVItemPut(doc_, "Subject", 0, 11, KV_TYPE_TEXT, "<i>hello</i", 0), KV_OK);
  CdRecords inner;
  inner.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  inner.Add(kvapi::kSigParagraph, Named(1));
  inner.Add(kvapi::kSigText, TextRun("inner text"));
  // The item renders itself: the nesting is bounded.
  inner.Add(kvapi::kSigField, Text("Inner"));
  ASSERT_EQ(KVItemPut(doc_, "Inner", 0, static_cast<uint32_t>(inner.bytes().size()), KV_TYPE_RICH_TEXT,
                      inner.bytes().data(), 0),
            KV_OK);
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigField, Text("Subject"));
  r.Add(kvapi::kSigField, Text("Inner"));
  r.Add(kvapi::kSigHotspotBegin, kvapi::WriteHotspot({kvapi::kHotspotAttachment, 0, "a b\".txt"}));
  r.Add(kvapi::kSigText, TextRun("file"));
  r.Add(kvapi::kSigHotspotEnd, {});
  const std::string html = Html(r);
  EXPECT_NE(html.find("&lt;i&gt;hello&lt;/i"), std::string::npos) << html;
  size_t copies = 0;
  for (size_t at = 0; (at = html.find("inner text", at)) != std::string::npos; ++at) ++copies;
  // At least one copy proves the nested item is rendered, and the upper limit proves that its
  // reference to itself does not recurse without end.
  EXPECT_GE(copies, 1u);
  EXPECT_LE(copies, 4u);
  // In the address the space becomes %20 and the quote %22, so the file name does not end the HREF
  // early. The 32 equals the 0x20 that Html passes to the renderer.
  EXPECT_NE(html.find("<A HREF=\"http://[wx]/Local:/wxconfig.sto:/A/32/dp/0/a%20b%22.txt/{"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("file</A>"), std::string::npos) << html;
  // Editing, the field goes through the form-field writer, escaped as well.
  const std::string edit = Html(r, 1);
  EXPECT_NE(edit.find("&lt;i&gt;hello"), std::string::npos) << edit;
  EXPECT_EQ(edit.find("<i>"), std::string::npos) << edit;
}

}  // namespace
}  // namespace pagekeep
