// The document world: the document as the core sees it. It holds the pages
// (each a list of objects), the two master pages whose frames every page
// repeats, the page setup in the core's units and its division into cells,
// the change counter, the active object and the selected pages
// (doc_record.h has the records).
//
// Each master page has, per cell, a body, a header and a footer text frame
// ('QMTF', marked as master copies with object flag 4, role in slot 16: 0 body,
// 1 header, 2 footer), lying from the head of its list in the order footers,
// headers, bodies, the left cell before the right. All body frames share one
// story; a page's frames are copies of its master's that share their
// attributes, and the body frames of consecutive pages are chained so that
// the story flows on.
//
// Ownership: the document record owns its world (DocWorldNew, DocWorldFree);
// the world owns its pages, masters, objects, palette and per-document
// variables. Results are 0 or the core's error codes, passed up unchanged (2
// when memory runs out); a failure leaves things as they were.
#ifndef WORDPROC_APP_DOC_WORLD_H_
#define WORDPROC_APP_DOC_WORLD_H_

#include <cstdint>

#include "core/grect.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/selection.h"

// The text frame type and its slots.
inline constexpr uint32_t kTextFrameType = KROFourCC("QMTF");
inline constexpr uint32_t kTableType = KROFourCC("TABL");
inline constexpr int32_t kFrameTopMargin = 10;
inline constexpr int32_t kFrameBottomMargin = 11;
inline constexpr int32_t kFrameLeftMargin = 12;
inline constexpr int32_t kFrameRightMargin = 13;
inline constexpr int32_t kFrameColumns = 14;
inline constexpr int32_t kFrameGap = 15;
inline constexpr int32_t kFrameRole = 16;
inline constexpr int32_t kFrameText = 17;
// Frame roles.
inline constexpr int32_t kRoleBody = 0;
inline constexpr int32_t kRoleHeader = 1;
inline constexpr int32_t kRoleFooter = 2;
// DocFindFrame selector bits (bits 0-1 hold the role).
inline constexpr int32_t kFindMaster = 4;
inline constexpr int32_t kFindLeft = 8;

// Object messages the world sends to frames.
inline constexpr int32_t kMsgLink = 25;       // pointer: the next frame, null to unlink
inline constexpr int32_t kMsgTableText = 55;  // with 2: the table's current text object
// An object type flag: the type holds text.
inline constexpr uint32_t kTypeHoldsText = 0x100;
// Event raised when a world is made.
inline constexpr uint32_t kEventActiveDocument = KROFourCC("ActD");
// How far an object pushed back onto a page lies inside it (0.1 inch).
inline constexpr int32_t kPushBack = 7200;
// Core catalogue texts of the layout question.
inline constexpr uint32_t kMsgLayoutChange = 122;
inline constexpr uint32_t kMsgChoiceFormat = 123;

// Builds a world from a page setup for its owner (the shell's
// DocWorldCreate); *out receives it, or null on failure with nothing left.
int32_t DocWorldNew(DocWorld** out, const PageSetup* setup, DocRecord* owner);
// Frees everything and sets *world to null.
void DocWorldFree(DocWorld** world);

void DocGetCellRect(const DocWorld* world, GRect* out, int32_t cell);
int32_t DocCellFromPoint(const DocWorld* world, int32_t x, int32_t y);
// 0 right master, 1 left master.
int32_t DocMasterSideForPage(const DocWorld* world, int32_t page);
void DocSetOnePageAcross(DocWorld* world, int32_t on);
// 1 when the change may go ahead (asking the user when objects would be lost).
int32_t DocConfirmLayoutChange(DocWorld* world, const PageSetup* setup);
int32_t DocApplyPageSetup(DocWorld* world, const PageSetup* setup);
// Builds page `index` from its master into the page array's slot.
int32_t DocAddPage(DocWorld* world, int32_t index, int32_t select, int32_t masters_only);
int32_t DocAppendPage(DocWorld* world, int32_t select, int32_t masters_only);
// Removes trailing pages above `index` that hold nothing of their own; 1 when
// it stopped at a page with content.
int32_t DocTrimPages(DocWorld* world, int32_t index);
// With remove 0: 1 when a page or master holds an object of its own. With 1:
// deselects and deletes all such objects and answers 0.
int32_t DocHasPageObjects(DocWorld* world, int32_t remove);
Object* DocFindFrame(DocWorld* world, int32_t selector);
// 1 when a header or footer frame shows a left page's (a copy of the left
// master's with facing pages, of the left cell's with two cells across),
// found by the story it shares; else 0.
int32_t DocLeftPageFrame(Object* frame);
// The current text object: the active text frame, an active table's text, or
// null.
Object* DocGetTextObject(DocWorld* world);
// The next text frame after *object (from page 0 when null), skipping master
// copies; with flags bit 0 also objects whose type holds text. 0 and the
// object, or 1 and null at the end.
int32_t DocNextTextObject(DocWorld* world, Object** object, int32_t flags);
int32_t FrameSetGeometry(Object* frame, int32_t left, int32_t top, int32_t width, int32_t height,
                         int32_t left_margin, int32_t right_margin, int32_t top_margin, int32_t bottom_margin,
                         int32_t columns, int32_t gap);
void DocSelectBodyChain(DocWorld* world);

// The number of pages (the array's count less its end marker).
int32_t DocPageCount(const DocWorld* world);

#endif  // WORDPROC_APP_DOC_WORLD_H_
