// Highlights through the engine interface.
#include "fulltext/provider/srk_highlight.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fulltext/collection/conv_filter.h"
#include "fulltext/query/hl_occur.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlst.h"

// Finds where a query's words fall in one document, in two ways. A highlights request runs a query
// text or a search's query against the document and returns its own linked list of positions. The
// stream takes such a hit list and the document's text in pieces, numbers the words as it scans
// them and turns matching positions into character offsets. What it must remember between pieces
// lives in this state, created by the first piece and dropped by a failure or the free call.
struct HlStreamState {
  Scanner* scanner = nullptr;
  std::string tail;    // text after the last complete token
  std::string buffer;  // what the scanner reads this call
  size_t at = 0;
  uint32_t offset = 0;    // characters before the tail
  uint32_t position = 1;  // flat
  uint32_t para = 0, sent = 0, word = 0;
  const HlNode* next = nullptr;
};

namespace {

int StreamChar(void* argument) {
  auto* st = static_cast<HlStreamState*>(argument);
  if (st->at >= st->buffer.size()) return -1;
  // The cast keeps byte 0xFF at 255; as a signed char it would read as -1, the end of input.
  return static_cast<unsigned char>(st->buffer[st->at++]);
}

void StreamFree(Gsv* gsv, SrkHighlightStreamBlock* b) {
  if (b->entries != nullptr) HEAP_free_huge(gsv, gsv->heap, b->entries);
  b->entries = nullptr;
  b->count = 0;
  if (b->state != nullptr) {
    if (b->state->scanner != nullptr) ScanFree(gsv, b->state->scanner);
    delete b->state;
    b->state = nullptr;
  }
}

int StreamFeed(Gsv* gsv, SrkHighlightStreamBlock* b, const char* text, int32_t length) {
  // The last call's entries go first, so a caller must copy them out before feeding again.
  if (b->entries != nullptr) HEAP_free_huge(gsv, gsv->heap, b->entries);
  b->entries = nullptr;
  b->count = 0;
  if (b->state == nullptr) {
    b->state = new (std::nothrow) HlStreamState;
    if (b->state == nullptr) return -2;
    // The hit list is taken up here once and then walked in place, so it must stay alive until the
    // stream is freed.
    b->state->next = b->hits;
    if (ScanNew(gsv, &b->state->scanner) != 0 || ScanLoad(gsv, b->state->scanner, "") != 0) {
      StreamFree(gsv, b);
      return -2;
    }
  }
  HlStreamState* st = b->state;
  // A null text flushes the tail but keeps the state, so the block must be freed before another
  // document is fed.
  const bool end = text == nullptr;
  // The kept tail goes in front of the new piece. With "The ap" and then "ple tree", the first
  // call keeps "ap" at offset 4; the second scans "apple" whole and can give 4 | 5 << 24.
  st->buffer = st->tail;
  if (!end) st->buffer.append(text, length >= 0 ? static_cast<size_t>(length) : std::strlen(text));
  st->tail.clear();
  st->at = 0;
  ScanRewind(gsv, st->scanner);
  std::vector<uint32_t> out;
  size_t consumed = 0;
  for (;;) {
    const char* token = nullptr;
    const int code = ScanNextToken(gsv, st->scanner, &token, StreamChar, st);
    if (code == -1) break;
    if (code < 0) {
      MSG_push(gsv, kMsgWarn, kMsgHlStreamToken, "", 1, code);
      StreamFree(gsv, b);
      return -2;
    }
    const size_t n = token != nullptr ? std::strlen(token) : 0;
    // A token that reaches the end of the piece may go on in the next one.
    if (!end && consumed + n >= st->buffer.size()) break;
    consumed += n;
    if (code == kTokWord) {
      // A packed position has 8 bits for the word, so the 257th word of a sentence becomes word 0
      // of the next instead of spilling into the sentence bits.
      if (!b->flat && st->word > 255) st->sent++, st->word = 0;
      const uint32_t position = b->flat ? st->position : (st->para << 16 | st->sent << 8 | st->word);
      while (st->next != nullptr && st->next->position < position) st->next = st->next->next;
      // The cursor moves only forward, which relies on ascending hits. A matched hit stays until a
      // later word passes it, so two hits at one position give one entry.
      if (st->next != nullptr && st->next->position == position) {
        // Both parts are capped to fit their bits: a word of 300 bytes is recorded as 255.
        out.push_back(std::min<uint32_t>(st->offset, 0xFFFFFF) |
                      static_cast<uint32_t>(std::min<size_t>(n, 255)) << 24);
      }
      st->position++;
      st->word++;
    } else if (code == kTokSentenceEnd || code == kTokParagraphEnd) {
      // Sentence and paragraph ends take up a flat position too: after words 1, 2 and 3 and a
      // sentence end, the next word is 5. Tokens of other kinds move only the offset.
      st->position++;
      if (code == kTokSentenceEnd) {
        st->sent++, st->word = 0;
      } else {
        st->para++, st->sent = 0, st->word = 0;
      }
    }
    st->offset += static_cast<uint32_t>(n);
  }
  st->tail = st->buffer.substr(consumed);
  if (!out.empty()) {
    b->entries =
        static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * out.size(), kColourApi));
    if (b->entries == nullptr) {
      StreamFree(gsv, b);
      gsv->api_error = kSrkNoMemory;
      return -2;
    }
    std::memcpy(b->entries, out.data(), sizeof(uint32_t) * out.size());
    b->count = static_cast<int32_t>(out.size());
  }
  return 0;
}

