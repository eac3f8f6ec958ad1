/*
 * Carries out what a user does to a database view: selecting and marking documents, expanding
 * categories, deleting, cutting, copying, pasting, categorizing, searching and moving by position.
 * Selections, deletion marks and category states sit on the view's cache entry as a default state
 * plus a list of exceptions, so selecting everything needs no list of documents. Bulk actions test
 * that table, ask the user, then match it against the documents the view really shows before
 * touching the database. Cut, copy and paste share one clipboard database that stays open between
 * calls. Messages go to a box or are collected as HTML for the next page.
 */
#include "webtool/pagekeep/view_operations.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/choice_dialog.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/database_pages.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {

namespace {

// Tables start with two slots fewer than this, so a state, which is slot index plus 2, runs up to
// 255 in a table that has not grown: the last of 254 slots has index 253. Each growth then adds a
// full 256 slots.
constexpr size_t kTableGrowth = 256;
constexpr uint32_t kFullTextOptions = 200;
constexpr uint32_t kFullTextClear = 0x10000;
// Upper bound on the entries taken in a walk through an index, so a loop ends even if navigation
// keeps succeeding.
constexpr size_t kMostWalk = 10000000;
// Largest number tried within one level of a position such as "2.3"; it bounds both
// position_next_sibling and the probing in position_last.
constexpr int kMostLevel = 9000000;
constexpr int kFirstStep = 4096;
// Caps both the keywords read from a field and the lines offered in the choice dialog.
constexpr size_t kMostChoices = 256;
constexpr size_t kMostCell = 256;

// Texts of the operations.
constexpr int kRangeTooLong = 5130;
// The arguments passed to each text are positional. The counted questions that go through Question
// take word, count, plural and title, their uncounted partners take the title alone, and
// kDeletedCount and kPasteCount have shorter lists of their own. Changing a text's placeholders
// means changing its call too.
constexpr int kDeleteMarkedCount = 5131;
constexpr int kDeleteMarked = 5132;
constexpr int kDeletedCount = 5134;
constexpr int kPlural = 5135;
constexpr int kAllWord = 5136;
constexpr int kDeleteSelectedCount = 5137;
constexpr int kDeleteSelected = 5138;
constexpr int kCutCount = 5139;
constexpr int kCut = 5140;
constexpr int kCopyCount = 5141;
constexpr int kCopy = 5142;
constexpr int kPasteCount = 5143;
constexpr int kUncategorized = 5144;
constexpr int kNoKeyColumn = 5145;
constexpr int kNoCategoryField = 5146;
constexpr int kNothingSelected = 5147;
constexpr int kQuickNotFound = 5148;
constexpr int kSearchCaption = 5149;
constexpr int kIndexOlder = 5150;
constexpr int kIndexOlderCaption = 5151;
constexpr int kSearchFailed = 5152;
constexpr int kIndexUpdated = 5182;
constexpr int kCategorizeTitle = 5133;

// Zero means not open. The handle is opened on first use, shared by the operations of every view,
// and released by clipboard_close.
KVHANDLE g_clipboard = 0;

// Callers compare the result with IDYES, so any other answer, including a failed box, leaves the
// data untouched.
int Ask(const ServerState* state, const std::string& question, const std::string& caption) {
  return MessageBoxA(state->main_window, question.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
}

std::string g_view_notices;  // service thread only

void Tell(const ServerState* state, const std::string& message, const std::string& caption, UINT icon) {
  // Without a desktop (and no script answering its boxes) the answer goes
  // to the view's page.
  if (&kro::win::Shell() == kro::win::HeadlessDesktopShell() && kro::win::prompt_script::Pending() == 0 &&
      std::getenv("KRO_PROMPT_SCRIPT") == nullptr) {
    // Notices are appended, so several from one request appear in the order they were raised.
    // Caption and message are escaped because they can hold characters such as "<" that would
    // otherwise become markup in the page.
    g_view_notices +=
        "<p id=\"wxNotice\"><b>" + html_escaped(caption) + ":</b> " + html_escaped(message) + "</p>";
    return;
  }
  MessageBoxA(state->main_window, message.c_str(), caption.c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

// Does nothing on a table already in use, so callers can run it before each change without losing
// entries. A fresh table has default -1, meaning no document is chosen until it is listed.
void Allocate(NoteStateTable* table) {
  if (table->allocated) return;
  table->allocated = true;
  table->default_state = -1;
  table->slots.assign(kTableGrowth - 2, 0);
}

// The sign of the result is the state and its size tells where it came from: 1 is the default, 2
// and up is slot index plus 2. With default -1, a note in slot 0 gives 2 (chosen) and an unlisted
// one gives -1. With default 1, the same slot gives -2 (excluded) and an unlisted note gives 1.
int32_t Lookup(const NoteStateTable& table, uint32_t note_id) {
  if (!table.allocated) return -1;
  // Zero marks a free slot, so looking it up would match a hole in the table.
  if (note_id != 0) {
    for (size_t i = 0; i < table.slots.size(); ++i) {
      if (table.slots[i] == note_id) return -table.default_state * static_cast<int32_t>(i + 2);
    }
  }
  return table.default_state;
}

// Listing a note flips it against the default, and removing it restores the default, so the same
// call selects or deselects under either default. Note id 0 allocates the table but changes no
// entry.
void Toggle(NoteStateTable* table, uint32_t note_id) {
  Allocate(table);
  if (note_id == 0) return;
  // The whole table is searched for the note before a free slot is used. Removals leave holes, so
  // filling the first hole at once could list a note twice, and a later toggle would then remove
  // just one of the two.
  for (uint32_t& slot : table->slots) {
    if (slot == note_id) {
      slot = 0;
      return;
    }
  }
  for (uint32_t& slot : table->slots) {
    if (slot == 0) {
      slot = note_id;
      return;
    }
  }
  // With no hole left the table grows and the note takes the first new slot, index 254 after the
  // first growth.
  const size_t old = table->slots.size();
  table->slots.resize(old + kTableGrowth, 0);
  table->slots[old] = note_id;
}

// Counts exceptions to the default, not chosen documents: under default 1 these are the notes left
// out.
size_t Listed(const NoteStateTable& table) {
  size_t count = 0;
  for (uint32_t slot : table.slots) count += slot != 0 ? 1 : 0;
  return count;
}

// Categories start expanded (1) unless bit 0 of the view record's flags is set, which starts them
// collapsed (-1). When the record can't be fetched they stay expanded. The record is read once, as
// later calls return at the allocated test.
void AllocateCategories(PositionStateTable* table, ViewCacheEntry* view) {
  if (table->allocated) return;
  table->allocated = true;
  table->default_state = 1;
  if (view->database != nullptr) {
    KVVIEWREC rec{};
    if (tr_KVViewFetch(view->database->handle, view->view_id, &rec) == KV_OK && (rec.flags & 1) != 0) {
      table->default_state = -1;
    }
  }
  table->slots.assign(kTableGrowth - 2, std::string());
}

bool IsDecimal(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // Ten digits are enough for the largest 32-bit id, 4294967295, and keep the conversion in
  // NoteOfText far from overflowing 64 bits.
  return std::strlen(text) <= 10;
}

// Returns 0, which is no note, for null, empty, signed or non-decimal text and for values over 32
// bits, such as "4294967296".
uint32_t NoteOfText(const char* text) {
  if (!IsDecimal(text)) return 0;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  return value > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(value);
}

// Returns an empty string on failure. SetPosition refuses an empty string, so a caller can save a
// position and put it back without checking in between.
std::string Position(KVHANDLE index) {
  char position[KV_MAX_POSITION + 1] = {};
  if (tr_KVIndexGetViewPosition(index, KV_MAX_POSITION, position) != KV_OK) return {};
  return std::string(position, strnlen(position, KV_MAX_POSITION));
}

bool SetPosition(KVHANDLE index, const std::string& position) {
  if (position.empty() || position.size() >= KV_MAX_POSITION) return false;
  return tr_KVIndexSetViewPosition(index, position.c_str()) == KV_OK;
}

bool FullTextResult(KVHANDLE index) {
  int32_t result = 0;
  return tr_KVIndexGetProperty(index, KV_IXPROP_FT_RESULT, &result) == KV_OK && result == 1;
}

// The note ids of the documents the view shows: its full-text result as it
// stands, or every document its selection formula finds.
std::vector<uint32_t> ViewDocuments(DbCacheEntry* database, ViewCacheEntry* view) {
  std::vector<uint32_t> notes;
  KVHANDLE index = view->index;
  KVHANDLE extra = 0;
  uint32_t mode = KV_NAV_CURRENT;
  // A full-text result is walked on the view's own index. Otherwise the selection formula is run
  // on a second index, so the view keeps its place and its categories play no part in the list.
  if (!FullTextResult(view->index)) {
    KVVIEWREC rec{};
    if (tr_KVViewFetch(database->handle, view->view_id, &rec) != KV_OK) return notes;
    const std::string formula = rec.selection != nullptr ? rec.selection : "SELECT @All";
    if (KVIndexOpen(database->handle, &extra) != KV_OK) return notes;
    if (tr_KVIndexSearch(extra, formula.c_str(), 0, 0) != KV_OK) {
      KVIndexClose(extra);
      return notes;
    }
    index = extra;
    mode = KV_NAV_POSITION;
  } else {
    // This moves the view's own index to its first entry, and the walk below leaves it further on;
    // the earlier position is not put back here.
    SetPosition(index, "1");
  }
  uint32_t note = 0;
  uint32_t level = 0;
  uint32_t step = mode == KV_NAV_POSITION ? KV_NAV_BACK : 0;
  while (notes.size() < kMostWalk && KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
    // Category rows and ids with the top bit set are left out, so callers get ids they can open,
    // copy or delete.
    if (note != KV_CATEGORY_NOTE_ID && (note & 0x80000000u) == 0) notes.push_back(note);
    mode = KV_NAV_NEXT;
    step = 0;
  }
  if (extra != 0) KVIndexClose(extra);
  return notes;
}

// Goes from the view's documents to the table, not the other way round. This is what makes a
// default of "all" work, and it drops listed notes that the view no longer shows. The list is
// complete before the caller changes a document, so deleting does not disturb the walk.
std::vector<uint32_t> Chosen(DbCacheEntry* database, ViewCacheEntry* view, const NoteStateTable& table) {
  std::vector<uint32_t> chosen;
  if (!table.allocated) return chosen;
  for (uint32_t note : ViewDocuments(database, view)) {
    if (Lookup(table, note) > 0) chosen.push_back(note);
  }
  return chosen;
}

// The question of a bulk action: with a count unless every document is
// selected; "all but" the listed ones when the default is all selected.
std::string Question(int with_count, int without, const NoteStateTable& table, size_t listed,
                     const std::string& title) {
  if (table.default_state == 1 && listed == 0) return server_format(without, {title});
  // The word for "all" is put in front of the count when the listed notes are the exceptions. With
  // default 1 and three listed notes the arguments are that word, "3", the plural ending and the
  // title; with default -1 the word is empty.
  const std::string word = table.default_state == 1 ? server_text(kAllWord) : std::string();
  const std::string count = std::to_string(listed);
  const std::string plural = listed > 1 ? server_text(kPlural) : std::string();
  return server_format(with_count, {word, count, plural, title});
}

// A default of 1 counts as a choice even with an empty list, because then the view's documents are
// all chosen.
bool AnythingChosen(const NoteStateTable& table) {
  return table.allocated && (table.default_state == 1 || Listed(table) != 0);
}

bool ViewHasEntry(ViewCacheEntry* view) {
  // The refresh comes first so that the test sees the view as it is now, not as it was when the
  // page was built.
  KVIndexRefresh(view->index);
  uint32_t note = 0;
  uint32_t level = 0;
  const std::string keep = Position(view->index);
  SetPosition(view->index, keep.empty() ? "1" : keep);
  return KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level) == KV_OK;
}

void DeleteChosen(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                  ThreadHandle* handle, NoteStateTable* table, bool marked) {
  const ServerState* state = handle->state;
  const size_t listed = Listed(*table);
  if (!AnythingChosen(*table)) return;
  if (!ViewHasEntry(view)) return;
  const std::string question = marked
                                   ? Question(kDeleteMarkedCount, kDeleteMarked, *table, listed, title)
                                   : Question(kDeleteSelectedCount, kDeleteSelected, *table, listed, title);
  // Any answer but yes returns with the marks still in place, so the user can go on from the same
  // selection.
  if (Ask(state, question, state->title) != IDYES) return;
  KVDatabaseSetProperty(database->handle, KV_DBPROP_EDIT_MODE, 1);
  size_t deleted = 0;
  for (uint32_t note : Chosen(database, view, *table)) {
    // Failed deletions are left out of the count, so the status line reports what was really
    // removed, not what was asked for.
    if (KVDocumentDelete(database->handle, note, marked ? 0x10000u : 0u) == KV_OK) ++deleted;
  }
  const std::string plural = deleted != 1 ? server_text(kPlural) : std::string();
  webtool::status_file_write(server_format(kDeletedCount, {std::to_string(deleted), plural}));
  *table = NoteStateTable{};
  // Deleting shifts positions, so a remembered current position could now point at another
  // document.
  view->current.clear();
  KVIndexRefresh(view->index);
}

// Leaves g_clipboard unchanged when it is already open. The functions that use the handle directly
// count on this call having succeeded first.
bool OpenClipboard() {
  if (g_clipboard != 0) return true;
  return tr_KVDatabaseOpen("Local", kClipboardDatabase, 0, &g_clipboard) == KV_OK;
}

std::vector<uint32_t> ClipboardDocuments() {
  std::vector<uint32_t> notes;
  KVHANDLE index = 0;
  if (KVIndexOpen(g_clipboard, &index) != KV_OK) return notes;
  if (tr_KVIndexSearch(index, "Select @All", 0, 0) == KV_OK) {
    uint32_t note = 0;
    uint32_t level = 0;
    uint32_t mode = KV_NAV_POSITION;
    uint32_t step = KV_NAV_BACK;
    while (notes.size() < kMostWalk && KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  KVIndexClose(index);
  return notes;
}

void CutOrCopy(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view, ThreadHandle* handle,
               bool cut) {
  const ServerState* state = handle->state;
  NoteStateTable& table = view->selection_marks;
  if (!AnythingChosen(table)) return;
  const size_t listed = Listed(table);
  const std::string question = cut ? Question(kCutCount, kCut, table, listed, title)
                                   : Question(kCopyCount, kCopy, table, listed, title);
  if (Ask(state, question, state->title) != IDYES) return;
  if (!OpenClipboard()) {
    Tell(state, api_error_text(), state->title, MB_ICONEXCLAMATION);
    return;
  }
  // The clipboard is emptied after the user agrees and it is known to be open, and before the
  // first copy, so it holds one cut or copy at a time.
  for (uint32_t note : ClipboardDocuments()) KVDocumentDelete(g_clipboard, note, 1);
  for (uint32_t note : Chosen(database, view, table)) {
    // The original is deleted just when its copy succeeded, so a failed copy during a cut leaves
    // the document in the database.
    if (KVDocumentCopy(database->handle, note, g_clipboard, 0) == KV_OK && cut) {
      KVDocumentDelete(database->handle, note, 0);
    }
  }
  table = NoteStateTable{};
  if (cut) KVIndexRefresh(view->index);
}

// Takes off at most one space at each end, enough for values written as "Red; Blue".
std::string Trim(std::string text) {
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> FieldKeywords(const KVFIELDREC& field) {
  std::vector<std::string> keywords;
  if (field.keywords == nullptr) return keywords;
  const int32_t count = KVTextListGetCount(field.keywords);
  // The text list is read from 1, not 0.
  for (int32_t i = 1; i <= count && keywords.size() < kMostChoices; ++i) {
    char text[257] = {};
    tr_KVTextListFetch(field.keywords, static_cast<uint32_t>(i), 256, text);
    keywords.emplace_back(text, strnlen(text, 256));
  }
  return keywords;
}

}  // namespace

// Above zero means selected; see Lookup for what the size of the number says. A view with no table
// yet gives -1.
int32_t selection_state(uint32_t note_id, ViewCacheEntry* view) {
  return Lookup(view->selection_marks, note_id);
}
int32_t deletion_state(uint32_t note_id, ViewCacheEntry* view) {
  return Lookup(view->deletion_marks, note_id);
}

void selection_toggle(const char* note_text, ViewCacheEntry* view) {
  Toggle(&view->selection_marks, NoteOfText(note_text));
  // Without a current position, current_document falls through to the selection, so it follows
  // what the user just toggled.
  view->current.clear();
}

// Pass 1 to select everything or -1 to select nothing. The default is set after Allocate, which
// would otherwise put it back to -1.
void selection_reset(int32_t default_state, ViewCacheEntry* view) {
  view->selection_marks = NoteStateTable{};
  Allocate(&view->selection_marks);
  view->selection_marks.default_state = default_state;
}

// Uses the same encoding as Lookup, keyed by position text: above zero is expanded, below zero
// collapsed. A null or empty position gives the view's default. The first call for a view may read
// its record from the database.
int32_t category_state(const char* position, ViewCacheEntry* view) {
  PositionStateTable& table = view->category_states;
  AllocateCategories(&table, view);
  if (position == nullptr || *position == '\0') return table.default_state;
  for (size_t i = 0; i < table.slots.size(); ++i) {
    if (!table.slots[i].empty() && webtool::EqualsIgnoreCase(table.slots[i], position)) {
      return -table.default_state * static_cast<int32_t>(i + 2);
    }
  }
  return table.default_state;
}

void category_toggle(const char* position, ViewCacheEntry* view) {
  PositionStateTable& table = view->category_states;
  AllocateCategories(&table, view);
  // Positions too long for SetPosition are not stored.
  if (position == nullptr || *position == '\0' || std::strlen(position) >= KV_MAX_POSITION) return;
  for (std::string& slot : table.slots) {
    if (!slot.empty() && webtool::EqualsIgnoreCase(slot, position)) {
      slot.clear();
      return;
    }
  }
  for (std::string& slot : table.slots) {
    if (slot.empty()) {
      slot = position;
      return;
    }
  }
  const size_t old = table.slots.size();
  table.slots.resize(old + kTableGrowth);
  table.slots[old] = position;
}

void category_reset(int32_t default_state, ViewCacheEntry* view) {
  view->category_states = PositionStateTable{};
  AllocateCategories(&view->category_states, view);
  // Allocation picks a default from the view's record, so the requested one has to be written
  // afterwards.
  view->category_states.default_state = default_state;
}

// Tests the ancestors from the top down and then the position itself. For "1.2.3" it asks about
// "1", "1.2" and "1.2.3", and returns 1 at the first that is collapsed. A null position counts as
// not hidden.
int position_hidden(const char* position, ViewCacheEntry* view) {
  if (position == nullptr) return 0;
  const std::string text(position, strnlen(position, KV_MAX_POSITION));
  for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', dot + 1)) {
    if (category_state(text.substr(0, dot).c_str(), view) < 0) return 1;
  }
  return category_state(text.c_str(), view) < 0 ? 1 : 0;
}

void select_range(const char* note_text, ViewCacheEntry* view, ThreadHandle* handle) {
  const uint32_t target = NoteOfText(note_text);
  if (target == 0) return;
  const std::string keep = Position(view->index);
  uint32_t note = 0;
  uint32_t level = 0;
  bool found = false;
  uint32_t mode = KV_NAV_CURRENT;
  // Looks for the target from the index's current entry onward. If it does not turn up within this
  // limit, no mark changes.
  for (int step = 0; step < kMostRangeSteps * 2; ++step) {
    if (KVIndexNavigate(view->index, mode, 0, &note, &level) != KV_OK) break;
    mode = KV_NAV_NEXT;
    if (note == target) {
      found = true;
      break;
    }
  }
  if (found) {
    Allocate(&view->selection_marks);
    mode = KV_NAV_CURRENT;
    int steps = 0;
    // The index now stands on the target. From there the walk goes back, selecting documents until
    // it meets one already selected, which is the other end of the range. If the target itself is
    // selected, it stops at once.
    for (;;) {
      if (KVIndexNavigate(view->index, mode, KV_NAV_BACK, &note, &level) != KV_OK) break;
      mode = KV_NAV_NEXT;
      if (note != KV_CATEGORY_NOTE_ID && (note & 0x80000000u) == 0) {
        if (Lookup(view->selection_marks, note) > 0) break;
        // The note is known to be unselected here, so toggling selects it under either default.
        Toggle(&view->selection_marks, note);
      }
      // Category rows use up steps as well. When the limit is reached, the documents selected so
      // far stay selected.
      if (++steps >= kMostRangeSteps) {
        Tell(handle->state, server_text(kRangeTooLong), handle->state->title, MB_ICONINFORMATION);
        break;
      }
    }
  }
  SetPosition(view->index, keep);
}

// Flips the deletion mark of each selected document, so one that is both selected and already
// marked becomes unmarked. With both defaults -1, selection {5, 7} and marks {7, 9} give marks {5,
// 9}.
void mark_selected_for_deletion(ViewCacheEntry* view) {
  NoteStateTable& selection = view->selection_marks;
  NoteStateTable& deletion = view->deletion_marks;
  Allocate(&selection);
  Allocate(&deletion);
  NoteStateTable marks = selection;
  for (uint32_t note : deletion.slots) {
    if (note != 0) Toggle(&marks, note);
  }
  // Listing a note reverses its sign, so merging the lists by toggling and combining the defaults
  // this way is right for each mix. With everything selected except 5, and 9 already marked, the
  // default becomes 1 with 5 and 9 listed: all documents are marked but those two.
  marks.default_state = -(deletion.default_state * selection.default_state);
  deletion = std::move(marks);
  // The selection has been used up by the marks; keeping it would let a second call undo the
  // first.
  selection_reset(-1, view);
}

void delete_marked(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                   ThreadHandle* handle) {
  DeleteChosen(database, title, view, handle, &view->deletion_marks, true);
}

void delete_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                     ThreadHandle* handle) {
  DeleteChosen(database, title, view, handle, &view->selection_marks, false);
}

void cut_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                  ThreadHandle* handle) {
  CutOrCopy(database, title, view, handle, true);
}

void copy_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                   ThreadHandle* handle) {
  CutOrCopy(database, title, view, handle, false);
}

// Copies the documents and leaves the clipboard filled, so the same set can be pasted again. An
// empty or unopenable clipboard ends the call without a message.
void paste_clipboard(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                     ThreadHandle* handle) {
  const ServerState* state = handle->state;
  if (!OpenClipboard()) return;
  const std::vector<uint32_t> notes = ClipboardDocuments();
  if (notes.empty()) return;
  const std::string plural = notes.size() > 1 ? server_text(kPlural) : std::string();
  if (Ask(state, server_format(kPasteCount, {std::to_string(notes.size()), plural, title}), state->title) !=
      IDYES) {
    return;
  }
  for (uint32_t note : notes) KVDocumentCopy(g_clipboard, note, database->handle, 0);
  KVIndexRefresh(view->index);
}

// Returns 0 if the database can't be opened. The handle stays owned here, so callers must not
// close it.
KVHANDLE clipboard_database() { return OpenClipboard() ? g_clipboard : 0; }

void clipboard_close() {
  if (g_clipboard != 0) KVDatabaseClose(g_clipboard, 0);
  // Zero makes the next use open the database again instead of reusing a closed handle.
  g_clipboard = 0;
}

// Tries the remembered position, then the selection, and returns 0 when neither gives a document.
// It can leave the view's index on another entry, so callers that need their place must save it.
uint32_t current_document(ViewCacheEntry* view) {
  uint32_t note = 0;
  uint32_t level = 0;
  if (!view->current.empty() && SetPosition(view->index, view->current) &&
      KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level) == KV_OK &&
      note != KV_CATEGORY_NOTE_ID) {
    return note;
  }
  const NoteStateTable& table = view->selection_marks;
  // Under default 1 the slots hold the notes left out, so they can't serve as the current
  // document; the first document row of the view is taken instead.
  if (table.allocated && table.default_state == 1) {
    uint32_t mode = KV_NAV_POSITION;
    uint32_t step = KV_NAV_BACK;
    for (size_t i = 0; i < kMostWalk && KVIndexNavigate(view->index, mode, step, &note, &level) == KV_OK;
         ++i) {
      if (note != KV_CATEGORY_NOTE_ID) return note;
      mode = KV_NAV_NEXT;
      step = 0;
    }
    return 0;
  }
  for (uint32_t slot : table.slots) {
    if (slot != 0) return slot;
  }
  return 0;
}

