// Document views through the engine interface.
#include "fulltext/provider/srk_doc_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/zone_format.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/query/hl_occur.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/storage/char_filter.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/dlst_state.h"

namespace {

constexpr int32_t kLocationRequest = 256;  // bytes of a document's location
constexpr int kFieldStreamOption = 3;
constexpr int kTokText = 258;
constexpr int kTokLayout = 320;
constexpr char kAutoFilter[] = "autoicf";

// A piece of the document as its style record gives it: text the tokenizer
// cuts (kind 0), a paragraph or sentence break (301, 302), or a token with a
// text of its own (304 to 307, 309) or a layout (320).
struct Segment {
  int kind = 0;
  std::string text;
  ZoneLayout layout{};
};

}  // namespace

// One view's reading state, kept between calls to ViewRead. The styled side walks the segments
// with the scanner, and the raw side drains whichever one of filter, field stream or gateway
// reader RawOpen opened. Kind 3 uses both, raw first. ViewNew fills it and DocViewRelease tears it
// down.
struct SrkDocViewState {
  std::vector<Segment> segments;
  size_t segment = 0;     // the segment being read
  size_t cursor = 0;      // where the next read starts in it (a token boundary)
  size_t at = 0;          // the scanner's read position
  bool rewound = false;   // the scanner starts at the cursor
  uint32_t position = 1;  // flat word position, as index build counts
  // Counted from zero and packed into one number when the highlights are not flat. A paragraph
  // break resets sent and word, a sentence break resets word.
  uint32_t para = 0, sent = 0, word = 0;
  // Moves forward only, in step with the words read, so the highlights must be in ascending order.
  int32_t next = 0;  // the next highlight to find
  // Null for kinds 2 and 4. ViewRead takes that to mean there is no styled side.
  Scanner* scanner = nullptr;
  // The raw text of kinds 2 to 4.
  TokenReader* location = nullptr;  // the text the filter reads
  CharStream source{};              // that text as the filter's input
  InStream* field = nullptr;        // kind 4: the filter field's stream
  TokenReader* gateway = nullptr;   // kind 4 of a document kept by its gateway
  bool raw = false;
  bool raw_done = false;
  std::string carry;  // raw text read and not yet handed out
  size_t carry_at = 0;
};

namespace {

// Records the API error on the task and returns the general failure code, so the caller can return
// the result directly.
int Fail(Gsv* gsv, int code) {
  gsv->api_error = code;
  return -2;
}

// Feeds the scanner from the current segment only, so a token cannot run over into the next one.
// The cast keeps bytes from 128 up positive; without it byte 255 could read as the end mark -1.
int ViewChar(void* argument) {
  auto* st = static_cast<SrkDocViewState*>(argument);
  const std::string& text = st->segments[st->segment].text;
  if (st->at >= text.size()) return -1;
  return static_cast<unsigned char>(text[st->at++]);
}

// Adjacent text goes into one segment, so a word that the style reader delivers in several pieces
// still reaches the scanner whole. A pending split or a last segment of another kind starts a new
// one: "ab", a zone mark, then "cd" gives two segments and so two words, not "abcd".
Segment& TextSegment(SrkDocViewState* st, bool* split) {
  if (*split || st->segments.empty() || st->segments.back().kind != 0) st->segments.emplace_back();
  *split = false;
  return st->segments.back();
}

// The document's text through the task's gateway, by its key.
int ReadText(Gsv* gsv, uint32_t id, std::string* out) {
  char key[kSrkDocKeyMax + 1] = "";
  if (DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), kSrkKeyField, key,
                  kSrkDocKeyMax, 0) != 0 ||
      key[0] == 0) {
    return kSrkDocNotFound;
  }
  if (GatewayRegistryInit(gsv) != 0) return -2;
  TokenReader* reader = nullptr;
  if (GatewayTokenReader(gsv, &reader, nullptr, key) != 0) return -2;
  int status = 0;
  for (;;) {
    const int kind = reader->next(gsv, reader);
    if (kind == -1) break;
    if (kind < 0) {
      status = -2;
      break;
    }
    if (kind == kTokText) {
      const auto* words = static_cast<const intptr_t*>(reader->data);
      // The token data is a pair: the length first, then the address of the bytes. An empty token
      // adds nothing.
      if (words[0] > 0) out->append(reinterpret_cast<const char*>(words[1]), static_cast<size_t>(words[0]));
    }
  }
  // Reached on the end of text and on an error alike, so the reader is released either way. On an
  // error `out` may hold part of the text, which the caller drops.
  reader->destroy(gsv, reader);
  return status;
}

