// The spell-check walk and its block over small documents, with the real
// library and the built English data.
#include "wordproc/dialogs/spell_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "wordproc/dialogs/librarian.h"
#include "wordproc/dialogs/spell_check_dialog.h"
#include "wordproc/dialogs/testing/spell_fixture.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
using testing::SpellTest;

// Holds one open check at a time in block_: Start fills it, the SpellCheck calls rewrite
// block_->word as the walk moves on, and Finish or TearDown frees it.
class SpellCheckTest : public SpellTest {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves a test before its Finish, so a check still open is closed here, ahead
    // of the base fixture's own teardown.
    if (block_) SpellCheckDataFree(world, block_);
    block_ = nullptr;
    SpellTest::TearDown();
  }
  // Starts a check at the caret: the first unknown word, or "" when none.
  std::string Start() {
    // A block still held would be dropped without being freed, so a test calls Finish before a
    // second Start.
    block_ = nullptr;
    if (SpellCheckDataGet(world, &block_) != 0) return "";
    return block_->word;
  }
  // The words a check stops on, going on with Ignore each time.
  std::vector<std::string> Stops() {
    std::vector<std::string> out;
    // w is a copy because Ignore overwrites block_->word. When Start finds nothing, the empty w
    // ends the loop before block_, which may be null, is read. For "Teh cat" and "sat on teh mat"
    // the loop collects Teh, then teh, and the second Ignore answers kSpellTextExhausted.
    for (std::string w = Start(); !w.empty(); w = block_->word) {
      out.push_back(w);
      if (SpellCheckIgnore(world, kIgnoreOnce, block_->word) == kSpellTextExhausted) break;
    }
    Finish();
    return out;
  }
  void Finish() {
    if (block_) SpellCheckDataFree(world, block_);
    // Null tells TearDown that nothing is left to free.
    block_ = nullptr;
  }
  static bool Has(const std::vector<int32_t>& codes, int32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  SpellCheckData* block_ = nullptr;
};

