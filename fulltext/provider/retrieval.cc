#include "fulltext/provider/retrieval.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

struct HandleTable {
  Retrieval* slots[kRetHandleSlots] = {};
  uint16_t sequence = 0;  // the last one given
};

std::map<Gsv*, HandleTable>& Tables() {
  static std::map<Gsv*, HandleTable> tables;
  return tables;
}

void Copy(char* out, const char* text) { std::snprintf(out, kRetNameSize, "%s", text != nullptr ? text : ""); }

int RetEngNew(Gsv* gsv, Retrieval** out) {
  HandleTable& t = Tables()[gsv];
  int slot = -1;
  for (int i = 0; i < kRetHandleSlots && slot < 0; i++) {
    if (t.slots[i] == nullptr) slot = i;
  }
  if (slot < 0) return MSG_push(gsv, kMsgError, kMsgRetTableFull), -2;
  auto* r = static_cast<Retrieval*>(HEAP_alloc(gsv, gsv->heap, sizeof(Retrieval), kColourDefault));
  if (r == nullptr) return MSG_push(gsv, kMsgError, kMsgRetTable), -2;
  t.sequence = t.sequence == 0xFFFF ? 1 : static_cast<uint16_t>(t.sequence + 1);
  r->handle = static_cast<uint32_t>(t.sequence) << 16 | static_cast<uint32_t>(slot);
  t.slots[slot] = r;
  *out = r;
  return 0;
}

void RetEngRelease(Gsv* gsv, Retrieval* r) {
  auto it = Tables().find(gsv);
  if (it != Tables().end()) {
    const uint32_t slot = r->handle & 0xFFFF;
    if (slot < kRetHandleSlots && it->second.slots[slot] == r) it->second.slots[slot] = nullptr;
  }
  HEAP_free(gsv, gsv->heap, r);
}

// The rows of the session's reader: a row whose read list names other
// readers only is dropped.
void ReadListFilter(Gsv* gsv, Retrieval* r, Part* part, std::vector<uint16_t>* rows, std::vector<uint8_t>* scores) {
  if (r->reader == nullptr || part->docs == nullptr) return;
  const int f = SdbFieldFind(gsv, part->docs, "_READLIST");
  if (f < 0) return;
  std::vector<char> text(kReadListMax + 1);
  size_t kept = 0;
  for (size_t i = 0; i < rows->size(); i++) {
    const int32_t size = SdbFieldSize(gsv, part->docs, f, (*rows)[i]);
    bool allowed = true;
    if (size > 0) {
      const int32_t n = std::min<int32_t>(size, kReadListMax);
      std::memset(text.data(), 0, text.size());
      allowed = SdbFieldRead(gsv, part->docs, f, (*rows)[i], text.data(), n) == 0 &&
                (text[0] == 0 || ReadListHas(text.data(), r->reader));
    }
    if (allowed) {
      (*rows)[kept] = (*rows)[i];
      if (!scores->empty()) (*scores)[kept] = (*scores)[i];
      kept++;
    }
  }
  rows->resize(kept);
  if (!scores->empty()) scores->resize(kept);
}

// The item callback of the partition readers: the evaluated rows go to the
// row callback.
int RetItem(Gsv* gsv, void* user, PartSearchEngine*, PartReader* reader) {
  auto* r = static_cast<Retrieval*>(user);
  std::vector<uint16_t> rows;
  std::vector<uint8_t> scores;
  if (reader->scores != nullptr) {
    ResultListRequest request{};
    request.values = reader->scores;
    request.kind = kEvalBytes;
    request.candidates = reader->result;
    request.descending = 1;
    if (ResultListBuild(gsv, &request, reader) != 0) return -2;
    for (int32_t i = 0; i < request.count; i++) {
      rows.push_back(request.rows[i]);
      scores.push_back(reader->scores[request.rows[i]]);
    }
    ResultListFree(gsv, &request);
  } else {
    for (uint32_t d = 0; d < reader->count; d++) {
      if (reader->result == nullptr || (reader->result[d >> 3] & (1u << (d & 7))) != 0) {
        rows.push_back(static_cast<uint16_t>(d));
        scores.push_back(100);
      }
    }
  }
  ReadListFilter(gsv, r, reader->part, &rows, &scores);
  r->parts_visited++;
  if (r->parts_visited > r->parts_total) r->parts_total = r->parts_visited;
  r->doc_total += reader->count;
  if (rows.empty()) return 0;
  const int answer = r->rows(gsv, r->rows_value, r, reader->part, rows.data(), scores.data(),
                             static_cast<int32_t>(rows.size()));
  if (answer != 0) r->stop = 1;
  return 0;
}

