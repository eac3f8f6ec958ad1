// Saved view indexes: the file a process leaves beside a database so that
// the next one reads the view from it rather than build it. The input is the
// file's body (its change times and rows); the head naming the view and the
// trailing check are this database's, so that the body is what gets read.
// The view is then opened through the high-level API and walked: a damaged
// body must be refused (the view is built afresh) and a readable one must
// list no position twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "platform/cairn/kvapi45.h"
#include "platform/cairn/view_index.h"

namespace {

constexpr char kMagic[] = "KVVIEWIX1";  // with its zero, as the writer puts it

struct Fixture {
  std::string saved;  // the saved index's path
  std::string head;   // its head: the magic and the key
  KVHANDLE db = 0;
  uint32_t view = 0;
};

uint64_t Checksum(const std::string& data) {
  uint64_t h = 1469598103934665603ull;
  for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Walks the view from its start; false when a position repeats.
bool Walk(KVHANDLE ix) {
  if (KVIndexSetViewPosition(ix, "0") != KV_OK) return true;
  std::set<std::string> seen;
  uint32_t note = 0, level = 0;
  for (int n = 0; n < 100000 && KVIndexNavigate(ix, KV_NAV_NEXT, 0, &note, &level) == KV_OK; n++) {
    char pos[KV_MAX_POSITION] = "";
    KVIndexGetViewPosition(ix, sizeof pos, pos);
    if (!seen.insert(pos).second) return false;
  }
  return true;
}

// The platform started as a process starts it, and the database opened.
bool Start(KVHANDLE* db) {
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) return false;
  KVSetProperty(KV_PROP_USER_NAME, reinterpret_cast<intptr_t>("CN=Ann Smith/O=Acme"));
  return KVDatabaseOpen("Local", "views.sto", 0, db) == KV_OK;
}

Fixture* Make() {
  char pattern[] = "/tmp/kvapi_view_cache_fuzz_XXXXXX";
  if (FuzzMkdtemp(pattern) == nullptr) return nullptr;
  setenv("CAIRN_DATA_DIR", pattern, 1);
  setenv("CAIRN_SEARCH_PATH", KRO_SOURCE_DIR "/platform/cairn/testdata", 1);
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) return nullptr;
  if (KVDatabaseCreate("Local", "views.sto", nullptr, nullptr, "Local", "kv_fixture.json", 0, 0) != KV_OK) {
    return nullptr;
  }
  KVTerm(1);
  auto* f = new Fixture;
  if (!Start(&f->db)) return nullptr;
  f->view = KVViewLocateByName(f->db, "by Category");
  KVHANDLE ix = 0;
  if (f->view == 0 || KVIndexOpen(f->db, &ix) != KV_OK || KVIndexOpenView(ix, 0, f->view, 0) != KV_OK)
    return nullptr;
  KVIndexClose(ix);
  // A kept index is saved at the latest when the platform lets it go.
  KVDatabaseClose(f->db, 0);
  KVTerm(1);
  if (!Start(&f->db)) return nullptr;
  for (const auto& e : std::filesystem::directory_iterator(pattern)) {
    if (e.path().string().ends_with(kvapi::kSavedViewSuffix)) f->saved = e.path().string();
  }
  if (f->saved.empty()) return nullptr;
  // The head: the magic, then the key as a length-prefixed text.
  const std::string file = ReadFile(f->saved);
  const size_t at = sizeof kMagic;
  if (file.size() < at + 4) return nullptr;
  const uint32_t key = static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
                       static_cast<uint8_t>(file[at + 2]) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
  if (file.size() < at + 4 + key) return nullptr;
  f->head = file.substr(0, at + 4 + key);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* f = Make();
  if (f == nullptr) std::abort();
  if (size > (1u << 20)) return 0;
  std::string file = f->head + std::string(reinterpret_cast<const char*>(data), size);
  const uint64_t check = Checksum(file);
  for (int i = 0; i < 8; i++) file.push_back(static_cast<char>(check >> (8 * i)));
  // As a new process finds it: nothing kept, the saved index beside the
  // database.
  KVDatabaseClose(f->db, 0);
  f->db = 0;
  KVTerm(1);
  {
    std::ofstream out(f->saved, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  if (!Start(&f->db)) std::abort();
  KVHANDLE ix = 0;
  if (KVIndexOpen(f->db, &ix) != KV_OK) return 0;
  if (KVIndexOpenView(ix, 0, f->view, 0) == KV_OK && !Walk(ix)) std::abort();
  KVIndexClose(ix);
  return 0;
}
