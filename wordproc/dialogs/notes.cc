/*
 * Keeps note references, their anchors in the note area and their records numbered in step, and
 * places and finds bookmark marks. NoteInsert shifts the later marks and records up and puts a new
 * mark into the gap. Deletion takes two steps: NoteMarkerRelease queues the id of a released mark,
 * and NotesRepairDeleted later drains that queue, removes what else belongs to those notes and
 * closes the gaps. Both edits run under note_guard, so that marks they remove themselves are not
 * queued again. BookmarkGoTo looks up a record's mark in one story after another.
 */
#include "wordproc/dialogs/notes.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

constexpr uint8_t kNoteChar = kCharMarker2;
constexpr uint8_t kBookmarkChar = kCharMarker;
constexpr int32_t kHostOpBusyCursor = 3;

// A list whose head is null has never been set up by SListNew, so it counts as empty here.
template <typename T>
T* FirstOf(SList* list) {
  return list->head ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
// Items are cast straight to SListNode, so the node has to be the first member of T.
template <typename T>
T* NextOf(T* item) {
  return reinterpret_cast<T*>(SListNext(reinterpret_cast<SListNode*>(item)));
}

// The id ranges do not overlap: references lie below 2048, anchors from 2048 to 4094, the end mark
// is 4095, and bookmarks start at 4096.
bool IsReference(int32_t id) { return id < kNoteAnchorBase; }

// "Note #", the start of every note record's name.
const char* NoteNamePrefix() {
  const char* text = DialogProgramText(kMsgNoteName);
  return *text ? text : "Note #";
}
bool IsAnchor(int32_t id) { return id >= kNoteAnchorBase && id < kNoteAreaEnd; }

// Every way out after switching the cursor on has to switch it off again, early returns included.
void WaitCursor(DocRecord* d, bool on) {
  TextHostCall(d ? d->world : nullptr, kHostOpBusyCursor, 0, on ? 1 : 0, 0);
}

// Renames the records of notes from..end to their id plus delta.
void ShiftRecords(DocRecord* d, int32_t from, int32_t delta) {
  // With from 3 and delta 1, records 3, 4 and 5 become 4, 5 and 6. The upper bound keeps bookmark
  // records out, since they share the list.
  for (auto* b = FirstOf<Bookmark>(&d->bookmarks); b; b = NextOf(b))
    if (b->id >= from && b->id < kNoteAreaEnd) DialogNoteBookmarkSetNumber(b, b->id + delta, d);
}

void QueueNote(DocRecord* d, int32_t id) {
  if (!d->free_note_numbers.head) SListNew(&d->free_note_numbers);
  auto* node = static_cast<NoteQueueNode*>(MemCalloc(1, sizeof(NoteQueueNode)));
  if (!node) return;
  node->id = static_cast<uint16_t>(id);
  SListAddBefore(node, &d->free_note_numbers.tail);
}

void QueueEmpty(DocRecord* d) {
  if (!d->free_note_numbers.head) return;
  while (void* node = SListRemHead(&d->free_note_numbers)) MemRelease(node);
}

// Deletes the text between two positions as the notes' own edit.
void DeleteBetween(TextStory* s, Object* frame, const TextPosition& from, const TextPosition& to) {
  // Nothing lies between equal positions, so the selection is left as it is.
  if (from.para == to.para && from.line == to.line && from.offset == to.offset) return;
  StorySelect(s, from, to);
  TextDeleteRange(s, frame);
}

// The note ids of the text's marks that lie in the set, and the number of
// set members below an id.
int32_t CountBelow(const std::set<int32_t>& set, int32_t id) {
  // The id itself is not counted: with the set {2, 5}, id 7 gives 2, id 5 gives 1 and id 1 gives
  // 0. Subtracting the result closes the gaps left by deleted notes.
  return static_cast<int32_t>(std::distance(set.begin(), set.lower_bound(id)));
}

}  // namespace

// Zeroes the counts of the note records and counts each note mark of the story again. It is needed
// after marker_number was written directly, because that bypasses the counting of references.
// Bookmark records keep their counts.
void NoteMarksRecount(TextStory* story) {
  DocRecord* d = story->document;
  for (auto* b = FirstOf<Bookmark>(&d->bookmarks); b; b = NextOf(b))
    if (b->id < kNoteBookmarkBase) b->marks = b->references = 0;
  for (const NoteMark& m : NoteMarksOf(story, kNoteChar)) DialogMarkerRefAdd(m.run, d);
}

