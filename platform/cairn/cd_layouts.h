// Layouts of the composite records that rich text uses beyond paragraphs and
// runs: tables, cells, field layouts, actions, links and hotspots, with their
// writers and bounded readers. One definition for the store, the renderers
// and the tests' fixtures.
//
// The platform records of tables, field layouts and actions (bodies, little-endian):
//   kSigTableBegin  163     u16 left margin, u16 right margin (1/1440 inch),
//                           u16 flags (kTableFitsWindow)
//   kSigCellBegin   164     u16 row, u16 column span, u16 flags (kCell...),
//                           u16 background colour, u16 alignment (1 right),
//                           u16 left, u16 right (1/1440 inch)
//   kSigTableEnd    165     empty
//   kSigFieldLayout 0xFFB0  u32 layout flags (bits 25..27: checkbox columns - 1)
//   kSigAction      0xFFBE  u16 type, u32 flags, u16 title length, u16 formula
//                           length, the title, the compiled formula
// A link (kSigLink) is u16 kind (kLink...), 8 bytes database replica id,
// 16 bytes view UNID, 16 bytes document UNID, then the comment, a NUL and
// the server hint.
#ifndef PLATFORM_CAIRN_CD_LAYOUTS_H_
#define PLATFORM_CAIRN_CD_LAYOUTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/byte_io.h"

#include "platform/cairn/kvapi45.h"

