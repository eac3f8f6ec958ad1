/*
 * Answers an application's questions about the words it can search for: it browses a word list,
 * expands a term and finds a term's relations. An assist hangs in its session's linked list and
 * holds an array of sources, which mixes KbLink pointers with small negative numbers that stand
 * for orders of a collection's word list. AssistSet fills that array and picks the collection
 * whose word list is used; the words, expand and relation calls then read both. The extern "C"
 * functions check handles and records, run the work inside ApiRun and report through Complete
 * where the request has a callback. Results point back to their assist and can be freed only while
 * it is live, so free them before SrkAssistFree.
 */
#include "fulltext/provider/srk_assist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_jobs.h"
#include "fulltext/collection/virtual.h"
#include "fulltext/provider/api_frame.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/query/kb_graph.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/kb_table.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColour = 13;
constexpr int kArrayGrowth = 16;
// The text block of a word list: 16 bytes a word, 1024 to 8192 bytes.
constexpr size_t kWordBytes = 16;
constexpr size_t kWordBlockMin = 1024;
constexpr size_t kWordBlockMax = 8192;
// Expansion modes of a term prefix.
constexpr int kModeWord = 1;
constexpr int kModeContains = 2;
constexpr int kModeParts = 3;
// What a knowledge-base find asks in each mode (KbTableFind kinds).
constexpr int kFindContains = 2;
constexpr int kFindParts = 3;

// A source is an intptr_t that holds either one of the values -6 to -1 or a KbLink pointer. Test
// it here before casting it to a pointer, since ApiLive must be asked only about the latter.
bool IsPseudo(intptr_t source) { return source >= -6 && source <= -1; }

// Returns what is open at the moment and opens nothing itself. It is null without a word source or
// while that collection's assists are absent, so callers that need the list run CollAssistOpen
// first.
CollAssist* WordList(const SrkAssist* a) {
  return a->word_source != nullptr ? a->word_source->assists : nullptr;
}

// Opens the collection's assists as a side effect. A negative field number means that the field is
// absent, so a word list without its word field does not count.
bool Usable(Coll* coll) {
  return coll != nullptr && CollAssistOpen(coll) == 0 && coll->assists != nullptr &&
         coll->assists->wordlist != nullptr && coll->assists->f_word >= 0;
}

// The collections a set-up names (all of the session's for none), virtual
// ones by their members.
int Gather(Gsv* gsv, SrkAssist* a, const SrkAssistSetup* setup, std::vector<Coll*>* out) {
  // Handles are checked while this list is built, before anything is added to out, so a dead
  // handle leaves out as it came.
  std::vector<Coll*> chosen;
  if (setup->collection_count == 0) {
    for (Coll* c = a->session->collections; c != nullptr; c = c->next_in_session) chosen.push_back(c);
    std::reverse(chosen.begin(), chosen.end());  // in the order they were opened
  } else {
    for (uint16_t i = 0; i < setup->collection_count; i++) {
      auto* c = static_cast<Coll*>(setup->collections[i]);
      if (!ApiLive(c, kSrkCollection)) return kSrkBadRecord;
      chosen.push_back(c);
    }
  }
  for (Coll* c : chosen) {
    int n = 0;
    // The first call has no array and only gives the number of members; the second fills the room
    // made for them behind the earlier collections' members.
    VirtualFlatten(gsv, c, nullptr, &n);
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(n));
    VirtualFlatten(gsv, c, out->data() + at, &n);
  }
  return 0;
}

template <typename T>
T* AllocArray(Gsv* gsv, size_t count) {
  // At least one element is asked for, so an empty list still gets a real pointer. Callers take
  // null to mean that memory ran out and would otherwise fail on an empty answer.
  return static_cast<T*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(T) * std::max<size_t>(count, 1), kColour));
}

void FreeText(Gsv* gsv, char* text) {
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
}

// The count is the number of entries already filled, which may be less than the length of the
// array: Export passes i when text i fails, so that only texts 0 to i-1 are freed.
void FreeTexts(Gsv* gsv, char** texts, int32_t count) {
  if (texts == nullptr) return;
  for (int32_t i = 0; i < count; i++) FreeText(gsv, texts[i]);
  HEAP_free_huge(gsv, gsv->heap, texts);
}

