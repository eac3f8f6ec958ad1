// The About box's scrolling credits: a window class of its own that shows a
// multi-line text rising upwards in an endless loop, composed off screen and
// paced by a worker thread that only asks for a repaint every 40 ms. A line
// after an empty line (and the first line) is a heading, drawn bold.
//
// Also the masked picture: a picture drawn through a mask (white where the
// background shows through, black where the picture shows).
#ifndef WORDPROC_APP_CREDITS_H_
#define WORDPROC_APP_CREDITS_H_

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/ui/window_class.h"

namespace scrivane {

inline constexpr char kCreditsClassName[] = "qcx_Scrolling_Credits_001";
// The text a control shows when it is given an empty one.
inline constexpr char kCreditsDefaultText[] = "You\nhave\nnot\nyet\nset\nthe\nwindow\ntext";
// Milliseconds between two repaints (a paint moves the text one pixel).
inline constexpr int kCreditsFramePeriod = 40;

struct CreditLine {
  uint8_t bold = 0;
  gdi::Colour colour = 0;
  std::string text;
};

struct CreditsControl {
  HWND window = nullptr;
  std::unique_ptr<gdi::Bitmap> picture;  // off screen, width x height
  int width = 0;
  int height = 0;
  // Set by the GUI thread to end the worker, read by the worker between sleeps.
  std::atomic<bool> stop{false};
  std::thread thread;
  std::vector<CreditLine> lines;
  int scroll = 0;  // pixels; starts at -height
  gdi::Rect fill;
  std::unique_ptr<gdi::Font> normal_font;
  std::unique_ptr<gdi::Font> bold_font;
  int line_height = 0;
  int total_height = 0;
};

// Registers the window class; true when it was registered.
bool CreditsRegisterClass(HINSTANCE instance);
LRESULT CreditsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CreditsDispatch(CreditsControl* control, UINT message, WPARAM wParam, LPARAM lParam);
// Splits the text into lines (empty: the default text) and starts the
// scroll again from below the control.
void CreditsSetText(CreditsControl* control, const char* text);
// One frame: composes the visible lines off screen, copies them to `dc` and
// moves the text up one pixel.
void CreditsPaint(CreditsControl* control, gdi::Dc* dc);
// The worker: invalidates the window every kCreditsFramePeriod ms until stopped.
unsigned CreditsThread(CreditsControl* control);
// Stops and joins the worker, then frees what the control holds.
void CreditsDestroy(CreditsControl* control);
// The record of a credits window (null for another window).
CreditsControl* CreditsOf(HWND window);

// A picture with its mask, both bitmap resources.
class MaskedBitmap {
 public:
  MaskedBitmap(HINSTANCE instance, UINT picture_id, UINT mask_id);
  // Draws the picture at (x, y): the target keeps its pixels where the mask
  // is white. True (also when a bitmap is missing: nothing is drawn).
  bool Draw(gdi::Dc* dc, int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::unique_ptr<gdi::Bitmap> picture_;
  std::unique_ptr<gdi::Bitmap> mask_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace scrivane

#endif  // WORDPROC_APP_CREDITS_H_