// A keyword may be written "Red|1", shown as "Red" and stored as "1". The match is exact and
// case-sensitive, and text that matches no such keyword is returned unchanged. With more than one
// bar, the part before the first is shown and the part after the last is stored.
std::string keyword_stored_text(const std::string& display, const std::vector<std::string>& keywords) {
  for (const std::string& keyword : keywords) {
    const size_t bar = keyword.find('|');
    if (bar == std::string::npos) continue;
    if (keyword.compare(0, bar, display) == 0) return keyword.substr(keyword.rfind('|') + 1);
  }
  return display;
}

// The reverse of keyword_stored_text: "1" becomes "Red" for the keyword "Red|1", and a value
// without a match is shown as it is stored.
std::string keyword_display_text(const std::string& stored, const std::vector<std::string>& keywords) {
  for (const std::string& keyword : keywords) {
    const size_t bar = keyword.rfind('|');
    if (bar == std::string::npos) continue;
    if (keyword.compare(bar + 1, std::string::npos, stored) == 0) return keyword.substr(0, keyword.find('|'));
  }
  return stored;
}

void categorize_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                         ThreadHandle* handle) {
  (void)title;
  const ServerState* state = handle->state;
  ViewCacheEntry* target = view;
  ViewCacheEntry* lender = nullptr;
  if (ViewCacheEntry* by_category = view_get_cached(database->handle, kCategoryView, handle);
      by_category != nullptr && by_category != view) {
    // The selection and current position are lent to the category view, because the steps below
    // read them from the target. Each way out of the function must call give_back, or the user's
    // selection stays on the wrong view.
    std::swap(by_category->selection_marks, view->selection_marks);
    std::swap(by_category->current, view->current);
    target = by_category;
    lender = view;
  }
  auto give_back = [&] {
    if (lender != nullptr) {
      std::swap(target->selection_marks, lender->selection_marks);
      std::swap(target->current, lender->current);
    }
  };
  if (!AnythingChosen(target->selection_marks)) {
    Tell(state, server_text(kNothingSelected), state->title, MB_ICONEXCLAMATION);
    give_back();
    return;
  }
  KVKEY key{};
  if (tr_KVIndexListKey(target->index, 2, &key) != KV_OK || key.text[0] == '\0') {
    Tell(state, server_text(kNoKeyColumn), state->title, MB_ICONEXCLAMATION);
    give_back();
    return;
  }
  const std::string field_name(key.text, strnlen(key.text, sizeof key.text));
  // One document stands for the whole selection: its form supplies the field definition and its
  // value the preselected choices. The answer is later written to each chosen document.
  const uint32_t current = current_document(target);
  KVDatabaseSetProperty(database->handle, KV_DBPROP_EDIT_MODE, 1);
  uint32_t form = 0;
  KVHANDLE doc = 0;
  std::string current_value;
  if (current != 0 && KVDocumentOpen(database->handle, current, 0, &doc) == KV_OK) {
    tr_KVDocumentGetProperty(doc, KV_DOCPROP_FORM, &form);
    char text[1025] = {};
    uint32_t length = 0;
    uint32_t type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, field_name.c_str(), 1024, &length, &type, text) == KV_OK) {
      current_value.assign(text, strnlen(text, std::min<size_t>(length, 1024)));
    }
    KVDocumentClose(doc, KV_DOC_DISCARD);
  }
  KVFIELDREC field{};
  std::string put_name = field_name;
  if (form == 0 || tr_KVFieldFetch(database->handle, form, field_name.c_str(), &field) != KV_OK) {
    // If the form lacks the field named by the view's key, "Enabled" is tried, and put_name
    // remembers which of the two will be written. The current value has already been read under
    // the first name.
    put_name = "Enabled";
    if (form == 0 || tr_KVFieldFetch(database->handle, form, put_name.c_str(), &field) != KV_OK) {
      Tell(state, server_text(kNoCategoryField), state->title, MB_ICONEXCLAMATION);
      give_back();
      return;
    }
  }
  // The dialog: the view's categories or the field's keywords.
  kro::win::ChoiceDialogSpec spec;
  spec.title = server_text(kCategorizeTitle);
  const std::string uncategorized = server_text(kUncategorized);
  const std::vector<std::string> keywords = FieldKeywords(field);
  auto add = [&](const std::string& choice) {
    // Keeps blanks, duplicates and the "uncategorized" label out of the list, as that label is not
    // a value to store.
    if (choice.empty() || choice == uncategorized || spec.choices.size() >= kMostChoices) return;
    for (const auto& have : spec.choices) {
      if (have == choice) return;
    }
    spec.choices.push_back(choice);
  };
  if (field.input_kind == 0) {
    // Categories are gathered from the view unless it shows a full-text result. Moving by
    // KV_NAV_SIBLING stays on the top level, and the first non-empty cell of columns 1 to 10
    // supplies the text.
    if (!FullTextResult(target->index)) {
      const std::string keep = Position(target->index);
      uint32_t note = 0;
      uint32_t level = 0;
      SetPosition(target->index, "1");
      uint32_t mode = KV_NAV_CURRENT;
      for (size_t i = 0; i < kMostWalk && KVIndexNavigate(target->index, mode, 0, &note, &level) == KV_OK;
           ++i) {
        mode = KV_NAV_SIBLING;
        for (uint32_t column = 1; column <= 10 && column <= target->column_count; ++column) {
          uint32_t type = 0;
          std::string cell;
          char raw[kMostCell + 1] = {};
          uint32_t length = kMostCell;
          if (tr_KVViewcellFetch(target->index, column, &type, &length, raw) != KV_OK) continue;
          cell.assign(raw, strnlen(raw, kMostCell));
          if (cell.empty()) continue;
          add(cell);
          break;
        }
      }
      SetPosition(target->index, keep);
    }
  } else {
    const bool kind_allows_many = field.kind2 == 4 || field.kind2 == 5 || field.kind2 == 6;
    spec.edit_enabled = field.input_kind == 1;
    spec.single_choice = field.input_kind == 4 || !kind_allows_many;
    // The dialog shows the part before the bar; keyword_stored_text turns the answer back into the
    // stored part.
    for (const auto& keyword : keywords) add(keyword.substr(0, keyword.find('|')));
  }
  // The document's values, selected.
  std::vector<std::string> values;
  {
    std::string value;
    // The loop runs one step past the end and treats that step as a separator, so the last value
    // is taken too. "Red; Blue" gives "Red" and then "Blue", its leading space trimmed.
    for (size_t i = 0; i <= current_value.size(); ++i) {
      const char c = i < current_value.size() ? current_value[i] : ';';
      if (c == ';' || c == ',' || c == '\n') {
        value = Trim(value);
        value = keyword_display_text(value, keywords);
        if (!value.empty() && value != uncategorized) values.push_back(value);
        value.clear();
      } else {
        value += c;
      }
    }
  }
  // Values missing from the keywords or categories are offered as well, so that accepting the
  // dialog unchanged does not drop them. This must come before the selected flags are sized, since
  // they run parallel to the choices.
  for (const auto& value : values) add(value);
  spec.selected.assign(spec.choices.size(), false);
  for (size_t i = 0; i < spec.choices.size(); ++i) {
    for (const auto& value : values) spec.selected[i] = spec.selected[i] || spec.choices[i] == value;
  }
  const kro::win::ChoiceDialogAnswer answer = kro::win::RunChoiceDialog(state->main_window, spec);
  if (answer.ok) {
    std::string result;
    for (const auto& chosen : answer.chosen) {
      // Answers are joined with commas and typed text is added last. Choosing "Red" (stored as
      // "1") and "Blue" gives "1,Blue," and the final comma is then removed.
      result += keyword_stored_text(chosen, keywords) + ",";
      if (spec.single_choice) break;
    }
    result += answer.edit_text;
    if (!result.empty() && result.back() == ',') result.pop_back();
    for (uint32_t note : Chosen(database, target, target->selection_marks)) {
      KVHANDLE one = 0;
      if (KVDocumentOpen(database->handle, note, 0, &one) != KV_OK) continue;
      tr_KVItemPut(one, put_name.c_str(), 0, static_cast<uint32_t>(result.size()), KV_TYPE_TEXT,
                   result.c_str(), 0);
      uint32_t valid = 0;
      char message[256] = {};
      KVDocumentValidate(one, sizeof message, &valid, message);
      KVDocumentClose(one, KV_DOC_SAVE);
    }
  }
  KVIndexRefresh(target->index);
  if (target != view) KVIndexRefresh(view->index);
  give_back();
  // The selection is cleared after give_back, since until then it sits on the lending view's
  // partner. A cancelled dialog keeps it.
  if (answer.ok) view->selection_marks = NoteStateTable{};
}