// Exports texts through the session's charmap into separate texts.
char** Export(Gsv* gsv, SrkSession* s, const std::vector<std::string>& texts) {
  char** out = AllocArray<char*>(gsv, texts.size());
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < texts.size(); i++) {
    if ((out[i] = SesExport(gsv, s, texts[i].c_str())) == nullptr) {
      FreeTexts(gsv, out, static_cast<int32_t>(i));
      return nullptr;
    }
  }
  return out;
}

// Reads the words of `rows` as into one text block of 16 bytes a word
// (1024 to 8192 bytes): a word gets the room left, and when at most one
// byte remains after one the list ends two words earlier.
bool ReadWords(Gsv* gsv, SdbTable* table, int field, const std::vector<int32_t>& rows,
               std::vector<std::string>* out) {
  // The size follows the number of rows asked for, not the length of the words: 100 rows give 1600
  // bytes, 10 rows are raised to 1024 and 600 rows are cut to 8192.
  const size_t size = std::clamp(rows.size() * kWordBytes, kWordBlockMin, kWordBlockMax);
  size_t used = 0;
  for (int32_t row : rows) {
    std::string word;
    if (!KbFieldText(gsv, table, field, row, &word)) return false;
    // One byte of the room left is kept for the terminating zero, so a long word is cut rather
    // than refused. The subtraction cannot wrap, because the loop ends as soon as one byte or less
    // remains.
    word.resize(std::min(word.size(), size - used - 1));
    used += word.size() + 1;
    out->push_back(std::move(word));
    if (size - used <= 1) {
      // With five words read when the block fills up, three are kept. Callers must therefore take
      // the length from the vector and not from the number of rows they asked for.
      out->resize(out->size() >= 2 ? out->size() - 2 : 0);
      break;
    }
  }
  return true;
}

template <typename R>
R* NewResult(Gsv* gsv) {
  // The free functions test pointers that may never have been set after an early failure, so this
  // code relies on API_alloc giving zeroed memory. The size is passed a second time where
  // SrkAssistNew passes its kind constant.
  auto* r = static_cast<R*>(API_alloc(gsv, sizeof(R), static_cast<int32_t>(sizeof(R))));
  if (r == nullptr) gsv->api_error = kSrkNoMemory;
  return r;
}

// Calls the completion callback of a record, then gives the status back.
template <typename Request>
int Complete(Gsv* gsv, const Request* request, void* result, int status) {
  // The callback is told of failures too, with a null result and the status cut to a short. It
  // runs inside ApiRun, before the API call returns to the application.
  if (request->done != nullptr) {
    API_invoke(gsv, 10, reinterpret_cast<void*>(request->done), request->done_argument,
               reinterpret_cast<intptr_t>(result), 0, 0, static_cast<short>(status));
  }
  return status;
}

void WordsFree(Gsv* gsv, SrkAssistWordList* w) {
  if (w == nullptr) return;
  // A count of -1 marks an answer without a list and must not reach the free loop as a length.
  FreeTexts(gsv, w->words, std::max(w->count, 0));
  FreeText(gsv, w->pattern);
  API_free(gsv, w);
}

void ExpansionFree(Gsv* gsv, SrkAssistExpansion* e) {
  if (e == nullptr) return;
  FreeTexts(gsv, e->words, e->count);
  if (e->word_sources != nullptr) HEAP_free_huge(gsv, gsv->heap, e->word_sources);
  FreeText(gsv, e->term);
  API_free(gsv, e);
}

void RelationsFree(Gsv* gsv, SrkAssistRelationSet* r) {
  if (r == nullptr) return;
  if (r->graph != nullptr) KbGraphFree(gsv, r->graph);
  FreeText(gsv, r->term);
  FreeText(gsv, r->second);
  API_free(gsv, r);
}

// Frees the assist and its two arrays but does not unlink it. The caller must have taken it off
// the session's list, or never have put it there. The collections and links in the arrays are not
// owned and stay untouched.
void AssistRelease(Gsv* gsv, SrkAssist* a) {
  if (a->collections != nullptr) HEAP_free_huge(gsv, gsv->heap, a->collections);
  if (a->sources != nullptr) HEAP_free_huge(gsv, gsv->heap, a->sources);
  API_free(gsv, a);
}

