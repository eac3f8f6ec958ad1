/*
 * Checks how message boxes, beeps and window flashes behave when no user is there to answer. The
 * fixture tests push answers or defaults into a shared script, call the Win32 functions, then
 * compare the returned button and the recorded prompts. One test puts its own backend in place of
 * the headless one. The last test forks, so that its environment and script changes stay in the
 * child and only an exit status comes back.
 */
#include "platform/win/prompts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kro::win {
namespace {

class PromptsTest : public ::testing::Test {
 protected:
  // The script and the record are shared by the tests, so leftover answers would go to the next
  // test's first box and old entries would upset its counts.
  void SetUp() override { prompt_script::Reset(); }
  void TearDown() override { prompt_script::Reset(); }
};

TEST_F(PromptsTest, ScriptedYesNoCancelAnswersInOrderAndRecordsEachBox) {
  prompt_script::Push({IDYES, IDNO, IDCANCEL});
  const UINT type = MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND;
  EXPECT_EQ(MessageBoxA(nullptr, "Save changes to Letter?", "Scrivane", type), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Second", "Scrivane", type), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Third", "Scrivane", type), IDCANCEL);
  EXPECT_EQ(prompt_script::Pending(), 0u);

  // The record keeps the order of the calls, so entry i belongs to the i-th box.
  const auto shown = prompt_script::Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, PromptKind::kMessageBox);
  EXPECT_EQ(shown[0].text, "Save changes to Letter?");
  EXPECT_EQ(shown[0].caption, "Scrivane");
  EXPECT_EQ(shown[0].type, type);
  EXPECT_EQ(shown[0].answer, IDYES);
  EXPECT_EQ(shown[1].answer, IDNO);
  EXPECT_EQ(shown[2].text, "Third");
  EXPECT_EQ(shown[2].answer, IDCANCEL);
}

TEST_F(PromptsTest, UnscriptedBoxTakesItsDefaultButton) {
  struct Case {
    UINT type;
    int answer;
  };
  // Each type joins a button set with an optional default-button flag. MB_YESNO with MB_DEFBUTTON2
  // must pick the second button, No; without a flag the first button is taken.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},  // the internal-error box: No is the default
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // past the last button: the first
      {0xF, 0},                                   // unknown button set: no box
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << std::hex << c.type;
  }
}

TEST_F(PromptsTest, DefaultPerButtonSetCanBeSet) {
  prompt_script::SetDefault(MB_YESNO, IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_OKCANCEL), IDOK);
  // An answer of 0 takes the override away, so the box falls back to its first button.
  prompt_script::SetDefault(MB_YESNO, 0);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNO), IDYES);
}

TEST_F(PromptsTest, ScriptedAnswerThatDoesNotFitIsSpentAndDefaultUsed) {
  // An OK-only box cannot return IDYES, so that entry is used up and the default taken. Were it
  // left in the queue, the second box would meet IDYES instead of IDCANCEL.
  prompt_script::Push({IDYES, IDCANCEL});
  EXPECT_EQ(MessageBoxA(nullptr, "Done.", "Scrivane", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "Go?", "Scrivane", MB_OKCANCEL), IDCANCEL);
}

TEST_F(PromptsTest, NullTextAndCaption) {
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK | MB_ICONHAND), IDOK);
  const auto shown = prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "");
  EXPECT_EQ(shown[0].caption, "Error");
}

TEST_F(PromptsTest, BeepsAndFlashesAreRecorded) {
  EXPECT_TRUE(MessageBeep(0xFFFFFFFFu));
  // The handle is only stored and compared here, so it need not name a real window.
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  FlashWindow(window, FALSE);
  const auto shown = prompt_script::Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, PromptKind::kBeep);
  EXPECT_EQ(shown[0].type, 0xFFFFFFFFu);
  EXPECT_EQ(shown[1].kind, PromptKind::kFlash);
  EXPECT_EQ(shown[1].owner, window);
}

// Answers IDNO, unlike the IDYES default of a plain MB_YESNO box, so the result shows which
// backend was asked.
class FixedBackend : public PromptBackend {
 public:
  int ShowMessageBox(HWND, std::string_view text, std::string_view caption, UINT) override {
    last = std::string(caption) + "|" + std::string(text);
    return IDNO;
  }
  void Beep(UINT) override { ++beeps; }
  bool Flash(HWND, bool) override { return true; }
  std::string last;
  int beeps = 0;
};

TEST_F(PromptsTest, InstalledBackendReplacesHeadlessUntilRemoved) {
  FixedBackend backend;
  EXPECT_EQ(SetPromptBackend(&backend), nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "Pagekeep", MB_YESNO), IDNO);
  MessageBeep(MB_OK);
  EXPECT_TRUE(FlashWindow(nullptr, TRUE));
  EXPECT_EQ(backend.last, "Pagekeep|Quit?");
  EXPECT_EQ(backend.beeps, 1);
  EXPECT_TRUE(prompt_script::Shown().empty());
  // The backend lives on this test's stack, so it must be removed before the test returns. The
  // checks above are EXPECT, not ASSERT, since an early return would leave a dangling pointer
  // installed.
  EXPECT_EQ(SetPromptBackend(nullptr), &backend);
  EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "Pagekeep", MB_YESNO), IDYES);
}

TEST(PromptNames, AnswerFromNameReadsScriptWords) {
  struct Case {
    const char* name;
    int answer;
  };
  // Case, blanks at the ends and the "ID" prefix do not matter, and numbers work too. The result 0
  // means that the word names no answer.
  const Case cases[] = {{"IDYES", IDYES}, {"yes", IDYES}, {" No ", IDNO}, {"idcancel", IDCANCEL},
                        {"OK", IDOK},     {"6", IDYES},   {"7", IDNO},    {"8", 0},
                        {"maybe", 0},     {"", 0},        {"6x", 0},      {"RETRY", IDRETRY}};
  for (const Case& c : cases) EXPECT_EQ(AnswerFromName(c.name), c.answer) << c.name;
}

// A child process reads its answers from the file named by KRO_PROMPT_SCRIPT.
TEST(PromptScriptFile, ChildTakesAnswersFromFile) {
  char path[] = "/tmp/kro_prompt_scriptXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // fork.
  std::ofstream(path) << "# answers\nNO\n\nIDCANCEL\nbogus\n";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("KRO_PROMPT_SCRIPT", path, 1);
    prompt_script::Reset();  // the file is read on the next prompt
    const int a = MessageBoxA(nullptr, "one", "t", MB_YESNO);
    const int b = MessageBoxA(nullptr, "two", "t", MB_YESNOCANCEL);
    const int c = MessageBoxA(nullptr, "three", "t", MB_YESNO);
    // The third box gets IDYES because "bogus" is no answer and the default applies. _exit ends
    // the child without running the test program's exit handlers.
    _exit(a == IDNO && b == IDCANCEL && c == IDYES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::remove(path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kro::win