int RetRowCallbackDefault(Gsv* gsv, intptr_t, Retrieval* r, Part* part, const uint16_t* rows,
                          const uint8_t* scores, int32_t count) {
  if (count < 0 || part == nullptr) {
    if (r->list != nullptr && r->list->callback != nullptr) {
      return r->list->callback(gsv, r->list->user_data, r->list->documents, 0);
    }
    return 0;
  }
  return RetRowsAdd(gsv, r, part, rows, scores, count) == 0 ? 0 : 1;
}

// Every partition of the retrieval's collections, in order (all registered
// ones without collections).
std::vector<Part*> Partitions(Gsv* gsv, Retrieval* r) {
  std::vector<Part*> parts;
  if (r->collections == nullptr) {
    int32_t cursor = 0;
    for (Part* p = PartNext(gsv, &cursor); p != nullptr; p = PartNext(gsv, &cursor)) parts.push_back(p);
    return parts;
  }
  for (int32_t i = 0; i < r->collection_count; i++) {
    Coll* c = r->collections[i];
    if (c == nullptr || PddRefresh(c) != 0) continue;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
      if (e->part == nullptr && PddEntryOpen(c, e) != 0) continue;
      if (e->part != nullptr) parts.push_back(e->part);
    }
  }
  return parts;
}

}  // namespace

int RetOptions(Gsv* gsv, Retrieval** out, ResultList** list, const RetSetup* setup) {
  *out = nullptr;
  if (list != nullptr) *list = nullptr;
  Retrieval* r = nullptr;
  if (RetEngNew(gsv, &r) != 0) return -2;
  r->refs = 1;
  r->search = setup->search;
  r->runs_now = setup->runs_now;
  r->follow = setup->follow;
  r->flags = setup->options;
  const intptr_t pref = PREF_getstr(gsv, "_retrieval");
  if ((pref & 1) != 0) r->flags |= kRetFlagTwo;
  if ((pref & 2) != 0) r->flags |= kRetFlagReversed;
  r->refine = setup->refine;
  r->option = setup->option;
  Copy(r->restriction_set, setup->restriction_set);
  Copy(r->query_set, setup->query_set);
  Copy(r->security_set, setup->security_set);
  r->collections = setup->collections;
  r->collection_count = setup->collection_count;
  r->rows = RetRowCallbackDefault;
  auto fail = [&] {
    RetEngFree(gsv, r);
    return -2;
  };
  if (setup->reader != nullptr && *setup->reader != 0) {
    r->reader = HEAP_strdup(gsv, gsv->heap, setup->reader, kColourDefault);
    if (r->reader == nullptr) return fail();
  }
  if (setup->selection != 0 && AccessNew(gsv, &r->selection, setup->selection, nullptr) != 0) {
    r->selection = nullptr;
    return fail();
  }
  if (setup->ranking != 0 && AccessNew(gsv, &r->ranking, setup->ranking, nullptr) != 0) {
    r->ranking = nullptr;
    return fail();
  }
  if (list != nullptr) {
    ResultListDesc desc{};
    desc.maximum = setup->limit;
    desc.flags = (r->flags & kRetFlagReversed) != 0 ? kResultReversedDocs : 0;
    if (ResultScoreNew(gsv, &desc, &r->list) != 0) return fail();
    *list = r->list;
    r->handed_out = 1;
  }
  r->engine.restriction = r->selection;
  r->engine.scoring = r->ranking;
  r->engine.item = RetItem;
  r->engine.user = r;
  *out = r;
  return 0;
}

