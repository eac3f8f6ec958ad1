/*
 * Builds a list in two passes over the story's list marks, because inserting the list can move the
 * marks to other pages. The first pass of ListGenerate collects marks and entries through
 * ListMarks, turns each into a line ending in a tab, and inserts the whole text at the caret. The
 * second pass collects the marks again from the changed text, asks their pages, and writes each
 * number behind its tab. The passes are joined by position alone: mark k belongs to line k, so
 * both must filter alike.
 */
#include "wordproc/dialogs/list_generate.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

// A list mark that the list shows.
struct ListMark {
  TextLine* line;
  int32_t level;  // 1-based
};

// The marks of the list in text order that pass the filter: the list's
// number, not the entry of the mark just before, an entry that exists, a
// level in range. At most limit of them.
std::vector<ListMark> ListMarks(TextStory* story, ListDef* list, int32_t first, int32_t last, size_t limit,
                                std::vector<const ListEntry*>* entries) {
  std::vector<ListMark> out;
  // The low four bits of a mark's id hold the list number and the rest the entry: an entry id of
  // 0x30 in list 2 is carried by marks as 0x32.
  const uint16_t number = list->number & 15;
  // The entries by the id their marks carry (ListEntryFind's match).
  std::unordered_map<uint16_t, const ListEntry*> by_id;
  for (SListNode* n = list->entries.head ? SListFirst(&list->entries) : nullptr; n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const ListEntry*>(n);
    // When two entries share an id, emplace keeps the first.
    by_id.emplace(static_cast<uint16_t>(e->id | list->number), e);
  }
  int32_t last_id = -1;
  StoryMarksVisit(story, [&](const StoryMark& mark) {
    if (out.size() >= limit) return false;
    if (mark.kind != kMarkerKindList || (mark.id & 15) != number) return true;
    if (mark.id == last_id) return true;
    // Remembered before the entry and level tests, so a rejected mark also silences its direct
    // repeats. Ids A, A, B, A give A, B, A.
    last_id = mark.id;
    const auto found = by_id.find(mark.id);
    if (found == by_id.end()) return true;
    const ListEntry* entry = found->second;
    const int32_t level = entry->level + 1;
    if (level < first || level > last) return true;
    out.push_back({mark.line, level});
    // Pushed together with out, so that entries[k] always describes mark k.
    if (entries) entries->push_back(entry);
    return true;
  });
  return out;
}

}  // namespace

void ListGenerate(TextStory* story, const CreateListData* block) {
  DocRecord* doc = story ? story->document : nullptr;
  if (!doc || !block) return;
  DocWorld* world = doc->world;
  Object* frame = story->current_frame;
  TextHideSelection(nullptr, story, frame);
  int32_t first = block->first_level, last = block->last_level;
  if (block->level_range == 0) {
    first = kListLevelFirst;
    last = kListLevelLast;
  }
  // Looked up before the wait cursor goes on, so the early return has nothing to undo.
  ListDef* list = DialogListDefFind(block->title, doc);
  if (!list) {
    DialogFlash();
    return;
  }
  const bool contents = (list->number & 15) == 0;

  GeneratedText text(kListBlockBytes);
  int32_t title_paras = 0;
  if (block->title[0]) {
    text.StyleCode(block->title_style)
        .Literal(block->title)
        .ParaEnd(block->entry_style)
        .Raw(std::string_view(&kGeneratedParaEnd, 1));
    // The title's own paragraph and the empty one after it; the page numbers skip both.
    title_paras = 2;
  }
  text.StyleCode(block->entry_style);
  text.Commit();

  objects::WaitCursor(world, true);
  objects::HostCall(
      world, objects::kHostOpStatus, reinterpret_cast<intptr_t>("%s"), 0,
      reinterpret_cast<intptr_t>(DialogProgramText(contents ? kMsgCreatingContents : kMsgCreatingList)));
  // Kept as paragraph and offset, since it is needed again after the text has changed.
  const StoryPlace caret = CaretPlace(story);

  std::vector<const ListEntry*> entries;
  const std::vector<ListMark> marks = ListMarks(story, list, first, last, SIZE_MAX, &entries);
  size_t lines = 0;
  for (size_t k = 0; k < marks.size() && !text.full(); ++k) {
    // Level 1 gets no prefix, level 3 gets it twice.
    for (int32_t level = 1; level < marks[k].level; ++level) text.Literal(block->sub_prefix);
    text.Literal(entries[k]->name ? entries[k]->name : "").Raw("\t");
    text.ParaEnd(block->entry_style);
    if (!text.Commit()) break;
    ++lines;
    // From 19488 bytes on (20000 less 512) the block counts as full and the loop ends with whole
    // lines.
    if (text.size() + kListBlockMargin >= kListBlockBytes) text.SetFull();
  }

  CaretToPlace(story, frame, caret);
  TextChainInvalidate(story, frame, 0);
  const bool inserted = TextInsertPlain(text.text().c_str(), story, frame, 1) == 0;
  if (inserted && contents) TextInsertPageBreak(story);

  // The limit passed to ListMarks below is the number of lines written, so marks that found no
  // room get no page number.
  if (inserted && block->page_numbers && lines > 0) {
    // The pages are taken now that the list stands in the text.
    const std::vector<ListMark> placed = ListMarks(story, list, first, last, lines, nullptr);
    const StoryPages pages(story, frame);
    const StoryPlace after = CaretPlace(story);
    story->replace_batch = 1;
    for (size_t k = 0; k < placed.size(); ++k) {
      const StoryPlace line_place{caret.para + title_paras + static_cast<int32_t>(k), 0};
      Paragraph* p = nullptr;
      TextLine* l = nullptr;
      uint16_t offset = 0;
      PlacePosition(story, line_place, &p, &l, &offset);
      const std::string para = ParaString(p);
      if (para.empty() || para.back() != '\t') continue;
      char number[kFieldTextMax] = {};
      // For levels 1, 2, 2, 1 only the first line stays without a number; the last line has no
      // successor and is numbered.
      const bool deeper_next = k + 1 < placed.size() && placed[k + 1].level > placed[k].level;
      if (block->last_level_only && deeper_next) continue;
      FormatNumberStyle(static_cast<uint16_t>(pages.Of(placed[k].line) + 1), number, story);
      CaretToPlace(story, frame, StoryPlace{line_place.para, static_cast<int32_t>(para.size())});
      TextReplaceRange(number, kReplaceSelectionPlain, story, frame);
    }
    story->replace_batch = 0;
    // One layout of the whole story after the batch flag is cleared, in place of one per number.
    TextRelayoutAll(story, 0);
    CaretToPlace(story, frame, after);
  }

  TextFlowChain(story, frame, 0);
  TextCaretReveal(story);
  TextChainInvalidate(story, frame, 1);
  objects::WaitCursor(world, false);
  objects::HostCall(world, objects::kHostOpStatus, 0, 0, 0);
  ReportChange(world);
}

}  // namespace scrivane
