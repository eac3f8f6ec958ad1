/*
 * Logs each find or replace request, then passes it to the function installed for it, if there is
 * one. Setting the texts also mirrors them and the option flags into the document record.
 */
#include "wordproc/app/find_data.h"

#include <algorithm>
#include <cstring>

namespace scrivane {
namespace {

FindDataCalls g_calls;

// Cuts text to room - 1 bytes so the terminator fits: with room 8, ten characters keep their first
// seven. room must be at least 1, since 0 would wrap around.
void CopyText(char* out, size_t room, const std::string& text) {
  const size_t n = std::min(text.size(), room - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

int32_t Run(const char* name, int32_t (*call)(DocRecord*, FindData*), DocRecord* doc, FindData* data) {
  // Copied before the call runs, so the log shows the request as made even if the call changes
  // data.
  FindDataRequests().push_back({name, *data});
  return call ? call(doc, data) : 0;
}

}  // namespace

void FindDataSetCalls(const FindDataCalls* calls) { g_calls = calls ? *calls : FindDataCalls{}; }

std::vector<FindDataRequest>& FindDataRequests() {
  static std::vector<FindDataRequest> requests;
  return requests;
}

void FindDataSetText(DocRecord* doc, FindData* data, const char* text, const char* replacement) {
  data->text = text ? text : "";
  data->replacement = replacement ? replacement : "";
  if (doc) {
    CopyText(doc->find_text, sizeof doc->find_text, data->text);
    CopyText(doc->replace_text, sizeof doc->replace_text, data->replacement);
    doc->find_match_case = data->match_case;
    doc->find_whole_word = data->whole_word;
    doc->find_backward = data->backward;
  }
  FindDataRequests().push_back({"SetText", *data});
}

int32_t FindDataFindNext(DocRecord* doc, FindData* data) {
  return Run("FindNext", g_calls.find_next, doc, data);
}
int32_t FindDataReplace(DocRecord* doc, FindData* data) { return Run("Replace", g_calls.replace, doc, data); }
int32_t FindDataReplaceAll(DocRecord* doc, FindData* data) {
  return Run("ReplaceAll", g_calls.replace_all, doc, data);
}

void FindDataFree(DocRecord*, FindData* data) {
  if (!data) return;
  FindDataRequests().push_back({"Free", *data});
  delete data;
}

}  // namespace scrivane
