/*
 * Serves a plain text file of "name:expansion" lines as a knowledge-base gateway. A session loads
 * the file into lists in memory, and table handles are thin references to their session. Each
 * table call that needs the data first runs ReloadCheck, which now and then compares the file's
 * modification time and loads it again if it differs. Changes are made in the lists and then
 * written out as a whole new file that replaces the old one. The entry points are published in the
 * name and function array at the end.
 */
#include "fulltext/storage/kb_skb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/gateway.h"
#include "fulltext/storage/kb_table.h"

namespace {

constexpr int kColour = 63;

// Null means the system time; SkbSetClock puts another clock in its place.
std::atomic<int64_t (*)()> g_clock{nullptr};
// Number of WriteAll calls that still succeed before one fails; negative means no failure is
// forced.
std::atomic<int> g_fail_write_at{-1};

int64_t Now() {
  int64_t (*clock)() = g_clock.load();
  return clock != nullptr ? clock() : TIME_sys();
}

// The cast matters where char is signed: a byte above 0x7F would otherwise index before the start
// of the table.
bool Blank(Gsv* gsv, char c) { return (gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace) != 0; }

// Returns a view into the caller's text, so the result lives only as long as that text. Text made
// of blanks alone gives an empty view.
std::string_view Trim(Gsv* gsv, std::string_view text) {
  while (!text.empty() && Blank(gsv, text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(gsv, text.back())) text.remove_suffix(1);
  return text;
}

// The root line's name: "$ROOT" or a start of it, without regard to case.
bool IsRootName(Gsv* gsv, const std::string& name) {
  // The length test leaves a longer name such as "$ROOTS" an ordinary entry; the compare covers
  // only as many characters as `name` has, so "$ro" passes.
  return name.size() <= std::strlen(kKbRootName) &&
         gsv->lng.fold_compare_n(gsv, name.c_str(), kKbRootName, name.size()) == 0;
}

// The line of an entry. A name that starts with '#' is written after a
// blank, so that it does not read back as a comment (reading trims blanks).
std::string EntryLine(const std::string& name, const std::string& expansion) {
  return (!name.empty() && name[0] == '#' ? " " : "") + name + ":" + expansion + "\n";
}

// Whether an entry would read back as written: no line end anywhere, no
// ':' in the name, and a name that the reader does not take for the root
// line.
bool Writable(Gsv* gsv, const char* name, const char* expansion) {
  auto line_end = [](const char* text) { return std::strpbrk(text, "\r\n") != nullptr; };
  return *name != 0 && !line_end(name) && std::strchr(name, ':') == nullptr && !IsRootName(gsv, name) &&
         !line_end(expansion);
}

// State of one open file. It holds strings and vectors inside a task heap block, so it is
// constructed in place and must be destroyed by hand before the block is freed.
struct SkbSession {
  std::string path;
  int64_t load_mtime = 0;  // the file's modification time (ns) as last loaded or written
  int64_t last_check = 0;  // reload-check clock, seconds
  bool read_only = false;
  SkbLists lists;
};

struct SkbTable {
  // Not owned: the session must outlive every table opened on it.
  SkbSession* session;
};

// The last entry of a name (collating compare without regard to case), or -1.
int64_t FindEntry(Gsv* gsv, const SkbLists& lists, const char* key) {
  // Searches from the back so that, of several lines with one name, the last one counts. Each
  // lookup is a linear scan.
  for (size_t i = lists.names.size(); i-- > 0;) {
    if (gsv->lng.fold_compare(gsv, lists.names[i].c_str(), key) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// Reads the whole file and replaces the session's lists. Failures up to the end of reading leave
// the lists as they were.
int Load(Gsv* gsv, SkbSession* s) {
  const int fd = ::open(s->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kKbGwFail;
  struct stat st {};
  // Asks the open descriptor rather than the path, so the checks and the time stored below belong
  // to the very file that is read. The size limit is applied before memory is taken for the text.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kSkbMaxFile) {
    ::close(fd);
    return kKbGwFail;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      ::close(fd);
      return kKbGwFail;
    }
    // The file became shorter since its size was taken; the text is cut to what was read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  // This time was taken before the reading began, so a later write that gives the file a new time
  // is noticed by a later check.
  s->load_mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const int status = SkbParse(gsv, text, &s->lists);
  // Asked anew on each load, so a change of permissions is picked up together with a changed file.
  s->read_only = ::access(s->path.c_str(), W_OK) != 0;
  return status;
}

int64_t FileTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// At most once per kSkbCheckSeconds: reloads the file when its modification
// time is not the one last loaded. 0 or -2.
int ReloadCheck(Gsv* gsv, SkbSession* s) {
  const int64_t now = Now();
  if (now - s->last_check < kSkbCheckSeconds) return kKbGwOk;
  // Set before the file is looked at, so the interval runs from the last attempt, not from the
  // last reload.
  s->last_check = now;
  const int64_t mtime = FileTime(s->path);
  if (mtime < 0) return kKbGwFail;
  // Any difference counts, not only a newer time: a restored older copy of the file is loaded as
  // well.
  if (mtime == s->load_mtime) return kKbGwOk;
  return Load(gsv, s);
}

int Rewrite(Gsv* gsv, SkbSession* s) {
  if (SkbWrite(gsv, s->path.c_str(), s->lists) != 0) return kKbGwFail;
  s->load_mtime = FileTime(s->path);  // our own change is no reason to reload
  return kKbGwOk;
}

SkbSession* SessionOf(intptr_t table) {
  auto* t = reinterpret_cast<SkbTable*>(table);
  return t != nullptr ? t->session : nullptr;
}

// Opens a session on the file named by `owner_state`, or by `repository` when that is null. The
// handle is cleared first, so the caller sees null after any failure.
long SessionNew(intptr_t context, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwSessionRequest>(request);
  if (r == nullptr) return kKbGwSize;
  const char* path = r->owner_state != nullptr ? static_cast<const char*>(r->owner_state) : r->repository;
  if (path == nullptr || *path == 0) return kKbGwFail;
  void* block = HEAP_alloc(gsv, gsv->heap, sizeof(SkbSession), kColour);
  if (block == nullptr) return kKbGwFail;
  // HEAP_alloc hands out raw memory, and the string and vector members need their constructors
  // run.
  auto* s = new (block) SkbSession;
  s->path = path;
  // The file is loaded just below, so the first reload check is due only after a full interval.
  s->last_check = Now();
  if (Load(gsv, s) != 0) {
    s->~SkbSession();
    HEAP_free(gsv, gsv->heap, block);
    return kKbGwFail;
  }
  *handle = s;
  // The read-only status is still a success: the handle is set and has to be freed like any other.
  return s->read_only ? kGwReadOnly : kKbGwOk;
}

// Tables keep a plain pointer to the session, so they must be out of use before this is called.
// Null is accepted.
long SessionFree(intptr_t context, intptr_t session) {
  auto* s = reinterpret_cast<SkbSession*>(session);
  if (s == nullptr) return kKbGwOk;
  s->~SkbSession();
  HEAP_free(KbContext(context), KbContext(context)->heap, s);
  return kKbGwOk;
}

long TableNew(intptr_t context, intptr_t session, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwTableRequest>(request);
  if (r == nullptr) return kKbGwSize;
  if (session == 0) return kKbGwFail;
  // There is a single table. A null or empty name selects it, as does its own name in any case.
  if (r->table_name != nullptr && *r->table_name != 0 &&
      gsv->lng.fold_compare(gsv, r->table_name, kKbTableName) != 0) {
    return kKbGwFail;
  }
  if ((r->flags & 1) != 0) return kKbGwFail;
  auto* t = static_cast<SkbTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(SkbTable), kColour));
  if (t == nullptr) return kKbGwFail;
  t->session = reinterpret_cast<SkbSession*>(session);
  *handle = t;
  return kKbGwOk;
}

long TableFree(intptr_t context, intptr_t table) {
  if (table != 0) HEAP_free(KbContext(context), KbContext(context)->heap, reinterpret_cast<void*>(table));
  return kKbGwOk;
}

long TableGetInfo(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** info = reinterpret_cast<GwTableInfo**>(out);
  *info = nullptr;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  return KbInfoNew(gsv, reinterpret_cast<const GwInfoRequest*>(request), kKbTextFields, info);
}

// Answers a grid of rows by fields. `values` collects pointers row by row, with the fields of a
// row in the requested order, so 2 rows of 3 fields give 6 pointers and row 1 starts at index 3.
long TableRead(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwReadResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwReadRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  std::vector<int> fields;
  if (KbReadFields(gsv, r, true, &fields) != 0) return kKbGwFail;
  // The root's name needs a string object to point to, and being static it outlasts the call.
  static const std::string kRoot = kKbRootName;
  const SkbLists& lists = s->lists;
  std::vector<const std::string*> values;
  values.reserve(static_cast<size_t>(r->row_count) * r->field_count);
  for (uint32_t row = 0; row < r->row_count; row++) {
    const char* key = r->keys[row] != nullptr ? r->keys[row] : "";
    const int64_t e = FindEntry(gsv, lists, key);
    // An entry comes before the root line. The root key must match exactly, while entries are
    // found without regard to case.
    const bool root = e < 0 && lists.has_root && std::strcmp(key, kKbRootName) == 0;
    for (int f : fields) {
      if (e >= 0) {
        values.push_back(f == kKbFieldName ? &lists.names[e] : &lists.expansions[e]);
      } else if (root) {
        values.push_back(f == kKbFieldName ? &kRoot : &lists.root_text);
      } else {
        // A null pointer stands for a value that does not exist, which keeps it apart from an
        // empty expansion.
        values.push_back(nullptr);
      }
    }
  }
  *result = KbReadNew(gsv, static_cast<uint16_t>(r->row_count), r->field_count, values);
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

long TableExist(intptr_t context, intptr_t table, intptr_t request) {
  Gsv* gsv = KbContext(context);
  const auto* r = KbRecord<GwExistRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  if (r->count > 0 && (r->keys == nullptr || r->flags == nullptr)) return kKbGwFail;
  for (uint32_t i = 0; i < r->count; i++) {
    const char* key = r->keys[i] != nullptr ? r->keys[i] : "";
    const bool root = std::strcmp(key, kKbRootName) == 0;
    // For the root key the answer depends on the names in its list, not on the line being there:
    // "$ROOT:()" parses to no names and gives 0.
    r->flags[i] = (root ? !s->lists.root_names.empty() : FindEntry(gsv, s->lists, key) >= 0) ? 1 : 0;
  }
  return kKbGwOk;
}

// Works in two passes: the first checks every value and parses the root lists, the second changes
// the session's lists. A bad value in the last row therefore still leaves the earlier rows
// untouched.
long TableUpdate(intptr_t context, intptr_t table, intptr_t request) {
  Gsv* gsv = KbContext(context);
  const auto* r = KbRecord<GwUpdateRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  // Comes before the read-only test, so an empty request succeeds on a read-only file too.
  if (r->row_count == 0) return kKbGwOk;
  if (s->read_only || r->keys == nullptr || r->field_names == nullptr || r->values == nullptr)
    return kKbGwFail;
  // Only expansions may be given, and a root value must be a list: a
  // request that breaks either changes nothing.
  std::vector<std::vector<std::string>> roots(r->row_count);
  for (uint32_t row = 0; row < r->row_count; row++) {
    if (r->keys[row] == nullptr) return kKbGwFail;
    for (uint16_t f = 0; f < r->field_count; f++) {
      // Values lie row by row: with 2 fields, row 1 field 0 is at index 2. A null value leaves
      // that field as it is.
      const char* v = r->values[static_cast<size_t>(row) * r->field_count + f];
      if (v == nullptr) continue;
      if (KbFieldOf(gsv, r->field_names[f]) != kKbFieldExpansion) return kKbGwFail;
      if (std::strcmp(r->keys[row], kKbRootName) == 0) {
        // A line end would split the root line in two when the file is read back. The parsed list
        // is kept by row for the second pass.
        if (std::strpbrk(v, "\r\n") != nullptr || CtlReadList(gsv, v, &roots[row]) != 0) return kKbGwFail;
      } else if (!Writable(gsv, r->keys[row], v)) {
        return kKbGwFail;  // it would change what the file says
      }
    }
  }
  SkbLists& lists = s->lists;
  for (uint32_t row = 0; row < r->row_count; row++) {
    const char* key = r->keys[row];
    for (uint16_t f = 0; f < r->field_count; f++) {
      const char* v = r->values[static_cast<size_t>(row) * r->field_count + f];
      if (v == nullptr) continue;
      if (std::strcmp(key, kKbRootName) == 0) {
        lists.has_root = true;
        // The text is kept as given for writing, next to the parsed names used for browsing.
        lists.root_text = v;
        lists.root_names = roots[row];
      } else if (const int64_t e = FindEntry(gsv, lists, key); e >= 0) {
        // With several entries of one name this changes the last, the same one that reading
        // returns.
        lists.expansions[e] = v;
      } else {
        // The two vectors are parallel and must grow together. New names go to the end, where a
        // later row of this request with the same name finds them.
        lists.names.emplace_back(key);
        lists.expansions.emplace_back(v);
      }
    }
  }
  // One rewrite covers all rows of the request.
  return Rewrite(gsv, s);
}

long TableDelete(intptr_t context, intptr_t table, intptr_t request) {
  Gsv* gsv = KbContext(context);
  const auto* r = KbRecord<GwDeleteRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  if (r->count > 0 && r->keys == nullptr) return kKbGwFail;
  SkbLists& lists = s->lists;
  // The root line is no entry: naming it fails the whole call.
  for (uint32_t i = 0; i < r->count; i++) {
    const char* key = r->keys[i] != nullptr ? r->keys[i] : "";
    // Checked for all keys before the first removal, so a refused call has removed nothing.
    if (gsv->lng.fold_compare(gsv, key, kKbRootName) == 0 && FindEntry(gsv, lists, key) < 0) return kKbGwFail;
  }
  bool removed = false;
  for (uint32_t i = 0; i < r->count; i++) {
    const int64_t e = FindEntry(gsv, lists, r->keys[i] != nullptr ? r->keys[i] : "");
    if (e < 0) continue;
    // Tested only once an entry is found, so deleting absent names from a read-only file succeeds.
    // As the first hit already stops here, the lists stay unchanged.
    if (s->read_only) return kKbGwFail;
    // Both vectors lose the same index; otherwise names and expansions would no longer belong
    // together.
    lists.names.erase(lists.names.begin() + e);
    lists.expansions.erase(lists.expansions.begin() + e);
    removed = true;
  }
  // Without a removal the file is not written and keeps its modification time.
  return removed ? Rewrite(gsv, s) : kKbGwOk;
}

// Searches the expansions, not the names. A null key succeeds with a null result, and a kind other
// than text search gives a result with no hits.
long TableFind(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwFindResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwFindRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  if (r->key == nullptr) return kKbGwOk;
  std::vector<std::string> names;
  uint32_t total = 0;
  if (r->kind == kKbFindText) {
    // Folds byte by byte through the language's upper-case table; key and expansion both pass
    // through it, so the search ignores case. An empty key is contained in every expansion.
    auto fold = [gsv](std::string text) {
      for (char& c : text) c = static_cast<char>(gsv->lng.toupper[static_cast<uint8_t>(c)]);
      return text;
    };
    const std::string key = fold(r->key);
    for (size_t i = 0; i < s->lists.expansions.size(); i++) {
      if (fold(s->lists.expansions[i]).find(key) == std::string::npos) continue;
      // Counts every hit, while the list stops at `maximum`: 10 hits with a maximum of 3 give a
      // total of 10 and 3 names.
      total++;
      if (names.size() < r->maximum) names.push_back(s->lists.names[i]);
    }
  }
  *result = KbFindNew(gsv, total, names);
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

// Returns a window of names, placed either around a key or at a relative position.
long TableBrowse(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwBrowseResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwBrowseRequest>(request);
  if (r == nullptr) return kKbGwSize;
  SkbSession* s = SessionOf(table);
  if (s == nullptr || ReloadCheck(gsv, s) != 0) return kKbGwFail;
  // The root list is used only when the mode asks for it and it has names; otherwise all entries
  // are browsed in file order.
  const bool roots = r->mode != 0 && !s->lists.root_names.empty();
  const std::vector<std::string>& list = roots ? s->lists.root_names : s->lists.names;
  const auto total = static_cast<int64_t>(list.size());
  if (total == 0) return kKbGwNothing;
  // A window of 0 means the default size, and no window is larger than the list.
  const int64_t window = std::min<int64_t>(r->window == 0 ? kKbDefaultWindow : r->window, total);
  int64_t row = 0;
  bool found = false;
  if (r->key != nullptr) {
    const int64_t e = roots ? [&] {
      for (size_t i = 0; i < list.size(); i++) {
        if (gsv->lng.fold_compare(gsv, list[i].c_str(), r->key) == 0) return static_cast<int64_t>(i);
      }
      return int64_t{-1};
    }()
                            : FindEntry(gsv, s->lists, r->key);
    found = e >= 0;
    // A key that is not there browses from the first row, with `found` telling the caller so.
    row = found ? e : 0;
  } else {
    // The position is in thousandths of the list and is capped at 1000: 500 in a list of 50 names
    // gives row 25. The 64-bit product cannot overflow here.
    row = static_cast<int64_t>(std::min<uint32_t>(r->position, 1000)) * total / 1000;
  }
  int64_t start = 0;
  int64_t count = 0;
  int32_t index = -1;
  if (KbWindowPlace(total, row, r->before, window, &start, &index, &count) != 0) return kKbGwNothing;
  GwBrowseResult* b =
      KbBrowseNew(gsv, std::vector<std::string>(list.begin() + start, list.begin() + start + count), r->key);
  if (b == nullptr) return kKbGwFail;
  KbWindowAnswer(b, total, start, index, found);
  *result = b;
  return kKbGwOk;
}

long TableBrowseFree(intptr_t context, intptr_t, intptr_t result) {
  return KbBrowseFree(KbContext(context), reinterpret_cast<GwBrowseResult*>(result));
}

// One write of the file layer, failing on request of the test hook.
bool WriteAll(int fd, const char* data, size_t size) {
  // Counts down once per call: set to 2, the hook lets two calls pass and fails the third, after
  // which it is off again at -1.
  const int at = g_fail_write_at.load();
  if (at >= 0) {
    g_fail_write_at.store(at - 1);
    if (at == 0) return false;
  }
  // write may take fewer bytes than it was given, so the rest is offered again until nothing is
  // left.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Splits a comma-separated list, with or without one pair of parentheses around it; quotes protect
// commas and blanks. `("a, b", c )` gives "a, b" and "c". An unclosed quote returns -2, and
// `values` may then already hold the items before it.
int CtlReadList(Gsv* gsv, std::string_view text, std::vector<std::string>* values) {
  values->clear();
  text = Trim(gsv, text);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    text = Trim(gsv, text.substr(1, text.size() - 2));
  // Without this, the comma supplied at the end of the loop would turn an empty list into one
  // empty value.
  if (text.empty()) return 0;
  std::string value;
  bool quoted = false;
  bool was_quoted = false;
  for (size_t i = 0; i <= text.size(); i++) {
    // One step past the end a comma is supplied, so the last item is stored by the same branch as
    // the others. A real comma at the end thus adds an empty item: `a,` gives "a" and "".
    const char c = i < text.size() ? text[i] : ',';
    if (quoted) {
      // The supplied comma was reached inside quotes, so the closing quote is absent.
      if (i == text.size()) return -2;
      if (c == '"') {
        quoted = false;
      } else {
        value += c;
      }
    } else if (c == '"') {
      quoted = true;
      was_quoted = true;
      // Drops the blanks between the previous comma and the opening quote.
      value = Trim(gsv, value);
    } else if (c == ',') {
      // A quoted item keeps the blanks inside its quotes; an unquoted one is trimmed at both ends.
      std::string item = was_quoted ? value : std::string(Trim(gsv, value));
      values->push_back(std::move(item));
      value.clear();
      was_quoted = false;
    } else if (!(was_quoted && Blank(gsv, c))) {
      // Blanks after a closing quote are skipped, but other characters are joined on: `"a"b` gives
      // "ab".
      value += c;
    }
  }
  return 0;
}

// Starts from empty lists and takes the text line by line. A malformed root list stops it with -2,
// with the lists filled only up to that line.
int SkbParse(Gsv* gsv, std::string_view text, SkbLists* lists) {
  *lists = SkbLists{};
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end;
    // CR, LF and CR LF each end one line; the pair is stepped over as a unit.
    if (at < text.size()) at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    // Only a '#' in the very first column makes a comment, which is why EntryLine can protect such
    // a name with a blank.
    if (line.empty() || line.front() == '#') continue;
    // The first colon divides the line, so an expansion may contain more of them: "a:b:c" is the
    // name "a" with "b:c". Lines without a colon are passed over.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(Trim(gsv, line.substr(0, colon)));
    const std::string_view value = Trim(gsv, line.substr(colon + 1));
    if (IsRootName(gsv, name)) {
      std::vector<std::string> roots;
      if (CtlReadList(gsv, value, &roots) != 0) return -2;
      // A later root line replaces an earlier one, whereas repeated entry names are all kept.
      lists->has_root = true;
      lists->root_text = value;
      lists->root_names = std::move(roots);
      continue;
    }
    lists->names.push_back(std::move(name));
    lists->expansions.emplace_back(value);
  }
  return 0;
}

// Gives as one string the same lines, root line first, that SkbWrite puts into the file.
std::string SkbFormat(const SkbLists& lists) {
  std::string out;
  if (lists.has_root) out += std::string(kKbRootName) + ":" + lists.root_text + "\n";
  for (size_t i = 0; i < lists.names.size(); i++) out += EntryLine(lists.names[i], lists.expansions[i]);
  return out;
}

// Builds the new content beside the old file and renames it into place, so readers of the path see
// either the old file or the complete new one.
int SkbWrite(Gsv*, const char* path, const SkbLists& lists) {
  // Appending to the path keeps the temporary file in the same directory, and so within reach of a
  // plain rename. mkstemp overwrites the X characters in this string with the name it chose.
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return -2;
  // The new file keeps the old one's permissions.
  struct stat st {};
  // mkstemp creates the file for its owner alone, so without this step a rewrite would shut out
  // other users. Where no file exists yet, that mode stays.
  if (::stat(path, &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = true;
  if (lists.has_root) {
    const std::string line = std::string(kKbRootName) + ":" + lists.root_text + "\n";
    ok = WriteAll(fd, line.data(), line.size());
  }
  for (size_t i = 0; ok && i < lists.names.size(); i++) {
    const std::string line = EntryLine(lists.names[i], lists.expansions[i]);
    // Each line is one WriteAll call, which lets the test hook break off at a chosen line.
    ok = WriteAll(fd, line.data(), line.size());
  }
  // The data must reach the disk before the rename, or a crash could leave the path naming an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own error also counts, since
  // it can report a late write failure.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path) == 0;
  // After any failure the temporary file is removed; the old file has not been touched.
  if (!ok) ::unlink(temp.c_str());
  return ok ? 0 : -2;
}

// Passing null returns to the system time.
void SkbSetClock(int64_t (*clock)()) { g_clock.store(clock); }
// 0 makes the next write fail; a negative number turns the hook off.
void SkbFailWriteAt(int n) { g_fail_write_at.store(n); }

// Starts with the class name, followed by pairs of entry name and function, and ends with a pair
// of nulls. A new entry must add both halves, or every later name would stand beside the wrong
// function.
void* const kSkbGatewayTable[] = {const_cast<char*>(kGatewayClass),
                                  const_cast<char*>("SessionNew"),
                                  KbEntry(SessionNew),
                                  const_cast<char*>("SessionFree"),
                                  KbEntry(SessionFree),
                                  const_cast<char*>("TableNew"),
                                  KbEntry(TableNew),
                                  const_cast<char*>("TableFree"),
                                  KbEntry(TableFree),
                                  const_cast<char*>("TableGetInfo"),
                                  KbEntry(TableGetInfo),
                                  const_cast<char*>("TableGetInfoFree"),
                                  KbEntry(KbInfoFreeEntry),
                                  const_cast<char*>("TableRead"),
                                  KbEntry(TableRead),
                                  const_cast<char*>("TableReadFree"),
                                  KbEntry(KbReadFreeEntry),
                                  const_cast<char*>("TableExist"),
                                  KbEntry(TableExist),
                                  const_cast<char*>("TableUpdate"),
                                  KbEntry(TableUpdate),
                                  const_cast<char*>("TableDelete"),
                                  KbEntry(TableDelete),
                                  const_cast<char*>("TableFind"),
                                  KbEntry(TableFind),
                                  const_cast<char*>("TableFindFree"),
                                  KbEntry(KbFindFreeEntry),
                                  const_cast<char*>("TableBrowse"),
                                  KbEntry(TableBrowse),
                                  const_cast<char*>("TableBrowseFree"),
                                  KbEntry(TableBrowseFree),
                                  nullptr,
                                  nullptr};
