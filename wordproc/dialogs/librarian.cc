/*
 * Keeps the autocorrection lists, one of the user's replacements read from a file and one of day
 * and month names, and looks typed words up in them. Both live in one shared record counted by
 * references: a document holds one while either of its settings is on, and the dialog holds one
 * for its story. The first reference loads the lists; the last frees them without saving.
 * LibrarianDataGet, LibrarianDataApply and LibrarianDataFree serve the dialog in that order, Apply
 * also copying the settings to the other documents. Lookups rely on the lists being sorted by
 * typed word, ignoring case.
 */
#include "wordproc/dialogs/librarian.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/text/text_commands.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// Bytes of a line of the list file.
constexpr size_t kLineMax = kLibrarianField - 1;
// Program messages of the day names (Sunday first) and the month names.
constexpr uint32_t kFirstDayMessage = 234;
constexpr uint32_t kFirstMonthMessage = 241;
constexpr int kDays = 7, kMonths = 12;
constexpr int32_t kNoMemory = 2;

LibrarianData* g_record = nullptr;
int32_t g_references = 0;

// The documents holding a reference (each at most one, by its settings).
std::vector<DocRecord*>& Holders() {
  static std::vector<DocRecord*> holders;
  return holders;
}
bool Holds(DocRecord* doc) { return std::find(Holders().begin(), Holders().end(), doc) != Holders().end(); }
// Brings the document's reference in line with on and does nothing if it already is, so calls can
// be repeated. A document joins the holders only if the acquire succeeded; after a failure the
// next call tries again, and nothing is released for it.
void Hold(DocRecord* doc, bool on) {
  if (on == Holds(doc)) return;
  if (on) {
    if (LibrarianListAcquire(doc)) Holders().push_back(doc);
    return;
  }
  Holders().erase(std::find(Holders().begin(), Holders().end(), doc));
  LibrarianListRelease(doc);
}
bool SettingOn(const DocRecord* doc) { return doc->autocorrect || doc->capitalise_days; }

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  void* copy = nullptr;
  if (_MemAlloc(&copy, static_cast<uint32_t>(n + 1)) != 0 || !copy) return nullptr;
  std::memcpy(copy, text, n + 1);
  return static_cast<char*>(copy);
}
void FreeText(char* text) {
  void* block = text;
  if (block) _MemFree(&block);
}
void FreeEntry(LibrarianEntry* e) {
  FreeText(e->display);
  FreeText(e->typed);
  FreeText(e->replacement);
  void* block = e;
  _MemDelete(&block, sizeof(LibrarianEntry));
}

// The second test rules out characters without case: a digit equals its own toupper, but also its
// own tolower.
bool IsUpper(unsigned char c) { return std::toupper(c) == c && std::tolower(c) != c; }

// Finds the replacement of a word in a sorted list, or null.
const char* LibrarianFind(SList* list, const char* word) {
  // The list ascends by typed word, so the first greater entry ends the search: looking for foo
  // among adn and teh stops at teh. Among duplicates the one added first wins, as equal words are
  // inserted behind it.
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const LibrarianEntry*>(n);
    const int order = strcasecmp(e->typed, word);
    if (order == 0) return e->replacement;
    if (order > 0) return nullptr;
  }
  return nullptr;
}

