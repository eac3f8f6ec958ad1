// Damaged index files, found through the platform stand-in: a database of
// 3,000 notes indexed and then a batch of 500 more, each kind of the index's
// files damaged in turn. A search either fails or finds every acknowledged
// note (never a short answer reported as success), and the next update
// succeeds and leaves every acknowledged note found again.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_test_util.h"

namespace {

namespace fs = std::filesystem;

enum class Damage { kEmpty, kHalf, kGarbage, kFourBytes };

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kEmpty:
      return "cut to zero";
    case Damage::kHalf:
      return "cut to half";
    case Damage::kGarbage:
      return "filled with garbage";
    case Damage::kFourBytes:
      return "4 bytes changed";
  }
  return "";
}

// Damages a file in place; four changed bytes fall in its middle.
void DamageFile(const fs::path& file, Damage how, uint32_t seed) {
  const auto size = fs::file_size(file);
  switch (how) {
    case Damage::kEmpty:
      fs::resize_file(file, 0);
      break;
    case Damage::kHalf:
      fs::resize_file(file, size / 2);
      break;
    case Damage::kGarbage: {
      std::mt19937 rng(seed);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(size));
      break;
    }
    case Damage::kFourBytes: {
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      const std::streamoff at = size > 8 ? static_cast<std::streamoff>(size / 2) : 0;
      f.seekg(at);
      char bytes[4] = {};
      f.read(bytes, 4);
      for (char& c : bytes) c = static_cast<char>(~c);
      f.clear();
      f.seekp(at);
      f.write(bytes, 4);
      break;
    }
  }
}

// The files of a kind in an index folder, by the pattern of their path
// below it ("parts/*.ddd").
std::vector<fs::path> FilesOf(const fs::path& root, const std::string& folder, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  const fs::path dir = folder.empty() ? root : root / folder;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && e.path().extension() == ext && fs::file_size(e.path()) > 0)
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FtqDamageTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    db = NewDb("notes.sto");
    for (int i = 0; i < 3000; i++) AddOne();
    ASSERT_EQ(Update(), KV_OK) << Error();
    for (int i = 0; i < 500; i++) AddOne();
    ASSERT_EQ(Update(), KV_OK) << Error();
    ASSERT_EQ(Found(), acknowledged) << last_error << LogText();
    held = acknowledged;
    std::error_code ec;
    fs::copy(Path("notes.ft"), Path("pristine.ft"), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  CairnNoteId AddOne() {
    const int n = static_cast<int>(all.size());
    const CairnNoteId id =
        AddNote(db, "note " + std::to_string(n), "kestrel text of note w" + std::to_string(n));
    all.push_back(id);
    pending.insert(id);
    return id;
  }
  KVSTATUS Update() {
    const KVSTATUS st = Index("notes.sto");
    if (st == KV_OK) {
      acknowledged.insert(pending.begin(), pending.end());
      pending.clear();
    }
    return st;
  }
  // The notes a search of the word all notes hold finds; nullopt when the search
  // fails.
  std::optional<std::set<CairnNoteId>> Search(const char* query = "kestrel") {
    KVHANDLE kdb = 0, ix = 0;
    std::optional<std::set<CairnNoteId>> out;
    if (KVDatabaseOpen("Local", "notes.sto", 0, &kdb) != KV_OK) return out;
    if (KVIndexOpen(kdb, &ix) == KV_OK && KVIndexSearch(ix, "SELECT @All", 0, 0) == KV_OK &&
        KVIndexFTSearch(ix, query, 0, KV_FT_SORT_VIEW, 0) == KV_OK) {
      out.emplace();
      EXPECT_EQ(KVIndexSetViewPosition(ix, "0"), KV_OK);
      uint32_t note = 0;
      while (KVIndexNavigate(ix, KV_NAV_NEXT, 0, &note, nullptr) == KV_OK) out->insert(note);
    }
    if (!out) last_error = Error();
    if (ix != 0) KVIndexClose(ix);
    KVDatabaseClose(kdb, 0);
    return out;
  }
  std::set<CairnNoteId> Found() {
    auto got = Search();
    return got ? *got : std::set<CairnNoteId>{};
  }
  void Restore() {
    fs::remove_all(Path("notes.ft"));
    fs::copy(Path("pristine.ft"), Path("notes.ft"), fs::copy_options::recursive);
  }

  CairnDbHandle db = 0;
  std::string last_error;
  std::vector<CairnNoteId> all;
  std::set<CairnNoteId> pending, acknowledged;
  std::set<CairnNoteId> held;  // the notes the saved index holds
};

TEST_F(FtqDamageTest, EveryDamagedFileIsReportedAndTheNextUpdateFindsEveryNoteAgain) {
  const struct {
    const char* folder;
    const char* ext;
  } kinds[] = {
      {"parts", ".ddd"}, {"parts", ".did"}, {"pdd", ".pdd"}, {"assists", ".abt"}, {"trans", ".trn"},
  };
  uint32_t seed = 1;
  for (const auto& kind : kinds) {
    for (Damage how : {Damage::kEmpty, Damage::kHalf, Damage::kGarbage, Damage::kFourBytes}) {
      Restore();
      const std::vector<fs::path> files = FilesOf(Path("notes.ft"), kind.folder, kind.ext);
      ASSERT_FALSE(files.empty()) << kind.folder << "/*" << kind.ext;
      // The first and the last of their kind: the oldest partition and the
      // newest directory, say.
      for (const fs::path& file : {files.front(), files.back()}) {
        Restore();
        const std::string what = file.lexically_relative(Path("notes.ft")).string() + " " + DamageName(how);
        DamageFile(file, how, seed++);
        // The saved index holds the first 3,500; the notes added since are
        // for the next update to bring in.
        const auto before = Search();
        if (before) {
          EXPECT_EQ(*before, held) << what << ": a search reported success with " << before->size() << " of "
                                   << held.size() << " notes\n"
                                   << LogText();
        }
        for (int i = 0; i < 3; i++) AddOne();
        ASSERT_EQ(Update(), KV_OK) << what << ": " << Error() << "\n" << LogText();
        const auto after = Search();
        ASSERT_TRUE(after) << what << ": " << Error() << "\n" << LogText();
        std::vector<CairnNoteId> missing;
        std::set_difference(acknowledged.begin(), acknowledged.end(), after->begin(), after->end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(missing.empty()) << what << ": " << missing.size() << " notes missing after the update\n"
                                     << LogText();
        // What the update rebuilt serves the next update as it stands.
        AddOne();
        ASSERT_EQ(Update(), KV_OK) << what << ": " << Error();
        EXPECT_EQ(Found(), acknowledged) << what;
        std::lock_guard<std::mutex> hold(log_lock);
        log.clear();
      }
    }
  }
}

}  // namespace