TEST_F(SpellCheckTest, WalkStopsAndAsksAsTheTextSays) {
  const struct {
    const char* name;
    // One string per paragraph. The pound sign's literal is split in two because "\xa35" would be
    // read as a single hex escape.
    std::vector<std::string> text;
    // Replies to the double-word question, where 1 is the first choice. The cases with an empty
    // list expect the text to stay as it was.
    std::vector<int32_t> answers;
    // Doubled words come up as questions and not as stops, so those cases expect an empty list
    // here.
    std::vector<std::string> stops;
    std::vector<std::string> questions;
    std::vector<std::string> after;
  } cases[] = {
      {"double word, yes deletes the second",
       {"the cat sat on on the mat"},
       {1},
       {},
       {"Delete double word:\n'on'?"},
       {"the cat sat on the mat"}},
      {"double word, no keeps it",
       {"the cat sat on on the mat"},
       {},
       {},
       {"Delete double word:\n'on'?"},
       {"the cat sat on on the mat"}},
      {"double word before a full stop",
       {"we sat on the mat mat. then"},
       {1},
       {},
       {"Delete double word:\n'mat'?"},
       {"we sat on the mat. then"}},
      {"not across a paragraph break",
       {"the cat sat on the mat", "mat and cat"},
       {},
       {},
       {},
       {"the cat sat on the mat", "mat and cat"}},
      {"one letter after one blank", {"I saw a a cat"}, {}, {}, {}, {"I saw a a cat"}},
      {"one letter after two blanks",
       {"I saw a  a cat"},
       {},
       {},
       {"Delete double word:\n'a'?"},
       {"I saw a  a cat"}},
      {"unknown words in order",
       {"Teh cat", "sat on teh mat"},
       {},
       {"Teh", "teh"},
       {},
       {"Teh cat", "sat on teh mat"}},
      {"pound sign",
       {"it costs \xa3"
        "5 today"},
       {},
       {},
       {},
       {"it costs \xa3"
        "5 today"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build(c.text);
    // The recorder outlives a case, so its lists are emptied to keep one case's questions and
    // codes out of the next one's comparison.
    rec.questions.clear();
    rec.codes.clear();
    rec.answers.assign(c.answers.begin(), c.answers.end());
    // Stops does the walk, and the expectations after it read what the walk left behind, so it has
    // to come first.
    EXPECT_EQ(Stops(), c.stops);
    EXPECT_EQ(rec.questions, c.questions);
    EXPECT_EQ(Texts(), c.after);
    EXPECT_TRUE(Has(rec.codes, kSpellErrEndOfText)) << "\"End of text reached.\" ends the check";
  }
}

// An edit while the dialog shows a word (a paragraph split above it moves
// every later line down) is seen by the next stop: the check places it where
// a walk that keeps nothing from earlier walks does.
TEST_F(SpellCheckTest, AnEditWhileAWordIsShownMovesTheNextStop) {
  std::vector<std::string> text(30, "a plain line of words");
  // The unknown words sit in paragraphs 2 and 25. Splitting paragraph 0 between the two stops
  // pushes the second one from 25 to 26.
  text[2] = "qwzy one";
  text[25] = "the zqxw two";
  Build(text);
  Caret(0, 0);
  ASSERT_EQ(Start(), "qwzy");
  using Place = std::tuple<int32_t, int32_t, int32_t>;
  const Place shown{story->caret_bottom, story->caret_column, story->caret_frame};
  // The caret goes above qwzy for the split, yet the next stop is expected to be zqxw and not qwzy
  // again.
  Caret(0, 2);
  ASSERT_EQ(TextSplitParagraph(story, frame, 0, 0), 0);
  EXPECT_EQ(SpellCheckIgnore(world, kIgnoreOnce, block_->word), 0);
  ASSERT_EQ(std::string(block_->word), "zqxw");
  const Place cached{story->caret_bottom, story->caret_column, story->caret_frame};
  // With the line cache off, setting the caret to the position it already has works its place out
  // afresh. The cache goes back on before the comparison.
  TextLineCacheUse(0);
  TextSetCaretAt(story->caret.para, story->caret.line, story->caret.offset, 0, story, frame);
  TextLineCacheUse(1);
  EXPECT_EQ(cached, (Place{story->caret_bottom, story->caret_column, story->caret_frame}));
  // Shows that the caret has left the first stop, so the equality above does not merely compare
  // that old place with itself.
  EXPECT_NE(cached, shown);
  Finish();
}

TEST_F(SpellCheckTest, ReplaceAllCoversLaterWordsInAnyCase) {
  Build({"Teh cat, teh dog and TEH end qwzy"});
  ASSERT_EQ(Start(), "Teh");
  // The replacement goes in exactly as given and does not take on the case of the word it
  // replaces: "teh" and "TEH" both become "The".
  EXPECT_EQ(SpellCheckReplace(world, kReplaceAll, block_->word, "The"), 0);
  EXPECT_EQ(std::string(block_->word), "qwzy") << "no stop on the covered words";
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The cat, The dog and The end qwzy"}));
  // Replacing the last unknown word still changes the text. The answer only says that the walk
  // found nothing further, and the word is then empty.
  EXPECT_EQ(SpellCheckReplace(world, kReplaceOnce, block_->word, "quiz"), kSpellTextExhausted);
  EXPECT_STREQ(block_->word, "");
  Finish();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The cat, The dog and The end quiz"}));
  // A new check forgets the pairs.
  Fresh();
  Build({"teh"});
  // A pair kept from the first check would replace the word without a stop, and Start would answer
  // "".
  EXPECT_EQ(Start(), "teh");
}

TEST_F(SpellCheckTest, IgnoreAllLastsOneCheckLearnWritesAtOnce) {
  Build({"zorp and zorp again blorf"});
  ASSERT_EQ(Start(), "zorp");
  EXPECT_EQ(SpellCheckIgnore(world, kIgnoreAll, block_->word), 0);
  EXPECT_EQ(std::string(block_->word), "blorf");
  EXPECT_EQ(SpellCheckLearn(world, block_->word), kSpellTextExhausted);
  Finish();
  // Finish has to come first, because a speller run holds the same library lock that
  // SpellLexiconsAcquire asks for.
  ASSERT_EQ(SpellLexiconsAcquire(record), 1);
  UserDictionaryLoadList(record);
  SpellLexiconsRelease(record);
  EXPECT_STREQ(StringListItem(record, &SpellDoc(record)->user_words, 0), "blorf");
  UserDictionaryListClear(record);
  // The second check starts from the top again. Both zorps stop it because the ignoring has ended,
  // while blorf does not because it was learned.
  Caret(0, 0);
  EXPECT_EQ(Stops(), (std::vector<std::string>{"zorp", "zorp"})) << "ignored until Done only";
}

TEST_F(SpellCheckTest, LearnThenCoveredWordIsReplacedNotLearned) {
  Build({"qwyx blorf qwyx"});
  ASSERT_EQ(Start(), "qwyx");
  EXPECT_EQ(SpellCheckReplace(world, kReplaceAll, block_->word, "quick"), 0);
  ASSERT_EQ(std::string(block_->word), "blorf");
  // Going on from blorf, the walk meets the second qwyx, replaces it through the stored pair
  // without a stop and reaches the end within this one call.
  EXPECT_EQ(SpellCheckLearn(world, block_->word), kSpellTextExhausted);
  Finish();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"quick blorf quick"}));
  ASSERT_EQ(SpellLexiconsAcquire(record), 1);
  UserDictionaryLoadList(record);
  SpellLexiconsRelease(record);
  // A length of 1 shows that the covered qwyx did not reach the user dictionary along with blorf.
  ASSERT_EQ(SListLength(&SpellDoc(record)->user_words), 1);
  EXPECT_STREQ(StringListItem(record, &SpellDoc(record)->user_words, 0), "blorf");
  UserDictionaryListClear(record);
}

