// Desktop prompts: message boxes, beeps and window flashes.
//
// Every prompt of every module of a process goes through one backend, kept by
// the small shared library libkrouser.so so that a program, the shared
// libraries it loads and its tests all see the same one. Until a backend is
// installed (the GUI layer installs its own), the headless backend answers:
// it takes the next answer of its script when one is queued, otherwise the
// default answer of the box's button set; it records every prompt and logs it
// to stderr (as UTF-8).
//
// The headless script can also come from a file named by the environment
// variable KRO_PROMPT_SCRIPT: one answer a line ("IDYES", "YES", "6"…; blank
// lines and lines starting with '#' skipped), read on the first prompt (and
// again on the first after prompt_script::Reset). Tests
// of programs started in a child process use it.
//
// Texts are the system's own 8-bit text (Windows-1252); a backend converts
// them where they meet the desktop.
#ifndef PLATFORM_WIN_PROMPTS_H_
#define PLATFORM_WIN_PROMPTS_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win32.h"

namespace kro::win {

// What a backend must answer. Implementations are called from any thread that
// shows a box; the caller blocks until the box is answered.
class PromptBackend {
 public:
  virtual ~PromptBackend() = default;
  // Shows a modal box. `type` holds the MB_ button, icon, default-button and
  // modality flags. Returns one of IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE,
  // IDYES, IDNO that belongs to the button set, or 0 when no box could be shown.
  virtual int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) = 0;
  // Plays the sound for `type` (0xFFFFFFFF: the simple beep; else an MB_ICON flag).
  virtual void Beep(UINT type) = 0;
  // Flashes the window's caption once; returns whether it was active before.
  virtual bool Flash(HWND window, bool invert) = 0;
};

enum class PromptKind { kMessageBox, kBeep, kFlash };

// One prompt as the headless backend saw it.
struct PromptRecord {
  PromptKind kind = PromptKind::kMessageBox;
  HWND owner = nullptr;
  std::string text;     // message boxes only
  std::string caption;  // message boxes only ("Error" when none was given)
  UINT type = 0;        // MB_ flags of a box, the sound of a beep, invert flag of a flash
  int answer = 0;       // what the box answered
};

// Installs `backend` for the whole process and returns the one it replaces;
// nullptr puts the headless backend back. The caller keeps ownership and must
// keep the backend alive while it is installed.
PromptBackend* SetPromptBackend(PromptBackend* backend);

// The headless backend itself (owned by the process), for a backend that
// takes scripted answers too or hands a box back to it.
PromptBackend* HeadlessPromptBackend();

// The headless backend's script and record. Answers queued here are used in
// order, one per message box; a queued answer that does not belong to the
// box's buttons is not used (the box takes its default and the mismatch is
// logged).
namespace prompt_script {
void Push(int answer);
void Push(std::initializer_list<int> answers);
// Sets the answer for boxes of `button_set` (MB_OK … MB_RETRYCANCEL) when no
// scripted answer is queued; 0 restores the built-in default, which is the
// box's default button (MB_DEFBUTTONn).
void SetDefault(UINT button_set, int answer);
// Empties the queue and the record and restores every default; the next
// prompt reads the KRO_PROMPT_SCRIPT file again.
void Reset();
// Every prompt recorded since the last Reset (at most the newest 4,096).
std::vector<PromptRecord> Shown();
// Number of queued answers not yet used.
size_t Pending();
}  // namespace prompt_script

// The buttons of a button set in order (empty for an unknown set), and the
// default answer that the MB_DEFBUTTONn flag of `type` selects.
std::vector<int> ButtonsOf(UINT type);
int DefaultButtonOf(UINT type);
// The answer for a name as scripts write it ("IDYES", "yes", "6"); 0 when unknown.
int AnswerFromName(std::string_view name);

}  // namespace kro::win

// The process-wide prompt state, exported by libkrouser.so; the functions of
// kro::win above wrap them. Not for direct use.
extern "C" {
kro::win::PromptBackend* KroPromptSetBackend(kro::win::PromptBackend* backend);
kro::win::PromptBackend* KroPromptHeadless();
void KroPromptScriptPush(int answer);
void KroPromptScriptSetDefault(UINT button_set, int answer);
void KroPromptScriptReset();
size_t KroPromptScriptPending();
// Calls `visit` with each recorded prompt, oldest first, under the record's lock.
void KroPromptScriptVisit(void (*visit)(void* context, const kro::win::PromptRecord* record), void* context);
}

// Win32 entry points. The text and caption may be null (caption then "Error").
extern "C" {
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL MessageBeep(UINT type);
BOOL FlashWindow(HWND window, BOOL invert);
}

#endif  // PLATFORM_WIN_PROMPTS_H_
