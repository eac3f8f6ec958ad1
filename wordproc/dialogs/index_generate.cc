/*
 * Builds the index of a document and inserts it behind a page break at the end of the story.
 * IndexGenerate removes stale marks, collects the entries into a tree of up to three levels and
 * sorts it; page lookups bisect the sorted arrays, so no page can be added before IndexTreeCompact
 * has run. Pages come first from the marks and from a text search, then the marks of excluding
 * entries take theirs out again. WriteIndex turns the tree into size-limited text, which goes into
 * the story only after all pages are known.
 */
#include "wordproc/dialogs/index_generate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

// Folds ASCII letters only; bytes from 128 up compare as they are.
uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

const char* TextOf(const IndexNode* node, int level) {
  const char* t = node->entry->texts[level];
  return t ? t : "";
}
const char* EntryText(const IndexEntry* entry, int level) {
  const char* t = entry->texts[level];
  return t ? t : "";
}
bool Empty(const char* t) { return !t || !*t; }

// Compacts one array of nodes and sorts it by the text of its level.
uint16_t CompactLevel(IndexNode** nodes, int32_t count, int level) {
  int32_t kept = 0;
  // Works in place, since kept never runs ahead of i: A, null, B becomes A, B, with the last slot
  // cleared below.
  for (int32_t i = 0; i < count; ++i)
    if (nodes[i]) nodes[kept++] = nodes[i];
  // The sort is stable, so nodes with equal texts keep their order and FindNode settles on the one
  // that came first.
  std::stable_sort(nodes, nodes + kept, [level](const IndexNode* a, const IndexNode* b) {
    return IndexTextCompare(TextOf(a, level), TextOf(b, level)) < 0;
  });
  // Without this a moved node would still stand in its old slot too, and a walk over the full
  // array would meet it twice.
  for (int32_t i = 0; i < count - kept; ++i) nodes[kept + i] = nullptr;
  return static_cast<uint16_t>(kept);
}

// The first node of the sorted array whose text at level equals text.
IndexNode* FindNode(IndexNode** nodes, int32_t count, int level, const char* text) {
  // Needs the array sorted by the same comparison at the same level. The bisection yields the
  // first text not less than the wanted one, so equality is tested separately.
  IndexNode** end = nodes + count;
  IndexNode** at = std::lower_bound(nodes, end, text, [level](const IndexNode* n, const char* t) {
    return IndexTextCompare(TextOf(n, level), t) < 0;
  });
  return at != end && IndexTextCompare(TextOf(*at, level), text) == 0 ? *at : nullptr;
}

std::vector<uint16_t> Pages(const SList* list) {
  std::vector<uint16_t> out;
  // A null head marks a list that was never set up; PageListAdd sets it up with the first page.
  for (SListNode* n = list->head ? SListFirst(list) : nullptr; n; n = SListNext(n))
    out.push_back(reinterpret_cast<IndexPage*>(n)->page);
  return out;
}

// The page numbers of a node: the prefix, then each number with the
// separator between, a run of following pages as first, range separator,
// last when ranges are on.
void AppendPages(GeneratedText& text, const std::vector<uint16_t>& pages, const CreateIndexData* block,
                 TextStory* story) {
  const size_t n = pages.size();
  auto number = [&](uint16_t page) {
    char buffer[kFieldTextMax] = {};
    FormatNumberStyle(page, buffer, story);
    text.Literal(buffer);
  };
  // Without pages even the prefix is left out, so the line is the bare text.
  if (n == 0) return;
  text.Literal(block->number_prefix);
  number(pages[0]);
  for (size_t i = 1; i < n; ++i) {
    // With prefix ", ", separator ", " and range separator "-", the pages 1, 2, 3, 5 give ", 1-3,
    // 5": at i = 1 the run reaches j = 2 and writes "-3", then 5 is not 3 + 1 and gets the
    // separator. Two following pages already make a range.
    if (block->page_ranges && pages[i] == pages[i - 1] + 1) {
      size_t j = i;
      while (j + 1 < n && pages[j + 1] == pages[j] + 1) ++j;
      text.Literal(block->range_separator);
      number(pages[j]);
      // Continues behind the run, so the next page is compared with the run's last one.
      i = j;
    } else {
      text.Literal(block->number_separator);
      number(pages[i]);
    }
  }
}