void view_search(const std::string& request_line, ViewCacheEntry* view, DbCacheEntry* database,
                 ThreadHandle* handle) {
  const ServerState* state = handle->state;
  const size_t query_at = request_line.find('?');
  if (query_at == std::string::npos) return;
  const std::string query = request_line.substr(query_at + 1);
  std::string raw;
  size_t text_at = std::string::npos;
  // The search text is the value of "SearchText", or of the first parameter if the query starts
  // with S or s. A query with neither ends the call.
  const size_t named = webtool::find_nocase('f', query, "SearchText");
  if (named != std::string::npos) {
    const size_t equals = query.find('=', named);
    if (equals != std::string::npos) text_at = equals + 1;
  } else if (!query.empty() && (query[0] == 'S' || query[0] == 's')) {
    const size_t equals = query.find('=');
    if (equals != std::string::npos) text_at = equals + 1;
  }
  if (text_at == std::string::npos) return;
  const size_t amp = query.find('&', text_at);
  raw = query.substr(text_at, amp == std::string::npos ? std::string::npos : amp - text_at);
  // The letter that picks the kind of search comes from the value after the next "&":
  // "?SearchText=red&Type=Q" gives Q, and "?s=red&F" gives F. Without one, S stands.
  char type = 'S';
  if (amp != std::string::npos && amp + 1 < query.size()) {
    const size_t equals = query.find('=', amp);
    const size_t type_at = equals != std::string::npos ? equals + 1 : amp + 1;
    if (type_at < query.size()) type = query[type_at];
  }
  std::string text;
  // Decoding follows the split, so an encoded "&" inside the search text does not cut it short.
  form_url_decode(raw, &text);
  int32_t has_index = 0;
  tr_KVDatabaseGetProperty(database->handle, KV_DBPROP_HAS_FT_INDEX, &has_index);
  // S means whichever search is possible: full text if the database has an index, otherwise a
  // quick search by key.
  if (type == 'S') type = has_index == 1 ? 'F' : 'Q';
  if (type == 'Q') {
    KVKEY listed{};
    if (tr_KVIndexListKey(view->index, 2, &listed) != KV_OK) {
      Tell(state, server_text(kQuickNotFound), server_text(kSearchCaption), MB_ICONINFORMATION);
      return;
    }
    uint32_t note = 0;
    uint32_t count = 0;
    bool found = false;
    // Drops a character from the end until a key with that prefix is found: "smith", "smit", "smi"
    // and so on. The nearest shorter match therefore wins over no match.
    for (std::string key = text; !key.empty() && !found; key.pop_back()) {
      KVKEY search{};
      search.type = KV_TYPE_TEXT_PREFIX;
      search.value = key.c_str();
      found = tr_KVIndexKeySearch(view->index, 1, &search, &note, &count) == KV_OK;
    }
    if (!found) {
      // When no text prefix matches, the text is tried as a number key. Text that doesn't start
      // with a number converts to 0.
      const double number = static_cast<double>(std::atol(text.c_str()));
      KVKEY search{};
      search.type = KV_TYPE_NUMBER;
      search.value = &number;
      found = tr_KVIndexKeySearch(view->index, 1, &search, &note, &count) == KV_OK;
    }
    if (!found) {
      Tell(state, server_text(kQuickNotFound), server_text(kSearchCaption), MB_ICONINFORMATION);
      return;
    }
    uint32_t level = 0;
    KVIndexNavigate(view->index, KV_NAV_NEXT, KV_NAV_BACK, &note, &level);
    return;
  }
  if (type == 'F') {
    if (has_index != 1) {
      fulltext_index_action(handle, database);
      // Set to 0 before reading again, so a failed read counts as having no index and the search
      // stops here.
      has_index = 0;
      tr_KVDatabaseGetProperty(database->handle, KV_DBPROP_HAS_FT_INDEX, &has_index);
      if (has_index != 1) return;
    }
    // Marks belong to the earlier contents of the view. A default of "all" left in place would
    // apply to the documents found by the new search.
    selection_reset(-1, view);
    tr_KVIndexFTSearch(view->index, "", kFullTextClear, 0, 0);
    KVIndexRefresh(view->index);
    // The search state is cleared before the new search and set again after it succeeds, so a
    // failed search does not leave the view labelled with a search it isn't showing.
    view->search_active = 0;
    view->search_text.clear();
    KVDATETIME modified{};
    KVDATETIME indexed{};
    // The user is asked about updating when both times can be read and the database changed after
    // it was indexed. Declining, or failing to get the process lock, goes on to search the index
    // as it stands.
    if (tr_KVDatabaseGetProperty(database->handle, KV_DBPROP_MODIFIED, &modified) == KV_OK &&
        tr_KVDatabaseGetProperty(database->handle, KV_DBPROP_FT_INDEXED, &indexed) == KV_OK &&
        KVDatetimeCompare(&modified, &indexed) > 0 &&
        Ask(state, server_text(kIndexOlder), server_text(kIndexOlderCaption)) == IDYES) {
      if (webtool::process_mutex_lock()) {
        KVDatabaseCreateFTIndex(database->handle, kFullTextOptions, 0, 0);
        webtool::process_mutex_unlock();
        Tell(state, server_text(kIndexUpdated), state->title, MB_ICONINFORMATION);
      }
    }
    const KVSTATUS status = tr_KVIndexFTSearch(view->index, text.c_str(), 1, 1, 0);
    if (status != KV_OK) {
      Tell(state, server_text(kSearchFailed) + "\n\n" + api_error_text(status), server_text(kSearchCaption),
           MB_ICONEXCLAMATION);
      return;
    }
    view->search_active = 1;
    view->search_text = text;
    SetPosition(view->index, "1");
    return;
  }
  // Any letter other than S, Q or F, lowercase ones included, leads to the index action instead of
  // a search.
  fulltext_index_action(handle, database);
}

