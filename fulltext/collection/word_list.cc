#include "fulltext/collection/word_list.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColourWordList = 51;
constexpr char kPattern[] = "????????.wld";
constexpr char kExtension[] = "wld";

// The newest numbered word list of an assists folder, or "" when there is
// none or its name does not end in a digit before the extension.
void Newest(Gsv* gsv, const char* assists, char* out) {
  out[0] = 0;
  if (!IO_isdir(assists) || NumberedFileLatest(gsv, assists, out, kPattern, kExtension) != 0) {
    out[0] = 0;
    return;
  }
  const char* dot = std::strrchr(out, '.');
  if (dot == nullptr || dot == out || !std::isdigit(static_cast<unsigned char>(dot[-1]))) out[0] = 0;
}

// The 16-bit header value of FWIDX row `row` (upper two bytes of 3).
bool HeaderWord(Gsv* gsv, SdbTable* t, int field, int32_t row, uint32_t* out) {
  uint8_t bytes[3] = {0, 0, 0};
  if (SdbFieldRead(gsv, t, field, row, bytes, 3) != 0) return false;
  *out = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8;
  return true;
}

}  // namespace

WordList* WldOpen(Gsv* gsv, const char* collection_path) {
  auto* list = static_cast<WordList*>(HEAP_alloc(gsv, gsv->heap, sizeof(WordList), kColourWordList));
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s/%s", collection_path, "assists");
  if (list != nullptr) list->assists = HEAP_strdup(gsv, gsv->heap, path, kColourWordList);
  if (list == nullptr || list->assists == nullptr) {
    HEAP_freeif(gsv, list);
    MSG_push(gsv, kMsgError, kMsgWldNoMemory);
    return nullptr;
  }
  list->refs = 1;
  list->f_case = list->f_stem = list->f_sound = -1;
  auto fail = [&]() {
    WldFree(gsv, list);
    return nullptr;
  };
  char file[kPathMax];
  Newest(gsv, list->assists, file);
  if (file[0] == 0) return fail();
  list->path = HEAP_strdup(gsv, gsv->heap, file, kColourWordList);
  if (list->path == nullptr) {
    MSG_push(gsv, kMsgError, kMsgWldNoMemory);
    return fail();
  }
  if (SdbOpen(gsv, &list->table, file, kSdbStyle) != 0) return fail();
  SdbTable* t = list->table;
  const int f_parts = SdbFieldFind(gsv, t, "PARTNUM");
  if (f_parts < 0) return fail();
  const int32_t rows = SdbNumRecords(gsv, t, f_parts);
  if (rows < 2) return fail();
  list->part_count = static_cast<uint8_t>(rows > kWldMaxParts ? kWldMaxParts : rows);
  for (int i = 0; i < list->part_count; i++) {
    if (SdbFieldReadInt(gsv, t, f_parts, i, &list->parts[i]) != 0) return fail();
  }
  list->f_span = SdbFieldFind(gsv, t, "FWSPAN");
  list->f_word = SdbFieldFind(gsv, t, "FWWORD");
  if (list->f_span < 0 || list->f_word < 0) return fail();
  list->words = SdbNumRecords(gsv, t, list->f_word);
  if (list->words <= 0) return fail();
  auto optional = [&](const char* name) {
    const int f = SdbFieldFind(gsv, t, name);
    return f < 0 ? -1 : f;
  };
  list->f_case = optional("CASEDEX");
  list->f_stem = optional("STEMDEX");
  list->f_sound = optional("SOUNDEX");
  const int f_idx = SdbFieldFind(gsv, t, "FWIDX");
  uint32_t high = 0, low = 0;
  if (f_idx >= 0 && SdbNumRecords(gsv, t, f_idx) >= 5 && HeaderWord(gsv, t, f_idx, 3, &high) &&
      HeaderWord(gsv, t, f_idx, 4, &low)) {
    list->header_value = high << 16 | low;
  }
  return list;
}

void WldFree(Gsv* gsv, WordList* list) {
  if (list == nullptr) return;
  if (list->table != nullptr) SdbClose(gsv, list->table);
  HEAP_freeif(gsv, list->assists);
  HEAP_freeif(gsv, list->path);
  HEAP_free(gsv, gsv->heap, list);
}

void WldRef(Gsv*, WordList* list) {
  if (list != nullptr) list->refs++;
}

void WldRelease(Gsv* gsv, WordList* list) {
  if (list == nullptr) return;
  if (--list->refs == 0) WldFree(gsv, list);
}

int WldChanged(Gsv* gsv, WordList* list, const char* collection_path) {
  char assists[kPathMax];
  std::snprintf(assists, sizeof assists, "%s/%s", collection_path, "assists");
  char file[kPathMax];
  Newest(gsv, assists, file);
  if (file[0] == 0) return 0;
  if (list == nullptr || list->path == nullptr) return -2;
  return PartNumberOf(file) == PartNumberOf(list->path) ? 0 : -2;
}
