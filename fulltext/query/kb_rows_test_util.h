// A knowledge-base gateway over rows in memory: each key's "EXPANSION" text
// comes from the map that g_rows points at while a test runs.
#ifndef FULLTEXT_QUERY_KB_ROWS_TEST_UTIL_H_
#define FULLTEXT_QUERY_KB_ROWS_TEST_UTIL_H_

#include <map>
#include <string>

#include "fulltext/query/kb_gateway.h"
#include "fulltext/runtime/heap.h"

namespace {

// A knowledge-base file in memory: rows of "EXPANSION" texts.
std::map<std::string, std::string>* g_rows = nullptr;
const KbGatewayOps kRowsOps = {
    [](Gsv*, const char*, const char*, const char*, void** session) {
      *session = g_rows;
      return 0;
    },
    [](Gsv*, void*) { return 0; },
    [](Gsv*, void* session, const char*, void** table) {
      *table = session;
      return 0;
    },
    [](Gsv*, void*) { return 0; },
    [](Gsv* gsv, void* table, const char* key, const char*, char** text) {
      auto& rows = *static_cast<std::map<std::string, std::string>*>(table);
      auto it = rows.find(key);
      *text = it != rows.end() ? HEAP_strdup(gsv, gsv->heap, it->second.c_str(), kColourDefault) : nullptr;
      return 0;
    },
    [](Gsv*, void*, const char*, const char*, const char*) { return -2; },
    [](Gsv*, void* table, const char* key) {
      return static_cast<std::map<std::string, std::string>*>(table)->count(key) != 0 ? 0 : 1;
    },
    [](Gsv*, void*, const char*) { return -2; },
    [](Gsv*, void*, int, const char*, intptr_t, int* count, char*** texts) {
      *count = 0;
      *texts = nullptr;
      return -2;
    },
    nullptr,  // no browse
};

}  // namespace

#endif  // FULLTEXT_QUERY_KB_ROWS_TEST_UTIL_H_
