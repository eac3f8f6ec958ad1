// AutoCorrect: the list file, the lookup, the shared record's references,
// the "Auto Librarian" dialog and replacing the selection.
#include "wordproc/dialogs/librarian.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wordproc/dialogs/librarian_dialog.h"
#include "wordproc/dialogs/testing/spell_fixture.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
using testing::SpellTest;

class LibrarianTest : public SpellTest {
 protected:
  // The shared record belongs to the program and not to the fixture, so references a test leaves
  // behind would be counted in the next one; they are dropped until the count is 0, while record
  // still exists.
  void TearDown() override {
    while (LibrarianReferences() > 0) LibrarianListRelease(record);
    SpellTest::TearDown();
  }
  std::string ListFile() const { return root_ + "/" + kLibrarianFile; }
  void WriteList(const std::string& bytes) { std::ofstream(ListFile(), std::ios::binary) << bytes; }
  std::string ReadList() {
    std::ifstream in(ListFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives each entry as typed=replacement in list order, so a comparison checks the sorting too.
  // The cast holds because node is the first member of LibrarianEntry.
  static std::vector<std::string> Pairs(SList* list) {
    std::vector<std::string> out;
    for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
      const auto* e = reinterpret_cast<const LibrarianEntry*>(n);
      out.push_back(std::string(e->typed) + "=" + e->replacement);
    }
    return out;
  }
  // Reads the file into a list of its own, so its callers need no reference to the shared record.
  std::vector<std::string> Loaded() {
    SList list;
    SListNew(&list);
    LibrarianLoadFile(&list, ListFile().c_str());
    std::vector<std::string> out = Pairs(&list);
    LibrarianListFree(&list);
    return out;
  }
};

// Each case writes raw bytes and compares the pairs read back. In the first, adn moves ahead of
// teh, and TEH stays after teh because the two keys are equal without case and keep the file's
// order.
TEST_F(LibrarianTest, ReadsTheListFile) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> pairs;
  } cases[] = {
      {"sorted case-blind, equal keys in order",
       "teh\nthe\nadn\nand\nTEH\nTHE!\n",
       {"adn=and", "teh=the", "TEH=THE!"}},
      {"a long line keeps 49 bytes", std::string(60, 'a') + "\nx\n", {std::string(49, 'a') + "=x"}},
      // The earlier, longer replacement must not show through the last one.
      {"a last line without its line feed", "adn\nand so on\nteh\nthe", {"adn=and so on", "teh=the"}},
      {"an entry missing its second line", "adn\nand\nteh\n", {"adn=and"}},
      {"no carriage return removed", "a\r\nb\r\n", {"a\r=b\r"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteList(c.bytes);
    EXPECT_EQ(Loaded(), c.pairs);
  }
  // A file the user may not write still lists.
  WriteList("teh\nthe\n");
  // Made read-only after it is written, since WriteList needs to open it for writing.
  chmod(ListFile().c_str(), 0444);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"teh=the"}));
}

TEST_F(LibrarianTest, SaveWritesWhatIsRead) {
  SList list;
  SListNew(&list);
  LibrarianAddEntry(&list, "teh", "the");
  LibrarianAddEntry(&list, "adn", "and");
  // Cut to 49 characters, which the expected bytes show between adn and teh in sorted order.
  LibrarianAddEntry(&list, std::string(60, 'q').c_str(), "long");
  ASSERT_EQ(LibrarianSaveFile(&list), 0);
  EXPECT_EQ(ReadList(), "adn\nand\n" + std::string(49, 'q') + "\nlong\nteh\nthe\n");
  LibrarianListFree(&list);
  // Without a folder to write to, nothing is written and 1 answers.
  rec.folder = root_ + "/missing";
  // A freed list is empty and takes entries again without another SListNew.
  LibrarianAddEntry(&list, "x", "y");
  EXPECT_EQ(LibrarianSaveFile(&list), 1);
  LibrarianListFree(&list);
}

