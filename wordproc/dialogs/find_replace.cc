/*
 * Moves the find state between the document record and the dialog's block, and runs search and
 * replace on the story of the current text frame. The searches read the record, not the block or
 * the FindData argument. Each operation first looks up story and frame, answers 1 without them,
 * and makes that frame the story's current one. A match travels from search to replace as the
 * story's selection.
 */
#include "wordproc/dialogs/find_replace.h"

#include <cstring>

#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"

namespace scrivane {
namespace {

constexpr uint32_t kMsgFinding = 296;
constexpr uint32_t kMsgFindingReplacing = 297;

// The block a dialog holds, or null while none is out.
FindBlock* g_block = nullptr;

// Cuts the text to room - 1 bytes and always terminates it, so a 50-byte field keeps at most 49.
// The room must be at least 1, or the subtraction wraps.
void CopyText(char* out, size_t room, const char* text) {
  const size_t n = strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The text is passed as the argument of "%s", so a percent sign in it is not taken as a format.
void Status(DocWorld* world, uint32_t message) {
  objects::HostCall(world, objects::kHostOpStatus, reinterpret_cast<intptr_t>("%s"), 0,
                    reinterpret_cast<intptr_t>(DialogProgramText(message)));
}
void StatusClear(DocWorld* world) { objects::HostCall(world, objects::kHostOpStatus, 0, 0, 0); }

// The document's find state as the text engine takes it.
int32_t Search(DocRecord* doc, TextStory* story, Object* frame, int32_t interactive) {
  return TextFind(doc->find_text, doc->find_backward, doc->find_whole_word, doc->find_match_case, story,
                  frame, interactive);
}

}  // namespace

int32_t FindDataGet(DocWorld* world, FindBlock* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  // The refusal comes before the block is written, so a second caller's block stays as it was.
  if (!story || !block || g_block) return 1;
  DocRecord* doc = world->owner;
  *block = FindBlock{};
  CopyText(block->replace, sizeof block->replace, doc->replace_text);
  block->match_case = doc->find_match_case;
  block->whole_word = doc->find_whole_word;
  block->direction = doc->find_backward;
  // A selection also becomes the document's last find text, so the next search already uses it. If
  // it cannot be taken, the older find text overwrites whatever was put in the field.
  if (StoryHasSelection(story) &&
      TextGetSelection(block->find, sizeof block->find, 0, kFindSelectionEscapes, story) == 1) {
    CopyText(doc->find_text, sizeof doc->find_text, block->find);
  } else {
    CopyText(block->find, sizeof block->find, doc->find_text);
  }
  g_block = block;
  return 0;
}

int32_t FindDataFree(FindBlock* block) {
  // Only the block that is out gives up the place; freeing another one changes nothing.
  if (block == g_block) g_block = nullptr;
  return 0;
}

int32_t FindNextInDocument(DocWorld* world) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  DocRecord* doc = world->owner;
  if (doc->find_text[0] == '\0') {
    TextSignalError(story);
    return 0;
  }
  Status(world, kMsgFinding);
  Search(doc, story, frame, 1);
  StatusClear(world);
  return 0;
}

int32_t FindDataFindNext(DocWorld* world, FindData*) { return FindNextInDocument(world); }

int32_t FindDataReplace(DocWorld* world, FindData*) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  if (!StoryHasSelection(story)) return 0;
  objects::WaitCursor(world, true);
  TextReplaceRange(world->owner->replace_text, world->owner->find_text, story, frame);
  TextChainInvalidate(story, frame, 0);
  objects::WaitCursor(world, false);
  ReportChange(world);
  return 0;
}

int32_t FindDataReplaceAll(DocWorld* world, FindData*, int32_t* count_out) {
  if (count_out) *count_out = 0;
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  DocRecord* doc = world->owner;
  // An existing selection counts as the first match without being compared with the find text.
  // Otherwise one interactive search looks for it, and when that finds nothing the run ends with a
  // count of 0.
  if (!StoryHasSelection(story)) {
    if (doc->find_text[0] == '\0') {
      TextSignalError(story);
      return 0;
    }
    Status(world, kMsgFinding);
    Search(doc, story, frame, 1);
    if (!StoryHasSelection(story)) {
      StatusClear(world);
      return 0;
    }
  }
  Status(world, kMsgFindingReplacing);
  objects::WaitCursor(world, true);
  // Set for the length of the loop only, and cleared before the single full layout that follows.
  story->replace_batch = 1;
  const bool upward = doc->find_backward != 0;
  int32_t count = 0;
  for (;;) {
    if (StoryHasSelection(story)) {
      // Taken before the replacement, which moves the selection. With "a a a" searched upwards for
      // "a" and replaced by "aa", the caret returns to 4, then 2, then 0, giving three
      // replacements.
      const StoryPlace start =
          PlaceOf(story, story->sel_start.para, story->sel_start.line, story->sel_start.offset);
      TextReplaceRange(doc->replace_text, doc->find_text, story, frame);
      ++count;
      // Upwards the search goes on before the replacement, never into it.
      if (upward) CaretToPlace(story, frame, start);
    }
    if (!Search(doc, story, frame, 0)) break;
  }
  // The caret is kept as a place in the text because the full layout may break lines differently;
  // it is set again afterwards.
  const StoryPlace caret = CaretPlace(story);
  story->replace_batch = 0;
  TextRelayoutAll(story, 0);
  CaretToPlace(story, frame, caret);
  TextCaretReveal(story);
  TextChainInvalidate(story, frame, 1);
  TextSignalErrorBeep(story);
  StatusClear(world);
  objects::WaitCursor(world, false);
  TextReportReplaced(count, story, frame);
  ReportChange(world);
  if (count_out) *count_out = count;
  return 0;
}

}  // namespace scrivane
