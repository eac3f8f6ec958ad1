// The walk over a composite's records that writes its HTML.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/kv_composite.h"
#include "webtool/pagekeep/bitmap_export.h"
#include "webtool/pagekeep/doc_fields.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/program_images.h"
#include "webtool/pagekeep/richtext.h"
#include "platform/win/byte_io.h"

namespace pagekeep {

namespace {

// Paragraph definition flags.
constexpr uint16_t kHideReading = 0x10;
// The counterpart of kHideReading: it applies in both the edit and the compose mode.
constexpr uint16_t kHideEditing = 0x20;
constexpr uint16_t kBullet = 0x400;
constexpr uint16_t kHideFormula = 0x800;
constexpr uint16_t kNumbered = 0x1000;
constexpr uint16_t kAlignCentre = 3;

// Platform record signatures of graphics.
constexpr uint32_t kSigGraphic = 153;
constexpr uint32_t kSigGraphicsOff = 183;
// Between an off and an on record no graphic is started, and parts that arrive while none is being
// collected are dropped.
constexpr uint32_t kSigGraphicsOn = 185;
// Signatures of the records that continue a graphic. They reach the collector only after a
// kSigGraphic record has started one.
bool IsGraphicPart(uint32_t signature) {
  return (signature >= 149 && signature <= 152) || signature == 155 || signature == 157 || signature == 159 ||
         signature == 197;
}

// Lists and tables nest at most this deep; deeper levels are written flat.
// Rich-text fields and subforms render their records at most this deep.
constexpr uint32_t kMaxListLevels = 32;
// A table beyond the limit loses its table markup, but the text of its cells is still written.
constexpr uint32_t kMaxOpenTables = 32;
// Checked against g_depth, which counts the renderings in progress, the outermost included.
constexpr uint32_t kMaxRenderDepth = 4;
// Hide-when formulas run per paragraph definition at most.
constexpr uint32_t kMaxFormulasPerDef = 16;
// Field names and keyword values read from records and items are cut here.
constexpr size_t kMaxFieldName = 64;

// Action flags: bit 23 lets the action show at all; bits 19 and 20 show it
// when displaying and when editing or composing.
constexpr uint32_t kActionShown = 1u << 23;
constexpr uint32_t kActionDisplay = 1u << 19;
constexpr uint32_t kActionEdit = 1u << 20;

// Whether a cell is open (text areas are then narrow), shared by the
// nested renderings of one page; only the database service thread uses it.
bool g_narrow = false;
// Raised and lowered by richtext_to_html around each walk; it bounds fields and subforms that
// include one another.
uint32_t g_depth = 0;

// Changes the flag here and the mode of the field writer together; setting g_narrow alone would
// let the two disagree.
void SetNarrow(bool narrow) {
  g_narrow = narrow;
  set_narrow_mode(narrow);
}

// Copies up to the first NUL, the record's length or the limit, whichever comes first, so the
// source needs no NUL of its own.
std::string Bounded(const void* data, uint32_t length, size_t limit) {
  const char* text = static_cast<const char*>(data);
  const size_t n = strnlen(text, std::min<size_t>(length, limit));
  return std::string(text, n);
}

// The note id of the request's view: its segment as a number or a name.
uint32_t ViewOfUrl(KVHANDLE database, const webtool::DbUrl* url) {
  if (url == nullptr || !url->view || url->view->empty()) return 0;
  const std::string& view = *url->view;
  // At most nine digits count as a note id, which keeps the value below 2^32; a longer row of
  // digits is looked up as a name. The empty segment was refused above because all_of accepts it
  // and stoul would throw.
  if (std::all_of(view.begin(), view.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      view.size() < 10) {
    return static_cast<uint32_t>(std::stoul(view));
  }
  return KVViewLocateByName(database, view.c_str());
}

// Gives 0 both without a document and when the property cannot be read, so callers test for 0
// alone.
KVHANDLE DatabaseOf(KVHANDLE document) {
  KVHANDLE database = 0;
  if (document == 0 || KVDocumentGetProperty(document, KV_DOCPROP_DATABASE, &database) != KV_OK) return 0;
  return database;
}

// Runs a formula on the document; its result text, "" when it fails.
std::string FormulaResult(KVHANDLE document, const std::string& formula) {
  if (document == 0 || formula.empty() ||
      KVDocumentExecute(document, formula.c_str(), static_cast<uint32_t>(formula.size()), 0) != KV_OK) {
    return std::string();
  }
  // Executing leaves its answer in an item of the document, which is read back here as text.
  return item_text(document, KV_EXECUTE_RESULT);
}

std::string Decompiled(const std::string& compiled) {
  CairnMemHandle text = 0;
  uint16_t length = 0;
  if (STOFormulaDecompile(compiled.data(), static_cast<uint32_t>(compiled.size()), &text, &length) != 0)
    return {};
  std::string out;
  if (const char* p = static_cast<const char*>(CairnMemLock(text))) out.assign(p, strnlen(p, length));
  CairnMemUnlock(text);
  CairnMemFree(text);
  return out;
}

// A read that would pass the end gives 0, so short records need no check of their own: in a
// 10-byte definition both margins, at offsets 10 and 14, read as 0.
uint16_t Rd16(const void* data, uint32_t length, uint32_t at) {
  if (at + 2 > length) return 0;
  return kro::GetLe16(static_cast<const uint8_t*>(data) + at);
}
uint32_t Rd32(const void* data, uint32_t length, uint32_t at) {
  if (at + 4 > length) return 0;
  return kro::GetLe32(static_cast<const uint8_t*>(data) + at);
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

// Takes the definition apart by fixed offsets: five 16-bit values from 0 to 9, then two 32-bit
// margins at 10 and 14. Fields past the end of the record stay 0.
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

// One pass over one composite. Table and cell records only note what is pending; the next
// paragraph writes their markup, because it decides whether they are hidden. Graphics are gathered
// over several platform records and written when the next visible record of another kind arrives.
// Fonts, lists and visibility live in the RichTextState, which the walk of a nested field shares
// with the outer one, while open tables are counted per walk.
class Walk {
 public:
  Walk(KVHANDLE composite, KVHANDLE document, int mode, RichTextState* state, FILE* reply,
       ServerState* server, const webtool::DbUrl* url, uint32_t note_id)
      : composite_(composite),
        document_(document),
        mode_(mode),
        st_(*state),
        reply_(reply),
        server_(server),
        url_(url),
        note_id_(note_id),
        narrow_at_start_(g_narrow) {}

  KVSTATUS Run() {
    KVSTATUS status = KVCDRecordGetCount(composite_, &count_);
    if (status != KV_OK) return status;
    if (mode_ == 0) Subforms();
    // Record numbers start at 1, which leaves 0 free to mean that no definition was seen yet.
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      status = KVCDRecordGetPointer(composite_, i, &kind, &rec);
      if (status != KV_OK) break;
      // Kept for paragraphs that do not name a definition and take the nearest one before them.
      if (kind == KV_CD_PARAGRAPH_DEF) last_def_index_ = i;
      // The first visible record after the graphic's own platform records completes it, so the
      // picture comes out ahead of that record's text.
      if (collector_.collecting() && kind != KV_CD_PLATFORM && !st_.hidden) {
        // Leaves the loop with status still KV_OK, since the last API call succeeded and only the
        // export failed.
        if (!CompleteGraphic()) break;
      }
      Record(i, kind, rec);
    }
    collector_.Abandon();
    // Reached after an early break as well.
    End();
    return status;
  }

 private:
  // Writes by length and without escaping; callers pass finished markup or text they have escaped.
  void Put(std::string_view text) { fwrite(text.data(), 1, text.size(), reply_); }

  // Writes the IMG tag of a finished graphic; false when the export failed
  // and the walk must end.
  bool CompleteGraphic() {
    std::string gif;
    // Of the collector's results, 2 ends the walk, 1 leaves nothing to write and lets the walk go
    // on, and the rest lead to the IMG tag.
    const int result = collector_.Finish(&gif);
    if (result == 2) return false;
    if (result == 1) return true;
    // Browsers refuse file URLs in an http page: the GIF is served from the
    // temporary folder under the program's picture URL.
    const std::string name = gif.substr(gif.find_last_of('/') + 1);
    std::string tag = "<IMG SRC=\"" + html_escaped(server_->program_dir_url) + "/" + kTempImageFolder + "/" +
                      html_escaped(url_segment(name)) + "\"";
    // Both sizes must be known; otherwise the browser takes them from the picture itself.
    if (image_width_ != 0 && image_height_ != 0) {
      tag += " width=" + std::to_string(image_width_) + " height=" + std::to_string(image_height_);
    }
    // Inside an attachment hotspot the picture is part of a link, and the border shows that.
    tag += in_attachment_ ? " border=1>\n" : " border=0>\n";
    Put(tag);
    return true;
  }

  void Record(uint32_t index, uint32_t kind, const KVCDREC& rec) {
    switch (kind) {
      case KV_CD_PLATFORM:
        Platform(index, rec);
        break;
      case KV_CD_PARAGRAPH:
        Paragraph(index, rec);
        break;
      case KV_CD_LINE_BREAK:
        // The first break after a cell opens is swallowed. Later ones are written unless the
        // paragraph is hidden, the cell is still empty or a paragraph without definition has just
        // written a break.
        if (first_break_in_cell_) {
          first_break_in_cell_ = false;
        } else if (!st_.hidden && !break_written_ && !cell_empty_) {
          Put("\n<BR>\n");
        }
        // Inside a list the text after a line break therefore gets an LI of its own.
        item_start_ = true;
        break;
      case KV_CD_TEXT: {
        uint32_t whole = 0;
        // A run shorter than its font carries nothing to show.
        if (st_.hidden || KVCDRecordGetInfo(composite_, index, nullptr, &whole) != KV_OK || whole < 10) break;
        if ((st_.bullet_list || st_.numbered_list) && item_start_) Put("<LI>");
        item_start_ = false;
        if (rec.length > 0) {
          // While a link hotspot is open, tags and text go to the link-text buffer instead of the
          // reply, because the anchor has to come before them.
          font_tags(rec.font, &st_, collecting_link_ ? nullptr : reply_);
          text_run_html(static_cast<const char*>(rec.data), rec.length, collecting_link_ ? nullptr : reply_);
        }
        cell_empty_ = false;
        break;
      }
      case KV_CD_HOTSPOT_BEGIN: {
        if (st_.hidden) break;
        ++hotspots_;
        kvapi::CdHotspot hotspot;
        if (!kvapi::ReadHotspot(rec.data, rec.length, &hotspot)) break;
        if (hotspot.kind == kvapi::kHotspotLink) {
          // From here until the hotspot ends, text runs are held back. The link record writes the
          // opening anchor, and the end record adds the collected text and the closing tag.
          collecting_link_ = true;
          clear_link_text();
        } else if (hotspot.kind == kvapi::kHotspotAttachment) {
          AttachmentHotspot(hotspot.text);
        } else if (hotspot.kind == kvapi::kHotspotButton) {
          // The hotspot carries only the formula; the label comes with a later button record,
          // which then writes the button.
          button_formula_ = Bounded(hotspot.text.data(), static_cast<uint32_t>(hotspot.text.size()), 65535);
        }
        break;
      }
      case KV_CD_BUTTON:
        if (st_.hidden) break;
        action_button_html(button_formula_.c_str(), Bounded(rec.data, rec.length, 256).c_str(), document_,
                           url_, server_, reply_);
        break;
      case KV_CD_LINK:
        if (!st_.hidden) Link(rec);
        break;
      case KV_CD_FIELD:
        if (!st_.hidden) Field(Bounded(rec.data, rec.length, kMaxFieldName));
        break;
      case KV_CD_HOTSPOT_END:
        if (st_.hidden) break;
        if (collecting_link_) {
          collecting_link_ = false;
          // The buffer already holds escaped HTML from text_run_html, so escaping it again would
          // show the tags as text.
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
        // Ends the formatting of the previous run, so the section's title does not inherit it.
        font_tags(kvapi::kPlainFont, &st_, reply_);
        Put(strip_passthrough_brackets(std::string_view(static_cast<const char*>(rec.data), rec.length)) +
            "\n");
        break;
      default:
        break;
    }
  }

  // An attachment hotspot: a link to the document's attached file.
  void AttachmentHotspot(const std::string& text) {
    const std::string name = Bounded(text.data(), static_cast<uint32_t>(text.size()), 255);
    // With no request or no name there is no link, and because in_attachment_ stays false the
    // hotspot's end writes no closing tag either.
    if (url_ == nullptr || name.empty()) return;
    in_attachment_ = true;
    // Each part goes through url_segment first and html_escaped last, so the escaping for the
    // attribute is the outer layer. A request without a server names "Local".
    Put("<A HREF=\"http://[wx]/" + html_escaped(url_segment(url_->server.value_or("Local"))) + ":/" +
        html_escaped(url_segment(url_->database.value_or(""))) + ":/A/" + std::to_string(note_id_) +
        "/dp/0/" + html_escaped(url_segment(name)) + "/{" + html_escaped(url_segment(url_->request_line)) +
        "}/\">");
  }

  void Link(const KVCDREC& rec) {
    kvapi::CdLink link;
    if (!kvapi::ReadLink(rec.data, rec.length, &link)) return;
    KVHANDLE database = 0;
    KVREPLICAID own{};
    std::string server;
    // The link points into this very database when both halves of the replica id match. A failed
    // property call counts as a different database.
    const bool here = KVCompositeGetProperty(composite_, 4, &database) == KV_OK &&
                      KVDatabaseGetProperty(database, KV_DBPROP_REPLICA_ID, &own) == KV_OK &&
                      own.w[0] == link.replica.w[0] && own.w[1] == link.replica.w[1];
    KVUNID view = link.view;
    if (here) {
      char text[KV_MAX_PATH] = {};
      if (KVDatabaseGetProperty(database, KV_DBPROP_SERVER, text) == KV_OK)
        server.assign(text, strnlen(text, sizeof text));
      // For a document link within this database the view of the current request replaces the
      // stored one, provided it resolves to a note. Other links keep the view they carry.
      const uint32_t view_id = ViewOfUrl(database, url_);
      KVUNID cached{};
      if (link.kind == kvapi::kLinkDocument && view_id != 0 && unid_of_note(view_id, &cached, database))
        view = cached;
    } else {
      server = link.server_hint;
    }
    if (server.empty()) server = "Local";
    char replica[40];
    // Both halves in hexadecimal without leading zeros, the second one first: w[0] = 0x2B and w[1]
    // = 0x1A give "1ag2b".
    snprintf(replica, sizeof replica, "%xg%x", link.replica.w[1], link.replica.w[0]);
    const std::string head = "<a target=_parent HREF=\"http://[wx]/" + html_escaped(url_segment(server)) +
                             ":/" + html_escaped(url_segment(replica)) + ":/";
    const char* image = "dblink.gif";
    if (link.kind == kvapi::kLinkDocument) {
      Put(head + "D/" + unid_text(link.document) + "/LR/0/" + unid_text(view) + "/\">");
      image = "doclink.gif";
    } else if (link.kind == kvapi::kLinkView) {
      Put(head + "V/" + unid_text(view) + "/LR/0/\">");
      image = "viewlink.gif";
    } else {
      Put(head + "\">");
    }
    // Without collected text the icon is the link's content and the anchor closes here. With it,
    // the hotspot's end writes text and closing tag, so nothing may close the anchor yet.
    if (!collecting_link_) {
      Put("<img border=0 src=\"" + html_escaped(server_->program_dir_url) + "/images/" + image + "\" alt=\"" +
          html_escaped(link.comment) + "\"></a>");
    }
  }

  // Editing and composing leave the field to field_to_html. Displaying, a rich-text field is
  // rendered by a nested walk, and other fields become text according to the kind and keywords
  // that the form gives them.
  void Field(const std::string& name) {
    if (name.empty()) return;
    font_tags(kvapi::kPlainFont, &st_, reply_);
    if (mode_ != 0) {
      fflush(reply_);
      // The field's layout record gave the columns of its checkboxes.
      set_field_columns(columns_);
      // The layout applies to one field; without the reset the next field would inherit its
      // columns.
      columns_ = 1;
      field_to_html(document_, name.c_str(), reply_, server_);
      // Inside a table cell the input counts as content, so the cell gets no filler picture.
      if (g_narrow) cell_empty_ = false;
      return;
    }
    uint32_t type = 0;
    if (KVItemGetInfo(document_, name.c_str(), &type, nullptr, nullptr) == KV_OK &&
        type == KV_TYPE_RICH_TEXT) {
      // Stops here before the field is opened; richtext_to_html would refuse the same depth
      // anyway.
      if (g_depth >= kMaxRenderDepth) return;
      KVHANDLE inner = 0;
      uint32_t length = 0;
      type = KV_TYPE_RICH_TEXT;
      if (KVItemGetPointer(document_, name.c_str(), 0, &length, &type, &inner) != KV_OK) return;
      // Passes this walk's own state on, so the field's text continues the lists, fonts and
      // centring open around it.
      richtext_to_html(inner, document_, mode_, &st_, reply_, server_, url_, note_id_);
      // The handle from KVItemGetPointer is owned here and closed once the nested walk is done.
      KVCompositeClose(inner, 1);
      return;
    }
    const std::string value = item_text(document_, name.c_str());
    KVFIELDREC field{};
    uint32_t form = 0;
    const KVHANDLE database = DatabaseOf(document_);
    KVDocumentGetProperty(document_, KV_DOCPROP_FORM, &form);
    // Without a database or a field definition the value is still shown, just without keywords.
    const bool known = database != 0 && KVFieldFetch(database, form, name.c_str(), &field) == KV_OK;
    const int32_t count = known && field.keywords != nullptr ? KVTextListGetCount(field.keywords) : 0;
    auto keyword = [&field](int32_t i) {
      char buffer[1024] = {};
      KVTextListFetch(field.keywords, static_cast<uint32_t>(i), sizeof buffer, buffer);
      // Bounds the text even if the fetch fills the whole buffer and leaves no NUL.
      return std::string(buffer, strnlen(buffer, sizeof buffer));
    };
    if (!known || field.input_kind <= 1) {
      Put(html_escaped(shown_value(name, value)));
    } else if (field.input_kind == 3 || field.input_kind == 4) {
      // Keeps the modulo below away from zero, whatever the layout record said.
      const uint32_t columns = std::clamp<uint32_t>(columns_, 1, 8);
      // Keywords that fit on one row need no table and are written side by side.
      const bool table = static_cast<uint32_t>(count) > columns;
      const std::string images = html_escaped(server_->program_dir_url) + "/images/";
      const char* on = field.input_kind == 3 ? "ckbx_c.gif" : "rbtn_c.gif";
      const char* off = field.input_kind == 3 ? "ckbx_u.gif" : "rbtn_u.gif";
      if (table) {
        Put("<TABLE BORDER=0><TR><TD>");
        font_tags(kvapi::kPlainFont, &st_, reply_);
      }
      for (int32_t i = 0; i < count; ++i) {
        const std::string k = keyword(i);
        const bool checked = value_in_list(field.separator_kind, k.c_str(), value.c_str()) != 0;
        Put("<IMG SRC=\"" + images + (checked ? on : off) + "\"> " + html_escaped(k) + " ");
        // With five keywords in two columns, the first and third end a cell, the second and fourth
        // end a row, and the fifth leaves the closing to the line after the loop.
        if (table && i + 1 < count) {
          Put((i + 1) % columns == 0 ? "</FONT></TD></TR><TR><TD>\n" : "</FONT></TD><TD>\n");
          // The FONT was closed with the previous cell, so the new one needs its font tags again.
          font_tags(kvapi::kPlainFont, &st_, reply_);
        }
      }
      if (table) Put("</FONT></TD></TR></TABLE>\n");
      columns_ = 1;
    } else if (count == 0) {
      Put(html_escaped(value));
    } else {
      std::string joined;
      for (int32_t i = 0; i < count; ++i) {
        const std::string k = keyword(i);
        if (value_in_list(field.separator_kind, k.c_str(), value.c_str()) == 0) continue;
        // Follows the order of the keywords, not of the value: out of Red, Green and Blue, a value
        // matching Blue and Red gives "Red, Blue".
        joined = joined.empty() ? k : joined + ", " + k;
      }
      Put(html_escaped(joined));
    }
  }

  // Notes the table's settings without writing it, because the border depends on the first cell
  // and the visibility on the first paragraph, and both come later.
  void TableBegin(const KVCDREC& rec) {
    kvapi::CdTable table;
    if (!kvapi::ReadTable(rec.data, rec.length, &table)) return;
    cell_padding_ = (uint32_t{table.left_margin} + table.right_margin) / 30;
    table_fits_ = (table.flags & kvapi::kTableFitsWindow) != 0;
    table_pending_ = true;
    cell_pending_ = false;
    // A skipped table still lets its paragraphs through as ordinary text, subject to their own
    // hide rules.
    skip_table_ = st_.hidden != 0 || tables_open_ >= kMaxOpenTables;
    // A centre opened before the table must not be closed inside one of its cells.
    if (!skip_table_) CloseCentre("</CENTER>");
  }

  void CellBegin(const KVCDREC& rec) {
    if (!kvapi::ReadCell(rec.data, rec.length, &cell_)) return;
    cell_pending_ = true;
  }

  // Puts a one-pixel picture into a cell that got no content, so that browsers do not treat it as
  // empty. The font takes the cell's background colour.
  void EmptyCellFiller() {
    if (!cell_empty_) return;
    Put("\n</FONT><FONT COLOR=" + cell_colour_ + "><IMG SRC=\"" + html_escaped(server_->program_dir_url) +
        "/images/c_.gif\" BORDER=0 ALIGN=BOTTOM WIDTH=1 HEIGHT=1>\n");
  }

  void TableEnd() {
    if (!skip_table_ && tables_open_ > 0) {
      // The narrow flag tells that a cell is open; a table whose cells were all covered has none
      // to close.
      if (g_narrow) {
        EmptyCellFiller();
        Put("</TD></TR>\n");
      }
      Put("</TABLE>\n");
      --tables_open_;
      SetNarrow(false);
    }
    table_pending_ = cell_pending_ = skip_table_ = false;
    cell_empty_ = false;
  }

  // "<TD ..." of the pending cell.
  void OpenCell() {
    std::string td = "<TD COLSPAN=" + std::to_string(std::max<uint16_t>(cell_.column_span, 1));
    // Explicit widths are left out when the table fills the window. Cell edges at 100 and 1600
    // give a width of 150.
    if (!table_fits_) td += " WIDTH=" + std::to_string((static_cast<int>(cell_.right) - cell_.left) / 10);
    // The default is for the filler's font; a BGCOLOR is written only when the cell has the
    // background flag.
    cell_colour_ = "#ffffff";
    if ((cell_.flags & kvapi::kCellBackground) != 0) {
      char rgb[8];
      colour_to_rgb(cell_.colour, rgb);
      cell_colour_ = rgb;
      td += " BGCOLOR=" + cell_colour_;
    }
    if (cell_.alignment == 1) td += " ALIGN=RIGHT";
    Put(td + ">\n");
    // Remembered so that the next cell can tell whether it begins a new row.
    current_row_ = cell_.row;
    cell_empty_ = true;
    first_break_in_cell_ = true;
  }

  // Opens the pending table or cell at a paragraph start; false when the
  // paragraph's handling ends here (a covered cell).
  bool PendingTable() {
    if (table_pending_) {
      table_pending_ = false;
      cell_pending_ = false;
      // The paragraph goes on as usual, outside any table markup.
      if (skip_table_) return true;
      SetNarrow(false);
      cell_empty_ = true;
      // The border of the whole table is taken from its first cell, whose record was read before
      // this paragraph.
      Put((cell_.flags & kvapi::kCellBorder) != 0 ? "<TABLE BORDER=2" : "<TABLE BORDER=0");
      Put(" CELLPADDING=" + std::to_string(cell_padding_) +
          (table_fits_ ? " CELLSPACING=0 WIDTH=100%><TR VALIGN=TOP>\n" : " CELLSPACING=0><TR VALIGN=TOP>\n"));
      ++tables_open_;
      current_row_ = cell_.row;
      // The table is open but holds no cell yet; the narrow flag stays off to say so.
      if ((cell_.flags & kvapi::kCellCovered) != 0) return false;
      SetNarrow(true);
      OpenCell();
      return true;
    }
    if (cell_pending_) {
      cell_pending_ = false;
      CloseCentre("</CENTER>");
      if ((cell_.flags & kvapi::kCellCovered) != 0) return false;
      if (skip_table_ || tables_open_ == 0) return true;
      // No cell is open when the cells before this one were covered, so there is nothing to close.
      if (!g_narrow) {
        SetNarrow(true);
      } else {
        EmptyCellFiller();
        Put("</TD>");
        // With cells in rows 0, 0, 1, 1 this happens at the third cell only.
        if (cell_.row > current_row_) Put("</TR><TR VALIGN=TOP>");
      }
      OpenCell();
    }
    return true;
  }

  void Platform(uint32_t, const KVCDREC& rec) {
    const uint32_t signature = rec.signature;
    // The record's own bytes, head included, as the export reads them.
    auto whole = [&rec]() {
      // The record arrives without its head, so two signature bytes and a four-byte length, which
      // counts the head, are put back: a 40-byte body gives length 46.
      std::vector<uint8_t> out(6 + rec.length);
      out[0] = static_cast<uint8_t>(rec.signature);
      out[1] = static_cast<uint8_t>(rec.signature >> 8);
      const uint32_t length = 6 + rec.length;
      for (int b = 0; b < 4; ++b) out[2 + b] = static_cast<uint8_t>(length >> (8 * b));
      if (rec.length) memcpy(out.data() + 6, rec.data, rec.length);
      return out;
    };
    if (signature == kSigGraphic) {
      // No collection starts here, and the parts that follow are dropped because nothing is being
      // collected.
      if (st_.hidden || graphics_off_) return;
      const std::vector<uint8_t> bytes = whole();
      // The graphic record gives its size in fifteenths of a pixel: 1800 becomes 120.
      image_width_ = Rd16(rec.data, rec.length, 0) / 15;
      image_height_ = Rd16(rec.data, rec.length, 2) / 15;
      const std::string folder = server_->program_dir + "/" + kTempImageFolder;
      collector_.Start(folder.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (IsGraphicPart(signature)) {
      if (st_.hidden || !collector_.collecting()) return;
      const std::vector<uint8_t> bytes = whole();
      collector_.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (signature == kSigGraphicsOff) {
      graphics_off_ = true;
    } else if (signature == kSigGraphicsOn) {
      graphics_off_ = false;
    } else if ((signature & 0xFF) == kvapi::kSigTableBegin) {
      TableBegin(rec);
    } else if ((signature & 0xFF) == kvapi::kSigCellBegin) {
      CellBegin(rec);
    } else if ((signature & 0xFF) == kvapi::kSigTableEnd) {
      TableEnd();
    } else if ((signature & 0xFF) == (kvapi::kSigFieldLayout & 0xFF)) {
      uint32_t flags = 0;
      // Bits 25 to 27 hold the columns less one, so the result lies between 1 and 8: flags of
      // 0x04000000 give 2 + 1 = 3.
      if (kvapi::ReadFieldLayout(rec.data, rec.length, &flags)) columns_ = ((flags >> 25) & 7) + 1;
    } else if ((signature & 0xFF) == (kvapi::kSigAction & 0xFF)) {
      Action(rec);
    }
  }

  void Action(const KVCDREC& rec) {
    kvapi::CdAction action;
    if (!kvapi::ReadAction(rec.data, rec.length, &action) || action.type != 1) return;
    if ((action.flags & kActionShown) == 0) return;
    // The edit bit serves composing as well, since only mode 0 counts as displaying.
    if ((action.flags & (mode_ == 0 ? kActionDisplay : kActionEdit)) == 0) return;
    // action_button_html searches the formula's source text, so the compiled form has to be turned
    // back first.
    const std::string formula = Decompiled(action.formula);
    if (formula.empty()) return;
    action_button_html(formula.c_str(),
                       Bounded(action.title.data(), static_cast<uint32_t>(action.title.size()), 256).c_str(),
                       document_, url_, server_, reply_);
  }

  // The action bars of the subforms that the records include.
  void Subforms() {
    // Runs ahead of the main loop, so the buttons stand above the text. It needs a database to
    // look the subforms up in.
    const KVHANDLE database = DatabaseOf(document_);
    if (database == 0 || g_depth >= kMaxRenderDepth) return;
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      if (KVCDRecordGetPointer(composite_, i, &kind, &rec) != KV_OK) return;
      kvapi::CdHotspot hotspot;
      if (kind != KV_CD_HOTSPOT_BEGIN || !kvapi::ReadHotspot(rec.data, rec.length, &hotspot) ||
          hotspot.kind != kvapi::kHotspotSubform) {
        continue;
      }
      std::string name = Bounded(hotspot.text.data(), static_cast<uint32_t>(hotspot.text.size()), 65535);
      if (hotspot.flags == kvapi::kHotspotByFormula) {
        // The name is itself a formula here. Rewriting the mode functions shortens it in place, so
        // the string is cut to the new NUL before it runs. Mode 0 is fixed because Run calls this
        // only when displaying.
        hide_when_flags(name.data(), 0);
        name.resize(strlen(name.c_str()));
        name = FormulaResult(document_, name);
      }
      if (name.empty() || name.size() > 128) continue;
      const uint32_t subform = KVSubformLocateByName(database, name.c_str());
      if (subform == 0) continue;
      // The property is off while the subform's note is opened and closed, on while its actions
      // are rendered, and left at 1 on every way out of this step.
      KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
      KVHANDLE note = 0;
      if (KVDocumentOpen(database, subform, 0, &note) == KV_OK) {
        uint32_t type = 0;
        if (KVItemGetInfo(note, "$ACTIONS", &type, nullptr, nullptr) == KV_OK) {
          KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
          KVHANDLE actions = 0;
          uint32_t length = 0;
          type = KV_TYPE_RICH_TEXT;
          if (KVItemGetPointer(note, "$ACTIONS", 0, &length, &type, &actions) == KV_OK) {
            // The null state gives the action bar fresh lists and fonts, apart from those of the
            // page, and the subform's note serves as its document.
            richtext_to_html(actions, note, 0, nullptr, reply_, server_, url_, note_id_);
            KVCompositeClose(actions, 1);
          }
          KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
        }
        KVDocumentClose(note, KV_DOC_DISCARD);
      }
      KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
    }
  }

  // Indexes the definitions, hide-when formulas and formula references once,
  // so that each paragraph finds its own without a walk over all records.
  void IndexRecords() {
    if (indexed_) return;
    // Set before the loop, so a record that cannot be read leaves a partial index that is not
    // built again.
    indexed_ = true;
    for (uint32_t i = 1; i <= count_; ++i) {
      uint32_t kind = 0;
      KVCDREC rec{};
      if (KVCDRecordGetPointer(composite_, i, &kind, &rec) != KV_OK) return;
      const uint16_t id = Rd16(rec.data, rec.length, 0);
      if (kind == KV_CD_PARAGRAPH_DEF) {
        // When two definitions share an id, emplace keeps the first.
        defs_.emplace(id, i);
      } else if (kind == KV_CD_FORMULA && rec.length >= 2) {
        formulas_[id].push_back(i);
      } else if (kind == KV_CD_FORMULA_REF && rec.length >= 4) {
        // Filed under the definition's id, the second value: a reference holding 7 and 3 links
        // formula 7 to definition 3.
        refs_[Rd16(rec.data, rec.length, 2)].push_back(id);
      }
    }
  }

  // The definition with `id` among the composite's records.
  bool FindDef(uint16_t id, ParagraphDef* def) {
    IndexRecords();
    const auto found = defs_.find(id);
    if (found == defs_.end()) return false;
    uint32_t kind = 0;
    KVCDREC rec{};
    // The index keeps record numbers and not pointers, so the record is fetched again here.
    if (KVCDRecordGetPointer(composite_, found->second, &kind, &rec) != KV_OK) return false;
    *def = ReadDef(rec);
    return true;
  }

  // Whether a hide-when formula of the definition hides the paragraph; a
  // formula that fails shows it. The formulas of the definition's own id
  // run, and those that a formula reference (u16 formula id, u16 definition
  // id) links to it; a definition's answer is kept for the rest of the walk.
  bool FormulaHides(uint16_t id) {
    IndexRecords();
    if (const auto known = hidden_by_def_.find(id); known != hidden_by_def_.end()) return known->second;
    // The definition's own formulas come first, then the linked ones, which matters once the limit
    // on runs is reached.
    std::vector<uint16_t> ids{id};
    if (const auto linked = refs_.find(id); linked != refs_.end())
      ids.insert(ids.end(), linked->second.begin(), linked->second.end());
    bool hides = false;
    uint32_t runs = 0;
    for (uint16_t formula_id : ids) {
      const auto records = formulas_.find(formula_id);
      if (records == formulas_.end()) continue;
      for (uint32_t i : records->second) {
        // The first formula that hides settles the answer, and a seventeenth is not run. The break
        // leaves just the inner loop, but any later list stops at its first record for the same
        // reason.
        if (hides || ++runs > kMaxFormulasPerDef) break;
        hides = FormulaRecordHides(i);
      }
    }
    hidden_by_def_[id] = hides;
    return hides;
  }

  bool FormulaRecordHides(uint32_t index) {
    uint32_t kind = 0;
    KVCDREC rec{};
    if (KVCDRecordGetPointer(composite_, index, &kind, &rec) != KV_OK || rec.length < 2) return false;
    // The text follows the two bytes of the id and need not end in a NUL; the next line cuts it at
    // one if it is there.
    std::string formula(static_cast<const char*>(rec.data) + 2, rec.length - 2);
    formula.resize(strnlen(formula.c_str(), formula.size()));
    // Must come before the execution, as it replaces the questions about the page's mode with
    // fixed answers.
    hide_when_flags(formula.data(), mode_);
    formula.resize(strlen(formula.c_str()));
    if (document_ == 0 ||
        KVDocumentExecute(document_, formula.c_str(), static_cast<uint32_t>(formula.size()), 0) != KV_OK) {
      return false;
    }
    char result[8] = {};
    uint32_t got = 0, type = KV_TYPE_TEXT;
    // A result whose first character is "1" hides the paragraph; an empty result, another text or
    // a failed fetch shows it.
    return KVItemFetch(document_, KV_EXECUTE_RESULT, sizeof result - 1, &got, &type, result) == KV_OK &&
           got > 0 && result[0] == '1';
  }

  // Closes as many levels as were counted when opened, so levels refused by the nesting limit get
  // no closing tag.
  void CloseLists() {
    for (; bullet_levels_ > 0; --bullet_levels_) Put("</UL>\n");
    for (; numbered_levels_ > 0; --numbered_levels_) Put("</OL>\n");
    st_.bullet_list = st_.numbered_list = 0;
    st_.list_margin = 0;
  }

  // Writes nothing unless a centre is open, so it can be called before any change of structure.
  void CloseCentre(const char* text) {
    if (st_.centred) Put(text);
    st_.centred = 0;
  }

  void Paragraph(uint32_t index, const KVCDREC& rec) {
    // The indent table holds a single paragraph, so the next one closes it even if it is hidden
    // itself.
    if (st_.indent_table) {
      CloseCentre("</CENTER>");
      Put("</TD></TR></TABLE>\n");
      st_.indent_table = 0;
    }
    // Spacing after belongs to the previous paragraph, so this has to run while st_.hidden and
    // last_def_ still describe that one. At most 16 breaks are written.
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
      // The definition nearest before the paragraph.
      if (last_def_index_ != 0 && last_def_index_ < index) {
        uint32_t kind = 0;
        KVCDREC prev{};
        if (KVCDRecordGetPointer(composite_, last_def_index_, &kind, &prev) == KV_OK) {
          def = ReadDef(prev);
          found = true;
        }
      }
    }
    // Without a definition the paragraph is shown as a bare break, and the reset last_def_ keeps
    // older spacing from being added after it.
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
    // A hide-when formula takes precedence: with this flag set, the reading and editing flags are
    // not looked at.
    if ((def.flags & kHideFormula) != 0) {
      st_.hidden = FormulaHides(def.id) ? 1 : 0;
    } else if ((mode_ == 0 && (def.flags & kHideReading) != 0) ||
               (mode_ != 0 && (def.flags & kHideEditing) != 0)) {
      st_.hidden = 1;
    }
    last_def_ = def;
    // When the paragraph that would open the table is hidden, the table is given up as a whole,
    // and later visible paragraphs of it are written flat.
    if (st_.hidden && table_pending_) {
      table_pending_ = cell_pending_ = false;
      skip_table_ = true;
    }
    if (!cell_empty_ && !st_.hidden) {
      for (uint16_t n = 0; n < def.spacing_before && n < 16; ++n) Put("<BR>");
    }
    // Ends here for a covered cell, which gets no lists, indent or centring.
    if (!PendingTable()) return;
    if (!st_.hidden) Lists(def);
    item_start_ = true;
    // Indenting uses a table, so it is kept out of cells and lists, and out of editing and
    // composing.
    if (!st_.hidden && !g_narrow && mode_ == 0 && !st_.bullet_list && !st_.numbered_list && !cell_empty_ &&
        (def.left_margin != 0 || def.first_margin != 0)) {
      CloseCentre("</CENTER>");
      // The smaller margin becomes a width in percent: 1440 and 2160 give 1440 / 500 = 2.
      const uint32_t margin = std::min(def.left_margin, def.first_margin) / 500;
      Put("\n<TABLE BORDER=0 CELLSPACING=1 CELLPADDING=1 WIDTH=100%><TR><TD WIDTH=" + std::to_string(margin) +
          "%></TD><TD>\n");
      st_.indent_table = 1;
    }
    if (st_.hidden) return;
    if (def.alignment == kAlignCentre) {
      // Neighbouring centred paragraphs share one centre element; the first that is not centred
      // closes it.
      if (!st_.centred) Put("\n<center>");
      st_.centred = 1;
    } else {
      CloseCentre("\n</center>");
    }
  }

  // Opens and closes list levels by the definition's flags and margin.
  void Lists(const ParagraphDef& def) {
    const bool numbered = (def.flags & kNumbered) != 0;
    // A definition with both flags counts as numbered.
    const bool bullet = !numbered && (def.flags & kBullet) != 0;
    if (!numbered && !bullet) {
      CloseLists();
      return;
    }
    const uint32_t n = def.left_margin, m = st_.list_margin;
    // References to the level counts, so the code below serves both kinds of list and still
    // updates the right one.
    uint32_t& same = numbered ? numbered_levels_ : bullet_levels_;
    uint32_t& other = numbered ? bullet_levels_ : numbered_levels_;
    const char* open = numbered ? "\n<OL>" : "\n<UL>";
    const char* close_same = numbered ? "</OL>" : "</UL>";
    const char* close_other = numbered ? "</UL>" : "</OL>";
    const bool same_open = numbered ? st_.numbered_list != 0 : st_.bullet_list != 0;
    const bool other_open = numbered ? st_.bullet_list != 0 : st_.numbered_list != 0;
    auto open_level = [&] {
      // Both kinds count together. A refused level is not counted, so no closing tag is written
      // for it later.
      if (same + other >= kMaxListLevels) return;
      Put(open);
      ++same;
    };
    if (!same_open && !other_open) {
      open_level();
    } else if (same_open) {
      // A larger margin than the last item's nests one level deeper. A smaller one closes a single
      // level, however far it moves back, and opens a new list if that was the last.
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
        // Returning from an inner list resumes the outer one: numbered at 720, bullets at 1440,
        // then numbered at 720 closes the UL and continues the OL still open.
        if (same == 0) open_level();
      }
    }
    // The state names the kind of the latest item alone; how many levels of each kind are open is
    // held in the two counters.
    st_.numbered_list = numbered ? 1 : 0;
    st_.bullet_list = bullet ? 1 : 0;
    st_.list_margin = n;
  }

  void End() {
    // The records ended inside a link hotspot: the text held back is written now, since it would
    // otherwise stay in the shared buffer and be missing from the page.
    if (collecting_link_) {
      Put(link_text());
      clear_link_text();
      Put("</A>");
      collecting_link_ = false;
    }
    if (st_.bullet_list) Put("</UL>");
    if (st_.numbered_list) Put("</OL>");
    if (st_.indent_table) {
      Put("</TD></TR></TABLE>");
      st_.indent_table = 0;
    }
    // The tables this call opened.
    if (tables_open_ > 0 && g_narrow) {
      Put("</TD></TR></TABLE>");
      --tables_open_;
    }
    for (; tables_open_ > 0; --tables_open_) Put("</TABLE>");
    // A field rendered inside an outer cell must give the flag back as it found it, or the outer
    // walk would take its own cell for closed.
    SetNarrow(narrow_at_start_);
  }

  KVHANDLE composite_;
  KVHANDLE document_;
  int mode_;
  // A reference, so the caller's state has to outlive the walk and sees its changes.
  RichTextState& st_;
  FILE* reply_;
  ServerState* server_;
  const webtool::DbUrl* url_;
  uint32_t note_id_;
  bool narrow_at_start_;
  std::string button_formula_;
  uint32_t columns_ = 1;
  // The cell record read last; it describes the pending cell and, once that is opened, the current
  // one.
  kvapi::CdCell cell_;
  std::string cell_colour_ = "#ffffff";
  uint32_t cell_padding_ = 0;
  uint32_t current_row_ = 0;
  uint32_t tables_open_ = 0;
  bool table_fits_ = false;
  bool table_pending_ = false;
  bool cell_pending_ = false;
  bool skip_table_ = false;
  uint32_t count_ = 0;
  bool indexed_ = false;
  uint32_t last_def_index_ = 0;
  std::unordered_map<uint16_t, uint32_t> defs_;
  std::unordered_map<uint16_t, std::vector<uint32_t>> formulas_;
  std::unordered_map<uint16_t, std::vector<uint16_t>> refs_;
  std::unordered_map<uint16_t, bool> hidden_by_def_;
  uint32_t bullet_levels_ = 0;
  uint32_t numbered_levels_ = 0;
  uint32_t hotspots_ = 0;
  ParagraphDef last_def_;
  // True from the opening of a cell until content arrives; meanwhile breaks and spacing are held
  // back.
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

bool action_button_html(const char* formula, const char* label, KVHANDLE document, const webtool::DbUrl* url,
                        ServerState* server, FILE* reply) {
  if (formula == nullptr || label == nullptr || url == nullptr || server == nullptr || reply == nullptr)
    return false;
  std::string_view text(formula);
  const size_t compose = text.find("[Compose];");
  if (compose == std::string_view::npos) return false;
  // In "[Compose]; \"\"; \"Order\"" the rest still has a semicolon, so the search moves past the
  // empty first argument and then takes Order from between the next quotes. With one argument the
  // quotes are searched for at once.
  std::string_view rest = text.substr(text.find(';', compose) + 1);
  if (rest.find(';') != std::string_view::npos) {
    // Two arguments: the first (the server) must be empty.
    const size_t empty = rest.find("\"\";");
    if (empty == std::string_view::npos) return false;
    rest = rest.substr(empty + 3);
  }
  const size_t open = rest.find('"');
  if (open == std::string_view::npos) return false;
  const size_t close = rest.find('"', open + 1);
  // An empty form name is refused like a missing closing quote.
  if (close == std::string_view::npos || close == open + 1) return false;
  const std::string form_name(rest.substr(open + 1, close - open - 1));
  const KVHANDLE database = DatabaseOf(document);
  if (database == 0) return false;
  const uint32_t view = ViewOfUrl(database, url);
  if (view == 0) return false;
  const uint32_t form = KVFormLocateByName(database, form_name.c_str());
  if (form == 0) return false;
  // The address carries the ids found for form and view, not the names in the formula.
  const std::string target = "http://[wx]/" + url_segment(url->server.value_or("Local")) + ":/" +
                             url_segment(url->database.value_or("")) + ":/C/" + std::to_string(form) +
                             "/LR/c/" + std::to_string(view) + "/";
  const std::string html = "<INPUT width=20 Type=\"button\" Value=\"" + html_escaped(label) +
                           "\" OnClick=\"parent.location=&#39;" + html_escaped(target) + "&#39;\">";
  fwrite(html.data(), 1, html.size(), reply);
  return true;
}

KVSTATUS richtext_to_html(KVHANDLE composite, KVHANDLE document, int mode, RichTextState* state, FILE* reply,
                          ServerState* server, const webtool::DbUrl* url, uint32_t note_id) {
  RichTextState fresh;
  if (reply == nullptr || server == nullptr) return KV_ERR_BAD_ARGUMENT;
  // Nesting that is too deep counts as success, so the outer page goes on without the inner text.
  if (g_depth >= kMaxRenderDepth) return KV_OK;
  ++g_depth;
  // The walk keeps a reference to the state, and fresh lives until this function returns, which is
  // long enough.
  Walk walk(composite, document, mode, state != nullptr ? state : &fresh, reply, server, url, note_id);
  const KVSTATUS status = walk.Run();
  --g_depth;
  return status;
}

}  // namespace pagekeep
