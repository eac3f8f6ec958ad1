// About properties: named facts of a collection (creation and modification
// dates, document count, name, type, description and the application's own)
// kept in the newest numbered about file "????????.abt" of its assists folder.
//
// A new collection writes one about file; an update merges new values into a
// copy and installs it under the next number (at once for a collection
// whose style this open created, else through an ABOUT request of the work
// queue). The properties in memory belong to the assists record.
#ifndef FULLTEXT_COLLECTION_ABOUT_H_
#define FULLTEXT_COLLECTION_ABOUT_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Coll;
struct OutWriter;

inline constexpr int kMsgAboutEngineOwned = -26568;  // level 3: name
inline constexpr int kMsgAboutUnreadable = -26618;
inline constexpr int kMsgAboutDescription = -26420;
inline constexpr int kMsgAboutType = -26423;
inline constexpr int kMsgAboutName = -26424;
inline constexpr int kMsgAboutDocuments = -26425;
inline constexpr int kMsgAboutCreated = -26426;
inline constexpr int kMsgAboutModified = -26427;
inline constexpr int kMsgAboutPathOnly = -26398;
inline constexpr int kMsgAboutSingleFile = -26401;

inline constexpr int kAboutExternalMax = 256;
inline constexpr int kAboutValueMax = 512;
inline constexpr int kAboutTempRetries = 100;

struct AboutProperty {
  intptr_t reserved;
  char* name;
  char* external;
  char* value;
};

// The character-map conversions of the application's texts: a new task heap
// copy, or null. The query layer installs them; without them texts are
// copied as they stand.
using AboutConvertFn = char* (*)(Gsv* gsv, void* map, const char* text);
void AboutSetCharmap(AboutConvertFn export_dup, AboutConvertFn import_dup);
// The work queue's submission of an ABOUT request with the file name.
using AboutSubmitFn = int (*)(Coll* coll, const char* file);
void AboutSetSubmit(AboutSubmitFn submit);

// The assists record of the collection (paths under <c>/assists). 0 or -2.
int CollAssistInit(Coll* coll);
// Frees the record with its properties.
void CollAssistFree(Coll* coll);

int CollAboutCheck(Coll* coll);
int CollAboutLoad(Coll* coll);
int CollAboutReload(Coll* coll);
void CollAboutClear(Coll* coll);
int CollAboutWrite(Coll* coll, const char* path);
int CollAboutInstall(Coll* coll, const char* file);
int CollAboutMerge(Coll* coll, OutWriter* output, int count, const AboutProperty* properties, int all);
int CollAboutUpdate(Coll* coll, int count, const AboutProperty* properties, int reset);
// Copies of the held properties for the application: external names and
// values converted for export. The array is a huge block of records.
int CollAboutExport(Gsv* gsv, void* map, Coll* coll, uint16_t* count, AboutProperty** out);
// The application's properties with external names and values converted for
// import.
int CollAboutImport(Gsv* gsv, void* map, int count, const AboutProperty* in, AboutProperty** out);
void CollAboutFree(Gsv* gsv, uint16_t* count, AboutProperty* array);

#endif  // FULLTEXT_COLLECTION_ABOUT_H_
