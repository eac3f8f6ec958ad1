// The process-wide prompt dispatch and the headless backend (libkrouser.so).
#include "platform/win/prompts.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/export.h"
#include "platform/win/codepage.h"

namespace kro::win {
namespace {

// The newest records kept; older ones are dropped so a long headless run
// does not grow without bound.
constexpr size_t kMaxPromptRecords = 4096;
// Environment variable naming a file of scripted answers.
constexpr const char* kPromptScriptVariable = "KRO_PROMPT_SCRIPT";
// Caption of a box shown without one.
constexpr const char* kDefaultCaption = "Error";
// MB_RETRYCANCEL (5) is the highest set that ButtonsOf knows, so sets 0 to 5 need six slots.
constexpr UINT kButtonSets = MB_RETRYCANCEL + 1;

const char* NameOf(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "CANCEL";
    case IDABORT:
      return "ABORT";
    case IDRETRY:
      return "RETRY";
    case IDIGNORE:
      return "IGNORE";
    case IDYES:
      return "YES";
    case IDNO:
      return "NO";
    default:
      return "none";
  }
}

const char* IconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONEXCLAMATION:
      return "warning";
    case MB_ICONASTERISK:
      return "information";
    default:
      return "none";
  }
}

// Answers boxes without a desktop: first from the queue, then from the default set for the button
// set, then from the box's own default button. One mutex guards the queue, records, defaults and
// file flag; methods ending in Locked expect the caller to hold it.
class HeadlessPrompts final : public PromptBackend {
 public:
  int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override {
    const std::vector<int> buttons = ButtonsOf(type);
    int answer = 0;
    const char* source = "default";
    bool mismatch = false;
    int scripted = 0;
    {
      std::lock_guard lock(mutex_);
      // Runs before the queue is looked at, so file answers count for the very first box. Answers
      // pushed earlier stay ahead of them.
      LoadScriptFileLocked();
      if (!queue_.empty()) {
        scripted = queue_.front();
        // The answer is removed even if it does not fit, so one wrong entry affects one box and
        // does not block the rest.
        queue_.pop_front();
        if (std::find(buttons.begin(), buttons.end(), scripted) != buttons.end()) {
          answer = scripted;
          source = "script";
        } else {
          mismatch = true;
        }
      }
      // Zero means no answer yet, as no button has that value. The check for buttons also protects
      // the index below: the mask allows values past the array's end, but those sets have no
      // buttons.
      if (answer == 0 && !buttons.empty()) {
        const int set_default = defaults_[type & MB_TYPEMASK];
        answer = set_default != 0 ? set_default : DefaultButtonOf(type);
      }
      RecordLocked({PromptKind::kMessageBox, owner, std::string(text), std::string(caption), type, answer});
    }
    // From here on only locals and arguments are used, so the logging runs without the lock.
    std::string buttons_text;
    for (int b : buttons) {
      if (!buttons_text.empty()) buttons_text += '/';
      buttons_text += NameOf(b);
    }
    if (mismatch) {
      std::fprintf(stderr, "[prompt] scripted answer %s does not fit buttons %s; using the default\n",
                   NameOf(scripted), buttons_text.c_str());
    }
    std::fprintf(stderr, "[prompt] %s: %s [%s, icon %s] -> %s (%s)\n", Cp1252ToUtf8(caption).c_str(),
                 Cp1252ToUtf8(text).c_str(), buttons_text.empty() ? "no buttons" : buttons_text.c_str(),
                 IconName(type), NameOf(answer), source);
    return answer;
  }

  void Beep(UINT type) override {
    {
      std::lock_guard lock(mutex_);
      RecordLocked({PromptKind::kBeep, nullptr, {}, {}, type, 0});
    }
    std::fprintf(stderr, "[prompt] beep\n");
  }

  bool Flash(HWND window, bool invert) override {
    std::lock_guard lock(mutex_);
    // The record has no field for the invert flag, so it is kept in `type` as 1 or 0.
    RecordLocked({PromptKind::kFlash, window, {}, {}, invert ? 1u : 0u, 0});
    return false;
  }

  void Push(int answer) {
    std::lock_guard lock(mutex_);
    queue_.push_back(answer);
  }