// Adds a line and keeps the block's margin free; false once full.
bool CommitLine(GeneratedText& text) {
  if (!text.Commit()) return false;
  // The line that enters the margin is kept; marking the text full stops the callers from adding
  // another.
  if (text.size() + kIndexBlockMargin >= kIndexBlockBytes) text.SetFull();
  return !text.full();
}

// The document's index entries by id.
std::unordered_map<uint16_t, const IndexEntry*> EntriesById(DocRecord* doc) {
  std::unordered_map<uint16_t, const IndexEntry*> by_id;
  for (SListNode* n = doc->notes.head ? SListFirst(&doc->notes) : nullptr; n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const IndexEntry*>(n);
    // emplace keeps the first entry if an id occurs twice.
    by_id.emplace(e->id, e);
  }
  return by_id;
}

// Deletes the index marks whose selected text no longer follows them.
void TidyMarks(TextStory* story, Object* frame, DocRecord* doc) {
  const std::unordered_map<uint16_t, const IndexEntry*> by_id = EntriesById(doc);
  struct Stale {
    StoryPlace place;
  };
  // Stale marks are gathered first and deleted afterwards, because deleting would change the
  // paragraphs being visited.
  std::vector<Stale> stale;
  Paragraph* cached = nullptr;
  std::string text;
  StoryMarksVisit(story, [&](const StoryMark& mark) {
    if (mark.kind != kMarkerKindIndex) return true;
    const auto found = by_id.find(mark.id);
    if (found == by_id.end()) return true;
    const IndexEntry* entry = found->second;
    const uint8_t flags = entry->flags[0];
    // Bits 2, 4 and 8 tell which text was the selection: flags 1 | 4 give level 1, the first
    // sub-entry. With none of them set the mark stands for no following text and is left alone.
    const int level = flags & 2 ? 0 : flags & 4 ? 1 : flags & 8 ? 2 : -1;
    if (level < 0) return true;
    const char* want = EntryText(entry, level);
    // Marks of one paragraph that follow each other share its string, which is built once.
    if (mark.para != cached) {
      cached = mark.para;
      text = ParaString(mark.para);
    }
    // The + 1 steps over the mark itself. The comparison is exact, so changing only the case of
    // the text also makes the mark stale.
    const std::string_view after = std::string_view(text).substr(static_cast<size_t>(mark.index) + 1);
    if (after.substr(0, std::strlen(want)) != want)
      stale.push_back({PlaceOf(story, mark.para, mark.line, mark.offset)});
    return true;
  });
  // From the last, so that the places of the earlier ones hold.
  for (auto it = stale.rbegin(); it != stale.rend(); ++it) {
    Paragraph* p = nullptr;
    TextLine* l = nullptr;
    uint16_t offset = 0;
    PlacePosition(story, it->place, &p, &l, &offset);
    // The caret goes before the mark and the selection ends one place behind it, so the mark alone
    // is deleted and the text around it stays.
    CaretToPlace(story, frame, it->place);
    PlacePosition(story, StoryPlace{it->place.para, it->place.index + 1}, &p, &l, &offset);
    story->sel_end = TextPosition{p, l, offset};
    TextDeleteSelection(0, story);
  }
}