// The words of a knowledge-base source: a window of its names.
int KbWords(Gsv* gsv, SrkAssist* a, KbLink* link, const SrkAssistWordRequest* r, const char* pattern,
            SrkAssistWordList* w) {
  KbBrowseRequest browse{0, static_cast<uint32_t>(r->kind == kAssistWildcard ? kAssistWildcard : r->kind),
                         r->position, r->before, r->maximum};
  KbBrowseResult found{};
  const int status = KbTableBrowse(gsv, link->file, pattern, &browse, &found);
  // Status 1 is not an error here: the caller gets a valid result whose count of -1 says that
  // there is no list. Other non-zero values become -2.
  if (status == 1) {
    w->count = -1;
    return 0;
  }
  if (status != 0) return -2;
  // The names are copied because the browse result is freed before they are exported.
  std::vector<std::string> names(found.names, found.names + found.count);
  KbBrowseResultFree(gsv, &found);
  w->rows = static_cast<int32_t>(found.total);
  w->kind = static_cast<int32_t>(found.kind);
  w->start = found.start;
  w->span = found.length;
  w->index = found.key_index;
  w->words = Export(gsv, a->session, names);
  if (w->words == nullptr && !names.empty()) return -2;
  w->count = static_cast<int32_t>(names.size());
  return 0;
}

}  // namespace

// Replaces what the assist works on. The collections are settled before the sources, because the
// word list's orders are offered only when a word source is known. kSrkAssistKeep leaves the
// collections and the word source as they are; for the sources it is refused, so they are rebuilt
// on each call.
int AssistSet(Gsv* gsv, SrkAssist* a, const SrkAssistSetup* setup) {
  // The counts come from the record, so its arrays must be there for them.
  if ((setup->collection_count != 0 && setup->collection_count != kSrkAssistKeep &&
       setup->collections == nullptr) ||
      (setup->source_count != 0 && setup->sources == nullptr) || setup->source_count == kSrkAssistKeep) {
    return kSrkBadArg;
  }
  a->user = setup->user;
  if (setup->collection_count != kSrkAssistKeep) {
    std::vector<Coll*> gathered;
    // Gathering comes before the old array is freed, so a bad handle in the set-up leaves the
    // previous collections in place.
    if (const int r = Gather(gsv, a, setup, &gathered); r != 0) return r;
    if (a->collections != nullptr) HEAP_free_huge(gsv, gsv->heap, a->collections);
    a->collections = nullptr;
    a->collection_count = 0;
    // A count of 0 means all of the session's collections. They are then used only to find the
    // word source and are not stored, so the assist keeps an empty array.
    if (setup->collection_count != 0) {
      a->collections = AllocArray<Coll*>(gsv, gathered.size());
      if (a->collections == nullptr) return -2;
      std::copy(gathered.begin(), gathered.end(), a->collections);
      a->collection_count = static_cast<uint16_t>(gathered.size());
    }
    a->word_source = nullptr;
    // The first usable collection wins, in the order gathered. Later ones are not even opened.
    for (Coll* c : gathered) {
      if (Usable(c)) {
        a->word_source = c;
        break;
      }
    }
  }
  std::vector<intptr_t> sources;
  if (setup->source_count == 0) {
    KbLink** links = nullptr;
    const int n = KbSessionLinks(gsv, a->session, &links);
    for (int i = 0; i < n; i++) sources.push_back(reinterpret_cast<intptr_t>(links[i]));
  } else {
    for (uint16_t i = 0; i < setup->source_count; i++) {
      if (!ApiLive(setup->sources[i], kSrkKbLink)) return kSrkBadRecord;
      sources.push_back(reinterpret_cast<intptr_t>(setup->sources[i]));
    }
  }
  // The word list's orders go behind the links. AssistExpand depends on this order when it stops
  // at the first of them. The case, stem and sound orders are added only if the list has the field
  // for them.
  if (CollAssist* list = WordList(a); list != nullptr && list->wordlist != nullptr) {
    sources.push_back(kAssistWordOrder);
    if (list->f_case >= 0) sources.push_back(kAssistCaseOrder);
    if (list->f_stem >= 0) sources.push_back(kAssistStemOrder);
    if (list->f_sound >= 0) sources.push_back(kAssistSoundOrder);
  }
  // The new array is complete before the old one is freed, so running out of memory here keeps the
  // former sources.
  auto* array = AllocArray<intptr_t>(gsv, sources.size());
  if (array == nullptr) return -2;
  std::copy(sources.begin(), sources.end(), array);
  if (a->sources != nullptr) HEAP_free_huge(gsv, gsv->heap, a->sources);
  a->sources = array;
  a->source_count = static_cast<uint16_t>(sources.size());
  return 0;
}

