// The frame's help commands and the help pop-up's texts. "What's This?"
// (ID_CONTEXT_HELP) puts the program in help mode: the pointer becomes a
// question mark, and the next click on a menu item or tool bar button asks
// for the help of its command (HID_BASE_COMMAND + the command) instead of
// running it; a click on a window asks the window (WM_HELPHITTEST, the client
// point in the long parameter; its answer is the help context, 0 for the
// frame's own). Escape, or a click outside the program's windows, leaves
// help mode. Help Index and Help Topics open the help's contents, Help
// (F1) the help of the frame.
//
// There is no help file: the help stand-in (WinHelp, dialog.h) shows a
// pop-up with the text the program gives for the context, followed by
// kNoHelpFile, or kNoHelpTopic when the program has no text for it.
#ifndef PLATFORM_UI_CONTEXT_HELP_H_
#define PLATFORM_UI_CONTEXT_HELP_H_

#include <string>

#include "platform/win/win32.h"

namespace kro::ui {

class CFrameWnd;

// The framework's help commands.
constexpr UINT ID_HELP_INDEX = 0xE143;    // 57667
constexpr UINT ID_CONTEXT_HELP = 0xE145;  // 57669, "What's This?"
constexpr UINT ID_HELP = 0xE146;          // 57670
constexpr UINT ID_DEFAULT_HELP = 0xE147;  // 57671, "Help Topics"
constexpr UINT WM_HELPHITTEST = 0x0366;
// Help contexts: a command's, a resource's (frames, dialogs).
constexpr ULONG_PTR HID_BASE_COMMAND = 0x10000;
constexpr ULONG_PTR HID_BASE_RESOURCE = 0x20000;
// WinHelp commands.
constexpr UINT HELP_CONTEXT = 1;
constexpr UINT HELP_INDEX = 3;
constexpr UINT HELP_CONTEXTPOPUP = 8;
constexpr UINT HELP_FINDER = 11;

// The sentence the pop-up ends with.
extern const char kNoHelpFile[];

// Runs one of the four help commands for `frame` (help mode for
// ID_CONTEXT_HELP); FALSE for any other command.
BOOL FrameHelpCommand(CFrameWnd* frame, UINT nID);
// In help mode a command shows its help and leaves help mode: TRUE when it
// was taken so (the command does not run).
BOOL FrameHelpModeCommand(UINT nID);
BOOL FrameInHelpMode();
// Leaves help mode (nothing shown).
void FrameCancelHelpMode();

// The program's texts for help contexts, installed at start-up; the
// function returns an empty text for a context it has nothing for.
typedef std::string (*HelpTextSource)(ULONG_PTR context);
void SetHelpTextSource(HelpTextSource source);
// The text for a context; empty without a source or text.
std::string HelpTextOf(ULONG_PTR context);

}  // namespace kro::ui

#endif  // PLATFORM_UI_CONTEXT_HELP_H_