int RetEngRun(Gsv* gsv, Retrieval* r) {
  const std::vector<Part*> parts = Partitions(gsv, r);
  r->parts_total = static_cast<uint16_t>(std::min<size_t>(parts.size(), 0xFFFF));
  int status = 0;
  for (Part* part : parts) {
    if (r->stop) break;
    r->walk = part->sequence;
    if (PartSearch(gsv, &r->engine, part, 0, 0) != 0) {
      status = -2;
      break;
    }
  }
  r->rows(gsv, r->rows_value, r, nullptr, nullptr, nullptr, -1);
  r->status = static_cast<int16_t>(status);
  return status;
}

void RetEngFree(Gsv* gsv, Retrieval* r) {
  if (r == nullptr) return;
  if (r->refs > 0) r->refs--;
  if (r->refs > 0) return;
  AccessFree(gsv, r->selection);
  AccessFree(gsv, r->ranking);
  // Word-list caches left by partitions the walk did not reach.
  while (r->engine.wld_chain != nullptr) {
    WldCache* c = r->engine.wld_chain;
    for (int32_t refs = c->refs; refs > 0 && r->engine.wld_chain == c; refs--) {
      WldCacheRelease(gsv, &r->engine.wld_chain, c);
    }
    if (r->engine.wld_chain == c) break;
  }
  if (r->list != nullptr && !r->handed_out) r->list->ops->Free(gsv, r->list);
  if (r->reader != nullptr) HEAP_free(gsv, gsv->heap, r->reader);
  RetEngRelease(gsv, r);
}

void RetEngFreeAll(Gsv* gsv) {
  auto it = Tables().find(gsv);
  if (it == Tables().end()) return;
  for (Retrieval*& slot : it->second.slots) {
    if (slot != nullptr) {
      slot->refs = 1;
      RetEngFree(gsv, slot);
    }
  }
  Tables().erase(gsv);
}

int RetEngNode(Gsv*, Retrieval* r, int kind, intptr_t* out) {
  switch (kind) {
    case 1: *out = static_cast<intptr_t>(r->handle); return 0;
    case 2: *out = reinterpret_cast<intptr_t>(r->list); return 0;
    case 3: *out = r->status; return 0;
    case 4: *out = r->parts_total == 0 ? 100 : r->parts_visited * 100 / r->parts_total; return 0;
    case 5: *out = static_cast<intptr_t>(r->flags); return 0;
    case 6: *out = reinterpret_cast<intptr_t>(r->query_set); return 0;
    case 7: *out = reinterpret_cast<intptr_t>(r->result_set); return 0;
    case 8: *out = reinterpret_cast<intptr_t>(r->task); return 0;
    case 9: *out = reinterpret_cast<intptr_t>(r->rows); return 0;
    case 10: *out = r->rows_value; return 0;
    default: return 1;
  }
}

int RetEngSet(Gsv*, Retrieval* r, int kind, intptr_t value) {
  switch (kind) {
    case 3: r->status = static_cast<int16_t>(value); return 0;
    case 5: r->flags = static_cast<uint32_t>(value); return 0;
    case 9: r->rows = value != 0 ? reinterpret_cast<RetRowFn>(value) : RetRowCallbackDefault; return 0;
    case 10: r->rows_value = value; return 0;
    case 11: return 0;
    default: return 1;
  }
}

void RetStatsAdd(Gsv*, Retrieval* r, Part* part) {
  r->parts_visited++;
  if (r->parts_visited > r->parts_total) r->parts_total = r->parts_visited;
  r->doc_total += part->count;
}

uint32_t RetRowId(const Part* part, uint16_t row) {
  uint32_t skipped = 0;
  for (const uint32_t* p = part->ranges; p != nullptr && p[0] != 0; p += 2) {
    if (row < skipped + p[1]) return p[0] + (row - skipped);
    skipped += p[1];
  }
  return part->base + row;
}

