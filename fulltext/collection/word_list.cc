#include "fulltext/collection/word_list.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/storage/part.h"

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

namespace {

bool CaseSensitive(int code) { return (code & kFwCaseModifier) != 0 || (code & 0xFF) == kFwMatchCase; }

int KindOf(int code) { return (code & 0xFF) | (CaseSensitive(code) ? kFwCaseModifier : 0); }

// Builds the expansion of an entry: null marks too many occurrences.
int ExpansionBuild(Gsv* gsv, WordList* list, WldCacheEntry* e, int code) {
  int32_t* rows = nullptr;
  if (FwWordLookup(gsv, list->table, list->f_word, e->word, nullptr, &rows, code) != 0 || rows == nullptr) {
    // No such word: an empty expansion.
    e->expansion = static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t), kColourWordList));
    if (e->expansion == nullptr) return MSG_push(gsv, kMsgError, kMsgWldNoMemory), -2;
    e->expansion[0] = 0;
    return 0;
  }
  const int parts = list->part_count;
  std::vector<std::vector<uint32_t>> by_position(static_cast<size_t>(parts) + 1);
  int64_t total = 0;
  bool too_many = false;
  std::vector<uint32_t> run;
  for (int32_t i = 0; i < rows[0] && !too_many; i++) {
    void* value = nullptr;
    int32_t length = 0;
    if (SdbFieldReadLargeAlloc(gsv, list->table, list->f_span, rows[i + 1], &value, &length) != 0) {
      HEAP_free_huge(gsv, gsv->heap, rows);
      return -2;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (int32_t at = 0; bytes != nullptr && at + 4 <= length; at += 4) {
      uint32_t v = 0;
      std::memcpy(&v, bytes + at, 4);
      if (v == 0) break;
      const uint32_t position = v >> 24;
      if (position < 1 || position > static_cast<uint32_t>(parts)) continue;
      by_position[position].push_back(v & 0xFFFFFF);
      if (++total + parts + 1 > kWldMaxExpansion) too_many = true;
    }
    if (value != nullptr) HEAP_free_huge(gsv, gsv->heap, value);
  }
  HEAP_free_huge(gsv, gsv->heap, rows);
  if (too_many) {
    e->expansion = nullptr;
    return 0;
  }
  const size_t words = static_cast<size_t>(total) + static_cast<size_t>(parts) + 1;
  e->expansion =
      static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, words * sizeof(uint32_t), kColourWordList));
  if (e->expansion == nullptr) return MSG_push(gsv, kMsgError, kMsgWldNoMemory), -2;
  size_t at = 0;
  for (int position = parts; position >= 1; position--) {
    const auto& numbers = by_position[static_cast<size_t>(position)];
    e->expansion[at++] = static_cast<uint32_t>(position) << 24 | static_cast<uint32_t>(numbers.size());
    for (uint32_t n : numbers) e->expansion[at++] = n;
  }
  e->expansion[at] = 0;
  return 0;
}

void EntryFree(Gsv* gsv, WldCacheEntry* e) {
  if (e->expansion != nullptr) HEAP_free_huge(gsv, gsv->heap, e->expansion);
  std::free(e->word);
  std::free(e);
}

}  // namespace

int WldCacheFor(Gsv* gsv, Part* part, WldCache** chain, WldCache** cache, int* position) {
  *cache = nullptr;
  *position = 0;
  auto* coll = part != nullptr ? static_cast<Coll*>(part->owner) : nullptr;
  auto* list = coll != nullptr ? static_cast<WordList*>(coll->word_list) : nullptr;
  if (list == nullptr) return -2;
  for (int i = 0; i < list->part_count; i++) {
    if (list->parts[i] == part->number) *position = i + 1;
  }
  if (*position == 0) return -2;
  for (WldCache* c = *chain; c != nullptr; c = c->next) {
    if (c->list == list) {
      *cache = c;
      return 0;
    }
  }
  auto* c = static_cast<WldCache*>(std::calloc(1, sizeof(WldCache)));
  if (c == nullptr) return MSG_push(gsv, kMsgError, kMsgWldNoMemory), -2;
  c->list = list;
  WldRef(gsv, list);
  c->refs = list->part_count;
  c->next = *chain;
  if (*chain != nullptr) (*chain)->prev = c;
  *chain = c;
  *cache = c;
  return 0;
}

