// The thesaurus glue, block and dialog over the built English thesaurus.
#include "wordproc/dialogs/thesaurus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wordproc/dialogs/thesaurus_dialog.h"
#include "wordproc/dialogs/testing/spell_fixture.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
using testing::SpellTest;

class ThesaurusBlockTest : public SpellTest {
 protected:
  static std::vector<std::string> Items(kro::ui::CDialogItem* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetText(i));
    return out;
  }
  // Returns copies, because a look-up refills the same list nodes in place; a result kept this way
  // can still be compared after the next look-up.
  static std::vector<std::string> Strings(SList* list) {
    std::vector<std::string> out;
    for (SListNode* n = SListFirst(list); n; n = SListNext(n))
      out.push_back(reinterpret_cast<StringNode*>(n)->text);
    return out;
  }
};

// Goes through the block without the dialog: the meaning is set in the block by hand, and each
// ThesaurusDataLookup then refills both lists and the info text.
TEST_F(ThesaurusBlockTest, LookUpMeaningsAndSynonyms) {
  Build({"happy"});
  Select(0, 0, 0, 5);
  ThesaurusData* block = nullptr;
  ASSERT_EQ(ThesaurusDataGet(world, &block), 0);
  EXPECT_STREQ(block->word, "happy");
  ThesaurusDataLookup(world, "happy", block);
  const std::vector<std::string> meanings = Strings(block->meanings);
  // The third meaning is looked up below, so there must be at least three.
  ASSERT_GE(meanings.size(), 3u);
  EXPECT_LE(meanings.size(), static_cast<size_t>(kThesaurusMeaningsMax));
  const std::vector<std::string> first = Strings(block->synonyms);
  EXPECT_FALSE(first.empty());
  EXPECT_NE(std::string(block->info), "");
  block->meaning = 3;
  ThesaurusDataLookup(world, "happy", block);
  const std::vector<std::string> third = Strings(block->synonyms);
  EXPECT_FALSE(third.empty());
  EXPECT_NE(third, first) << "the third meaning's own synonyms";
  // A meaning whose one synonym is a phrase, from the thesaurus's own file.
  block->meaning = 1;
  ThesaurusDataLookup(world, "oven", block);
  EXPECT_EQ(Strings(block->meanings).size(), 1u);
  EXPECT_EQ(Strings(block->synonyms), (std::vector<std::string>{"kitchen appliance"}));
  // An unknown word has no meanings and says so.
  ThesaurusDataLookup(world, "qwzxv", block);
  // With no meanings found, ThesaurusLookup goes on with meaning 0, which empties the synonym list
  // and leaves the message in info.
  EXPECT_TRUE(Strings(block->meanings).empty());
  EXPECT_TRUE(Strings(block->synonyms).empty());
  EXPECT_STREQ(block->info, "no information available in Thesaurus");
  // Closes the thesaurus and the speller that the Get opened; 0 also shows that the story's slot
  // still held the block.
  EXPECT_EQ(ThesaurusDataFree(world, block), 0);
}

// Refilling a list that already has nodes gives what a fresh list would:
// longer texts than the nodes held, shorter ones, fewer, more and none, with
// library characters converted back (0x82 is "é").
TEST_F(ThesaurusBlockTest, ListFillOverAFilledListHoldsExactlyTheNewTexts) {
  SList list;
  SListNew(&list);
  // Traced by node count: three nodes are appended; then three are refilled and two appended; two
  // refilled and three removed; two refilled and four appended; all six removed; and the last text
  // starts again from an empty list.
  const std::vector<std::vector<std::string>> fills = {
      {"a", "bb", "ccc"},
      {"a much longer first text", "b", "another long text here", "d", "e"},
      {"x", "y"},
      {"caf\x82", "two", "three", "four", "five", "six"},
      {},
      {"again"},
  };
  for (const std::vector<std::string>& texts : fills) {
    // ThesaurusListFill takes pointers to non-const characters, so it gets copies; they must
    // outlive the call, as the array only points into them.
    std::vector<std::string> copies = texts;
    std::vector<char*> array;
    for (std::string& t : copies) array.push_back(t.data());
    array.push_back(nullptr);
    ThesaurusListFill(&list, array.data(), static_cast<int32_t>(texts.size()));
    std::vector<std::string> want = texts;
    for (std::string& w : want)
      if (w == "caf\x82") w = "caf\xe9";
    EXPECT_EQ(Strings(&list), want);
  }
  SListFreeNodes(&list);
}

