/*
 * Supplies and applies the data behind the index entry dialog and the create index dialog. Each
 * block goes through Get, Set, Apply and Free, and a slot in the story keeps a second block of the
 * same kind from being handed out. The entry block also relies on one collected tree shared by the
 * whole program, so only one entry dialog can hold it at a time. Applying an entry puts a marker
 * into the text, while applying the other block starts the index generation.
 */
#include "wordproc/dialogs/index_blocks.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

// The collected tree behind the entry lines, held from Get to Free, and the
// lines themselves.
struct EntryTree {
  // The number of main entries in the tree. A null tree together with an empty line list means
  // that no dialog holds it.
  int32_t count = 0;
  IndexNode** tree = nullptr;
  SList lines;
  EntryTree() { SListNew(&lines); }
};
EntryTree& Tree() {
  static EntryTree tree;
  return tree;
}

void LinesFree(SList* lines) {
  while (void* line = SListRemHead(lines)) _MemDelete(&line, 0);
}

// The lines point at entries of the tree, so they go first. Clearing the count and the pointer
// lets the next IndexEntryDataGet pass its test for a tree in use.
void TreeFree() {
  EntryTree& t = Tree();
  LinesFree(&t.lines);
  DialogMarkerEntriesFree(t.count, t.tree);
  t.count = 0;
  t.tree = nullptr;
}

bool LineAdd(SList* lines, IndexNode* node, uint16_t level) {
  void* block = nullptr;
  if (_MemNew(&block, sizeof(IndexEntryLine)) != 0 || !block) return false;
  std::memset(block, 0, sizeof(IndexEntryLine));
  auto* line = static_cast<IndexEntryLine*>(block);
  // The pointer leads into the line's own block, so a line must not be copied byte by byte to
  // another place.
  line->display = line->text;
  line->entry = node->entry;
  line->level = level;
  const char* text = node->entry->texts[level];
  // Four spaces per level: a second sub-entry starts after 8 spaces and has 40 bytes left for its
  // text.
  IndexLineText(line->text, text ? text : "", 4 * level);
  SListAddBefore(line, &lines->tail);
  return true;
}

// Every node of the tree in tree order.
bool LinesBuild(SList* lines, IndexNode** tree, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    IndexNode* main = tree[i];
    // When a line can't be added, the earlier ones stay in the list and the caller must free them.
    if (!LineAdd(lines, main, 0)) return false;
    for (uint16_t c = 0; c < main->count; ++c) {
      IndexNode* sub = main->children[c];
      if (!LineAdd(lines, sub, 1)) return false;
      for (uint16_t d = 0; d < sub->count; ++d) {
        // Second sub-entries with equal texts get one line. Each is compared only with the one
        // just before it, so equal texts must be neighbours: a, a, b gives a, b.
        if (d > 0 &&
            IndexTextCompare(sub->children[d - 1]->entry->texts[2], sub->children[d]->entry->texts[2]) == 0)
          continue;
        if (!LineAdd(lines, sub->children[d], 2)) return false;
      }
    }
  }
  return true;
}

void Copy(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// Turns an empty field into null, so that an unused level reaches DialogIndexEntryNew as no text.
const char* OrNull(const char* text) { return text && *text ? text : nullptr; }

}  // namespace

TextStory* MainTextStory(DocWorld* world, Object** frame) {
  Object* f = nullptr;
  TextStory* story = DialogTextStory(world, &f);
  // The frame is written only on success; on a null answer the caller's variable is left as it
  // was.
  if (!story || !IsMainTextFrame(f)) return nullptr;
  if (frame) *frame = f;
  return story;
}

void IndexLineText(char out[kDisplayLineBytes], const char* text, int32_t indent) {
  // One byte more than the text can fill, all zero, so the line stays terminated even when 48
  // bytes are used.
  char line[kDisplayTextBytes + 1] = {};
  const int32_t shown = indent > kDisplayTextBytes ? kDisplayTextBytes : indent;
  std::memset(line, ' ', static_cast<size_t>(shown));
  const size_t room = static_cast<size_t>(kDisplayTextBytes - shown);
  const size_t length = std::strlen(text);
  std::memcpy(line + shown, text, length < room ? length : room);
  // A trailing space marks a text that was cut. With an indent of 4 there is room for 44 bytes: a
  // text of 44 is shown whole, and one of 45 loses its last byte and ends in the space, which
  // makes 49 bytes and the terminator.
  if (length > room)
    std::snprintf(out, kDisplayLineBytes, "%s ", line);
  else
    std::snprintf(out, kDisplayLineBytes, "%s", line);
}