// The collection's style folder, where documents find their formats.
void StyleDir(Coll* coll, char* dir) {
  dir[0] = 0;
  if (coll == nullptr || coll->path == nullptr) return;
  CollStylePath(coll, "dft", dir);
  const int sep = IO_lastsep(dir);
  dir[sep > 0 ? sep : 0] = 0;
}

// A plain document with nothing in its "DOC" field is kept by its gateway.
bool GatewayKept(Gsv* gsv, Dlst* list, int32_t row, int doc_kind, const char* field) {
  return doc_kind == 1 && std::strcmp(field, "DOC") == 0 &&
         (!DlstFieldHas(gsv, list, row, "DOC") || DlstFieldSize(gsv, list, row, "DOC") <= 0);
}

// The document as the style record reads it, cut into segments; a document
// its gateway keeps is the gateway's text.
int StyleRead(Gsv* gsv, SrkDocView* v, Dlst* list, int32_t row, bool gateway) {
  SrkDocViewState* st = v->state;
  if (gateway) {
    // The whole gateway text becomes one segment of kind 0, so only the scanner finds breaks in
    // it.
    st->segments.emplace_back();
    return ReadText(gsv, v->doc_id, &st->segments.back().text);
  }
  if (StyleGet(gsv, &v->style) != 0) return -2;
  char dir[kPathMax];
  StyleDir(v->collection, dir);
  DocReaderArg arg{list, row, nullptr, 0, dir[0] != 0 ? dir : nullptr};
  if (v->style->reset(gsv, v->style, &arg) != 0) return -2;
  bool split = false;
  for (;;) {
    const int c = v->style->next(gsv, v->style);
    if (c == -1) return 0;
    if (c < 0) return -2;
    if (c < 256) {
      TextSegment(st, &split).text += static_cast<char>(c);
      continue;
    }
    const auto* t = static_cast<const CharToken*>(v->style->data);
    // A token may come without data or with an empty text. A text token is then skipped, while a
    // token of kind 304 to 307 or 309 still gets a segment, with an empty text.
    const bool has_text = t != nullptr && t->text != nullptr && t->length > 0;
    if (c == 257 || c == kTokText) {
      if (has_text) TextSegment(st, &split).text.append(t->text, static_cast<size_t>(t->length));
    } else if ((c >= 304 && c <= 307) || c == 309) {
      Segment s;
      s.kind = c;
      if (has_text) s.text.assign(t->text, static_cast<size_t>(t->length));
      st->segments.push_back(std::move(s));
    } else if (c == kTokParagraphEnd || c == kTokSentenceEnd) {
      // A break the stream gives (a placed piece begins a paragraph) counts
      // as index build counts it.
      Segment s;
      s.kind = c;
      st->segments.push_back(std::move(s));
    } else if (c == kTokLayout) {
      Segment s;
      s.kind = c;
      // The value is copied only when its size matches exactly. Otherwise the layout stays zeroed,
      // and SegmentText turns that into no lines and no blanks.
      if (t != nullptr && t->value != nullptr &&
          t->value_length == static_cast<int32_t>(sizeof(ZoneLayout))) {
        std::memcpy(&s.layout, t->value, sizeof(ZoneLayout));
      }
      st->segments.push_back(std::move(s));
    } else {
      split = true;  // a zone mark or a field: no word runs across it
    }
  }
}

// Lets the filter read from a token reader. The filter's input is bytes, so a code outside 0 to
// 255, an error included, ends the input.
int SourceNext(Gsv* gsv, CharStream* s) {
  auto* r = static_cast<TokenReader*>(s->data);
  const int c = r->next(gsv, r);
  return c < 0 || c > 255 ? -1 : c;
}

