/*
 * Keeps a collection's properties in two forms, a list in coll->assists and numbered text files,
 * and moves them between the two. CollAssistInit has to run first, since the paths and the list
 * live in the record it makes. Loading picks the newest file, parses it into Entry values,
 * replaces the document count and dates with current ones and appends the result to the list.
 * Changes never edit a numbered file in place: a complete text is written elsewhere, or to a fresh
 * name, and then goes through CollAboutInstall. Functions returning int give 0 for success and -2
 * for failure.
 */
#include "fulltext/collection/about.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/part_jobs.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/text_escape.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_format.h"

namespace {

constexpr char kAboutExt[] = "abt";
constexpr char kAboutPattern[] = "????????.abt";

// These hooks are shared by the whole process, not held per collection. A null converter means
// plain copying, while a null submit hook makes queued updates fail.
std::atomic<AboutConvertFn> g_export{nullptr};
std::atomic<AboutConvertFn> g_import{nullptr};
std::atomic<AboutSubmitFn> g_submit{nullptr};

enum AboutKey : int32_t { kKeyAbout = 1, kKeyFieldName = 2, kKeyExternal = 3, kKeyValue = 4 };
// The grammar for CDB_read is built from the leaves up, because each definition points at its
// children: external_name and value sit inside field_name, which sits inside collection_about. It
// has to accept exactly what WriteHead and WriteEntry produce.
const CdbKind kText{0, 0, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbDef kExternalDef{.name = "external_name",
                          .key = kKeyExternal,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kTextKinds,
                          .children = nullptr,
                          .flags = 0,
                          .letter = -1};
const CdbDef kValueDef{.name = "value",
                       .key = kKeyValue,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTextKinds,
                       .children = nullptr,
                       .flags = 0,
                       .letter = -1};
const CdbDef* const kEntryKeys[] = {&kExternalDef, &kValueDef, nullptr};
// kDefRepeat lets the section hold many field_name blocks, while each block takes one
// external_name and one value.
const CdbDef kFieldDef{.name = "field_name",
                       .key = kKeyFieldName,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTextKinds,
                       .children = kEntryKeys,
                       .flags = kDefRepeat,
                       .letter = -1};
const CdbDef* const kAboutKeys[] = {&kFieldDef, nullptr};
// The section header carries no value of its own, hence 0 for both limits; WriteHead writes it as
// a bare "collection_about:".
const CdbDef kAboutDef{.name = "collection_about",
                       .key = kKeyAbout,
                       .min_values = 0,
                       .max_values = 0,
                       .kinds = kTextKinds,
                       .children = kAboutKeys,
                       .flags = 0,
                       .letter = -1};
const CdbDef* const kAboutFile[] = {&kAboutDef, nullptr};

// CollAboutMerge refuses these names unless its all flag is set, and CollAboutLoad overwrites or
// reformats their values, so a name added here needs a look at both.
const char* const kEngineOwned[] = {"SrkModificationDate", "SrkCreationDate", "SrkNumberDocuments"};

struct Entry {
  std::string name, external, value;
};

// Null becomes an empty string, so a null result can only mean that the copy failed. The caller
// owns the copy.
char* Dup(Gsv* gsv, const char* text) {
  return HEAP_strdup(gsv, gsv->heap, text != nullptr ? text : "", kColourApi);
}

// Names are compared through the task's language folding, so "srknumberdocuments" matches
// "SrkNumberDocuments".
bool Same(Gsv* gsv, const std::string& a, const char* b) {
  return gsv->lng.fold_compare(gsv, a.c_str(), b) == 0;
}

bool EngineOwned(Gsv* gsv, const char* name) {
  for (const char* owned : kEngineOwned) {
    if (gsv->lng.fold_compare(gsv, name, owned) == 0) return true;
  }
  return false;
}

std::string Escaped(Gsv* gsv, const std::string& text, size_t limit) {
  std::string out(limit + 1, 0);
  TextEscape(gsv, out.data(), limit, text.c_str());
  // Going through c_str() ends the string at the first zero byte and drops the unused rest of the
  // buffer.
  return out.c_str();
}

// The about file lines of one entry.
int WriteEntry(Gsv* gsv, OutWriter* out, const Entry& e, bool name_quoted, bool value_quoted) {
  int rc = 0;
  if (name_quoted) {
    rc |= OUT_printf(gsv, out, "%s: \"%s\"\n", "field_name", Escaped(gsv, e.name, kAboutExternalMax).c_str());
  } else {
    // The unquoted form is written without escaping, so it suits only text known to need none,
    // such as the fixed Srk names.
    rc |= OUT_printf(gsv, out, "%s: %s\n", "field_name", e.name.c_str());
  }
  rc |= OUT_puts(gsv, out, "{");
  rc |= OUT_printf(gsv, out, "%s: \"%s\"\n", "external_name",
                   Escaped(gsv, e.external, kAboutExternalMax).c_str());
  if (value_quoted) {
    rc |= OUT_printf(gsv, out, "%s: \"%s\"\n", "value", Escaped(gsv, e.value, kAboutValueMax).c_str());
  } else {
    // A value passed here must already be valid file syntax: digits, or text that brings its own
    // quotes.
    rc |= OUT_printf(gsv, out, "%s: %s\n", "value", e.value.c_str());
  }
  rc |= OUT_puts(gsv, out, "}");
  // Results are gathered with |=, so a failed write does not stop the later ones and one test at
  // the end covers the whole entry.
  return rc != 0 ? -2 : 0;
}

int WriteHead(Gsv* gsv, OutWriter* out) {
  int rc = OUT_puts(gsv, out, "$control: 1");
  rc |= OUT_printf(gsv, out, "%s:\n", "collection_about");
  rc |= OUT_puts(gsv, out, "{");
  return rc != 0 ? -2 : 0;
}

// The newest about file into out (empty when none). 0 or -2.
int Newest(Coll* coll, char* out) {
  out[0] = 0;
  if (coll->assists == nullptr) return -2;
  return NumberedFileLatest(coll->task, coll->assists->dir, out, kAboutPattern, kAboutExt);
}

// The entries of an about file. 0 or -2.
int ReadEntries(Gsv* gsv, const char* path, std::vector<Entry>* entries) {
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, kMsgAboutUnreadable, kAboutFile, &section, "collection_about") != 0)
    return -2;
  // A file without the section yields no entries and still counts as success.
  for (CdbNode* n = section != nullptr ? section->child : nullptr; n != nullptr; n = n->next) {
    if ((n->flags & kCdbSet) == 0 || n->key != kKeyFieldName) continue;
    auto text = [&](CdbNode* node) {
      // An absent node or value reads as an empty string, so later code never meets a null text.
      const char* t = node != nullptr ? reinterpret_cast<const char*>(CDB_value(gsv, node, 1)) : nullptr;
      return std::string(t != nullptr ? t : "");
    };
    entries->push_back(
        Entry{text(n), text(CDB_nth(gsv, n, kKeyExternal, 0)), text(CDB_nth(gsv, n, kKeyValue, 0))});
  }
  // The entries hold their own std::string copies, so the tree can go as soon as the loop ends.
  CDB_free(gsv, root);
  return 0;
}

