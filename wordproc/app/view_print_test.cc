// The view's printing through the GUI layer's headless driver: a document
// opened by the program is printed with the print dialog played by a script
// and the PDFs are read back with poppler's tools (pdfinfo, pdftotext).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/printing.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/commands/view_commands.h"
#include "wordproc/dialogs/merge_data_dialog.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/shell.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/dialogs/note_dialogs.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// Runs a shell command and gathers its whole standard output. The exit status is not looked at: a
// tool that fails or is missing shows up as empty or short text, which the callers' checks then
// catch.
std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

int PdfPages(const std::string& path) {
  const std::string info = RunTool("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  // Skips the 6 characters of the label; atoi passes over the padding before the number. Without a
  // "Pages:" line, as for a file that does not exist, the result is -1.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The first word-line of each page of a PDF (pdftotext separates pages
// with form feeds).
std::vector<std::string> PageHeads(const std::string& path) {
  const std::string text = RunTool("pdftotext -layout '" + path + "' - 2>/dev/null");
  std::vector<std::string> heads;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\f', start);
    if (end == std::string::npos) end = text.size();
    std::string page = text.substr(start, end - start);
    const size_t first = page.find_first_not_of(" \n");
    std::string head;
    if (first != std::string::npos) {
      // On a page without a line break find returns npos, and the huge length that results makes
      // substr run to the page's end.
      head = page.substr(first, page.find('\n', first) - first);
      while (!head.empty() && head.back() == ' ') head.pop_back();
    }
    // A page closed by a form feed counts even when it is blank, so heads stay in step with page
    // numbers; text after the last form feed counts only if there is some. For example "A\f\fB\f"
    // gives "A", "" and "B".
    if (end < text.size() || !head.empty()) heads.push_back(head);
    start = end + 1;
  }
  return heads;
}

// Starts the whole program on the headless GUI for each test and shuts it down again. OpenLines
// supplies a document and Print plays the print dialog, so a test mostly compares the resulting
// PDF with the document's record.
class ViewPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers left in the queues by an earlier test would be given to this one's dialogs.
    kro::win::prompt_script::Reset();
    dialog_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    // This flag is reached without an app object and outlives it, so it is put back before each
    // start.
    FirstViewDone() = false;
    NativeInstallFileHandlers();
    app = std::make_unique<CScrivaneApp>();
    ::scrivane::testing::WriteShowEasyStart(0);
    ASSERT_TRUE(app->InitInstance());
    SplashHide();  // the start's splash would take the first press
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and then there may be no app yet.
    if (app) {
      ::scrivane::testing::DropChanges(app.get());
      if (auto* f = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) f->OnClose();
      app->ExitInstance();
      // The app object has to be gone before StopGui takes down the toolkit it runs on.
      app.reset();
    }
    ShellSetFileHandlers(nullptr);
    StopGui();
    dialog_script::Reset();
    kro::win::prompt_script::Reset();
  }
  // Opens a plain-text document of `lines` numbered lines (enough for
  // several pages); `extra` goes in front of each line's number.
  CScrivaneView* OpenLines(int lines, const std::string& extra = "") {
    const std::string path = dir.path() + "/lines.txt";
    {
      // The inner block closes the stream, so the whole file is on disk before the program opens
      // it.
      std::ofstream out(path, std::ios::binary);
      for (int i = 1; i <= lines; ++i) out << "Line " << extra << i << " of the printed document\r\n";
    }
    CDocument* doc = app->OpenDocumentFile(path.c_str());
    if (doc == nullptr) return nullptr;
    return dynamic_cast<CScrivaneView*>(doc->views().front());
  }
  // Prints through the print dialog: pages from-to (0: all), copies,
  // collated or not.
  bool Print(CScrivaneView* view, const std::string& pdf, int from, int to, int copies, bool collate) {
    // The script is queued before PrintDocument because the dialog runs inside that call. It
    // captures by value, so it does not depend on this function's arguments.
    dialog_script::Push([=](CDialog* d) {
      d->GetDlgItem(kPrintCopies)->UserType(std::to_string(copies));
      // A click toggles the box, and the dialog opens with the choice kept from the previous
      // print, so it is clicked only when the state differs.
      if ((d->IsDlgButtonChecked(kPrintCollate) == BST_CHECKED) != collate)
        d->GetDlgItem(kPrintCollate)->UserClick();
      // With from at 0 the range controls are left alone and the dialog's own default applies.
      if (from > 0) {
        d->GetDlgItem(kPrintPages)->UserClick();
        d->GetDlgItem(kPrintFrom)->UserType(std::to_string(from));
        d->GetDlgItem(kPrintTo)->UserType(std::to_string(to));
      }
      d->GetDlgItem(kPrintFile)->UserType(pdf);
      d->GetDlgItem(IDOK)->UserClick();
    });
    return view->PrintDocument(FALSE) != FALSE;
  }

  // Members are destroyed in reverse order, so the registry and the directory outlive the app even
  // if TearDown did not reset it.
  kro::win::testing::ScopedRegistryDir registry;
  kro::win::testing::TempDir dir;
  std::unique_ptr<CScrivaneApp> app;
};