// The raw side of kinds 2 and 3: the "autoicf" filter over the document's
// location; of kind 4: the stream of the field the document's filter reads
// (the gateway's text for a document kept by its gateway).
int RawOpen(Gsv* gsv, SrkDocView* v, Dlst* list, int32_t row, const char* field, bool gateway) {
  SrkDocViewState* st = v->state;
  st->raw = true;
  if (v->kind == 4) {
    void* opened = nullptr;
    // The stream is opened only for a document not kept by its gateway. If it cannot be opened the
    // view fails instead of falling back to the gateway.
    if (!gateway && DlstFieldHas(gsv, list, row, field) &&
        DlstOpenStream(gsv, list, row, field, &opened, kFieldStreamOption) == 0 && opened != nullptr) {
      st->field = static_cast<InStream*>(opened);
      return 0;
    }
    if (!gateway) return -2;
    char key[kSrkDocKeyMax + 1] = "";
    if (DlstGetText(gsv, list, row, kSrkKeyField, key, kSrkDocKeyMax, 0) != 0 || key[0] == 0) {
      return kSrkDocNotFound;
    }
    if (GatewayRegistryInit(gsv) != 0) return -2;
    return GatewayTokenReader(gsv, &st->gateway, nullptr, key) == 0 ? 0 : -2;
  }
  char location[kLocationRequest + 1] = {};
  if (DlstReadRaw(gsv, list, row, field, location, kLocationRequest) != 0) return -2;
  // The buffer has one byte more than is asked for, so a location that fills all 256 bytes still
  // ends in a zero.
  location[kLocationRequest] = 0;
  if (FilterReaderGet(gsv, &v->filter, kAutoFilter) != 0) return -2;
  if (InStreamNewText(gsv, &st->location, location, -3) != 0) return -2;
  // The filter is given the address of this source, so the source lives in the state and not on
  // the stack. It has to outlast the filter, and DocViewRelease keeps to that order.
  st->source.next = SourceNext;
  st->source.data = st->location;
  return v->filter->reset(gsv, v->filter, &st->source);
}

// The next piece of raw text into `out`: 1, 0 at its end, or -2.
int RawPiece(Gsv* gsv, SrkDocView* v, std::string* out) {
  SrkDocViewState* st = v->state;
  if (v->filter != nullptr) {
    const int c = v->filter->next(gsv, v->filter);
    if (c == -1) return 0;
    if (c < 0) return -2;
    if (c < 256) {
      out->push_back(static_cast<char>(c));
    } else if (c == kTokText) {
      const auto* t = static_cast<const CharToken*>(v->filter->data);
      if (t != nullptr && t->text != nullptr && t->length > 0)
        out->append(t->text, static_cast<size_t>(t->length));
    }
    // Also returned when nothing was appended, as for a token that carries no text. RawRead then
    // simply asks again.
    return 1;
  }
  if (st->field != nullptr) {
    const int c = InStreamGetc(st->field);
    if (c < 0) return 0;
    out->push_back(static_cast<char>(c));
    return 1;
  }
  if (st->gateway != nullptr) {
    const int kind = st->gateway->next(gsv, st->gateway);
    if (kind == -1) return 0;
    if (kind < 0) return -2;
    if (kind == kTokText) {
      const auto* words = static_cast<const intptr_t*>(st->gateway->data);
      if (words[0] > 0) out->append(reinterpret_cast<const char*>(words[1]), static_cast<size_t>(words[0]));
    }
    return 1;
  }
  return 0;
}

// Frees the element texts, then the array, then the record, each with the call that matches how it
// was allocated. End elements and highlights of a filtered view have no text, and a text without
// elements has no array.
void TextFree(Gsv* gsv, SrkDocText* t) {
  if (t == nullptr) return;
  for (int32_t i = 0; i < t->count; i++) {
    if (t->elements[i].text != nullptr) HEAP_free(gsv, gsv->heap, t->elements[i].text);
  }
  if (t->elements != nullptr) HEAP_free_huge(gsv, gsv->heap, t->elements);
  API_free(gsv, t);
}

// Kinds 1, 3 and 129 mark the search's hits.
bool Highlighted(int32_t kind) { return kind == 1 || kind == 3 || kind == 129; }

