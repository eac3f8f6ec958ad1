// The writing half of the highlights: hit positions of one indexed document
// mapped through its field map into "$Highlights_" items of the note.
//
// An item (data type CAIRN_TYPE_HIGHLIGHTS) is named "$Highlights_" and the
// field's name, for "$FILE" followed by "." and the name of the attachment
// the positions lie in. Its value, little-endian: u16 positions n, u16 unit
// (1 paragraphs, 2 words, from the map), u16 stale flag, 6 bytes 0, then n
// u32 positions within the field: the word offset from the field's start,
// or for paragraph units the paragraph within the field in bits 0..15, the
// sentence in bits 16..23 and the word in bits 24..31.
#ifndef FULLTEXT_PROVIDER_FTQ_HIGHLIGHTS_H_
#define FULLTEXT_PROVIDER_FTQ_HIGHLIGHTS_H_

#include <cstdint>

#include "fulltext/provider/srk_highlight.h"
#include "platform/cairn/cairn_types.h"

inline constexpr char kFtqHighlightsPrefix[] = "$Highlights_";
inline constexpr uint32_t kFtqHighlightsHeader = 12;  // bytes before the positions
inline constexpr uint32_t kFtqHighlightsFixed = 50;   // positions the fixed buffer holds
inline constexpr uint16_t kFtqHighlightsAllocId = 0x0F09;
inline constexpr uint32_t kFtqHighlightsMax = 0xFFFF;  // positions of one note that are written
inline constexpr uint16_t kFtqFieldNameMax = 238;

// Appends the items of `count` positions of the list `positions` (absolute,
// in list order; `flat` 1 for word numbers, 0 for packed paragraph,
// sentence and word) to `note`, one per run of positions in the same field
// occurrence. `map` is a field map whose entries lie within it; `item_defs`
// the database's locked item definitions. Positions of the other form than
// the map's unit cannot be placed in fields, and nothing is written for
// them. *written receives the positions of the items appended. 0, or the
// status of the first item that could not be named or appended (the items
// before it stay) or of a failed allocation.
uint16_t FtqHighlightsWrite(CairnNoteHandle note, const void* item_defs, const uint8_t* map,
                            const SrkHighlightPosition* positions, uint32_t count, int flat, uint16_t stale,
                            uint32_t* written);

#endif  // FULLTEXT_PROVIDER_FTQ_HIGHLIGHTS_H_