// Gives the replacement the case of the typed word: with the stored text the, Teh gives The, TEH
// gives THE, and teh leaves it as stored. out must hold kLibrarianField bytes.
void LibrarianMatchCase(const char* word, const char* replacement, char* out) {
  std::snprintf(out, kLibrarianField, "%s", replacement);
  const int32_t kind = WordCaseKind(word);
  if (kind == 1) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (kind == 2)
    for (char* c = out; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

// Reads one line: up to its line feed, its first 49 bytes kept. False at
// the end of the file before a line feed.
bool ReadLine(FILE* f, char (&out)[kLibrarianField]) {
  size_t n = 0;
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF) {
      out[n] = 0;  // what the last line held, without its line feed
      return false;
    }
    if (c == '\n') break;
    // Bytes past the limit are still read but dropped, so the next call starts at the next line
    // and typed words stay paired with their replacements.
    if (n < kLineMax) out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return true;
}

// One entry of the file: false at the end. A last line without its line
// feed still counts when it holds text.
bool LibrarianReadEntry(FILE* f, char (&typed)[kLibrarianField], char (&replacement)[kLibrarianField]) {
  typed[0] = replacement[0] = 0;
  if (!ReadLine(f, typed)) return false;
  if (ReadLine(f, replacement)) return true;
  return replacement[0] != 0;
}

void LibrarianAddDayMonthNames(SList* list) {
  auto add = [&](uint32_t number) {
    const char* name = DialogProgramText(number);
    // March and May are ordinary words too; if they were listed, looking up may would give May.
    if (!name || !*name || std::strcmp(name, "March") == 0 || std::strcmp(name, "May") == 0) return;
    // Typed word and replacement are the same name; since the search ignores case, monday finds
    // Monday.
    LibrarianAddEntry(list, name, name);
  };
  for (int i = 0; i < kDays; ++i) add(kFirstDayMessage + static_cast<uint32_t>(i));
  for (int i = 0; i < kMonths; ++i) add(kFirstMonthMessage + static_cast<uint32_t>(i));
}

SList* NewList() {
  void* block = nullptr;
  if (_MemNew(&block, sizeof(SList)) != 0 || !block) return nullptr;
  SListNew(static_cast<SList*>(block));
  return static_cast<SList*>(block);
}
void DeleteList(SList*& list) {
  if (!list) return;
  LibrarianListFree(list);
  void* block = list;
  _MemDelete(&block, sizeof(SList));
  list = nullptr;
}

void LibrarianDataRefresh(DocRecord* source) {
  const auto& calls = SpellGetHostCalls();
  if (calls.each_document) {
    calls.each_document(
        [](DocRecord* doc, void* context) {
          auto* from = static_cast<DocRecord*>(context);
          if (doc == from) return;
          doc->autocorrect = from->autocorrect;
          doc->capitalise_days = from->capitalise_days;
          Hold(doc, SettingOn(doc));
        },
        source);
  }
  if (calls.refresh_views) calls.refresh_views(115, source);
}

// The stories whose dialog holds a reference.
std::vector<TextStory*>& StoryHolds() {
  // Holds a story once for each LibrarianDataGet that succeeded, so that LibrarianDataFree
  // releases no more than was acquired.
  static std::vector<TextStory*> holds;
  return holds;
}

}  // namespace

bool LibrarianFilePath(char* out, size_t size) {
  const char* folder = SpellGetHostCalls().program_folder ? SpellGetHostCalls().program_folder() : "";
  if (!folder) folder = "";
  const int n = std::snprintf(out, size, "%s%s%s", folder, *folder ? "/" : "", kLibrarianFile);
  return n >= 0 && static_cast<size_t>(n) < size;
}

int32_t WordCaseKind(const char* word) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  const size_t n = std::strlen(word);
  bool all = true;
  for (size_t i = 0; i < n && all; ++i) all = IsUpper(w[i]);
  if (n == 0 || all) return 2;
  if (n == 1) return 0;
  if (IsUpper(w[0]) && !IsUpper(w[1])) return 1;
  return 0;
}

// The entry takes its own copies, so callers may reuse their buffers, as LibrarianLoadFile does.
// Null means there was no memory, and the list is unchanged.
LibrarianEntry* LibrarianAddEntry(SList* list, const char* typed, const char* replacement) {
  char display[2 * kLibrarianField + 4];
  if (std::strcmp(typed, replacement) == 0)
    std::snprintf(display, sizeof display, "%s", replacement);
  else
    std::snprintf(display, sizeof display, "%s - %s", typed, replacement);
  void* block = nullptr;
  if (_MemNew(&block, sizeof(LibrarianEntry)) != 0 || !block) return nullptr;
  auto* e = static_cast<LibrarianEntry*>(block);
  std::memset(e, 0, sizeof *e);
  e->display = CopyText(display);
  e->typed = CopyText(typed);
  e->replacement = CopyText(replacement);
  if (!e->display || !e->typed || !e->replacement) {
    FreeEntry(e);
    return nullptr;
  }
  // The list is sorted: behind a last entry that is not greater, none is (a
  // file read back in its own order appends at once).
  SListNode* last = SListIsEmpty(list) ? nullptr : list->tailpred;
  if (!last || strcasecmp(reinterpret_cast<LibrarianEntry*>(last)->typed, typed) <= 0) {
    SListAddBefore(e, &list->tail);
    return e;
  }
  // The entry goes before the first greater word, which exists because the last one is greater:
  // bat lands between adn and teh.
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    if (strcasecmp(reinterpret_cast<LibrarianEntry*>(n)->typed, typed) > 0) {
      SListAddBefore(e, n);
      return e;
    }
  }
  SListAddBefore(e, &list->tail);
  return e;
}

