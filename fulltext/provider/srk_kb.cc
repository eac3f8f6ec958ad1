// Knowledge-base links through the engine interface.
#include "fulltext/provider/retrieval.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/runtime/heap.h"

namespace {

// The values -1 and -2 travel in a text pointer as markers, so they have to be compared before
// anything reads through that pointer.
const char* Mark(intptr_t value) { return reinterpret_cast<const char*>(value); }

// Can give null; detach and get-info allow for that before they use the session.
SrkSession* SessionOfLink(const KbLink* link) { return static_cast<SrkSession*>(link->session); }

// A link name of a record: null and -2 give the default name, -1 and an
// empty text are refused (-14), other texts are converted. 0, -14 or -2.
int LinkName(Gsv* gsv, SrkSession* session, const char* name, char** out, const char** use) {
  *out = nullptr;
  *use = name;
  // Nothing is allocated on this path. *out stays null, so the caller has no text to free, while
  // *use carries either null or the default mark on to the link code.
  if (name == nullptr || name == Mark(-2)) {
    *use = name == nullptr ? nullptr : KbDefaultNameMark();
    return 0;
  }
  // Null and -2 have already returned, and -1 is ruled out here before name[0] is read, since none
  // of the three is the address of a text.
  if (name == Mark(-1) || name[0] == 0) return kSrkBadArg;
  *out = SesImport(gsv, session, name);
  if (*out == nullptr) return -2;
  *use = *out;
  return 0;
}

// Lets the exits below free an optional conversion without testing it first. The text must come
// from gsv->heap.
void FreeIf(Gsv* gsv, char* text) {
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
}

// The expansion text of a request, by the retrieval-query builder: its term
// list (weight mode 1 thesaurus terms, else query terms; the two options the
// table fields of a thesaurus lookup), or its query text as one required
// query term.
int KbExpansionText(Gsv* gsv, void* session, const KbExpansionRequest* request, char** text) {
  *text = nullptr;
  // The list starts as the one-term form and points at this local, so neither may be used once the
  // function has returned.
  const RetTerm one{request->query, nullptr, -1};
  RetTermList list{sizeof(RetTermList), kRetVersion, 2, 1, &one, 0, nullptr};
  // A query text that is not empty wins over the term list. With "robin" the list stays at kind 2
  // with one term; with no text, weight_mode 1 gives kind 1, any other value gives kind 2, and the
  // count is the request's own.
  if (request->query == nullptr || request->query[0] == 0) {
    list.kind = request->weight_mode == 1 ? 1 : 2;
    list.count = static_cast<uint16_t>(request->term_count);
    list.terms = static_cast<const RetTerm*>(request->terms);
    list.field_count = static_cast<int16_t>(request->option1);
    list.fields = static_cast<const char* const*>(request->option2);
  }
  RetQueryText* built = nullptr;
  const int r = RetQueryBuild(gsv, session, &list, &built);
  if (r != 0) return r;
  *text = built->text;
  // The text changes owner here: once cleared in built it is out of reach of RetQueryFree and
  // belongs to the caller.
  built->text = nullptr;
  RetQueryFree(gsv, built);
  return *text != nullptr ? 0 : -2;
}

}  // namespace

extern "C" {

// *out is cleared before the first check, so a refusal never leaves an old link in it. The name
// and path are converted for this one call and freed as soon as KbAttach returns, whatever its
// result.
int16_t SrkKBAttach(SrkSession* session, KbLink** out, const SrkKbAttachRecord* record) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkKbAttachRecord)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) {
    if (record->path == nullptr || record->path[0] == 0) return static_cast<int>(kSrkMissingArg);
    char* name = nullptr;
    const char* use = nullptr;
    const int named = LinkName(gsv, session, record->name, &name, &use);
    if (named != 0) return named;
    char* path = SesImport(gsv, session, record->path);
    if (path == nullptr) {
      // The converted name may already be held at this point, so this exit has to give it back.
      FreeIf(gsv, name);
      return -2;
    }
    KbAttachRequest request{record->app_word, path, use == nullptr ? nullptr : use};
    KbLink* link = nullptr;
    const int r = KbAttach(gsv, session, &link, &request);
    FreeIf(gsv, path);
    FreeIf(gsv, name);
    if (out != nullptr) *out = link;
    return r;
  });
}

int16_t SrkKBDetach(KbLink* link) {
  if (!ApiLive(link, kSrkKbLink)) return kSrkBadHandle;
  return ApiRun(ApiRootOf(link, kSrkKbLink), [&](Gsv* gsv) {
    SrkSession* s = SessionOfLink(link);
    // The session can list the same link several times. PLIST_remove gives 0 as long as it took
    // one out, so the loop ends when none is left. This comes before KbDetach, so that the list
    // does not keep a link that has been detached.
    if (s != nullptr) {
      while (PLIST_remove(gsv, &s->query_kb_links, link) == 0) {
      }
    }
    return KbDetach(gsv, link);
  });
}