// Every occurrence of the entries' deepest texts where they include all
// others, ignoring case and word bounds.
void AddOccurrences(TextStory* story, IndexNode** tree, int32_t count, DocRecord* doc,
                    const StoryPages& pages) {
  std::vector<const IndexEntry*> entries;
  for (SListNode* n = doc->notes.head ? SListFirst(&doc->notes) : nullptr; n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const IndexEntry*>(n);
    if (e->flags[0] & 1) entries.push_back(e);
  }
  if (entries.empty()) return;
  std::vector<std::string> needles;
  for (const IndexEntry* e : entries) {
    // An entry with "Fruit" and "banana" is searched as "banana" only; its parent text is not
    // looked for.
    const char* deepest = !Empty(e->texts[2])   ? e->texts[2]
                          : !Empty(e->texts[1]) ? e->texts[1]
                                                : EntryText(e, 0);
    std::string folded(deepest);
    for (char& c : folded) c = static_cast<char>(Fold(static_cast<uint8_t>(c)));
    needles.push_back(std::move(folded));
  }
  // The needles by their first two bytes (one-byte needles apart), so that
  // one pass over a paragraph meets every needle where it may start.
  std::vector<uint32_t> bucket_start(65537, 0);
  std::vector<uint32_t> by_pair;
  std::vector<uint32_t> single[256];
  auto pair_at = [](const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 8 | static_cast<uint8_t>(p[1]);
  };
  // An empty needle goes into neither table and so never matches.
  for (size_t k = 0; k < needles.size(); ++k) {
    if (needles[k].size() == 1)
      single[static_cast<uint8_t>(needles[k][0])].push_back(static_cast<uint32_t>(k));
    if (needles[k].size() >= 2) ++bucket_start[pair_at(needles[k].data()) + 1];
  }
  for (size_t b = 1; b < bucket_start.size(); ++b) bucket_start[b] += bucket_start[b - 1];
  by_pair.resize(bucket_start.back());
  {
    // The copy advances as needles are placed, while bucket_start keeps the bounds for the search.
    std::vector<uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
    for (size_t k = 0; k < needles.size(); ++k)
      if (needles[k].size() >= 2) by_pair[fill[pair_at(needles[k].data())]++] = static_cast<uint32_t>(k);
  }
  // Where each needle's next occurrence may start in the paragraph: its
  // occurrences do not overlap.
  std::vector<size_t> next_free(needles.size());
  std::string text;
  std::vector<std::pair<int32_t, const TextLine*>> line_starts;
  for (SListNode* pn = SListFirst(&story->paras); pn; pn = SListNext(pn)) {
    Paragraph* p = ParaOf(pn);
    text.clear();
    line_starts.clear();
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
      line_starts.emplace_back(static_cast<int32_t>(text.size()), LineOf(ln));
      // The lines are joined, so an occurrence may run over a line end; it counts for the page of
      // the line where it starts.
      text.append(reinterpret_cast<const char*>(LineOf(ln)->start), static_cast<size_t>(LineOf(ln)->length));
    }
    for (char& c : text) c = static_cast<char>(Fold(static_cast<uint8_t>(c)));
    std::fill(next_free.begin(), next_free.end(), 0);
    auto found = [&](uint32_t k, size_t at) {
      // "ana" in "banana" is found at 1 and sets the next free place to 4, so the one at 3 is
      // passed over.
      if (at < next_free[k]) return;
      next_free[k] = at + needles[k].size();
      // Finds the first line starting behind the place and steps back one. With starts 0, 40 and
      // 80, place 40 belongs to the second line. The first start is 0, so there is a line to step
      // back to.
      auto line = std::upper_bound(line_starts.begin(), line_starts.end(), static_cast<int32_t>(at),
                                   [](int32_t v, const auto& s) { return v < s.first; });
      --line;
      IndexTreeAddPage(tree, count, entries[k], 0, static_cast<uint16_t>(pages.Of(line->second) + 1));
    };
    const size_t n = text.size();
    for (size_t at = 0; at < n; ++at) {
      for (uint32_t k : single[static_cast<uint8_t>(text[at])]) found(k, at);
      // The last byte has no pair, but one-byte needles have been tried on it by now.
      if (at + 1 >= n) continue;
      const uint32_t b = pair_at(text.data() + at);
      for (uint32_t i = bucket_start[b]; i < bucket_start[b + 1]; ++i) {
        const std::string& needle = needles[by_pair[i]];
        // The length is tested first, so that memcmp does not read past the end of the paragraph's
        // text.
        if (needle.size() <= n - at && std::memcmp(text.data() + at, needle.data(), needle.size()) == 0)
          found(by_pair[i], at);
      }
    }
  }
}

