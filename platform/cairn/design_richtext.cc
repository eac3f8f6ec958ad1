/*
 * Turns rich text given as JSON into one string of binary records. RichTextFromJson checks the
 * wrapper object and hands its list to an Encoder, which sends each block to Table or Paragraph;
 * table cells come back through Paragraph, and its runs become text, field or break records. Two
 * stores grow along the way: body_ takes the records in document order, and defs_ pools the
 * distinct paragraph layouts that they refer to by number. Records joins the two, definitions
 * first, so it has to run after Blocks has finished. A failure travels up as false, with its
 * message in the shared error string.
 */
#include "platform/cairn/design_richtext.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/cairn/cd_layouts.h"
#include "platform/cairn/kv_composite.h"
#include "platform/win/byte_io.h"

namespace kvapi {

namespace {

// Paragraph definition flags and alignments as the renderers read them.
constexpr uint16_t kDefHideReading = 0x10;
constexpr uint16_t kDefHideEditing = 0x20;
constexpr uint16_t kDefBullet = 0x400;
constexpr uint16_t kDefHideFormula = 0x800;
constexpr uint16_t kDefNumbered = 0x1000;
constexpr uint16_t kAlignLeft = 0;
constexpr uint16_t kAlignRight = 1;
constexpr uint16_t kAlignCentre = 3;

// Font id bytes: face, attributes, colour, points.
constexpr uint32_t kFace = 1;
constexpr uint32_t kBold = 1, kItalic = 2, kUnderline = 4, kStrike = 8;
// Sizes must stay below 256, because Run puts them into the lowest byte of the font id.
constexpr double kMaxPoints = 72;
// The largest value of 16 bits: table margins and cell edges are narrowed to uint16_t, so a higher
// limit would let them wrap.
constexpr double kMaxTwips = 0xFFFF;
constexpr uint32_t kMaxColumns = 8;

// The layout of a paragraph, shared by all paragraphs that have the same one.
struct Def {
  uint16_t alignment = kAlignLeft, flags = 0, before = 0, after = 0;
  uint32_t margin = 0;
  std::string hide_when;
  // Gives a tuple of references for comparing, so it must not outlive the Def. A new layout field
  // has to be added here too; otherwise DefId would merge paragraphs that differ just in that
  // field.
  auto Key() const { return std::tie(alignment, flags, before, after, margin, hide_when); }
};

// Collects the records of one rich text value. Nothing resets defs_ or body_, so each value needs
// a new Encoder, and the error string must outlive it.
class Encoder {
 public:
  explicit Encoder(std::string* error) : error_(error) {}

  bool Blocks(const JsonValue& blocks) {
    if (!blocks.IsArray()) return Fail("rich text is a list of paragraphs and tables");
    for (const auto& block : blocks.items) {
      const JsonValue* table = block.IsObject() ? block.Get("table") : nullptr;
      // Paragraph takes null as an empty paragraph, which table cells rely on, so a null at the
      // top level has to be refused here.
      if (block.kind == JsonValue::Kind::kNull)
        return Fail("a paragraph is a text, a list of runs or an object");
      if (!(table ? Table(block, *table) : Paragraph(block))) return false;
    }
    return true;
  }

  // The definitions (with their hide-when formulas) ahead of the body.
  std::string Records() const {
    std::string out;
    for (size_t i = 0; i < defs_.size(); ++i) {
      const Def& d = defs_[i];
      // Numbers count from 1 in the order of defs_, matching what DefId returned while the body
      // was written.
      const auto id = static_cast<uint16_t>(i + 1);
      std::vector<uint8_t> body;
      for (uint16_t w : {id, d.alignment, d.flags, d.before, d.after}) kro::AppendLe16(body, w);
      // The one margin of the layout is written twice, as two 32-bit values.
      kro::AppendLe32(body, d.margin);
      kro::AppendLe32(body, d.margin);
      Add(&out, kSigParagraphDef, body);
      // The formula gets a record of its own right after the definition and repeats its number to
      // tie the two together.
      if (!d.hide_when.empty()) {
        body.clear();
        kro::AppendLe16(body, id);
        layout_detail::PutText(&body, d.hide_when);
        Add(&out, kSigFormula, body);
      }
    }
    return out + body_;
  }