int ViewNew(Gsv* gsv, SrkSession* s, SrkDocView** out, const SrkDocViewRequest* q) {
  int32_t kind = q->kind;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 128:
    case 129:
      break;
    default:
      return kSrkBadArg;
  }
  uint32_t id = q->doc_id;
  const char* score_set = q->score_set;
  Coll* coll = nullptr;
  // Runs on the kind as requested, before it may be lowered below. That is sound because lowering
  // 2 to 0, 3 to 1 or 4 to 0 does not change whether hits are marked.
  if (const int r = DocViewArgs(gsv, &id, &score_set, &coll, q->search, q->result, Highlighted(kind));
      r != 0) {
    return r;
  }
  Dlst* list = DlstKindEntry(gsv, kDlstSrvSesKey);
  const int32_t row = static_cast<int32_t>(id);
  const char* field = nullptr;
  const int doc_kind = DocViewStyle(gsv, list, row, &field);
  if (doc_kind < 0) return -2;
  // Only a document of the automatic kind has a converted view; a zone
  // stream has no single field to show raw.
  if (kind == 2 && doc_kind != 2) kind = 0;
  if (kind == 3 && doc_kind != 2) kind = 1;
  if (kind == 4 && doc_kind == 4) kind = 0;
  auto* v = static_cast<SrkDocView*>(API_alloc(gsv, sizeof(SrkDocView), kSrkDocView));
  if (v == nullptr) return -2;
  v->session = s;
  v->search = q->search;
  v->kind = kind;
  v->doc_id = id;
  v->collection = coll;
  // The view record is plain API memory, while the state has C++ members that need constructing.
  // It is therefore made with new and must be deleted by DocViewRelease, not freed with the
  // record.
  v->state = new (std::nothrow) SrkDocViewState;
  // From here on every failure must go through this, so that what has been opened so far is
  // released. Only running out of memory also sets the API error; other codes pass through
  // unchanged.
  auto fail = [&](int code) {
    DocViewRelease(gsv, v);
    return code == kSrkNoMemory ? Fail(gsv, code) : code;
  };
  if (v->state == nullptr) return fail(kSrkNoMemory);
  const std::string filter_field = field != nullptr ? field : "DOC";
  const bool gateway = GatewayKept(gsv, list, row, doc_kind, filter_field.c_str());
  // Kinds 2 and 4 show raw text only, so they get neither segments nor a scanner.
  if (kind != 2 && kind != 4) {
    if (const int r = StyleRead(gsv, v, list, row, gateway); r != 0) return fail(r);
    if (ScanNew(gsv, &v->state->scanner) != 0 || ScanLoad(gsv, v->state->scanner, "") != 0) return fail(-2);
  }
  if (kind == 2 || kind == 3 || kind == 4) {
    if (const int r = RawOpen(gsv, v, list, row, filter_field.c_str(), gateway); r != 0) return fail(r);
  }
  if (Highlighted(kind)) {
    const SrkSearch* search = q->search;
    // A selection takes precedence over a ranking. With neither, the view still opens, only
    // without highlights.
    const uint32_t tree = search->selection != 0 ? search->selection : search->ranking;
    HlNode* hits = nullptr;
    int flat = 0;
    if (tree != 0 &&
        HighlightOccurrences(gsv, list, row, tree, 0, 0, &hits, &flat, nullptr, 0, nullptr) != 0) {
      return fail(-2);
    }
    std::vector<uint32_t> positions;
    // The positions are copied out so the hit list can be freed at once. ViewRead walks them in
    // this order and needs them ascending.
    for (HlNode* h = hits; h != nullptr; h = h->next) positions.push_back(h->position);
    HighlightListFree(gsv, hits, 0, nullptr);
    v->flat = static_cast<uint16_t>(flat);
    if (!positions.empty()) {
      v->highlights = static_cast<uint32_t*>(
          HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * positions.size(), kColourApi));
      if (v->highlights == nullptr) return fail(kSrkNoMemory);
      std::memcpy(v->highlights, positions.data(), sizeof(uint32_t) * positions.size());
      v->highlight_count = static_cast<int32_t>(positions.size());
    }
  }
  *out = v;
  return 0;
}

