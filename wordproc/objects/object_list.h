// Counted lists of free-standing drawing objects (on no page) and the
// program's object clipboard.
//
// An ObjectList owns the objects linked into it (through their page-list
// node) until they are pasted back onto pages or the list is released, which
// deletes them. The clipboard is one program-wide list: "Cut" and "Copy" fill
// it, "Paste" clones from it, copying text empties it (the text engine calls
// ObjectClipboardRelease through the hook installed with the object
// commands) and the program empties it before its types go at exit.
//
// Everything runs on the user-interface thread.
#ifndef WORDPROC_OBJECTS_OBJECT_LIST_H_
#define WORDPROC_OBJECTS_OBJECT_LIST_H_

#include <cstdint>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"

typedef struct ObjectList {
  uint16_t use_count;   // 1 while the list holds objects, 0 when empty
  uint16_t first_page;  // page number of the first selected page when filled
  uint16_t last_page;   // page number of the last selected page
  uint16_t count;       // selected pages when filled
  SList objects;        // through each object's page-list node, front first
} ObjectList;

// Error of a paste from an empty list.
inline constexpr int32_t kErrEmptyObjectList = 352;

// The program's object clipboard (never null; empty until filled).
ObjectList* ObjectClipboard();
// Empties the clipboard, deleting its objects.
void ObjectClipboardRelease();

// An empty list (use count 0).
void ObjectListInit(ObjectList* list);
// Drops one use; at 0 every object is deleted and the list is emptied. A list
// whose use count is already 0 is left alone.
void ObjectListRelease(ObjectList* list);
// Fills the list's counts from the document's selection and empties its
// objects: 1 when nothing is selected (the list is left alone), else 0.
int32_t ObjectListFillFromSelection(ObjectList* list, DocWorld* world);

// Takes the object out of its page's object list. Final: it hears that it
// left the page (message 31 with 0); otherwise text it repelled flows back.
// An object inspector open for it is closed.
void ObjectUnlinkFromPage(Object* object, int32_t final);
// Whether the object lies in the object list of its own page.
bool ObjectIsOnPage(DocWorld* world, Object* object);

// Moves the selected objects (and, with all_copies, every object on a page
// that shares the From Left attribute of one) into the list, page by page,
// front to back; with final_removal they also leave the document and lose
// their attribute links. Afterwards the document has no active object and no
// caret object. 0 or the error of breaking the links (the objects moved so
// far stay in the list).
int32_t ObjectListTakeSelection(ObjectList* list, DocWorld* world, int32_t final_removal, int32_t all_copies);
// Pastes the list onto pages: runs of objects with one page number go to the
// front of a page in their order. With own_pages the objects themselves go
// back to the pages they carry (the list keeps none of them); otherwise
// clones of them (all attributes copied) go to target_page. Placing tells
// each object it joined the page and snaps its colours to the palette. Pasted
// objects on ordinary pages are selected. 352 for an empty list, or the error
// of a clone or of placing (what was pasted stays).
int32_t ObjectListPaste(ObjectList* list, DocWorld* world, int32_t target_page, int32_t own_pages,
                        int32_t placing);

#endif  // WORDPROC_OBJECTS_OBJECT_LIST_H_