void EntrySelectedText(TextStory* story, char out[kEntryTextBytes]) {
  out[0] = 0;
  if (!StoryHasSelection(story)) return;
  TextGetSelection(out, kEntryTextBytes, 1, kEscapeTab, story);
}

SList* StyleNamesFill(TextStory* story, StyleNames which) {
  StoryDialogState* state = StoryDialogs(story);
  SList* names = &state->style_names[static_cast<int32_t>(which)];
  // Emptying the list first keeps a repeated fill from doubling the names.
  SListFreeNodes(names);
  DocRecord* doc = story->document;
  int32_t n = 0;
  for (SListNode* e = doc && doc->styles.head ? SListFirst(&doc->styles) : nullptr; e && n < kStyleNamesMax;
       e = SListNext(e), ++n)
    if (!StringListAppend(names, reinterpret_cast<StyleEntry*>(e)->name)) break;
  return names;
}

void StyleNamesFree(TextStory* story, StyleNames which) {
  if (StoryDialogState* state = StoryDialogs(story))
    SListFreeNodes(&state->style_names[static_cast<int32_t>(which)]);
}

int32_t IndexEntryDataGet(DocWorld* world, IndexEntryData** out) {
  if (out) *out = nullptr;
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !out || StoryBlockLive(world, StoryBlock::kIndexEntry)) return 1;
  EntryTree& t = Tree();
  // The tree is the program's one: another story's dialog holds it.
  if (t.tree || !SListIsEmpty(&t.lines)) return 1;
  DocRecord* doc = story->document;
  // A false answer with a count of 0 is no error, just a document without entries. Only a false
  // answer with a count left over is reported.
  if (!DialogMarkerCollectEntries(&t.count, &t.tree, doc) && t.count != 0) {
    t.count = 0;
    DialogReportError(world, 0);
    return 1;
  }
  // The lines are built from the compacted tree, so this has to come first.
  IndexTreeCompact(&t.count, t.tree);
  if (!LinesBuild(&t.lines, t.tree, t.count)) {
    TreeFree();
    DialogReportError(world, 0);
    return 1;
  }
  TextHideSelection(nullptr, story, story->current_frame);
  char selected[kEntryTextBytes];
  EntrySelectedText(story, selected);
  // Trailing spaces are dropped from the selection, so "cat  " becomes "cat" and a selection of
  // spaces alone becomes empty.
  for (size_t n = std::strlen(selected); n > 0 && selected[n - 1] == ' '; --n) selected[n - 1] = 0;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kIndexEntry, sizeof(IndexEntryData), &block, nullptr) != 0) {
    // The tree was collected before the slot was asked for, so it must be given back here, or
    // every later Get would find it in use.
    TreeFree();
    return 1;
  }
  auto* data = static_cast<IndexEntryData*>(block);
  std::memset(data, 0, sizeof *data);
  // The block only borrows the list, which belongs to the shared tree and is freed with it.
  data->lines = &t.lines;
  Copy(data->main, sizeof data->main, selected);
  *out = data;
  return 0;
}

int32_t IndexEntryDataSet(DocWorld* world, const IndexEntryData* block) {
  auto* live = static_cast<IndexEntryData*>(StoryBlockLive(world, StoryBlock::kIndexEntry));
  if (!live || !block) return 1;
  if (live != block) {
    // The live block keeps its own list pointer, whatever the caller's copy holds in that field.
    SList* lines = live->lines;
    *live = *block;
    live->lines = lines;
  }
  return 0;
}

int32_t IndexEntryDataApply(DocWorld* world, IndexEntryData* block) {
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !block) return 1;
  ReportChange(world);
  IndexEntryInsert(story, block);
  return 0;
}

int32_t IndexEntryDataFree(DocWorld* world, IndexEntryData* block) {
  if (!DialogTextStory(world, nullptr)) return 1;
  const int32_t answer = StoryBlockFree(world, StoryBlock::kIndexEntry, block);
  // The tree is released whatever StoryBlockFree answered.
  TreeFree();
  return answer;
}