void Release(Gsv* gsv, SrkHighlights* r) {
  if (r == nullptr) return;
  while (r->positions != nullptr) {
    SrkHighlightPosition* next = r->positions->next;
    HEAP_free(gsv, gsv->heap, r->positions);
    r->positions = next;
  }
  if (r->query != nullptr) HEAP_free(gsv, gsv->heap, r->query);
  API_free(gsv, r);
}

int Get(Gsv* gsv, SrkSession* s, const SrkHighlightsRequest* q, SrkHighlights** out) {
  *out = nullptr;
  if (q->doc_id == 0) return kSrkMissingArg;
  const bool own_text = q->query != nullptr && *q->query != 0;
  if (!own_text && q->search == nullptr) return kSrkMissingArg;
  auto* r = static_cast<SrkHighlights*>(API_allocbuf(gsv, sizeof(SrkHighlights)));
  if (r == nullptr) return -2;
  r->session = s;
  r->search = q->search;
  r->doc_id = q->doc_id;
  r->kind = q->kind == 3 ? 1 : q->kind == 4 ? 2 : 0;
  auto fail = [&](int code) {
    Release(gsv, r);
    // Out of memory is recorded in api_error and returned as -2; other codes pass unchanged.
    if (code == kSrkNoMemory) gsv->api_error = code;
    return code == kSrkNoMemory ? -2 : code;
  };
  TpcNodeId tree = 0;
  bool own_tree = false;
  if (own_text) {
    r->query = SesImport(gsv, s, q->query);
    if (r->query == nullptr) return fail(kSrkNoMemory);
    const intptr_t parser = s->default_parser;
    if (QueryCompile(gsv, s, parser, r->query, &tree, s->query_kb_links.count,
                     reinterpret_cast<KbLink* const*>(s->query_kb_links.items)) != 0) {
      return fail(-2);
    }
    own_tree = true;
  } else {
    const SrkSearch* search = q->search;
    // The selection is preferred to the ranking. Either tree still belongs to the search, so
    // own_tree stays false and it is not released below.
    tree = search->selection != 0 ? search->selection : search->ranking;
    const char* text = search->selection != 0 ? search->selection_text : search->ranking_text;
    if (text != nullptr) {
      r->query = HEAP_strdup(gsv, gsv->heap, text, kColourApi);
      if (r->query == nullptr) return fail(kSrkNoMemory);
    }
  }
  HlNode* hits = nullptr;
  int flat = 0;
  // With no tree the call still succeeds, giving an empty list with flat 0.
  const int found = tree == 0 ? 0
                              : HighlightOccurrences(gsv, DlstKindEntry(gsv, kDlstSrvSesKey),
                                                     static_cast<int32_t>(q->doc_id), tree, 0, 0, &hits,
                                                     &flat, nullptr, 0, nullptr);
  // Released before the outcome is tested, so a failed run frees the compiled tree too.
  if (own_tree) QueryTreeRelease(gsv, tree);
  if (found != 0) return fail(-2);
  r->flat = static_cast<uint16_t>(flat);
  // Appending through the address of the last link keeps the hits in order. Each node's next is
  // null before it is linked, so Release can walk a list cut short by a failed allocation.
  SrkHighlightPosition** tail = &r->positions;
  for (HlNode* h = hits; h != nullptr; h = h->next) {
    auto* p = static_cast<SrkHighlightPosition*>(
        HEAP_alloc(gsv, gsv->heap, sizeof(SrkHighlightPosition), kColourApi));
    if (p == nullptr) {
      HighlightListFree(gsv, hits, 0, nullptr);
      return fail(kSrkNoMemory);
    }
    p->next = nullptr;
    p->position = h->position;
    *tail = p;
    tail = &p->next;
    r->count++;
  }
  HighlightListFree(gsv, hits, 0, nullptr);
  *out = r;
  return 0;
}

}  // namespace

