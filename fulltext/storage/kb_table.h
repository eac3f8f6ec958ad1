// What the knowledge-base gateways share: the "KB" table's two fields, the
// positional window of a browse, and the result records their Find, Browse
// and Read entries hand out and free.
//
// Every result here is a task heap block owned by the gateway until its Free
// entry; the builders leave nothing allocated when they fail (null, -2).
#ifndef FULLTEXT_STORAGE_KB_TABLE_H_
#define FULLTEXT_STORAGE_KB_TABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/gateway.h"

inline constexpr char kKbTableName[] = "KB";
inline constexpr char kKbNameField[] = "NAME";
inline constexpr char kKbExpansionFieldName[] = "EXPANSION";
inline constexpr char kKbRootName[] = "$ROOT";

// Statuses of the knowledge-base entries.
inline constexpr int kKbGwOk = 0;
inline constexpr int kKbGwFail = -2;
inline constexpr int kKbGwSize = -10;
inline constexpr int kKbGwNothing = 1;  // nothing to browse

// Find kinds, browse pattern kinds and result kinds.
inline constexpr uint32_t kKbFindText = 1;
inline constexpr uint32_t kKbFindExpansions = 2;
inline constexpr uint32_t kKbPatternWildcard = 11;
inline constexpr uint32_t kKbResultWindow = 10;
inline constexpr uint32_t kKbResultWildcard = 11;
inline constexpr uint32_t kKbDefaultWindow = 128;

// The field lists: NAME then EXPANSION (0x1000 bytes in the thesaurus
// gateway, 0x800 in the others).
extern const GatewayFieldDesc* const kKbThesFields[];
extern const GatewayFieldDesc* const kKbTextFields[];
inline constexpr int kKbFieldCount = 2;
enum KbField { kKbFieldName, kKbFieldExpansion };
// The field a name stands for (collating compare), or -1.
int KbFieldOf(Gsv* gsv, const char* name);
// The fields a read request names, after its checks (at least one row, at
// most 65535, keys and names present): 0, or kKbGwFail. With `strict` a
// field that is neither NAME nor EXPANSION fails; else it is -1 here.
int KbReadFields(Gsv* gsv, const GwReadRequest* request, bool strict, std::vector<int>* fields);
// Fills the positional-window answer of a browse over `total` rows.
void KbWindowAnswer(GwBrowseResult* result, int64_t total, int64_t start, int32_t index, bool found);
// A text field's value at a row as text (cut at its first NUL); false when
// the read fails. These two belong to the table layer (kb_fields.cc).
struct SdbTable;
bool KbFieldText(Gsv* gsv, SdbTable* table, int field, int32_t row, std::string* out);
// The row of `key` among the first `rows` rows of a text field sorted by
// the session's word compare (*found), or the row it would take. 0, or -2
// on a failed read.
int KbFieldPlace(Gsv* gsv, SdbTable* table, int field, int32_t rows, const char* key, int32_t* row,
                 bool* found);

// What every gateway entry does first: its context, and its argument record
// when the record's size word is right (else null).
inline Gsv* KbContext(intptr_t context) { return reinterpret_cast<Gsv*>(context); }
template <typename T>
const T* KbRecord(intptr_t value) {
  const auto* r = reinterpret_cast<const T*>(value);
  return r != nullptr && r->header.size == sizeof(T) ? r : nullptr;
}
// An entry function as a table word.
inline void* KbEntry(long (*f)(intptr_t, intptr_t)) { return reinterpret_cast<void*>(f); }
inline void* KbEntry(long (*f)(intptr_t, intptr_t, intptr_t)) { return reinterpret_cast<void*>(f); }
inline void* KbEntry(long (*f)(intptr_t, intptr_t, intptr_t, intptr_t)) { return reinterpret_cast<void*>(f); }

// The owner state of a knowledge-base gateway session (SessionNew's
// owner_state) is the knowledge base's path, a text that outlives the
// session.

// The positional window over `total` rows around `row` (the key's row, or
// the row a position in thousandths gives): *start the first row, *index the
// key's place in the window, *count the rows it holds. 0, or kKbGwNothing
// when the window is empty.
int KbWindowPlace(int64_t total, int64_t row, int64_t before, int64_t window, int64_t* start, int32_t* index,
                  int64_t* count);

// A browse result over names, each in its own block (the key copied too;
// null stays null). Freed with KbBrowseFree. The first 12 bytes stay zero.
GwBrowseResult* KbBrowseNew(Gsv* gsv, const std::vector<std::string>& names, const char* key);
// A browse result whose names lie packed in one block that names[0]
// addresses: 16 bytes per requested row, 1024 to 8192 bytes; a name gets
// the room left, and when fewer than 2 bytes remain after one the list
// ends and the last two names read are dropped. Freed with
// KbBrowsePackedFree.
GwBrowseResult* KbBrowsePacked(Gsv* gsv, const std::vector<std::string>& names, const char* key,
                               int64_t requested);
int KbBrowseFree(Gsv* gsv, GwBrowseResult* result);
int KbBrowsePackedFree(Gsv* gsv, GwBrowseResult* result);
// A find result over names (total as given). Freed with KbFindFree.
GwFindResult* KbFindNew(Gsv* gsv, uint32_t total, const std::vector<std::string>& names);
int KbFindFree(Gsv* gsv, GwFindResult* result);
// A read result of rows x fields values; a null value stays null. Freed
// with KbReadFree.
GwReadResult* KbReadNew(Gsv* gsv, uint16_t rows, uint16_t fields,
                        const std::vector<const std::string*>& values);
int KbReadFree(Gsv* gsv, GwReadResult* result);
// The info of kind 11 (the field list) or of any other kind (no fields),
// and its release (-10 for a record of the wrong size).
int KbInfoNew(Gsv* gsv, const GwInfoRequest* request, const GatewayFieldDesc* const* fields,
              GwTableInfo** out);
int KbInfoFree(Gsv* gsv, GwTableInfo* info);

// The gateway entries that give back an info, a read or a find result: the
// same in every knowledge-base gateway.
long KbInfoFreeEntry(intptr_t context, intptr_t table, intptr_t info);
long KbReadFreeEntry(intptr_t context, intptr_t table, intptr_t result);
long KbFindFreeEntry(intptr_t context, intptr_t table, intptr_t result);

#endif  // FULLTEXT_STORAGE_KB_TABLE_H_