// With insert 0 this only works out the number and changes no mark or record. With insert 1 it
// either completes or puts the numbers back. Note texts are not touched here; NotesDataApply
// writes their new numbers itself.
int32_t NoteInsert(TextStory* story, int32_t insert) {
  TextStory* s = story;
  DocRecord* d = s->document;
  Object* frame = s->current_frame;
  if (!d || !frame || !IsMainTextFrame(frame)) {
    TextSignalError(s);
    return -1;
  }
  // Re-layouts may remove later pages: what is drawn again is the chain's.
  Object* first = TextChainFirst(s, frame);
  WaitCursor(d, true);
  const StoryPlace caret = CaretPlace(s);
  std::vector<NoteMark> marks = NoteMarksOf(s, kNoteChar);
  int32_t id = 0;
  // The last mark before the caret decides. After references 0 and 1 the new id is 2, with no mark
  // before the caret it is 0, and an anchor or end mark gives -1, so a caret in or behind the note
  // area is refused.
  for (const NoteMark& m : marks) {
    if (!(m.place < caret)) break;
    id = IsReference(m.id()) ? m.id() + 1 : -1;
  }
  // An id of 2048 or more would read as an anchor.
  if (id < 0 || id >= kNoteAnchorBase) {
    DialogFlash();
    TextChainInvalidate(s, first, 0);
    WaitCursor(d, false);
    return -1;
  }
  if (!insert) {
    WaitCursor(d, false);
    return id;
  }
  // Later references and anchors of later notes move up by one.
  std::vector<TextRun*> raised;
  // For a new id 2, reference 2 becomes 3 and anchor 2050 becomes 2051, while anchor 2049 and the
  // end mark 4095 stay. The runs are remembered so that a failure can lower exactly these again.
  for (const NoteMark& m : marks) {
    if (m.place < caret) continue;
    const int32_t mid = m.id();
    if ((IsReference(mid) && mid >= id) || (IsAnchor(mid) && mid - kNoteAnchorBase >= id)) {
      m.run->marker_number = static_cast<uint16_t>(mid + 1);
      raised.push_back(m.run);
    }
  }
  // The records move before the new one is made, so that its id and its name are free by then.
  ShiftRecords(d, id, 1);
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", NoteNamePrefix(), d->note_offset + id);
  // A name still in use counts as a failure, just like a record that cannot be made.
  Bookmark* record =
      DialogBookmarkFind(name, d) ? nullptr : DialogBookmarkNew(name, static_cast<uint16_t>(id), d);
  if (record) {
    TextUndoFlush(s);
    // While the guard is set, a mark released during the insertion neither queues its id nor
    // deletes a note record.
    d->note_guard = 1;
    const int32_t inserted = NoteInsertMark(s, frame, kNoteChar, static_cast<uint16_t>(id));
    d->note_guard = 0;
    if (inserted != 0) {
      DialogBookmarkDelete(record);
      record = nullptr;
    }
  }
  // The new record is gone by now, so the shift runs backwards from id + 1: for id 2, records 3
  // and up return to 2 and up. The counts are then taken again from the restored marks.
  if (!record) {
    for (TextRun* run : raised) run->marker_number = static_cast<uint16_t>(run->marker_number - 1);
    ShiftRecords(d, id + 1, -1);
    NoteMarksRecount(s);
    TextRelayoutAll(s, 1);
    DialogFlash();
    WaitCursor(d, false);
    return -1;
  }
  NoteMarksRecount(s);
  // With no later mark raised, no other number in the text has changed.
  if (!raised.empty()) TextRelayoutAll(s, 0);
  ReportChange(d->world);
  d->current_note = id;
  TextChainInvalidate(s, first, 0);
  WaitCursor(d, false);
  return id;
}

