/*
 * Sorts the selected paragraphs by moving them through the document's undo scrap. SortParagraphs
 * widens the selection to whole paragraphs, deletes them into the scrap, relinks them there in key
 * order and lets the text undo put them back. Keys come from the first lines and are compared with
 * case folded. The block functions keep one Sort block per story for the dialog, which only picks
 * the order. The undo text must be flushed before the deletion, and the scrap relinked before the
 * undo.
 */
#include "wordproc/dialogs/sort_paragraphs.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"

namespace scrivane {
namespace {

constexpr uint32_t kMsgSorting = 302;
// The allocation error of the blocks.
constexpr int32_t kErrNoMemory = 2;

// The story's Sort block while the dialog runs.
std::unordered_map<const TextStory*, SortData*>& Blocks() {
  // Built on first use and shared by all stories; it holds the blocks from Get to Free.
  static std::unordered_map<const TextStory*, SortData*> blocks;
  return blocks;
}

// Letters of the document's character set without regard to case.
uint8_t Fold(uint8_t c) {
  // Capitals lie 32 below their small letters: 'A' (65) becomes 97 and 0xC9 becomes 0xE9. 0xD7 is
  // left out so that it stays distinct from 0xF7.
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 32);
  return c;
}

Paragraph* NextParagraph(Paragraph* p) { return ParaOf(SListNext(p)); }
TextLine* LastLineOf(Paragraph* p) { return LineOf(p->lines.tailpred); }

// Holds the key beside its paragraph, so it is extracted once and not at each comparison. The
// paragraph is not owned here.
struct Keyed {
  Paragraph* paragraph;
  std::string key;
};

}  // namespace

int32_t SortDataGet(DocWorld* world, SortData** out) {
  if (out) *out = nullptr;
  TextStory* story = DialogTextStory(world, nullptr);
  // The key is the story, so two frames showing the same story share one block.
  if (!story || !out || Blocks().count(story)) return 1;
  auto* block = new (std::nothrow) SortData{0};
  if (!block) return 1;
  Blocks()[story] = block;
  *out = block;
  return 0;
}

int32_t SortDataApply(DocWorld* world, int16_t order) { return SortParagraphs(world, order); }

int32_t SortDataFree(DocWorld*, SortData* block) {
  // Found by the block: the text frame may have changed meanwhile.
  for (auto it = Blocks().begin(); it != Blocks().end(); ++it) {
    // A null block matches nothing and ends in 1.
    if (it->second != block || !block) continue;
    delete block;
    Blocks().erase(it);
    return 0;
  }
  return 1;
}

std::string SortKeyExtract(const Paragraph* paragraph) {
  std::string key;
  const TextLine* line = FirstLine(paragraph);
  if (!line) return key;
  // Skipped codes do not count towards the limit. A paragraph without lines gets the empty key,
  // which sorts before any other in ascending order.
  for (int32_t i = 0; i < line->length && key.size() < kSortKeyMax; ++i) {
    const uint8_t c = line->start[i];
    if (c == 5 || c == 6) continue;
    key.push_back(static_cast<char>(c));
  }
  return key;
}

int32_t SortCompareAscending(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The casts to unsigned matter where char is signed: 0xE9 would otherwise be negative and sort
    // before 'a'.
    const uint8_t x = Fold(static_cast<uint8_t>(a[i])), y = Fold(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // The common part is equal, so the shorter key goes first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int32_t SortCompareDescending(const std::string& a, const std::string& b) {
  // Swapping the arguments still gives 0 for equal keys, so the stable sort keeps their order in
  // this direction too.
  return SortCompareAscending(b, a);
}

int32_t SortParagraphs(DocWorld* world, int32_t order) {
  ReportChange(world);
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  story->current_frame = frame;
  DocRecord* doc = story->document ? story->document : world->owner;
  doc->last_sort_order = order ? 1 : 0;
  objects::HostCall(world, objects::kHostOpStatus, reinterpret_cast<intptr_t>("%s"), 0,
                    reinterpret_cast<intptr_t>(DialogProgramText(kMsgSorting)));
  objects::WaitCursor(world, true);
  // Every return from here on goes through this, or the status text and the wait cursor would
  // stay.
  auto done = [&](int32_t result) {
    objects::HostCall(world, objects::kHostOpStatus, 0, 0, 0);
    objects::WaitCursor(world, false);
    return result;
  };

  Paragraph* first = story->sel_start.para;
  Paragraph* last = story->sel_end.para;
  if (!first || !last) return done(0);
  int32_t n = 1;
  // Counts both ends: with one paragraph between first and last, n is 3.
  for (Paragraph* p = first; p && p != last; p = NextParagraph(p)) ++n;
  if (n <= 1) return done(0);
  std::vector<Keyed> keyed;
  try {
    // Reserved before the deletion, so a failure here leaves the text as it was. The extra place
    // is for the start of the following paragraph.
    keyed.reserve(static_cast<size_t>(n) + 1);
  } catch (const std::bad_alloc&) {
    return done(kErrNoMemory);
  }

  // Whole paragraphs, from the first's start through the last's end: up to
  // the start of the next paragraph, so that every sorted paragraph keeps
  // its end (the story's last has none).
  TextUndoFlush(story);
  story->sel_start = story->sel_anchor = TextPosition{first, FirstLine(first), 0};
  if (Paragraph* next = NextParagraph(last)) {
    story->sel_end = TextPosition{next, FirstLine(next), 0};
  } else {
    TextLine* end_line = LastLineOf(last);
    story->sel_end = TextPosition{last, end_line, static_cast<uint16_t>(end_line->length)};
  }
  story->caret.para = story->sel_start.para;
  story->caret.line = story->sel_start.line;
  story->caret.offset = story->sel_start.offset;
  TextCaretRefresh(story);
  if (TextDeleteRange(story, frame) != 0) {
    TextSignalError(story);
    return done(0);
  }

  // The deleted paragraphs wait in the undo scrap: put them in order there.
  SList* paras = &doc->undo_scrap.paras;
  for (SListNode* node = SListFirst(paras); node; node = SListNext(node)) {
    Paragraph* p = ParaOf(node);
    keyed.push_back({p, SortKeyExtract(p)});
  }
  // Past the n paragraphs: the empty start of the paragraph that follows.
  const auto sorted_end = keyed.begin() + std::min<ptrdiff_t>(n, static_cast<ptrdiff_t>(keyed.size()));
  const auto compare = order ? &SortCompareDescending : &SortCompareAscending;
  std::stable_sort(keyed.begin(), sorted_end,
                   [compare](const Keyed& a, const Keyed& b) { return compare(a.key, b.key) < 0; });
  // Only unlinks the nodes; the vector still points to the paragraphs, and adding before the tail
  // then appends them in sorted order.
  while (SListRemHead(paras)) {
  }
  for (const Keyed& k : keyed) SListAddBefore(k.paragraph, &paras->tail);

  // Back where the selection stood; the scrap is spent.
  TextUndo(story, 0);
  if (doc->undo_state == 0) TextScrapFree(&doc->undo_scrap, story);
  TextChainInvalidate(story, frame, 0);
  return done(0);
}

QmSortDialog::QmSortDialog(kro::ui::CWnd* parent) : QmHelpDialog(kSortTemplate, parent) {}

void QmSortDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  // The index counts from the first button of the group, so it equals the order that
  // SortParagraphs takes.
  kro::ui::DDX_Radio(pDX, kSortAscending, radio);
}

}  // namespace scrivane