 private:
  // Keeps the first message and returns false, so that callers can write "return Fail(...)".
  bool Fail(const std::string& what) {
    if (error_->empty()) *error_ = what;
    return false;
  }

  // Appends a record: signature, 32-bit length, body. The length includes the head but not the
  // padding: a record of length 9 gets one zero byte and takes up 10, yet still says 9. This keeps
  // the next record at an even offset.
  static void Add(std::string* out, uint16_t signature, const std::vector<uint8_t>& body) {
    const auto length = static_cast<uint32_t>(body.size() + CAIRN_RECORD_HEAD_SIZE);
    std::vector<uint8_t> head;
    kro::AppendLe16(head, signature);
    kro::AppendLe32(head, length);
    out->append(head.begin(), head.end());
    out->append(body.begin(), body.end());
    if (length & 1) out->push_back('\0');
  }
  void Add(uint16_t signature, const std::vector<uint8_t>& body) { Add(&body_, signature, body); }

  // Reads an optional number. When the member is missing, *out is left alone, so callers set their
  // default beforehand. The range is checked before the fraction is dropped: with a limit of 72,
  // 10.7 gives 10 and 72.5 is refused.
  bool Number(const JsonValue& v, const char* name, double max, uint32_t* out) {
    const JsonValue* n = v.Get(name);
    if (n == nullptr) return true;
    if (n->kind != JsonValue::Kind::kNumber || n->number < 0 || n->number > max)
      return Fail(std::string("\"") + name + "\" must be a number from 0 to " + std::to_string(int(max)));
    *out = static_cast<uint32_t>(n->number);
    return true;
  }

  // Finds an equal layout or appends a new one, and returns its index plus 1. Entries must never
  // be removed or reordered, since paragraph records already in body_ hold these numbers.
  uint16_t DefId(const Def& def) {
    for (size_t i = 0; i < defs_.size(); ++i) {
      if (defs_[i].Key() == def.Key()) return static_cast<uint16_t>(i + 1);
    }
    defs_.push_back(def);
    return static_cast<uint16_t>(defs_.size());
  }

  bool Layout(const JsonValue& p, Def* def) {
    const std::string align = p.GetText("align", "left");
    if (align == "left") {
      def->alignment = kAlignLeft;
    } else if (align == "right") {
      def->alignment = kAlignRight;
    } else if (align == "centre" || align == "center") {
      def->alignment = kAlignCentre;
    } else {
      return Fail("unknown paragraph alignment \"" + align + "\"");
    }
    if (const JsonValue* list = p.Get("list")) {
      if (list->text == "bullet") {
        def->flags |= kDefBullet;
      } else if (list->text == "numbered") {
        def->flags |= kDefNumbered;
      } else {
        return Fail("a list is \"bullet\" or \"numbered\"");
      }
    }
    if (const JsonValue* hide = p.Get("hide")) {
      if (hide->text == "reading") {
        def->flags |= kDefHideReading;
      } else if (hide->text == "editing") {
        def->flags |= kDefHideEditing;
      } else if (hide->text == "always") {
        // Both bits together, 0x10 | 0x20 = 0x30, hide the paragraph in either mode.
        def->flags |= kDefHideReading | kDefHideEditing;
      } else {
        return Fail("\"hide\" is \"reading\", \"editing\" or \"always\"");
      }
    }
    def->hide_when = p.GetText("hideWhen");
    // The flag goes with the formula record that Records writes, and it may be combined with the
    // "hide" bits above.
    if (!def->hide_when.empty()) def->flags |= kDefHideFormula;
    uint32_t before = 0, after = 0;
    if (!Number(p, "before", 16, &before) || !Number(p, "after", 16, &after) ||
        !Number(p, "margin", kMaxTwips, &def->margin))
      return false;
    def->before = static_cast<uint16_t>(before);
    def->after = static_cast<uint16_t>(after);
    return true;
  }