TEST_F(SpellCheckTest, SelectionChecksOneWord) {
  Build({"the cat sat on teh mat"});
  // Offsets count from 0 and the end is exclusive: "cat" fills 4 to 6 and "teh" fills 15 to 17.
  Select(0, 4, 0, 7);  // "cat": spelt correctly, no dialog and no message
  SpellCheckData* block = nullptr;
  EXPECT_EQ(SpellCheckDataGet(world, &block), 1);
  EXPECT_TRUE(rec.codes.empty());
  Select(0, 15, 0, 18);  // "teh"
  ASSERT_EQ(Start(), "teh");
  EXPECT_EQ(SpellCheckIgnore(world, kIgnoreOnce, block_->word), kSpellTextExhausted) << "only the selection";
  EXPECT_FALSE(Has(rec.codes, kSpellErrEndOfText));
}

TEST_F(SpellCheckTest, BusyAndSuggestions) {
  Build({"Teh cat"});
  // Set before Start, since the suggestions are already expected at the first stop.
  SpellDoc(record)->make_suggestions = 1;
  ASSERT_EQ(Start(), "Teh");
  ASSERT_NE(block_->suggestions, nullptr);
  EXPECT_STREQ(StringListItem(record, block_->suggestions, 0), "The");
  // A pointer of its own keeps the refused second call from touching block_, which still owns the
  // first check.
  SpellCheckData* second = nullptr;
  EXPECT_EQ(SpellCheckDataGet(world, &second), 1) << "one check per story";
  // Done stores the choice in the document and the preferences.
  block_->make_suggestions = 0;
  EXPECT_EQ(SpellCheckDataApply(world, block_), 0);
  EXPECT_EQ(SpellDoc(record)->make_suggestions, 0);
  // SpellDoc reads the same preference byte when it first makes a document's state.
  EXPECT_EQ(rec.prefs.bytes_r[9], 0);
}