void WriteIndex(GeneratedText& text, IndexNode** tree, int32_t count, const CreateIndexData* block,
                TextStory* story) {
  int last_heading = 0;
  for (int32_t i = 0; i < count && !text.full(); ++i) {
    const IndexNode* main = tree[i];
    const char* main_text = TextOf(main, 0);
    // Clearing bit 0x20 makes a letter upper case: 'f' 0x66 becomes 'F' 0x46. A digit falls
    // outside A to Z, so its entry gets no heading.
    const int letter = static_cast<uint8_t>(main_text[0]) & 0xDF;
    if (block->letter_headings && letter >= 'A' && letter <= 'Z' && letter != last_heading) {
      last_heading = letter;
      const char heading[2] = {static_cast<char>(letter), 0};
      // One paragraph end before the letter and two after it set the heading apart with an empty
      // paragraph on each side.
      text.ParaEnd(block->heading_style).Raw(heading).ParaEnd(block->entry_style).ParaEnd(block->entry_style);
      if (!CommitLine(text)) return;
    }
    text.Literal(main_text);
    // A main entry whose flag is not set shows no pages and serves only as the parent line of its
    // sub-entries.
    if (main->flag) AppendPages(text, Pages(&main->references), block, story);
    text.ParaEnd(block->entry_style);
    if (!CommitLine(text)) return;
    for (uint16_t c = 0; c < main->count; ++c) {
      const IndexNode* sub = main->children[c];
      text.Literal(block->sub_prefix).Literal(TextOf(sub, 1));
      if (sub->flag) AppendPages(text, Pages(&sub->references), block, story);
      text.ParaEnd(block->entry_style);
      if (!CommitLine(text)) return;
      for (uint16_t d = 0; d < sub->count; ++d) {
        const IndexNode* leaf = sub->children[d];
        // Equal second sub-entries are one line; their pages went to the first.
        if (d > 0 && IndexTextCompare(TextOf(sub->children[d - 1], 2), TextOf(leaf, 2)) == 0) continue;
        // The prefix is written twice, which sets this level one step deeper than the first
        // sub-entries.
        text.Literal(block->sub_prefix).Literal(block->sub_prefix).Literal(TextOf(leaf, 2));
        AppendPages(text, Pages(&leaf->references), block, story);
        text.ParaEnd(block->entry_style);
        if (!CommitLine(text)) return;
      }
    }
  }
}

// Undoes the wait cursor and status text that IndexGenerate sets, so each return after that point
// has to call it.
void Finish(DocWorld* world) {
  objects::WaitCursor(world, false);
  objects::HostCall(world, objects::kHostOpStatus, 0, 0, 0);
}

}  // namespace

// Orders like strcmp, but without regard to ASCII case and with null as the empty text. Bytes
// compare unsigned, and a text sorts before its own extensions: "app" comes before "apple".
int32_t IndexTextCompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a ? a : "");
  const auto* y = reinterpret_cast<const uint8_t*>(b ? b : "");
  for (;; ++x, ++y) {
    const uint8_t p = Fold(*x), q = Fold(*y);
    if (p != q) return p < q ? -1 : 1;
    if (!p) return 0;
  }
}

void IndexTreeCompact(int32_t* count, IndexNode** tree) {
  if (!tree) {
    *count = 0;
    return;
  }
  *count = CompactLevel(tree, *count, 0);
  // Goes from the top down, so that children are reached only through nodes that were kept, and
  // count afterwards holds the kept nodes at each level.
  for (int32_t i = 0; i < *count; ++i) {
    IndexNode* main = tree[i];
    main->count = CompactLevel(main->children, main->count, 1);
    for (uint16_t c = 0; c < main->count; ++c) {
      IndexNode* sub = main->children[c];
      sub->count = CompactLevel(sub->children, sub->count, 2);
    }
  }
}

// Keeps the list ascending and free of duplicates. The answer is false only when memory runs out;
// adding a page that is there or removing one that is not answers true.
bool PageListAdd(SList* list, int32_t remove, uint16_t page) {
  if (!list->head) SListNew(list);
  SListNode* at = nullptr;
  // Pages mostly come in ascending order: try the tail first.
  if (!SListIsEmpty(list) && reinterpret_cast<IndexPage*>(list->tailpred)->page < page) {
    // All pages present are smaller: an added page goes to the end, and a page to remove cannot be
    // there.
    at = nullptr;
  } else {
    for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
      const uint16_t here = reinterpret_cast<IndexPage*>(n)->page;
      if (here == page) {
        if (remove) {
          // Unlinked before it is freed, because the node's links lie in that memory.
          SListRemove(n);
          void* block = n;
          _MemDelete(&block, 0);
        }
        return true;
      }
      // The first larger page is the place to insert before: 7 goes into 2, 5, 9 ahead of 9.
      if (here > page) {
        at = n;
        break;
      }
    }
  }
  if (remove) return true;
  void* block = nullptr;
  if (_MemNew(&block, sizeof(IndexPage)) != 0 || !block) return false;
  std::memset(block, 0, sizeof(IndexPage));
  auto* item = static_cast<IndexPage*>(block);
  // With no larger page found, the item goes before the list's tail node and so becomes the last.
  item->page = page;
  if (at)
    SListAddBefore(item, at);
  else
    SListAddBefore(item, &list->tail);
  return true;
}