  // Writes a paragraph record naming its layout, then the records of its runs. A lone text, field
  // or self-describing object is wrapped in a list of one, so that a single loop serves all forms.
  bool Paragraph(const JsonValue& p) {
    Def def;
    const JsonValue* runs = &p;
    // Declared at this level because runs may point to it until the end of the method.
    JsonValue one;
    if (p.IsObject() && (p.Get("field") != nullptr || p.Get("break") != nullptr)) {
      // A field or a break alone makes a plain paragraph.
      one.kind = JsonValue::Kind::kArray;
      one.items.push_back(p);
      runs = &one;
    } else if (p.IsObject()) {
      if (!Layout(p, &def)) return false;
      // Without "runs", the paragraph is its own run: its text in its font.
      runs = p.Get("runs");
      if (runs == nullptr && p.Get("text") != nullptr) {
        one.kind = JsonValue::Kind::kArray;
        one.items.push_back(p);
        runs = &one;
      }
    } else if (p.kind == JsonValue::Kind::kNull) {
      runs = nullptr;
    } else if (p.kind != JsonValue::Kind::kString && !p.IsArray()) {
      return Fail("a paragraph is a text, a list of runs or an object");
    }
    // This record has to precede the runs, and it is written even when there are none, which gives
    // an empty paragraph.
    Add(kSigParagraph, [&] {
      std::vector<uint8_t> body;
      kro::AppendLe16(body, DefId(def));
      return body;
    }());
    if (runs == nullptr) return true;
    if (runs->kind == JsonValue::Kind::kString) return Run(*runs);
    if (!runs->IsArray()) return Fail("\"runs\" must be a list");
    for (const auto& run : runs->items) {
      if (!Run(run)) return false;
    }
    return true;
  }

  bool Text(const std::string& text, uint32_t font) {
    // Empty text succeeds without leaving a record.
    if (text.empty()) return true;
    std::vector<uint8_t> body;
    kro::AppendLe32(body, font);
    layout_detail::PutText(&body, text);
    Add(kSigText, body);
    return true;
  }

  bool Run(const JsonValue& run) {
    if (run.kind == JsonValue::Kind::kString) return Text(run.text, kPlainFont);
    if (!run.IsObject()) return Fail("a run is a text or an object");
    if (const JsonValue* field = run.Get("field")) {
      if (field->kind != JsonValue::Kind::kString || field->text.empty() ||
          field->text.size() > KV_MAX_NAME - 1)
        return Fail("a field run names a field of 1 to 64 bytes");
      uint32_t columns = 0;
      if (!Number(run, "columns", kMaxColumns, &columns)) return false;
      // The count is stored less one from bit 25 up: 3 columns give 2 << 25 = 0x04000000. The
      // layout record goes ahead of its field, and 0 or 1 column needs none.
      if (columns > 1) Add(kSigFieldLayout, WriteFieldLayout((columns - 1) << 25));
      Add(kSigField, std::vector<uint8_t>(field->text.begin(), field->text.end()));
      return true;
    }
    if (run.GetBool("break")) {
      Add(kSigLineBreak, {});
      return true;
    }
    const JsonValue* text = run.Get("text");
    if (text == nullptr || text->kind != JsonValue::Kind::kString)
      return Fail("a run is a text, a field or a break");
    uint32_t points = 10, colour = 0;
    if (!Number(run, "size", kMaxPoints, &points) || !Number(run, "colour", 15, &colour)) return false;
    uint32_t attributes = 0;
    if (run.GetBool("bold")) attributes |= kBold;
    if (run.GetBool("italic")) attributes |= kItalic;
    if (run.GetBool("underline")) attributes |= kUnderline;
    if (run.GetBool("strike")) attributes |= kStrike;
    // Bold italic (1 | 2 = 3) in colour 2 at 12 points gives 0x0103020C.
    return Text(text->text, kFace << 24 | attributes << 16 | colour << 8 | points);
  }

