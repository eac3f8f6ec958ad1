// The walk over a composite's records that writes its HTML.
#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/kv_composite.h"
#include "webtool/pagekeep/bitmap_export.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/richtext.h"

namespace pagekeep {

namespace {

// Paragraph definition flags.
constexpr uint16_t kHideReading = 0x10;
constexpr uint16_t kHideEditing = 0x20;
constexpr uint16_t kBullet = 0x400;
constexpr uint16_t kHideFormula = 0x800;
constexpr uint16_t kNumbered = 0x1000;
constexpr uint16_t kAlignCentre = 3;

// Platform record signatures of graphics.
constexpr uint32_t kSigGraphic = 153;
constexpr uint32_t kSigGraphicsOff = 183;
constexpr uint32_t kSigGraphicsOn = 185;
bool IsGraphicPart(uint32_t signature) {
  return (signature >= 149 && signature <= 152) || signature == 155 || signature == 157 || signature == 159 ||
         signature == 197;
}

// Hotspot kinds.
constexpr uint16_t kHotspotLink = 11;

// Lists nest at most this deep; deeper levels are written flat.
constexpr uint32_t kMaxListLevels = 32;

uint16_t Rd16(const void* data, uint32_t length, uint32_t at) {
  if (at + 2 > length) return 0;
  const auto* b = static_cast<const uint8_t*>(data) + at;
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
uint32_t Rd32(const void* data, uint32_t length, uint32_t at) {
  if (at + 4 > length) return 0;
  const auto* b = static_cast<const uint8_t*>(data) + at;
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

struct ParagraphDef {
  uint16_t id = 0;
  uint16_t alignment = 0;
  uint16_t flags = 0;
  uint16_t spacing_before = 0;
  uint16_t spacing_after = 0;
  uint32_t left_margin = 0;
  uint32_t first_margin = 0;
};

ParagraphDef ReadDef(const KVCDREC& rec) {
  ParagraphDef def;
  def.id = Rd16(rec.data, rec.length, 0);
  def.alignment = Rd16(rec.data, rec.length, 2);
  def.flags = Rd16(rec.data, rec.length, 4);
  def.spacing_before = Rd16(rec.data, rec.length, 6);
  def.spacing_after = Rd16(rec.data, rec.length, 8);
  def.left_margin = Rd32(rec.data, rec.length, 10);
  def.first_margin = Rd32(rec.data, rec.length, 14);
  return def;
}

class Walk {
 public:
  Walk(KVHANDLE composite, KVHANDLE document, int mode, RichTextState* state, FILE* reply, ServerState* server)
      : composite_(composite), document_(document), mode_(mode), st_(*state), reply_(reply), server_(server) {}

  KVSTATUS Run() {
    KVSTATUS status = KVCDRecordGetCount(composite_, &count_);
    if (status != KV_OK) return status;
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      status = KVCDRecordGetPointer(composite_, i, &kind, &rec);
      if (status != KV_OK) break;
      if (collector_.collecting() && kind != KV_CD_PLATFORM && !st_.hidden) {
        if (!CompleteGraphic()) break;
      }
      Record(i, kind, rec);
    }
    collector_.Abandon();
    End();
    return status;
  }

 private:
  void Put(std::string_view text) { fwrite(text.data(), 1, text.size(), reply_); }

  // Writes the IMG tag of a finished graphic; false when the export failed
  // and the walk must end.
  bool CompleteGraphic() {
    std::string gif;
    const int result = collector_.Finish(&gif);
    if (result == 2) return false;
    if (result == 1) return true;
    std::string tag = "<IMG SRC=\"FILE:///" + html_escaped(gif) + "\"";
    if (image_width_ != 0 && image_height_ != 0) {
      tag += " width=" + std::to_string(image_width_) + " height=" + std::to_string(image_height_);
    }
    tag += in_attachment_ ? " border=1>\n" : " border=0>\n";
    Put(tag);
    return true;
  }

  void Record(uint32_t index, uint32_t kind, const KVCDREC& rec) {
    const uint8_t* bytes = static_cast<const uint8_t*>(rec.data);
    switch (kind) {
      case KV_CD_PLATFORM:
        Platform(index, rec);
        break;
      case KV_CD_PARAGRAPH:
        Paragraph(index, rec);
        break;
      case KV_CD_LINE_BREAK:
        if (first_break_in_cell_) {
          first_break_in_cell_ = false;
        } else if (!st_.hidden && !break_written_ && !cell_empty_) {
          Put("\n<BR>\n");
        }
        item_start_ = true;
        break;
      case KV_CD_TEXT: {
        uint32_t whole = 0;
        // A run shorter than its font carries nothing to show.
        if (st_.hidden || KVCDRecordGetInfo(composite_, index, nullptr, &whole) != KV_OK || whole < 10) break;
        if ((st_.bullet_list || st_.numbered_list) && item_start_) Put("<LI>");
        item_start_ = false;
        if (rec.length > 0) {
          font_tags(rec.font, &st_, collecting_link_ ? nullptr : reply_);
          text_run_html(static_cast<const char*>(rec.data), rec.length, collecting_link_ ? nullptr : reply_);
        }
        cell_empty_ = false;
        break;
      }
      case KV_CD_HOTSPOT_BEGIN:
        if (st_.hidden) break;
        ++hotspots_;
        if (Rd16(bytes, rec.length, 0) == kHotspotLink) {
          collecting_link_ = true;
          clear_link_text();
        }
        break;
      case KV_CD_HOTSPOT_END:
        if (st_.hidden) break;
        if (collecting_link_) {
          collecting_link_ = false;
          Put(link_text());
          clear_link_text();
          Put("</A>");
        } else if (in_attachment_) {
          Put("</A>");
        }
        in_attachment_ = false;
        if (hotspots_ > 0) --hotspots_;
        break;
      case KV_CD_SECTION:
        if (st_.hidden) break;
        Put("<IMG SRC=\"" + html_escaped(server_->program_dir_url) +
            "/images/gopentw.gif\" BORDER=0 ALIGN=TOP HEIGHT=12>\n");
        font_tags(kvapi::kPlainFont, &st_, reply_);
        Put(strip_passthrough_brackets(std::string_view(static_cast<const char*>(rec.data), rec.length)) + "\n");
        break;
      default:
        break;
    }
  }

  void Platform(uint32_t, const KVCDREC& rec) {
    const uint32_t signature = rec.signature;
    // The record's own bytes, head included, as the export reads them.
    auto whole = [&rec]() {
      std::vector<uint8_t> out(6 + rec.length);
      out[0] = static_cast<uint8_t>(rec.signature);
      out[1] = static_cast<uint8_t>(rec.signature >> 8);
      const uint32_t length = 6 + rec.length;
      for (int b = 0; b < 4; ++b) out[2 + b] = static_cast<uint8_t>(length >> (8 * b));
      if (rec.length) memcpy(out.data() + 6, rec.data, rec.length);
      return out;
    };
    if (signature == kSigGraphic) {
      if (st_.hidden || graphics_off_) return;
      const std::vector<uint8_t> bytes = whole();
      image_width_ = Rd16(rec.data, rec.length, 0) / 15;
      image_height_ = Rd16(rec.data, rec.length, 2) / 15;
      collector_.Start(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (IsGraphicPart(signature)) {
      if (st_.hidden || !collector_.collecting()) return;
      const std::vector<uint8_t> bytes = whole();
      collector_.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (signature == kSigGraphicsOff) {
      graphics_off_ = true;
    } else if (signature == kSigGraphicsOn) {
      graphics_off_ = false;
    }
  }

  // The definition with `id` among the composite's records.
  bool FindDef(uint16_t id, ParagraphDef* def) {
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      if (KVCDRecordGetPointer(composite_, i, &kind, &rec) != KV_OK) return false;
      if (kind == KV_CD_PARAGRAPH_DEF && Rd16(rec.data, rec.length, 0) == id) {
        *def = ReadDef(rec);
        return true;
      }
    }
    return false;
  }

  // Whether a hide-when formula of the definition hides the paragraph; a
  // formula that fails shows it.
  bool FormulaHides(uint16_t id) {
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      if (KVCDRecordGetPointer(composite_, i, &kind, &rec) != KV_OK) return false;
      if (kind != KV_CD_FORMULA || Rd16(rec.data, rec.length, 0) != id || rec.length < 2) continue;
      std::string formula(static_cast<const char*>(rec.data) + 2, rec.length - 2);
      formula.resize(strnlen(formula.c_str(), formula.size()));
      hide_when_flags(formula.data(), mode_);
      formula.resize(strlen(formula.c_str()));
      if (document_ == 0 ||
          KVDocumentExecute(document_, formula.c_str(), static_cast<uint32_t>(formula.size()), 0) != KV_OK) {
        continue;
      }
      char result[8] = {};
      uint32_t got = 0, type = KV_TYPE_TEXT;
      if (KVItemFetch(document_, KV_EXECUTE_RESULT, sizeof result - 1, &got, &type, result) == KV_OK &&
          got > 0 && result[0] == '1') {
        return true;
      }
    }
    return false;
  }

  void CloseLists() {
    for (; bullet_levels_ > 0; --bullet_levels_) Put("</UL>\n");
    for (; numbered_levels_ > 0; --numbered_levels_) Put("</OL>\n");
    st_.bullet_list = st_.numbered_list = 0;
    st_.list_margin = 0;
  }

  void CloseCentre(const char* text) {
    if (st_.centred) Put(text);
    st_.centred = 0;
  }

  void Paragraph(uint32_t index, const KVCDREC& rec) {
    if (st_.indent_table) {
      CloseCentre("</CENTER>");
      Put("</TD></TR></TABLE>\n");
      st_.indent_table = 0;
    }
    if (!break_written_ && !cell_empty_ && !st_.hidden) {
      for (uint16_t n = 0; n < last_def_.spacing_after && n < 16; ++n) Put("<BR>");
    }
    // The paragraph names its definition; without a name the definition
    // before it holds.
    uint16_t id = 0;
    bool named = rec.length >= 2;
    if (named) id = Rd16(rec.data, rec.length, 0);
    ParagraphDef def;
    bool found = false;
    if (named) {
      found = FindDef(id, &def);
    } else {
      for (uint32_t i = index; i > 1 && !found; --i) {
        uint32_t kind = 0;
        KVCDREC prev{};
        if (KVCDRecordGetPointer(composite_, i - 1, &kind, &prev) != KV_OK) break;
        if (kind == KV_CD_PARAGRAPH_DEF) {
          def = ReadDef(prev);
          found = true;
        }
      }
    }
    if (!found) {
      st_.hidden = 0;
      CloseCentre("\n</center>");
      CloseLists();
      Put("<BR>");
      break_written_ = true;
      last_def_ = ParagraphDef();
      return;
    }
    break_written_ = false;
    st_.hidden = 0;
    if ((def.flags & kHideFormula) != 0) {
      st_.hidden = FormulaHides(def.id) ? 1 : 0;
    } else if ((mode_ == 0 && (def.flags & kHideReading) != 0) || (mode_ != 0 && (def.flags & kHideEditing) != 0)) {
      st_.hidden = 1;
    }
    last_def_ = def;
    if (!cell_empty_ && !st_.hidden) {
      for (uint16_t n = 0; n < def.spacing_before && n < 16; ++n) Put("<BR>");
    }
    if (!st_.hidden) Lists(def);
    item_start_ = true;
    if (!st_.hidden && mode_ == 0 && !st_.bullet_list && !st_.numbered_list && !cell_empty_ &&
        (def.left_margin != 0 || def.first_margin != 0)) {
      CloseCentre("</CENTER>");
      const uint32_t margin = std::min(def.left_margin, def.first_margin) / 500;
      Put("\n<TABLE BORDER=0 CELLSPACING=1 CELLPADDING=1 WIDTH=100%><TR><TD WIDTH=" + std::to_string(margin) +
          "%></TD><TD>\n");
      st_.indent_table = 1;
    }
    if (st_.hidden) return;
    if (def.alignment == kAlignCentre) {
      if (!st_.centred) Put("\n<center>");
      st_.centred = 1;
    } else {
      CloseCentre("\n</center>");
    }
  }

  // Opens and closes list levels by the definition's flags and margin.
  void Lists(const ParagraphDef& def) {
    const bool numbered = (def.flags & kNumbered) != 0;
    const bool bullet = !numbered && (def.flags & kBullet) != 0;
    if (!numbered && !bullet) {
      CloseLists();
      return;
    }
    const uint32_t n = def.left_margin, m = st_.list_margin;
    uint32_t& same = numbered ? numbered_levels_ : bullet_levels_;
    uint32_t& other = numbered ? bullet_levels_ : numbered_levels_;
    const char* open = numbered ? "\n<OL>" : "\n<UL>";
    const char* close_same = numbered ? "</OL>" : "</UL>";
    const char* close_other = numbered ? "</UL>" : "</OL>";
    const bool same_open = numbered ? st_.numbered_list != 0 : st_.bullet_list != 0;
    const bool other_open = numbered ? st_.bullet_list != 0 : st_.numbered_list != 0;
    auto open_level = [&] {
      if (same + other >= kMaxListLevels) return;
      Put(open);
      ++same;
    };
    if (!same_open && !other_open) {
      open_level();
    } else if (same_open) {
      if (n > m) {
        open_level();
      } else if (n < m && same > 0) {
        Put(close_same);
        --same;
        if (same == 0) open_level();
      }
    } else {  // the other kind of list is open
      if (n > m) {
        open_level();
      } else if (n == m) {
        if (other > 0) {
          Put(close_other);
          --other;
        }
        open_level();
      } else {
        if (other > 0) {
          Put(close_other);
          Put("\n");
          --other;
        }
        if (same == 0) open_level();
      }
    }
    st_.numbered_list = numbered ? 1 : 0;
    st_.bullet_list = bullet ? 1 : 0;
    st_.list_margin = n;
  }

  void End() {
    if (collecting_link_) {
      Put(link_text());
      clear_link_text();
      Put("</A>");
      collecting_link_ = false;
    }
    if (st_.bullet_list) Put("</UL>");
    if (st_.numbered_list) Put("</OL>");
    if (st_.indent_table) Put("</TD></TR></TABLE>");
  }

  KVHANDLE composite_;
  KVHANDLE document_;
  int mode_;
  RichTextState& st_;
  FILE* reply_;
  ServerState* server_;
  uint32_t count_ = 0;
  uint32_t bullet_levels_ = 0;
  uint32_t numbered_levels_ = 0;
  uint32_t hotspots_ = 0;
  ParagraphDef last_def_;
  bool cell_empty_ = false;
  bool first_break_in_cell_ = false;
  bool item_start_ = true;
  bool break_written_ = false;
  bool collecting_link_ = false;
  bool in_attachment_ = false;
  bool graphics_off_ = false;
  GraphicCollector collector_;
  unsigned image_width_ = 0;
  unsigned image_height_ = 0;
};

}  // namespace

KVSTATUS richtext_to_html(KVHANDLE composite, KVHANDLE document, int mode, RichTextState* state, FILE* reply,
                          ServerState* server) {
  RichTextState fresh;
  if (reply == nullptr || server == nullptr) return KV_ERR_BAD_ARGUMENT;
  Walk walk(composite, document, mode, state != nullptr ? state : &fresh, reply, server);
  return walk.Run();
}

}  // namespace pagekeep
