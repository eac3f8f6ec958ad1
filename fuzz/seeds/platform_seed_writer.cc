// platform_fuzz_seeds: writes seeds of real size for the fuzz targets that
// read what the platform and the full-text provider leave on disk, each taken
// from files made the way they are made in use: a database of 10,000 notes
// indexed through the platform (its partition directory and style table
// for the collection-open target, the document numbers of its partitions
// for the partition-table target) and a view of 3,000 documents saved beside
// its database (for the saved-view target).
//
//   platform_fuzz_seeds <output folder>
//
// Seeds go to <output folder>/<target>/.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_folder.h"
#include "platform/cairn/kvapi45.h"
#include "platform/cairn/view_index.h"
#include "platform/win/tool_args.h"
#include "platform/win/byte_io.h"

namespace {

namespace fs = std::filesystem;

std::string g_out;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = fs::path(g_out) / target;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const bool ok = static_cast<bool>(out.flush());
  if (!ok) std::fprintf(stderr, "platform_fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
  return ok;
}

KVSTATUS AddDocument(KVHANDLE db, const std::vector<std::pair<const char*, std::string>>& items) {
  KVHANDLE doc = 0;
  if (KVSTATUS st = KVDocumentCreate(db, 0, &doc)) return st;
  for (const auto& [name, value] : items) KVItemPut(doc, name, 0, 0, KV_TYPE_TEXT, value.c_str(), 0);
  KVSTATUS st = KVDocumentSave(doc, 0);
  KVDocumentClose(doc, 0);
  return st;
}

// A database of 10,000 notes indexed through the platform's full-text
// provider: the newest partition directory and the style table, each behind
// the collection-open target's choice byte.
bool IndexSeeds(const fs::path& data) {
  KVHANDLE db = 0;
  if (KVDatabaseCreate("Local", "notes.sto", "Notes", nullptr, nullptr, nullptr, 0, 0) != KV_OK ||
      KVDatabaseOpen("Local", "notes.sto", 0, &db) != KV_OK) {
    return false;
  }
  bool ok = true;
  for (int round = 0; round < 4 && ok; round++) {
    for (int i = 0; i < 2500 && ok; i++) {
      const int n = round * 2500 + i;
      ok = AddDocument(db,
                       {{"Subject", "note " + std::to_string(n)},
                        {"Body", "text of note " + std::to_string(n) + " word" + std::to_string(n % 97)}}) ==
           KV_OK;
    }
    // Four updates, so that the collection holds several partitions.
    ok = ok && KVDatabaseCreateFTIndex(db, 0, 0, 0) == KV_OK;
  }
  KVDatabaseClose(db, 0);
  if (!ok) return false;
  const fs::path index = data / "notes.ft";
  fs::path newest;
  for (const auto& e : fs::directory_iterator(index / "pdd")) {
    if (e.path().extension() == ".pdd" && (newest.empty() || e.path() > newest)) newest = e.path();
  }
  if (newest.empty()) return false;
  ok = Write("ftq_coll_open_fuzz", "partition_directory", std::string(1, '\0') + ReadFile(newest));
  ok = Write("ftq_coll_open_fuzz", "style_directory",
             std::string(1, '\2') + ReadFile(index / "style" / "style.pdd")) &&
       ok;
  ok = Write("ftq_coll_open_fuzz", "repair_mark", std::string("\1REPAIR\n")) && ok;
  return ok;
}

// A partition of 5,000 documents as the partition-table target takes it: the
// length of its "_DOCID" column, the column (ascending numbers with the gaps
// deletions leave), then the "_DOCIDX" ranges (first number, count) and
// their closing zero.
bool PartitionSeeds() {
  std::string ids, ranges;
  uint32_t first = 1, count = 0;
  for (uint32_t n = 1, rows = 0; rows < 5000; n++) {
    if (n % 211 == 0) {  // a gap
      kro::AppendLe32(ranges, first);
      kro::AppendLe32(ranges, count);
      first = n + 1;
      count = 0;
      continue;
    }
    kro::AppendLe32(ids, n);
    count++;
    rows++;
  }
  kro::AppendLe32(ranges, first);
  kro::AppendLe32(ranges, count);
  kro::AppendLe32(ranges, 0);
  std::string seed;
  seed.push_back(static_cast<char>(ids.size() & 0xFF));
  seed.push_back(static_cast<char>(ids.size() >> 8));
  return Write("ftq_part_tables_fuzz", "5000_documents", seed + ids + ranges);
}

// A view of 3,000 documents under categories, saved beside its database: the
// body of the saved file (after its head, without its closing check), which
// is what the saved-view target takes.
bool ViewSeeds(const fs::path& data) {
  KVSetProperty(KV_PROP_USER_NAME, reinterpret_cast<intptr_t>("CN=Ann Smith/O=Acme"));
  KVHANDLE db = 0;
  if (KVDatabaseCreate("Local", "views.sto", nullptr, nullptr, "Local", "kv_fixture.json", 0, 0) != KV_OK ||
      KVDatabaseOpen("Local", "views.sto", 0, &db) != KV_OK) {
    return false;
  }
  const char* const categories[] = {"News", "Sports", "Travel", "News\\World", "Arts"};
  bool ok = true;
  for (int i = 0; i < 3000 && ok; i++) {
    ok = AddDocument(db, {{"Form", "Web Element Replica"},
                          {"KeyURLC", "www.k" + std::to_string(i) + ".org/"},
                          {"Title", "Title " + std::to_string(i * 7919 % 3000)},
                          {"Categories", categories[i % 5]}}) == KV_OK;
  }
  const uint32_t view = ok ? KVViewLocateByName(db, "by Category") : 0;
  KVHANDLE ix = 0;
  ok = view != 0 && KVIndexOpen(db, &ix) == KV_OK && KVIndexOpenView(ix, 0, view, 0) == KV_OK;
  if (ix != 0) KVIndexClose(ix);
  KVDatabaseClose(db, 0);
  // A kept index is saved at the latest when the platform lets it go.
  KVTerm(1);
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK || !ok) return false;
  for (const auto& e : fs::directory_iterator(data)) {
    if (!e.path().string().ends_with(kvapi::kSavedViewSuffix)) continue;
    const std::string file = ReadFile(e.path());
    const size_t at = sizeof "KVVIEWIX1";
    if (file.size() < at + 4 + 8) return false;
    const uint32_t key = static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
                         static_cast<uint8_t>(file[at + 2]) << 16 |
                         static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
    const size_t body = at + 4 + key;
    if (file.size() < body + 8) return false;
    return Write("kvapi_view_cache_fuzz", "3000_documents", file.substr(body, file.size() - 8 - body));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "platform_fuzz_seeds <output folder>")) return 2;
  if (argc != 2) {
    std::fprintf(stderr, "usage: platform_fuzz_seeds <output folder>\n");
    return 2;
  }
  g_out = argv[1];
  char pattern[] = "/tmp/platform_fuzz_seeds_XXXXXX";
  if (FuzzMkdtemp(pattern) == nullptr) return 1;
  setenv("CAIRN_DATA_DIR", pattern, 1);
  setenv("CAIRN_SEARCH_PATH", KRO_SOURCE_DIR "/platform/cairn/testdata", 1);
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) return 1;
  bool ok = IndexSeeds(pattern);
  if (!ok) std::fprintf(stderr, "platform_fuzz_seeds: the indexed database's seeds failed\n");
  ok = PartitionSeeds() && ok;
  const bool views = ViewSeeds(pattern);
  if (!views) std::fprintf(stderr, "platform_fuzz_seeds: the saved view's seed failed\n");
  KVTerm(1);
  return ok && views ? 0 : 1;
}
