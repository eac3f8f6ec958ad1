/*
 * Checks the requester service with scripted answers instead of real boxes, and its command states
 * with a command registered for the purpose. A box test pushes the user's answer, asks the
 * question and then compares the stored result with the buttons, text and caption the script
 * recorded. The state and event tests use a second fixture, whose probe command claims one event
 * and counts its deliveries. The last test feeds the choice counter alone.
 */
#include "wordproc/app/requester.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/definitions.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "core/testing/recording_host.h"
#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/app/catalogue.h"

namespace scrivane {
namespace {

namespace script = kro::win::prompt_script;

class RequesterTest : public ::testing::Test {
 protected:
  // Reset on both sides of a test, so that neither unused answers nor recorded boxes pass from one
  // test to the next.
  void SetUp() override { script::Reset(); }
  void TearDown() override { script::Reset(); }
};

// One box: the choice list and extra text asked, the answer the user gives,
// the buttons and icon expected, and the answer stored.
struct BoxCase {
  const char* name;
  const char* choices;
  const char* extra;
  int user_answer;
  UINT type;
  int32_t stored;
};

TEST_F(RequesterTest, ButtonsAndAnswersFollowTheChoiceList) {
  const BoxCase cases[] = {
      {"NoListOk", nullptr, nullptr, IDOK, MB_OK, 0},
      {"OneChoice", "ok", nullptr, IDOK, MB_OK, 0},
      {"OneChoiceTrailingBar", "ok|", nullptr, IDOK, MB_OK, 0},
      {"TwoYes", "yes|no", nullptr, IDYES, MB_YESNO | MB_ICONQUESTION, 1},
      {"TwoNo", "yes|no", nullptr, IDNO, MB_YESNO | MB_ICONQUESTION, 0},
      {"ThreeYes", "Selected|All Pages|Cancel", nullptr, IDYES, MB_YESNOCANCEL | MB_ICONQUESTION, 1},
      {"ThreeNo", "Selected|All Pages|Cancel", nullptr, IDNO, MB_YESNOCANCEL | MB_ICONQUESTION, 2},
      {"ThreeCancel", "Selected|All Pages|Cancel", nullptr, IDCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION, 0},
      {"EmptyMiddleChoice", "a||b", nullptr, IDNO, MB_YESNOCANCEL | MB_ICONQUESTION, 2},
      {"FourChoices", "a|b|c|d", nullptr, IDCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION, 0},
      {"FormatYesNo", "%S|%S", "YES", IDYES, MB_YESNO | MB_ICONQUESTION, 1},
      {"FormatYesNoNo", "%s|%s", "yes", IDNO, MB_YESNO | MB_ICONQUESTION, 0},
      {"FormatOkCancel", "%s|%s", nullptr, IDOK, MB_OKCANCEL | MB_ICONQUESTION, 1},
      {"FormatCancel", "%s|%s", "ok", IDCANCEL, MB_OKCANCEL | MB_ICONQUESTION, 0},
  };
  for (const BoxCase& c : cases) {
    // Starts the record afresh for the case, which lets the check below demand exactly one box.
    script::Reset();
    script::Push(c.user_answer);
    // A value the service does not store, so an answer left unwritten shows up.
    int32_t stored = -1;
    // This comparison minds the case, so the "%S|%S" row goes straight to RequesterShow. The
    // lower-case rows take the way through the host operation, with one text more than the
    // operation reads.
    if (c.choices != nullptr && std::string(c.choices) == "%s|%s") {
      EXPECT_EQ(HostRequest(nullptr, kHostRequester, reinterpret_cast<intptr_t>(&stored), 0, "Question?",
                            c.choices, c.extra, "no"),
                0);
    } else {
      RequesterShow(&stored, "Question?", c.choices, c.extra);
    }
    EXPECT_EQ(stored, c.stored) << c.name;
    std::vector<kro::win::PromptRecord> shown = script::Shown();
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_EQ(shown[0].type, c.type) << c.name;
    EXPECT_EQ(shown[0].text, "Question?") << c.name;
    EXPECT_EQ(shown[0].caption, kRequesterTitle) << c.name;
    // The pushed answer must have been used up by the one box.
    EXPECT_EQ(script::Pending(), 0u) << c.name;
  }
}

TEST_F(RequesterTest, CoreChoiceListThroughTheHostOperation) {
  script::Push(IDNO);
  int32_t stored = -1;
  EXPECT_EQ(HostRequest(nullptr, kHostRequester, reinterpret_cast<intptr_t>(&stored), 0,
                        "Erase on every page?", CoreMessageText(121)),
            0);
  // No answers 2 just in a three-button box, so this also shows that core text 121 is a list of
  // three or more choices.
  EXPECT_EQ(stored, 2);
}

TEST_F(RequesterTest, NullResultStillShowsTheBox) {
  script::Push(IDOK);
  // The cast matters: a plain 0 would travel as an int where va_arg reads a pointer.
  EXPECT_EQ(HostRequest(nullptr, kHostRequester, 0, 0, "Note", static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(script::Shown().size(), 1u);
}

TEST_F(RequesterTest, OtherOperationsAnswerOneAndShowNothing) {
  // No further arguments are passed here, so the service has to answer before it reads one.
  for (int32_t op : {2, 8, 13, 17, 18, 22, 40, 1000}) {
    EXPECT_EQ(HostRequest(nullptr, op, 0, 0), 1) << op;
  }
  EXPECT_TRUE(script::Shown().empty());
}

// A command registered for the test, claiming one event; it counts the
// events delivered to it.
constexpr char kCommandName[] = "RequesterProbe";
constexpr uint32_t kProbeEvent = KROFourCC("Prbe");
int g_heard = 0;

// Other messages are answered with 0 too, so the probe does not stand in the way of its own
// registration.
int32_t ProbeMsgFunc(void*, int32_t message, void*, intptr_t value) {
  if (message == KROMsgEvent && static_cast<uint32_t>(value) == kProbeEvent) ++g_heard;
  return 0;
}

class RequesterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const KROEventClaim kClaims[] = {{kProbeEvent, 0}, {0, 0}};
    // The event is registered ahead of the command that claims it, and TearDown names them in the
    // opposite order.
    ASSERT_EQ(
        KRORegister(KRORegEvent, TagData{kProbeEvent}, KRORegCommand, reinterpret_cast<TagData>(kCommandName),
                    KRORegMsgFunc, reinterpret_cast<TagData>(&ProbeMsgFunc), KRORegClaims,
                    reinterpret_cast<TagData>(kClaims), TagEnd),
        0);
    command_ = CommandFindDef(kCommandName);
    ASSERT_NE(command_, nullptr);
  }
  void TearDown() override {
    KROUnregister(KRORegCommand, reinterpret_cast<TagData>(kCommandName), KRORegEvent, TagData{kProbeEvent},
                  TagEnd);
  }
  CommandDef* command_ = nullptr;
};

TEST_F(RequesterCommandTest, StateBitsSetDisabledAndChecked) {
  struct Case {
    uint8_t before;
    intptr_t bits;
    uint8_t after;
  };
  // 0x08 with bit 0 gives 0x0B: disabled (2), and changed (1) because the command is watched (8).
  // 0xF6 is not watched, so it loses 4, keeps 2 and gains no mark. 0xFC has neither of the two
  // request bits, so it clears 0x02 to 0.
  const Case cases[] = {
      {0x00, 0, 0x00}, {0x00, 1, 0x02}, {0x00, 2, 0x04}, {0x00, 3, 0x06}, {0x06, 0, 0x00},    {0x08, 1, 0x0B},
      {0x08, 0, 0x09}, {0x01, 2, 0x05}, {0xF6, 1, 0xF2}, {0xFE, 1, 0xFB}, {0x02, 0xFC, 0x00},
  };
  for (const Case& c : cases) {
    command_->state = c.before;
    EXPECT_EQ(HostRequest(nullptr, kHostCommandState, reinterpret_cast<intptr_t>(command_), c.bits), 0);
    EXPECT_EQ(command_->state, c.after) << int(c.before) << " with " << c.bits;
  }
}

TEST_F(RequesterCommandTest, CommandFoundByName) {
  command_->state = 0;
  EXPECT_EQ(HostRequest(nullptr, kHostCommandState, 0, kRequestDisable, kCommandName), 0);
  EXPECT_EQ(command_->state, kCommandStateDisabled);
  // An unknown name changes nothing and still answers 0.
  EXPECT_EQ(HostRequest(nullptr, kHostCommandState, 0, kRequestCheck, "NoSuchCommand"), 0);
  // A null name leaves no command to change, which is not an error either.
  EXPECT_EQ(HostRequest(nullptr, kHostCommandState, 0, kRequestCheck, static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(command_->state, kCommandStateDisabled);
}

TEST_F(RequesterCommandTest, EventPopOneDrainsTheQueue) {
  kro::testing::RecordingHost host;
  kro::testing::TestDocument document;
  ASSERT_EQ(VariablesConstruct(&document, 0), 0);
  g_heard = 0;
  EXPECT_EQ(EventPopOne(&document), 0);
  // Raises two events with one call, the list ending at the 0; the probe claims just the first of
  // them.
  ASSERT_EQ(EventsRaise(&document, kProbeEvent, KROFourCC("Else"), 0), 0);
  EXPECT_EQ(EventPopOne(&document), 1);
  EXPECT_EQ(g_heard, 1);
  EXPECT_EQ(EventPopOne(&document), 1);  // an event nobody claims is taken too
  EXPECT_EQ(g_heard, 1);
  EXPECT_EQ(EventPopOne(&document), 0);
  VariablesDestruct(&document, 0);
}

TEST(RequesterChoices, CountingFollowsTheBars) {
  struct Case {
    const char* list;
    int count;
  };
  // An empty first choice counts, so "|b" gives 2; a bar at the very end starts none, so "a|b|"
  // gives 2 as well.
  const Case cases[] = {
      {"", 1},     {"a", 1},     {"a|", 1},      {"a|b", 2},  {"|b", 2},
      {"a||b", 3}, {"a|b|c", 3}, {"a|b|c|d", 3}, {"a|b|", 2}, {"||", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(RequesterCountChoices(c.list), c.count) << c.list;
  // A list is cut at 499 characters: a bar beyond that starts no choice.
  std::string long_list(499, 'x');
  // The bar stands at index 499, just past the cut.
  EXPECT_EQ(RequesterCountChoices((long_list + "|y").c_str()), 1);
  // Index 497 leaves one character behind the bar within the 499 kept. At index 498 the bar would
  // be the last character and count for nothing.
  long_list[497] = '|';
  EXPECT_EQ(RequesterCountChoices(long_list.c_str()), 2);
}

}  // namespace
}  // namespace scrivane
