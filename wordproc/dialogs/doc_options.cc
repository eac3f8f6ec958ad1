// The document options block (page-setup sheet, "Options" page); see
// page_setup.h.
#include <algorithm>
#include <cstdlib>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

constexpr int32_t kMsgRelayout = 49;
constexpr int32_t kRelayoutCaret = 3;
// The size percentages a document keeps, and where the preference record
// keeps its own (two bytes of its option block).
constexpr int kMinPercent = 25;
constexpr int kMaxPercent = 100;
constexpr int kPrefsRaisedAt = 7;
constexpr int kPrefsSmallCapsAt = 8;
constexpr uint32_t kDefaultRaised = 70;
constexpr uint32_t kDefaultSmallCaps = 80;

// The list index of a stored code, or 0 when the table has none.
template <size_t N>
int16_t IndexOf(const uint8_t (&codes)[N], uint8_t code) {
  // A code missing from the table shows as the first list entry. Date code 12, for example, is
  // found at index 9, which is "31.01.97".
  for (size_t i = 0; i < N; ++i)
    if (codes[i] == code) return static_cast<int16_t>(i);
  return 0;
}

// The code of a list index into *field; an index outside the table leaves it.
template <size_t N>
void CodeOf(const uint8_t (&codes)[N], int16_t index, uint8_t* field) {
  // An index of -1 therefore keeps the stored code instead of reading before the table.
  if (index >= 0 && static_cast<size_t>(index) < N) *field = codes[index];
}

// Turns a 16.16 fixed-point percentage into a whole one. The fraction is cut, not rounded, before
// the limits apply: 70.9 gives 70, 10.5 gives 25 and 150 gives 100.
uint8_t Percent(int32_t fixed) {
  const uint8_t whole = static_cast<uint8_t>(static_cast<uint32_t>(fixed) >> 16);
  return static_cast<uint8_t>(std::clamp<int>(whole, kMinPercent, kMaxPercent));
}

constexpr uint8_t kTimeCodes[kTimeFormats] = {0, 1, 2, 3, 4};

}  // namespace

const char* const kNumberStyleNames[kNumberStyles] = {"1 2 3", "i ii iii", "I II III", "a b c", "A B C"};
// Pairs with the names above by position, so the two lists must be reordered together: entry 1, "i
// ii iii", is stored as 2. No code appears twice, which lets IndexOf undo CodeOf.
const uint8_t kNumberStyleCodes[kNumberStyles] = {0, 2, 1, 4, 3};
const char* const kDateFormatNames[kDateFormats] = {
    "31. January 1997", "January 31, 1997", "JAN 31, 1997", "31 JAN 97", "31 JAN 1997", "31/01/97",
    "31/01/1997",       "31-01-97",         "31-01-1997",   "31.01.97",  "31.01.1997",  "01/31/97",
    "01/31/1997",       "01-31-97",         "01-31-1997",   "970131"};
// Pairs with the date names by position in the same way: entry 2, "JAN 31, 1997", is stored as 1
// and the last, "970131", as 6. Changing a code here changes how dates in stored documents are
// read.
const uint8_t kDateFormatCodes[kDateFormats] = {9, 0, 1, 2, 3, 7, 10, 8, 11, 12, 13, 4, 14, 5, 15, 6};
const char* const kTimeFormatNames[kTimeFormats] = {"2:30 PM", "2:30:00 PM", "14:30:00", "14:30", "143000"};

// On success the document's slot and *out point to the same block, which stays there until
// DocOptionsDataFree. A slot already in use answers 1 and leaves both the block and *out alone.
int32_t DocOptionsDataGet(DocRecord* doc, DocOptionsData** out) {
  if (!doc || !out || doc->dialog_blocks[kDocOptionsSlot]) return 1;
  // The memory is zeroed, so fields not filled below read as 0. It comes from calloc and must go
  // back through std::free.
  auto* b = static_cast<DocOptionsData*>(std::calloc(1, sizeof(DocOptionsData)));
  if (!b) return 1;
  doc->dialog_blocks[kDocOptionsSlot] = b;
  // The record's number goes through an unsigned 16-bit value, so -1 shows as 65535; Apply casts
  // it back to the signed type and gets -1 again.
  b->first_page_number = static_cast<uint16_t>(doc->first_page_number);
  b->number_style = IndexOf(kNumberStyleCodes, doc->page_number_style);
  b->date_format = IndexOf(kDateFormatCodes, doc->date_style);
  b->time_format = IndexOf(kTimeCodes, doc->time_style);
  // The dialog shows the distance with the extra offset added, and Apply takes the same offset off
  // again: a distance of 700 with an offset of 50 shows as 750.
  b->header_margin = doc->header_distance + doc->extra_offsets[0];
  b->footer_margin = doc->footer_distance + doc->extra_offsets[1];
  b->use_headers = doc->hide_headers ? 0 : 1;
  b->show_on_first_page = doc->header_on_first;
  // A document the options never set shows the sizes its text is drawn with.
  const uint32_t raised = doc->raised_percent     ? doc->raised_percent
                          : doc->host.raised_size ? doc->host.raised_size
                                                  : kDefaultRaised;
  const uint32_t caps = doc->small_caps_percent     ? doc->small_caps_percent
                        : doc->host.small_caps_size ? doc->host.small_caps_size
                                                    : kDefaultSmallCaps;
  // Shifts a whole percentage into 16.16 fixed point, the form Percent reads back: 70 becomes
  // 4587520.
  b->superscript_size = static_cast<int32_t>(raised << 16);
  b->small_caps_size = static_cast<int32_t>(caps << 16);
  *out = b;
  return 0;
}

