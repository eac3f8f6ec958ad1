// The find data the main frame hands the Find and Replace dialog's requests
// to: the search and replacement texts, match case, whole word and the
// direction. The searching itself belongs to the writing tools, which
// install it through FindDataSetCalls at start-up; every request is also
// recorded (FindDataRequests), and without the calls it finds nothing.
#ifndef WORDPROC_APP_FIND_DATA_H_
#define WORDPROC_APP_FIND_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"

namespace scrivane {

struct FindData {
  std::string text;
  std::string replacement;
  uint8_t match_case = 0;
  uint8_t whole_word = 0;
  uint8_t backward = 0;  // 0 down, 1 up
};

// The searches the writing tools supply (each answers what it found or
// replaced).
struct FindDataCalls {
  int32_t (*find_next)(DocRecord* doc, FindData* data) = nullptr;
  int32_t (*replace)(DocRecord* doc, FindData* data) = nullptr;
  int32_t (*replace_all)(DocRecord* doc, FindData* data) = nullptr;
};
void FindDataSetCalls(const FindDataCalls* calls);

// Takes the texts into the find data and the document (its Find Again).
void FindDataSetText(DocRecord* doc, FindData* data, const char* text, const char* replacement);
int32_t FindDataFindNext(DocRecord* doc, FindData* data);
int32_t FindDataReplace(DocRecord* doc, FindData* data);
int32_t FindDataReplaceAll(DocRecord* doc, FindData* data);
// Frees the find data (the dialog closed).
void FindDataFree(DocRecord* doc, FindData* data);

// What was asked, in order: the call's name and the data it was given.
struct FindDataRequest {
  std::string call;
  FindData data;
};
std::vector<FindDataRequest>& FindDataRequests();

}  // namespace scrivane

#endif  // WORDPROC_APP_FIND_DATA_H_
