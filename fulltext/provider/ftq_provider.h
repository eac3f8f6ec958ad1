// The full-text provider: the library the platform core loads as "_FTQ.DLL".
// Its exported entries are FTQInit, FTQTerm, FTQYield and the tool entries;
// the operations reach the core through the slots FTQInit fills in the
// process block (platform/cairn/cairn_ftq.h).
//
// Every operation takes an engine session for its thread (FTQApiGet) and
// gives it back (FTQApiRelease); an idle search session waits in the process
// block's one cache slot, which is read and written only under the block's
// lock. Index sessions are never cached. The settings below are process-wide
// plain values, re-read when the core's settings generation moves.
#ifndef FULLTEXT_PROVIDER_FTQ_PROVIDER_H_
#define FULLTEXT_PROVIDER_FTQ_PROVIDER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "fulltext/runtime/gsv.h"
#include "platform/cairn/cairn_ftq.h"

// Platform statuses of the provider.
inline constexpr uint16_t kFtqNoIndex = 0x0F02;
inline constexpr uint16_t kFtqNotFtDir = 0x0F04;
inline constexpr uint16_t kFtqIndexInUse = 0x0F0C;
inline constexpr uint16_t kFtqDamaged = 0x0F0D;
inline constexpr uint16_t kFtqBadSize = 0x0F0F;
inline constexpr uint16_t kFtqNotComplete = 0x0F11;
inline constexpr uint16_t kFtqBadLink = 0x0F12;
inline constexpr uint16_t kFtqIndexedElsewhere = 0x0F13;
inline constexpr uint16_t kFtqStampMissing = 0x0F25;
inline constexpr uint16_t kFtqNoCollection = 0x0F27;
inline constexpr uint16_t kFtqEngineBadArg = 0x0F2F;
inline constexpr uint16_t kFtqEngineBadHandle = 0x0F30;
inline constexpr uint16_t kFtqEngineBusy = 0x0F31;
inline constexpr uint16_t kFtqEngineWarn = 0x0F34;
inline constexpr uint16_t kFtqCollectionBusy = 0x0F35;
inline constexpr uint16_t kFtqEngineMemory = 0x0F09;
inline constexpr uint16_t kFtqAborted = 0x019D;
inline constexpr uint16_t kFtqOpenAborted = 0x0AC5;

// The sizes FTQInit requires of the core's blocks.
inline constexpr uint16_t kFtqIndexSize = sizeof(FTQIndexContext);
inline constexpr uint16_t kFtqSearchSize = sizeof(FTQSearchHandle);
inline constexpr uint16_t kFtqThreadSize = sizeof(FTQThreadBlock);
inline constexpr uint16_t kFtqProcessSize = sizeof(FTQContext);

inline constexpr int kFtqMaxTitleNames = 20;

// Trace flags of the settings.
struct FtqSettings {
  char search_path[256];
  char home[256];
  char title_names[150];
  uint8_t title_offsets[kFtqMaxTitleNames];
  uint8_t title_lengths[kFtqMaxTitleNames];
  uint16_t title_count;
  char prefs_file[256];
  char topic_set[256];
  char topic_map[256];
  char app_name[40];
  uint16_t debug_srk;
  uint32_t debug_search;
  uint32_t debug_index;
  uint32_t debug_highlights;
  uint32_t debug_lex;
  uint32_t debug_noteid;
  uint32_t debug_errors;
  uint32_t accent_sensitive;
  bool read_once;
  uint16_t generation;
  bool cache_on;
  uint16_t index_cache;
  uint16_t search_cache;
};
// The process-wide settings.
FtqSettings& FtqSettingsOf();
// Re-reads the settings of session acquisition when the generation moved.
void FtqReadSessionSettings();

extern "C" {
uint16_t FTQInit(FTQContext* context);
uint16_t FTQTerm(FTQContext* context);
int FTQYield(void* argument, int may_abort);
int FTQMkSyd(int argc, char** argv);
int FTQDidump(int argc, char** argv);
}

uint16_t FTQApiGet(FTQThreadBlock* thread, int for_index);
uint16_t FTQApiRelease(FTQThreadBlock* thread);
bool FTQAbortRequested();
uint16_t FTQMapError(int engine_status);
long FTQMessageCallback(intptr_t argument, intptr_t message);