int RetRowsAdd(Gsv* gsv, Retrieval* r, Part* part, const uint16_t* rows, const uint8_t* scores, int32_t count) {
  if (r->list == nullptr || count <= 0) return 0;
  std::vector<int32_t> offsets(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) offsets[static_cast<size_t>(i)] = static_cast<int32_t>(RetRowId(part, rows[i]));
  if (r->list->ops->AddBatch(gsv, r->list, offsets.data(), 0, count, count, scores) != 0) return -2;
  if (r->list->callback != nullptr && r->list->callback(gsv, r->list->user_data, r->list->documents, 1) != 0) {
    r->stop = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Weighted queries.

char* RetWeightPrefix(Gsv* gsv, const char* piece, int weight, int negated) {
  std::string prefix;
  const int w = weight & 0xFF;
  if (negated) prefix = OpName(gsv, kOpRowNot, 0);
  if (w < 100) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "[.%2.2d]", w);
    prefix += (prefix.empty() ? "" : " ") + std::string(digits);
  }
  const std::string text = prefix.empty() ? piece : prefix + " " + piece;
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

int RetQueryBuild(Gsv* gsv, const RetTermList* terms, char** text) {
  *text = nullptr;
  if (terms == nullptr || terms->count == 0 || terms->count == 0xFFFF) return -14;
  std::vector<std::string> required, weighted;
  for (uint16_t i = 0; i < terms->count; i++) {
    const RetTerm& t = terms->terms[i];
    const char* s = t.text != nullptr ? t.text : "";
    while (*s == ' ' || *s == '\t') s++;
    if (*s == 0) continue;
    std::string piece = s;
    if (t.weight == -2) {
      required.push_back(std::string(OpName(gsv, kOpRowNot, 0)) + " " + piece);
    } else if (t.weight == -1) {
      required.push_back(piece);
    } else {
      char prefix[16];
      if (t.weight >= 100) {
        std::snprintf(prefix, sizeof prefix, "[1.0]");
      } else {
        std::snprintf(prefix, sizeof prefix, "[.%2.2d]", t.weight);
      }
      weighted.push_back(prefix + piece);
    }
  }
  auto group = [&](const std::vector<std::string>& pieces, OpCode op) {
    std::string out;
    if (pieces.size() > 1) out = std::string(OpName(gsv, op, 0)) + "(";
    for (size_t i = 0; i < pieces.size(); i++) out += (i > 0 ? ", " : "") + pieces[i];
    if (pieces.size() > 1) out += ")";
    return out;
  };
  const std::string req = group(required, kOpRowAnd);
  const std::string wei = group(weighted, kOpRowAccrue);
  std::string query;
  if (!required.empty() && !weighted.empty()) {
    const std::string accrue = OpName(gsv, kOpRowAccrue, 0);
    const std::string conj = OpName(gsv, kOpRowAnd, 0);
    query = accrue + "([.10](" + req + "), [1.0]" + conj + "((" + req + "), (" + wei + ")))";
  } else {
    query = !required.empty() ? req : wei;
  }
  *text = HEAP_strdup(gsv, gsv->heap, query.c_str(), kColourDefault);
  return *text == nullptr ? -22 : 0;
}

// ---------------------------------------------------------------------------
// Document fields.

int DocFieldNames(Gsv* gsv, SdbTable* table, int32_t row, int label_first, char*** names, int* count) {
  *names = nullptr;
  *count = 0;
  std::vector<std::string> found;
  if (label_first) found.emplace_back(RetLabel(gsv, 1));
  for (int f = SdbFieldCount(gsv, table) - 1; f >= 0; f--) {
    const char* name = SdbFieldName(gsv, table, f);
    if (name == nullptr || *name == 0 || *name == '_') continue;
    const size_t n = std::strlen(name);
    if (n > 2 && name[n - 3] == '_') continue;
    if (row >= SdbNumRecords(gsv, table, f) || SdbFieldSize(gsv, table, f, row) <= 0) continue;
    found.emplace_back(name);
  }
  auto* out = static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (found.size() + 1), kColourDefault));
  if (out == nullptr) return -2;
  for (size_t i = 0; i < found.size(); i++) {
    out[i] = HEAP_strdup(gsv, gsv->heap, found[i].c_str(), kColourDefault);
    if (out[i] == nullptr) {
      DocFieldNamesFree(gsv, out, static_cast<int>(i));
      return -2;
    }
  }
  *names = out;
  *count = static_cast<int>(found.size());
  return 0;
}

void DocFieldNamesFree(Gsv* gsv, char** names, int count) {
  if (names == nullptr) return;
  for (int i = 0; i < count; i++) HEAP_free(gsv, gsv->heap, names[i]);
  HEAP_free(gsv, gsv->heap, names);
}

