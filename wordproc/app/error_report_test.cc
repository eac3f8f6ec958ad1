#include "wordproc/app/error_report.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/app/requester.h"

namespace scrivane {
namespace {

namespace script = kro::win::prompt_script;

// The program's host service as far as these tests need it: the requester
// operations go to HostRequest. Counts its calls.
int g_service_calls = 0;
intptr_t ForwardingService(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  ++g_service_calls;
  va_list args;
  va_start(args, b);
  int32_t answer = HostRequestV(target, operation, a, b, args);
  va_end(args);
  return answer;
}

// A host service whose requester fails after setting the answer slot.
intptr_t FailingService(void*, int32_t, intptr_t a, intptr_t, ...) {
  ++g_service_calls;
  if (a != 0) *reinterpret_cast<int32_t*>(a) = 1;
  return 1;
}

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script::Reset();
    g_service_calls = 0;
    previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&ForwardingService));
  }
  void TearDown() override {
    KROSetVariable(KROV_HOSTSERVICE, previous_);
    script::Reset();
  }
  intptr_t previous_ = 0;
  // Any non-null value stands for a document: the requester does not read it.
  void* document() { return &document_; }

  std::vector<std::string> ShownTexts() {
    std::vector<std::string> texts;
    for (const auto& record : script::Shown()) texts.push_back(record.text);
    return texts;
  }

 private:
  int document_ = 0;
};

TEST_F(ErrorReportTest, CodesShowTheirCatalogueTexts) {
  struct Case {
    int32_t code;
    int32_t argument;
    const char* text;
  };
  const Case cases[] = {
      {kErrorOutOfMemory, 0, "Error: not enough memory!"},
      {kErrorCannotOpenDocument, 0, "Error: Cannot open document."},
      {kErrorFile, 0, "File Error"},
      {kErrorBadChunkFile, 0, "Incorrect IFF file."},
      {kErrorCannotPrint, 0, "Cannot print."},
      {kErrorCannotSave, 0, "Cannot save document."},
      {kErrorCode11, 0, ""},
      {kErrorCode7, 0, ""},
      {kErrorTextNotFound, 0, "Text not found"},
      {kErrorWordstock, 0, "Cannot open Wordstock."},
      {kErrorEndOfText, 0, "End of text reached."},
      {kErrorMergeDataFile, 0, "Cannot open mail merge data file"},
      // The placeholder of the count is filled, not shown raw.
      {kErrorReplaced, 12, "Replaced 12 occurrence(s)"},
      // No word comes with an error code.
      {kErrorSpeltCorrectly, 0, "The word is\nspelt correctly."},
      // Codes without a text of their own name the code.
      {3, 0, "An unexpected error occurred (code 3)."},
      {-7, 0, "An unexpected error occurred (code -7)."},
  };
  for (const Case& c : cases) {
    script::Reset();
    ErrReportCode(c.code, c.argument, document());
    ASSERT_EQ(ShownTexts(), std::vector<std::string>{c.text}) << c.code;
    EXPECT_EQ(script::Shown()[0].type, MB_OK) << c.code;
  }
}

TEST_F(ErrorReportTest, NothingIsShownWithoutADocument) {
  ErrReportCode(kErrorFile, 0, nullptr);
  ErrShowText("text", nullptr, nullptr);
  EXPECT_EQ(RequesterChoice("question", nullptr, "yes", "no", nullptr), 2);
  EXPECT_TRUE(script::Shown().empty());
}

TEST_F(ErrorReportTest, SecondTextJoinsOnlyWhenBothFit) {
  struct Case {
    size_t first;
    size_t second;
    bool joined;
  };
  const Case cases[] = {{10, 10, true},  {385, 10, true}, {386, 10, false}, {390, 10, false},
                        {397, 0, false}, {398, 0, false}, {500, 1, false}};
  for (const Case& c : cases) {
    script::Reset();
    std::string first(c.first, 'a'), second(c.second, 'b');
    ErrShowText(first.c_str(), second.c_str(), document());
    std::string expected = c.joined ? first + "\n" + second : first;
    ASSERT_EQ(ShownTexts(), std::vector<std::string>{expected}) << c.first << "+" << c.second;
  }
}

TEST_F(ErrorReportTest, ChoiceAnswers) {
  struct Case {
    const char* first;
    int user_answer;
    UINT type;
    int32_t result;
  };
  const Case cases[] = {
      {"yes", IDYES, MB_YESNO | MB_ICONQUESTION, 1},
      {"yes", IDNO, MB_YESNO | MB_ICONQUESTION, 2},
      {"ok", IDOK, MB_OKCANCEL | MB_ICONQUESTION, 1},
      {"ok", IDCANCEL, MB_OKCANCEL | MB_ICONQUESTION, 2},
  };
  for (const Case& c : cases) {
    script::Reset();
    script::Push(c.user_answer);
    EXPECT_EQ(RequesterChoice("Delete double word:\n'the'?", nullptr, c.first, "no", document()), c.result);
    auto shown = script::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, c.type);
    EXPECT_EQ(shown[0].text, "Delete double word:\n'the'?");
  }
}

TEST_F(ErrorReportTest, RequestersGoThroughTheHostService) {
  ErrShowText("note", nullptr, document());
  script::Push(IDYES);
  EXPECT_EQ(RequesterChoice("question", nullptr, "yes", "no", document()), 1);
  EXPECT_EQ(g_service_calls, 2);
  EXPECT_EQ(script::Shown().size(), 2u);
  // A failing service is the second choice, whatever it left in the answer.
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&FailingService));
  EXPECT_EQ(RequesterChoice("question", nullptr, "yes", "no", document()), 2);
  ErrShowText("note", nullptr, document());
  EXPECT_EQ(g_service_calls, 4);
  // No service at all: nothing is shown and the answer is the second choice.
  KROSetVariable(KROV_HOSTSERVICE, 0);
  EXPECT_EQ(RequesterChoice("question", nullptr, "yes", "no", document()), 2);
  EXPECT_EQ(script::Shown().size(), 2u);
}

}  // namespace
}  // namespace scrivane
