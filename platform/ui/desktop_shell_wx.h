// The desktop shell on wxWidgets: main windows as frames with a menu bar and a
// list box, tray icons as wxTaskBarIcon where the desktop has a tray, the
// timed dialog and the keyboard state (see platform/win/desktop_shell.h).
//
// Every call is carried over to the GUI thread: log lines are queued and drawn
// in batches without making the caller wait; everything else waits for the GUI
// thread, which must be serving (its loop or WaitServingGui).
#ifndef PLATFORM_UI_DESKTOP_SHELL_WX_H_
#define PLATFORM_UI_DESKTOP_SHELL_WX_H_

#include "platform/ui/wx_start.h"
#include "platform/win/desktop_shell.h"

namespace kro::ui {

// Starts the GUI on the calling thread and installs the shell and the prompt
// backend that go with it: wx when a display is named and wx starts (unless
// KRO_UI_HEADLESS asks for headless, or `choice` says otherwise), headless
// otherwise. Returns the toolkit in use; kNone when kWx was asked and no
// display could be opened.
GuiToolkit StartDesktopShell(GuiChoice choice = GuiChoice::kAuto, int* argc = nullptr, char** argv = nullptr);

// Destroys the shell's remaining windows and tray icons, removes the backends
// and stops the GUI. On the GUI thread.
void StopDesktopShell();

}  // namespace kro::ui

#endif  // PLATFORM_UI_DESKTOP_SHELL_WX_H_
