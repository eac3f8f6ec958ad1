#include "spell/tools/spell_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "spell/qmspell.h"

namespace qmspell::tools {
namespace {

// Search order of the user dictionary and the open mode that creates it.
constexpr int kUserOrder = 5;
constexpr int kCreateMode = 16;

bool Copy(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) *error = "cannot copy " + from.string() + ": " + ec.message();
  return !ec;
}

}  // namespace

bool SpellFolderLayout(const std::string& source, const std::string& target, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path in(source), out(target);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    *error = "cannot make " + target + ": " + ec.message();
    return false;
  }
  const std::pair<const char*, const char*> files[] = {
      {"Phonetics", "Phonetics"}, {"Corelex2", "Corelex2"}, {"TextEnv", "Environment"}};
  for (const auto& [from, to] : files)
    if (!Copy(in / from, out / to, error)) return false;
  if (fs::exists(in / "Hyphenation") && !Copy(in / "Hyphenation", out / "Hyphenation", error)) return false;
  if (!Copy(in / "Dictionary", out / "Dictionary", error)) return false;
  // The thesaurus is a lexicon file of its own (its words hold the phrases of
  // the thesaurus), which the program opens only for the thesaurus.
  if (fs::exists(in / "Thesaurus")) {
    if (!Copy(in / "Thesaurus", out / "Thesaurus", error)) return false;
  } else {
    fs::remove(out / "Thesaurus", ec);
  }
  // The user dictionary is made in the language of the phonetics.
  std::string phonetics = (in / "Phonetics").string();
  std::string user = (out / "User_Dictionary").string();
  fs::remove(user, ec);
  std::vector<char> phon_path(phonetics.begin(), phonetics.end());
  phon_path.push_back(0);
  if (QMSPELL_phonread(phon_path.data(), 0, 0) != 0) {
    *error = "cannot read " + phonetics;
    return false;
  }
  bool made = false;
  for (int code = 1; code <= 16 && !made; ++code) {
    if (QMSPELL_setlanguage(code) != 0) continue;
    std::vector<char> user_path(user.begin(), user.end());
    user_path.push_back(0);
    if (CLAM* clam = QMSPELL_clamopen(kUserOrder, kCreateMode, user_path.data()))
      made = QMSPELL_clamclose(clam) == 0;
    QMSPELL_phonclose(code);
    break;
  }
  QMSPELL_memfree();
  if (!made) *error = "cannot make " + user;
  return made;
}

}  // namespace qmspell::tools
