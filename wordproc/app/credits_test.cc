/*
 * Checks the scrolling credits and the masked picture on a headless GUI, reading back both the
 * control's record and the painted pixels. The fixture starts the toolkit, makes a window with a
 * known font and drives single frames by hand, so that scroll positions can be compared exactly.
 * Separate tests let the real worker run, to show that it asks for repaints and ends with its
 * window or record.
 */
#include "wordproc/app/credits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/system_values.h"
#include "platform/ui/resources.h"
#include "platform/ui/wx_start.h"

namespace scrivane {
namespace {

using namespace kro::ui;

constexpr int kWidth = 160;
constexpr int kHeight = 60;

class CreditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    CreditsRegisterClass(nullptr);  // once per process; later calls find it there
    gdi::LogFont request;
    request.SetFace("Arial");
    // A negative height asks for the character height, without the internal leading.
    request.height = -13;
    font_ = gdi::Font::Create(request);
  }
  // The window goes before the GUI stops, since destroying it also joins its worker. A test that
  // destroys the window itself must set window_ to null first.
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    StopGui();
  }
  // Keeps one window per test: a second call would replace window_, and TearDown would no longer
  // reach the earlier one.
  HWND Make(const char* text) {
    window_ = CreateWindowEx(0, kCreditsClassName, text, WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, 1263, nullptr, nullptr);
    if (window_ != nullptr) SendMessage(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), 0);
    return window_;
  }
  // One frame now.
  void Frame() {
    // Invalidating and updating paints within the call, so one Frame moves the scroll by one pixel
    // without waiting for the worker.
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
  }

  HWND window_ = nullptr;
  std::unique_ptr<gdi::Font> font_;
};

struct Line {
  std::string text;
  int bold;
  friend bool operator==(const Line&, const Line&) = default;
};

// Copies the lines into a comparable form and checks on the way that every line has colour 0, the
// default black.
std::vector<Line> LinesOf(const CreditsControl* control) {
  std::vector<Line> lines;
  for (const CreditLine& l : control->lines) {
    lines.push_back({l.text, l.bold});
    EXPECT_EQ(l.colour, 0u);
  }
  return lines;
}

TEST_F(CreditsTest, TextSplitsIntoHeadingsAndPlainLines) {
  struct Case {
    const char* text;
    std::vector<Line> lines;
  } const cases[] = {
      {"one line", {{"one line", 0}}},
      {"Head\n\nNext\nplain", {{"Head", 1}, {"", 0}, {"Next", 1}, {"plain", 0}}},
      {"Head\nline\n", {{"Head", 1}, {"line", 0}, {"", 0}}},
      {"",
       {{"You", 1}, {"have", 0}, {"not", 0}, {"yet", 0}, {"set", 0}, {"the", 0}, {"window", 0}, {"text", 0}}},
  };
  ASSERT_NE(Make("first"), nullptr);
  CreditsControl* control = CreditsOf(window_);
  ASSERT_NE(control, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same control takes one text after another, so each case also shows that the former lines
    // are replaced and not added to.
    SendMessage(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text));
    EXPECT_EQ(LinesOf(control), c.lines);
    EXPECT_GT(control->line_height, 1);
    EXPECT_EQ(control->total_height, static_cast<int>(c.lines.size()) * control->line_height);
    EXPECT_EQ(control->fill, (gdi::Rect{0, 0, kWidth, std::max(control->total_height, kHeight)}));
  }
  // A long text is split whole.
  std::string many;
  // 5000 newlines end 5000 lines, and the empty rest after the last one makes 5001.
  for (int i = 0; i < 5000; ++i) many += "line\n";
  SendMessage(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(many.c_str()));
  EXPECT_EQ(control->lines.size(), 5001u);
}

