// The requester service: the host service operations that ask the user
// something or tell the shell about command states.
//
// The core library and the program's command handlers never open windows.
// The host service hands its user-interface operations to HostRequest, which
// shows message boxes through the desktop prompt interface (platform/win
// prompts: tests answer them by script) and keeps the enable state of command
// definitions. Everything runs on the user-interface thread; the boxes are
// modal and block the caller until answered.
#ifndef WORDPROC_APP_REQUESTER_H_
#define WORDPROC_APP_REQUESTER_H_

#include <cstdarg>
#include <cstdint>

namespace scrivane {

// Host service operations served here.
enum HostRequestOperation : int32_t {
  kHostCommandState = 7,  // a = CommandDef or null, b = state bits, then the command name
  kHostRequester = 9,     // a = int32_t* answer or null, then text, choices, extra texts
};
// Highest operation number the host service answers itself; every number
// above it goes to HostRequest.
constexpr int32_t kHostLastOwnOperation = 21;

// Flags of a command definition's state byte, kept by this service.
constexpr uint8_t kCommandStateChanged = 1;   // changed since the user interface last looked
constexpr uint8_t kCommandStateDisabled = 2;  // the shell greys the command
constexpr uint8_t kCommandStateChecked = 4;
constexpr uint8_t kCommandStateWatched = 8;  // a user-interface element shows it
// Bits of the state argument of operation 7.
constexpr intptr_t kRequestDisable = 1;
constexpr intptr_t kRequestCheck = 2;

// The caption of every requester.
inline constexpr const char kRequesterTitle[] = "Scrivane";
// Longest choice list that counts; a longer one is cut there.
constexpr int kChoiceListMax = 499;

// Answers of RequesterShow.
constexpr int32_t kRequesterNo = 0;      // also OK of a one-button box, Cancel
constexpr int32_t kRequesterYes = 1;     // also OK of an OK/Cancel box
constexpr int32_t kRequesterSecond = 2;  // No of a Yes/No/Cancel box

// Dispatches host service operations 2, 7, 8, 9, 13, 17, 18 and every number
// above 21; the further arguments are read with va_arg as the operation says
// (texts as const char*). Answers 0 for 7 and 9, 1 for the operations that do
// nothing here and for numbers that are not this service's.
// Operation 7 sets a command's disabled and checked flags from bits 0 and 1 of
// b, and marks it changed when it is watched; with a null, the command is
// found by the name in the first further argument (none: nothing changes).
int32_t HostRequest(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
int32_t HostRequestV(void* target, int32_t operation, intptr_t a, intptr_t b, va_list args);

// Shows one modal box for text and stores the answer through result (when not
// null; it is set to 0 first). choices: null for a plain OK box; "%s|%s" (any
// case) for Yes/No when extra is "yes" (any case), else OK/Cancel; otherwise
// one, two or three choices separated by "|" give OK, Yes/No and
// Yes/No/Cancel. Yes and OK answer 1, Cancel and the single OK 0, No 0 in a
// two-button box and 2 in a three-button box.
void RequesterShow(int32_t* result, const char* text, const char* choices, const char* extra);

// The number of choices RequesterShow sees in a choice list (1 to 3).
int RequesterCountChoices(const char* choices);

// Takes one event off the document's queue and delivers it (the core's
// EventPop): 1 when an event was delivered, 0 when the queue was empty. Callers
// drain a queue by calling it until it answers 0.
int32_t EventPopOne(void* document);

}  // namespace scrivane

#endif  // WORDPROC_APP_REQUESTER_H_
