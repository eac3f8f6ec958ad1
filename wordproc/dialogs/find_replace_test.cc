// Find next, Replace and Replace All on a laid-out story of a real world,
// with the find state the Replace dialog leaves in the document.
#include "wordproc/dialogs/find_replace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wordproc/app/find_data.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

// The show_text service is a plain function pointer, so its lambda cannot capture the fixture and
// finds the list through this global.
std::vector<std::string>* g_shown = nullptr;

// Replaces one text service to collect the messages shown to the user, and leaves the other
// services as they are in the program.
class FindReplaceTest : public testing::DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // When the base set-up failed or was skipped, nothing is installed and g_shown stays null,
    // which TearDown reads as nothing to restore.
    if (HasFatalFailure() || IsSkipped()) return;
    saved_ = TextGetServices();
    TextServices services = saved_;
    services.show_text = [](const char* text, DocRecord*) { g_shown->push_back(text); };
    g_shown = &shown;
    TextSetServices(&services);
  }
  void TearDown() override {
    // The saved services go back before the fixture and its list are destroyed, as the replaced
    // call would otherwise write through a pointer to a dead list.
    if (g_shown == &shown) {
      TextSetServices(&saved_);
      g_shown = nullptr;
    }
    DialogsTest::TearDown();
  }
  // The find state the dialog's request leaves in the document.
  void Ask(const char* find, const char* replace, uint8_t backward = 0, uint8_t whole = 0,
           uint8_t match = 0) {
    data.match_case = match;
    data.whole_word = whole;
    data.backward = backward;
    FindDataSetText(record, &data, find, replace);
  }
  // Building a story may already have recorded some, so the tests compare this count before and
  // after a step rather than with a fixed number.
  int Changes() { return host->recording().Count(4); }
  // Selection ends are kept as line and offset, so each is turned into an index in its paragraph
  // before the text is cut out. A selection across paragraphs gives a marker that no test expects,
  // and an empty one gives "".
  std::string Selected() {
    if (story->sel_start.para != story->sel_end.para) return "<paragraphs>";
    const std::string text = ParaText(story->sel_start.para);
    const int32_t from =
        PlaceOf(story, story->sel_start.para, story->sel_start.line, story->sel_start.offset).index;
    const int32_t to = PlaceOf(story, story->sel_end.para, story->sel_end.line, story->sel_end.offset).index;
    return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }

  FindData data;
  std::vector<std::string> shown;
  TextServices saved_{};
};

TEST_F(FindReplaceTest, GetTakesTheSelectionOrTheLastFindText) {
  Build({"one\ttwo three"});
  std::snprintf(record->find_text, sizeof record->find_text, "%s", "earlier");
  std::snprintf(record->replace_text, sizeof record->replace_text, "%s", "other");
  record->find_match_case = 1;
  record->find_backward = 1;
  FindBlock block{};
  ASSERT_EQ(FindDataGet(world, &block), 0);
  EXPECT_STREQ(block.find, "earlier") << "no selection: the last find text";
  EXPECT_STREQ(block.replace, "other");
  EXPECT_EQ(block.match_case, 1);
  EXPECT_EQ(block.direction, 1);
  FindBlock second{};
  EXPECT_EQ(FindDataGet(world, &second), 1) << "one block at a time";
  EXPECT_EQ(FindDataFree(&block), 0);

  // A selection becomes the find text in find notation, and the last one.
  Select(0, 0, 0, 7);
  ASSERT_EQ(FindDataGet(world, &block), 0);
  EXPECT_STREQ(block.find, "one\\ttwo");
  EXPECT_STREQ(record->find_text, "one\\ttwo");
  FindDataFree(&block);

  // A long selection is cut to fit the field.
  Fresh();
  Build({std::string(80, 'x')});
  Select(0, 0, 0, 80);
  ASSERT_EQ(FindDataGet(world, &block), 0);
  const size_t kept = std::strlen(block.find);
  // The exact cut is left open. The 50-byte field limits it to 49 characters, at least 40 must
  // survive, and they must be the selected ones.
  EXPECT_GE(kept, 40u);
  EXPECT_LE(kept, 49u);
  EXPECT_EQ(std::string(block.find), std::string(kept, 'x'));
  FindDataFree(&block);

  // Without an active frame every operation must answer 1, including Replace All, whose count
  // argument is left out here.
  world->active = nullptr;
  EXPECT_EQ(FindDataGet(world, &block), 1) << "no text frame";
  EXPECT_EQ(FindNextInDocument(world), 1);
  EXPECT_EQ(FindDataReplace(world, &data), 1);
  EXPECT_EQ(FindDataReplaceAll(world, &data), 1);
}

TEST_F(FindReplaceTest, FindNextSelectsTheMatchAndChangesNothing) {
  Build({"alpha beta alpha"});
  const std::vector<std::string> steps = UndoNames();
  const int changes = Changes();
  Ask("alpha", "");
  // The caret stands inside the first "alpha", so the search passes that one and selects the
  // second, which runs from 11 to 16. The caret ends behind the match.
  Caret(0, 1);
  EXPECT_EQ(FindDataFindNext(world, &data), 0);
  EXPECT_EQ(Selected(), "alpha");
  EXPECT_EQ(CaretIndex(), 16);
  EXPECT_EQ(Changes(), changes) << "finding is no change";
  EXPECT_EQ(UndoNames(), steps);

  // Upwards from there finds the first one; nothing further up.
  Ask("alpha", "", 1);
  // The search upwards starts right in front of the second match and finds the one at 0. This time
  // the caret ends at the front of the match.
  Caret(0, 11);
  FindDataFindNext(world, &data);
  EXPECT_EQ(CaretIndex(), 0);
  EXPECT_EQ(Selected(), "alpha");

  // An empty find text does not search.
  Ask("", "");
  Caret(0, 3);
  EXPECT_EQ(FindDataFindNext(world, &data), 0);
  EXPECT_EQ(CaretIndex(), 3);
  EXPECT_EQ(Selected(), "");
}

