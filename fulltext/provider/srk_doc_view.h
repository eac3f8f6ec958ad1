// Document views through the engine interface: a document's text read in
// budgeted pieces, its query hits marked as highlighted words.
//
// The plain and highlighted views (kinds 0, 1, 128, 129) read the document
// through the task's style record, which follows its "DOCFORMAT" and
// "_STYLE" fields; a document with neither a format nor a "DOC" field is
// read through the task's gateway by its key, as index build reads it. The
// text is cut with the engine's built-in tokenizer, so that word positions
// are those of index build; highlighted views mark the words at the
// positions of the search's hits. A document of the automatic kind is shown
// converted by the "autoicf" filter (kinds 2 and 3, the second with the
// hits' positions after the text), and kind 4 gives the raw text of the
// field the document's filter reads.
#ifndef FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_
#define FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_

#include <cstdint>

#include "fulltext/provider/srk_doc.h"

struct Scanner;
struct Dlst;
struct Coll;

inline constexpr int16_t kSrkElementText = 258;
inline constexpr int16_t kSrkElementHighlight = 313;
inline constexpr int16_t kSrkElementEnd = -1;
inline constexpr int16_t kSrkViewOverBudget = 15;
inline constexpr int32_t kSrkViewBudgetDefault = 4096;
inline constexpr int32_t kSrkViewPieceMax = 1024;

struct SrkDocViewRequest {
  SrkArgHeader header;
  int32_t kind;           // 0, 1, 2, 3, 4, 128, 129
  SrkSearch* search;      // or null
  const char* score_set;  // or null
  int32_t result;         // with a search and no document id
  uint32_t doc_id;        // 0: the search's result
};

inline constexpr int kMsgDocViewNoFilter = -26405;  // Warn: document kind, collection path

struct SrkDocViewState;
struct TokenReader;
struct SrkDocView {
  int32_t type;  // kSrkDocView
  void* release;
  SrkSession* session;
  SrkSearch* search;
  int32_t kind;  // after adjustment
  uint32_t doc_id;
  Coll* collection;
  uint32_t* highlights;  // ascending positions of the hits
  int32_t highlight_count;
  uint16_t flat;  // the hits' positions are word numbers
  uint16_t line;
  uint16_t column;
  uint32_t characters;
  TokenReader* style;   // the style record (kinds 0, 1, 3, 128, 129)
  TokenReader* filter;  // the "autoicf" reader (kinds 2 and 3)
  uint8_t end_reached;
  SrkDocViewState* state;
};

struct SrkDocViewReadRequest {
  SrkArgHeader header;
  int32_t budget;  // 0: 4096; -2: read nothing
  void* completion;
  intptr_t completion_value;
};

struct SrkTextElement {
  int16_t kind;  // 258 text, 313 highlighted word, -1 end
  int16_t word;
  int32_t length;
  char* text;
  int32_t position;  // characters from the document's start (313)
};

struct SrkDocText {
  SrkArgHeader header;
  SrkSession* session;
  SrkDocView* view;
  SrkSearch* search;
  int32_t kind;
  uint32_t doc_id;
  uint16_t element_size;
  int32_t count;
  SrkTextElement* elements;
};

extern "C" {
int16_t SrkDocViewNew(SrkSession* session, SrkDocView** out, const SrkDocViewRequest* request);
int16_t SrkDocViewRead(SrkDocView* view, const SrkDocViewReadRequest* request, SrkDocText** out);
int16_t SrkDocViewReadFree(SrkDocText* text);
int16_t SrkDocViewFree(SrkDocView* view);
}

// The document of a view: the id (from the search's result `result` when
// `id` is 0), its collection and the search's score set name. -13 when the
// search has no result list to take the id from, or when a view that needs
// the score set (`needs_score_set`) has no search; -2 when the result has no
// document.
int DocViewArgs(Gsv* gsv, uint32_t* id, const char** score_set, Coll** collection, SrkSearch* search,
                int32_t result, bool needs_score_set);
// The kind of the collection's documents, from its first document read and
// kept in the collection: 1 a plain document field ("DOC"), 2 the automatic
// filter, 3 a named filter, 4 a zone stream; *filter names the field the
// document's filter reads. -26405 is posted when a kind other than 4 names
// no filter.
int DocViewStyle(Gsv* gsv, Dlst* list, int32_t row, const char** filter);

// Releases a view (the interface's release queue calls it too). 0.
int DocViewRelease(Gsv* gsv, SrkDocView* view);

#endif  // FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_