// The search ignores case and the first of equal keys wins, so ABC finds the entry of abc and its
// replacement is raised to FIRST; second is not reached. tEH begins with a small letter, which
// counts as typed without capitals and gives the stored text unchanged.
TEST_F(LibrarianTest, LookupMatchesTheTypedCase) {
  SList list;
  SListNew(&list);
  LibrarianAddEntry(&list, "teh", "the");
  LibrarianAddEntry(&list, "abc", "first");
  LibrarianAddEntry(&list, "ABC", "second");
  const struct {
    const char* typed;
    const char* want;  // null: not found
  } cases[] = {{"teh", "the"},   {"Teh", "The"},   {"TEH", "THE"},  {"tEH", "the"},
               {"abc", "first"}, {"ABC", "FIRST"}, {"xyz", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    char out[kLibrarianField];
    const char* got = LibrarianLookup(&list, nullptr, c.typed, out);
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
  }
  LibrarianListFree(&list);
  // The empty word and a single capital count as all capitals, 2, and not as a first capital, 1.
  EXPECT_EQ(WordCaseKind(""), 2);
  EXPECT_EQ(WordCaseKind("A"), 2);
  EXPECT_EQ(WordCaseKind("a"), 0);
}

TEST_F(LibrarianTest, DayNamesGetCapitalsMarchAndMayStay) {
  ASSERT_EQ(LibrarianListAcquire(record), 1);
  LibrarianData* shared = LibrarianShared();
  char out[kLibrarianField];
  ASSERT_NE(LibrarianLookup(nullptr, shared->day_month_list, "monday", out), nullptr);
  EXPECT_STREQ(out, "Monday");
  ASSERT_NE(LibrarianLookup(nullptr, shared->day_month_list, "december", out), nullptr);
  EXPECT_STREQ(out, "December");
  EXPECT_EQ(LibrarianLookup(nullptr, shared->day_month_list, "march", out), nullptr);
  EXPECT_EQ(LibrarianLookup(nullptr, shared->day_month_list, "may", out), nullptr);
  // Seven days and twelve months, less the march and may just shown to be absent: 7 + 12 - 2 = 17.
  EXPECT_EQ(SListLength(shared->day_month_list), 17);
  LibrarianListRelease(record);
  EXPECT_EQ(LibrarianShared(), nullptr);
}

// The count goes 1 for the open document, 2 with the block, 1 when Apply turns both settings off,
// 2 when Apply turns one on again, 1 after the block is freed and 0 once the document closes.
TEST_F(LibrarianTest, RecordStaysWhileAnyDocumentHasASettingOn) {
  record->autocorrect = 1;
  LibrarianDocumentOpened(record);
  EXPECT_EQ(LibrarianReferences(), 1);
  LibrarianData* block = nullptr;
  ASSERT_EQ(LibrarianDataGet(world, &block), 0);
  EXPECT_EQ(LibrarianReferences(), 2);
  block->auto_replace = 0;
  block->capitalise = 0;
  EXPECT_EQ(LibrarianDataApply(world, block), 0);
  EXPECT_EQ(LibrarianReferences(), 1) << "the document's reference went with its settings";
  EXPECT_EQ(rec.prefs.autocorrect, 0);
  block->auto_replace = 1;
  EXPECT_EQ(LibrarianDataApply(world, block), 0);
  EXPECT_EQ(LibrarianDataFree(world, block), 0);
  EXPECT_EQ(LibrarianReferences(), 1);
  LibrarianDocumentClosed(record);
  EXPECT_EQ(LibrarianReferences(), 0);
  EXPECT_EQ(LibrarianShared(), nullptr);
}

TEST_F(LibrarianTest, DialogEditsAndCancelRestoresTheFile) {
  WriteList("adn\nand\nteh\nthe\n");
  Build({"word"});
  const std::string file = ReadList();
  // Cancel has to come first: it leaves the file as it was, so the OK pass finds adn in row 0
  // again. After OK the file no longer has adn and the same script would fail.
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
    std::vector<std::string> shown;
    dialog_script::Push([&](CDialog* d) {
      auto* list = d->GetDlgItem(kLibList);
      EXPECT_FALSE(d->GetDlgItem(kLibDelete)->IsWindowEnabled());
      d->GetDlgItem(kLibAdd)->UserClick();
      d->GetDlgItem(kLibTyped)->UserType("recieve");
      d->GetDlgItem(kLibReplacement)->UserType("receive");
      // Leaving the field is what stores the pair; typing alone changes no entry.
      d->GetDlgItem(kLibReplacement)->UserLeave();
      // Leaving "With:" with both fields empty adds nothing.
      d->GetDlgItem(kLibAdd)->UserClick();
      d->GetDlgItem(kLibReplacement)->UserLeave();
      list->UserSelect(0);
      EXPECT_EQ(d->GetDlgItemText(kLibTyped), "adn");
      d->GetDlgItem(kLibDelete)->UserClick();
      for (int i = 0; i < list->GetCount(); ++i) shown.push_back(list->GetText(i));
      d->EndDialog(answer);
    });
    LibrarianCommand(record);
    EXPECT_EQ(shown, (std::vector<std::string>{"recieve - receive", "teh - the"}));
    if (answer == IDCANCEL) {
      EXPECT_EQ(ReadList(), file);
    }
  }
  EXPECT_EQ(ReadList(), "recieve\nreceive\nteh\nthe\n");
  EXPECT_EQ(LibrarianReferences(), 0);
}

TEST_F(LibrarianTest, InsertReplacesTheSelectionInItsFormat) {
  Build({"a bold word"});
  FirstRun(Para(0))->style1 = 1;
  // Characters 2 up to but not including 6 are the word bold.
  Select(0, 2, 0, 6);
  story->style1 = 0;  // the pending typing format is plain
  ASSERT_EQ(TextReplaceSelection(world, "strong \\ud"), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a strong \\ud word"})) << "taken literally";
  // The new word may sit in a run of its own, so the bold bit is checked in each run.
  for (const auto& [start, style] : Runs(Para(0)))
    EXPECT_EQ(style & 1, 1) << "bold as the word it replaced, at " << start;
  world->active = nullptr;
  EXPECT_EQ(TextReplaceSelection(world, "x"), 1);
}

}  // namespace
}  // namespace scrivane
