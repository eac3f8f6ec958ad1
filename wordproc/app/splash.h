// The splash window: a borderless picture (bitmap 183) centred over the main
// frame while the program starts. It closes by itself after 750 ms, or at
// once on the first key or mouse press anywhere in the program, which it
// consumes. It shows at most once, and only when start-up enabled it.
#ifndef WORDPROC_APP_SPLASH_H_
#define WORDPROC_APP_SPLASH_H_

#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/ui/frame_wnd.h"

namespace scrivane {

inline constexpr UINT kSplashBitmap = 183;
inline constexpr UINT_PTR kSplashTimer = 1;
inline constexpr UINT kSplashPeriod = 750;  // milliseconds

class SplashWnd : public kro::ui::CWnd {
 public:
  ~SplashWnd() override;
  // Loads the bitmap and makes the window; false when either fails.
  bool Create(kro::ui::CWnd* parent);
  // The window is gone: the object deletes itself.
  void PostNcDestroy() { delete this; }

  // What tests change: the bitmap resource and the timer's period.
  static UINT& bitmap_id();
  static UINT& period();

 protected:
  LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);

 private:
  std::unique_ptr<gdi::Bitmap> bitmap_;

  DECLARE_MESSAGE_MAP()
};

// Enables the splash (the command line's show-splash flag), once at start.
void SplashEnable(bool enabled);
// Shows the splash over `parent` when it is enabled and none was shown yet.
void SplashShow(kro::ui::CWnd* parent);
// A key or mouse press while the splash shows hides it: TRUE, the message
// is consumed. FALSE for anything else.
BOOL SplashPreTranslate(UINT message);
// Destroys the splash window and updates the main window.
void SplashHide();
// The splash window now (null when none shows).
SplashWnd* SplashCurrent();

}  // namespace scrivane

#endif  // WORDPROC_APP_SPLASH_H_