// The second "happy" is found and changes nothing, not even its place, while "Happy" differs by
// case and goes in as a new word at the front.
TEST_F(ThesaurusBlockTest, HistoryKeepsEachWordOnceNewestFirst) {
  SList history;
  SListNew(&history);
  for (const char* w : {"happy", "glad", "happy", "Happy"}) ThesaurusHistoryAdd(record, &history, w);
  EXPECT_EQ(Strings(&history), (std::vector<std::string>{"Happy", "glad", "happy"}));
  SListFreeNodes(&history);
}

// A failed Get stores no block in the story's slot, so the next one runs through all its steps
// again instead of answering 1 at once.
TEST_F(ThesaurusBlockTest, FailuresOfTheGet) {
  Build({"happy"});
  ThesaurusData* block = nullptr;
  UseLanguage("finnish");
  // This code is reached only after the lock was taken and the speller opened, so it is the
  // thesaurus alone that Finnish lacks here.
  EXPECT_EQ(ThesaurusDataGet(world, &block), kSpellErrThesaurusOpen);
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrThesaurusOpen}));
  UseLanguage("english");
  rec.codes.clear();
  SpellLockRefuseForTests(true);
  EXPECT_EQ(ThesaurusDataGet(world, &block), kSpellErrInUse);
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrInUse}));
  // The lock is tried before the speller is opened, so it must be granted again for the next case
  // to get as far as the dictionary.
  SpellLockRefuseForTests(false);
  rec.codes.clear();
  std::filesystem::remove(SpellFile("Dictionary"));
  EXPECT_EQ(ThesaurusDataGet(world, &block), kSpellErrThesaurusInit);
  // Opening the speller reports the dictionary first, then the Get adds its own code and returns
  // that one.
  EXPECT_EQ(rec.codes, (std::vector<int32_t>{kSpellErrDictionary, kSpellErrThesaurusInit}));
  EXPECT_EQ(block, nullptr);
}

TEST_F(ThesaurusBlockTest, DialogLooksUpChoosesAndReplaces) {
  Build({"I am happy today"});
  // Characters 5 up to 10 of the line are "happy".
  Select(0, 5, 0, 10);
  std::vector<std::string> meanings, synonyms_third, history;
  std::string info, chosen;
  // The script is pushed before the command, since ThesaurusCommand returns only once the dialog
  // has closed; results are captured here and checked afterwards.
  dialog_script::Push([&](CDialog* d) {
    meanings = Items(d->GetDlgItem(kThesMeanings));
    info = d->GetDlgItemText(kThesInfo);
    // Row 2 is the third meaning, so the synonyms read next are that meaning's own.
    d->GetDlgItem(kThesMeanings)->UserSelect(2);
    synonyms_third = Items(d->GetDlgItem(kThesSynonyms));
    d->GetDlgItem(kThesSynonyms)->UserSelect(0);
    chosen = d->GetDlgItemText(kThesWord);
    // Choosing the synonym already put it in the history, so neither click adds an entry. The
    // opening look-up of "happy" adds none either, which leaves the chosen word alone in the list.
    d->GetDlgItem(kThesLookUp)->UserClick();
    d->GetDlgItem(kThesLookUp)->UserClick();
    history = Items(d->GetDlgItem(kThesWord));
    d->EndDialog(IDOK);
  });
  ThesaurusCommand(record);
  ASSERT_GE(meanings.size(), 3u);
  EXPECT_EQ(info.rfind("happy: ", 0), 0u) << info;
  ASSERT_FALSE(synonyms_third.empty());
  EXPECT_EQ(chosen, synonyms_third[0]) << "a chosen synonym only fills the word box";
  EXPECT_EQ(history, (std::vector<std::string>{chosen})) << "looked up twice, listed once";
  EXPECT_EQ(Texts(), (std::vector<std::string>{"I am " + chosen + " today"}));
}

}  // namespace
}  // namespace scrivane