// Returns a window or the wildcard matches of one source. A link is answered by KbWords,
// kAssistWordOrder by the collection's word list; for the other negative sources the result comes
// back with count -1 and status 0. On failure the partly built result is freed and out stays null.
int AssistWords(Gsv* gsv, SrkAssist* a, const SrkAssistWordRequest* r, SrkAssistWordList** out) {
  *out = nullptr;
  auto* w = NewResult<SrkAssistWordList>(gsv);
  if (w == nullptr) return -2;
  w->assist = a;
  w->user = r->user;
  w->source = r->source;
  w->kind = r->kind;
  w->index = -1;
  w->count = -1;
  char* pattern = r->pattern != nullptr ? SesImport(gsv, a->session, r->pattern) : nullptr;
  int status = r->pattern != nullptr && pattern == nullptr ? -2 : 0;
  // The result carries the pattern after its way through import and export, as a text of its own,
  // so it does not depend on the caller's buffer.
  if (status == 0 && r->pattern != nullptr && (w->pattern = SesExport(gsv, a->session, pattern)) == nullptr)
    status = -2;
  if (status == 0 && !IsPseudo(r->source)) {
    auto* link = reinterpret_cast<KbLink*>(r->source);
    status = ApiLive(link, kSrkKbLink) ? KbWords(gsv, a, link, r, pattern, w) : kSrkBadRecord;
  } else if (status == 0 && r->source == kAssistWordOrder) {
    // A word list that cannot be opened counts as one with no rows and gives an empty answer,
    // where AssistExpand and AssistRelations return -2.
    CollAssist* list =
        a->word_source != nullptr && CollAssistOpen(a->word_source) == 0 ? WordList(a) : nullptr;
    const int32_t rows = list != nullptr && list->wordlist != nullptr ? list->wordlist_words : 0;
    w->rows = rows;
    // A maximum of 0 asks for the default number. The cap at rows also keeps the window below from
    // starting before row 0.
    const int32_t maximum = std::min<int32_t>(r->maximum == 0 ? kAssistDefaultWords : r->maximum, rows);
    // Kind 0 leaves the choice to the pattern: it is matched as a wildcard only if STR_wildcheck
    // returns 0, and otherwise looked up as a place in the list.
    const bool wildcard = pattern != nullptr && (r->kind == kAssistWildcard ||
                                                 (r->kind == 0 && STR_wildcheck(gsv, pattern, 0, 0) == 0));
    std::vector<std::string> words;
    if (rows <= 0 || maximum <= 0) {
      // the empty answer
    } else if (wildcard) {
      int32_t* found = nullptr;
      if (FwWordLookup(gsv, list->wordlist, list->f_word, pattern, nullptr, &found, kFwMatchWildcard) != 0) {
        status = -2;
      } else if (found != nullptr && found[0] > 0) {
        // found[0] holds the number of matches and the row numbers follow from found[1]. With 50
        // matches and a maximum of 20, rows found[1] to found[20] are read.
        std::vector<int32_t> take(found + 1, found + 1 + std::min(found[0], maximum));
        if (!ReadWords(gsv, list->wordlist, list->f_word, take, &words)) status = -2;
        w->kind = kAssistWildcard;
        w->span = 1000;
        w->count = 0;
      }
      if (found != nullptr) HEAP_free_huge(gsv, gsv->heap, found);
    } else {
      int32_t at = 0;
      bool equal = false;
      if (pattern != nullptr) {
        status = KbFieldPlace(gsv, list->wordlist, list->f_word, rows, pattern, &at, &equal);
      } else {
        // The position is in thousandths of the list: 500 in a list of 300 words gives row 150. A
        // position of 1000 gives one past the last row, which the shift below brings back. The
        // product is taken in 64 bits so that long lists do not overflow.
        at = static_cast<int32_t>(static_cast<int64_t>(std::min<uint16_t>(r->position, 1000)) * rows / 1000);
      }
      int32_t before = std::min<int32_t>(r->before, at);
      int32_t start = at - before;
      // A window that would run past the end is moved back so that it stays full. With 100 rows,
      // place 95, 5 before and a maximum of 20, start is 90 and goes back 10 to 80; before grows
      // to 15, which still points at row 95.
      if (start + maximum > rows) {
        const int32_t back = std::min(start, start + maximum - rows);
        start -= back;
        before += back;
      }
      std::vector<int32_t> take;
      for (int32_t i = start; i < std::min(rows, start + maximum); i++) take.push_back(i);
      if (status == 0 && !ReadWords(gsv, list->wordlist, list->f_word, take, &words)) status = -2;
      w->kind = kAssistWindow;
      // Start and span are thousandths of the list, rounded down: 20 words from row 80 of 100 give
      // 800 and 200. Rows is above 0 in this branch, so the divisions are valid.
      w->start = static_cast<uint16_t>(static_cast<int64_t>(start) * 1000 / rows);
      w->span = static_cast<uint16_t>(static_cast<int64_t>(words.size()) * 1000 / rows);
      // The index counts from the start of the window and is given only when the pattern itself is
      // in the list; a mere neighbouring place gives -1.
      w->index = equal ? before : -1;
      w->count = 0;
    }
    // A count of 0 set above marks that there is a list to export. Without rows or without
    // wildcard matches it is still -1, and words stays null.
    if (status == 0 && w->count == 0) {
      w->words = Export(gsv, a->session, words);
      if (w->words == nullptr) status = -2;
      w->count = w->words != nullptr ? static_cast<int32_t>(words.size()) : 0;
    }
  }
  FreeText(gsv, pattern);
  if (status != 0) {
    WordsFree(gsv, w);
    return status;
  }
  *out = w;
  return 0;
}

