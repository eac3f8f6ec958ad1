// Highlights through the engine interface.
#include "fulltext/provider/srk_highlight.h"

#include "fulltext/query/hl_occur.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlst.h"

namespace {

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
    tree = search->selection != 0 ? search->selection : search->ranking;
    const char* text = search->selection != 0 ? search->selection_text : search->ranking_text;
    if (text != nullptr) {
      r->query = HEAP_strdup(gsv, gsv->heap, text, kColourApi);
      if (r->query == nullptr) return fail(kSrkNoMemory);
    }
  }
  HlNode* hits = nullptr;
  int flat = 0;
  const int found = tree == 0 ? 0
                              : HighlightOccurrences(gsv, DlstKindEntry(gsv, kDlstSrvSesKey),
                                                     static_cast<int32_t>(q->doc_id), tree, 0, 0, &hits, &flat,
                                                     nullptr, 0, nullptr);
  if (own_tree) QueryTreeRelease(gsv, tree);
  if (found != 0) return fail(-2);
  r->flat = static_cast<uint16_t>(flat);
  SrkHighlightPosition** tail = &r->positions;
  for (HlNode* h = hits; h != nullptr; h = h->next) {
    auto* p = static_cast<SrkHighlightPosition*>(HEAP_alloc(gsv, gsv->heap, sizeof(SrkHighlightPosition), kColourApi));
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

int16_t SrkHighlightsGet(SrkSession* session, const SrkHighlightsRequest* request, SrkHighlights** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkHighlightsRequest)) != 0) return kSrkBadRecord;
  if (request->search != nullptr && !ApiLive(request->search, kSrkSearch)) return kSrkBadHandle;
  if (out == nullptr) return kSrkBadArg;
  return ApiRun(session->root, [&](Gsv* gsv) {
    const int r = Get(gsv, session, request, out);
    if (request->completion != nullptr) {
      API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(*out), 0, 0,
                 static_cast<short>(r));
    }
    return r;
  });
}

int16_t SrkHighlightsFree(SrkHighlights* result) {
  if (ApiRecordCheck(result, sizeof(SrkHighlights)) != 0) return kSrkBadRecord;
  if (!ApiLive(result->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(result->session->root, [&](Gsv* gsv) {
    Release(gsv, result);
    return 0;
  });
}

}  // extern "C"