int32_t LibrarianRemoveEntry(SList* list, int32_t index) {
  auto* e = index >= 0 ? static_cast<LibrarianEntry*>(SListFindNumber(list, index)) : nullptr;
  if (!e) return 1;
  SListRemove(e);
  FreeEntry(e);
  return 0;
}

// The strings are lent, not copied: they hold until the entry is removed or the list freed.
// Without such an entry both are empty strings, not null.
int32_t LibrarianGetEntry(SList* list, int32_t index, const char** typed, const char** replacement) {
  auto* e = index >= 0 && list ? static_cast<LibrarianEntry*>(SListFindNumber(list, index)) : nullptr;
  *typed = e ? e->typed : "";
  *replacement = e ? e->replacement : "";
  return e ? 0 : 1;
}

void LibrarianListFree(SList* list) {
  if (!list || !list->head) return;
  while (auto* e = static_cast<LibrarianEntry*>(SListRemHead(list))) FreeEntry(e);
}

int32_t LibrarianLoadFile(SList* list, const char* path) {
  // Read through a read-only open: a file the user may not write still lists.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return 0;
  }
  char typed[kLibrarianField], replacement[kLibrarianField];
  while (LibrarianReadEntry(f, typed, replacement)) LibrarianAddEntry(list, typed, replacement);
  std::fclose(f);
  return 0;
}

int32_t LibrarianSaveFile(SList* list) {
  char path[kSpellPathMax + 1];
  if (!LibrarianFilePath(path, sizeof path)) return 1;
  // A temporary file renamed over the list: a failed write leaves the old one.
  const std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 1;
  bool ok = true;
  for (SListNode* n = list ? SListFirst(list) : nullptr; n && ok; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const LibrarianEntry*>(n);
    // Each entry becomes two lines, cut to the length that ReadLine keeps.
    ok = std::fwrite(e->typed, 1, strnlen(e->typed, kLineMax), f) == strnlen(e->typed, kLineMax) &&
         std::fputc('\n', f) != EOF &&
         std::fwrite(e->replacement, 1, strnlen(e->replacement, kLineMax), f) ==
             strnlen(e->replacement, kLineMax) &&
         std::fputc('\n', f) != EOF;
  }
  // The call stands on the left so that flush and close still run after a failed write; a full
  // disk may show only at this point, and it must stop the rename below.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

// Fills a new record, or reads the file again when the user's list exists but is empty. A list
// with entries is left alone, so nothing is added twice. If the second list cannot be made, the
// first is freed and nulled.
int32_t LibrarianLoadList(LibrarianData* record) {
  char path[kSpellPathMax + 1];
  const bool have_path = LibrarianFilePath(path, sizeof path);
  if (!record->user_list) {
    record->user_list = NewList();
    if (!record->user_list) return kNoMemory;
    if (have_path) LibrarianLoadFile(record->user_list, path);
    record->day_month_list = NewList();
    if (!record->day_month_list) {
      DeleteList(record->user_list);
      return kNoMemory;
    }
    LibrarianAddDayMonthNames(record->day_month_list);
  } else if (SListIsEmpty(record->user_list) && have_path) {
    LibrarianLoadFile(record->user_list, path);
  }
  return 0;
}

// Returns 1 for success and 0 for failure, the reverse of the load and save functions.
int32_t LibrarianListAcquire(DocRecord*) {
  if (g_references != 0) {
    ++g_references;
    return 1;
  }
  void* block = nullptr;
  if (_MemNew(&block, sizeof(LibrarianData)) != 0 || !block) return 0;
  g_record = static_cast<LibrarianData*>(block);
  std::memset(g_record, 0, sizeof *g_record);
  if (LibrarianLoadList(g_record) != 0) {
    _MemDelete(&block, sizeof(LibrarianData));
    g_record = nullptr;
    return 0;
  }
  // Counted only once the lists are loaded, so a failed attempt leaves neither a record nor a
  // count.
  g_references = 1;
  return 1;
}

void LibrarianListRelease(DocRecord*) {
  if (g_references == 0) return;
  if (--g_references != 0) return;
  DeleteList(g_record->user_list);
  DeleteList(g_record->day_month_list);
  void* block = g_record;
  _MemDelete(&block, sizeof(LibrarianData));
  g_record = nullptr;
}

LibrarianData* LibrarianShared() { return g_record; }
int32_t LibrarianReferences() { return g_references; }

void LibrarianDocumentOpened(DocRecord* doc) {
  if (doc) Hold(doc, SettingOn(doc));
}
void LibrarianDocumentClosed(DocRecord* doc) {
  // Dropped whatever the settings say: a pointer left among the holders would keep the record
  // alive and make a later document at the same address look like a holder.
  if (doc) Hold(doc, false);
}

const char* LibrarianLookup(SList* user_list, SList* day_month_list, const char* word, char* out) {
  // The user's list comes first, so an entry there for a day name overrides the built-in one.
  // Without out the stored text itself is returned, in its stored case.
  const char* found = user_list ? LibrarianFind(user_list, word) : nullptr;
  if (!found && day_month_list) found = LibrarianFind(day_month_list, word);
  if (!found) return nullptr;
  if (!out) return found;
  LibrarianMatchCase(word, found, out);
  return out;
}

// list_a and list_b only switch the two lists on by being non-null; the lists searched are those
// of the shared record.
int32_t LibrarianTypedLookup(void* list_a, void* list_b, const char* word, char* out) {
  if (!g_record) return 0;
  return LibrarianLookup(list_a ? g_record->user_list : nullptr, list_b ? g_record->day_month_list : nullptr,
                         word, out) != nullptr
             ? 1
             : 0;
}

int32_t LibrarianDataGet(DocWorld* world, LibrarianData** out) {
  *out = nullptr;
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s || !s->document) return 1;
  if (!LibrarianListAcquire(s->document)) return 1;
  StoryHolds().push_back(s);
  g_record->typed[0] = g_record->replacement[0] = 0;
  g_record->capitalise = s->document->capitalise_days;
  g_record->auto_replace = s->document->autocorrect;
  *out = g_record;
  return 0;
}

