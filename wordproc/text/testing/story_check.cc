/*
 * Walks a story once and returns a description of the first broken rule it meets, or an empty
 * text. The block tables are checked first, because the walk over paragraphs and lines then relies
 * on them to place each line's text. During that walk the last block and text end seen are carried
 * from line to line to prove that the text runs forward, and the caret is checked when its line
 * comes by. The selection comes last, its two ends compared by their rank in text order.
 */
#include "wordproc/text/testing/story_check.h"

#include "core/array.h"

namespace scrivane::testing {
namespace {

// The end of the capacity counts as inside, since an empty line may stand right behind a full
// block's last byte. The search stops at the first null slot; -1 means no block holds the pointer.
int32_t BlockOf(const TextStory* s, const uint8_t* p) {
  const int32_t count = KROArrayCount(s->block_start);
  for (int32_t i = 0; i < count && s->block_start[i]; ++i)
    if (p >= s->block_start[i] && p <= s->block_start[i] + BlockCapacity(i)) return i;
  return -1;
}

// Rank of a position in text order: paragraph, line, offset.
struct Rank {
  // The -1 defaults mark a position that was not found.
  int para = -1, line = -1, offset = -1;
  bool operator<(const Rank& o) const {
    if (para != o.para) return para < o.para;
    if (line != o.line) return line < o.line;
    return offset < o.offset;
  }
};

// The line must belong to the paragraph the position names; a line found only under another
// paragraph gives the not-found rank.
Rank RankOf(const TextStory* s, const TextPosition& pos) {
  Rank r;
  int pi = 0;
  for (SListNode* p = SListFirst(&s->paras); p; p = SListNext(p), ++pi) {
    if (ParaOf(p) != pos.para) continue;
    int li = 0;
    for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l), ++li)
      if (LineOf(l) == pos.line) return Rank{pi, li, pos.offset};
  }
  return r;
}

}  // namespace

std::string StoryCheck(const TextStory* s) {
  if (!s->document) return "";
  if (!s->para_list || SListIsEmpty(&s->paras)) return "story without paragraphs";
  const int32_t blocks = KROArrayCount(s->block_start);
  if (blocks != KROArrayCount(s->block_end)) return "block tables differ in size";
  for (int32_t i = 0; i < blocks && s->block_start[i]; ++i) {
    if (s->block_end[i] < s->block_start[i] || s->block_end[i] > s->block_start[i] + BlockCapacity(i))
      return "block " + std::to_string(i) + " end outside the block";
  }
  int32_t last_block = 0;
  // Carried across paragraphs, so the order is checked over the whole story and not just within
  // one paragraph.
  const uint8_t* last_end = s->block_start[0];
  bool caret_found = false;
  int pi = 0;
  for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn), ++pi) {
    Paragraph* p = ParaOf(pn);
    const std::string where = "paragraph " + std::to_string(pi);
    if (SListIsEmpty(&p->lines)) return where + " has no line";
    if (SListIsEmpty(&p->runs)) return where + " has no run";
    if (FirstRun(p)->start != 0) return where + ": first run does not start at 0";
    // Strictly increasing starts rule out empty runs: starts 0, 5, 5 fail at the third run.
    for (SListNode* r = SListNext(SListFirst(&p->runs)); r; r = SListNext(r))
      if (RunOf(r)->start <= RunOf(r->pred)->start) return where + ": run starts do not increase";
    if (SListLength(&p->tabs) > kTabStopMax) return where + ": too many tab stops";
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
      TextLine* line = LineOf(ln);
      if (line->length < 0) return where + ": negative line length";
      // Generated lines are left out of the text checks, and of the caret check below: a caret on
      // one is reported as not in the story.
      if (line->generated & kLineGenerated) continue;
      const int32_t b = BlockOf(s, line->start);
      if (b < 0) return where + ": line outside every block";
      if (line->start + line->length > s->block_start[b] + BlockCapacity(b))
        return where + ": line longer than its block's room";
      if (line->start + line->length > s->block_end[b]) return where + ": line beyond the block's used end";
      if (b < last_block) return where + ": lines out of block order";
      // Pointers are compared only within one block. After a line at offset 0 of length 10, the
      // next may start at 10 or later, so gaps pass, but a start at 9 fails.
      if (b == last_block && line->start < last_end) return where + ": lines overlap or go back";
      last_block = b;
      last_end = line->start + line->length;
      if (line == s->caret.line) {
        caret_found = true;
        if (s->caret.para != p) return "caret line not in the caret paragraph";
        if (s->caret.pointer != line->start + s->caret.offset)
          return "caret pointer is not line start + offset";
        if (s->caret.offset > line->length) return "caret offset beyond its line";
        if (s->caret_block != b) return "caret block does not hold the caret line";
      }
    }
  }
  if (!caret_found) return "caret line not in the story";
  // A cleared selection has both ends null.
  if (!s->sel_start.line && !s->sel_end.line) return "";
  const Rank start = RankOf(s, s->sel_start);
  const Rank end = RankOf(s, s->sel_end);
  if (start.para < 0 || end.para < 0) return "selection end not in the story";
  if (end < start) return "selection start after its end";
  return "";
}

}  // namespace scrivane::testing
