// Rich text in a real browser: headless Chromium with the local server as
// its proxy shows a database's about text with a list, coloured text, a table
// and two bitmaps, whose GIFs come over http; text that tries to be markup
// stays text.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/kv_composite.h"
#include "platform/net/socket.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tiffx::test::CdRecords;
using tiffx::test::U16s;

// Packs a text record's body the way the walk reads it: the font as four little-endian bytes, then
// the characters without a NUL. Red bold at 14 points, 0x0101020E, becomes 0E 02 01 01.
std::vector<uint8_t> Run(const std::string& text, uint32_t font) {
  std::vector<uint8_t> body;
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(font >> (8 * b)));
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

// Packs the 18 bytes that ReadDef takes apart: id, alignment 0, flags and two zero spacings as
// 16-bit values, then the margin twice, at offsets 10 and 14, as left and first-line margin.
std::vector<uint8_t> Def(uint16_t id, uint16_t flags, uint32_t margin) {
  std::vector<uint8_t> body = U16s({id, 0, flags, 0, 0});
  for (int copy = 0; copy < 2; ++copy) {
    for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(margin >> (8 * b)));
  }
  return body;
}

// Appends the records of a bitmap one by one.
void AddBitmap(CdRecords* r, const tiffx::test::TestBitmap& bitmap) {
  const std::vector<uint8_t> bytes = tiffx::test::BitmapRecords(bitmap).bytes();
  size_t at = 0;
  while (at < bytes.size()) {
    // The length sits behind the two signature bytes and counts the six-byte head too, which is
    // why the body runs from at + 6 to at + length.
    const uint32_t length = bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16;
    r->Add(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8),
           std::vector<uint8_t>(bytes.begin() + at + 6, bytes.begin() + at + length));
    // Records start at even offsets: one of 25 bytes is followed by a pad byte, so the next begins
    // 26 further on.
    at += length + (length & 1);
  }
}

CdRecords AboutText() {
  constexpr uint32_t kPlain = kvapi::kPlainFont;
  // Attributes 0x01 are bold, colour 0x02 is the palette's #ff0000 and the low byte is the point
  // size.
  constexpr uint32_t kRedBold = 1u << 24 | 0x01u << 16 | 0x02u << 8 | 14;
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  // Flag 0x400 marks a bullet paragraph, so the two paragraphs naming definition 2 become list
  // items and the next one naming definition 1 closes the list.
  r.Add(kvapi::kSigParagraphDef, Def(2, 0x400, 0));
  r.Add(kvapi::kSigParagraph, U16s({1}));
  r.Add(kvapi::kSigText, Run("Red and bold", kRedBold));
  // Tries markup three ways: bare tags, a bracketed tag that is not on the allow list, and a
  // bracketed one that is. Only the last may come out as an element.
  r.Add(kvapi::kSigText, Run(" <img src=x onerror=alert(1)><script>document.title='owned'</script>"
                             "[<script>]alert(2)[</script>] [<i>]slanted[</i>]",
                             kPlain));
  for (const char* item : {"first item", "second item"}) {
    r.Add(kvapi::kSigParagraph, U16s({2}));
    r.Add(kvapi::kSigText, Run(item, kPlain));
  }
  r.Add(kvapi::kSigParagraph, U16s({1}));
  // Two margins of 300 give a cell padding of (300 + 300) / 30 = 20.
  r.Add(kvapi::kSigTableBegin, kvapi::WriteTable({300, 300, kvapi::kTableFitsWindow}));
  kvapi::CdCell cell;
  cell.flags = kvapi::kCellBorder;
  for (uint16_t i = 0; i < 4; ++i) {
    cell.row = i / 2;
    // Cells 0 and 1 fall in row 0, cells 2 and 3 in row 1. Only the last has the background flag,
    // so colour 6 must show once although every cell carries it.
    cell.flags = static_cast<uint16_t>(kvapi::kCellBorder | (i == 3 ? kvapi::kCellBackground : 0));
    cell.colour = 6;
    r.Add(kvapi::kSigCellBegin, kvapi::WriteCell(cell));
    r.Add(kvapi::kSigParagraph, U16s({1}));
    r.Add(kvapi::kSigText, Run("cell " + std::to_string(i), kPlain));
  }
  r.Add(kvapi::kSigTableEnd, {});
  r.Add(kvapi::kSigParagraph, U16s({1}));
  tiffx::test::TestBitmap stripes = tiffx::test::MakeBitmap(120, 40, 8);
  stripes.rows.assign(120 * 40, 0);
  // Three vertical stripes of 40 pixels: column 0 to 39 gives palette index 0, 40 to 79 index 1,
  // 80 to 119 index 2.
  for (size_t i = 0; i < stripes.rows.size(); ++i) stripes.rows[i] = static_cast<uint8_t>((i % 120) / 40);
  stripes.colors = {220, 30, 30, 30, 160, 30, 30, 30, 220};
  AddBitmap(&r, stripes);
  r.Add(kvapi::kSigText, Run(" between ", kPlain));
  tiffx::test::TestBitmap checks = tiffx::test::MakeBitmap(64, 32, 1);
  checks.rows.assign(8 * 32, 0);
  // One bit per pixel makes 64 / 8 = 8 bytes a row, so i / 8 is the row and the pattern flips from
  // row to row.
  for (size_t i = 0; i < checks.rows.size(); ++i) checks.rows[i] = (i / 8) % 2 == 0 ? 0xF0 : 0x0F;
  AddBitmap(&r, checks);
  r.Add(kvapi::kSigText, Run(" after the pictures", kPlain));
  return r;
}