// Tells a stored raw time from text that is already readable. An empty value is not a number and
// stays as it is.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string DateText(Gsv* gsv, EngTime time) {
  char buffer[64];
  // If the time cannot be formatted, its decimal digits are shown instead of failing the load.
  if (DATE_tostr(gsv, nullptr, time, buffer, sizeof buffer) != 0) return std::to_string(time);
  return buffer;
}

// Document ids start at CollFirstDocId and next_doc_id is one past the last, so a next id of first
// + 42 means 42 documents.
uint32_t DocCount(const Coll* coll) { return coll->next_doc_id - CollFirstDocId(coll); }

int AddProperty(Coll* coll, const std::string& name, const std::string& external, const std::string& value) {
  Gsv* gsv = coll->task;
  CollAssist* a = coll->assists;
  // about_count has 16 bits; one more entry at 65535 would wrap it to 0 and lose track of the
  // whole list.
  if (a->about_count == UINT16_MAX) return -2;
  auto* p = static_cast<AboutProperty*>(HEAP_alloc(gsv, gsv->heap, sizeof(AboutProperty), kColourApi));
  if (p == nullptr) return -2;
  p->name = Dup(gsv, name.c_str());
  p->external = Dup(gsv, external.c_str());
  p->value = Dup(gsv, value.c_str());
  auto** grown = static_cast<AboutProperty**>(HEAP_realloc_huge(
      gsv, gsv->heap, a->about, sizeof(AboutProperty*) * (a->about_count + 1u), kColourApi));
  if (p->name == nullptr || p->external == nullptr || p->value == nullptr || grown == nullptr) {
    HEAP_freeif(gsv, p->name);
    HEAP_freeif(gsv, p->external);
    HEAP_freeif(gsv, p->value);
    HEAP_freeif(gsv, p);
    return -2;
  }
  a->about = grown;
  // The record and its three texts now belong to the assists record and are released by
  // CollAboutClear. Entries keep the order in which they were added.
  a->about[a->about_count++] = p;
  return 0;
}

