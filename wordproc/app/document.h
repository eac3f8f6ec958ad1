// The document record's life: creation from the application's preferences
// and release, the page geometry block it hands to the world, page-count
// changes with the redraw of the pages they touch, the save dialog's file
// type as a save format, the name proposed for a first save, saving through
// a temporary file, and preference changes carried to the other documents.
#ifndef WORDPROC_APP_DOCUMENT_H_
#define WORDPROC_APP_DOCUMENT_H_

#include <cstdint>
#include <string>

#include "wordproc/app/app_record.h"
#include "wordproc/doc/doc_record.h"

// Makes a record from the application's preferences, with its font list and
// permanent default font, style list, marker and editing lists, redraw lists
// and geometry block, and adds it to the open-documents list. Null when
// anything fails; nothing is then left allocated or listed.
DocRecord* DocRecordCreate(AppRecord* app);
// Frees the world in *world (when given and set; the slot becomes null),
// then the record with everything it owns, and takes it off the
// open-documents list. A null record only frees the world.
void DocRecordRelease(DocWorld** world, DocRecord* record);
// Frees every paragraph of a text scrap's paragraph list (each with its
// runs and lists); the scrap's memory block is the caller's. `record` may
// be null.
void AppTextScrapFree(TextScrap* scrap, DocRecord* record);

// Fills the record's page geometry block from its preference copy.
void DocRecordPageGeometry(DocRecord* record);

// Pages were added (positive change, in cells) or removed (negative): the
// record's page count and its geometry block's count follow; once the view is
// ready, the places of the pages that came or went are repainted (each page
// widened by half an inch across and an inch down, within the page area) and
// the scroll bars follow. The page index is not used.
void DocPagesChanged(DocRecord* record, int32_t page, int32_t change);

// File types of the save dialog.
inline constexpr int32_t kSaveTypeNone = -1;
inline constexpr int32_t kSaveTypeNative = 0;
inline constexpr int32_t kSaveTypeRtf = 1;
inline constexpr int32_t kSaveTypeText = 2;
inline constexpr int32_t kSaveTypeTextLines = 3;
inline constexpr int32_t kSaveTypeSupplement = 4;
// Marks the first save of an untitled document in the file dialog.
inline constexpr int32_t kFirstSaveMark = 30000;

// Stores the format that goes with a save type in the record's preference
// copy (format, text option 1, text option 2); -1 changes nothing.
void DocApplySaveType(DocRecord* record, int32_t save_type);

// The name a first save proposes for an untitled document's title: the title
// cut before the first space, '#', '%', ';', '/' or '\', then `extension`.
std::string DocProposedName(const std::string& title, const std::string& extension);

// The folder of the file a document world was read from (its record's file
// name, a template's too; "." for a bare name), into buffer; 0, or 1 when
// the world has no record or file name or the folder does not fit. What the
// core's ObjectDocumentFolder answers in the program.
int32_t DocWorldFolder(void* world, char* buffer, int32_t size);

// Writes a file through `write` (given an open stream on a temporary file
// beside `path`; non-zero fails), then renames the temporary file over
// `path`. A failure at any point leaves `path` as it was and removes the
// temporary file. A new file gets the permissions the umask gives, a
// replaced one keeps its own. Stale temporaries of `path` go first
// (DocRemoveStaleTemporaries). True on success.
typedef int32_t (*DocFileWriter)(DocRecord* record, void* stream, void* context);
bool DocSaveToPath(DocRecord* record, const char* path, DocFileWriter write, void* context);

// Removes the temporaries an interrupted save of `path` left beside it: files
// named as DocSaveToPath names them that are regular, the user's own and held
// by no running save. Any other file stays. Returns how many went.
int32_t DocRemoveStaleTemporaries(const char* path);

// View options (110), spelling options (112) and AutoCorrect options (115):
// carries the application's changed preferences to every open document but
// `source`. Other codes change nothing. Returns 0.
int32_t AppRefreshAllViews(AppRecord* app, int32_t change, DocRecord* source);

#endif  // WORDPROC_APP_DOCUMENT_H_