int32_t DocOptionsDataApply(DocRecord* doc, DocOptionsData* b) {
  if (!doc || !b) return 0;
  const DocumentSettingsServices& services = DocumentSettingsGetServices();
  // This must be worked out before the assignments below, which overwrite the old number and
  // style. An index outside the list does not count as a change, since CodeOf will ignore it.
  const bool numbering_changed =
      static_cast<uint16_t>(doc->first_page_number) != (b->first_page_number & 0xFFFF) ||
      (b->number_style >= 0 && b->number_style < kNumberStyles &&
       doc->page_number_style != kNumberStyleCodes[b->number_style]);
  doc->first_page_number = static_cast<int16_t>(b->first_page_number & 0xFFFF);
  CodeOf(kNumberStyleCodes, b->number_style, &doc->page_number_style);
  doc->prefs.page_number_style = doc->page_number_style;
  CodeOf(kDateFormatCodes, b->date_format, &doc->date_style);
  CodeOf(kTimeCodes, b->time_format, &doc->time_style);

  const uint8_t raised = Percent(b->superscript_size);
  const uint8_t caps = Percent(b->small_caps_size);
  // The comparison is with the stored percentages, not with those shown. A document that still
  // stores 0 but shows the default 70 therefore counts as changed the first time its options are
  // applied.
  const bool sizes_changed = raised != doc->raised_percent || caps != doc->small_caps_percent;
  doc->raised_percent = doc->host.raised_size = raised;
  doc->small_caps_percent = doc->host.small_caps_size = caps;
  doc->prefs.bytes_t[kPrefsRaisedAt] = raised;
  doc->prefs.bytes_t[kPrefsSmallCapsAt] = caps;
  // The sizes also go to the program's own preferences when the shell provides them, beside the
  // document's copy just above.
  if (AppPrefs* prefs = services.prefs ? services.prefs() : nullptr) {
    prefs->bytes_t[kPrefsRaisedAt] = raised;
    prefs->bytes_t[kPrefsSmallCapsAt] = caps;
  }
  if (services.prefs_touch) services.prefs_touch();
  if (sizes_changed) {
    // The fonts are refreshed before any frame is told to lay out its text again, so that the
    // layout works with the new sizes.
    if (services.fonts_refresh) services.fonts_refresh(doc);
    DocumentTextFramesSend(doc, kMsgRelayout, 0, 0);
    // The current text object gets a further message with the caret value, but only if it is a
    // text frame; another kind of text object is passed over.
    Object* current = doc->world ? DialogTextObject(doc->world) : nullptr;
    if (current && current->def && current->def->id == kTextFrameId)
      current->def->msgfunc(current, kMsgRelayout, nullptr, kRelayoutCaret);
  }

  const int32_t* o = doc->extra_offsets;
  // The two switches are compared as true or false, because the block may hold any nonzero value
  // where the record stores 1. use_headers is the opposite of hide_headers, hence the reversed
  // test.
  const bool same = b->header_margin == doc->header_distance + o[0] &&
                    b->footer_margin == doc->footer_distance + o[1] &&
                    (b->show_on_first_page != 0) == (doc->header_on_first != 0) &&
                    (b->use_headers != 0) == (doc->hide_headers == 0);
  if (same) {
    if ((numbering_changed || sizes_changed) && services.invalidate_view) services.invalidate_view(doc);
  } else {
    // A header (footer) margin that does not fit above the top (below the
    // bottom) margin is dropped.
    if (b->header_margin <= doc->margin_top + o[0]) {
      doc->header_distance = b->header_margin - o[0];
      doc->applied_margins[4] = doc->header_distance;
    }
    if (b->footer_margin <= doc->margin_bottom + o[1]) {
      doc->footer_distance = b->footer_margin - o[1];
      doc->applied_margins[5] = doc->footer_distance;
    }
    doc->header_on_first = b->show_on_first_page ? 1 : 0;
    doc->hide_headers = b->use_headers ? 0 : 1;
    // Called last because the record must already hold the new distances and switches. A dropped
    // margin does not stop the update.
    PageSetupUpdate(doc, b, 2);
  }
  if (doc->world) ReportChange(doc->world);
  return 0;
}

// Frees whatever the slot holds and ignores the pointer passed in. An empty slot is fine, as free
// accepts null, and clearing the slot is what lets the next Get succeed.
int32_t DocOptionsDataFree(DocRecord* doc, DocOptionsData*) {
  if (!doc) return 0;
  std::free(doc->dialog_blocks[kDocOptionsSlot]);
  doc->dialog_blocks[kDocOptionsSlot] = nullptr;
  return 0;
}

}  // namespace scrivane