// Prepares the database in this process, ends its own database session and only then starts the
// server, so that the page is rendered from what was saved to disk.
class RichTextBrowserTest : public BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    // A skip or fatal failure in the base class only returns from its own SetUp, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("KRO_UI_HEADLESS", "1", 1);
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    MakeDatabase();
    StartServer(true);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (pid_t pid : running_) kill(pid, SIGINT);
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  void MakeDatabase() {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    // The database is created with a plain $Body first. MakeDatabase then replaces that item with
    // the composite, which the JSON text does not hold.
    const webtool::DefaultDatabase one[] = {
        {"rich.sto", "test fixture", R"json({"title": "Rich", "about": {"items": {"$Body": "plain"}}})json",
         nullptr}};
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVHANDLE db = 0, doc = 0;
    uint32_t note = 0;
    ASSERT_EQ(KVDatabaseOpen("Local", "rich.sto", 0, &db), KV_OK);
    ASSERT_EQ(KVDocumentLocateByClass(db, 2, &note), KV_OK);
    ASSERT_EQ(KVDocumentOpen(db, note, 0, &doc), KV_OK);
    const CdRecords about = AboutText();
    ASSERT_EQ(KVItemPut(doc, "$Body", 0, static_cast<uint32_t>(about.bytes().size()), KV_TYPE_RICH_TEXT,
                        about.bytes().data(), 0),
              KV_OK);
    ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    KVDatabaseClose(db, 0);
    // Ends this process's session before SetUp starts the server on the same database.
    KVTerm(1);
  }
};

TEST_F(RichTextBrowserTest, AboutTextShowsListColourTableAndBitmaps) {
  const std::string url = "http://db.pagekeep.invalid/Local:/rich.sto:/";
  // The dump is the parsed document written out again, so tags are in lower case and attribute
  // values quoted, unlike the HTML the walk writes.
  const std::string dom = Browse(url, {"--virtual-time-budget=3000", "--dump-dom"}, 90s);
  // The newline belongs to the font tags, which end with one before the text of the run.
  EXPECT_NE(dom.find("color=\"#ff0000\"><b>\nRed and bold"), std::string::npos) << dom;
  const size_t list = dom.find("<ul>");
  ASSERT_NE(list, std::string::npos) << dom;
  EXPECT_LT(dom.find("<li>", list), dom.find("first item", list)) << dom;
  EXPECT_LT(dom.find("second item", list), dom.find("</ul>", list)) << dom;
  EXPECT_NE(dom.find("<table border=\"2\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("bgcolor=\"#ffff00\""), std::string::npos) << dom;
  // Each bracket of a pass-through tag turns into a space, hence the blanks inside the element.
  EXPECT_NE(dom.find("<i> slanted </i>"), std::string::npos) << dom;
  // What the run tried to inject is text: no element, no handler, no title.
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  // A parsed element would have been written out with quotes around its attribute values, so the
  // quoted forms tell real elements from the escaped text, which has none.
  EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos) << dom;
  EXPECT_EQ(dom.find("onerror=\""), std::string::npos) << dom;
  // The first "owned" must be the one inside the visible text, 16 characters after the start of
  // "document.title='". Had the script run, the title in the page's head would hold an earlier
  // one.
  EXPECT_EQ(dom.find("owned"), dom.find("document.title='owned'") + 16) << dom;
  // Two bitmaps, each a GIF of the temporary folder that came over http.
  const std::string prefix = "<img src=\"http://db.pagekeep.invalid/~pagekeep/wtemp/";
  const size_t first = dom.find(prefix);
  ASSERT_NE(first, std::string::npos) << dom;
  // Searching from one past the first match requires a second picture and not the same one again.
  EXPECT_NE(dom.find(prefix, first + 1), std::string::npos) << dom;
  EXPECT_NE(dom.find("width=\"120\" height=\"40\""), std::string::npos) << dom;
  const std::string net = NetLog();
  EXPECT_NE(net.find("/~pagekeep/wtemp/CD"), std::string::npos);
  EXPECT_NE(net.find("Content-Type: image/gif"), std::string::npos);
  const std::string shot = std::string(KRO_TEST_OUTPUT) + "/pagekeep_richtext.png";
  // Removes the picture of an earlier run, so that finding the file proves that this run wrote it.
  std::remove(shot.c_str());
  Browse(url, {"--screenshot=" + shot, "--window-size=900,700", "--virtual-time-budget=3000"}, 90s);
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace pagekeep
