// The C++ face of the process-wide prompt state kept by libkrouser.so.
#include "platform/win/prompts.h"

namespace kro::win {

// Returns null if the headless backend was answering by default; passing that null back later
// restores it.
PromptBackend* SetPromptBackend(PromptBackend* backend) { return KroPromptSetBackend(backend); }
PromptBackend* HeadlessPromptBackend() { return KroPromptHeadless(); }

namespace prompt_script {

void Push(int answer) { KroPromptScriptPush(answer); }

void Push(std::initializer_list<int> answers) {
  // Each answer is queued by a separate call, so pushes from another thread can land in between.
  for (int answer : answers) KroPromptScriptPush(answer);
}

void SetDefault(UINT button_set, int answer) { KroPromptScriptSetDefault(button_set, answer); }

void Reset() { KroPromptScriptReset(); }

std::vector<PromptRecord> Shown() {
  std::vector<PromptRecord> records;
  // A lambda without captures converts to the plain function pointer needed here, so the vector
  // travels as `context`. Records are copied because the pointers refer to the backend's own list.
  KroPromptScriptVisit(
      [](void* context, const PromptRecord* record) {
        static_cast<std::vector<PromptRecord>*>(context)->push_back(*record);
      },
      &records);
  return records;
}

size_t Pending() { return KroPromptScriptPending(); }

}  // namespace prompt_script
}  // namespace kro::win
