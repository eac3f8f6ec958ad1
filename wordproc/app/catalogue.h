// Message catalogues: numbered user-visible texts.
//
// The program has two catalogues, both compiled in: the core catalogue
// ("qmcore.catalog", 634 messages) that the core library asks for unit
// suffixes, colour names, error texts and requester questions, and the
// program catalogue ("scrivane.catalog", 439 messages) of the text engine and
// the shell. A catalogue is named by a handle: the address of its name text as
// given when it was opened; 0 means none. No catalogue file is read.
//
// Message answers from the program catalogue when the handle equals the
// program catalogue's handle variable (so, while that catalogue is closed, for
// handle 0), and from the core catalogue for every other handle. The returned
// text belongs to the catalogue: the caller must not free it, and it stays
// valid for the whole run. An unknown number gives the empty text; nothing
// here fails.
#ifndef WORDPROC_APP_CATALOGUE_H_
#define WORDPROC_APP_CATALOGUE_H_

#include <cstdint>

#include "platform/export.h"

KRO_EXPORT const char* Message(uintptr_t catalogue, uint32_t number);

namespace scrivane {

inline constexpr const char kCoreCatalogueName[] = "qmcore.catalog";
inline constexpr uint32_t kCoreCatalogueCount = 634;
inline constexpr const char kProgramCatalogueName[] = "scrivane.catalog";
inline constexpr uint32_t kProgramCatalogueCount = 439;

// The choice list the requester reads as two choices given as its first two
// extra texts; core message 123 answers it without a table entry.
inline constexpr const char kChoiceFormat[] = "%s|%s";
inline constexpr uint32_t kCoreMessageChoiceFormat = 123;

// The program's two handle variables. The core start-up opens the core
// catalogue into the first (and places it in the core's catalogue variable);
// registering the text frame type opens the program catalogue into the second
// and unregistering it closes it.
uintptr_t& CoreCatalogueHandle();
uintptr_t& ProgramCatalogueHandle();

// Host service operation 1: opens a catalogue into *handle (the address of
// name), or closes it (stores 0) when count is 0. Always answers 0.
int32_t HostOpenCatalogue(uintptr_t* handle, uint32_t count, const char* name);
// Host service operation 19: *text = Message(catalogue, number). Answers 0.
int32_t HostMessageText(const char** text, uintptr_t catalogue, uint32_t number);

// The texts of each catalogue by number ("" when the number has none).
const char* CoreMessageText(uint32_t number);
const char* ProgramCatalogueText(uint32_t number);

}  // namespace scrivane

#endif  // WORDPROC_APP_CATALOGUE_H_
