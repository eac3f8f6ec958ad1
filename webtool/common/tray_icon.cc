/*
 * Hands the tray icon calls to the desktop shell, with an empty tip in place of null.
 */
#include "webtool/common/tray_icon.h"

namespace webtool {

void tray_icon_set(HWND window, UINT id, HICON icon, const char* tip) {
  kro::win::Shell().AddTrayIcon(window, id, icon, tip != nullptr ? kro::win::TrayTip(tip) : std::string());
}

void tray_icon_remove(HWND window, UINT id) { kro::win::Shell().RemoveTrayIcon(window, id); }

}  // namespace webtool
