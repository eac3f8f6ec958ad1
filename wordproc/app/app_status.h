// The program's status texts and signals: the main frame's status bar panes
// (the message pane and the second pane), the idle prompt, the beep and the
// flash of the main window.
#ifndef WORDPROC_APP_APP_STATUS_H_
#define WORDPROC_APP_APP_STATUS_H_

#include <cstdarg>
#include <cstdint>

#include "wordproc/doc/doc_record.h"

namespace kro::ui {
class CStatusBar;
class CFrameWnd;
}  // namespace kro::ui

namespace scrivane {

// The idle prompt of the message pane.
inline constexpr char kIdlePrompt[] = "For Help, press F1";
// Ticks of the status timer a mode 0 text stays.
inline constexpr int kStatusTicks = 40;

// The bar and frame the texts and signals go to (null: none; the calls then
// do nothing).
void StatusBind(kro::ui::CStatusBar* bar, kro::ui::CFrameWnd* frame);

// Pane 0 shows `text` (null: empty) at once.
void StatusSetText(const char* text);
// Pane 0 shows the idle prompt.
void StatusSetIdle();
// A null format shows the idle prompt; otherwise the text formatted by the
// printf rules, at most 255 characters kept: mode 2 into the second pane,
// mode 0 into the message pane for kStatusTicks ticks (StatusTick counts them
// down, then the idle prompt), mode 1 until replaced.
void StatusShowMessage(DocRecord* doc, const char* format, va_list args, int32_t mode);
// The same for a text already formatted (null clears the message pane); the
// host service's status operation comes here.
void StatusShowText(const char* text, int32_t mode);
// One tick of the status timer.
void StatusTick();

void AppBeep();
void AppFlash();
void AppAlert(DocRecord* doc);
// No tool window is defined for the program: nothing is opened.
void AppToolWindowOpen();

}  // namespace scrivane

#endif  // WORDPROC_APP_APP_STATUS_H_