  // Writes a begin record, then for each cell a cell record followed by its paragraphs, and an end
  // record. Rows have no record of their own; the row number in each cell marks them.
  bool Table(const JsonValue& t, const JsonValue& rows) {
    if (!rows.IsArray() || rows.items.empty()) return Fail("a table is a list of rows");
    uint32_t padding = 0;
    // Half the limit, because the same margin is used left and right: at most 32767 each, so their
    // sum still fits 16 bits.
    if (!Number(t, "margin", kMaxTwips / 2, &padding)) return false;
    CdTable table;
    table.left_margin = table.right_margin = static_cast<uint16_t>(padding);
    table.flags = t.GetBool("fit", true) ? kTableFitsWindow : 0;
    Add(kSigTableBegin, WriteTable(table));
    const bool border = t.GetBool("border");
    for (size_t r = 0; r < rows.items.size(); ++r) {
      const JsonValue& row = rows.items[r];
      if (!row.IsArray() || row.items.empty()) return Fail("a table row is a list of cells");
      uint32_t x = 0;
      for (const auto& c : row.items) {
        CdCell cell;
        cell.row = static_cast<uint16_t>(r);
        if (r == 0 && x == 0 && border) cell.flags |= kCellBorder;
        const JsonValue* paragraphs = &c;
        if (c.IsObject() && c.Get("table") != nullptr) return Fail("a table cannot hold a table");
        if (c.IsObject() && c.Get("cell") != nullptr) {
          paragraphs = c.Get("cell");
          uint32_t span = 1, colour = 0, width = 0;
          if (!Number(c, "span", 64, &span) || !Number(c, "width", kMaxTwips, &width)) return false;
          // Tests for presence rather than value, so that colour 0 also counts as a background.
          if (c.Get("colour") != nullptr) {
            if (!Number(c, "colour", 239, &colour)) return false;
            cell.flags |= kCellBackground;
            cell.colour = static_cast<uint16_t>(colour);
          }
          cell.column_span = static_cast<uint16_t>(span == 0 ? 1 : span);
          if (c.GetText("align") == "right") cell.alignment = kAlignRight;
          cell.left = static_cast<uint16_t>(x);
          // Cells with widths sit side by side: widths 1000 and 2000 give edges 0 to 1000 and 1000
          // to 3000. The running edge stops at 65535 instead of wrapping.
          x = std::min<uint32_t>(x + width, static_cast<uint32_t>(kMaxTwips));
          cell.right = static_cast<uint16_t>(x);
        }
        Add(kSigCellBegin, WriteCell(cell));
        // A cell without "cell" is itself one paragraph: a text, a list of runs, an object or
        // null.
        if (paragraphs == &c) {
          if (!Paragraph(c)) return false;
          continue;
        }
        if (!paragraphs->IsArray()) return Fail("\"cell\" must be a list of paragraphs");
        // A cell always holds a paragraph, so that the cell opens.
        if (paragraphs->items.empty() && !Paragraph(JsonValue{})) return false;
        for (const auto& p : paragraphs->items) {
          if (!Paragraph(p)) return false;
        }
      }
    }
    Add(kSigTableEnd, {});
    return true;
  }

  std::string* error_;
  std::vector<Def> defs_;
  std::string body_;
};

}  // namespace

bool IsRichTextValue(const JsonValue& value) { return value.IsObject() && value.Get("richtext") != nullptr; }

// Clears *records first and fills it only on success, so a failure halfway leaves it empty rather
// than cut short. The local err starts out empty, as Fail expects, and lets callers pass a null
// error; on success *error is not touched.
bool RichTextFromJson(const JsonValue& value, std::string* records, std::string* error) {
  records->clear();
  std::string err;
  Encoder encoder(&err);
  if (IsRichTextValue(value) && encoder.Blocks(*value.Get("richtext"))) {
    *records = encoder.Records();
    return true;
  }
  if (error != nullptr) *error = err.empty() ? "rich text is {\"richtext\": [...]}" : err;
  return false;
}

}  // namespace kvapi
