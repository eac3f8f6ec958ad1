// The GUI's prompt backend: message boxes, beeps and window flashes on the
// desktop, for every module of the process (see platform/win/prompts.h).
//
// Whatever thread asks, the prompt is shown on the GUI thread and the asking
// thread waits for its answer (a worker's box needs the GUI thread to serve
// its queue: its loop or WaitServingGui). On wx a box is a modal dialog over
// the owner's window, texts converted from Windows-1252. When the headless
// script has an answer queued, the box is still shown but closes itself with
// that answer, so tests drive real boxes the way they drive headless ones; the
// box is then recorded in the script's record too. On the headless toolkit the
// script answers, on the GUI thread as well.
#ifndef PLATFORM_UI_WX_PROMPTS_H_
#define PLATFORM_UI_WX_PROMPTS_H_

#include <string_view>

#include "platform/win/prompts.h"

namespace kro::ui {

class GuiPrompts final : public win::PromptBackend {
 public:
  int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override;
  void Beep(UINT type) override;
  bool Flash(HWND window, bool invert) override;
};

// Installs the GUI backend for the process (after StartGui) and removes it
// again; removing puts back the backend that was there before. Both on the GUI
// thread.
void InstallGuiPrompts();
void RemoveGuiPrompts();

}  // namespace kro::ui

#endif  // PLATFORM_UI_WX_PROMPTS_H_
