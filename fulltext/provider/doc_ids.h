// Document ids and their deletion: the key lookup of a collection's
// documents, reader-security marking of deleted documents, the conversions
// between document numbers and id texts, and the document-id filter that the
// collection's delete requests and jobs run.
//
// A document number is the session's internal number (a partition's first
// number plus the row); a document id is the "_DOCID" value, whose top byte
// is the collection's slot; an id text is the id relative to its collection
// written "%010lu".
//
// Ownership: DocIdsCollect hands out task-heap arrays freed with DocIdsFree;
// DocIdsToKeys a task-heap array of task-heap texts freed with
// DocIdKeysFree.
#ifndef FULLTEXT_PROVIDER_DOC_IDS_H_
#define FULLTEXT_PROVIDER_DOC_IDS_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/runtime/gsv.h"

struct ResultList;
struct SrkSession;

inline constexpr int kMsgDocKeyMissing = -26605;  // level 2: key
inline constexpr char kDocIdsSecuritySet[] = "$SECURITY";

// Finds the documents of `keys` in the registered partitions of `coll` (null:
// of every collection) by their "SrkQgwKey" value; a document found must
// pass the security test against rights 0 (a deleted one fails). *ids gets
// the numbers found (count + 1 entries, null when none) and *found their
// count; with `pairs`, (*pairs)[i] is {number, 1} for key i when it was
// found. A key found in two partitions gives the first partition walked.
// With `report` every missing key posts -26605 and, with a collection, the
// missing keys go to the application (CollKeyList). 0, or -2 with null
// outputs.
int DocIdsCollect(Gsv* gsv, Coll* coll, const char* const* keys, int count, int32_t** ids, int* found,
                  DocIdPair** pairs, int report);
void DocIdsFree(Gsv* gsv, int32_t* ids, int count, DocIdPair* pairs);

// Takes documents away from readers: for the root's sessions (or the one
// session), removes each number from every search's result list, then
// writes 0 for it into "$SECURITY". With `delete_flag` the numbers are then
// sorted in place (ascending, `marks` following them) and deleted one
// collection at a time; marks[i] becomes 1 for each document not deleted
// (every one of a run whose deletion failed). 0 at once for count 0, -2 for
// an object that is neither a root nor a session.
int DocIdsSecure(void* root_or_session, int32_t* ids, int count, int delete_flag, uint8_t* marks);

// Id texts of the collection to document numbers (0 where no document has
// the id), and document numbers to id texts. 0 or -2.
int DocIdsFromKeys(Gsv* gsv, Coll* coll, const char* const* texts, int count, int32_t* ids);
int DocIdsToKeys(Gsv* gsv, Coll* coll, const int32_t* ids, int count, char*** texts);
void DocIdKeysFree(Gsv* gsv, char** texts, int count);

// Deletes documents of a collection given by id texts (`by_id`) or keys.
// With `progress` the documents are deleted with progress records (status
// 2, phase 1, at 1 and 99 percent), and by key those that could not be
// deleted are submitted again as DELBYID requests; without it they are only
// taken away from readers (the queued request deletes them). The partition
// directory revisions are checked at the end. 0 or -2.
int DocIdsFilter(void* root_or_session, Coll* coll, const char* const* texts, int count, int progress,
                 int by_id);

// Sends the application a key-list record of `keys` converted out through
// the session's character map (as they are when that fails); the answer as
// a 16-bit status.
int CollKeyList(Coll* coll, int count, const char* const* keys);

// The result lists of a session's searches handed to `visit` one by one (0
// goes on); by default the ranked lists of the session's searches. A null
// `fn` restores the default.
using DocIdsListVisitFn = int (*)(Gsv* gsv, ResultList* list, void* context);
using DocIdsSearchListsFn = int (*)(Gsv* gsv, SrkSession* session, DocIdsListVisitFn visit, void* context);
void DocIdsSetSearchLists(DocIdsSearchListsFn fn);

// Installs the deletion and the update key lookup into the collection layer.
void DocIdsInstall();

#endif  // FULLTEXT_PROVIDER_DOC_IDS_H_
