// Document views through the engine interface.
#include "fulltext/provider/srk_doc_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/hl_occur.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/storage/dlst.h"

struct SrkDocViewState {
  std::string text;       // the document's text
  size_t cursor = 0;      // where the next read starts (a token boundary)
  size_t at = 0;          // the scanner's read position
  uint32_t position = 1;  // flat word position, as index build counts
  uint32_t para = 0, sent = 0, word = 0;
  int32_t next = 0;  // the next highlight to find
  Scanner* scanner = nullptr;
};

namespace {

int Fail(Gsv* gsv, int code) {
  gsv->api_error = code;
  return -2;
}

int ViewChar(void* argument) {
  auto* st = static_cast<SrkDocViewState*>(argument);
  if (st->at >= st->text.size()) return -1;
  return static_cast<unsigned char>(st->text[st->at++]);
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
    if (kind == 258) {
      const auto* words = static_cast<const intptr_t*>(reader->data);
      if (words[0] > 0) out->append(reinterpret_cast<const char*>(words[1]), static_cast<size_t>(words[0]));
    }
  }
  reader->destroy(gsv, reader);
  return status;
}

void TextFree(Gsv* gsv, SrkDocText* t) {
  if (t == nullptr) return;
  for (int32_t i = 0; i < t->count; i++) {
    if (t->elements[i].text != nullptr) HEAP_free(gsv, gsv->heap, t->elements[i].text);
  }
  if (t->elements != nullptr) HEAP_free_huge(gsv, gsv->heap, t->elements);
  API_free(gsv, t);
}

