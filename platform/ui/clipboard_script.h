// What test scripts do to the clipboard that the program itself never does:
// put another program's text on it.
#ifndef PLATFORM_UI_CLIPBOARD_SCRIPT_H_
#define PLATFORM_UI_CLIPBOARD_SCRIPT_H_

#include <string_view>

namespace kro::ui::clipboard_script {

// Replaces the desktop clipboard's content with `utf8` as plain text, as
// another program would (on wx the X clipboard, headless the store). GUI
// thread only.
void SetForeignText(std::string_view utf8);

}  // namespace kro::ui::clipboard_script

#endif  // PLATFORM_UI_CLIPBOARD_SCRIPT_H_