TEST_F(SpellCheckTest, DialogReplacesWithTheFirstSuggestionThenAsksTheDouble) {
  Build({"Teh cat sat on on the mat"});
  SpellDoc(record)->make_suggestions = 1;
  rec.answers = {1};
  std::string unknown, replacement, after;
  // The script is queued before the command runs and stores what it sees in the outer strings,
  // which are compared after the command has returned.
  dialog_script::Push([&](CDialog* d) {
    unknown = d->GetDlgItemText(kSpellUnknown);
    replacement = d->GetDlgItemText(kSpellReplaceWith);
    // This one click replaces Teh, walks on, asks about the doubled "on", takes the queued 1 and
    // reaches the end, which leaves the unknown-word field empty.
    d->GetDlgItem(kSpellReplace)->UserClick();
    after = d->GetDlgItemText(kSpellUnknown);
    // Closing with IDCANCEL does not undo the replacement: the text is still expected to be
    // corrected.
    d->EndDialog(IDCANCEL);
  });
  SpellCheckCommand(record);
  EXPECT_EQ(unknown, "Teh");
  EXPECT_EQ(replacement, "The");
  EXPECT_EQ(after, "");
  EXPECT_EQ(rec.questions, (std::vector<std::string>{"Delete double word:\n'on'?"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The cat sat on the mat"}));
}

TEST_F(SpellCheckTest, TypedWordAlertsOnAnUnknownWord) {
  Build({"recieve"});
  Select(0, 0, 0, 7);
  record->spell_as_you_type = 1;
  // The lexicons are opened apart from the run because an as-you-type SpellerClose leaves them
  // open between words.
  ASSERT_EQ(SpellLexiconsOpen(record), 1);
  ASSERT_EQ(scrivane::SpellerOpen(kSpellerAsYouType, record), 1);
  char word[kSpellWordSize] = "recieve";
  // The answer is 0 although the word is unknown; the alert counted below is the only sign of it.
  EXPECT_EQ(scrivane::SpellCheckRun(word, kWalkTyped, story, frame), 0);
  scrivane::SpellerClose(kSpellerAsYouType, record);
  EXPECT_EQ(rec.alerts, 1);
  EXPECT_FALSE(Has(rec.codes, kSpellErrEndOfText));
  record->spell_as_you_type = 0;
}

// The typing path with the real hooks: AutoCorrect goes first, then the
// check of the finished word, which alerts and lets typing go on.
TEST_F(SpellCheckTest, TypedWordsAreCorrectedThenChecked) {
  // Written before LibrarianDocumentOpened. The pair is the typed form, then its correction, each
  // on its own line.
  std::ofstream(root_ + "/" + kLibrarianFile) << "teh\nthe\n";
  // The services are set for more than this test, so the old ones are kept and put back at the
  // end.
  const TextServices kept = TextGetServices();
  TextServices services = kept;
  services.librarian_lookup = &LibrarianTypedLookup;
  static int tag;
  services.correction_list = &tag;
  services.day_month_list = &tag;
  services.speller_open = &scrivane::SpellerOpen;
  services.speller_close = &scrivane::SpellerClose;
  services.spell_check = &SpellCheckTyped;
  TextSetServices(&services);
  record->autocorrect = record->capitalise_days = 1;
  record->spell_as_you_type = 1;
  LibrarianDocumentOpened(record);
  ASSERT_EQ(SpellLexiconsOpen(record), 1);
  Build({""});
  // Keys go in one at a time because a word counts as finished only when the blank after it is
  // typed. The last word, "it", has no blank after it.
  for (char c : std::string("Teh cat on monday said recieve it")) {
    const char one[2] = {c, 0};
    SelectionKeyInput(world, 0, 0, one, 1);
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{"The cat on Monday said recieve it"}));
  // Teh raises no alert because it has become The before the check sees it; only recieve remains.
  EXPECT_EQ(rec.alerts, 1) << "one unknown word";
  EXPECT_TRUE(rec.codes.empty());
  EXPECT_EQ(story->caret.offset, Texts()[0].size());
  LibrarianDocumentClosed(record);
  record->spell_as_you_type = 0;
  TextSetServices(&kept);
}

}  // namespace
}  // namespace scrivane