// Gathers the elements of one read. Small pieces collect in `pending` and become one text element
// at a flush, so a caller that adds an element of another kind must flush first or the order is
// lost. The texts belong to the builder's elements until ViewRead copies them into the result.
struct Builder {
  Gsv* gsv;
  SrkDocView* view;
  bool exported;  // texts go out through the session's charmap
  std::vector<SrkTextElement> elements;
  std::string pending;
  bool failed = false;
  // Without a text the element keeps the length of the source piece. With one, the length is
  // measured again after the copy, because the charmap may change the number of bytes.
  void Add(int16_t kind, const std::string& text, int32_t position, bool with_text = true) {
    SrkTextElement e{kind, 0, static_cast<int32_t>(text.size()), nullptr, position};
    if (kind != kSrkElementEnd && with_text) {
      e.text = exported ? SesExport(gsv, view->session, text.c_str())
                        : HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourApi);
      if (e.text == nullptr) {
        failed = true;
        return;
      }
      e.length = static_cast<int32_t>(std::strlen(e.text));
    }
    if (kind == kSrkElementEnd) e.length = 0;
    elements.push_back(e);
  }
  void Flush() {
    if (!pending.empty()) Add(kSrkElementText, pending, 0);
    pending.clear();
  }
  void Text(const std::string& piece) {
    // Flushes before the limit would be passed, so an element exceeds it only when a single piece
    // is larger than the limit by itself.
    if (pending.size() + piece.size() > static_cast<size_t>(kSrkViewPieceMax)) Flush();
    pending += piece;
  }
};

// Line and column follow the text handed out.
void Follow(SrkDocView* v, const std::string& piece) {
  for (char c : piece) {
    if (c == '\n') {
      v->line++;
      v->column = 0;
    } else {
      v->column++;
    }
  }
}

// The text a token segment stands for.
std::string SegmentText(const SrkDocView* v, const Segment& s) {
  if (s.kind == kTokLayout) {
    const int32_t lines =
        std::max(0, s.layout.row - static_cast<int32_t>(v->line)) + std::max(0, s.layout.delta_row);
    const int32_t from = lines > 0 ? 0 : v->column;
    const int32_t blanks = std::max(0, s.layout.col - from) + std::max(0, s.layout.delta_col);
    return std::string(static_cast<size_t>(lines), '\n') + std::string(static_cast<size_t>(blanks), ' ');
  }
  // The text of kind 309 shows only in views of kind 128 and 129; elsewhere the segment is passed
  // over with an empty text.
  if (s.kind == 309) return (v->kind & 0x80) != 0 ? s.text : std::string();
  return s.text;
}

// Raw text into the builder until the budget: 1 at its end, 0 when the
// budget is spent, -2.
int RawRead(Gsv* gsv, SrkDocView* v, Builder* b, size_t budget, size_t* total) {
  SrkDocViewState* st = v->state;
  for (;;) {
    if (st->carry_at < st->carry.size()) {
      if (*total >= budget) return 0;
      // Raw text may be cut at any byte, unlike the styled side, which keeps tokens whole. A carry
      // of 10 bytes with a budget of 4 goes out as 4, 4 and 2 over three reads.
      const size_t n = std::min(st->carry.size() - st->carry_at, budget - *total);
      b->Text(st->carry.substr(st->carry_at, n));
      st->carry_at += n;
      *total += n;
      continue;
    }
    st->carry.clear();
    st->carry_at = 0;
    if (st->raw_done) return 1;
    // Checked before the source is asked again. Text that ends exactly on the budget therefore
    // returns 0, and the next read finds the end.
    if (*total >= budget) return 0;
    const int r = RawPiece(gsv, v, &st->carry);
    if (r < 0) return -2;
    if (r == 0) st->raw_done = true;
  }
}

