// Document views through the engine interface: a document's text read in
// budgeted pieces, its query hits marked as highlighted words.
//
// A view reads the document's text through the task's gateway by its key
// and cuts it with the engine's built-in tokenizer, so that word positions
// are those of index build; highlighted views (kinds 1, 3 and 129) mark the
// words at the positions of the search's hits in the document.
#ifndef FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_
#define FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_

#include <cstdint>

#include "fulltext/provider/srk_doc.h"

struct Scanner;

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

struct SrkDocViewState;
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

// Releases a view (the interface's release queue calls it too). 0.
int DocViewRelease(Gsv* gsv, SrkDocView* view);

#endif  // FULLTEXT_PROVIDER_SRK_DOC_VIEW_H_