TEST_F(CreditsTest, TextRisesFromBelowOnePixelPerFrameAndStartsAgain) {
  ASSERT_NE(Make("Heading\nline one\nline two"), nullptr);
  CreditsControl* control = CreditsOf(window_);
  EXPECT_EQ(control->scroll, -kHeight);
  const gdi::Colour face = gdi::GetSysColour(gdi::SystemColour::kButtonFace);
  Frame();
  EXPECT_EQ(control->scroll, -kHeight + 1);
  // The text is still below the control: every pixel is the button face.
  const gdi::Bitmap* surface = WindowSurface(window_);
  ASSERT_NE(surface, nullptr);
  // A sample of the pixels is enough here, because the whole surface should have one colour.
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 9) ASSERT_EQ(surface->Pixel(x, y), face) << x << "," << y;
  // Once the heading has risen into view, black text shows.
  for (int i = 0; i < kHeight + 2; ++i) Frame();
  // One frame was painted before the loop and 62 in it, so the last picture was drawn at scroll 2,
  // with the heading at the top of the control.
  bool dark = false;
  for (int y = 0; y < kHeight && !dark; ++y)
    for (int x = 0; x < kWidth && !dark; ++x) dark = surface->Pixel(x, y) == gdi::kBlack;
  EXPECT_TRUE(dark);
  // Setting the text again starts it below the control.
  SendMessage(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Again"));
  EXPECT_EQ(control->scroll, -kHeight);
  // Past the end of the text the scroll wraps round to below the control.
  const int total = control->total_height;
  // Starting at -60, the frames draw every position up to the total height, 60 + total + 1 in all,
  // and the last one wraps the scroll.
  for (int i = 0; i < kHeight + total + 1; ++i) Frame();
  EXPECT_EQ(control->scroll, -kHeight);
}

TEST_F(CreditsTest, WorkerAsksForRepaintsOnTheGuiThreadAndEndsWithTheWindow) {
  ASSERT_NE(Make("text"), nullptr);
  // Creating the window has already invalidated it, so only the growth from this count can show
  // that the worker is running.
  const int before = WindowInvalidations(window_);
  EXPECT_TRUE(WaitServingGui([&] { return WindowInvalidations(window_) >= before + 3; }, 10000));
  // Destroying the window stops and joins the worker; what it queued finds
  // no window any more.
  EXPECT_TRUE(DestroyWindow(window_));
  EXPECT_FALSE(IsWindow(window_));
  // The old handle is kept for the query below, while window_ is cleared so that TearDown does not
  // destroy the window twice.
  const HWND gone = window_;
  window_ = nullptr;
  // Two periods give a worker that had survived time to wake and ask for another repaint.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kCreditsFramePeriod));
  ServeGuiOnce();
  EXPECT_EQ(WindowInvalidations(gone), 0);
}

TEST_F(CreditsTest, DestroyWhileTheWorkerSleepsJoinsIt) {
  // A bare record without a window: joining must depend on nothing but the record. Were the thread
  // still joinable when the record leaves scope, its destructor would end the program.
  CreditsControl control;
  control.thread = std::thread(&CreditsThread, &control);
  // Much shorter than the 40 ms period, so the worker is most likely asleep when the stop flag is
  // set.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CreditsDestroy(&control);
  EXPECT_FALSE(control.thread.joinable());
  EXPECT_TRUE(control.lines.empty());
}

TEST_F(CreditsTest, MaskedPictureKeepsTheBackgroundUnderTheMasksWhite) {
  const MaskedBitmap picture(nullptr, 115, 175);
  ASSERT_EQ(picture.width(), 32);
  std::unique_ptr<gdi::Bitmap> image = LoadBitmapResource(115);
  std::unique_ptr<gdi::Bitmap> mask = LoadBitmapResource(175);
  ASSERT_TRUE(image && mask);
  // White and black are the extremes for the invert and mask steps; the mixed colour has different
  // bits in each channel and would reveal a background that was not restored.
  for (const gdi::Colour background : {gdi::kWhite, gdi::kBlack, gdi::Rgb(12, 200, 99)}) {
    std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(64, 64);
    dc->FillRect(gdi::Rect{0, 0, 64, 64}, gdi::Brush::Solid(background));
    EXPECT_TRUE(picture.Draw(dc.get(), 10, 20));
    const gdi::Dc* shown = dc.get();
    int kept = 0;
    int replaced = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const gdi::Colour got = shown->Pixel(10 + x, 20 + y);
        // Mask pixels of other colours are not checked. The two counters make sure that both white
        // and black really occurred, as the loop would otherwise pass without testing anything.
        if (mask->Pixel(x, y) == gdi::kWhite) {
          ASSERT_EQ(got, background) << x << "," << y;
          ++kept;
        } else if (mask->Pixel(x, y) == gdi::kBlack) {
          ASSERT_EQ(got, image->Pixel(x, y)) << x << "," << y;
          ++replaced;
        }
      }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
    // Outside the picture nothing changed.
    EXPECT_EQ(shown->Pixel(5, 5), background);
    // The picture covers x 10 to 41 and y 20 to 51, so this point and the one before lie on
    // opposite sides of it.
    EXPECT_EQ(shown->Pixel(50, 60), background);
  }
}

}  // namespace
}  // namespace scrivane