namespace kvapi {

inline constexpr uint16_t kSigTableBegin = 163;
inline constexpr uint16_t kSigCellBegin = 164;
inline constexpr uint16_t kSigTableEnd = 165;
inline constexpr uint16_t kSigFieldLayout = 0xFFB0;
inline constexpr uint16_t kSigAction = 0xFFBE;

// Hotspot kinds (the first word of kSigHotspotBegin).
inline constexpr uint16_t kHotspotButton = 3;
inline constexpr uint16_t kHotspotAttachment = 4;
inline constexpr uint16_t kHotspotLink = 11;
inline constexpr uint16_t kHotspotSubform = 14;
// A subform hotspot whose text is a formula that yields the subform's name.
inline constexpr uint16_t kHotspotByFormula = 0x10;

inline constexpr uint16_t kTableFitsWindow = 1;
inline constexpr uint16_t kCellBorder = 1;
inline constexpr uint16_t kCellBackground = 2;
inline constexpr uint16_t kCellCovered = 4;  // covered by a neighbour's span

inline constexpr uint16_t kLinkDatabase = 0;
inline constexpr uint16_t kLinkView = 1;
inline constexpr uint16_t kLinkDocument = 2;

struct CdTable {
  uint16_t left_margin = 0, right_margin = 0, flags = 0;
};
struct CdCell {
  uint16_t row = 0, column_span = 1, flags = 0, colour = 0, alignment = 0, left = 0, right = 0;
};
struct CdLink {
  uint16_t kind = kLinkDatabase;
  KVREPLICAID replica{};
  KVUNID view{};
  KVUNID document{};
  std::string comment;
  std::string server_hint;
};
struct CdAction {
  uint16_t type = 0;
  uint32_t flags = 0;
  std::string title;
  std::string formula;  // compiled (STOFormulaCompile)
};
struct CdHotspot {
  uint16_t kind = 0, flags = 0;
  std::string text;
};

namespace layout_detail {

inline void PutText(std::vector<uint8_t>* o, std::string_view text) {
  o->insert(o->end(), text.begin(), text.end());
}
inline void PutUnid(std::vector<uint8_t>* o, const KVUNID& unid) {
  for (uint32_t w : {unid.file[0], unid.file[1], unid.note[0], unid.note[1]}) kro::AppendLe32(*o, w);
}

// Reads the u16 words of a body into `words`; missing ones stay 0.
inline void Words(const void* body, uint32_t length, uint16_t* words, uint32_t count) {
  const auto* p = static_cast<const uint8_t*>(body);
  for (uint32_t i = 0; i < count && 2 * i + 2 <= length; ++i) words[i] = kro::GetLe16(p + 2 * i);
}

}  // namespace layout_detail

// Record bodies (without the 6-byte head) of these layouts; readers give
// false when a body is shorter than its fixed part or its texts run past it.
// Missing trailing words of tables and cells read as 0.
inline std::vector<uint8_t> WriteTable(const CdTable& table) {
  std::vector<uint8_t> o;
  for (uint16_t w : {table.left_margin, table.right_margin, table.flags}) kro::AppendLe16(o, w);
  return o;
}

inline std::vector<uint8_t> WriteCell(const CdCell& cell) {
  std::vector<uint8_t> o;
  for (uint16_t w :
       {cell.row, cell.column_span, cell.flags, cell.colour, cell.alignment, cell.left, cell.right}) {
    kro::AppendLe16(o, w);
  }
  return o;
}

inline std::vector<uint8_t> WriteLink(const CdLink& link) {
  std::vector<uint8_t> o;
  kro::AppendLe16(o, link.kind);
  kro::AppendLe32(o, link.replica.w[0]);
  kro::AppendLe32(o, link.replica.w[1]);
  layout_detail::PutUnid(&o, link.view);
  layout_detail::PutUnid(&o, link.document);
  layout_detail::PutText(&o, link.comment);
  o.push_back(0);
  layout_detail::PutText(&o, link.server_hint);
  return o;
}

inline std::vector<uint8_t> WriteAction(const CdAction& action) {
  std::vector<uint8_t> o;
  kro::AppendLe16(o, action.type);
  kro::AppendLe32(o, action.flags);
  kro::AppendLe16(o, static_cast<uint16_t>(action.title.size()));
  kro::AppendLe16(o, static_cast<uint16_t>(action.formula.size()));
  layout_detail::PutText(&o, action.title);
  layout_detail::PutText(&o, action.formula);
  return o;
}

inline std::vector<uint8_t> WriteHotspot(const CdHotspot& hotspot) {
  std::vector<uint8_t> o;
  kro::AppendLe16(o, hotspot.kind);
  kro::AppendLe16(o, hotspot.flags);
  layout_detail::PutText(&o, hotspot.text);
  return o;
}

inline std::vector<uint8_t> WriteFieldLayout(uint32_t flags) {
  std::vector<uint8_t> o;
  kro::AppendLe32(o, flags);
  return o;
}

inline bool ReadTable(const void* body, uint32_t length, CdTable* out) {
  if (length < 4) return false;
  uint16_t w[3] = {};
  layout_detail::Words(body, length, w, 3);
  *out = CdTable{w[0], w[1], w[2]};
  return true;
}

inline bool ReadCell(const void* body, uint32_t length, CdCell* out) {
  if (length < 6) return false;
  uint16_t w[7] = {};
  layout_detail::Words(body, length, w, 7);
  *out = CdCell{w[0], w[1], w[2], w[3], w[4], w[5], w[6]};
  return true;
}

inline bool ReadLink(const void* body, uint32_t length, CdLink* out) {
  constexpr uint32_t kFixed = 2 + 8 + 16 + 16;
  if (length < kFixed) return false;
  const auto* p = static_cast<const uint8_t*>(body);
  out->kind = kro::GetLe16(p);
  out->replica.w[0] = kro::GetLe32(p + 2);
  out->replica.w[1] = kro::GetLe32(p + 6);
  uint32_t* words[8] = {&out->view.file[0],     &out->view.file[1],     &out->view.note[0],
                        &out->view.note[1],     &out->document.file[0], &out->document.file[1],
                        &out->document.note[0], &out->document.note[1]};
  for (int i = 0; i < 8; ++i) *words[i] = kro::GetLe32(p + 10 + 4 * i);
  std::string_view rest(reinterpret_cast<const char*>(p + kFixed), length - kFixed);
  const size_t nul = rest.find('\0');
  out->comment.assign(rest.substr(0, nul));
  out->server_hint.clear();
  if (nul != std::string_view::npos) {
    std::string_view hint = rest.substr(nul + 1);
    out->server_hint.assign(hint.substr(0, hint.find('\0')));
  }
  return true;
}

inline bool ReadAction(const void* body, uint32_t length, CdAction* out) {
  if (length < 10) return false;
  const auto* p = static_cast<const uint8_t*>(body);
  const uint32_t title = kro::GetLe16(p + 6), formula = kro::GetLe16(p + 8);
  if (title + formula > length - 10) return false;
  out->type = kro::GetLe16(p);
  out->flags = kro::GetLe32(p + 2);
  out->title.assign(reinterpret_cast<const char*>(p + 10), title);
  out->formula.assign(reinterpret_cast<const char*>(p + 10 + title), formula);
  return true;
}

inline bool ReadHotspot(const void* body, uint32_t length, CdHotspot* out) {
  if (length < 4) return false;
  const auto* p = static_cast<const uint8_t*>(body);
  out->kind = kro::GetLe16(p);
  out->flags = kro::GetLe16(p + 2);
  out->text.assign(reinterpret_cast<const char*>(p + 4), length - 4);
  return true;
}

inline bool ReadFieldLayout(const void* body, uint32_t length, uint32_t* flags) {
  if (length < 4) return false;
  *flags = kro::GetLe32(static_cast<const uint8_t*>(body));
  return true;
}

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_CD_LAYOUTS_H_
