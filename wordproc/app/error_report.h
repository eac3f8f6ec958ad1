// Reporting error codes and asking two-choice questions.
//
// The program's readers, the spelling glue, mail merge and the index and list
// generators report failures by error code; each code maps to a text of the
// core or the program catalogue, shown in a one-button requester (requester.h)
// of the document's host service. The document is the host service's target;
// with no document nothing is shown.
#ifndef WORDPROC_APP_ERROR_REPORT_H_
#define WORDPROC_APP_ERROR_REPORT_H_

#include <cstdint>
#include <string>

namespace scrivane {

// The program's error codes. Codes 7, 11, 12, 27 and 28 have empty texts and
// show an empty requester.
enum ErrorCode : int32_t {
  kErrorOutOfMemory = 0,
  kErrorCannotOpenDocument = 1,
  kErrorFile = 5,
  kErrorCode7 = 7,
  kErrorTextNotFound = 8,
  kErrorReplaced = 9,
  kErrorBadChunkFile = 10,
  kErrorCode11 = 11,
  kErrorCode12 = 12,
  kErrorSpellerInUse = 13,
  kErrorPhonetics = 14,
  kErrorThesaurusOpen = 15,
  kErrorThesaurusInit = 16,
  kErrorWordstock = 17,
  kErrorCoreLexicon = 18,
  kErrorSpeltCorrectly = 19,
  kErrorSpellerEnvironment = 20,
  kErrorSpellerInit = 21,
  kErrorUserDictionary = 22,
  kErrorEndOfText = 23,
  kErrorCannotPrint = 24,
  kErrorMergeDataFile = 25,
  kErrorCannotSave = 26,
  kErrorCode27 = 27,
  kErrorCode28 = 28,
};

// The requester's text limits: a first text of kShownTextAlone characters or
// more is shown alone as it is; a second text is joined (after a line break)
// only while both together stay below kJoinedTextLimit characters.
constexpr size_t kShownTextAlone = 398;
constexpr size_t kJoinedTextLimit = 396;

// The text shown for an error code: the core catalogue's for the core codes,
// else ErrorCodeText's.
std::string ErrorReportText(int32_t code, int32_t argument);
// The program-catalogue part: the text for a program code, with a "%d" filled
// with argument; a generic text naming the code for a code without one.
std::string ErrorCodeText(int32_t code, int32_t argument);

// Shows the text of an error code for the document.
void ErrReportCode(int32_t code, int32_t argument, void* document);
// Shows text (and second, when given and both fit) with an OK button.
void ErrShowText(const char* text, const char* second, void* document);
// Asks a question with two choices ("yes" and "no" give Yes and No buttons,
// anything else OK and Cancel). 1 when the user took the first choice, 2
// otherwise, also when there is no document or the requester failed.
int32_t RequesterChoice(const char* text, const char* second, const char* first_choice,
                        const char* second_choice, void* document);

}  // namespace scrivane

#endif  // WORDPROC_APP_ERROR_REPORT_H_