int32_t IndexEntryDataPickLine(DocWorld* world, SList* lines, int32_t index, char* main, char* first,
                               char* second, int32_t* focus) {
  if (!DialogTextStory(world, nullptr) || !lines || index < 0) return 1;
  auto* line = static_cast<IndexEntryLine*>(SListFindNumber(lines, index));
  if (!line) return 1;
  const auto* live = static_cast<IndexEntryData*>(StoryBlockLive(world, StoryBlock::kIndexEntry));
  char opening[kEntryTextBytes] = {};
  // The deepest field in use counts as the opening text: the second sub-entry, else the first,
  // else the main text.
  if (live)
    Copy(opening, sizeof opening, live->second[0] ? live->second : live->first[0] ? live->first : live->main);
  Copy(main, kEntryTextBytes, line->entry->texts[0]);
  first[0] = 0;
  second[0] = 0;
  if (line->level >= 1) Copy(first, kEntryTextBytes, line->entry->texts[1]);
  // Only the first empty field is filled. If the dialog opened with "apple", picking the main line
  // "Fruit" gives Fruit and apple; picking its sub-entry "Red" gives Fruit, Red and apple. A
  // second sub-entry line also leaves the last field to the opening text.
  for (char* field : {main, first, second})
    if (!field[0]) {
      Copy(field, kEntryTextBytes, opening);
      break;
    }
  if (focus) *focus = 2 + line->level;
  return 0;
}

void IndexEntryInsert(TextStory* story, const IndexEntryData* block) {
  DocRecord* doc = story->document;
  IndexEntry* entry =
      DialogIndexEntryNew(OrNull(block->main), OrNull(block->first), OrNull(block->second), doc);
  // Without an entry the text stays untouched and the user gets only the flash.
  if (!entry) {
    DialogFlash();
    return;
  }
  entry->flags[0] = block->include_all ? 1 : 0;
  entry->flags[1] = block->exclude;
  Object* frame = story->current_frame;
  char selected[kEntryTextBytes];
  EntrySelectedText(story, selected);
  // Bit 0 of the first flag byte holds include_all; the bits above tell which field equals the
  // selected text, ignoring case: 2 for main, 4 for first, 8 for second. A match with the first
  // sub-entry and include_all set gives 5. The first match wins.
  if (selected[0]) {
    const char* texts[3] = {block->main, block->first, block->second};
    for (int i = 0; i < 3; ++i)
      if (strcasecmp(selected, texts[i]) == 0) {
        entry->flags[0] |= static_cast<uint8_t>(2 << i);
        break;
      }
  }
  // The mark carries only the entry's id, which ties it to the record made above.
  StoryMarkInsert(story, frame, kMarkerKindIndex, entry->id);
  ReportChange(doc->world);
}

int32_t CreateIndexDataGet(DocWorld* world, CreateIndexData** out) {
  if (out) *out = nullptr;
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !out || StoryBlockLive(world, StoryBlock::kCreateIndex)) return 1;
  TextHideSelection(nullptr, story, story->current_frame);
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kCreateIndex, sizeof(CreateIndexData), &block, nullptr) != 0) return 1;
  auto* data = static_cast<CreateIndexData*>(block);
  std::memset(data, 0, sizeof *data);
  Copy(data->title, sizeof data->title, DialogProgramText(kMsgIndexTitle));
  Copy(data->range_separator, sizeof data->range_separator, "-");
  Copy(data->number_prefix, sizeof data->number_prefix, ", ");
  Copy(data->number_separator, sizeof data->number_separator, ",");
  Copy(data->sub_prefix, sizeof data->sub_prefix, "     ");
  data->letter_headings = 1;
  data->page_ranges = 1;
  // The three name lists belong to the story and the block only points at them. They are filled
  // anew on each Get and emptied in CreateIndexDataFree.
  data->title_styles = StyleNamesFill(story, StyleNames::kTitle);
  data->heading_styles = StyleNamesFill(story, StyleNames::kHeading);
  data->entry_styles = StyleNamesFill(story, StyleNames::kEntry);
  *out = data;
  return 0;
}

int32_t CreateIndexDataSet(DocWorld* world, const CreateIndexData* block) {
  auto* live = static_cast<CreateIndexData*>(StoryBlockLive(world, StoryBlock::kCreateIndex));
  if (!live || !block) return 1;
  // When the caller hands back the live block itself, there is nothing to copy.
  if (live != block) *live = *block;
  return 0;
}

int32_t CreateIndexDataApply(DocWorld* world, CreateIndexData* block) {
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !block) return 1;
  ReportChange(world);
  IndexGenerate(story, block);
  return 0;
}

int32_t CreateIndexDataFree(DocWorld* world, CreateIndexData* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  for (StyleNames which : {StyleNames::kTitle, StyleNames::kHeading, StyleNames::kEntry})
    StyleNamesFree(story, which);
  return StoryBlockFree(world, StoryBlock::kCreateIndex, block);
}

}  // namespace scrivane
