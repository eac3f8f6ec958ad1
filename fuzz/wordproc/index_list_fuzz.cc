// Builds a story with text marks from arbitrary bytes and runs the index and
// list generators over it: paragraphs of text, index entries with their
// three texts, flags and exclusion, lists and their entries with levels,
// marks at chosen places (also marks whose entry or list is gone), and the
// settings of both generators. The story keeps its invariants after every
// step.
//
// Input: byte 0 and 1 the settings, then records: an op byte, then its
// fields; texts are a length byte and that many bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/app/markers.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/index_generate.h"
#include "wordproc/dialogs/list_generate.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_scrap.h"

namespace {

constexpr int kMaxRecords = 96;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  std::string Text() {
    const size_t n = Byte();
    std::string out;
    for (size_t i = 0; i < n && at < size; ++i) out += static_cast<char>(data[at++]);
    return out;
  }
};

// The caret at a paragraph and offset the reader picks.
void CaretAt(Reader& in, fuzz::TextHost& host) {
  TextStory* s = host.story;
  Paragraph* p = FirstPara(s);
  for (int i = in.Byte() % 16; i > 0 && SListNext(p); --i) p = ParaOf(SListNext(p));
  scrivane::StoryPlace place{0, 0};
  for (SListNode* n = SListFirst(&s->paras); ParaOf(n) != p; n = SListNext(n)) ++place.para;
  place.index = in.Byte();
  const std::string text = scrivane::ParaString(p);
  if (place.index > static_cast<int32_t>(text.size())) place.index = static_cast<int32_t>(text.size());
  scrivane::CaretToPlace(s, host.frame, place);
}

void Copy(char* out, size_t size, const std::string& text) {
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(out, n);
  out[n] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 12) return 0;
  fuzz::TextHost& host = fuzz::TextStoryHost();
  TextStory* s = host.story;
  DocRecord* record = s->document;
  if (!MarkersInit(record)) std::abort();
  if (TextInsertPlain("Intro\\nFruit apple start\\nart and cat", s, host.frame, 0) != 0) std::abort();
  Reader in{data, size};
  const uint8_t a = in.Byte(), b = in.Byte();
  for (int record_count = 0; record_count < kMaxRecords && !in.Done(); ++record_count) {
    switch (in.Byte() % 6) {
      case 0: {  // text at the caret
        CaretAt(in, host);
        const std::string text = in.Text();
        TextInsertPlain(text.c_str(), s, host.frame, 0);
        break;
      }
      case 1: {  // an index entry and its mark
        const std::string main = in.Text(), first = in.Text(), second = in.Text();
        const uint8_t flags = in.Byte(), exclude = in.Byte();
        IndexEntry* e =
            IndexEntryNew(main.empty() ? nullptr : main.c_str(), first.empty() ? nullptr : first.c_str(),
                          second.empty() ? nullptr : second.c_str(), record);
        if (!e) break;
        e->flags[0] = flags;
        e->flags[1] = exclude;
        if (in.Byte() & 1) CaretAt(in, host);
        scrivane::StoryMarkInsert(s, host.frame, kMarkerKindIndex, e->id);
        break;
      }
      case 2: {  // a list
        const std::string name = in.Text();
        ListDefNew(name.c_str(), static_cast<uint16_t>(in.Word() & 0x800F), record);
        break;
      }
      case 3: {  // a list entry of the n-th list and its mark
        const uint8_t n = in.Byte();
        const std::string text = in.Text();
        const uint8_t level = in.Byte();
        SListNode* node = record->index_lists.head ? SListFirst(&record->index_lists) : nullptr;
        for (int i = n % 17; i > 0 && node; --i) node = SListNext(node);
        if (!node) break;
        auto* list = reinterpret_cast<ListDef*>(node);
        ListEntry* e = ListEntryAdd(text.c_str(), list);
        if (!e) break;
        e->level = level;
        if (in.Byte() & 1) CaretAt(in, host);
        scrivane::StoryMarkInsert(s, host.frame, kMarkerKindList,
                                  static_cast<uint16_t>(e->id | (list->number & 15)));
        break;
      }
      case 4: {  // a mark of any kind and id
        const uint8_t kind = in.Byte() % 4;
        const uint16_t id = in.Word();
        if (in.Byte() & 1) CaretAt(in, host);
        scrivane::StoryMarkInsert(s, host.frame, kind, id);
        break;
      }
      default: {  // a selection in one paragraph, which a mark can go in front of
        CaretAt(in, host);
        const scrivane::StoryPlace start = scrivane::CaretPlace(s);
        CaretAt(in, host);
        const scrivane::StoryPlace end = scrivane::CaretPlace(s);
        if (start.para == end.para && start.index < end.index) {
          TextPosition at{};
          scrivane::PlacePosition(s, start, &at.para, &at.line, &at.offset);
          s->sel_start = s->sel_anchor = at;
        }
        break;
      }
    }
    fuzz::CheckStory(s);
  }
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};

  scrivane::CreateIndexData index{};
  Copy(index.title, sizeof index.title, a & 1 ? "Index \\ud\xb6" : "");
  Copy(index.range_separator, sizeof index.range_separator, "-");
  Copy(index.number_prefix, sizeof index.number_prefix, a & 2 ? ", \\" : ", ");
  Copy(index.number_separator, sizeof index.number_separator, ",");
  Copy(index.sub_prefix, sizeof index.sub_prefix, "     ");
  index.letter_headings = a & 4 ? 1 : 0;
  index.page_ranges = a & 8 ? 1 : 0;
  index.title_style = a >> 4;
  index.entry_style = b >> 4;
  index.heading_style = 300;
  scrivane::IndexGenerate(s, &index);
  fuzz::CheckStory(s);

  scrivane::CreateListData list{};
  const char* name = record->index_lists.head && !SListIsEmpty(&record->index_lists)
                         ? reinterpret_cast<ListDef*>(record->index_lists.tailpred)->name
                         : "none";
  Copy(list.title, sizeof list.title, b & 1 ? name : "Table of Contents");
  Copy(list.sub_prefix, sizeof list.sub_prefix, b & 2 ? "\\t\xb6 " : "     ");
  list.level_range = b & 4 ? 1 : 0;
  list.first_level = (b >> 3) & 7;
  list.last_level = (b >> 5) & 7;
  list.page_numbers = a & 0x40 ? 0 : 1;
  list.last_level_only = a & 0x80 ? 1 : 0;
  scrivane::ListGenerate(s, &list);
  fuzz::CheckStory(s);

  TextUndoFlush(s);
  fuzz::EmptyStory(host);
  MarkersFree(record);
  return 0;
}