void WldCacheRelease(Gsv* gsv, WldCache** chain, WldCache* cache) {
  if (cache == nullptr || --cache->refs > 0) return;
  if (cache->prev != nullptr)
    cache->prev->next = cache->next;
  else if (chain != nullptr && *chain == cache)
    *chain = cache->next;
  if (cache->next != nullptr) cache->next->prev = cache->prev;
  WldRelease(gsv, cache->list);
  for (WldCacheEntry*& head : cache->buckets) {
    while (head != nullptr) {
      WldCacheEntry* next = head->next;
      EntryFree(gsv, head);
      head = next;
    }
  }
  std::free(cache);
}

int WldCacheLookup(Gsv* gsv, WldCache* cache, int position, const char* word, int code, Heap* heap,
                   int32_t** result) {
  *result = nullptr;
  const int kind = KindOf(code);
  const bool exact = (kind & kFwCaseModifier) != 0;
  const uint16_t hash = exact ? HashName(gsv, word) : HashNameFold(gsv, word);
  WldCacheEntry*& head = cache->buckets[(static_cast<uint32_t>(kind) ^ hash) & (kWldBuckets - 1)];
  WldCacheEntry* e = head;
  for (; e != nullptr; e = e->next) {
    if (e->kind != kind) continue;
    if (exact ? std::strcmp(e->word, word) == 0 : gsv->lng.fold_compare(gsv, e->word, word) == 0) break;
  }
  if (e == nullptr) {
    e = static_cast<WldCacheEntry*>(std::calloc(1, sizeof(WldCacheEntry)));
    if (e == nullptr || (e->word = strdup(word)) == nullptr) {
      std::free(e);
      return MSG_push(gsv, kMsgError, kMsgWldNoMemory), -2;
    }
    e->kind = kind;
    if (ExpansionBuild(gsv, cache->list, e, code) != 0) {
      EntryFree(gsv, e);
      return -2;
    }
    e->next = head;
    head = e;
  }
  if (e->expansion == nullptr) return -2;
  const uint32_t* x = e->expansion;
  int32_t at = e->cursor;
  if (x[at] != 0 && static_cast<int>(x[at] >> 24) < position) at = 0;
  while (x[at] != 0 && static_cast<int>(x[at] >> 24) > position)
    at += 1 + static_cast<int32_t>(x[at] & 0xFFFFFF);
  e->cursor = at;
  const int32_t k =
      x[at] != 0 && static_cast<int>(x[at] >> 24) == position ? static_cast<int32_t>(x[at] & 0xFFFFFF) : 0;
  auto* block =
      static_cast<int32_t*>(HEAP_alloc_huge(gsv, heap != nullptr ? heap : gsv->heap,
                                            sizeof(int32_t) * (static_cast<size_t>(k) + 1), kColourWordList));
  if (block == nullptr) return MSG_push(gsv, kMsgError, kMsgWldNoMemory), -2;
  block[0] = k;
  for (int32_t i = 0; i < k; i++) block[i + 1] = static_cast<int32_t>(x[at + 1 + i]);
  *result = block;
  return 0;
}

int WldDescriptorWrite(Gsv* gsv, const char* path) {
  OutWriter* out = DescriptorBegin(gsv, path);
  if (out == nullptr) return -2;
  static const char* const kLines[] = {
      "  data-table: wlh",
      "  {",
      "    fixwidth: FWIDX\t3 text",
      "  }",
      "  data-table: wlp",
      "  {",
      "    fixwidth: PARTNUM\t4 unsigned-integer",
      "  }",
      "  data-table: wlw",
      "  {",
      "    varwidth: FWWORD\twlv",
      "    varwidth: FWSPAN\twls",
      "    varwidth: FWCOUNT\twlc",
      "    fixwidth: CASEDEX\t4 unsigned-integer",
      "    fixwidth: STEMDEX\t4 unsigned-integer",
      "    fixwidth: SOUNDEX\t4 unsigned-integer",
      "  }",
  };
  int rc = 0;
  for (const char* line : kLines) rc |= OUT_puts(gsv, out, line);
  if (rc != 0) out->failed = true;
  return DescriptorEnd(gsv, out) == 0 && rc == 0 ? 0 : -2;
}