int ViewRead(Gsv* gsv, SrkDocView* v, const SrkDocViewReadRequest* q, SrkDocText** out) {
  *out = nullptr;
  auto* t = static_cast<SrkDocText*>(API_allocbuf(gsv, sizeof(SrkDocText)));
  if (t == nullptr) return -2;
  t->session = v->session;
  t->view = v;
  t->search = v->search;
  t->kind = v->kind;
  t->doc_id = v->doc_id;
  t->element_size = sizeof(SrkTextElement);
  // A budget of -2 returns just the record with the view's details, without elements and without
  // moving the read position.
  if (q->budget == -2) {
    *out = t;
    return 0;
  }
  // Zero asks for the default, and the other negative values become 1, so a read can always make
  // progress.
  const auto budget = static_cast<size_t>(q->budget == 0 ? kSrkViewBudgetDefault : std::max(q->budget, 1));
  SrkDocViewState* st = v->state;
  Builder b{gsv, v, v->kind < 2 || v->kind > 4, {}, {}};
  int status = 0;
  size_t total = 0;
  bool produced = false;
  bool styled = st->scanner != nullptr;
  if (st->raw) {
    const int r = RawRead(gsv, v, &b, budget, &total);
    produced = total > 0;
    if (r < 0) {
      status = -2;
      styled = false;
    } else if (r == 0) {
      styled = false;  // the budget is spent
    } else if (v->kind != 3 || v->end_reached) {
      b.Flush();
      b.Add(kSrkElementEnd, "", 0);
      styled = false;
    }
  }
  // The previous read may have stopped after the scanner took a token that was not handed out.
  // Forcing a rewind makes the scanner start again at the cursor, so that token is read anew and
  // not lost.
  st->rewound = false;
  while (styled) {
    if (v->end_reached) {
      b.Add(kSrkElementEnd, "", 0);
      break;
    }
    if (st->segment >= st->segments.size()) {
      b.Flush();
      // A view with a filter ends with its raw side's end.
      if (v->filter == nullptr) b.Add(kSrkElementEnd, "", 0);
      v->end_reached = 1;
      break;
    }
    const Segment& seg = st->segments[st->segment];
    std::string piece;
    int code = 0;
    if (seg.kind != 0) {
      piece = SegmentText(v, seg);
    } else {
      if (!st->rewound) {
        st->at = st->cursor;
        ScanRewind(gsv, st->scanner);
        st->rewound = true;
      }
      const char* token = nullptr;
      code = ScanNextToken(gsv, st->scanner, &token, ViewChar, st);
      // The scanner has used up this segment. The next one needs a rewind of its own, since the
      // scanner must start fresh on other text.
      if (code == -1) {
        st->segment++;
        st->cursor = 0;
        st->rewound = false;
        continue;
      }
      if (code < 0) {
        status = -2;
        break;
      }
      piece = token != nullptr ? token : "";
    }
    if (total + piece.size() > budget) {
      // Neither cursor nor segment has moved yet, so stopping here loses nothing. A piece that is
      // too large even as the first of a read is handed out whole with the over-budget status, and
      // the read ends after it; otherwise the view could never get past it. With a budget of 4, a
      // 9-letter word waits if something came before it and goes out whole if it comes first.
      if (produced || !b.pending.empty()) break;  // the piece waits for the next read
      status = kSrkViewOverBudget;
    }
    total += piece.size();
    produced = true;
    if (seg.kind == kTokParagraphEnd || seg.kind == kTokSentenceEnd) {
      // A break takes up a flat position of its own although it hands out no text. Two words with
      // one break between them stand at 1 and 3.
      st->position++;
      if (seg.kind == kTokSentenceEnd) {
        st->sent++, st->word = 0;
      } else {
        st->para++, st->sent = 0, st->word = 0;
      }
      st->segment++;
      st->cursor = 0;
      st->rewound = false;
    } else if (seg.kind != 0) {
      b.Text(piece);
      Follow(v, piece);
      st->segment++;
      st->cursor = 0;
      st->rewound = false;
    } else {
      // The offset of the piece in the styled text handed out over all reads so far, taken before
      // the piece is added. In "see cat" the word "cat" starts at 4.
      const auto start = static_cast<int32_t>(v->characters);
      st->cursor += piece.size();
      if (code == kTokWord) {
        // The word number has only 8 bits in the packed position, so word 256 becomes word 0 of a
        // new sentence. Flat positions have no such limit.
        if (!v->flat && st->word > 255) st->sent++, st->word = 0;
        const uint32_t position =
            v->flat || v->highlights == nullptr ? st->position : (st->para << 16 | st->sent << 8 | st->word);
        while (st->next < v->highlight_count && v->highlights[st->next] < position) st->next++;
        if (st->next < v->highlight_count && v->highlights[st->next] == position) {
          b.Flush();
          // In a view with a filter the highlight carries only its start and length, and no text.
          b.Add(kSrkElementHighlight, piece, start, v->filter == nullptr);
        } else {
          b.Text(piece);
        }
        st->position++;
        st->word++;
        v->column = static_cast<uint16_t>(v->column + piece.size());
      } else {
        if (code == kTokSentenceEnd || code == kTokParagraphEnd) {
          st->position++;
          if (code == kTokSentenceEnd) {
            st->sent++, st->word = 0;
          } else {
            st->para++, st->sent = 0, st->word = 0;
          }
        }
        Follow(v, piece);
        b.Text(piece);
      }
    }
    v->characters += static_cast<uint32_t>(piece.size());
    if (status == kSrkViewOverBudget) break;
  }
  if (status >= 0) b.Flush();
  if (b.failed) status = Fail(gsv, kSrkNoMemory);
  if (!b.elements.empty()) {
    t->elements = static_cast<SrkTextElement*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(SrkTextElement) * b.elements.size(), kColourApi));
    if (t->elements == nullptr) {
      // The array that would own the texts could not be had, so they are freed one by one here;
      // TextFree would not find them.
      for (auto& e : b.elements) {
        if (e.text != nullptr) HEAP_free(gsv, gsv->heap, e.text);
      }
      TextFree(gsv, t);
      return Fail(gsv, kSrkNoMemory);
    }
    std::memcpy(t->elements, b.elements.data(), sizeof(SrkTextElement) * b.elements.size());
    t->count = static_cast<int32_t>(b.elements.size());
  }
  // The elements were moved into the record even after an error, so that TextFree releases their
  // texts along with it.
  if (status < 0) {
    TextFree(gsv, t);
    return status;
  }
  *out = t;
  return status;
}

}  // namespace

