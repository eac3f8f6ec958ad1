/*
 * Backs the Notes and Insert Bookmark dialogs with data blocks that are fetched, changed, applied
 * and freed. NotesDataGet copies the document's note texts into working notes with a display line
 * each, and the two lists are kept in the same order, so one index serves both. NotesDataNew and
 * NotesDataSetText change only the copies; NotesDataApply writes them back and has NoteInsert
 * place the new reference. BookmarkDataGet fills the name list kept in the document itself, and
 * BookmarkDataFree empties it again.
 */
#include "wordproc/dialogs/notes_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

constexpr int32_t kHostOpBusyCursor = 3;
constexpr int32_t kHostOpStatus = 11;

template <typename T>
T* FirstOf(SList* list) {
  return list->head ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
template <typename T>
T* NextOf(T* item) {
  return reinterpret_cast<T*>(SListNext(reinterpret_cast<SListNode*>(item)));
}
// A negative index or one past the end gives null, which the callers treat as no note chosen.
template <typename T>
T* At(SList* list, int32_t index) {
  if (index < 0) return nullptr;
  T* item = FirstOf<T>(list);
  for (int32_t i = 0; item && i < index; ++i) item = NextOf(item);
  return item;
}

// Cuts the text at kNoteTextMax; the extra zeroed byte ends the string. A null text gives an empty
// string, so a null result means that memory ran out.
char* CopyNoteText(const char* text) {
  const size_t length = text ? strnlen(text, kNoteTextMax) : 0;
  auto* out = static_cast<char*>(MemCalloc(1, length + 1));
  if (out && length) std::memcpy(out, text, length);
  return out;
}

// Frees a node that is in no list.
void FreeLoneNode(StringNode* node) {
  // SListFreeNodes takes a whole list, so the node is put into a temporary one.
  SList one;
  SListNew(&one);
  SListAddBefore(node, &one.tail);
  SListFreeNodes(&one);
}

// A display line shows a note's number and text afresh.
void ShowLine(StringNode* line, int32_t number, const char* text) {
  char shown[kNoteLineMax + 1];
  NoteDisplayLine(number, text, shown);
  if (StringNode* fresh = StringNodeNew(shown)) {
    std::swap(line->text, fresh->text);
    FreeLoneNode(fresh);
  }
}

// The current story, when its frame is a page's main flow frame.
TextStory* MainStory(DocWorld* world, Object** frame) {
  TextStory* story = DialogTextStory(world, frame);
  if (!story || !*frame || !IsMainTextFrame(*frame)) return nullptr;
  story->current_frame = *frame;
  return story;
}

// The texts are separate allocations and have to be released before their nodes.
void FreeWork(NotesData* b) {
  if (b->line_list.head) SListFreeNodes(&b->line_list);
  if (!b->work.head) return;
  while (auto* w = static_cast<NoteWork*>(SListRemHead(&b->work))) {
    MemReleaseIfSet(w->text);
    MemRelease(w);
  }
}

}  // namespace

// The number counts towards the limit. "12: " takes 4 characters, so a text of 36 just fits and
// fills all 40. A text of 37 keeps 40 - 1 - 3 - 4 = 32 characters plus the dots, 39 in all.
void NoteDisplayLine(int32_t number, const char* text, char out[kNoteLineMax + 1]) {
  const int32_t head = std::snprintf(out, kNoteLineMax + 1, "%d: ", number);
  const char* shown = text ? text : "???";
  const auto length = static_cast<int32_t>(std::strlen(shown));
  if (head + length <= kNoteLineMax) {
    std::snprintf(out + head, static_cast<size_t>(kNoteLineMax + 1 - head), "%s", shown);
    return;
  }
  const int32_t keep = std::max(0, kNoteLineMax - 1 - 3 - head);
  std::snprintf(out + head, static_cast<size_t>(kNoteLineMax + 1 - head), "%.*s...", keep, shown);
}

int32_t NotesDataGet(DocWorld* world, NotesData** out) {
  if (out) *out = nullptr;
  Object* frame = nullptr;
  TextStory* story = MainStory(world, &frame);
  if (!story || !out) return 1;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kNotes, sizeof(NotesData), &block, nullptr) != 0) return 1;
  auto* b = static_cast<NotesData*>(block);
  // Clearing comes before SListNew, as it would wipe the list heads. It also sets selected to 0,
  // which is why the first note's text is loaded below.
  std::memset(b, 0, sizeof *b);
  SListNew(&b->line_list);
  SListNew(&b->work);
  // This points into the block itself, so the block must not be copied or moved while in use.
  b->lines = &b->line_list;
  DocRecord* d = story->document;
  if (d->note_texts.head) {
    for (auto* n = FirstOf<NoteText>(&d->note_texts); n; n = NextOf(n)) {
      auto* w = static_cast<NoteWork*>(MemCalloc(1, sizeof(NoteWork)));
      if (!w) continue;
      w->number = n->number;
      w->first_page = n->first_page;
      w->last_page = n->last_page;
      w->text = n->text ? CopyNoteText(n->text) : nullptr;
      SListAddBefore(w, &b->work.tail);
      char shown[kNoteLineMax + 1];
      NoteDisplayLine(d->note_offset + w->number, w->text, shown);
      StringListAppend(&b->line_list, shown);
    }
  }
  if (auto* first = FirstOf<NoteWork>(&b->work); first && first->text)
    std::snprintf(b->text, sizeof b->text, "%s", first->text);
  *out = b;
  return 0;
}