TEST_F(FindReplaceTest, ReplaceChangesOnlyASelection) {
  Build({"cat and cat"});
  Ask("cat", "dog");
  const int changes = Changes();
  Caret(0, 0);
  EXPECT_EQ(FindDataReplace(world, &data), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"cat and cat"})) << "nothing selected: nothing replaced";
  // With nothing selected Replace still answers 0, so the unchanged count is what shows that no
  // change was reported.
  EXPECT_EQ(Changes(), changes);
  // What the dialog's Replace does: replace, then search.
  FindDataFindNext(world, &data);
  EXPECT_EQ(Selected(), "cat");
  FindDataReplace(world, &data);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"dog and cat"}));
  // Exactly one more: the search before the replacement reported nothing.
  EXPECT_EQ(Changes(), changes + 1);
  FindDataFindNext(world, &data);
  // In "dog and cat" the remaining match runs from 8 to 11, so the caret ends at 11.
  EXPECT_EQ(CaretIndex(), 11);
}

// The three flags stand in the order backward, whole word, match case, the same order in which Ask
// takes them.
struct ReplaceAllCase {
  const char* name;
  std::vector<std::string> paras;
  int32_t caret_para, caret_index;
  const char* find;
  const char* replace;
  uint8_t backward, whole, match;
  std::vector<std::string> after;
  int32_t count;
};

TEST_F(FindReplaceTest, ReplaceAllCases) {
  // A run covers the text from the caret in one direction and does not wrap. In "a b a a" with the
  // caret at 2, the "a" at 0 stays and those at 4 and 6 are replaced, so the count is 2. Upwards
  // from 3 in "a a a", those at 2 and 0 are replaced and the last one stays.
  const std::vector<ReplaceAllCase> cases = {
      {"down", {"a b a", "b a"}, 0, 0, "a", "c", 0, 0, 0, {"c b c", "b c"}, 3},
      {"down from the caret", {"a b a a"}, 0, 2, "a", "c", 0, 0, 0, {"a b c c"}, 2},
      {"down into a longer text holding the find text", {"a a a"}, 0, 0, "a", "aa", 0, 0, 0, {"aa aa aa"}, 3},
      {"up into a longer text holding the find text", {"a a a"}, 0, 5, "a", "aa", 1, 0, 0, {"aa aa aa"}, 3},
      {"up from the caret", {"a a a"}, 0, 3, "a", "bb", 1, 0, 0, {"bb bb a"}, 2},
      {"whole words", {"cat concat cat"}, 0, 0, "cat", "dog", 0, 1, 0, {"dog concat dog"}, 2},
      {"match case", {"Cat cat CAT"}, 0, 0, "cat", "dog", 0, 0, 1, {"Cat dog CAT"}, 1},
      {"any case", {"Cat cat CAT"}, 0, 0, "cat", "dog", 0, 0, 0, {"dog dog dog"}, 3},
      {"to nothing", {"xaxax"}, 0, 0, "x", "", 0, 0, 0, {"aa"}, 3},
      {"no match", {"abc"}, 0, 0, "zz", "y", 0, 0, 0, {"abc"}, 0},
  };
  for (const ReplaceAllCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build(c.paras);
    Caret(c.caret_para, c.caret_index);
    Ask(c.find, c.replace, c.backward, c.whole, c.match);
    shown.clear();
    // Starts at -1 so that the case without a match proves that a 0 is really written.
    int32_t count = -1;
    EXPECT_EQ(FindDataReplaceAll(world, &data, &count), 0);
    EXPECT_EQ(Texts(), c.after);
    EXPECT_EQ(count, c.count);
    EXPECT_STORY_OK(story);
    if (c.count > 0) {
      // A run that replaced something shows exactly one message. Only the number in it is checked,
      // since the wording comes from the program's texts.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find(std::to_string(c.count)), std::string::npos) << shown[0];
    } else {
      EXPECT_TRUE(shown.empty()) << "not found reports nothing else";
    }
  }
}

TEST_F(FindReplaceTest, ReplaceAllCountsTheSelectionAsTheFirstMatch) {
  Build({"one two one"});
  // The selected "two" does not match the find text "one", yet it is replaced and counted. The
  // search then goes on downwards to the last "one", so the first one stays and the count is 2.
  Select(0, 4, 0, 7);
  Ask("one", "1");
  int32_t count = 0;
  FindDataReplaceAll(world, &data, &count);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one 1 1"}));
  EXPECT_EQ(count, 2);

  // An empty find text without a selection neither searches nor replaces.
  Fresh();
  Build({"one"});
  Ask("", "x");
  // The count still holds 2 from the run above, so the 0 expected next shows that it is reset even
  // when the call returns early.
  FindDataReplaceAll(world, &data, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace scrivane