// ---------------------------------------------------------------------------
// Security lists.

bool ReadListHas(const char* list, const char* user) {
  if (list == nullptr || user == nullptr || *user == 0) return false;
  const size_t n = std::strlen(user);
  for (const char* p = list; *p != 0;) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\n' || *p == '\r') p++;
    const char* start = p;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != ',' && *p != '\n' && *p != '\r') p++;
    if (static_cast<size_t>(p - start) == n && std::strncmp(start, user, n) == 0) return true;
  }
  return false;
}

int DocReadListAdd(Gsv* gsv, SdbTable* table, int32_t row, const char* field, const char* user) {
  if (user == nullptr) user = PREF_gettext(gsv, "USER");
  if (user == nullptr || *user == 0) return 0;
  if (field == nullptr || *field == 0) field = "_READLIST";
  const int f = SdbFieldFind(gsv, table, field);
  if (f < 0) return 0;
  std::vector<char> text(kReadListMax + 1, 0);
  int32_t size = row < SdbNumRecords(gsv, table, f) ? SdbFieldSize(gsv, table, f, row) : 0;
  if (size < 0) size = 0;
  if (size > kReadListMax) return 0;  // longer lists are left alone
  if (size > 0 && SdbFieldRead(gsv, table, f, row, text.data(), size) != 0) return -2;
  if (ReadListHas(text.data(), user)) return 0;
  std::string list = text.data();
  list += (list.empty() ? "" : " ") + std::string(user);
  if (static_cast<int32_t>(list.size()) > kReadListMax) return 0;
  if (row >= SdbNumRecords(gsv, table, f) && SdbFieldExtend(gsv, table, f, row + 1) != 0) return -2;
  return SdbFieldWrite(gsv, table, f, row, list.c_str(), static_cast<int32_t>(list.size() + 1)) == 0 ? 0 : -2;
}

int DocDisseminate(Gsv* gsv, SdbTable* table, int32_t row, const char* user, const char* topic,
                   const char* items) {
  auto failed = [&] {
    MSG_push(gsv, kMsgError, kMsgDissFailed);
    return -2;
  };
  if (user == nullptr) user = PREF_gettext(gsv, "USER");
  const int f = SdbFieldFind(gsv, table, "_DISSEMINEE");
  if (f < 0) return failed();
  std::string entry = "<" + std::string(user != nullptr && *user != 0 ? user : "TOPIC") + "<";
  if (topic != nullptr && *topic != 0) entry += "+" + std::string(topic) + "+";
  int n = 0;
  for (const char* p = items != nullptr ? items : ""; *p != 0 && n < 32;) {
    while (*p == ',' || *p == ' ') p++;
    const char* start = p;
    while (*p != 0 && *p != ',' && *p != ' ') p++;
    if (p > start) {
      entry += ">" + std::string(start, static_cast<size_t>(p - start));
      n++;
    }
  }
  if (n > 0) entry += ">";
  entry += "\n";
  std::string current;
  const int32_t records = SdbNumRecords(gsv, table, f);
  const int32_t size = row < records ? SdbFieldSize(gsv, table, f, row) : 0;
  if (size > 0) {
    if (size > kDissMax) {
      MSG_push(gsv, kMsgError, kMsgDissTooLong);
      return failed();
    }
    std::vector<char> text(static_cast<size_t>(size) + 1, 0);
    if (SdbFieldRead(gsv, table, f, row, text.data(), size) != 0) return failed();
    current.assign(text.data(), static_cast<size_t>(size));
    // A NUL-ended text: its last NUL becomes a blank.
    while (!current.empty() && current.back() == 0) current.pop_back();
    if (!current.empty()) current += " ";
  }
  const std::string value = current + entry;
  if (value.size() + 1 > static_cast<size_t>(kDissMax)) {
    MSG_push(gsv, kMsgError, kMsgDissTooLong);
    return failed();
  }
  if (row >= records && SdbFieldExtend(gsv, table, f, row + 1) != 0) return failed();
  if (SdbFieldWrite(gsv, table, f, row, value.c_str(), static_cast<int32_t>(value.size() + 1)) != 0) return failed();
  return 0;
}