// Relies on block->selected being the index of the note that block->text belongs to.
int32_t NotesDataStore(DocWorld* world, NotesData* block) {
  Object* frame = nullptr;
  if (!DialogTextStory(world, &frame)) return 1;
  if (block) NotesDataSetText(world, block, static_cast<int32_t>(block->selected), block->text);
  return 0;
}

// Makes the new note in the working lists only. The inserted flag limits this to one per block,
// matching the single reference that NotesDataApply inserts.
int32_t NotesDataNew(DocWorld* world, NotesData* block) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  if (!block || block->inserted) return 0;
  story->current_frame = frame;
  ReportChange(world);
  // Insert 0 only asks which number the caret would give. A negative answer leaves the lists as
  // they are.
  const int32_t n = NoteInsert(story, 0);
  if (n < 0) return 0;
  DocRecord* d = story->document;
  auto* w = static_cast<NoteWork*>(MemCalloc(1, sizeof(NoteWork)));
  if (!w) return 0;
  char shown[kNoteLineMax + 1];
  w->text = CopyNoteText(DialogProgramText(kMsgNewNote));
  w->number = n;
  // The page value is the sign by which NotesDataApply tells the new note from copied ones.
  w->first_page = w->last_page = kNewNotePage;
  NoteDisplayLine(d->note_offset + n, w->text, shown);
  StringNode* line = StringNodeNew(shown);
  // Neither piece is in a list yet, so both have to be freed here.
  if (!line || !w->text) {
    MemReleaseIfSet(w->text);
    MemRelease(w);
    if (line) FreeLoneNode(line);
    return 0;
  }
  // In front of the note that has the number now; that one and the later
  // ones move up.
  NoteWork* at = FirstOf<NoteWork>(&block->work);
  StringNode* at_line = FirstOf<StringNode>(&block->line_list);
  // Both lists advance together. If n is 1 among notes 0, 1 and 2, the new note goes before the
  // old 1, and the old 1 and 2 become 2 and 3 with their lines redone.
  while (at && at->number != n) {
    at = NextOf(at);
    at_line = at_line ? NextOf(at_line) : nullptr;
  }
  if (at && at_line) {
    SListAddBefore(w, at);
    SListAddBefore(line, at_line);
    for (NoteWork* later = at; later && at_line; later = NextOf(later), at_line = NextOf(at_line)) {
      ++later->number;
      ShowLine(at_line, d->note_offset + later->number, later->text);
    }
  } else {
    SListAddBefore(w, &block->work.tail);
    SListAddBefore(line, &block->line_list.tail);
  }
  // Numbers run from 0 in list order, so the note's number is also its index.
  block->selected = static_cast<uint32_t>(n);
  // The edit text starts empty while the new line shows the catalogue text; a later NotesDataStore
  // replaces that with block->text.
  block->text[0] = '\0';
  block->inserted = 1;
  return 0;
}

// Loads block->text only; selected is left to the caller. A note without a text leaves block->text
// unchanged.
int32_t NotesDataSelect(DocWorld* world, NotesData* block, int32_t index) {
  if (!DialogTextStory(world, nullptr)) return 1;
  NoteWork* w = block ? At<NoteWork>(&block->work, index) : nullptr;
  if (w && w->text) std::snprintf(block->text, sizeof block->text, "%s", w->text);
  return 0;
}

int32_t NotesDataSetText(DocWorld* world, NotesData* block, int32_t index, const char* text) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  NoteWork* w = block ? At<NoteWork>(&block->work, index) : nullptr;
  StringNode* line = block ? At<StringNode>(&block->line_list, index) : nullptr;
  if (!w || !line || !w->text) return 0;
  // The old text is freed before the new one is copied, so text must not point into it.
  // NotesDataStore passes the block's own buffer, which is separate.
  MemRelease(w->text);
  w->text = CopyNoteText(text ? text : "");
  if (!w->text) return 2;
  ShowLine(line, story->document->note_offset + w->number, w->text);
  return 0;
}