// Releases the texts but not the record, because a record may be its own block, as in the held
// list, or an element of one array, as in an export.
void FreeTexts(Gsv* gsv, AboutProperty* p) {
  HEAP_freeif(gsv, p->name);
  HEAP_freeif(gsv, p->external);
  HEAP_freeif(gsv, p->value);
  p->name = p->external = p->value = nullptr;
}

// The name is copied without conversion, since it is the key used for matching; only the external
// name and value go through fn. All three pointers are set before success is judged, so a record
// that failed halfway can still be handed to FreeTexts.
int Convert(Gsv* gsv, void* map, AboutConvertFn fn, const AboutProperty& from, AboutProperty* to) {
  to->reserved = 0;
  to->name = Dup(gsv, from.name);
  to->external =
      fn != nullptr ? fn(gsv, map, from.external != nullptr ? from.external : "") : Dup(gsv, from.external);
  to->value = fn != nullptr ? fn(gsv, map, from.value != nullptr ? from.value : "") : Dup(gsv, from.value);
  return to->name != nullptr && to->external != nullptr && to->value != nullptr ? 0 : -2;
}

// Creates `path` as a new file; false when it exists or cannot be made.
bool CreateExclusive(const char* path) {
  // O_EXCL makes the existence test and the creation one step. On failure nothing runs after open,
  // so errno still tells the caller whether the name was taken.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

void AboutSetCharmap(AboutConvertFn export_dup, AboutConvertFn import_dup) {
  g_export.store(export_dup);
  g_import.store(import_dup);
}

void AboutSetSubmit(AboutSubmitFn submit) { g_submit.store(submit); }

int CollAssistInit(Coll* coll) {
  Gsv* gsv = coll->task;
  // A second call replaces the old record along with its loaded properties.
  CollAssistFree(coll);
  auto* a = static_cast<CollAssist*>(HEAP_alloc(gsv, gsv->heap, sizeof(CollAssist), kColourApi));
  if (a == nullptr || coll->path == nullptr) {
    HEAP_freeif(gsv, a);
    return -2;
  }
  char buffer[kPathMax];
  auto make = [&](const char* format, const char* name) {
    // snprintf returns the length it wanted, so a result equal to the buffer size already means a
    // cut path. Null is returned then, rather than a name pointing somewhere else.
    if (std::snprintf(buffer, sizeof buffer, format, coll->path, name) >= static_cast<int>(sizeof buffer))
      return (char*)nullptr;
    return HEAP_strdup(gsv, gsv->heap, buffer, kColourApi);
  };
  a->dir = make("%s/%s", "assists");
  a->wordlist_pattern = make("%s/assists/%s", "????????.wld");
  a->temp_wordlist = make("%s/assists/%s", "temp.wld");
  a->about_pattern = make("%s/assists/%s", kAboutPattern);
  a->f_word = a->f_case = a->f_stem = a->f_sound = -1;
  // The record is attached before the paths are checked so that CollAssistFree can release a
  // partly filled one.
  coll->assists = a;
  if (a->dir == nullptr || a->wordlist_pattern == nullptr || a->temp_wordlist == nullptr ||
      a->about_pattern == nullptr) {
    CollAssistFree(coll);
    MSG_push(gsv, kMsgError, kMsgCollNoMemory);
    return -2;
  }
  return 0;
}

void CollAssistFree(Coll* coll) {
  CollAssist* a = coll->assists;
  if (a == nullptr) return;
  Gsv* gsv = coll->task;
  // Both calls reach the record through coll->assists, so they must come before it is freed and
  // the pointer cleared.
  CollAssistClose(coll);
  CollAboutClear(coll);
  for (char* p : {a->dir, a->wordlist_pattern, a->temp_wordlist, a->about_pattern, a->wordlist_current}) {
    HEAP_freeif(gsv, p);
  }
  HEAP_freeif(gsv, a);
  coll->assists = nullptr;
}

// Leaves the record ready for reuse with an empty list, so repeated calls do no harm;
// CollAboutLoad relies on this before loading and again when it fails.
void CollAboutClear(Coll* coll) {
  CollAssist* a = coll->assists;
  if (a == nullptr) return;
  Gsv* gsv = coll->task;
  for (uint16_t i = 0; i < a->about_count; i++) {
    FreeTexts(gsv, a->about[i]);
    HEAP_freeif(gsv, a->about[i]);
  }
  if (a->about != nullptr) HEAP_free_huge(gsv, gsv->heap, a->about);
  a->about = nullptr;
  a->about_count = 0;
  HEAP_freeif(gsv, a->about_path);
  a->about_path = nullptr;
  a->about_time = 0;
}

int CollAboutCheck(Coll* coll) {
  char path[kPathMax];
  if (Newest(coll, path) != 0) return -2;
  // An existing file, a missing policy or a read-only collection all end here with success and
  // nothing written.
  if (path[0] != 0 || coll->policy == nullptr || coll->policy->read_only) return 0;
  if (NumberedFileNext(coll->task, coll->assists->dir, path, kAboutPattern, kAboutExt) != 0) return -2;
  return CollAboutWrite(coll, path);
}

int CollAboutWrite(Coll* coll, const char* path) {
  Gsv* gsv = coll->task;
  OutWriter* out = nullptr;
  // The file system gives the file its time; that is the creation time.
  if (IO_openout(gsv, &out, path, 0) != 0) return -2;
  int rc = OUT_puts(gsv, out, "$control: 1");
  // This first, nearly empty file exists only to obtain a time; the real content is written over
  // it below.
  if (OUT_close(gsv, out) != 0 || rc != 0) return -2;
  uint32_t created = 0;
  if (IO_filetime(gsv, path, &created) != 0) return -2;
  char time_text[16];
  // Ten digits hold any 32-bit value, up to 4294967295, and smaller ones are padded with zeros: 42
  // becomes "0000000042".
  std::snprintf(time_text, sizeof time_text, "%010lu", static_cast<unsigned long>(created));
  char native[kPathMax];
  IO_nativepath(coll->path != nullptr ? coll->path : "", native);
  if (IO_openout(gsv, &out, path, 0) != 0) return -2;
  rc = WriteHead(gsv, out);
  auto text = [&](int number) { return std::string(MSG_text(gsv, number)); };
  rc |= WriteEntry(gsv, out, {"SrkCreationDate", text(kMsgAboutCreated), time_text}, false, false);
  rc |= WriteEntry(gsv, out, {"SrkModificationDate", text(kMsgAboutModified), time_text}, false, false);
  rc |= WriteEntry(gsv, out, {"SrkNumberDocuments", text(kMsgAboutDocuments), "0"}, false, false);
  rc |= WriteEntry(gsv, out, {"SrkName", text(kMsgAboutName), native}, true, true);
  // The value is a single space with its quotes included, because the unquoted form writes it as
  // it stands.
  rc |= WriteEntry(gsv, out, {"SrkType", text(kMsgAboutType), "\" \""}, false, false);
  rc |= WriteEntry(gsv, out, {"SrkDescription", text(kMsgAboutDescription), "\" \""}, false, false);
  rc |= OUT_puts(gsv, out, "}");
  if (rc != 0) {
    out->failed = true;
    OUT_close(gsv, out);
    return -2;
  }
  if (OUT_close(gsv, out) != 0) return -2;
  return CollAboutInstall(coll, path);
}

int CollAboutInstall(Coll* coll, const char* file) {
  Gsv* gsv = coll->task;
  if (coll->assists == nullptr) return -2;
  const char* dir = coll->assists->dir;
  char next[kPathMax];
  if (NumberedFileNext(gsv, dir, next, kAboutPattern, kAboutExt) != 0) return -2;
  if (IO_access(gsv, file)) {
    char temp[kPathMax];
    // "temp" has four characters where the pattern has eight question marks, so a half-copied file
    // is never taken for a numbered one. The rename then makes the complete file appear under its
    // number in one step, within the same folder.
    std::snprintf(temp, sizeof temp, "%s/temp.%s", dir, kAboutExt);
    if (IO_copy(gsv, temp, file) != 0 || IO_rename(gsv, temp, next) != 0) return -2;
    IO_remove(gsv, file, 0);
  }
  DirScan* scan = nullptr;
  // By now the new file is in place, so a failure to scan or touch the folder does not change the
  // result.
  if (IO_diropen(gsv, &scan, dir, kAboutPattern, 0) == 0) {
    char path[kPathMax];
    while (IO_dirnext(gsv, scan, path) == 0) FIO_touch(gsv, kFioDevPlain, path);
    IO_dirclose(gsv, scan);
  }
  return 0;
}

int CollAboutLoad(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->assists == nullptr) return -2;
  CollAboutClear(coll);
  // Every failure after this point empties the list again, so callers see either all properties or
  // none.
  auto fail = [&](int code) {
    CollAboutClear(coll);
    return code;
  };
  const std::string count = std::to_string(DocCount(coll));
  // These two states have no about file to read: two properties are made up in memory, and
  // about_path stays null.
  if (coll->eng.state == kCollSingleFile || coll->eng.state == kCollPathOnly) {
    std::string description =
        MSG_text(gsv, coll->eng.state == kCollPathOnly ? kMsgAboutPathOnly : kMsgAboutSingleFile);
    description += " ";
    description += coll->current_pdd != nullptr ? coll->current_pdd : "";
    if (AddProperty(coll, "SrkDescription", MSG_text(gsv, kMsgAboutDescription), description) != 0 ||
        AddProperty(coll, "SrkNumberDocuments", MSG_text(gsv, kMsgAboutDocuments), count) != 0) {
      return fail(-2);
    }
    return 0;
  }
  char path[kPathMax];
  if (Newest(coll, path) != 0) return fail(-2);
  // Having no about file is not an error; the list is simply left empty.
  if (path[0] == 0) return 0;
  uint32_t time = 0;
  IO_filetime(gsv, path, &time);
  std::vector<Entry> entries;
  if (ReadEntries(gsv, path, &entries) != 0) return fail(-2);
  for (Entry& e : entries) {
    if (Same(gsv, e.name, "SrkNumberDocuments")) {
      // The stored count is ignored in favour of the live one, so a file written with "0" shows 42
      // once 42 documents exist.
      e.value = count;
    } else if (Same(gsv, e.name, "SrkModificationDate")) {
      uint32_t committed = 0;
      // The time of the data log counts as the modification date. The stored digits are used only
      // when there is no log or its time cannot be read.
      if (coll->data_log != nullptr && IO_filetime(gsv, coll->data_log, &committed) == 0) {
        e.value = DateText(gsv, committed);
      } else if (AllDigits(e.value)) {
        e.value = DateText(gsv, std::strtoll(e.value.c_str(), nullptr, 10));
      }
    } else if (Same(gsv, e.name, "SrkCreationDate") && AllDigits(e.value)) {
      // Base 10 is given outright because the stored times carry leading zeros, which automatic
      // base detection would read as octal.
      e.value = DateText(gsv, std::strtoll(e.value.c_str(), nullptr, 10));
    }
    if (AddProperty(coll, e.name, e.external, e.value) != 0) return fail(-2);
  }
  coll->assists->about_path = HEAP_strdup(gsv, gsv->heap, path, kColourApi);
  coll->assists->about_time = time;
  return 0;
}