// Fills in what the request leaves open. A document id of 0 is looked up from the search's result
// at index `result`, which needs a result list. A missing score set is taken from the result list
// or else from the retrieval; if that lookup fails it stays null, and that is no error. Only a
// call without a search that needs a score set is refused for it.
int DocViewArgs(Gsv* gsv, uint32_t* id, const char** score_set, Coll** collection, SrkSearch* search,
                int32_t result, bool needs_score_set) {
  *collection = nullptr;
  if (*id == 0) {
    if (search == nullptr || search->result_list == nullptr) return kSrkMissingArg;
    if (SrchResultId(gsv, search, result, id) != 0) return -2;
  }
  if (*score_set == nullptr) {
    if (search != nullptr && search->result_list != nullptr) {
      intptr_t name = 0;
      if (DlstAttrGet(gsv, search->result_list, 14, &name) == 0)
        *score_set = reinterpret_cast<const char*>(name);
    } else if (search != nullptr && search->retrieval != nullptr) {
      intptr_t name = 0;
      if (RetEngNode(gsv, search->retrieval, 6, &name) == 0) *score_set = reinterpret_cast<const char*>(name);
    } else if (search == nullptr && needs_score_set) {
      return kSrkMissingArg;
    }
  }
  SesCollOfDocId(static_cast<TaskRoot*>(gsv->root), *id, collection);
  return 0;
}

int DocViewStyle(Gsv* gsv, Dlst* list, int32_t row, const char** filter) {
  *filter = "DOC";
  Coll* coll = nullptr;
  SesCollOfDocId(static_cast<TaskRoot*>(gsv->root), static_cast<uint32_t>(row), &coll);
  // The format is found once per collection and kept there; a code of 0 means it is not known yet.
  // The returned name points into the collection's copy, so the caller must not free it.
  if (coll != nullptr && coll->docfmt_code != 0) {
    *filter = coll->docfmt_text != nullptr ? coll->docfmt_text : "";
    return coll->docfmt_code;
  }
  TokenReader* reader = nullptr;
  if (DocReaderNew(gsv, &reader) != 0) return -2;
  char dir[kPathMax];
  StyleDir(coll, dir);
  DocReaderArg arg{list, row, nullptr, kDocReaderFormatOnly, dir[0] != 0 ? dir : nullptr};
  if (reader->reset(gsv, reader, &arg) != 0) {
    reader->destroy(gsv, reader);
    return -2;
  }
  const char* name = nullptr;
  const int kind = DocReaderKind(gsv, reader, &name);
  // The name is copied before the reader is destroyed, as it may belong to the reader.
  const std::string kept = name != nullptr ? name : "";
  reader->destroy(gsv, reader);
  if (kept.empty() && kind != 4) {
    MSG_push(gsv, kMsgWarn, kMsgDocViewNoFilter, kind,
             coll != nullptr && coll->path != nullptr ? coll->path : "");
  }
  if (coll != nullptr) {
    // The cached name outlives this call, so it is freed from and allocated on the heap of the
    // collection's own task if it has one. Using the caller's heap for either step would mix the
    // two.
    Gsv* owner = coll->task != nullptr ? coll->task : gsv;
    HEAP_freeif(owner, coll->docfmt_text);
    coll->docfmt_text = HEAP_strdup(owner, owner->heap, kept.c_str(), kColourApi);
    // The code is stored only after the copy succeeded. On failure it is still 0, and the next
    // call works the format out again.
    if (coll->docfmt_text == nullptr) return -2;
    coll->docfmt_code = static_cast<uint16_t>(kind);
    *filter = coll->docfmt_text;
    return kind;
  }
  *filter = kept == "DOC" ? "DOC" : "";
  return kind;
}