TEST_F(ViewPrintTest, PageOrdersOfRangesCopiesAndCollation) {
  CScrivaneView* view = OpenLines(160);
  ASSERT_NE(view, nullptr);
  DocRecord* record = view->Record();
  // The reference print below takes pages 1 to 3, so the document needs at least that many.
  ASSERT_GE(record->page_count, 3);
  // Each page once, to name the pages by their first line.
  const std::string all = dir.path() + "/all.pdf";
  ASSERT_TRUE(Print(view, all, 1, 3, 1, false));
  const std::vector<std::string> page = PageHeads(all);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], "Line 1 of the printed document");
  // Neighbouring pages must begin differently, or a wrong order could go unnoticed.
  EXPECT_NE(page[1], page[0]);
  EXPECT_NE(page[2], page[1]);

  struct Case {
    const char* name;
    int from, to, copies;
    bool collate;
    std::vector<int> pages;
  } const cases[] = {
      {"backwards", 3, 1, 1, false, {3, 2, 1}},
      {"uncollated", 1, 3, 2, false, {1, 1, 2, 2, 3, 3}},
      {"collated", 1, 3, 2, true, {1, 2, 3, 1, 2, 3}},
      {"clamped", 2, 90, 1, false, {2, 3, 4}},
  };
  // The cases reuse one record, so each print also starts from the choices the previous one left.
  // "backwards" takes OnPrint's step of -1, while the two cases with 2 copies take its uncollated
  // and collated branches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.path() + "/" + c.name + ".pdf";
    ASSERT_TRUE(Print(view, pdf, c.from, c.to, c.copies, c.collate));
    const std::vector<std::string> heads = PageHeads(pdf);
    // The end page 90 lies beyond the document. The expected count comes from page_count, as the
    // number of pages depends on the layout; the case's own page list is not compared.
    if (std::string(c.name) == "clamped") {
      EXPECT_EQ(static_cast<int>(heads.size()), record->page_count - 1);
      EXPECT_EQ(heads.front(), page[1]);
      continue;
    }
    std::vector<std::string> expected;
    // The lists count pages from 1, the vector from 0.
    for (int p : c.pages) expected.push_back(page[p - 1]);
    EXPECT_EQ(heads, expected);
    EXPECT_EQ(PdfPages(pdf), static_cast<int>(expected.size()));
    // The record keeps the choices as the next print's defaults.
    EXPECT_EQ(record->prefs.collate, c.collate ? 1 : 0);
    // OnPrint raises this flag only around the drawing of a page.
    EXPECT_EQ(record->printing, 0);
  }
}