// Bookmark ids lose their record with their last mark. A reference also loses its record, but only
// without the guard; under it, the code that set the guard looks after the records. Anchors and
// the end mark have no record of their own, so an anchor is merely queued for NotesRepairDeleted.
int32_t NoteMarkerRelease(TextStory*, TextRun* run, DocRecord* document) {
  DocRecord* d = document;
  const int32_t count = DialogMarkerRefRelease(run, d);
  if (!d || run->marker_kind != kMarkerKindBookmark || count > 0) return count;
  const int32_t id = run->marker_number;
  if (id < kNoteAreaEnd && !d->note_guard) QueueNote(d, id);
  if (id < kNoteAnchorBase && d->note_guard) return count;
  if (id == kNoteAreaEnd || IsAnchor(id)) return count;
  if (Bookmark* b = DialogBookmarkFindById(static_cast<uint16_t>(id), d)) DialogBookmarkDelete(b);
  return count;
}

// Works from the queued ids alone: first the texts, then the marks still standing for the deleted
// notes, then the numbers of the rest. Marks keep their old ids until the renumbering loop, so all
// comparisons with the set before it use old numbers.
void NotesRepairDeleted(DocRecord* document) {
  DocRecord* d = document;
  if (!d || d->note_guard || !d->world) return;
  if (!d->free_note_numbers.head || SListIsEmpty(&d->free_note_numbers)) return;
  Object* frame = d->world->active;
  if (!frame || !IsMainTextFrame(frame)) return;
  TextStory* s = FrameStory(frame);
  if (!s || !s->para_list) return;
  // The chain's first frame: the deletions below may remove later pages.
  frame = TextChainFirst(s, frame);
  d->note_guard = 1;
  WaitCursor(d, true);
  const StoryPlace caret = CaretPlace(s);
  // The deleted notes, by the ids they had.
  std::set<int32_t> gone;
  int32_t lowest = kNoteAreaEnd, highest = -1;
  for (auto* n = FirstOf<NoteQueueNode>(&d->free_note_numbers); n; n = NextOf(n)) {
    const int32_t q = n->id;
    lowest = std::min(lowest, q);
    highest = std::max(highest, q);
    // The set holds plain note numbers, so reference 2 and anchor 2050 both enter as 2 and count
    // once.
    gone.insert(IsReference(q) ? q : q - kNoteAnchorBase);
  }
  QueueEmpty(d);
  // Their texts go; later texts are numbered down.
  bool texts_removed = false;
  if (d->note_texts.head) {
    // The successor is read first, because the node may be freed in this round.
    for (auto* t = FirstOf<NoteText>(&d->note_texts); t;) {
      auto* next = NextOf(t);
      if (gone.count(t->number)) {
        SListRemove(t);
        NoteTextFree(t, d);
        texts_removed = true;
      } else {
        // With notes 1 and 3 gone, text 2 becomes 1 and text 4 becomes 2.
        t->number -= CountBelow(gone, t->number);
      }
      t = next;
    }
  }
  // References have the lowest ids, so one queued reference is enough to choose this branch.
  if (IsReference(lowest)) {
    // References went: their anchors' stretches of the note area go, each
    // run of consecutive notes at once, the last run first.
    std::vector<std::pair<int32_t, int32_t>> runs;
    // The set is sorted, so neighbours join easily: {1, 2, 5} gives the runs 1 to 2 and 5 to 5.
    for (int32_t n : gone) {
      if (!runs.empty() && runs.back().second + 1 == n)
        runs.back().second = n;
      else
        runs.emplace_back(n, n);
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      // Read again for each run, since the previous deletion may have freed runs or moved lines.
      const std::vector<NoteMark> marks = NoteMarksOf(s, kNoteChar);
      const NoteMark* anchor = nullptr;
      for (const NoteMark& m : marks)
        if (IsAnchor(m.id()) && m.id() - kNoteAnchorBase >= it->first &&
            m.id() - kNoteAnchorBase <= it->second) {
          anchor = &m;
          break;
        }
      if (!anchor) continue;
      TextPosition to = StoryEnd(s);
      // The stretch ends at the first mark beyond the run. For notes 1 to 2 it starts at anchor
      // 2049 and ends before the first id of 2051 or more, or at the story's end if there is none.
      // If that mark is the end mark and the run starts at note 0, no anchor is left before it, so
      // it goes as well.
      for (const NoteMark* m = anchor + 1; m < marks.data() + marks.size(); ++m) {
        if (m->id() < kNoteAnchorBase + it->second + 1) continue;
        to = m->id() == kNoteAreaEnd && it->first == 0 ? AfterMark(*m) : m->at;
        break;
      }
      DeleteBetween(s, frame, anchor->at, to);
    }
  } else {
    // Anchors went from the note area: their notes' references and records
    // go too, and an end mark without an anchor before it.
    for (int32_t n : gone)
      if (Bookmark* b = DialogBookmarkFindById(static_cast<uint16_t>(n), d)) DialogBookmarkDelete(b);
    // Which marks go is decided before any of them goes: a deletion frees
    // the mark's run and may lay the lines out anew.
    const std::vector<NoteMark> marks = NoteMarksOf(s, kNoteChar);
    // Places are kept instead of marks, because a place stays usable after a run has been freed.
    std::vector<StoryPlace> doomed;
    for (const NoteMark& mark : marks) {
      const int32_t id = mark.id();
      if ((IsReference(id) && gone.count(id)) || (IsAnchor(id) && gone.count(id - kNoteAnchorBase)) ||
          (id == kNoteAreaEnd && std::none_of(marks.begin(), marks.end(), [&](const NoteMark& m) {
             return m.place < mark.place && IsAnchor(m.id());
           })))
        doomed.push_back(mark.place);
    }
    // The last first, so the places before it still hold.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
      DeleteBetween(s, frame, StoryPosition(s, *it), StoryPosition(s, StoryPlace{it->para, it->index + 1}));
  }
  // The later notes are numbered down: marks, records and names.
  for (const NoteMark& m : NoteMarksOf(s, kNoteChar)) {
    const int32_t id = m.id();
    if (IsReference(id) && !gone.count(id))
      m.run->marker_number = static_cast<uint16_t>(id - CountBelow(gone, id));
    else if (IsAnchor(id) && !gone.count(id - kNoteAnchorBase))
      m.run->marker_number = static_cast<uint16_t>(id - CountBelow(gone, id - kNoteAnchorBase));
  }
  // Collected first, because deleting a record while walking the list would leave NextOf reading a
  // freed node.
  std::vector<Bookmark*> records;
  for (auto* b = FirstOf<Bookmark>(&d->bookmarks); b; b = NextOf(b))
    if (IsReference(b->id)) records.push_back(b);
  for (Bookmark* b : records) {
    if (gone.count(b->id))
      DialogBookmarkDelete(b);
    else if (const int32_t below = CountBelow(gone, b->id))
      DialogNoteBookmarkSetNumber(b, b->id - below, d);
  }
  NoteMarksRecount(s);
  TextRelayoutAll(s, 0);
  StoryCaretTo(s, caret);
  if (texts_removed && TextNotesAtFoot(d)) {
    NoteTextsRebuild(frame, s);
    DialogUpdateScrollBars(d);
  }
  TextSelectionClear(s);
  TextCollapseSelection(s);
  TextCaretReveal(s);
  TextChainInvalidate(s, frame, 0);
  WaitCursor(d, false);
  // Emptied while the guard is still set: an id from before the renumbering would name a different
  // note in the next repair.
  QueueEmpty(d);
  d->note_guard = 0;
}