int WordListBuild(Gsv* gsv, int mode, const char* list, const char* add_pattern, char* buffer) {
  if (list == nullptr) return -2;
  const std::string side = list[0] == '@' ? list + 1 : list;
  const size_t slash = side.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : side.substr(0, slash);
  const std::string target = folder + "/words.wld";
  if (buffer != nullptr) std::snprintf(buffer, kPathMax, "%s", target.c_str());
  if (mode == 3) {
    MSG_push(gsv, kMsgStatus, 4433, target.c_str());
    IO_remove(gsv, target.c_str(), 0);
    return 0;
  }
  std::vector<std::string> sources;
  bool self = false;
  auto strip = [](std::string s) {
    const size_t dot = s.rfind('.');
    const size_t sl = s.rfind('/');
    if (dot != std::string::npos && (sl == std::string::npos || dot > sl)) s.resize(dot);
    return s;
  };
  if (mode == 1) {
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
      sources.push_back(strip(target));
      self = true;
    }
    if (add_pattern != nullptr && add_pattern[0] != 0) {
      glob_t g{};
      if (glob(add_pattern, 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; i++) sources.push_back(strip(g.gl_pathv[i]));
      }
      globfree(&g);
    }
  } else if (mode == 2) {
    std::FILE* f = std::fopen(side.c_str(), "r");
    if (f == nullptr) return -2;
    char line[kPathMax];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      line[std::strcspn(line, "\r\n")] = 0;
      if (line[0] == 0) continue;
      sources.push_back(strip(line[0] == '/' ? std::string(line) : folder + "/" + line));
    }
    std::fclose(f);
  }
  if (sources.empty()) return 0;
  if (sources.size() > static_cast<size_t>(kWldMaxParts)) sources.resize(kWldMaxParts);
  const std::string desc = folder + "/words-desc.tmp";
  if (WldDescriptorWrite(gsv, desc.c_str()) != 0) return -2;
  std::string made = target;
  if (self) {
    const char* temp = IO_tmpname_beside(gsv, target.c_str());
    if (temp == nullptr) {
      unlink(desc.c_str());
      return -2;
    }
    made = temp;
  }
  unlink(made.c_str());
  SdbTable* table = nullptr;
  int rc = SdbCreate(gsv, &table, made.c_str(), 0, kSdbUpdate, desc.c_str()) == 0 ? 0 : -2;
  unlink(desc.c_str());
  if (rc == 0) {
    std::vector<const char*> names;
    for (const std::string& s : sources) names.push_back(s.c_str());
    FwMergeRequest fw{};
    fw.output = table;
    fw.inputs = names.data();
    fw.input_count = static_cast<int32_t>(names.size());
    fw.flags = 0x200F;
    fw.built = static_cast<uint32_t>(TIME_now(gsv));
    // The existing list is read as a word table like the others.
    std::vector<std::string> with_ext;
    for (size_t i = 0; i < sources.size(); i++)
      with_ext.push_back(sources[i] + (self && i == 0 ? ".wld" : ".did"));
    std::vector<const char*> full;
    for (const std::string& s : with_ext) full.push_back(s.c_str());
    fw.inputs = full.data();
    fw.extension = "";
    rc = FwMerge(gsv, &fw);
  }
  if (rc != 0) {
    if (table != nullptr) SdbDrop(gsv, table, 1);
    if (made != target) unlink(made.c_str());
    return -2;
  }
  if (SdbClose(gsv, table) != 0) return -2;
  if (made != target) return TableRenameTo(gsv, made.c_str(), target.c_str()) == 0 ? 0 : -2;
  return 0;
}
