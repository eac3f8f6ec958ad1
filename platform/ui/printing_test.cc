// Printing on both toolkits: the print loop's order with copies, the PDF it
// writes (pdfinfo, pdftoppm), clamped ranges, failed files, print setup and
// preview.
#include "platform/ui/printing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/document.h"
#include "platform/ui/testutil.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// Runs a command of poppler-utils and returns what it printed.
std::string RunTool(const std::string& command) {
  // The command goes through a shell, so its quotes and redirections work. The exit status is
  // dropped and a pipe that cannot be opened gives an empty string, so callers notice a failed
  // tool only by the text it did not print.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  pclose(pipe);
  return out;
}

// Returns -1 when pdfinfo printed no "Pages:" line, as for an absent or broken file, so a failure
// cannot pass for a page count. The 6 skips the label itself, and atoi skips the blanks before the
// number.
int PdfPages(const std::string& path) {
  const std::string info = RunTool("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// A three-page document view that makes its copies itself, stepping the
// current page back as the word processor does.
class PagesView : public CView {
 public:
  // Page numbers in the order OnPrint got them, with repeats for copies.
  std::vector<UINT> printed;
  std::vector<std::string> calls;
  // Stays -1 until a page is drawn, which tells "not printed" from a real offset of 0.
  int offset_x = -1;
  int copies = 1;
  // Counts the copy in progress too: copies of the current page when uncollated, passes over the
  // whole range when collated.
  int copies_left = 1;
  bool collate = false;

 protected:
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override {
    calls.push_back("prepare");
    // Must come before DoPreparePrinting, because the dialog shows this limit in its "to" field
    // and the chosen range is clamped to it.
    pInfo->SetMaxPage(3);
    // With the flag cleared, the copies are the view's own work, done in OnPrint, and are not left
    // to the printer's DEVMODE.
    pInfo->m_pPD->m_pd.Flags &= ~PD_USEDEVMODECOPIES;
    if (!DoPreparePrinting(pInfo)) return FALSE;
    collate = pInfo->m_pPD->PrintCollate() != FALSE;
    // Read only after the dialog succeeded, since the choices are not made before that.
    copies = copies_left = pInfo->m_pPD->GetCopies();
    return TRUE;
  }
  void OnBeginPrinting(gdi::Dc*, CPrintInfo*) override { calls.push_back("begin"); }
  DECLARE_MESSAGE_MAP()
  void OnEndPrinting(gdi::Dc*, CPrintInfo*) override { calls.push_back("end"); }
  // Relies on the print loop moving m_nCurPage by one step after this returns; setting it one step
  // short therefore makes the loop land on the wanted page.
  void OnPrint(gdi::Dc* pDC, CPrintInfo* pInfo) override {
    printed.push_back(pInfo->m_nCurPage);
    offset_x = pDC->GetDeviceCaps(gdi::DeviceCap::kPhysicalOffsetX);
    // A black square an inch wide at the printable area's corner.
    const int inch = pDC->GetDeviceCaps(gdi::DeviceCap::kLogPixelsX);
    pDC->FillRect({0, 0, inch, inch}, gdi::Brush::Solid(gdi::kBlack));
    // A preview shows a page once whatever the number of copies.
    if (pInfo->m_bPreview || copies <= 1) return;
    const int from = static_cast<int>(pInfo->GetFromPage());
    const int to = static_cast<int>(pInfo->GetToPage());
    // A range given backwards, such as 3 to 1, steps by -1 and ends at 0, one past its last page.
    const int step = to < from ? -1 : 1;
    const int end = to + step;
    if (!collate) {
      // With two copies, page 1 leaves copies_left at 1 and the page goes back to 0, so the loop
      // prints 1 again; the second time the count reaches 0, is refilled, and the loop goes on to
      // 2.
      if (--copies_left == 0) {
        copies_left = copies;
      } else {
        // Cancels the loop's coming step, so the same page is printed again.
        pInfo->m_nCurPage -= step;
      }
    } else if (static_cast<int>(pInfo->m_nCurPage) + step == end && --copies_left > 0) {
      pInfo->m_nCurPage = from - step;
    }
  }
};

// Routes the direct print command to the view's handler, so a test can start it with a WM_COMMAND
// message.
BEGIN_MESSAGE_MAP(PagesView, CView)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect)
END_MESSAGE_MAP()

class PrintingTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dialog_script::Reset();
    // An offset set in the surrounding environment would otherwise shift the drawing.
    unsetenv("KRO_PRINTER_OFFSET");
  }
  void TearDown() override {
    unsetenv("KRO_PRINTER_OFFSET");
    dialog_script::Reset();
    GuiTest::TearDown();
  }
  // The fixture is made anew for each test, so the folder starts empty; the tests that count files
  // or expect none depend on this.
  win::testing::TempDir dir_;
};