// Also takes a view that ViewNew gave up halfway, so each part is checked before it is released.
// This needs the parts not yet set to be null.
int DocViewRelease(Gsv* gsv, SrkDocView* v) {
  if (v->highlights != nullptr) HEAP_free_huge(gsv, gsv->heap, v->highlights);
  if (v->style != nullptr) v->style->destroy(gsv, v->style);
  // The filter goes before the location reader and the state, because its input reads through
  // both.
  if (v->filter != nullptr) FilterReaderRelease(gsv, v->filter);
  if (SrkDocViewState* st = v->state; st != nullptr) {
    if (st->scanner != nullptr) ScanFree(gsv, st->scanner);
    if (st->location != nullptr) st->location->destroy(gsv, st->location);
    if (st->field != nullptr) InStreamFree(gsv, st->field);
    if (st->gateway != nullptr) st->gateway->destroy(gsv, st->gateway);
    delete st;
  }
  API_free(gsv, v);
  return 0;
}

extern "C" {

// `out` is cleared before the other checks, so the caller finds null after any later failure.
// ViewNew sets it only when the view is complete.
int16_t SrkDocViewNew(SrkSession* session, SrkDocView** out, const SrkDocViewRequest* request) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkDocViewRequest)) != 0) return kSrkBadRecord;
  if (request->search != nullptr && !ApiLive(request->search, kSrkSearch)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) { return ViewNew(gsv, session, out, request); });
}

int16_t SrkDocViewRead(SrkDocView* view, const SrkDocViewReadRequest* request, SrkDocText** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(view, kSrkDocView)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkDocViewReadRequest)) != 0) return kSrkBadRecord;
  if (out == nullptr) return kSrkBadArg;
  return ApiRun(view->session->root, [&](Gsv* gsv) {
    const int r = ViewRead(gsv, view, request, out);
    // The completion is called for failed reads too, with a null text and the result code, and
    // before this function returns to its caller.
    if (request->completion != nullptr) {
      API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(*out), 0,
                 0, static_cast<short>(r));
    }
    return r;
  });
}

// Needs the session to be alive but does not touch the view, so a text may be freed after its
// view.
int16_t SrkDocViewReadFree(SrkDocText* text) {
  if (ApiRecordCheck(text, sizeof(SrkDocText)) != 0) return kSrkBadRecord;
  if (!ApiLive(text->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(text->session->root, [&](Gsv* gsv) {
    TextFree(gsv, text);
    return 0;
  });
}

int16_t SrkDocViewFree(SrkDocView* view) {
  if (!ApiLive(view, kSrkDocView)) return kSrkBadHandle;
  return ApiRun(view->session->root, [&](Gsv* gsv) {
    // Inside a callback the view may still be in use further up the stack, so it is queued for
    // release and not destroyed at once. The test of `release` keeps a view that already has it
    // set from being queued again.
    if (gsv->callback_depth != 0) {
      if (view->release == nullptr) ApiQueueRelease(view->session->root, view);
      return 0;
    }
    return DocViewRelease(gsv, view);
  });
}

}  // extern "C"