// Collects the words that each source offers for a term, remembering in a parallel array which
// source gave each one. Sources named in the request replace the assist's own for this call only.
int AssistExpand(Gsv* gsv, SrkAssist* a, const SrkAssistExpandRequest* r, SrkAssistExpansion** out) {
  *out = nullptr;
  if (r->term == nullptr) return kSrkMissingArg;
  if (r->source_count != 0 && r->sources == nullptr) return kSrkBadArg;
  const char* text = r->term;
  int mode = kModeWord;
  // A letter and a colon in front choose the mode, and other letters are refused. A plain term
  // with a colon in second place therefore needs a prefix: "N:a:b" looks up "a:b", while "a:b"
  // fails.
  if (text[0] != 0 && text[1] == ':') {
    switch (text[0]) {
      case 'C':
      case 'c':
        mode = kModeContains;
        break;
      case 'N':
      case 'n':
        mode = kModeWord;
        break;
      case 'P':
      case 'p':
        mode = kModeParts;
        break;
      default:
        return kSrkBadArg;
    }
    text += 2;
  }
  char* term = SesImport(gsv, a->session, text);
  if (term == nullptr) return -2;
  auto* e = NewResult<SrkAssistExpansion>(gsv);
  if (e == nullptr) {
    FreeText(gsv, term);
    return -2;
  }
  e->assist = a;
  e->term = SesExport(gsv, a->session, term);
  std::vector<std::string> words;
  std::vector<intptr_t> from;
  const int32_t maximum = r->maximum;
  auto add = [&](const std::string& word, intptr_t source) {
    words.push_back(word);
    from.push_back(source);
  };
  const uint16_t count = r->source_count != 0 ? r->source_count : a->source_count;
  const intptr_t* sources = r->source_count != 0 ? r->sources : a->sources;
  int status = e->term != nullptr ? 0 : -2;
  bool opened = false;
  for (uint16_t i = 0; status == 0 && i < count; i++) {
    const intptr_t source = sources[i];
    if (!IsPseudo(source)) {
      auto* link = reinterpret_cast<KbLink*>(source);
      if (!ApiLive(link, kSrkKbLink)) {
        status = kSrkBadRecord;
      } else if (mode == kModeWord) {
        if (KbRowExists(gsv, link, term) == 0) add(term, source);
      } else {
        int n = 0;
        char** found = nullptr;
        // The maximum holds across all sources. With a maximum of 10 and 7 words collected, left
        // is 3, the find is given a limit of 4 and the loop below adds at most 3.
        const int left = std::max<int32_t>(maximum - static_cast<int32_t>(words.size()), 0);
        if (left == 0) continue;
        if (KbTableFind(gsv, link, term, mode == kModeContains ? kFindContains : kFindParts, left + 1, &n,
                        &found) != 0) {
          status = -2;
          break;
        }
        for (int k = 0; k < n && static_cast<int32_t>(words.size()) < maximum; k++) add(found[k], source);
        StrListFree(gsv, found, n);
      }
      continue;
    }
    // Links come first in the assist's own array, so stopping here passes over none of its links.
    if (mode != kModeWord) break;  // the word list has no relations to offer
    if (source <= -5) continue;
    // The word list is opened at most once per call, and only when a source needs it, so an
    // expansion through links alone works without a word source.
    if (!opened) {
      if (a->word_source == nullptr || CollAssistOpen(a->word_source) != 0) {
        status = -2;
        break;
      }
      opened = true;
    }
    CollAssist* list = WordList(a);
    if (list == nullptr || list->wordlist == nullptr) continue;
    int32_t at = 0;
    bool equal = false;
    if (KbFieldPlace(gsv, list->wordlist, list->f_word, list->wordlist_words, term, &at, &equal) != 0) {
      status = -2;
    } else if (equal) {
      // Each order that reaches this point makes the same lookup, so a word in the list is offered
      // once per order. With two such orders and a maximum of 1, offered becomes 2 and one word is
      // added.
      e->offered++;
      if (e->offered <= maximum) add(term, source);
    }
  }
  FreeText(gsv, term);
  if (status == 0) {
    e->words = Export(gsv, a->session, words);
    e->word_sources = AllocArray<intptr_t>(gsv, from.size());
    if (e->words == nullptr || e->word_sources == nullptr) {
      status = -2;
    } else {
      std::copy(from.begin(), from.end(), e->word_sources);
      e->count = static_cast<int32_t>(words.size());
      // The capacity is the count rounded up to a multiple of 16: 17 words give 32, 16 give 16 and
      // none give 0. The arrays themselves are allocated for the count.
      e->capacity = static_cast<int32_t>((words.size() + kArrayGrowth - 1) / kArrayGrowth * kArrayGrowth);
    }
  }
  if (status != 0) {
    ExpansionFree(gsv, e);
    return status;
  }
  *out = e;
  return 0;
}