  void SetDefault(UINT button_set, int answer) {
    // Keeps the index inside defaults_; an unknown set is ignored silently.
    if (button_set >= kButtonSets) return;
    std::lock_guard lock(mutex_);
    defaults_[button_set] = answer;
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    records_.clear();
    for (int& d : defaults_) d = 0;
    // Lets the next box or Pending call read the script file again.
    script_file_read_ = false;
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    // Asking for the count can itself read the script file, so its answers are included even
    // before the first box.
    LoadScriptFileLocked();
    return queue_.size();
  }

  void Visit(void (*visit)(void*, const PromptRecord*), void* context) {
    std::lock_guard lock(mutex_);
    // The callback runs with the mutex held, and the mutex is not recursive: it must not call back
    // into this backend. Reset or a later record may drop the entry, so the pointer should not be
    // kept.
    for (const PromptRecord& r : records_) visit(context, &r);
  }

 private:
  void RecordLocked(PromptRecord record) {
    if (records_.size() == kMaxPromptRecords) records_.pop_front();
    records_.push_back(std::move(record));
  }

  // Reads the answers of the file named by KRO_PROMPT_SCRIPT once, on first use.
  void LoadScriptFileLocked() {
    if (script_file_read_) return;
    // Set before the file is opened, so a missing file is reported once and not at every box.
    script_file_read_ = true;
    const char* path = std::getenv(kPromptScriptVariable);
    if (path == nullptr || *path == '\0') return;
    std::ifstream in(path);
    if (!in) {
      std::fprintf(stderr, "[prompt] cannot read the answer script %s\n", path);
      return;
    }
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
      ++line_number;
      // Counting '\r' as blank lets empty lines of files with Windows line ends be skipped too.
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      // The whole line is taken as the name, so a remark after an answer makes it unknown.
      const int answer = AnswerFromName(line);
      if (answer == 0) {
        std::fprintf(stderr, "[prompt] %s:%d: unknown answer ignored\n", path, line_number);
        continue;
      }
      queue_.push_back(answer);
    }
  }

  std::mutex mutex_;
  std::deque<int> queue_;
  std::deque<PromptRecord> records_;
  int defaults_[kButtonSets] = {};
  bool script_file_read_ = false;
};

HeadlessPrompts& Headless() {
  // Built on first use, and the language makes that happen once even when threads race.
  static HeadlessPrompts headless;
  return headless;
}

// Null stands for the headless backend, so prompts work before anything is installed.
std::atomic<PromptBackend*> g_backend{nullptr};

PromptBackend& Backend() {
  // The acquire load pairs with the exchange in KroPromptSetBackend, so a thread that sees a new
  // backend also sees it fully built.
  PromptBackend* backend = g_backend.load(std::memory_order_acquire);
  return backend != nullptr ? *backend : Headless();
}

}  // namespace
}  // namespace kro::win

using kro::win::Headless;

KRO_EXPORT kro::win::PromptBackend* KroPromptSetBackend(kro::win::PromptBackend* backend) {
  // Swapping in one step means that two threads installing at once each get back the backend they
  // really replaced.
  return kro::win::g_backend.exchange(backend, std::memory_order_acq_rel);
}

KRO_EXPORT kro::win::PromptBackend* KroPromptHeadless() { return &Headless(); }
KRO_EXPORT void KroPromptScriptPush(int answer) { Headless().Push(answer); }

KRO_EXPORT void KroPromptScriptSetDefault(UINT button_set, int answer) {
  Headless().SetDefault(button_set, answer);
}

KRO_EXPORT void KroPromptScriptReset() { Headless().Reset(); }

KRO_EXPORT size_t KroPromptScriptPending() { return Headless().Pending(); }

KRO_EXPORT void KroPromptScriptVisit(void (*visit)(void*, const kro::win::PromptRecord*), void* context) {
  Headless().Visit(visit, context);
}

KRO_EXPORT int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Null must be replaced before it becomes a string_view. A null caption turns into "Error", but
  // an empty one stays empty.
  return kro::win::Backend().ShowMessageBox(owner, text != nullptr ? text : "",
                                            caption != nullptr ? caption : kro::win::kDefaultCaption, type);
}

KRO_EXPORT BOOL MessageBeep(UINT type) {
  kro::win::Backend().Beep(type);
  return TRUE;
}

KRO_EXPORT BOOL FlashWindow(HWND window, BOOL invert) {
  // Any nonzero BOOL counts as true, and the answer is turned back into exactly TRUE or FALSE.
  return kro::win::Backend().Flash(window, invert != FALSE) ? TRUE : FALSE;
}