int16_t SrkKBSetInfo(KbLink* link, const SrkKbSetRecord* record) {
  if (!ApiLive(link, kSrkKbLink)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkKbSetRecord)) != 0) return kSrkBadRecord;
  return ApiRun(ApiRootOf(link, kSrkKbLink), [&](Gsv* gsv) {
    char* name = nullptr;
    const char* use = nullptr;
    // A null name reaches KbSetInfo as null without any conversion, while -2 reaches it as the
    // default mark.
    if (record->name != nullptr) {
      const int named = LinkName(gsv, SessionOfLink(link), record->name, &name, &use);
      if (named != 0) return named;
    }
    const int r = KbSetInfo(gsv, link, record->app_word, use);
    FreeIf(gsv, name);
    return r;
  });
}

// The info is shown to the callback first and then has one owner. If out is given, the caller
// keeps it until SrkKBInfoFree; if not, it is released here after the callback, which must then
// not hold on to the pointer.
int16_t SrkKBGetInfo(KbLink* link, const SrkKbInfoRequest* request, KbInfo** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(link, kSrkKbLink)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkKbInfoRequest)) != 0) return kSrkBadRecord;
  return ApiRun(ApiRootOf(link, kSrkKbLink), [&](Gsv* gsv) {
    SrkSession* s = SessionOfLink(link);
    KbInfo* info = nullptr;
    const int r = KbInfoMake(gsv, link, s != nullptr ? s->charmap : nullptr, &info);
    // The callback runs after a failure too, with r as its status, so it has to look at that
    // before it uses the info.
    if (request->callback != nullptr) {
      API_invoke(gsv, 14, request->callback, request->argument, reinterpret_cast<intptr_t>(info), 0, 0,
                 static_cast<short>(r));
    }
    if (out != nullptr) {
      *out = info;
    } else if (info != nullptr) {
      KbInfoRelease(gsv, info);
    }
    return r;
  });
}

// The type is compared before the session is read from the info. The call runs under that
// session's root, so an info has to be freed while its session is still live.
int16_t SrkKBInfoFree(KbInfo* info) {
  if (info == nullptr || info->type != kKbInfoType) return kSrkBadHandle;
  auto* s = static_cast<SrkSession*>(info->session);
  if (!ApiLive(s, kSrkSession)) return kSrkBadHandle;
  return ApiRun(s->root, [&](Gsv* gsv) {
    KbInfoRelease(gsv, info);
    return 0;
  });
}

// Works on a copy of the request, so the caller's record keeps its own pointers. The copy's key,
// query, parent and terms are replaced by converted ones, which are freed after KbExpansionAdd.
int16_t SrkKBExpansionAdd(KbLink* link, const SrkKbExpansionRecord* record) {
  if (!ApiLive(link, kSrkKbLink)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkKbExpansionRecord)) != 0) return kSrkBadRecord;
  return ApiRun(ApiRootOf(link, kSrkKbLink), [&](Gsv* gsv) {
    SrkSession* s = SessionOfLink(link);
    KbExpansionRequest request = record->request;
    char* texts[3] = {};
    const char* const given[3] = {request.key, request.query, request.parent};
    for (int i = 0; i < 3; i++) {
      if (given[i] == nullptr) continue;
      texts[i] = SesImport(gsv, s, given[i]);
      // The array starts out all null, so freeing every slot undoes just the conversions made so
      // far.
      if (texts[i] == nullptr) {
        for (char* t : texts) FreeIf(gsv, t);
        return -2;
      }
    }
    request.key = texts[0];
    request.query = texts[1];
    request.parent = texts[2];
    // The terms' texts come in through the session's character map too (a
    // count of 0xFFFF is refused before any term is read).
    RetTerm* terms = nullptr;
    const int count = static_cast<int>(request.term_count);
    if (request.terms != nullptr && count > 0 && request.term_count != 0xFFFF) {
      if (RetTermsConvert(gsv, s, count, static_cast<const RetTerm*>(request.terms), &terms) != 0) {
        for (char* t : texts) FreeIf(gsv, t);
        return -2;
      }
      request.terms = terms;
    }
    const int r = KbExpansionAdd(gsv, link, &request);
    RetTermsFree(gsv, terms, count);
    for (char* t : texts) FreeIf(gsv, t);
    return r;
  });
}

int16_t SrkKBExpansionRemove(KbLink* link, const SrkKbExpansionRemoveRecord* record) {
  if (!ApiLive(link, kSrkKbLink)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkKbExpansionRemoveRecord)) != 0) return kSrkBadRecord;
  return ApiRun(ApiRootOf(link, kSrkKbLink), [&](Gsv* gsv) {
    SrkSession* s = SessionOfLink(link);
    if (record->key == nullptr || record->key[0] == 0) return static_cast<int>(kSrkMissingArg);
    char* key = SesImport(gsv, s, record->key);
    char* parent = record->parent != nullptr ? SesImport(gsv, s, record->parent) : nullptr;
    int r = -2;
    // A parent that was not given goes on as null, but one whose conversion failed must not, or
    // the removal would run without the parent the caller named. That case keeps the -2.
    if (key != nullptr && (record->parent == nullptr || parent != nullptr))
      r = KbExpansionRemove(gsv, link, key, parent);
    FreeIf(gsv, key);
    FreeIf(gsv, parent);
    return r;
  });
}

}  // extern "C"

// Hands the builder over as a callback, so the knowledge-base code can have expansion texts built
// without naming the retrieval code itself.
void SrkKbInstall() { KbSetExpansionBuilder(KbExpansionText); }
