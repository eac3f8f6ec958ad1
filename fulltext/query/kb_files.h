// Knowledge-base files that sessions attach (`KbLink`, engine object type
// 10), shared per canonical path through one `KbFile`, their rows through the
// file's gateway table "KB", and the expansion lists kept in those rows.
//
// Gateways are called through `KbGatewayOps`, which the layer that owns the
// gateway client installs at start-up (KbSetGatewayOps); without it no file
// can be attached.
#ifndef FULLTEXT_QUERY_KB_FILES_H_
#define FULLTEXT_QUERY_KB_FILES_H_

#include <cstdint>

#include "fulltext/query/kb_registry.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kApiMissingText = -13;
inline constexpr int kApiReadOnly = -32;
inline constexpr int kKbGatewayReadOnly = 13;         // session_new: read-only access
inline constexpr int kMsgKbExpansionParent = -26551;  // (parent)
inline constexpr int kMsgKbExpansionKey = -26552;     // (key)
inline constexpr int kKbTextLimit = 8192;             // bytes of a row text read
inline constexpr const char kKbExpansionField[] = "EXPANSION";
inline constexpr const char kKbRootKey[] = "$ROOT";

// The gateway calls a knowledge-base file needs. Statuses are the gateway's
// (0 success); session_new gives 0 for a read-write and 13 for a read-only
// session of the knowledge base at `path` (the file's canonical path, which
// lives as long as the session).
struct KbGatewayOps {
  int (*session_new)(Gsv* gsv, const char* gateway, const char* description, const char* path,
                     void** session);
  int (*session_free)(Gsv* gsv, void* session);
  int (*table_new)(Gsv* gsv, void* session, const char* name, void** table);
  int (*table_free)(Gsv* gsv, void* table);
  // The first value of a field of a row into a task heap text (HEAP_alloc;
  // null when the row or the value is missing).
  int (*read)(Gsv* gsv, void* table, const char* key, const char* field, char** text);
  int (*update)(Gsv* gsv, void* table, const char* key, const char* field, const char* text);
  // 0 when the row exists, 1 when it does not.
  int (*exist)(Gsv* gsv, void* table, const char* key);
  int (*remove)(Gsv* gsv, void* table, const char* key);
  // "TableFind" with {16, 0x0120, mode, text, value}: the texts found, freed
  // by the caller with StrListFree.
  int (*find)(Gsv* gsv, void* table, int mode, const char* text, intptr_t value, int* count, char*** texts);
  // "TableBrowse" with the request's fields and `text` as its key: the
  // answer's fields into `out`, its names as task heap texts in `names`,
  // freed by the caller with StrListFree. 1 when there is nothing to browse.
  int (*browse)(Gsv* gsv, void* table, const char* text, const struct KbBrowseRequest* request,
                struct KbBrowseResult* out, char*** names);
};
void KbSetGatewayOps(const KbGatewayOps* ops);

// One file shared by every link that attached it.
struct KbFile {
  int16_t uses;
  KbLink* links;  // chain through next_in_file
  char* path;     // canonical
  char* default_name;
  int32_t read_only;  // the gateway session reported read-only access
  void* session;      // the gateway session
  void* table;        // its table "KB"
};

// What KbAttach takes.
struct KbAttachRequest {
  intptr_t app_word;
  const char* path;
  const char* name;  // null or the text (intptr_t)-2: the file's default name
};
inline const char* KbDefaultNameMark() { return reinterpret_cast<const char*>(static_cast<intptr_t>(-2)); }

// Shares the file of `path` with the links the task has (paths compared
// canonically and without case) or opens it through its gateway. 0 or -2.
int KbOpen(Gsv* gsv, void* session, KbFile** out, KbLink* link, const char* path);
// Attaches a file for a session: a list file (".kbm" or "@path") attaches
// every entry and gives no link. The name (else the file's default name)
// must pass KbLinkNameCheck (-14). 0, -2 or -14.
int KbAttach(Gsv* gsv, void* session, KbLink** out, const KbAttachRequest* request);
// Drops the link's use of its file, takes it out of its session and the task,
// and frees it.
int KbDetach(Gsv* gsv, KbLink* link);
// The links of a session (newest first in the chain; in attach order here).
int KbSessionLinks(Gsv* gsv, void* session, KbLink*** links);
// Sets a link's name: null leaves it, the mark gives the default name, an
// empty text is -14, another text is checked. 0 or -14.
int KbLinkRename(Gsv* gsv, KbLink* link, const char* name);