void IndexTreeAddPage(IndexNode** tree, int32_t count, const IndexEntry* entry, int32_t remove,
                      uint16_t page) {
  // Goes down only as far as the entry has texts, and the page goes to the deepest node alone:
  // "Fruit" with "banana" adds to "banana", not to "Fruit". If a level is not found, nothing is
  // added.
  IndexNode* node = FindNode(tree, count, 0, EntryText(entry, 0));
  if (node && !Empty(entry->texts[1])) {
    node = FindNode(node->children, node->count, 1, entry->texts[1]);
    if (node && !Empty(entry->texts[2])) node = FindNode(node->children, node->count, 2, entry->texts[2]);
  }
  if (node) PageListAdd(&node->references, remove, page);
}

void IndexGenerate(TextStory* story, const CreateIndexData* block) {
  DocRecord* doc = story ? story->document : nullptr;
  if (!doc || !block) return;
  DocWorld* world = doc->world;
  Object* frame = story->current_frame;
  objects::WaitCursor(world, true);
  objects::HostCall(world, objects::kHostOpStatus, reinterpret_cast<intptr_t>("%s"), 0,
                    reinterpret_cast<intptr_t>(DialogProgramText(kMsgCreatingIndex)));
  // Kept as a place and not as line pointers, since tidying deletes text and moves the caret,
  // which is put back from it afterwards.
  StoryPlace caret = CaretPlace(story);

  TidyMarks(story, frame, doc);
  CaretToPlace(story, frame, caret);
  int32_t count = 0;
  IndexNode** tree = nullptr;
  if (!DialogMarkerCollectEntries(&count, &tree, doc)) {
    // A count of 0 means that there are no entries, which only flashes; with any other count the
    // failure is reported as an error.
    if (count == 0) {
      DialogFlash();
      TextChainInvalidate(story, frame, 0);
    } else {
      TextFlowChain(story, frame, 0);
      TextChainInvalidate(story, frame, 0);
      DialogReportError(world, 0);
    }
    Finish(world);
    return;
  }
  IndexTreeCompact(&count, tree);

  GeneratedText text(kIndexBlockBytes);
  // An empty title leaves out the title line together with the empty paragraph behind it.
  if (block->title[0]) {
    text.StyleCode(block->title_style)
        .Literal(block->title)
        .ParaEnd(block->heading_style)
        .Raw(std::string_view(&kGeneratedParaEnd, 1));
  }
  text.StyleCode(block->entry_style);
  CommitLine(text);

  {
    // Built after the stale marks are gone and used only within this block, before the page break
    // and the index text change the story.
    const StoryPages pages(story, frame);
    const std::unordered_map<uint16_t, const IndexEntry*> by_id = EntriesById(doc);
    auto marks = [&](bool excluded) {
      StoryMarksVisit(story, [&](const StoryMark& mark) {
        if (mark.kind != kMarkerKindIndex) return true;
        const auto it = by_id.find(mark.id);
        if (it == by_id.end() || (it->second->flags[1] != 0) != excluded) return true;
        IndexTreeAddPage(tree, count, it->second, excluded ? 1 : 0,
                         static_cast<uint16_t>(pages.Of(mark.line) + 1));
        return true;
      });
    };
    marks(false);
    AddOccurrences(story, tree, count, doc, pages);
    // Has to come last: it also takes out pages that the text search added. An entry found on
    // pages 1 and 3 with an excluding mark on 3 keeps only 1.
    marks(true);
  }

  CaretToPlace(story, frame, caret);
  // The index goes to the end of the story on a page of its own, wherever the caret was.
  TextCaretToStoryEnd(story, frame);
  TextInsertPageBreak(story);
  WriteIndex(text, tree, count, block, story);
  // The lines are in text by now, so the tree can go before the insertion.
  DialogMarkerEntriesFree(count, tree);

  TextInsertPlain(text.text().c_str(), story, frame, 1);
  TextFlowChain(story, frame, 0);
  TextCaretReveal(story);
  TextChainInvalidate(story, frame, 0);
  Finish(world);
  // Reached only when an index was inserted; the early returns report no change.
  ReportChange(world);
}

}  // namespace scrivane
