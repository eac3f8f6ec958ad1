/*
 * Sends a modal list dialog to the installed backend, or to a process-wide headless one that
 * answers from a queue. Two locks are involved: one guards the choice of backend, the other the
 * headless queue, last spec and count. The script functions act on the headless object even while
 * another backend is installed.
 */
#include "platform/win/choice_dialog.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace kro::win {

namespace {

class Headless : public ChoiceDialogBackend {
 public:
  ChoiceDialogAnswer Run(HWND, const ChoiceDialogSpec& spec) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = spec;
    ++shown_;
    // The spec is recorded and counted before this return; a default answer has ok false, which
    // means Cancel.
    if (queue_.empty()) return {};
    ChoiceDialogAnswer answer = std::move(queue_.front());
    queue_.pop_front();
    std::vector<std::string> kept;
    for (const auto& text : answer.chosen) {
      // With choices A and B and chosen X, B, A, X is skipped; a single-choice dialog then keeps
      // only B.
      if (std::find(spec.choices.begin(), spec.choices.end(), text) == spec.choices.end()) continue;
      kept.push_back(text);
      if (spec.single_choice) break;
    }
    answer.chosen = std::move(kept);
    if (!spec.edit_enabled) answer.edit_text.clear();
    return answer;
  }
  std::mutex mutex_;
  std::deque<ChoiceDialogAnswer> queue_;
  ChoiceDialogSpec last_;
  int shown_ = 0;
};

Headless& TheHeadless() {
  static Headless headless;
  return headless;
}

std::mutex backend_mutex;
ChoiceDialogBackend* backend = nullptr;

}  // namespace

ChoiceDialogBackend* SetChoiceDialogBackend(ChoiceDialogBackend* next) {
  std::lock_guard<std::mutex> lock(backend_mutex);
  ChoiceDialogBackend* old = backend != nullptr ? backend : &TheHeadless();
  backend = next;
  return old;
}

ChoiceDialogAnswer RunChoiceDialog(HWND owner, const ChoiceDialogSpec& spec) {
  ChoiceDialogBackend* use = nullptr;
  {
    // The lock covers only the choice. Holding it through Run would block SetChoiceDialogBackend
    // for as long as a dialog is open.
    std::lock_guard<std::mutex> lock(backend_mutex);
    use = backend != nullptr ? backend : &TheHeadless();
  }
  return use->Run(owner, spec);
}

namespace choice_dialog_script {

void Push(ChoiceDialogAnswer answer) {
  std::lock_guard<std::mutex> lock(TheHeadless().mutex_);
  TheHeadless().queue_.push_back(std::move(answer));
}

ChoiceDialogSpec LastShown() {
  std::lock_guard<std::mutex> lock(TheHeadless().mutex_);
  return TheHeadless().last_;
}

int ShownCount() {
  std::lock_guard<std::mutex> lock(TheHeadless().mutex_);
  return TheHeadless().shown_;
}

void Reset() {
  std::lock_guard<std::mutex> lock(TheHeadless().mutex_);
  TheHeadless().queue_.clear();
  TheHeadless().last_ = {};
  TheHeadless().shown_ = 0;
}

}  // namespace choice_dialog_script

}  // namespace kro::win
