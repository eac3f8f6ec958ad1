// The text frame object type 'QMTF' and its text attribute 'QMTX': their
// registration with the core and their message functions.
//
// A frame's last slot holds the story, shared by every frame of a chain; its
// private data is the chain record (TextFrameLink). Kinds of frame: a page's
// main text frame (object flag 4 set, slot 16 zero), a header/footer frame
// (flag 4 set, slot 16 non-zero), a free frame (flag 4 clear).
//
// Messages the engine does not answer yet go to the core's default message
// function.
#ifndef WORDPROC_TEXT_TEXT_FRAME_H_
#define WORDPROC_TEXT_TEXT_FRAME_H_

#include <cstdint>

#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_story.h"

// Defaults of a new frame.
inline constexpr int32_t kFrameDefaultMargin = 3600;  // 0.05 inch
inline constexpr int32_t kFrameDefaultGap = 18000;    // 0.25 inch
inline constexpr int32_t kFrameNoFill = -2;

// Object messages of the frame beyond the core's.
// A key (pointer: TextKeyRecord; integer: the key code).
inline constexpr int32_t kMsgKey = 2;
// Take the state given (2: editing).
inline constexpr int32_t kMsgMouse = 1;  // pointer: TextMouseRecord; value: phase
inline constexpr int32_t kMsgTakeState = 23;
// Draw the caret (0) into the handle given, at once.
inline constexpr int32_t kMsgDrawCaret = 29;
inline constexpr int32_t kMsgTextUndo = 38;      // value: the text command whose step is undone
inline constexpr int32_t kMsgTextFreeUndo = 40;  // value: the text command whose step goes
inline constexpr int32_t kMsgRulerQuery = 42;
inline constexpr int32_t kMsgRulerMoved = 43;
inline constexpr int32_t kMsgRulerApply = 44;
inline constexpr int32_t kMsgRulerTabAdd = 45;
// Reading the story from a document file: loading begins (pointer: a
// TextLoadState), ends (the same state), and one chunk (a TextChunkReader).
inline constexpr int32_t kMsgLoadBegins = 46;
inline constexpr int32_t kMsgLoadEnds = 47;
inline constexpr int32_t kMsgReadChunk = 48;
inline constexpr int32_t kMsgRequest = 55;
inline constexpr int32_t kMsgDrop = 58;  // pointer: TextDropRecord; value: 1 copy, 0 move
inline constexpr int32_t kMsgRulerBegin = 59;

// The data of a text command's core undo step, which messages 38 and 40
// carry as their pointer: the frame, the text command number and the undo
// record the step took from the world's pending slot (owned by the step
// until message 40 frees it).
typedef struct TextUndoStepData {
  Object* object;
  int32_t code;
  void* record;
} TextUndoStepData;
// Sub-codes of message 55.
inline constexpr intptr_t kRequestTextHeight = 0;
inline constexpr intptr_t kRequestVersion = 1;
inline constexpr intptr_t kRequestGetColumnState = 2;
inline constexpr intptr_t kRequestSetColumnState = 3;
inline constexpr intptr_t kRequestOwner = 4;
inline constexpr intptr_t kRequestCurrentFrame = 5;
// Writes 1 when the story is one empty paragraph formatted as a new one.
inline constexpr intptr_t kRequestIsEmpty = 6;
// Merge steps: keep together, regenerate and save the caret (100); restore
// it (101); lay out from the start and restore it (102).
inline constexpr intptr_t kRequestMergeStart = 100;
inline constexpr intptr_t kRequestMergeRestore = 101;
inline constexpr intptr_t kRequestMergeRelayout = 102;
// Mail merge: substitute the story's codes from a record (pointer: the
// record, or null), and turn the substituted fields back into codes. The
// frame becomes its story's current frame and hands the story to the
// writing tools' handlers; without them nothing happens.
inline constexpr intptr_t kRequestMergeScan = 103;
inline constexpr intptr_t kRequestMergeFieldsRestore = 104;
typedef void (*TextMergeScanFunc)(const uint8_t* record, TextStory* story);
typedef void (*TextMergeRestoreFunc)(TextStory* story);
void TextSetMergeHandlers(TextMergeScanFunc scan, TextMergeRestoreFunc restore);
// A paragraph style changed (105) or was deleted (106); pointer: a
// TextStyleChange. 105 re-applies the style to every paragraph of its number,
// handing over the old version (runs that kept the old version's character
// values take the new ones); 106 gives those paragraphs the replacement (the
// document's first style). A frame that changed a paragraph re-lays itself
// out, sets `changed` and answers 1.
inline constexpr intptr_t kRequestStyleChanged = 105;
inline constexpr intptr_t kRequestStyleChangedAgain = 106;
struct StyleEntry;
struct TextStyleChange {
  const StyleEntry* style;
  const StyleEntry* old_version;  // 105; null: the style itself
  const StyleEntry* replacement;  // 106
  int32_t changed;
};

// Sub-codes of message 0 (draw) the frame answers.
inline constexpr intptr_t kDrawFill = 2;
inline constexpr intptr_t kDrawHandles = 4;
inline constexpr intptr_t kDrawFeedback = 6;
// Record kinds of a text drag: the drawing record's mode for the drop caret
// and the hit record's detail (19); a point that gives no text (21).
inline constexpr int32_t kDragKind = 19;
inline constexpr int32_t kLeaveTextKind = 21;

// The program catalogue the frame type opens.
inline constexpr char kTextCatalogueName[] = "scrivane.catalog";
inline constexpr intptr_t kTextCatalogueCount = 439;

// Registers 'QMTX' and 'QMTF' (the generic attribute types and 'COLR' must be
// registered), then opens the program catalogue through host operation 1.
// 0, or the error with nothing registered.
int32_t TextFrameRegister();
// Closes the catalogue and unregisters both types.
void TextFrameUnregister();

int32_t TextFrameMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t TextMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

// The frame's chain record and story.
inline TextFrameLink* FrameLink(const Object* frame) { return static_cast<TextFrameLink*>(frame->data); }
inline TextStory* FrameStory(const Object* frame) {
  return frame->def->attribcount > kSlotStory ? static_cast<TextStory*>(frame->slots[kSlotStory]) : nullptr;
}
// Links the free frames an object file read with their previous frames'
// places (as the frames' saved chain records give them), chain by chain
// from its first frame, and lays each chain's story out again. Called once
// the whole object file is in; forgets every place it was given. Returns
// the number of chains linked.
int32_t TextFrameChainsRestore(void* document);

// Kinds of frame.
bool IsPageFrame(const Object* frame);
bool IsMainTextFrame(const Object* frame);
bool IsHeaderFooterFrame(const Object* frame);

#endif  // WORDPROC_TEXT_TEXT_FRAME_H_