// Builds the graph of a term's relations in one source. If both texts are given, the term leads
// the search and the second is only carried into the result; the second is searched for when there
// is no term.
int AssistRelations(Gsv* gsv, SrkAssist* a, const SrkAssistRelationRequest* r, SrkAssistRelationSet** out) {
  *out = nullptr;
  if (r->source == -5 || r->source == -6) return -2;
  const char* given = r->term != nullptr ? r->term : r->second;
  if (given == nullptr) return kSrkMissingArg;
  char* text = SesImport(gsv, a->session, given);
  if (text == nullptr) return -2;
  auto* rel = NewResult<SrkAssistRelationSet>(gsv);
  int status = rel != nullptr ? 0 : -2;
  if (status == 0) {
    rel->assist = a;
    rel->source = r->source;
    if (r->term != nullptr && (rel->term = SesExport(gsv, a->session, text)) == nullptr) status = -2;
    if (r->second != nullptr && (rel->second = SesExport(gsv, a->session, r->second)) == nullptr) status = -2;
  }
  KbGraphRequest request;
  if (status == 0 && IsPseudo(r->source)) {
    // The assists must be opened before WordList is asked, since it only reports what is open.
    if (a->word_source == nullptr || CollAssistOpen(a->word_source) != 0 || WordList(a) == nullptr) {
      status = -2;
    } else {
      request.kind = static_cast<int>(r->source);
      request.topic = text;
      request.words = WordList(a)->wordlist;
    }
  } else if (status == 0) {
    auto* link = reinterpret_cast<KbLink*>(r->source);
    // Source 0 is allowed and means no particular link, so the liveness check is skipped and the
    // graph request goes out with a null link.
    if (r->source != 0 && !ApiLive(link, kSrkKbLink)) {
      status = kSrkBadRecord;
    } else {
      request.link = r->source != 0 ? link : nullptr;
      if (r->term != nullptr) {
        request.topic = text;
      } else {
        request.text = text;
      }
    }
  }
  if (status == 0) {
    const int g = KbGraphRun(gsv, a->session, &request, &rel->graph);
    // Zero and all positive values of KbGraphRun count as success and become 0. An unknown link is
    // reported as a bad argument, other failures as -2.
    status = g >= 0 ? 0 : (g == kKbGraphUnknownLink ? kSrkBadArg : -2);
  }
  FreeText(gsv, text);
  if (status != 0) {
    RelationsFree(gsv, rel);
    return status;
  }
  *out = rel;
  return 0;
}