int CollAboutReload(Coll* coll) {
  if (coll->eng.state == kCollNormal || coll->eng.state == kCollCompat) {
    char path[kPathMax];
    if (Newest(coll, path) != 0) return -2;
    // Differs from CollAboutLoad here: if no about file is found, the properties already held are
    // kept instead of being cleared.
    if (path[0] == 0) return 0;
  }
  return CollAboutLoad(coll);
}

int CollAboutMerge(Coll* coll, OutWriter* output, int count, const AboutProperty* properties, int all) {
  Gsv* gsv = coll->task;
  char path[kPathMax];
  if (Newest(coll, path) != 0) return -2;
  if (path[0] == 0) return 0;
  std::vector<Entry> entries;
  if (ReadEntries(gsv, path, &entries) != 0) return -2;
  for (int i = 0; i < count; i++) {
    const AboutProperty& p = properties[i];
    if (p.name == nullptr || p.name[0] == 0) continue;
    // A refused name costs only a warning; the other properties of the call are still applied.
    if (!all && EngineOwned(gsv, p.name)) {
      MSG_push(gsv, kMsgWarn, kMsgAboutEngineOwned, p.name);
      continue;
    }
    std::string external = p.external != nullptr ? p.external : "";
    // Every entry with this name is removed, duplicates included. After an erase the next entry
    // moves into position k, so k advances only when nothing was removed. An empty external name
    // is filled from the old entry before that entry goes.
    for (size_t k = 0; k < entries.size();) {
      if (Same(gsv, entries[k].name, p.name)) {
        if (external.empty()) external = entries[k].external;
        entries.erase(entries.begin() + static_cast<long>(k));
      } else {
        k++;
      }
    }
    // An empty value therefore deletes the property. Otherwise it is added at the end under the
    // caller's spelling, and if a name is given twice the later one wins.
    if (p.value != nullptr && p.value[0] != 0) entries.push_back(Entry{p.name, external, p.value});
  }
  int rc = WriteHead(gsv, output);
  // Application text may hold quotes, so names and values are all quoted and escaped here, unlike
  // the fixed defaults in CollAboutWrite.
  for (const Entry& e : entries) rc |= WriteEntry(gsv, output, e, true, true);
  rc |= OUT_puts(gsv, output, "}");
  return rc != 0 ? -2 : 0;
}