TEST_F(ViewPrintTest, CancelledPrintKeepsTheCopiesAndCollateFlag) {
  CScrivaneView* view = OpenLines(10);
  ASSERT_NE(view, nullptr);
  DocRecord* record = view->Record();
  record->prefs.copies = 3;
  record->prefs.collate = 1;
  dialog_script::Push([](CDialog* d) {
    // The dialog opens with the record's choices.
    EXPECT_EQ(d->GetDlgItemText(kPrintCopies), "3");
    EXPECT_EQ(d->IsDlgButtonChecked(kPrintCollate), BST_CHECKED);
    d->GetDlgItem(kPrintCopies)->UserType("7");
    d->GetDlgItem(kPrintCollate)->UserClick();
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  // OnPreparePrinting returns as soon as the dialog is cancelled, so the typed 7 and the flipped
  // box do not reach the record.
  EXPECT_FALSE(view->PrintDocument(FALSE));
  EXPECT_EQ(record->prefs.copies, 3);
  EXPECT_EQ(record->prefs.collate, 1);
}

TEST_F(ViewPrintTest, MailMergePrintsTheRangeOncePerRecord) {
  // A two-page letter to «Name» of «Town», merged with three records.
  CScrivaneView* view = OpenLines(75, "\xABName\xBB of \xABTown\xBB ");
  ASSERT_NE(view, nullptr);
  DocRecord* record = view->Record();
  ASSERT_EQ(record->page_count, 2);
  const std::string data = dir.path() + "/towns.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // merge reads it. The first row names the fields, and tabs separate the columns.
  std::ofstream(data, std::ios::binary) << "Name\tTown\r\nAnn\tLeeds\r\nBob\tYork\r\nCy\tHull\r\n";
  const std::string pdf = dir.path() + "/merge.pdf";
  // Scripts are used in the order they are pushed: this one answers the merge dialog, the next the
  // print dialog. They may capture by reference because both run inside ViewCommandRun, while pdf
  // and data still exist.
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(scrivane::kMergeName)->UserType(data);
    d->GetDlgItem(scrivane::kMergeFormat)->UserSelect(0);
    d->GetDlgItem(IDOK)->UserClick();
  });
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kPrintFile)->UserType(pdf);
    d->GetDlgItem(IDOK)->UserClick();
  });
  ViewCommandRun(view->Context(), 32787);
  const std::vector<std::string> heads = PageHeads(pdf);
  // Two pages for each of three records; entries 0, 2 and 4 are the first pages of the three
  // letters.
  ASSERT_EQ(heads.size(), 6u);
  EXPECT_EQ(heads[0], "Line Ann of Leeds 1 of the printed document");
  EXPECT_EQ(heads[2], "Line Bob of York 1 of the printed document");
  EXPECT_EQ(heads[4], "Line Cy of Hull 1 of the printed document");
  // Page 4 is the second page of Bob's letter. Finding the letter's last line there shows that the
  // fields are replaced on later pages too.
  const std::string second = RunTool("pdftotext -f 4 -l 4 '" + pdf + "' -");
  EXPECT_NE(second.find("Line Bob of York 75 "), std::string::npos);
  // OnEndPrinting clears the state; the command must also let go of the loaded data.
  EXPECT_EQ(record->merge_state, 0);
  EXPECT_EQ(record->merge_data, nullptr);
  // A print dialog cancelled after the source loaded leaves no merge behind.
  dialog_script::Push([&](CDialog* d) { d->GetDlgItem(IDOK)->UserClick(); });
  dialog_script::Push([&](CDialog* d) { d->GetDlgItem(IDCANCEL)->UserClick(); });
  ViewCommandRun(view->Context(), 32787);
  EXPECT_EQ(record->merge_state, 0);
  EXPECT_EQ(record->merge_data, nullptr);
  // The codes are back, and a plain print after it prints them.
  const std::string plain = dir.path() + "/plain.pdf";
  ASSERT_TRUE(Print(view, plain, 1, 1, 1, false));
  // The text file holds the field marks as the single bytes AB and BB; pdftotext writes UTF-8,
  // where they become C2 AB and C2 BB.
  EXPECT_EQ(PageHeads(plain),
            std::vector<std::string>{
                "Line \xC2\xABName\xC2\xBB of \xC2\xABTown\xC2\xBB 1 of the printed document"});
}