// Walks the working notes and the document's texts side by side. Only the new note has no
// counterpart, so it does not advance current. With texts A and B and working notes A, new, B, the
// new text is put before B, and B then takes its raised number from its working note.
int32_t NotesDataApply(DocWorld* world, NotesData* block) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  if (!block) return 0;
  story->current_frame = frame;
  // Re-layouts may remove later pages: the chain's first frame stays.
  Object* first = TextChainFirst(story, frame);
  DocRecord* d = story->document;
  ReportChange(world);
  TextHostCall(world, kHostOpBusyCursor, 0, 1, 0);
  TextHostCall(world, kHostOpStatus, reinterpret_cast<intptr_t>(DialogProgramText(kMsgNoStatus)), 0, 0);
  if (!d->note_texts.head) SListNew(&d->note_texts);
  NoteText* current = FirstOf<NoteText>(&d->note_texts);
  NoteText* made = nullptr;
  int32_t result = 0;
  for (auto* w = FirstOf<NoteWork>(&block->work); w; w = NextOf(w)) {
    if (w->first_page == kNewNotePage) {
      NoteText* n = NoteTextNew(w->number, w->text);
      // The failure is remembered for the return value, while the other notes are still written
      // back.
      if (!n) {
        result = 2;
        continue;
      }
      n->first_page = n->last_page = kNewNotePage;
      // With no text left to stand before, the tail is the place to insert, which appends the
      // note.
      SListAddBefore(n,
                     current ? static_cast<void*>(&current->node) : static_cast<void*>(&d->note_texts.tail));
      made = n;
    } else if (current) {
      current->first_page = w->first_page;
      current->last_page = w->last_page;
      current->number = w->number;
      // If the copy fails, the document keeps the note's old text.
      if (char* text = CopyNoteText(w->text)) {
        MemReleaseIfSet(current->text);
        current->text = text;
      }
      current = NextOf(current);
    }
  }
  if (made) {
    // NoteInsert works the number out from the caret again, so the caret must still be where it
    // was when NotesDataNew asked.
    const int32_t id = NoteInsert(story, 1);
    if (id < 0) {
      // No reference: the note goes again and the later ones step back.
      for (NoteText* later = NextOf(made); later; later = NextOf(later)) --later->number;
      SListRemove(made);
      NoteTextFree(made, d);
    } else {
      // Replaces the marker value, so the stored note no longer counts as just made.
      made->first_page = made->last_page = story->caret_frame;
    }
  }
  NoteTextsRebuild(first, story);
  DialogUpdateScrollBars(d);
  TextCaretReveal(story);
  TextChainInvalidate(story, first, 0);
  TextHostCall(world, kHostOpStatus, reinterpret_cast<intptr_t>(DialogProgramText(kMsgNoStatus)), 0, 0);
  TextHostCall(world, kHostOpBusyCursor, 0, 0, 0);
  return result;
}

int32_t NotesDataFree(DocWorld* world, NotesData* block) {
  if (!DialogTextStory(world, nullptr)) return 1;
  // A block that is not the live one is left untouched, so freeing the same block a second time
  // does nothing. The lists go first, because their heads lie inside the block.
  if (!block || StoryBlockLive(world, StoryBlock::kNotes) != block) return 0;
  FreeWork(block);
  return StoryBlockFree(world, StoryBlock::kNotes, block);
}

int32_t BookmarkDataGet(DocWorld* world, BookmarkData** out) {
  if (out) *out = nullptr;
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story || !out) return 1;
  // The name list belongs to the document, so building it for a second block would free the nodes
  // the first one is showing.
  if (StoryBlockLive(world, StoryBlock::kBookmark)) return 1;
  story->current_frame = frame;
  TextHideSelection(nullptr, story, frame);
  DocRecord* d = story->document;
  if (!BookmarkNamesBuild(d)) return 1;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kBookmark, sizeof(BookmarkData), &block, nullptr) != 0) {
    // No block will be handed out, so BookmarkDataFree would never release the names.
    BookmarkNamesFree(d);
    return 2;
  }
  auto* b = static_cast<BookmarkData*>(block);
  std::memset(b, 0, sizeof *b);
  b->names = &d->bookmark_names;
  char selected[256] = {};
  TextGetSelection(selected, sizeof selected, 0, 0, story);
  // The proposal is cut to 39 characters, which with the ending zero fills the 40 bytes of name.
  std::snprintf(b->name, sizeof b->name, "%.*s", kBookmarkNameMax, selected);
  *out = b;
  return 0;
}

// BookmarkInsert reports nothing back, so 0 means only that there was a story, even when the name
// was refused.
int32_t BookmarkDataApply(DocWorld* world, void*, const char* name) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  BookmarkInsert(name, story);
  ReportChange(world);
  return 0;
}

int32_t BookmarkDataFree(DocWorld* world, BookmarkData* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  if (!block || StoryBlockLive(world, StoryBlock::kBookmark) != block) return 0;
  // The names go together with the block, whose names pointer refers to them.
  BookmarkNamesFree(story->document);
  return StoryBlockFree(world, StoryBlock::kBookmark, block);
}

}  // namespace scrivane