// Adds one to the last number of the position: "2.3" becomes "2.4" and "7" becomes "8". Returns 0
// when the index moved and 1 when it did not, so a nonzero result means there is no next sibling
// to show.
int position_next_sibling(KVHANDLE index) {
  std::string position = Position(index);
  if (position.empty()) return 1;
  const size_t dot = position.rfind('.');
  const size_t start = dot == std::string::npos ? 0 : dot + 1;
  const long number = std::atol(position.c_str() + start);
  if (number <= 0 || number >= kMostLevel) return 1;
  position = position.substr(0, start) + std::to_string(number + 1);
  return SetPosition(index, position) ? 0 : 1;
}

// Cuts off the last level, so "2.3.1" becomes "2.3". A top-level or unreadable position has no
// parent and gives 1, the same failure value as position_next_sibling.
int position_parent(KVHANDLE index) {
  std::string position = Position(index);
  const size_t dot = position.rfind('.');
  if (dot == std::string::npos) return 1;
  return SetPosition(index, position.substr(0, dot)) ? 0 : 1;
}

// Starts at the last top-level entry and goes down level by level, each time finding the last
// child by probing, until an entry has no children.
void position_last(KVHANDLE index) {
  uint32_t count = 0;
  if (KVIndexGetCount(index, &count) != KV_OK || count == 0) return;
  if (KVIndexSetPosition(index, count) != KV_OK) return;
  std::string position = Position(index);
  if (position.empty()) position = std::to_string(count);
  // Leaves room for one more dot and number, so a probe stays below the length SetPosition
  // accepts.
  while (position.size() < KV_MAX_POSITION - 16) {
    int base = 1;
    int step = kFirstStep;
    while (base < kMostLevel) {
      // Children 1 to base - 1 are known to exist; a hit moves base on by step and a miss halves
      // the step. With three children, the probes miss down to 4, then 2 hits (base 3), 4 misses,
      // 3 hits (base 4) and 4 misses, so the last child is base - 1 = 3. This counts on
      // SetPosition failing for a missing child.
      const std::string probe = position + "." + std::to_string(base + step - 1);
      const bool hit = SetPosition(index, probe);
      if (step > 1) {
        if (hit) {
          base += step;
        } else {
          step /= 2;
        }
      } else if (hit) {
        base += 1;
      } else {
        break;
      }
    }
    if (base == 1) break;
    position += "." + std::to_string(base - 1);
  }
  // The search for children ends on a failed probe, so the position found is set once more.
  SetPosition(index, position);
  uint32_t note = 0;
  uint32_t level = 0;
  KVIndexNavigate(index, KV_NAV_POSITION, 0, &note, &level);
}

// Returns 1 while the key is held as seen by the current desktop shell; the alt variant works the
// same way.
int ctrl_key_down(ThreadHandle* handle) {
  (void)handle;
  return kro::win::Shell().KeyHeld(kro::win::kVirtualKeyControl) ? 1 : 0;
}

int alt_key_down(ThreadHandle* handle) {
  (void)handle;
  return kro::win::Shell().KeyHeld(kro::win::kVirtualKeyAlt) ? 1 : 0;
}

std::string take_view_notices() {
  std::string notices;
  // Swapping empties the collected text as it is handed over, so each notice reaches one page.
  notices.swap(g_view_notices);
  return notices;
}

}  // namespace pagekeep