// OnPrint overwrites the view's layout and the record's pages_across while it draws. This test
// compares the fields and then a fresh drawing, which would also show fonts or page sizes left at
// the printer's resolution.
TEST_F(ViewPrintTest, PrintingLeavesTheScreenAsItWas) {
  CScrivaneView* view = OpenLines(120);
  ASSERT_NE(view, nullptr);
  DocRecord* record = view->Record();
  // Two pages across at a zoom below 100, from the view's commands.
  ViewCommandRun(view->Context(), 32844);
  ViewCommandRun(view->Context(), 32841);
  ASSERT_EQ(record->pages_across, 2);
  ASSERT_LT(view->layout()->zoom, 100);
  // Draws the view into a new image each time, so that nothing is carried over from an earlier
  // picture.
  auto screen = [&] {
    std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(800, 600, 96);
    view->OnDraw(dc.get());
    return dc;
  };
  // The first drawing is thrown away, since it may still be setting up the view; the one after it
  // serves as the reference.
  screen();
  std::unique_ptr<gdi::Dc> first = screen();
  // Copied by value, because the pointer leads to the very layout that printing changes.
  const PageLayout before = *view->layout();
  // All pages in two copies, so the layout is swapped and restored many times in one job.
  ASSERT_TRUE(Print(view, dir.path() + "/screen.pdf", 0, 0, 2, false));
  const PageLayout after = *view->layout();
  EXPECT_EQ(after.zoom, before.zoom);
  EXPECT_EQ(after.ppi_x, before.ppi_x);
  EXPECT_EQ(after.ppi_y, before.ppi_y);
  EXPECT_EQ(after.device_ppi_x, before.device_ppi_x);
  EXPECT_EQ(after.units_per_pixel_x, before.units_per_pixel_x);
  EXPECT_EQ(after.scroll_x, before.scroll_x);
  EXPECT_EQ(after.scroll_y, before.scroll_y);
  EXPECT_EQ(after.first_visible_row, before.first_visible_row);
  EXPECT_EQ(after.page_width, before.page_width);
  EXPECT_EQ(after.page_height, before.page_height);
  EXPECT_EQ(after.ruler_width, before.ruler_width);
  EXPECT_EQ(after.ruler_height, before.ruler_height);
  EXPECT_EQ(record->pages_across, 2);
  std::unique_ptr<gdi::Dc> second = screen();
  const std::string a = std::string(KRO_TEST_OUTPUT) + "/print_screen_before.png";
  const std::string b = std::string(KRO_TEST_OUTPUT) + "/print_screen_after.png";
  ASSERT_TRUE(first->WritePng(a));
  ASSERT_TRUE(second->WritePng(b));
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  const std::string pa((std::istreambuf_iterator<char>(fa)), {}),
      pb((std::istreambuf_iterator<char>(fb)), {});
  // The files are compared byte for byte. Testing a plain bool keeps a failure from writing two
  // whole images into the log.
  EXPECT_TRUE(pa == pb) << "the screen redraws differently after printing";
}

TEST_F(ViewPrintTest, UnwritablePdfFailsAndLeavesNoFile) {
  CScrivaneView* view = OpenLines(10);
  ASSERT_NE(view, nullptr);
  // The failed print brings up a message, which needs an answer ready.
  kro::win::prompt_script::Push(IDOK);
  // The folders do not exist, so the file cannot be created.
  const std::string pdf = dir.path() + "/missing/folder/out.pdf";
  EXPECT_FALSE(Print(view, pdf, 0, 0, 1, false));
  EXPECT_FALSE(std::ifstream(pdf).good());
  // A failed job must not leave the record marked as printing.
  EXPECT_EQ(view->Record()->printing, 0);
}

}  // namespace
}  // namespace scrivane