// The session fields an index run saves and puts back.
struct FtqSavedSession {
  void* session;
  uint16_t uses;
  uint32_t for_index;
};
FtqSavedSession FtqSaveSession(FTQThreadBlock* thread);
void FtqRestoreSession(FTQThreadBlock* thread, const FtqSavedSession& saved);

// Searching (ftq_search.cc), highlights (ftq_highlights.cc) and query
// translation (ftq_translate.cc); the slots of the same names.
uint16_t FTQSearch(FTQThreadBlock* thread, FTQSearchHandle* search, CairnMemHandle note_table,
                   const char* query, CairnMemHandle* platform_query, CairnMemHandle* result);
uint16_t FTQCloseSearch(FTQThreadBlock* thread, FTQSearchHandle* search);
uint16_t FTQGetHighlights(FTQThreadBlock* thread, FTQSearchHandle* search, CairnNoteHandle note,
                          CairnNoteId note_id, uint16_t* count);
uint16_t FTQTranslateQuery(FTQSearchHandle* search, const char* query, CairnMemHandle* engine_text,
                           CairnMemHandle* platform_text);

// Indexing.
// Makes the engine home's "style" folder, which a new collection copies:
// the engine's default style with the feed's fields; an existing one gets
// the feed's fields added. 0, or -2 with nothing half-written left behind.
int FtqHomeStyleWrite(Gsv* gsv, const char* home);
// Adds the fields the feed hands over to a style's document table (its
// "style.ddd"), and the include of the database's own fields ("style.dts",
// made empty beside it when missing).
bool FtqStyleAddFeedFields(const std::string& ddd);
// Makes a style's word index (its "style.did") hold paragraph, sentence and
// word positions when the collection's "style.prf" defines EnablePSW, and
// word numbers otherwise (an empty "style.prf" is made beside it when
// missing). A word index that does not declare the engine's own word-number
// lists is left as it stands. False when a file cannot be read or written.
bool FtqStyleAddWordPositions(const std::string& did);
// The document fields of a catalog collection's style, in the order
// "style.dts" declares them; a catalog note's items of these names give
// their text as the fields' values.
inline constexpr const char* kFtqCatalogFields[] = {"_Summary", "_RestrictedDoc", "DbCategories",
                                                    "$WebCrawler", "_RevisionDate"};
uint16_t FTQIndex(FTQThreadBlock* thread, FTQIndexContext* context, uint16_t options, const char* stop_file);
uint16_t FTQGetLastIndexTime(FTQThreadBlock* thread, CairnDbHandle db, CairnTime* time);
uint16_t FTQDeleteIndex(FTQThreadBlock* thread, CairnDbHandle db);
// Finds the index directory of `db` into `path` (256 bytes): 0, or
// kFtqNoIndex with the first candidate as the name, or kFtqBadLink.
uint16_t GetIndexDir(CairnDbHandle db, char* path);
// Reads the collection stamp `name` into `out` (`max` bytes): 0, or
// kFtqStampMissing when the collection has no such stamp.
uint16_t FTQStampGet(struct Coll* coll, const char* name, char* out, size_t max);

// The document feed's gateway callbacks (registered as "CAIRN").
long FtqFeedOpen(intptr_t gateway, intptr_t unused, intptr_t out, intptr_t request);
long FtqFeedRead(intptr_t gateway, intptr_t document, intptr_t out);
long FtqFeedClose(intptr_t gateway, intptr_t document);
// The index context the feed reads for while an index run of this thread is
// on (the engine runs on the caller's thread).
void FtqFeedBind(FTQIndexContext* context);
// Frees the feed's buffers of a run.
void FtqFeedFree(FTQIndexContext* context);
// Writes a field map (its count of entries must lie within it) to the core's
// log, each entry with its field's name from the locked item definitions
// (may be null).
void FtqFieldMapDump(const uint8_t* map, CairnNoteId note_id, const void* item_defs);
// Field map lookup: the field, offset within it and occurrence of a position.
void FTQFieldMapLookup(const uint8_t* map, uint32_t position, uint16_t* field, uint32_t* offset,
                       uint16_t* occurrence);

#endif  // FULLTEXT_PROVIDER_FTQ_PROVIDER_H_