// What a link tells about itself (engine object type 28): its texts are
// exported through the session's character map.
inline constexpr int32_t kKbInfoType = 28;
struct KbInfo {
  int32_t type;  // kKbInfoType
  void* session;
  KbLink* link;
  intptr_t app_word;
  char* path;
  char* name;
  int32_t kind;  // 11 read-only file, 10 otherwise
};
struct Charmap;
// Makes the information record of a link (map null: texts copied). 0 or -2.
int KbInfoMake(Gsv* gsv, KbLink* link, Charmap* map, KbInfo** out);
void KbInfoRelease(Gsv* gsv, KbInfo* info);
// A non-null application word replaces the link's; the name as KbLinkRename.
int KbSetInfo(Gsv* gsv, KbLink* link, intptr_t app_word, const char* name);

// Rows of the file's table "KB".
// The first value of a field, at most limit - 1 bytes, as a task heap text
// (null when there is none). 0 or negative.
int KbRowRead(Gsv* gsv, KbLink* link, const char* key, const char* field, char** text, int32_t limit,
              int32_t* length);
int KbRowWrite(Gsv* gsv, KbLink* link, const char* key, const char* field, const char* text);
// 0 when the row exists, -2 when it does not or the call fails.
int KbRowExists(Gsv* gsv, KbLink* link, const char* key);
// Kind 2 (mode 1) or 3 (mode 2) through "TableFind"; other kinds -2.
int KbTableFind(Gsv* gsv, KbLink* link, const char* text, int kind, intptr_t value, int* count,
                char*** texts);

// A browse of a file's "KB" table: a window of names around `text` (or the
// position without one).
struct KbBrowseRequest {
  uint32_t mode;
  uint32_t pattern_kind;  // 11: `text` is a wildcard pattern
  uint32_t position;      // thousandths of the table
  uint32_t before;        // rows before the key
  uint32_t window;        // rows wanted (0: the gateway's default)
};
struct KbBrowseResult {
  uint32_t total;
  uint32_t kind;  // 10 positional window, 11 wildcard matches
  uint16_t start;
  uint16_t length;
  int32_t key_index;  // -1 when the key was not matched
  uint32_t count;
  char** names;  // `count` texts packed in `block`
  char* block;
};
// 0 with `out` filled (its names in one block: KbBrowseResultFree), the
// gateway's status otherwise (1: nothing to browse), -2.
int KbTableBrowse(Gsv* gsv, KbFile* file, const char* text, const KbBrowseRequest* request,
                  KbBrowseResult* out);
void KbBrowseResultFree(Gsv* gsv, KbBrowseResult* result);

// Expansion lists: each key row's "EXPANSION" holds its expansion, "$ROOT"
// lists the top-level keys (", " between them) and a parent lists its
// children (the Or operator's display name between them).
struct KbExpansionRequest {
  const char* key;    // optionally "link:word"
  const char* query;  // a query text, or
  int32_t weight_mode;
  uint32_t term_count;  // a term list (0xFFFF is refused)
  const void* terms;
  intptr_t option1;     // retrieval-query options: -1 is refused, and a
  const void* option2;  // non-zero option1 needs option2
  const char* parent;   // null for a top-level key
};
// Builds the expansion text of a request from its term list, or from its
// query text as one term (the retrieval-query builder installs it), in the
// link's session. A task heap text (HEAP_alloc) or a non-zero status.
using KbExpansionBuilder = int (*)(Gsv* gsv, void* session, const KbExpansionRequest* request, char** text);
void KbSetExpansionBuilder(KbExpansionBuilder builder);
// Adds or replaces a key's expansion. -32 read-only file; -13 no key, or
// neither a query nor terms; -14 both, a bad term count or options, a key
// naming another link or a parent that is not at the top. Without a builder
// a query text is kept as it is and a term list cannot be used (-2).
int KbExpansionAdd(Gsv* gsv, KbLink* link, const KbExpansionRequest* request);
// Removes a key and its entry in its parent's list (or "$ROOT"); a parent
// left without children is removed too. -13, -32, -14 (no such key).
int KbExpansionRemove(Gsv* gsv, KbLink* link, const char* key, const char* parent);

// Attaches the language driver (class "Lng") of that name and makes it the
// task's language: each of its entry points that is present takes over the
// matching handler. An empty name does nothing. 0 or -2.
struct Driver;
int LngLoad(Gsv* gsv, const char* name, Driver** out);

#endif  // FULLTEXT_QUERY_KB_FILES_H_
