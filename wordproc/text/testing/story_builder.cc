/*
 * Fills a story's text blocks and its lists of paragraphs and lines directly, without running any
 * layout. Paras, InBlocks and StoryFillParagraphs turn plain texts into specs that name a block
 * for each line; StoryBuild then appends each line's characters at the used end of the named block
 * and links the records in story order. StoryBuild does not grow the block tables, so a spec must
 * name a slot they already have, whereas StoryFillParagraphs enlarges them first.
 */
#include "wordproc/text/testing/story_builder.h"

#include <algorithm>
#include <cstring>

#include "core/slist.h"

#include "core/array.h"
#include "core/memory.h"
#include "wordproc/text/story_setup.h"

namespace scrivane::testing {

int32_t StoryBuild(TextStory* story, Object* frame, const std::vector<ParaSpec>& paras) {
  bool first_para = true;
  for (const ParaSpec& spec : paras) {
    Paragraph* p = first_para ? FirstPara(story) : ParaNew(story, frame, 1);
    if (!p) return kErrOutOfMemory;
    bool first_line = true;
    for (const LineSpec& ls : spec.lines) {
      const int32_t b = ls.block;
      if (b < 0 || b >= KROArrayCount(story->block_start)) return kErrOutOfMemory;
      if (!story->block_start[b]) {
        story->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
        if (!story->block_start[b]) return kErrOutOfMemory;
        story->block_end[b] = story->block_start[b];
      }
      TextLine* line = first_line ? FirstLine(p) : static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
      if (!line) return kErrOutOfMemory;
      if (!first_line) {
        // Nothing is measured here, so an added line borrows the height and baseline of the
        // paragraph's first line.
        line->height = FirstLine(p)->height;
        line->baseline = FirstLine(p)->baseline;
        SListAddBefore(line, &p->lines.tail);
      }
      // Lines lie back to back: texts of 5 and 7 bytes put into an empty block start at 0 and 5
      // and leave its used end at 12.
      line->start = story->block_end[b];
      std::memcpy(line->start, ls.text.data(), ls.text.size());
      line->length = static_cast<int16_t>(ls.text.size());
      story->block_end[b] += ls.text.size();
      first_line = false;
    }
    // A later paragraph is linked only once all its lines are in place, so a failure midway leaves
    // no half-filled paragraph in the list.
    if (!first_para) SListAddBefore(p, &story->paras.tail);
    first_para = false;
  }
  // The caret stays at the story's start.
  TextLine* line = FirstLine(FirstPara(story));
  story->caret = TextCaret{FirstPara(story), line, line->start, 0, 0, 0};
  story->caret_block = 0;
  story->sel_start = story->sel_end = story->sel_anchor = TextPosition{FirstPara(story), line, 0};
  return 0;
}

std::vector<ParaSpec> Paras(const std::vector<std::string>& texts) {
  std::vector<ParaSpec> out;
  for (const auto& t : texts) out.push_back(ParaSpec{{LineSpec{t, 0}}});
  return out;
}

std::vector<ParaSpec> InBlocks(const std::vector<std::string>& texts) {
  std::vector<ParaSpec> out;
  int32_t block = 0, used = 0;
  for (const std::string& t : texts) {
    // A text is never split: one that would pass the capacity opens the next block, and the rest
    // of this block stays unused.
    if (used + static_cast<int32_t>(t.size()) > BlockCapacity(block)) {
      ++block;
      used = 0;
    }
    used += static_cast<int32_t>(t.size());
    out.push_back(ParaSpec{{LineSpec{t, block}}});
  }
  return out;
}

int32_t StoryFillParagraphs(TextStory* story, Object* frame, const std::vector<std::string>& texts) {
  std::vector<ParaSpec> paras;
  int32_t block = 0, used = 0;
  for (const std::string& t : texts) {
    if (used + static_cast<int32_t>(t.size()) > BlockCapacity(block) * 9 / 10) {
      ++block;
      used = 0;
    }
    used += static_cast<int32_t>(t.size());
    paras.push_back(ParaSpec{{LineSpec{t, block}}});
  }
  void* start = story->block_start;
  void* end = story->block_end;
  // One slot beyond the last block, as the story keeps it.
  const int32_t slots = block + 2;
  if (_ArrayResize(&start, slots) != 0) return kErrOutOfMemory;
  // Stored back at once, so that the story does not keep a stale table pointer if the second
  // resize fails.
  story->block_start = static_cast<uint8_t**>(start);
  if (_ArrayResize(&end, slots) != 0) return kErrOutOfMemory;
  story->block_end = static_cast<uint8_t**>(end);
  // StoryBuild allocates a block only where its slot is null, so the added slots must be cleared
  // before it runs.
  for (int32_t i = story->block_capacity; i < slots; ++i)
    story->block_start[i] = story->block_end[i] = nullptr;
  story->block_capacity = static_cast<uint16_t>(std::max<int32_t>(story->block_capacity, slots));
  if (int32_t err = StoryBuild(story, frame, paras)) return err;
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
    auto* p = reinterpret_cast<Paragraph*>(n);
    p->first_indent = p->left_indent = story->left_margin;
    p->right_indent = story->right_margin;
  }
  return 0;
}

std::string Words(std::mt19937& rng, int count) {
  // The modulus below must equal the number of entries here. A given seed yields the same text
  // each time, and the hyphen-joined entry adds a break inside a word.
  static const char* const kWords[] = {
      "the",   "layout", "of",    "a",  "story",  "flows",         "into",  "columns", "and",   "frames",
      "while", "lines",  "break", "at", "spaces", "hyphen-joined", "words", "stay",    "whole", "paragraph"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += kWords[rng() % 20];
  }
  return out;
}

}  // namespace scrivane::testing