// Puts the caret right behind the first mark that carries the record's id. If no story searched
// has one, the caret stays where it is.
void BookmarkGoTo(Bookmark* record, DocRecord* document) {
  DocRecord* d = document;
  Object* active = d && d->world ? d->world->active : nullptr;
  if (!record || !active || !active->def || active->def->id != kTextFrameId) {
    DialogFlash();
    return;
  }
  WaitCursor(d, true);
  // Note records and bookmarks share one list, and only the id tells which character their marks
  // use.
  const uint8_t character = record->id < kNoteBookmarkBase ? kNoteChar : kBookmarkChar;
  auto found_in = [&](Object* frame) {
    TextStory* s = FrameStory(frame);
    if (!s || !s->para_list) return false;
    TextUndoFlush(s);
    for (const NoteMark& m : NoteMarksOf(s, character)) {
      if (m.id() != record->id) continue;
      const TextPosition after = AfterMark(m);
      TextSetCaretAt(after.para, after.line, after.offset, 0, s, frame);
      StorySelect(s, after, after);
      TextCaretReveal(s);
      TextChainInvalidate(s, s->current_frame, 0);
      Object* current = s->current_frame ? s->current_frame : frame;
      TextViewCall(current, kViewOpActivate, reinterpret_cast<intptr_t>(current), 0);
      return true;
    }
    return false;
  };
  if (found_in(active)) {
    WaitCursor(d, false);
    return;
  }
  TextStory* searched = FrameStory(active);
  // Several frames can show the same story, so stories are remembered rather than frames and none
  // is searched twice.
  std::vector<TextStory*> seen{searched};
  auto try_frame = [&](Object* frame) {
    if (!frame) return false;
    TextStory* s = FrameStory(frame);
    if (!s || std::find(seen.begin(), seen.end(), s) != seen.end()) return false;
    seen.push_back(s);
    return found_in(frame);
  };
  // Frames of these kinds are tried in this order before the walk through the remaining text
  // objects.
  for (int32_t kind : {0, 9, 1, 10, 2})
    if (try_frame(DialogFindFrame(d->world, kind))) {
      WaitCursor(d, false);
      return;
    }
  Object* frame = nullptr;
  while (DialogNextTextObject(d->world, &frame, 0) == 0 && frame)
    if (try_frame(frame)) {
      WaitCursor(d, false);
      return;
    }
  if (searched) TextChainInvalidate(searched, active, 0);
  WaitCursor(d, false);
}