int32_t LibrarianDataApply(DocWorld* world, LibrarianData* block) {
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s || !s->document || !block) return 1;
  DocRecord* doc = s->document;
  // The whole record is overwritten, list pointers included, so a separate block has to carry the
  // shared ones.
  if (g_record && block != g_record) *g_record = *block;
  // Taken before the settings change. Swapping one setting for the other keeps SettingOn true and
  // leaves the reference alone.
  const bool was_on = SettingOn(doc);
  doc->capitalise_days = block->capitalise;
  doc->autocorrect = block->auto_replace;
  // The document's reference follows its settings.
  if (was_on != SettingOn(doc)) Hold(doc, SettingOn(doc));
  // The values come from the document rather than block, as Hold may have dropped the last
  // reference and freed the record that block points to.
  if (AppPrefs* prefs = SpellGetHostCalls().app_prefs ? SpellGetHostCalls().app_prefs() : nullptr) {
    prefs->autocorrect = doc->autocorrect;
    prefs->capitalise_days = doc->capitalise_days;
  }
  LibrarianDataRefresh(doc);
  return 0;
}

int32_t LibrarianDataFree(DocWorld* world, LibrarianData*) {
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s) return 1;
  auto it = std::find(StoryHolds().begin(), StoryHolds().end(), s);
  // No hold for this story means there is nothing to release, so a second call does not take away
  // another holder's reference.
  if (it == StoryHolds().end()) return 0;
  StoryHolds().erase(it);
  LibrarianListRelease(s->document);
  return 0;
}

int32_t TextReplaceSelection(DocWorld* world, const char* text) {
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s) return 1;
  s->current_frame = frame;
  if (!SpellSelectionEmpty(s)) TextDeleteSelectionKeepingFormat(s, frame);
  // Taken literally: a backslash or a paragraph mark byte is escaped.
  std::string literal;
  // Null text counts as empty and just deletes the selection. A marked byte gets one backslash in
  // front, so a\b becomes a\\b.
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\\' || static_cast<uint8_t>(*c) == kPlainParaMark) literal.push_back('\\');
    literal.push_back(*c);
  }
  TextInsertPlain(literal.c_str(), s, frame, 0);
  ReportChange(world);
  return 0;
}

}  // namespace scrivane
