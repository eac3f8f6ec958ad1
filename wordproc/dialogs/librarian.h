// AutoCorrect ("Auto Librarian"): the user's list of (typed, replacement)
// pairs kept in "Librarian.txt" in the program folder, the built-in list of
// day and month names, the lookup the typing path calls for each finished
// word, and the shared record the "Auto Librarian" dialog edits.
//
// The record is one for the program and counted by references: each open
// document with either setting on holds one, and so does the dialog while it
// runs. The list file is two lines per entry, each ended by a line feed and
// at most 49 bytes, in the lists' sorted order.
#ifndef WORDPROC_DIALOGS_LIBRARIAN_H_
#define WORDPROC_DIALOGS_LIBRARIAN_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

struct TextStory;

namespace scrivane {

inline constexpr int32_t kLibrarianField = 50;  // 49 characters and a zero
inline constexpr char kLibrarianFile[] = "Librarian.txt";

typedef struct LibrarianData {
  char typed[kLibrarianField];        // the "Replace:" field
  char replacement[kLibrarianField];  // the "With:" field
  SList* user_list;
  SList* day_month_list;
  uint8_t capitalise;
  uint8_t auto_replace;
} LibrarianData;

// An entry: links, the text shown in the dialog's list, the typed text and
// the replacement (each allocated on its own).
typedef struct LibrarianEntry {
  SListNode node;
  char* display;
  char* typed;
  char* replacement;
} LibrarianEntry;

// The block protocol over the shared record (0 done; 1 no text frame or the
// lists cannot be loaded).
int32_t LibrarianDataGet(DocWorld* world, LibrarianData** out);
int32_t LibrarianDataApply(DocWorld* world, LibrarianData* block);
int32_t LibrarianDataFree(DocWorld* world, LibrarianData* block);

// A document's reference to the shared record: 1 when it is loaded.
int32_t LibrarianListAcquire(DocRecord* doc);
void LibrarianListRelease(DocRecord* doc);
// The shared record while loaded, else null; its reference count.
LibrarianData* LibrarianShared();
int32_t LibrarianReferences();
// A document that opens or closes takes or drops its reference by its settings.
void LibrarianDocumentOpened(DocRecord* doc);
void LibrarianDocumentClosed(DocRecord* doc);

// The stored replacement of a word (lists may be null): null when none; with
// out (kLibrarianField bytes), out with the word's letter case.
const char* LibrarianLookup(SList* user_list, SList* day_month_list, const char* word, char* out);
// The typing path's entry: list_a non-null means the user list, list_b
// non-null the day and month list, of the shared record.
int32_t LibrarianTypedLookup(void* list_a, void* list_b, const char* word, char* out);

int32_t LibrarianLoadList(LibrarianData* record);
int32_t LibrarianLoadFile(SList* list, const char* path);
int32_t LibrarianSaveFile(SList* list);
LibrarianEntry* LibrarianAddEntry(SList* list, const char* typed, const char* replacement);
int32_t LibrarianRemoveEntry(SList* list, int32_t index);
int32_t LibrarianGetEntry(SList* list, int32_t index, const char** typed, const char** replacement);
void LibrarianListFree(SList* list);
// 0 as typed, 1 first capital, 2 all capitals.
int32_t WordCaseKind(const char* word);
// The path of the list file (false when too long).
bool LibrarianFilePath(char* out, size_t size);

// Puts text in place of the selection of the current text frame, in the
// format of the first character it replaces; the text is taken literally.
// 0 done, 1 without a text frame.
int32_t TextReplaceSelection(DocWorld* world, const char* text);

// The AutoCorrect command: the "Auto Librarian" dialog.
void LibrarianCommand(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_LIBRARIAN_H_
