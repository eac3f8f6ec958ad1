#include "wordproc/app/error_report.h"

#include <cstring>
#include <string_view>

#include "core/variables.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/requester.h"

namespace scrivane {
namespace {

struct CodeMessage {
  int32_t code;
  uint32_t message;
};

// Codes shown with a core catalogue text.
constexpr CodeMessage kCoreCodes[] = {
    {kErrorOutOfMemory, 505}, {kErrorCannotOpenDocument, 506},
    {kErrorFile, 508},        {kErrorBadChunkFile, 509},
    {kErrorCode11, 531},      {kErrorCode12, 502},
    {kErrorCannotPrint, 507}, {kErrorCannotSave, 510},
    {kErrorCode27, 503},
};

// Codes shown with a program catalogue text.
constexpr CodeMessage kProgramCodes[] = {
    {kErrorCode7, 286},         {kErrorTextNotFound, 268},
    {kErrorReplaced, 269},      {kErrorSpellerInUse, 277},
    {kErrorPhonetics, 278},     {kErrorThesaurusOpen, 279},
    {kErrorThesaurusInit, 280}, {kErrorWordstock, 281},
    {kErrorCoreLexicon, 282},   {kErrorSpellerEnvironment, 283},
    {kErrorSpellerInit, 284},   {kErrorUserDictionary, 285},
    {kErrorEndOfText, 274},     {kErrorMergeDataFile, 288},
    {kErrorCode28, 287},
};

// Shown where a code has no text of its own, and for code 19, whose text
// names a word that an error code cannot carry.
constexpr const char kUnknownErrorText[] = "An unexpected error occurred (code %d).";
constexpr const char kSpeltCorrectlyText[] = "The word is\nspelt correctly.";

constexpr const char kOkChoice[] = "ok";

const CodeMessage* Find(const auto& table, int32_t code) {
  for (const CodeMessage& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Replaces each "%d" of text with the decimal value; the catalogue texts are
// never used as format strings.
std::string FillNumber(std::string_view text, int32_t value) {
  std::string out;
  std::string number = std::to_string(value);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
      out += number;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ShownText(const char* text, const char* second) {
  std::string shown(text != nullptr ? text : "");
  if (shown.size() >= kShownTextAlone || second == nullptr) return shown;
  if (shown.size() + std::strlen(second) < kJoinedTextLimit) {
    shown += '\n';
    shown += second;
  }
  return shown;
}

// Asks the host service (core variable 10) for a requester: operation 9 with
// the answer slot, the text, the choice list and the choice texts. The
// service's own answer, or 1 when no service is installed.
intptr_t AskHostService(void* document, int32_t* answer, const std::string& shown, const char* choices,
                        const char* first, const char* second) {
  auto service = reinterpret_cast<HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  if (service == nullptr) return 1;
  return service(document, kHostRequester, reinterpret_cast<intptr_t>(answer), 0, shown.c_str(), choices,
                 first, second);
}

}  // namespace

std::string ErrorCodeText(int32_t code, int32_t argument) {
  if (code == kErrorSpeltCorrectly) return kSpeltCorrectlyText;
  const CodeMessage* entry = Find(kProgramCodes, code);
  if (entry == nullptr) return FillNumber(kUnknownErrorText, code);
  return FillNumber(ProgramCatalogueText(entry->message), argument);
}

std::string ErrorReportText(int32_t code, int32_t argument) {
  if (const CodeMessage* entry = Find(kCoreCodes, code)) return CoreMessageText(entry->message);
  return ErrorCodeText(code, argument);
}

void ErrReportCode(int32_t code, int32_t argument, void* document) {
  if (document == nullptr) return;
  std::string text = ErrorReportText(code, argument);
  ErrShowText(text.c_str(), nullptr, document);
}

void ErrShowText(const char* text, const char* second, void* document) {
  if (document == nullptr) return;
  std::string shown = ShownText(text, second);
  int32_t answer = 0;
  AskHostService(document, &answer, shown, kOkChoice, nullptr, nullptr);
}

int32_t RequesterChoice(const char* text, const char* second, const char* first_choice,
                        const char* second_choice, void* document) {
  constexpr int32_t kFirst = 1;
  constexpr int32_t kSecond = 2;
  if (document == nullptr) return kSecond;
  std::string shown = ShownText(text, second);
  int32_t answer = 0;
  intptr_t status = AskHostService(document, &answer, shown, kChoiceFormat, first_choice, second_choice);
  return status == 0 && answer != 0 ? kFirst : kSecond;
}

}  // namespace scrivane
