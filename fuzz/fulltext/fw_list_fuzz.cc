// Occurrence lists of a word index table from outside bytes: the stored
// value is read through the flat word, flat zone and paragraph decoders
// (cursor walk, SeekDoc, Window, Count, union and renumbering). A damaged
// list must give an error, never a read outside its value.
//
// Input: a byte choosing the decoder (low two bits), a 16-bit document to
// seek, then the stored list.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

std::string Desc(const char* list) {
  return std::string(
             "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: FWWORD wrd\n  varwidth: ") +
         list + " cnt\n  fixwidth: " + list +
         "_SZ 4 UNSIGNED-INTEGER\n }\n data-table: zns\n {\n  varwidth: FWZONE zon\n  varwidth: FWZONEDATA "
         "zdt\n"
         "  fixwidth: FWZONEDATA_SZ 4 UNSIGNED-INTEGER\n }\n}\n$$\n";
}

struct Table {
  SdbTable* table = nullptr;
  FwIndex idx{};
  int uses = 0;
};

// A table per format, made afresh now and then so that rewritten values do
// not pile up in its files.
FwIndex* Open(Gsv* gsv, const std::string& dir, int para) {
  static Table tables[2];
  Table& t = tables[para];
  if (t.table != nullptr && ++t.uses < 2000) return &t.idx;
  if (t.table != nullptr) SdbClose(gsv, t.table);
  t = Table{};
  const std::string path = dir + (para ? "/p.did" : "/f.did");
  for (const char* ext : {"", ".cnt", ".wrd", ".zon", ".zdt"})
    unlink((path.substr(0, path.size() - 4) + ext).c_str());
  unlink(path.c_str());
  if (SdbCreate(gsv, &t.table, path.c_str(), 0, kSdbUpdate, para ? "fzp" : "fzf") != 0) return nullptr;
  if (FwIndexOpen(gsv, &t.idx, t.table, nullptr, 0) != 0) return nullptr;
  return &t.idx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  SdbInstall();
  if (size < 3 || size > 256 * 1024) return 0;
  static const std::string dir = [] {
    std::string d = FuzzFolder("/tmp/fw_list_fuzz_XXXXXX");
    const std::string f = Desc("FWCOUNT"), p = Desc("FWDATA");
    WriteFuzzInput(d + "/srk10.fzf", reinterpret_cast<const uint8_t*>(f.data()), f.size());
    WriteFuzzInput(d + "/srk10.fzp", reinterpret_cast<const uint8_t*>(p.data()), p.size());
    return d;
  }();
  const int kind = data[0] & 3;
  const auto target = static_cast<uint16_t>(data[1] | data[2] << 8);
  const int para = kind == 2;
  FwIndex* idx = Open(gsv, dir, para);
  if (idx == nullptr) return 0;
  const uint8_t zone = kind == 1;
  const int field = zone ? idx->zone_field : idx->list_field;
  const int text = SdbFieldFind(gsv, idx->table, zone ? "FWZONE" : "FWWORD");
  for (int32_t row = 0; row < 2; row++) {
    if (SdbFieldWrite(gsv, idx->table, field, row, data + 3, static_cast<int32_t>(size - 3)) != 0) return 0;
    if (SdbFieldWriteStr(gsv, idx->table, text, row, "w") != 0) return 0;
  }
  const FwFormat* f = zone ? &kFwFlat : idx->format;
  FwCursor cur{};
  cur.zone = zone;
  // The whole walk.
  if (f->load(gsv, idx, &cur, 0) == 0) {
    for (int i = 0; i < 1 << 20 && f->next(gsv, idx, &cur) == 0; i++) {
    }
  }
  // Seek, then count the rest.
  FwCounts counts{};
  if (f->load(gsv, idx, &cur, 0) == 0) {
    f->seek_doc(gsv, idx, &cur, target);
    f->count(gsv, idx, &cur, -1, &counts);
  }
  FwWindowHit hit{};
  if (f->load(gsv, idx, &cur, 0) == 0) f->window(gsv, idx, &cur, target, 0, 0x7FFFFFFF, data[0] & 4, &hit);
  if (f->load(gsv, idx, &cur, 0) == 0) f->count(gsv, idx, &cur, target, &counts);
  // Renumbering that drops every other document.
  if (f->load(gsv, idx, &cur, 0) == 0) {
    static std::vector<uint16_t> map = [] {
      std::vector<uint16_t> m(65536, 0xFFFF);
      for (int d = 0; d < 65536; d += 2) m[d] = static_cast<uint16_t>(d / 2);
      return m;
    }();
    if (f->renumber(gsv, idx, &cur, map.data()) >= 0) {
      for (int i = 0; i < 1 << 20 && f->next(gsv, idx, &cur) == 0; i++) {
      }
    }
  }
  FwBufFree(gsv, &cur);
  // The list united with itself.
  const int32_t rows[] = {0, 1};
  FwRowList list{2, rows};
  FwCursor u{};
  u.zone = zone;
  if (FwRowsUnion(gsv, idx, &u, &list, 0, 0) == 0) {
    for (int i = 0; i < 1 << 20 && f->next(gsv, idx, &u) == 0; i++) {
    }
  }
  FwCursorReset(gsv, &u);
  return 0;
}