extern "C" {

int16_t HighlightStream(SrkHighlightStreamBlock* block, const char* text, int32_t length) {
  if (ApiRecordCheck(block, sizeof(SrkHighlightStreamBlock)) != 0) return kSrkBadRecord;
  if (!ApiLive(block->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(block->session->root, [&](Gsv* gsv) { return StreamFeed(gsv, block, text, length); });
}

int16_t HighlightStreamFree(SrkHighlightStreamBlock* block) {
  if (ApiRecordCheck(block, sizeof(SrkHighlightStreamBlock)) != 0) return kSrkBadRecord;
  if (!ApiLive(block->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(block->session->root, [&](Gsv* gsv) {
    StreamFree(gsv, block);
    return 0;
  });
}

int16_t FilterDirGet(SrkSession* session, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return kSrkBadArg;
  // Cleared before the session check, so the failures below leave an empty text, not the caller's
  // old bytes.
  out[0] = 0;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) {
    char dir[kPathMax];
    if (ConvLibFind(gsv, dir) != 0) return -2;
    if (std::strlen(dir) >= static_cast<size_t>(size)) return -2;
    std::memcpy(out, dir, std::strlen(dir) + 1);
    return 0;
  });
}

int16_t SrkHighlightsGet(SrkSession* session, const SrkHighlightsRequest* request, SrkHighlights** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkHighlightsRequest)) != 0) return kSrkBadRecord;
  if (request->search != nullptr && !ApiLive(request->search, kSrkSearch)) return kSrkBadHandle;
  if (out == nullptr) return kSrkBadArg;
  return ApiRun(session->root, [&](Gsv* gsv) {
    const int r = Get(gsv, session, request, out);
    // The completion hears of failures too, with a null result and the code, since Get clears the
    // output first. The argument checks above return without calling it.
    if (request->completion != nullptr) {
      API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(*out), 0,
                 0, static_cast<short>(r));
    }
    return r;
  });
}

int16_t SrkHighlightsFree(SrkHighlights* result) {
  if (ApiRecordCheck(result, sizeof(SrkHighlights)) != 0) return kSrkBadRecord;
  // The heap is reached through the result's session, so a result must be freed while that session
  // is live.
  if (!ApiLive(result->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(result->session->root, [&](Gsv* gsv) {
    Release(gsv, result);
    return 0;
  });
}

}  // extern "C"