// Frees all assists of a session. The list head is cleared first, and next is read before each
// release because the release frees the node that holds it.
void AssistSessionRelease(Gsv* gsv, SrkSession* session) {
  auto* a = static_cast<SrkAssist*>(session->assists);
  session->assists = nullptr;
  while (a != nullptr) {
    SrkAssist* next = a->next;
    AssistRelease(gsv, a);
    a = next;
  }
}

// Removes a collection from the assists of all sessions, so that none keeps a pointer to it. Both
// arrays are closed up in place, in their old order, and only the counts shrink. No other word
// source is chosen: the assist has none until AssistSet picks one.
void AssistCollectionGone(TaskRoot* root, Coll* coll) {
  if (root == nullptr) return;
  for (uint16_t i = 0; i < root->sessions.count; i++) {
    auto* s = static_cast<SrkSession*>(root->sessions.items[i]);
    for (auto* a = s != nullptr ? static_cast<SrkAssist*>(s->assists) : nullptr; a != nullptr; a = a->next) {
      if (a->word_source == coll) {
        a->word_source = nullptr;
        // The word list's orders go with it.
        uint16_t kept = 0;
        for (uint16_t k = 0; k < a->source_count; k++) {
          if (!IsPseudo(a->sources[k])) a->sources[kept++] = a->sources[k];
        }
        a->source_count = kept;
      }
      uint16_t kept = 0;
      for (uint16_t k = 0; k < a->collection_count; k++) {
        if (a->collections[k] != coll) a->collections[kept++] = a->collections[k];
      }
      a->collection_count = kept;
    }
  }
}

namespace {

bool AssistLive(const SrkAssist* a) { return ApiLive(a, kSrkAssist) && a->session != nullptr; }
TaskRoot* RootOf(const SrkAssist* a) { return a->session->root; }

template <typename T>
bool SizeIs(const T* result) {
  return result != nullptr && result->size == sizeof(T);
}

}  // namespace

extern "C" {

// The assist joins the session's list only after AssistSet has succeeded, so on failure it can be
// released without unlinking. New assists go to the front.
int16_t SrkAssistNew(SrkSession* session, SrkAssist** out, const SrkAssistSetup* setup) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || !ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(setup, sizeof(SrkAssistSetup)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) {
    auto* a = static_cast<SrkAssist*>(API_alloc(gsv, sizeof(SrkAssist), kSrkAssist));
    if (a == nullptr) return -2;
    a->session = session;
    const int r = AssistSet(gsv, a, setup);
    if (r != 0) {
      AssistRelease(gsv, a);
      return r;
    }
    a->next = static_cast<SrkAssist*>(session->assists);
    session->assists = a;
    *out = a;
    return 0;
  });
}

int16_t SrkAssistSet(SrkAssist* assist, const SrkAssistSetup* setup) {
  if (!AssistLive(assist)) return kSrkBadHandle;
  if (ApiRecordCheck(setup, sizeof(SrkAssistSetup)) != 0) return kSrkBadRecord;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) { return AssistSet(gsv, assist, setup); });
}

int16_t SrkAssistFree(SrkAssist* assist) {
  if (!AssistLive(assist)) return kSrkBadHandle;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) {
    // Walking the address of each link instead of the nodes lets the head and a middle entry be
    // removed by the same assignment. An assist that is not in the list is left alone and
    // kSrkNotLinked is returned.
    auto** at = reinterpret_cast<SrkAssist**>(&assist->session->assists);
    while (*at != nullptr && *at != assist) at = &(*at)->next;
    if (*at == nullptr) return static_cast<int>(kSrkNotLinked);
    *at = assist->next;
    AssistRelease(gsv, assist);
    return 0;
  });
}

