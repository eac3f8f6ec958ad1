// A fixture for the writing tools' tests: a program folder of its own with
// a "Spell" folder laid out from the built data of a language (English
// unless a test asks for another), the shell's calls recorded (reported
// codes, flashes, alerts, questions answered from a script), and, at the
// end, a check that the test left no file of the library open.
#ifndef WORDPROC_DIALOGS_TESTING_SPELL_FIXTURE_H_
#define WORDPROC_DIALOGS_TESTING_SPELL_FIXTURE_H_

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "spell/tools/spell_folder.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {

// Descriptors open in the process.
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

struct SpellRecord {
  std::vector<int32_t> codes;
  int flashes = 0;
  int alerts = 0;
  std::vector<std::string> questions;
  std::deque<int32_t> answers;  // 1 the first choice; empty: the second
  std::string folder;
  AppPrefs prefs{};
};
inline SpellRecord* g_spell_record = nullptr;

class SpellTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    char pattern[] = "/tmp/scrivane_spell_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    rec.folder = root_;
    g_spell_record = &rec;
    SpellHostCalls calls;
    calls.report_code = [](int32_t code, DocRecord*) { g_spell_record->codes.push_back(code); };
    calls.flash = [] { ++g_spell_record->flashes; };
    calls.alert = [](DocRecord*) { ++g_spell_record->alerts; };
    calls.choice = [](const char* text, const char*, const char*, DocRecord*) {
      g_spell_record->questions.push_back(text);
      if (g_spell_record->answers.empty()) return 2;
      const int32_t a = g_spell_record->answers.front();
      g_spell_record->answers.pop_front();
      return a;
    };
    calls.program_folder = [] { return g_spell_record->folder.c_str(); };
    calls.app_prefs = [] { return &g_spell_record->prefs; };
    SpellSetHostCalls(&calls);
    UseLanguage("english");
    fds_ = OpenDescriptors();
  }
  void TearDown() override {
    if (g_spell_record == &rec) {
      if (record) {
        SpellLexiconsClose(record);
        HyphenationClose(record);
        SpellDocForget(record);
      }
      EXPECT_EQ(OpenDescriptors(), fds_) << "a file of the spelling library stayed open";
      SpellLockRefuseForTests(false);
      SpellSetHostCalls(nullptr);
      g_spell_record = nullptr;
      std::filesystem::remove_all(root_);
    }
    DialogsTest::TearDown();
  }
  // The program folder's Spell folder holds that language's data.
  void UseLanguage(const std::string& language) {
    std::filesystem::remove_all(root_ + "/Spell");
    std::string error;
    ASSERT_TRUE(qmspell::tools::SpellFolderLayout(std::string(KRO_BIN_DIR) + "/spell/" + language,
                                                  root_ + "/Spell", &error))
        << error;
  }
  std::string SpellFile(const std::string& name) const { return root_ + "/Spell/" + name; }

  SpellRecord rec;
  std::string root_;
  int fds_ = 0;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_DIALOGS_TESTING_SPELL_FIXTURE_H_
