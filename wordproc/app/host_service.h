// The program's two services the core calls back into: the host service
// (core variable 10) and the view service (core variable 0).
//
// The host service works on a document's world (the target), the chunk file
// (operation 12: the target is the TagFile), the catalogues and the
// requester service; the view service on an object lying on a page of a
// document (its owner is the world). What only the program shell can do
// (the wait cursor, the change marks and repaints of its documents and views,
// the status bar) goes through HostShell, which the shell installs; without
// one those operations do nothing.
//
// Both run on the user-interface thread. Pointers passed in stay the
// caller's. Answers follow each operation (0 for success; 1 for an unknown
// operation or sub-operation).
#ifndef WORDPROC_APP_HOST_SERVICE_H_
#define WORDPROC_APP_HOST_SERVICE_H_

#include <cstdarg>
#include <cstdint>

#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Host service operations answered here (the others go to HostRequest).
enum HostOperation : int32_t {
  kHostBlocks = 0,
  kHostCatalogue = 1,
  kHostWaitCursor = 3,
  kHostChangeCounter = 4,
  kHostPlace = 5,
  kHostPlaceSnap = 6,
  kHostPages = 10,
  kHostStatus = 11,
  kHostChunkFile = 12,
  kHostDefaultPlace = 14,
  kHostColourDialog = 15,
  kHostFolder = 16,
  kHostMessage = 19,
  kHostUpdateViews = 20,
  kHostUndoText = 21,
};

// Sub-operations of operation 4.
inline constexpr intptr_t kChangeMade = 0;
inline constexpr intptr_t kChangeUndone = 1;
inline constexpr intptr_t kChangeSaved = 2;
inline constexpr intptr_t kChangeRedone = 3;
// Queries of operation 10.
inline constexpr intptr_t kPagesFirstMaster = 4;
inline constexpr intptr_t kPagesPrinterOffsets = 5;
// Kind of operation 16 that has a folder.
inline constexpr intptr_t kFolderClipArt = 5;
// The Undo command's message closing its pending step.
inline constexpr int32_t kMsgCloseUndoStep = 55;
// Longest status text (bytes with the NUL).
inline constexpr int kStatusTextBytes = 256;
// Default place of a new object on its page (half an inch from the top left).
inline constexpr int32_t kDefaultPlaceOffset = 36000;
// The blink period loaded by view operation 12 (the timer takes 100000 a tick).
inline constexpr int32_t kBlinkPeriod = 500000;

// What the program shell supplies.
struct HostShell {
  // Operation 3: begin (on) or end a wait cursor.
  void (*wait_cursor)(int32_t on) = nullptr;
  // Operations 4 and 20: mark the world's document modified (modified set)
  // and update its views except the sending one.
  void (*document_changed)(DocWorld* world, int32_t modified) = nullptr;
  // Operation 11: the status text (null clears), mode 0 for a while, 1
  // kept, 2 in the second pane.
  void (*status)(const char* text, int32_t mode) = nullptr;
  // Operation 16 kind 5: the clip-art folder setting ("ClipArt").
  const char* (*clip_art_folder)() = nullptr;
};

// Installs the shell's calls (copied); null removes them.
void HostSetShell(const HostShell* shell);

// The host service (installed in core variable 10).
intptr_t HostServiceFunc(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
intptr_t HostServiceV(void* target, int32_t operation, intptr_t a, intptr_t b, va_list args);
// The view service (installed in core variable 0).
intptr_t ViewServiceFunc(void* object, int32_t operation, intptr_t a, intptr_t b);

// The view timer's step (microseconds).
inline constexpr int32_t kBlinkTick = 100000;

// The text that the "Undo" menu item shows (operation 21).
const char* HostUndoText();

}  // namespace scrivane

#endif  // WORDPROC_APP_HOST_SERVICE_H_