TEST_P(PrintingTest, CopiesCollatedAndNotPrintInTheLoopsOrder) {
  struct Case {
    const char* name;
    bool collate;
    const char* from;  // nullptr: all pages
    const char* to;
    std::vector<UINT> pages;
  };
  const Case cases[] = {
      {"collated", true, nullptr, nullptr, {1, 2, 3, 1, 2, 3}},
      {"uncollated", false, nullptr, nullptr, {1, 1, 2, 2, 3, 3}},
      {"clamped", false, "2", "9", {2, 2, 3, 3}},  // beyond the document: up to its last page
  };
  for (const Case& c : cases) {
    // A new view per case, because the page list and the call list only grow.
    PagesView view;
    const std::string path = dir_.path() + "/" + c.name + ".pdf";
    // Queued before printing, because the dialog runs inside PrintDocument; the captured
    // references are still alive then.
    dialog_script::Push([&](CDialog* d) {
      EXPECT_EQ(d->GetDlgItemText(kPrintTo), "3");
      d->GetDlgItem(kPrintCopies)->UserType("2");
      if (c.collate) d->GetDlgItem(kPrintCollate)->UserClick();
      if (c.from != nullptr) {
        d->GetDlgItem(kPrintPages)->UserClick();
        d->GetDlgItem(kPrintFrom)->UserType(c.from);
        d->GetDlgItem(kPrintTo)->UserType(c.to);
      }
      d->GetDlgItem(kPrintFile)->UserType(path);
      d->GetDlgItem(IDOK)->UserClick();
    });
    ASSERT_TRUE(view.PrintDocument(FALSE)) << c.name;
    EXPECT_EQ(view.printed, c.pages) << c.name;
    // Copies are made by stepping back inside one job, so begin and end come once even for six
    // printed pages.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"prepare", "begin", "end"}));
    EXPECT_EQ(PdfPages(path), static_cast<int>(c.pages.size())) << c.name;
  }
  // Only the finished files are left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().extension(), ".pdf") << entry.path();
    ++files;
  }
  // One file per case; a leftover temporary file would raise the count or fail the extension
  // check.
  EXPECT_EQ(files, 3);
}

