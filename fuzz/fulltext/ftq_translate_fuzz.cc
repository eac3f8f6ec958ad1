// Platform query texts through the provider's query translation. The input's
// first byte picks the search options (stem, thesaurus), the index format
// (old or current) and the catalog flag; the rest is the query text. The
// search record holds a fixed database with text, number and time items and
// an open collection that declares the number and time fields, so field tests
// run to their values. Each result is checked: on success an engine text and
// a platform text of bounded length, on failure no handle at all.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fuzz/fulltext/fuzz_session.h"
#include "fuzz/fulltext/fuzz_task.h"
#include "platform/cairn/kcairn.h"

namespace {

struct World {
  std::string dir;
  CairnDbHandle db = 0;
  SrkSession* session = nullptr;  // never freed
  Coll* coll = nullptr;
  void* collections[1] = {};
};

void AddNote(CairnDbHandle db, const char* subject, double price) {
  CairnNoteHandle n = 0;
  if (STONoteCreate(db, &n) != 0) abort();
  STOItemSetText(n, "Subject", subject, static_cast<uint32_t>(std::strlen(subject)));
  STOItemCreateTextList(n, "Tags", "red", 3);
  STOItemSetNumber(n, "Price", price);
  CairnTime t{};
  CairnTimeFromParts(1997, 3, 5, 10, 0, 0, 0, &t);
  STOItemSetTime(n, "Due", &t);
  STOItemSetNumber(n, "Late", 1);  // not declared in the collection
  if (STONoteUpdate(n, 0) != 0) abort();
  STONoteClose(n);
}

World* Make() {
  auto* w = new World;
  w->dir = FuzzFolder("/tmp/ftq_translate_fuzz_XXXXXX");
  setenv(CAIRN_ENV_DATA_DIR, w->dir.c_str(), 1);
  CairnLogSetSink([](void*, const char*) {}, nullptr);
  if (STODbCreate("fuzz.sto", CAIRN_DB_MODE_SINGLE, 1) != 0 || STODbOpen("fuzz.sto", &w->db) != 0) abort();
  AddNote(w->db, "black cat", 1.5);
  AddNote(w->db, "white dog", 10);
  // The collection: the default style with the provider's feed fields and
  // the database's number and time fields.
  const std::string style = w->dir + "/style";
  w->session = FuzzEngineSession(w->dir);
  if (w->session == nullptr) abort();
  std::ofstream(style + "/style.dts") << "    fixwidth:\tPrice\t8 float\r\n    fixwidth:\tDue\t4 xdate\r\n";
  if (!FtqStyleAddFeedFields(style + "/style.ddd")) abort();
  static std::string path = w->dir + "/c";
  static std::string style_text = style;
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = path.c_str();
  r.title = style_text.c_str();
  r.create = kSrkYes;
  r.add_to_defaults = kSrkYes;
  r.service_mode = 0x0002 | 0x0020;
  if (SrkCollectionOpen(w->session, &w->coll, &r) < 0 || w->coll == nullptr) abort();
  w->collections[0] = w->coll;
  FtqReadSessionSettings();
  // The field tests reach their values: the collection declares Price.
  FTQSearchHandle s{};
  s.db = w->db;
  s.format = 5;
  s.collections = w->collections;
  s.collection_count = 1;
  CairnMemHandle engine = 0;
  CairnMemHandle platform = 0;
  if (FTQTranslateQuery(&s, "[Price] > 1", &engine, &platform) != 0) abort();
  CairnMemFree(engine);
  CairnMemFree(platform);
  if (s.item_defs != 0) CairnMemFree(s.item_defs);
  static World* world = w;
  std::atexit([] {
    STODbClose(world->db);
    std::error_code e;
    std::filesystem::remove_all(world->dir, e);
  });
  return w;
}

// The length of a finished text handle, checking its terminator.
size_t TextLength(CairnMemHandle h) {
  const auto* p = static_cast<const char*>(CairnMemLock(h));
  if (p == nullptr) abort();
  const uint32_t size = CairnMemSize(h);
  if (size == 0 || std::memchr(p, 0, size) == nullptr) abort();
  const size_t n = std::strlen(p);
  CairnMemUnlock(h);
  CairnMemFree(h);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = Make();
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string query(reinterpret_cast<const char*>(data + 1), size - 1);
  FTQSearchHandle s{};
  s.db = w->db;
  s.options = ((pick & 0x01) ? FTQ_SEARCH_STEM : 0) | ((pick & 0x02) ? FTQ_SEARCH_THESAURUS : 0);
  s.format = (pick & 0x04) ? 4 : 5;
  s.catalog = (pick & 0x08) ? 1 : 0;
  if ((pick & 0x10) == 0) {
    s.collections = w->collections;
    s.collection_count = 1;
  }
  CairnMemHandle engine = 0;
  CairnMemHandle platform = 0;
  const uint16_t status = FTQTranslateQuery(&s, query.c_str(), &engine, &platform);
  // Every query byte makes a bounded amount of either text.
  const size_t bound = 24 * size + 64;
  if (status == 0) {
    if (engine == 0) abort();
    if (TextLength(engine) > bound) abort();
    // Only a passed-through query (a backslash after blanks) makes no platform text.
    const size_t first = query.find_first_not_of(" \t\n\f\r");
    const bool passed = first != std::string::npos && query[first] == '\\';
    if ((platform == 0) != passed) abort();
    if (platform != 0 && TextLength(platform) > bound) abort();
  } else if (engine != 0 || platform != 0) {
    abort();
  }
  if (s.item_defs != 0) CairnMemFree(s.item_defs);
  return 0;
}