namespace scrivane {
namespace {

// The common form in which PDF lines and screen lines are compared. Lines from the screen have
// height 0, because the logged calls do not give one.
struct TextLine {
  std::string text;
  double x, y,
      height;  // points from the paper's top left corner (y: the top for the PDF, the baseline on screen)
};

// Drops leading and trailing spaces and folds runs into one, so "  a  b " becomes "a b". PdfLines
// joins words with single spaces, while text pieces from the screen bring spaces of their own.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Reads a number such as xMin="72.5": the offset skips the name, the equals sign and the opening
// quote, and atof stops at the closing one. A missing attribute gives 0.
double Attribute(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(name + "=\"");
  return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + name.size() + 2);
}

// The lines of page 1 of a PDF (pdftotext -bbox-layout).
std::vector<TextLine> PdfLines(const std::string& pdf) {
  const std::string xml = RunTool("pdftotext -bbox-layout -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  std::vector<TextLine> lines;
  size_t at = 0;
  while ((at = xml.find("<line ", at)) != std::string::npos) {
    const size_t end = xml.find("</line>", at);
    const std::string tag = xml.substr(at, xml.find('>', at) - at);
    TextLine line{"", Attribute(tag, "xMin"), Attribute(tag, "yMin"),
                  Attribute(tag, "yMax") - Attribute(tag, "yMin")};
    size_t w = at;
    // The bound at the line's closing tag keeps the words of the following lines out.
    while ((w = xml.find("<word ", w)) != std::string::npos && w < end) {
      const size_t open = xml.find('>', w) + 1;
      line.text += (line.text.empty() ? "" : " ") + xml.substr(open, xml.find("</word>", open) - open);
      // Moving past this word's opening tag makes the next search find the word after it.
      w = open;
    }
    lines.push_back(line);
    at = end;
  }
  return lines;
}

// The lines the page view draws for the page at (page_x, page_y) of the
// window: text drawn off screen is placed where its band is copied.
std::vector<TextLine> ScreenLines(const std::vector<gdi::DcCall>& calls, int page_x, int page_y, int dpi) {
  // Replays logged drawing calls. Text is collected in band until a BitBlt copies it, which shifts
  // it to its place in the window; text still in band at the end was drawn directly. The result is
  // sorted, joined into lines and converted to points from the page's corner.
  struct Drawn {
    int x, y;
    std::string text;
  };
  std::vector<Drawn> band, placed;
  bool twips = false;
  for (const gdi::DcCall& c : calls) {
    if (c.op == "SetMapMode" && !c.args.empty()) twips = c.args[0] == static_cast<int>(gdi::MapMode::kTwips);
    if (c.op == "ExtTextOut" && c.args.size() >= 2) {
      // Twips run upwards from the origin.
      const int x = static_cast<int>(twips ? c.args[0] * dpi / 1440 : c.args[0]);
      const int y = static_cast<int>(twips ? -c.args[1] * dpi / 1440 : c.args[1]);
      band.push_back({x, y, c.text});
    } else if (c.op == "BitBlt" && c.args.size() >= 6) {
      for (const Drawn& p : band) {
        // Arguments 0 and 1 are the target corner and 4 and 5 the source corner. Text at (50, 20),
        // copied from (0, 0) to (0, 300), lands at (50, 320).
        const Drawn moved{static_cast<int>(p.x - c.args[4] + c.args[0]),
                          static_cast<int>(p.y - c.args[5] + c.args[1]), p.text};
        // The same text can be copied to the same spot more than once, and a second entry would
        // double it in its line.
        bool seen = false;
        for (const Drawn& q : placed)
          seen = seen || (q.x == moved.x && q.y == moved.y && q.text == moved.text);
        if (!seen) placed.push_back(moved);
      }
      // The copied text is settled; what follows belongs to the next band.
      band.clear();
    }
  }
  // Text drawn straight into the window.
  placed.insert(placed.end(), band.begin(), band.end());
  // Sorting by baseline and then from left to right puts the pieces of a line next to each other,
  // which the joining loop relies on.
  std::sort(placed.begin(), placed.end(),
            [](const Drawn& a, const Drawn& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  std::vector<TextLine> lines;
  // Pixels to points: at 96 dpi the factor is 0.75.
  const double scale = 72.0 / dpi;
  for (size_t i = 0; i < placed.size();) {
    // Pieces on one baseline and near each other make a line.
    TextLine line{placed[i].text, (placed[i].x - page_x) * scale, (placed[i].y - page_y) * scale, 0};
    int last_x = placed[i].x;
    size_t j = i + 1;
    // The distance runs from the start of the previous piece, not its end. At 96 dpi a piece 192
    // pixels or more further on begins a new line, which keeps columns sharing a baseline apart.
    while (j < placed.size() && placed[j].y == placed[i].y && placed[j].x - last_x < dpi * 2) {
      line.text += placed[j].text;
      last_x = placed[j].x;
      ++j;
    }
    line.text = Squeeze(line.text);
    // Lines of digits alone are left out here but kept by PdfLines, so a page compared with this
    // helper must not print such a line, or the counts differ.
    if (!line.text.empty() && !std::all_of(line.text.begin(), line.text.end(), ::isdigit))
      lines.push_back(line);
    i = j;
  }
  return lines;
}

// Draws page 1 on a logged screen and prints it to a PDF, then pairs the lines of both by index
// and compares their text and position.
TEST_F(ViewPrintTest, PrintedTwoColumnPageMatchesTheScreen) {
  const std::string doc_path = dir.path() + "/sample.qmd";
  // A separate program writes the sample document; its column count is checked once the file is
  // open.
  ASSERT_EQ(std::system((std::string(KRO_BIN_DIR) + "/sample_document '" + doc_path + "' 2").c_str()), 0);
  CDocument* doc = app->OpenDocumentFile(doc_path.c_str());
  ASSERT_NE(doc, nullptr);
  auto* view = dynamic_cast<CScrivaneView*>(doc->views().front());
  DocRecord* record = view->Record();
  ASSERT_EQ(record->columns, 2);
  view->SetHeadlessClientSize(900, 1200);
  std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(900, 1200, 96);
  view->OnDraw(dc.get());  // makes the off-screen context
  ASSERT_NE(record->offscreen_dc, nullptr);
  std::vector<gdi::DcCall> calls;
  dc->set_logging(true);
  dc->set_call_sink(&calls);
  record->offscreen_dc->set_logging(true);
  record->offscreen_dc->set_call_sink(&calls);
  // Without a full redraw the second drawing could skip what is already on screen, and the log
  // would lack those lines.
  view->layout()->full_redraw = 1;
  view->OnDraw(dc.get());
  // The off-screen context belongs to the record and is used beyond this point, while calls is a
  // local, so the sink is taken away once the drawing is logged.
  record->offscreen_dc->set_call_sink(nullptr);
  record->offscreen_dc->set_logging(false);
  int32_t page_x = 0, page_y = 0;
  // The page's corner in the window is needed to turn window positions into positions on the
  // paper.
  ViewPlacePage(0, &page_x, &page_y, nullptr, nullptr, view->layout(), record);
  std::vector<TextLine> screen = ScreenLines(calls, page_x, page_y, 96);

  const std::string pdf = dir.path() + "/page1.pdf";
  ASSERT_TRUE(Print(view, pdf, 1, 1, 1, false));
  std::vector<TextLine> printed = PdfLines(pdf);
  // Both in reading order: the header, the first column, the second, the footer.
  const double middle = record->page_width / 2000.0;
  auto order = [middle](std::vector<TextLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [middle](const TextLine& a, const TextLine& b) {
      // A line belongs to the half its left edge lies in; the whole left half comes first, each
      // half from top to bottom.
      const bool ca = a.x > middle, cb = b.x > middle;
      return ca != cb ? !ca : a.y < b.y;
    });
  };
  order(screen);
  order(printed);
  // Guards against a match between two nearly empty pages.
  ASSERT_GT(printed.size(), 40u);
  // The loop below pairs lines by index, so the counts have to agree first.
  ASSERT_EQ(screen.size(), printed.size());
  // The screen's baseline sits a font's ascent below the PDF's box top: the
  // first line of each height sets that distance.
  std::map<long, double> ascent;
  for (size_t i = 0; i < printed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen[i].text, printed[i].text);
    // The tolerance of 1.5 points is 2 pixels at 96 dpi.
    EXPECT_NEAR(screen[i].x, printed[i].x, 1.5);
    // The height rounded to whole points stands for the font size. The first line of a height
    // agrees with itself by definition; later lines of that height must keep the same distance.
    const long height = std::lround(printed[i].height);
    if (!ascent.count(height)) ascent[height] = screen[i].y - printed[i].y;
    EXPECT_NEAR(screen[i].y - printed[i].y, ascent[height], 1.5);
  }
}

// In a document that places footnotes, the Notes command adds two notes
// with their texts; each prints at the foot of its reference's page. Insert
// Bookmark adds a bookmark. The page foot is kept as a picture.
TEST_F(ViewPrintTest, NotesCommandFootnotesPrintAtTheFootOfTheirPages) {
  CScrivaneView* view = OpenLines(75);
  ASSERT_NE(view, nullptr);
  DocRecord* record = view->Record();
  ASSERT_EQ(record->page_count, 2);
  record->note_settings[kNotePlacementAt] = kNotesAtFoot;
  record->note_offset = 1;
  DocWorld* world = record->world;
  Object* body = DocFindFrame(world, 0);
  ASSERT_NE(body, nullptr);
  // The Notes command works on the active text, so the body frame is made active if nothing is.
  if (!DocGetTextObject(world)) {
    body->flags |= kObjectActive;
    world->active = body;
  }
  TextStory* s = FrameStory(body);
  // Puts the caret after the fourth character of a paragraph, then runs the command with its
  // dialog scripted to insert a note, type its text and confirm.
  auto add_note = [&](int para, const std::string& words) {
    StoryCaretTo(s, StoryPlace{para, 4});
    dialog_script::Push([words](CDialog* d) {
      d->GetDlgItem(kNotesInsert)->UserClick();
      d->GetDlgItem(kNotesText)->UserType(words);
      // The field is left before OK is pressed, as it would be by a user moving on to the button.
      d->GetDlgItem(kNotesText)->UserLeave();
      d->GetDlgItem(IDOK)->UserClick();
    });
    EXPECT_EQ(DocCommandExecuteByName(world, "Notes", 0), 0);
  };
  // Paragraphs 2 and 70 of the 75 lie on different pages, so the two notes must end up at
  // different feet.
  add_note(2, "First footnote at the foot");
  add_note(70, "Second footnote on page two");
  EXPECT_EQ(SListLength(&record->note_texts), 2);
  StoryCaretTo(s, StoryPlace{5, 0});
  // The caret was moved without a selection, so the bookmark needs only a name.
  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(kBookmarkName)->UserType("Chapter");
    d->GetDlgItem(IDOK)->UserClick();
  });
  EXPECT_EQ(DocCommandExecuteByName(world, "InsertBookmark", 0), 0);
  EXPECT_NE(BookmarkFind("Chapter", record), nullptr);
  const std::string pdf = dir.path() + "/notes.pdf";
  ASSERT_TRUE(Print(view, pdf, 0, 0, 1, false));
  const std::string one = RunTool("pdftotext -layout -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  const std::string two = RunTool("pdftotext -layout -f 2 -l 2 '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(one.find("First footnote at the foot"), std::string::npos) << one;
  // The second note must not show up on the first page, where its reference is not.
  EXPECT_EQ(one.find("Second footnote"), std::string::npos);
  EXPECT_NE(two.find("Second footnote on page two"), std::string::npos) << two;
  // The first page's foot: its last lines hold the note after the text.
  EXPECT_GT(one.find("First footnote at the foot"), one.find("Line 30 of the printed document"));
  // The picture is for looking at; nothing is compared with it, and a failure of the tool goes
  // unnoticed.
  RunTool("pdftoppm -png -r 50 -f 1 -l 1 '" + pdf + "' '" + std::string(KRO_TEST_OUTPUT) +
          "/notes_page' 2>/dev/null");
}

}  // namespace
}  // namespace scrivane
