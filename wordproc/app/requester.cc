/*
 * Asks the user questions through message boxes and keeps the disabled and checked state of
 * command definitions. HostRequest just packs its further arguments for HostRequestV, which reads
 * them as the operation demands: a state change rewrites the command's state byte, a question goes
 * on to RequesterShow, and other numbers answer 1 with the arguments unread. RequesterShow picks
 * the buttons from the choice list and turns the pressed button into 0, 1 or 2.
 */
#include "wordproc/app/requester.h"

#include <strings.h>

#include <string>

#include "core/definitions.h"
#include "core/events.h"
#include "core/registry.h"
#include "platform/win/prompts.h"
#include "wordproc/app/catalogue.h"

namespace scrivane {
namespace {

constexpr const char kYes[] = "yes";
constexpr char kChoiceSeparator = '|';

int Show(const char* text, UINT type) {
  return MessageBoxA(nullptr, text != nullptr ? text : "", kRequesterTitle, type);
}

}  // namespace

int RequesterCountChoices(const char* choices) {
  std::string list(choices != nullptr ? choices : "");
  if (list.size() > static_cast<size_t>(kChoiceListMax)) list.resize(kChoiceListMax);
  // The text before the first bar is the first choice; each bar that is not
  // the last character starts one more, up to the third.
  int count = 1;
  // "a|b|c|d" stops at 3, and "||" gives 2 because its second bar is the last character.
  for (size_t i = 0; i < list.size() && count < 3; ++i) {
    if (list[i] == kChoiceSeparator && i + 1 < list.size()) ++count;
  }
  return count;
}

void RequesterShow(int32_t* result, const char* text, const char* choices, const char* extra) {
  // Stored before the box opens, so code that looks at the result while the modal box is up reads
  // 0.
  if (result != nullptr) *result = 0;
  int32_t answer = kRequesterNo;
  if (choices == nullptr) {
    Show(text, MB_OK);
  } else if (strcasecmp(choices, kChoiceFormat) == 0) {
    if (extra != nullptr && strcasecmp(extra, kYes) == 0) {
      answer = Show(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? kRequesterYes : kRequesterNo;
    } else {
      answer = Show(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK ? kRequesterYes : kRequesterNo;
    }
  } else {
    switch (RequesterCountChoices(choices)) {
      case 1:
        Show(text, MB_OK);
        break;
      case 2:
        answer = Show(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? kRequesterYes : kRequesterNo;
        break;
      default:
        switch (Show(text, MB_YESNOCANCEL | MB_ICONQUESTION)) {
          case IDYES:
            answer = kRequesterYes;
            break;
          case IDNO:
            answer = kRequesterSecond;
            break;
          // Cancel ends here, and so does a box that could not be shown, which MessageBoxA reports
          // as 0.
          default:
            answer = kRequesterNo;
            break;
        }
        break;
    }
  }
  if (result != nullptr) *result = answer;
}

int32_t HostRequestV(void* target, int32_t operation, intptr_t a, intptr_t b, va_list args) {
  (void)target;
  switch (operation) {
    case kHostCommandState: {
      auto* def = reinterpret_cast<CommandDef*>(a);
      if (def == nullptr) {
        const char* name = va_arg(args, const char*);
        if (name != nullptr) def = CommandFindDef(name);
        if (def == nullptr) return 0;
      }
      // The two flags are cleared and set anew while the other bits stay. For example 0xFE with
      // the disable bit becomes 0xF8, then 0xFA, and 0xFB because the command is watched.
      uint8_t state = def->state & static_cast<uint8_t>(~(kCommandStateDisabled | kCommandStateChecked));
      if (b & kRequestDisable) state |= kCommandStateDisabled;
      if (b & kRequestCheck) state |= kCommandStateChecked;
      if (state & kCommandStateWatched) state |= kCommandStateChanged;
      def->state = state;
      return 0;
    }
    case kHostRequester: {
      const char* text = va_arg(args, const char*);
      const char* choices = va_arg(args, const char*);
      // Only the two-choice format reads an extra text; the others may not
      // pass one.
      const char* extra = nullptr;
      if (choices != nullptr && strcasecmp(choices, kChoiceFormat) == 0) extra = va_arg(args, const char*);
      RequesterShow(reinterpret_cast<int32_t*>(a), text, choices, extra);
      return 0;
    }
    default:
      return 1;
  }
}

// Just the queue-empty answer gives 0. Another answer from EventPop, an error included, counts as
// an event taken, so a draining loop goes on.
int32_t EventPopOne(void* document) { return EventPop(document) == kErrNoEventPending ? 0 : 1; }

int32_t HostRequest(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  va_list args;
  va_start(args, b);
  int32_t answer = HostRequestV(target, operation, a, b, args);
  va_end(args);
  return answer;
}

}  // namespace scrivane