int16_t SrkAssistGetInfo(SrkAssist* assist, const SrkAssistInfoRequest* request, SrkAssistInfo** out) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || !AssistLive(assist)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkAssistInfoRequest)) != 0) return kSrkBadRecord;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) {
    auto* info = NewResult<SrkAssistInfo>(gsv);
    int status = info != nullptr ? 0 : -2;
    if (status == 0) {
      info->assist = assist;
      info->user = assist->user;
      CollAssist* list = WordList(assist);
      // Reads the word list as it stands and does not open it, so has_words is 0 while the assists
      // are closed.
      info->has_words = list != nullptr && list->wordlist != nullptr && list->wordlist_words > 0 ? 1 : 0;
      if (request->ask_state == kAssistInfoAsk) info->word_source = assist->word_source;
      if (request->ask_sources == kAssistInfoAsk) {
        info->source_count = assist->source_count;
        info->sources = AllocArray<intptr_t>(gsv, assist->source_count);
        // The info is dropped here so that both out and the callback receive null with the status,
        // never a half-filled record.
        if (info->sources == nullptr) {
          API_free(gsv, info);
          info = nullptr;
          status = -2;
        } else {
          std::copy(assist->sources, assist->sources + assist->source_count, info->sources);
        }
      }
    }
    *out = info;
    return Complete(gsv, request, info, status);
  });
}

int16_t SrkAssistInfoFree(SrkAssistInfo* info) {
  if (!SizeIs(info)) return kSrkBadRecord;
  if (!AssistLive(info->assist)) return kSrkBadHandle;
  return ApiRun(RootOf(info->assist), [&](Gsv* gsv) {
    if (info->sources != nullptr) HEAP_free_huge(gsv, gsv->heap, info->sources);
    API_free(gsv, info);
    return 0;
  });
}

int16_t SrkAssistWords(SrkAssist* assist, const SrkAssistWordRequest* request, SrkAssistWordList** out) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || !AssistLive(assist)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkAssistWordRequest)) != 0) return kSrkBadRecord;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) {
    const int status = AssistWords(gsv, assist, request, out);
    // AssistWords sets out to null before it starts and fills it only on success, so it can be
    // passed on here whatever the status. The expand and relation calls rely on the same rule.
    return Complete(gsv, request, *out, status);
  });
}

int16_t SrkAssistWordsFree(SrkAssistWordList* words) {
  if (!SizeIs(words)) return kSrkBadRecord;
  if (!AssistLive(words->assist)) return kSrkBadHandle;
  return ApiRun(RootOf(words->assist), [&](Gsv* gsv) {
    WordsFree(gsv, words);
    return 0;
  });
}

int16_t SrkAssistExpand(SrkAssist* assist, const SrkAssistExpandRequest* request, SrkAssistExpansion** out) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || !AssistLive(assist)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkAssistExpandRequest)) != 0) return kSrkBadRecord;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) {
    const int status = AssistExpand(gsv, assist, request, out);
    return Complete(gsv, request, *out, status);
  });
}

int16_t SrkAssistExpandFree(SrkAssistExpansion* expansion) {
  if (!SizeIs(expansion)) return kSrkBadRecord;
  if (!AssistLive(expansion->assist)) return kSrkBadHandle;
  return ApiRun(RootOf(expansion->assist), [&](Gsv* gsv) {
    ExpansionFree(gsv, expansion);
    return 0;
  });
}

int16_t SrkAssistRelations(SrkAssist* assist, const SrkAssistRelationRequest* request,
                           SrkAssistRelationSet** out) {
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || !AssistLive(assist)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkAssistRelationRequest)) != 0) return kSrkBadRecord;
  return ApiRun(RootOf(assist), [&](Gsv* gsv) {
    const int status = AssistRelations(gsv, assist, request, out);
    return Complete(gsv, request, *out, status);
  });
}

int16_t SrkAssistRelationsFree(SrkAssistRelationSet* relations) {
  if (!SizeIs(relations)) return kSrkBadRecord;
  if (!AssistLive(relations->assist)) return kSrkBadHandle;
  return ApiRun(RootOf(relations->assist), [&](Gsv* gsv) {
    RelationsFree(gsv, relations);
    return 0;
  });
}

}  // extern "C"
