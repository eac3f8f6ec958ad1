// Scripted answers for dialogs: tests put answers in, a dialog takes the
// oldest out, from any thread.
#ifndef PLATFORM_UI_ANSWER_QUEUE_H_
#define PLATFORM_UI_ANSWER_QUEUE_H_

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace kro::ui {

template <typename Answer>
class AnswerQueue {
 public:
  void Push(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }

  // Moves the oldest answer into *answer; false when none is queued.
  bool Next(Answer* answer) {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return false;
    *answer = std::move(answers_.front());
    answers_.pop_front();
    return true;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
  }

  size_t Pending() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_ANSWER_QUEUE_H_