int CollAboutUpdate(Coll* coll, int count, const AboutProperty* properties, int reset) {
  Gsv* gsv = coll->task;
  if (coll->temp_dir == nullptr) return -2;
  // The name mixes the tick count with the handle's address; it is taken
  // exclusively, so two processes never share it.
  char path[kPathMax];
  uint32_t seed = ENG_tickcount() ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(coll) << 1);
  bool made = false;
  // The step is odd, so the low 28 bits used in the name differ on every one of the attempts.
  for (int attempt = 0; attempt < kAboutTempRetries && !made; attempt++, seed += 0x9E3779B1u) {
    // The mask leaves seven hex digits: seed 0x12345678 gives "t2345678.abt", and 0xAB is padded
    // to "t00000ab.abt".
    std::snprintf(path, sizeof path, "%s/t%7.7lx.%s", coll->temp_dir,
                  static_cast<unsigned long>(seed & 0xFFFFFFF), kAboutExt);
    made = CreateExclusive(path);
    // Only a taken name is worth another try; a missing folder, for instance, would fail each
    // time.
    if (!made && errno != EEXIST) break;
  }
  if (!made) return -2;
  // A reset ignores the given properties and puts the defaults in place through CollAboutWrite.
  if (reset) return CollAboutWrite(coll, path);
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, path, 0) != 0) {
    IO_remove(gsv, path, 0);
    return -2;
  }
  if (CollAboutMerge(coll, out, count, properties, 0) != 0) {
    out->failed = true;
    OUT_close(gsv, out);
    IO_remove(gsv, path, 0);
    return -2;
  }
  // Buffered text may fail to reach the disk only at the close, so the file counts as complete
  // only after this.
  if (OUT_close(gsv, out) != 0) {
    IO_remove(gsv, path, 0);
    return -2;
  }
  if (coll->new_style) return CollAboutInstall(coll, path);
  AboutSubmitFn submit = g_submit.load();
  // Once the request is accepted the file must stay, since the queue refers to it by name; if
  // refused, it is removed here.
  if (submit == nullptr || submit(coll, path) != 0) {
    IO_remove(gsv, path, 0);
    return -2;
  }
  return 0;
}