int ViewNew(Gsv* gsv, SrkSession* s, SrkDocView** out, const SrkDocViewRequest* q) {
  int32_t kind = q->kind;
  switch (kind) {
    // The engine reads documents as text: the filtered kinds read as the
    // plain ones.
    case 2:
      kind = 0;
      break;
    case 3:
      kind = 1;
      break;
    case 4:
      kind = 0;
      break;
    case 0:
    case 1:
    case 128:
    case 129:
      break;
    default:
      return kSrkBadArg;
  }
  uint32_t id = q->doc_id;
  if (id == 0) {
    if (q->search == nullptr || q->search->result_list == nullptr) return kSrkMissingArg;
    if (SrchResultId(gsv, q->search, q->result, &id) != 0) return -2;
  }
  const bool highlighted = kind == 1 || kind == 129;
  if (highlighted && q->search == nullptr) return kSrkMissingArg;
  auto* v = static_cast<SrkDocView*>(API_alloc(gsv, sizeof(SrkDocView), kSrkDocView));
  if (v == nullptr) return -2;
  v->session = s;
  v->search = q->search;
  v->kind = kind;
  v->doc_id = id;
  SesCollOfDocId(s->root, id, &v->collection);
  v->state = new (std::nothrow) SrkDocViewState;
  auto fail = [&](int code) {
    DocViewRelease(gsv, v);
    return code == kSrkNoMemory ? Fail(gsv, code) : code;
  };
  if (v->state == nullptr) return fail(kSrkNoMemory);
  if (const int r = ReadText(gsv, id, &v->state->text); r != 0) return fail(r);
  if (ScanNew(gsv, &v->state->scanner) != 0 || ScanLoad(gsv, v->state->scanner, "") != 0) return fail(-2);
  if (highlighted) {
    const SrkSearch* search = q->search;
    const uint32_t tree = search->selection != 0 ? search->selection : search->ranking;
    HlNode* hits = nullptr;
    int flat = 0;
    if (tree != 0 && HighlightOccurrences(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id),
                                          tree, 0, 0, &hits, &flat, nullptr, 0, nullptr) != 0) {
      return fail(-2);
    }
    std::vector<uint32_t> positions;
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

struct Builder {
  Gsv* gsv;
  SrkDocView* view;
  std::vector<SrkTextElement> elements;
  std::string pending;
  bool failed = false;
  void Add(int16_t kind, const std::string& text, int32_t position) {
    SrkTextElement e{kind, 0, 0, nullptr, position};
    if (kind != kSrkElementEnd) {
      e.text = SesExport(gsv, view->session, text.c_str());
      if (e.text == nullptr) {
        failed = true;
        return;
      }
      e.length = static_cast<int32_t>(std::strlen(e.text));
    }
    elements.push_back(e);
  }
  void Flush() {
    if (!pending.empty()) Add(kSrkElementText, pending, 0);
    pending.clear();
  }
  void Text(const std::string& piece) {
    if (pending.size() + piece.size() > static_cast<size_t>(kSrkViewPieceMax)) Flush();
    pending += piece;
  }
};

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
  if (q->budget == -2) {
    *out = t;
    return 0;
  }
  const auto budget = static_cast<size_t>(q->budget == 0 ? kSrkViewBudgetDefault : std::max(q->budget, 1));
  SrkDocViewState* st = v->state;
  Builder b{gsv, v, {}, {}};
  int status = 0;
  size_t total = 0;
  bool produced = false;
  st->at = st->cursor;
  ScanRewind(gsv, st->scanner);
  for (;;) {
    if (v->end_reached) {
      b.Add(kSrkElementEnd, "", 0);
      break;
    }
    const char* token = nullptr;
    const int code = ScanNextToken(gsv, st->scanner, &token, ViewChar, st);
    if (code == -1) {
      b.Flush();
      b.Add(kSrkElementEnd, "", 0);
      v->end_reached = 1;
      break;
    }
    if (code < 0) {
      status = -2;
      break;
    }
    const std::string piece = token != nullptr ? token : "";
    if (total + piece.size() > budget) {
      if (produced || !b.pending.empty()) break;  // the token waits for the next read
      status = kSrkViewOverBudget;
    }
    const auto start = static_cast<int32_t>(st->cursor);
    st->cursor += piece.size();
    total += piece.size();
    produced = true;
    if (code == kTokWord) {
      if (!v->flat && st->word > 255) st->sent++, st->word = 0;
      const uint32_t position =
          v->flat || v->highlights == nullptr ? st->position : (st->para << 16 | st->sent << 8 | st->word);
      while (st->next < v->highlight_count && v->highlights[st->next] < position) st->next++;
      if (st->next < v->highlight_count && v->highlights[st->next] == position) {
        b.Flush();
        b.Add(kSrkElementHighlight, piece, start);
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
      for (char c : piece) {
        if (c == '\n') {
          v->line++;
          v->column = 0;
        } else {
          v->column++;
        }
      }
      b.Text(piece);
    }
    v->characters = static_cast<uint32_t>(st->cursor);
    if (status == kSrkViewOverBudget) break;
  }
  if (status >= 0) b.Flush();
  if (b.failed) status = Fail(gsv, kSrkNoMemory);
  if (!b.elements.empty()) {
    t->elements = static_cast<SrkTextElement*>(
        HEAP_alloc_huge(gsv, gsv->heap, sizeof(SrkTextElement) * b.elements.size(), kColourApi));
    if (t->elements == nullptr) {
      for (auto& e : b.elements) {
        if (e.text != nullptr) HEAP_free(gsv, gsv->heap, e.text);
      }
      TextFree(gsv, t);
      return Fail(gsv, kSrkNoMemory);
    }
    std::memcpy(t->elements, b.elements.data(), sizeof(SrkTextElement) * b.elements.size());
    t->count = static_cast<int32_t>(b.elements.size());
  }
  if (status < 0) {
    TextFree(gsv, t);
    return status;
  }
  *out = t;
  return status;
}

}  // namespace

int DocViewRelease(Gsv* gsv, SrkDocView* v) {
  if (v->highlights != nullptr) HEAP_free_huge(gsv, gsv->heap, v->highlights);
  if (v->state != nullptr) {
    if (v->state->scanner != nullptr) ScanFree(gsv, v->state->scanner);
    delete v->state;
  }
  API_free(gsv, v);
  return 0;
}

extern "C" {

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
    if (request->completion != nullptr) {
      API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(*out), 0,
                 0, static_cast<short>(r));
    }
    return r;
  });
}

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
    if (gsv->callback_depth != 0) {
      if (view->release == nullptr) ApiQueueRelease(view->session->root, view);
      return 0;
    }
    return DocViewRelease(gsv, view);
  });
}

}  // extern "C"
