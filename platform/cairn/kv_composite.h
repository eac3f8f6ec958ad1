// Rich text of the high-level API: the composite records of a rich-text
// item (type CAIRN_TYPE_COMPOSITE) and the handles that walk them.
//
// Records are the core's (cairn_composite.h: u16 signature, u32 length of the
// whole record, the body, a pad byte after an odd length). The rich-text
// records and their bodies (little-endian):
//   kSigParagraph       0x81  (kind 3)  empty, or u16 id of its definition
//   kSigParagraphDef    0x82  (kind 2)  u16 id, u16 alignment, u16 flags,
//                                       u16 lines before, u16 lines after,
//                                       u32 left margin, u32 first-line
//                                       margin (1/1440 inch)
//   kSigLineBreak       0x83  (kind 4)  empty
//   kSigText            0x85  (kind 5)  u32 font (face << 24 | attributes << 16 |
//                                       colour << 8 | points), then the text
//   kSigLink            0x86  (kind 6)  a link (CdLink, below)
//   kSigField           0x8C  (kind 12) the field name
//   kSigHotspotBegin    0x8E  (kind 14) u16 hotspot kind, u16 flags, the text
//   kSigButton          0x8F  (kind 15) the caption
//   kSigHotspotEnd      0x90  (kind 16) empty
//   kSigFormula         0x91  (kind 17) u16 id, then the formula text
//   kSigFormulaRef      0x92  (kind 18) u16 id of the paragraph definition
//   kSigSection         0x93  (kind 19) the title
// Any other record is kind 1 (a platform record, kept as it is); the
// layouts of tables, links, actions and hotspots are in cd_layouts.h.
#ifndef PLATFORM_CAIRN_KV_COMPOSITE_H_
#define PLATFORM_CAIRN_KV_COMPOSITE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_types.h"
#include "platform/cairn/cd_layouts.h"
#include "platform/cairn/kvapi45.h"

namespace kvapi {

inline constexpr uint16_t kSigParagraph = CAIRN_SIG_PARAGRAPH;
inline constexpr uint16_t kSigParagraphDef = 0x82;
inline constexpr uint16_t kSigLineBreak = CAIRN_SIG_LINE_BREAK;
inline constexpr uint16_t kSigText = CAIRN_SIG_TEXT;
inline constexpr uint16_t kSigLink = 0x86;
inline constexpr uint16_t kSigField = 0x8C;
inline constexpr uint16_t kSigHotspotBegin = 0x8E;
inline constexpr uint16_t kSigButton = CAIRN_SIG_BUTTON;
inline constexpr uint16_t kSigHotspotEnd = 0x90;
inline constexpr uint16_t kSigFormula = 0x91;
inline constexpr uint16_t kSigFormulaRef = 0x92;
inline constexpr uint16_t kSigSection = CAIRN_SIG_SECTION;
// The font of plain text: face 1, no attributes, colour 0, 10 points.
inline constexpr uint32_t kPlainFont = 1u << 24 | 10;

// Opens the rich text of a document's item as a composite handle; a text
// item is read as plain paragraphs.
KVSTATUS OpenCompositeFromItem(KVHANDLE doc, const char* name, KVHANDLE* composite);
// Stores records (checked) as a rich-text item.
KVSTATUS PutCompositeItem(CairnNoteHandle note, const char* name, const char* data, uint32_t len);
// Stores text as a rich-text item of plain paragraphs.
KVSTATUS PutTextAsComposite(CairnNoteHandle note, const char* name, std::string_view text);
// The kind (KV_CD_...) of a signature.
uint32_t RecordKind(uint16_t signature);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_KV_COMPOSITE_H_
