// Query texts and sort texts from the input compiled and run by
// SrkSearchNew over a small collection indexed once: the input's first byte
// picks the parser configurations, the limit and an asynchronous or
// following run; the rest is split at the first NUL into the selection text
// and the sort text (a second NUL starts the ranking text). Plain searches of
// indexed words must find their documents before and after every input.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/msg_db.h"
#include "fuzz/fulltext/fuzz_session.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct World {
  std::string dir;
  SrkSession* session = nullptr;  // never freed
  Coll* coll = nullptr;
};

World* Make() {
  auto* w = new World;
  w->dir = FuzzFolder("/tmp/srk_search_fuzz_XXXXXX");
  w->session = FuzzEngineSession(w->dir);
  if (w->session == nullptr) return nullptr;
  static std::string path = w->dir + "/c";
  static std::string style = w->dir + "/style";
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = path.c_str();
  r.title = style.c_str();
  r.create = kSrkYes;
  r.add_to_defaults = kSrkYes;
  r.service_mode = 0x0002 | 0x0020;
  if (SrkCollectionOpen(w->session, &w->coll, &r) != 0) return w;
  static std::vector<std::string> files;
  static const char* const kTexts[] = {"apple banana cherry", "banana delta apple apple",
                                       "echo golf. hotel india", "cherry cherry kilo", "Apple Banana"};
  std::vector<const char*> keys;
  for (int i = 0; i < 5; i++) {
    files.push_back(w->dir + "/d" + std::to_string(i) + ".txt");
    std::ofstream(files.back()) << kTexts[i] << "\n";
  }
  for (const auto& f : files) keys.push_back(f.c_str());
  SrkSubmitRecord sub{};
  sub.header = {sizeof sub, kSrkVersion};
  sub.kind = 1;
  sub.count = static_cast<int32_t>(keys.size());
  sub.keys = keys.data();
  sub.queue_only = kSrkYes;
  if (SrkSubmit(w->coll, &sub) == 0) {
    for (int i = 0; i < 500 && SrkService(w->session) == 0; i++) {
    }
  }
  return w;
}

// The documents a plain search finds, -1 when it does not run.
int Hits(World* w, const char* text) {
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = text;
  r.limit = -1;
  SrkSearch* search = nullptr;
  if (SrkSearchNew(w->session, &search, &r) < 0 || search == nullptr) return -1;
  int n = 0;
  uint32_t id = 0;
  uint8_t score = 0;
  while (n < 100 && SrkSearchGetResult(search, n, &id, &score) == 0) n++;
  SrkSearchFree(search);
  return n;
}

// What was indexed is found: before the first input, and after every one
// (a search must leave the collection and the session as it found them).
void CheckIndexed(World* w) {
  if (Hits(w, "kilo") != 1 || Hits(w, "cherry") != 2 || Hits(w, "delta") != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* w = [] {
    World* made = Make();
    if (made != nullptr && made->coll != nullptr) CheckIndexed(made);
    return made;
  }();
  if (w == nullptr || w->session == nullptr || w->coll == nullptr || size == 0) return 0;
  const uint8_t control = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> parts;
  size_t start = 0;
  for (int i = 0; i < 2; i++) {
    const size_t at = rest.find('\0', start);
    if (at == std::string::npos) break;
    parts.push_back(rest.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(rest.substr(start));
  static const intptr_t kParsers[] = {0, -1, -2, -3};
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = parts[0].c_str();
  r.selection_parser = kParsers[control & 3];
  r.ranking_parser = kParsers[(control >> 2) & 3];
  r.sort = parts.size() > 1 ? parts[1].c_str() : nullptr;
  if (parts.size() > 2) r.ranking = parts[2].c_str();
  r.limit = (control & 0x10) != 0 ? -1 : 0;
  r.async = (control & 0x20) != 0 ? kSrkYes : kSrkNo;
  r.follow = (control & 0x40) != 0 ? kSrkYes : kSrkNo;  // refused unless asynchronous
  SrkSearch* search = nullptr;
  if (SrkSearchNew(w->session, &search, &r) >= 0 && search != nullptr) {
    if (r.async == kSrkYes) SrkService(w->session);
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; n < 8 && SrkSearchGetResult(search, n, &id, &score) == 0; n++) {
    }
    SrkSearchFree(search);
  }
  CheckIndexed(w);
  return 0;
}