TEST_P(PrintingTest, UnprintableOffsetsMoveTheDrawingOnThePaper) {
  setenv("KRO_PRINTER_OFFSET", "300,600", 1);  // half an inch across, an inch down
  PagesView view;
  const std::string path = dir_.path() + "/offset.pdf";
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kPrintFile)->UserType(path);
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_TRUE(view.PrintDocument(FALSE));
  EXPECT_EQ(view.offset_x, 300);
  EXPECT_NE(RunTool("pdfinfo '" + path + "'").find(" x 841.9"), std::string::npos);  // A4, offsets or not
  // At 20 pixels per inch the square covers (10, 20)-(30, 40) of the paper.
  RunTool("pdftoppm -r 20 -f 1 -l 1 -gray '" + path + "' '" + dir_.path() + "/page'");
  // pdftoppm adds the page number to the given prefix, a single digit for this three-page file.
  std::ifstream in(dir_.path() + "/page-1.pgm", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string magic;
  int width = 0;
  int height = 0;
  int max = 0;
  in >> magic >> width >> height >> max;
  // Exactly one whitespace byte separates the header from the pixels; left unread, it would shift
  // the picture by one.
  in.get();
  std::vector<unsigned char> gray(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
  // Rows are stored top to bottom with one byte per pixel, 0 being black.
  auto at = [&](int x, int y) { return gray[static_cast<size_t>(y) * width + x]; };
  EXPECT_GT(at(5, 5), 200);    // the unprintable corner stays white
  EXPECT_GT(at(20, 10), 200);  // above the square
  EXPECT_LT(at(20, 30), 50);   // inside it
  EXPECT_GT(at(35, 30), 200);  // right of it
}

TEST_P(PrintingTest, AFileThatCannotBeWrittenFailsThePrintAndLeavesNothing) {
  PagesView view;
  // The folder does not exist, so the temporary file beside the target cannot be made either.
  const std::string path = dir_.path() + "/missing/out.pdf";
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kPrintFile)->UserType(path);
    d->GetDlgItem(IDOK)->UserClick();
  });
  // Answers the message box that the failure opens inside PrintDocument.
  win::prompt_script::Push(IDOK);
  EXPECT_FALSE(view.PrintDocument(FALSE));
  ASSERT_EQ(win::prompt_script::Shown().size(), 1u);
  EXPECT_NE(win::prompt_script::Shown()[0].text.find("could not be printed"), std::string::npos);
  // The job fails before its first page is drawn.
  EXPECT_TRUE(view.printed.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // Cancelled: nothing printed, nothing written.
  dialog_script::Push([](CDialog* d) { d->EndDialog(IDCANCEL); });
  EXPECT_FALSE(view.PrintDocument(FALSE));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_P(PrintingTest, DirectPrintUsesTheDocumentsNameAndSetupTurnsThePaper) {
  CDocument doc;
  doc.SetPathName((dir_.path() + "/Letter.qmd").c_str(), FALSE);
  EXPECT_EQ(DefaultPrintPath(&doc), dir_.path() + "/Letter.pdf");

  CPrintDialog setup(TRUE);
  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(kSetupPaper)->UserSelect(0);  // Letter
    d->GetDlgItem(kSetupLandscape)->UserClick();
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(setup.DoModal(), IDOK);
  PRINTDLG defaults;
  // The setup dialog's OK must have reached the application's defaults, which the direct print
  // below uses. The blocks stay with the layer, so they are not freed here.
  ASSERT_TRUE(GetPrinterDeviceDefaults(&defaults));
  const DEVMODE mode = ReadDevMode(defaults.hDevMode);
  EXPECT_EQ(mode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(mode.dmPaperSize, DMPAPER_LETTER);
  std::string driver;
  std::string device;
  std::string port;
  ASSERT_TRUE(ReadDevNames(defaults.hDevNames, &driver, &device, &port));
  EXPECT_EQ(device, "PDF");

  PagesView view;
  view.m_pDocument = &doc;
  view.SendMessage(WM_COMMAND, ID_FILE_PRINT_DIRECT);  // the command line's print: no dialog
  // The pointer was set by hand, so it is taken back by hand before the view is destroyed.
  view.m_pDocument = nullptr;
  EXPECT_EQ(PdfPages(dir_.path() + "/Letter.pdf"), 3);
  // Letter is 612 by 792 points, so landscape gives 792 by 612.
  EXPECT_NE(RunTool("pdfinfo '" + dir_.path() + "/Letter.pdf'").find("792 x 612"), std::string::npos);

  // Back to the default paper for the other tests.
  HGLOBAL fresh = MakeDefaultDevMode();
  // The layer takes the block over, so it must not be freed here. The application's printer
  // outlasts this test.
  SelectPrinter(nullptr, fresh);
}

TEST_P(PrintingTest, PreviewDrawsTheSamePagesAsPictures) {
  PagesView view;
  view.OnFilePrintPreview();
  // A reference to the preview's own list, not to be read after Reset.
  const auto& pages = print_preview::Pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(view.printed, (std::vector<UINT>{1, 2, 3}));
  for (const auto& page : pages) {
    EXPECT_EQ(page->Pixel(40, 40), gdi::kBlack);  // the square, an inch at 96 per inch
    EXPECT_EQ(page->Pixel(120, 40), gdi::kWhite);
  }
  print_preview::Reset();
}

INSTANTIATE_TEST_SUITE_P(BothToolkits, PrintingTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

// The preview bar over three pages: turning, two pages, zoom.
TEST(PreviewBarTest, ButtonsTurnZoomAndShowTwoPagesWithinThePreview) {
  using print_preview::Button;
  print_preview::State state;
  state.pages = 3;
  EXPECT_FALSE(print_preview::Enabled(state, Button::kPrev));
  EXPECT_FALSE(print_preview::Press(&state, Button::kZoomOut));
  EXPECT_TRUE(print_preview::Press(&state, Button::kNext));
  EXPECT_TRUE(print_preview::Press(&state, Button::kNext));
  EXPECT_EQ(state.page, 2);
  EXPECT_FALSE(print_preview::Press(&state, Button::kNext));  // the last page
  // Two pages from the last one show the last two.
  EXPECT_STREQ(print_preview::Caption(state, Button::kTwoPage), "&Two Page");
  EXPECT_TRUE(print_preview::Press(&state, Button::kTwoPage));
  // Page 2 has no page after it to pair with, so the left page moves back to 1.
  EXPECT_EQ(state.page, 1);
  EXPECT_STREQ(print_preview::Caption(state, Button::kTwoPage), "&One Page");
  // The right-hand page is already the last one; after Prev the pair is 0 and 1, and Next works
  // again.
  EXPECT_FALSE(print_preview::Enabled(state, Button::kNext));
  EXPECT_TRUE(print_preview::Press(&state, Button::kPrev));
  EXPECT_TRUE(print_preview::Enabled(state, Button::kNext));
  // Zooming shows one page, up to twice its size.
  EXPECT_TRUE(print_preview::Press(&state, Button::kZoomIn));
  EXPECT_FALSE(state.two);
  // Two pages can be chosen only while the whole page is shown.
  EXPECT_FALSE(print_preview::Enabled(state, Button::kTwoPage));
  EXPECT_TRUE(print_preview::Press(&state, Button::kZoomIn));
  EXPECT_FALSE(print_preview::Press(&state, Button::kZoomIn));
  EXPECT_EQ(state.zoom, 2);
  EXPECT_TRUE(print_preview::Press(&state, Button::kZoomOut));
  EXPECT_EQ(state.zoom, 1);
  // One page: nothing to turn, and no second page to show.
  print_preview::State single;
  single.pages = 1;
  for (Button b : {Button::kNext, Button::kPrev, Button::kTwoPage})
    EXPECT_FALSE(print_preview::Enabled(single, b));
  EXPECT_TRUE(print_preview::Enabled(single, Button::kClose));
  EXPECT_TRUE(print_preview::Enabled(single, Button::kPrint));
}

}  // namespace
}  // namespace kro::ui
