// Helpers the spelling library's tests share: a temporary folder, loading
// the built language data, and resetting the library's one global state.
#ifndef SPELL_SPELL_TESTUTIL_H_
#define SPELL_SPELL_TESTUTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spell/block_cache.h"
#include "spell/language_data.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/tools/language_build.h"

namespace qmspell::testing {

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qmspell_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string BuiltFile(const std::string& language, const std::string& file) {
  return std::string(KRO_BIN_DIR) + "/spell/" + language + "/" + file;
}

// Unloads every language and empties the search path and the cache.
inline void ResetLibrary() {
  SpellState& st = State();
  for (int code = 1; code <= 16; ++code)
    while (st.phon[code] != nullptr) QMSPELL_phonclose(code);
  st.path_count = 0;
  QMSPELL_memfree();
  st.active_language = 0;
  st.active_phon = nullptr;
  SpellFileFailWritesAfter(-1);
}

// Loads a built language and makes it active.
inline bool UseBuiltLanguage(const std::string& name) {
  const tools::LanguageDef* def = tools::FindLanguage(name);
  return def != nullptr && tools::LoadLanguage(BuiltFile(name, "Phonetics"), def->code);
}

// The built core lexicon (identifier 3) and dictionary (identifier 4) of a
// language, opened on the search path for verification and suggestions
// (usage 3), as the word processor opens them.
struct BuiltSources {
  CORELEX* core = nullptr;
  LEX* lex = nullptr;
  bool ok() const { return core != nullptr && lex != nullptr; }
};
inline BuiltSources OpenBuiltSources(const std::string& name) {
  BuiltSources s;
  std::string core = BuiltFile(name, "Corelex2"), dict = BuiltFile(name, "Dictionary");
  s.core = QMSPELL_clxread(core.data(), -1, 0, nullptr);
  if (s.core != nullptr) QMSPELL_clxopen(3, 3, s.core);
  s.lex = QMSPELL_lexopen(4, 3, dict.data(), 0);
  return s;
}
inline void CloseBuiltSources(BuiltSources& s) {
  if (s.lex != nullptr) QMSPELL_lexclose(s.lex);
  if (s.core != nullptr) {
    QMSPELL_clxclose(s.core);
    QMSPELL_clxfree(s.core);
  }
  s = BuiltSources{};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline char* C(std::string& s) { return s.data(); }
// A test over one built language, named by the test parameter: the library
// starts empty, the language is loaded and active, and its core lexicon and
// dictionary are on the search path; all of it is undone afterwards.
class BuiltLanguageTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ResetLibrary();
    ASSERT_TRUE(UseBuiltLanguage(GetParam()));
    src_ = OpenBuiltSources(GetParam());
    ASSERT_TRUE(src_.ok());
  }
  void TearDown() override {
    CloseBuiltSources(src_);
    ResetLibrary();
  }
  BuiltSources src_;
};

inline unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace qmspell::testing

#endif  // SPELL_SPELL_TESTUTIL_H_
