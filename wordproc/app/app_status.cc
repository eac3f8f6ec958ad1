/*
 * Routes status texts to the panes of one bound bar and signals to one bound frame, both held as
 * plain pointers that must be unbound before the objects go away. Each text put in pane 0 also
 * sets the countdown, so an older timed text cannot later wipe out a newer one; StatusTick runs
 * the countdown.
 */
#include "wordproc/app/app_status.h"

#include <cstdio>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/status_bar.h"
#include "platform/win/prompts.h"

namespace scrivane {
namespace {

kro::ui::CStatusBar* g_bar = nullptr;
kro::ui::CFrameWnd* g_frame = nullptr;
int g_ticks_left = 0;

void ShowInPane(int pane, const char* text) {
  if (g_bar == nullptr || pane >= g_bar->GetCount()) return;
  g_bar->SetPaneText(pane, text ? text : "");
  g_bar->UpdateWindow();
}

}  // namespace

void StatusBind(kro::ui::CStatusBar* bar, kro::ui::CFrameWnd* frame) {
  g_bar = bar;
  g_frame = frame;
  g_ticks_left = 0;
}

void StatusSetText(const char* text) {
  g_ticks_left = 0;
  ShowInPane(0, text);
}

void StatusSetIdle() {
  g_ticks_left = 0;
  ShowInPane(0, kIdlePrompt);
}

void StatusShowMessage(DocRecord* doc, const char* format, va_list args, int32_t mode) {
  (void)doc;
  if (format == nullptr) {
    StatusSetIdle();
    return;
  }
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  StatusShowText(text, mode);
}

void StatusShowText(const char* text, int32_t mode) {
  if (text == nullptr) {
    StatusSetText(nullptr);
    return;
  }
  if (mode == 2) {
    ShowInPane(1, text);
    return;
  }
  ShowInPane(0, text);
  g_ticks_left = mode == 0 ? kStatusTicks : 0;
}

void StatusTick() {
  // Nothing is decremented at 0, so a lasting text stays, and the prompt appears once, on the tick
  // from 1 to 0.
  if (g_ticks_left > 0 && --g_ticks_left == 0) StatusSetIdle();
}

void AppBeep() { MessageBeep(static_cast<UINT>(-1)); }

void AppFlash() {
  if (g_frame != nullptr) FlashWindow(g_frame->GetSafeHwnd(), FALSE);
}

void AppAlert(DocRecord* doc) {
  (void)doc;
  AppFlash();
  AppBeep();
}

void AppToolWindowOpen() {}

}  // namespace scrivane