// current_note is set by both NoteInsert and BookmarkInsert, so the jump may lead to a bookmark.
void NoteGoToLast(DocRecord* document) {
  if (!document) return;
  Bookmark* record = DialogBookmarkFindById(static_cast<uint16_t>(document->current_note), document);
  if (!record) {
    DialogFlash();
    return;
  }
  BookmarkGoTo(record, document);
}

void BookmarkInsert(const char* name, TextStory* story) {
  TextStory* s = story;
  DocRecord* d = s ? s->document : nullptr;
  if (!d || !name) return;
  const char* prefix = NoteNamePrefix();
  // Note records live in the same list under names with this prefix. A bookmark named that way
  // could take the name NoteInsert needs for a new note and make it fail.
  if (strcasecmp(name, "##NOTE") == 0 || strncasecmp(name, prefix, std::strlen(prefix)) == 0 ||
      DialogBookmarkFind(name, d))
    return;
  const int32_t id = DialogBookmarkFreeId(0, d);
  Bookmark* record = id < 0 ? nullptr : DialogBookmarkNew(name, static_cast<uint16_t>(id), d);
  if (!record) {
    DialogFlash();
    return;
  }
  Object* frame = s->current_frame;
  TextUndoFlush(s);
  // Without a mark the record would be a name that leads nowhere, so it is deleted again.
  if (NoteInsertMark(s, frame, kBookmarkChar, static_cast<uint16_t>(id)) != 0) {
    DialogBookmarkDelete(record);
    DialogFlash();
    return;
  }
  ReportChange(d->world);
  d->current_note = id;
}

// The old nodes go first, so repeated calls do not add up. A record without a name still gets an
// empty entry, which keeps one entry per record in list order.
int32_t BookmarkNamesBuild(DocRecord* document) {
  SList* names = &document->bookmark_names;
  if (!names->head) SListNew(names);
  SListFreeNodes(names);
  for (auto* b = FirstOf<Bookmark>(&document->bookmarks); b; b = NextOf(b))
    if (!StringListAppend(names, b->name ? b->name : "")) {
      SListFreeNodes(names);
      return 0;
    }
  return 1;
}

void BookmarkNamesFree(DocRecord* document) {
  if (document->bookmark_names.head) SListFreeNodes(&document->bookmark_names);
}

// The release hook fills the queue that the repair hook drains, so the two have to be set
// together.
void NotesFillTextServices(TextServices* services) {
  services->marker_ref_release = &NoteMarkerRelease;
  services->notes_repair_deleted = &NotesRepairDeleted;
  services->note_go_to_last = &NoteGoToLast;
  services->generated_text_insert = &GeneratedTextInsert;
  services->generated_text_layout = &GeneratedTextLayout;
}

}  // namespace scrivane
