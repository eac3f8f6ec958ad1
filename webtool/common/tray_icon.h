// The tool's tray icon, shared by the local server and the job runner.
#ifndef WEBTOOL_COMMON_TRAY_ICON_H_
#define WEBTOOL_COMMON_TRAY_ICON_H_

#include "platform/win/desktop_shell.h"

namespace webtool {

// Adds the notification-area icon `id` of `window` with `icon` and the tip
// (cut to 63 characters; empty when null). The icon reports to the window
// with the tray callback message; a left-button press toggles the window.
void tray_icon_set(HWND window, UINT id, HICON icon, const char* tip);
// Deletes the icon `id` of `window`.
void tray_icon_remove(HWND window, UINT id);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_TRAY_ICON_H_