int CollAboutExport(Gsv* gsv, void* map, Coll* coll, uint16_t* count, AboutProperty** out) {
  *count = 0;
  *out = nullptr;
  const uint16_t n = coll->assists != nullptr ? coll->assists->about_count : 0;
  if (n == 0) return 0;
  auto* array =
      static_cast<AboutProperty*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(AboutProperty) * n, kColourApi));
  if (array == nullptr) return -2;
  *out = array;
  for (uint16_t i = 0; i < n; i++) {
    *count = static_cast<uint16_t>(i + 1);
    // The count already includes record i, so on failure CollAboutFree also releases the texts
    // that this record did get.
    if (Convert(gsv, map, g_export.load(), *coll->assists->about[i], &array[i]) != 0) {
      CollAboutFree(gsv, count, array);
      *out = nullptr;
      return -2;
    }
  }
  return 0;
}

int CollAboutImport(Gsv* gsv, void* map, int count, const AboutProperty* in, AboutProperty** out) {
  *out = nullptr;
  if (count <= 0) return 0;
  // CollAboutFree counts in 16 bits, so a longer array could not be released in full.
  if (count > UINT16_MAX) return -2;
  auto* array = static_cast<AboutProperty*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(AboutProperty) * static_cast<size_t>(count), kColourApi));
  if (array == nullptr) return -2;
  for (int i = 0; i < count; i++) {
    if (Convert(gsv, map, g_import.load(), in[i], &array[i]) != 0) {
      uint16_t made = static_cast<uint16_t>(i + 1);
      CollAboutFree(gsv, &made, array);
      return -2;
    }
  }
  *out = array;
  return 0;
}

// count must be the number of records whose text pointers have been set, because each is passed to
// FreeTexts. It is zeroed afterwards, but the caller's array pointer is not.
void CollAboutFree(Gsv* gsv, uint16_t* count, AboutProperty* array) {
  if (array != nullptr) {
    for (uint16_t i = 0; i < *count; i++) FreeTexts(gsv, &array[i]);
    HEAP_free_huge(gsv, gsv->heap, array);
  }
  *count = 0;
}
