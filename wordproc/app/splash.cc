/*
 * Keeps at most one splash window alive through state shared by the free functions: a flag that
 * permits it, a pointer to the live window and a flag that blocks a second showing. SplashShow
 * creates the window, whose creation handler centres it and starts the timer. From then on a timer
 * tick or a press offered to SplashPreTranslate leads to SplashHide, which destroys the window and
 * frees the object. SplashEnable has to run before SplashShow, because the permitting flag starts
 * out false.
 */
#include "wordproc/app/splash.h"

#include "platform/ui/resources.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"

namespace scrivane {

namespace ui = kro::ui;

namespace {

bool g_enabled = false;
SplashWnd* g_splash = nullptr;
// Shown once: a splash that went never comes back.
bool g_shown = false;
// The main window when the splash showed (by handle: it may be gone when
// the splash goes).
HWND g_main = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(SplashWnd, kro::ui::CWnd)
ON_MESSAGE(kro::ui::WM_CREATE, OnCreate)
ON_MESSAGE(kro::ui::WM_PAINT, OnPaint)
ON_MESSAGE(kro::ui::WM_TIMER, OnTimer)
END_MESSAGE_MAP()

UINT& SplashWnd::bitmap_id() {
  static UINT id = kSplashBitmap;
  return id;
}

UINT& SplashWnd::period() {
  static UINT ms = kSplashPeriod;
  return ms;
}

SplashWnd::~SplashWnd() {
  // Matters when Create fails and the object is deleted while still registered; SplashHide has
  // cleared the pointer by the time it deletes.
  if (g_splash == this) g_splash = nullptr;
}

bool SplashWnd::Create(ui::CWnd* parent) {
  bitmap_ = ui::LoadBitmapResource(bitmap_id());
  if (!bitmap_) return false;
  return ui::CreateWindowFor(this, 0, "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, bitmap_->width(),
                             bitmap_->height(), parent != nullptr ? parent->m_hWnd : nullptr, 0) != FALSE;
}

LRESULT SplashWnd::OnCreate(WPARAM, LPARAM) {
  ui::CenterWindow(m_hWnd);
  SetTimer(kSplashTimer, period());
  return 0;
}

LRESULT SplashWnd::OnPaint(WPARAM, LPARAM) {
  ui::PAINTSTRUCT ps;
  gdi::Dc* dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc != nullptr && bitmap_) {
    if (std::unique_ptr<gdi::Dc> memory = gdi::Dc::CreateMemory(dc)) {
      gdi::Bitmap* old = memory->SelectBitmap(bitmap_.get());
      dc->BitBlt(gdi::Rect{0, 0, bitmap_->width(), bitmap_->height()}, *memory, gdi::Point{0, 0},
                 gdi::Rop::kSrcCopy);
      // Puts the earlier bitmap back before the memory context ends, since bitmap_ outlives it and
      // is selected again at the next paint.
      memory->SelectBitmap(old);
    }
  }
  ui::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT SplashWnd::OnTimer(WPARAM, LPARAM) {
  // Hidden after the tick is over: the timer must not go inside its own call.
  ui::PostToGuiThread([] { SplashHide(); });
  return 0;
}

void SplashEnable(bool enabled) {
  g_enabled = enabled;
  // Rearms a splash that has already been shown, so one process can show several.
  g_shown = false;
}

void SplashShow(ui::CWnd* parent) {
  if (!g_enabled || g_splash != nullptr || g_shown) return;
  // Set before creation is tried, so a failed Create uses up the one showing too.
  g_shown = true;
  ui::CWnd* main = ui::AfxGetMainWnd() != nullptr ? ui::AfxGetMainWnd() : parent;
  g_main = main != nullptr ? main->m_hWnd : nullptr;
  auto* splash = new SplashWnd;
  g_splash = splash;
  if (!splash->Create(parent)) {
    delete splash;
    g_splash = nullptr;
    return;
  }
  ui::UpdateWindow(splash->m_hWnd);
}

BOOL SplashPreTranslate(UINT message) {
  if (g_splash == nullptr) return FALSE;
  switch (message) {
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_MBUTTONDOWN:
    case ui::WM_NCLBUTTONDOWN:
    case ui::WM_NCRBUTTONDOWN:
    case ui::WM_NCMBUTTONDOWN:
      SplashHide();
      return TRUE;
    default:
      return FALSE;
  }
}

void SplashHide() {
  SplashWnd* splash = g_splash;
  if (splash == nullptr) return;
  // Cleared before DestroyWindow, so that messages handled during the destruction find no splash
  // and cannot start a second hide.
  g_splash = nullptr;
  ui::DestroyWindow(splash->m_hWnd);
  splash->PostNcDestroy();
  if (ui::CWnd* main = ui::CWnd::FromHandle(g_main)) main->UpdateWindow();
}

SplashWnd* SplashCurrent() { return g_splash; }

}  // namespace scrivane
