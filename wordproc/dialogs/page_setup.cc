/*
 * Copies a document's page setup into a block that a dialog can edit, and applies an edited block
 * to the record. The block hangs in the record's dialog slot from PageSetupDataGet until
 * PageSetupDataFree. PageSetupUpdate first asks whether the layout may change, then brings paper
 * and margins into range, writes them to the record and ends in CommonTail, which repairs the
 * margins, rebuilds the pages and lays out the text again. Page, view and preference calls go
 * through one shared table, g_services, and are skipped while their entry is null.
 */
#include "wordproc/dialogs/page_setup.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"

namespace scrivane {
namespace {

// A copy of the installed table. With no page_geometry entry Geometry answers 0, which
// PageSetupUpdate takes as permission.
DocumentSettingsServices g_services;

// Object message 49 (re-layout) and its sub-codes.
constexpr int32_t kMsgRelayout = 49;
constexpr intptr_t kRelayoutAll = 0;
constexpr intptr_t kRelayoutShared = 2;
constexpr intptr_t kRelayoutCaret = 3;
// Margin repair: a quarter inch, half an inch, an inch.
constexpr int32_t kQuarterInch = 18000;
constexpr int32_t kHalfInch = 36000;
constexpr int32_t kInch = 72000;
// Pages-across modes.
constexpr int16_t kOneAcross = 0;
constexpr int16_t kTwoAcross = 2;
// Bit 1 of the record's flag byte: one page across.
constexpr uint8_t kFlagOnePageAcross = 2;
// Header and footer frames of the masters (DocFindFrame selectors): left
// header, right header, left footer, right footer.
constexpr int32_t kHeaderFooterFrames[] = {13, 5, 14, 6};
constexpr int32_t kFirstTextFrame = 0;

struct PaperSize {
  int32_t width, height;
};
// Portrait sizes in the order of kPaperNames. US Letter is 612000 by 792000, that is 8.5 by 11
// inches at 72000 units to the inch.
constexpr PaperSize kPaperTable[kPaperSizes] = {
    {846212, 1196664}, {595440, 843336},  {421200, 598320}, {612000, 792000},
    {612000, 1008000}, {1071000, 792000}, {432000, 648000},
};

int32_t Relayout(Object* frame, intptr_t sub) {
  return frame && frame->def && frame->def->msgfunc ? frame->def->msgfunc(frame, kMsgRelayout, nullptr, sub)
                                                    : 0;
}

bool IsTextFrame(const Object* o) { return o && o->def && o->def->id == kTextFrameId; }

// The margins of one record in the repair's terms.
struct Margins {
  int32_t* top;
  int32_t* bottom;
  int32_t* left;
  int32_t* right;
  int32_t* header;
  int32_t* footer;
  const int32_t* offsets;  // top, bottom, left, right
  int32_t width, height;
};

// A top (or bottom) margin below 0 and its header (or footer) margin.
bool RepairEdge(int32_t* margin, int32_t* distance, bool headers, int32_t fallback) {
  bool fired = false;
  if (*distance < 0) {
    fired = true;
    // With headers on, the margin moves by as much as the header did, so the space between them
    // stays: margin 30000 with distance -5000 becomes 35000 with 0.
    if (headers) {
      *margin -= *distance;
    } else if (*margin < 0) {
      *margin = 0;
    }
    *distance = 0;
  } else if (*margin < 0) {
    // Only the margin is negative here. For the record, the fallback is the gap between margin and
    // header applied last; a negative gap gives way to a quarter inch.
    fired = true;
    *distance = 0;
    *margin = headers ? (fallback < 0 ? kQuarterInch : fallback) : 0;
  }
  return fired;
}

bool Repair(const Margins& m, bool headers, int32_t top_fallback, int32_t bottom_fallback) {
  bool fired = RepairEdge(m.top, m.header, headers, top_fallback);
  fired |= RepairEdge(m.bottom, m.footer, headers, bottom_fallback);
  for (int32_t* side : {m.left, m.right}) {
    if (*side < 0) {
      *side = 0;
      fired = true;
    }
  }
  // A margin must lie beyond its header or footer. Top 20000 with header 30000 becomes 30000 +
  // 36000 = 66000. This also catches a margin still negative after RepairEdge.
  if (headers) {
    if (*m.top <= *m.header) {
      *m.top = *m.header + kHalfInch;
      fired = true;
    }
    if (*m.bottom <= *m.footer) {
      *m.bottom = *m.footer + kHalfInch;
      fired = true;
    }
  }
  // The size checks below run only after an earlier repair; otherwise the margins stay as they are
  // and the answer is false.
  if (!fired) return false;
  const int32_t* o = m.offsets;
  if (m.width - *m.left - *m.right - o[2] - o[3] < kInch) {
    // Paper narrower than an inch of text leaves no margin, never a negative one.
    *m.left = *m.right = std::max((m.width - o[2] - o[3] - kInch) >> 1, 0);
  }
  // Half an inch of height must remain. On 598320 without offsets the margins become 281160 each,
  // and the header and footer distances a quarter of that, 70290.
  if (m.height - *m.top - *m.bottom - o[0] - o[1] < kHalfInch) {
    const int32_t half = std::max((m.height - o[0] - o[1] - kHalfInch) >> 1, 0);
    *m.top = *m.bottom = half;
    *m.header = *m.footer = half / 4;
  }
  return true;
}

// Keeps paper within [margins + a third of an inch, 25 inches]; margins
// that do not leave that much text on the largest paper give way, each by
// its share.
void FitPaper(int32_t* size, int32_t* low, int32_t* high) {
  // Added in 64 bits, because two large margins can exceed 32. The caller has already raised
  // negative margins to 0.
  const int64_t need = int64_t{*low} + *high + kMinTextArea;
  int64_t paper = std::max<int64_t>(*size, need);
  paper = std::min<int64_t>(paper, kMaxPaper);
  *size = static_cast<int32_t>(paper);
  const int64_t room = paper - kMinTextArea;
  const int64_t total = int64_t{*low} + *high;
  if (total <= room) return;
  // Margins 3000000 and 1000000 on the largest paper share 1800000 - 24000 = 1776000 as 1332000
  // and 444000. The second takes the remainder, so rounding loses no unit.
  const int64_t new_low = total > 0 ? room * *low / total : 0;
  *low = static_cast<int32_t>(new_low);
  *high = static_cast<int32_t>(room - new_low);
}

// Step 9 of a page setup: the flags set for good.
void SetFlags(DocRecord* doc, const PageSetupData* b, uint8_t landscape) {
  doc->mirror_margins = b->mirror ? 1 : 0;
  doc->two_pages = b->double_spread ? 1 : 0;
  doc->facing_pages = b->facing || b->double_spread ? 1 : 0;
  doc->landscape = landscape;
}

// Writes the mode to the record, to its own copy of the preferences and to the application's, then
// brings the flag bit and the document structure into line with it.
void SetPagesAcross(DocRecord* doc, int16_t mode) {
  doc->pages_across = mode;
  doc->prefs.pages_across = mode;
  if (AppPrefs* prefs = g_services.prefs ? g_services.prefs() : nullptr) prefs->pages_across = mode;
  if (mode == kOneAcross) {
    doc->flag_byte |= kFlagOnePageAcross;
  } else {
    doc->flag_byte &= static_cast<uint8_t>(~kFlagOnePageAcross);
  }
  if (g_services.one_page_across && doc->world)
    g_services.one_page_across(doc->world, mode == kOneAcross ? 1 : 0);
}

int32_t Geometry(DocRecord* doc, int32_t check_only) {
  return g_services.page_geometry ? g_services.page_geometry(doc, check_only) : 0;
}

void Status(DocWorld* world, const char* text) {
  objects::HostCall(world, objects::kHostOpStatus, reinterpret_cast<intptr_t>(text), 0, 0);
}

// The rebuild after a page setup or an Options change.
void CommonTail(DocRecord* doc, const PageSetupData* block, int32_t mode, uint8_t landscape,
                uint8_t old_facing) {
  // Must run before applied_margins is overwritten: the repair takes its fallback distances from
  // the margins applied last time.
  PageMarginsValidate(doc, g_services.prefs ? g_services.prefs() : nullptr);
  int32_t* applied = doc->applied_margins;
  applied[0] = doc->margin_top;
  applied[1] = doc->margin_bottom;
  applied[2] = doc->margin_left;
  applied[3] = doc->margin_right;
  applied[4] = doc->header_distance;
  applied[5] = doc->footer_distance;
  if (mode == 0) SetFlags(doc, block, landscape);
  if (g_services.update_page_size) g_services.update_page_size(doc);
  DocWorld* world = doc->world;
  // The document counts busy while the pages are rebuilt: the frames take
  // their new size one attribute at a time, and their text is laid out once,
  // below, so that no page goes away while the frames sharing those
  // attributes are still being told of the change.
  ++doc->geometry_updates;
  Geometry(doc, 0);
  --doc->geometry_updates;
  // Without a world the work ends here: no re-layout, no change of the pages-across mode and no
  // change report.
  if (!world) return;
  Status(world, objects::CoreText(kMsgFormattingDocument));
  for (Object* o = nullptr; DialogNextTextObject(world, &o, 0) == 0 && o;) Relayout(o, kRelayoutAll);
  Object* served[std::size(kHeaderFooterFrames)] = {};
  for (size_t i = 0; i < std::size(kHeaderFooterFrames); ++i) {
    Object* frame = DialogFindFrame(world, kHeaderFooterFrames[i]);
    served[i] = frame;
    // Left and right masters may share one frame. Entries 1 and 3 are the right-hand ones,
    // compared with the left one before them, so a shared frame is laid out once.
    if (!frame || ((i == 1 || i == 3) && frame == served[i - 1])) continue;
    Relayout(frame, kRelayoutShared);
  }
  // The first text frame of the document: the body's, where the notes go.
  Object* first = DialogFindFrame(world, kFirstTextFrame);
  if (first) Relayout(first, kRelayoutShared);
  Object* current = DialogTextObject(world);
  if (IsTextFrame(current)) Relayout(current, kRelayoutCaret);
  if (TextNotesAtFoot(doc) && doc->note_texts.head && SListFirst(&doc->note_texts) && first)
    if (TextStory* story = FrameStory(first)) NoteTextsRebuild(first, story);
  Status(world, nullptr);
  bool refreshed = false;
  // facing_pages already holds the new value, hence the separate old_facing. Switching facing
  // pages on moves a one-across view to two across, and switching them off moves two back to one;
  // other combinations keep the mode.
  if (mode == 0) {
    if (doc->facing_pages && !old_facing && doc->pages_across == kOneAcross) {
      SetPagesAcross(doc, kTwoAcross);
      refreshed = true;
    } else if (!doc->facing_pages && old_facing && doc->pages_across == kTwoAcross) {
      SetPagesAcross(doc, kOneAcross);
      refreshed = true;
    }
  }
  if (refreshed) {
    if (g_services.refresh_view) g_services.refresh_view(doc);
  } else if (g_services.invalidate_view) {
    g_services.invalidate_view(doc);
  }
  ReportChange(world);
}

}  // namespace

const char* const kPaperNames[kPaperSizes] = {"A3",       "A4",           "A5",    "US Letter",
                                              "US Legal", "Wide Tractor", "Custom"};

void DocumentSettingsSetServices(const DocumentSettingsServices* services) {
  g_services = services ? *services : DocumentSettingsServices{};
}
const DocumentSettingsServices& DocumentSettingsGetServices() { return g_services; }

void PaperSizeGet(DocRecord*, int32_t index, int32_t* width, int32_t* height) {
  if (index < 0 || index >= kPaperSizes) return;
  if (width) *width = kPaperTable[index].width;
  if (height) *height = kPaperTable[index].height;
}

// Refuses while the slot is filled, so a successful Get needs a Free before the next one. The slot
// owns the memory; out only lends it.
int32_t PageSetupDataGet(DocRecord* doc, PageSetupData** out) {
  if (!doc || !out || doc->dialog_blocks[kPageSetupSlot]) return 1;
  auto* b = static_cast<PageSetupData*>(std::calloc(1, sizeof(PageSetupData)));
  if (!b) return 1;
  doc->dialog_blocks[kPageSetupSlot] = b;
  const int32_t* o = doc->extra_offsets;
  // The record keeps margins without the extra offsets while the block counts from the paper edge,
  // so the offsets are added here and PageSetupUpdate subtracts them.
  b->top = doc->margin_top + o[0];
  b->bottom = doc->margin_bottom + o[1];
  b->left = doc->margin_left + o[2];
  b->right = doc->margin_right + o[3];
  b->columns = static_cast<uint32_t>(std::max<int16_t>(doc->columns, 1));
  b->gap = doc->column_gap;
  b->width = doc->page_width;
  b->height = doc->page_height;
  b->mirror = doc->mirror_margins;
  b->facing = doc->facing_pages;
  b->double_spread = doc->two_pages;
  b->orientation = doc->landscape ? kOrientationLandscape : 0;
  b->paper_index = kPaperCustom;
  // Landscape pages are compared with their sides swapped: 843336 by 595440 is found as A4. The
  // match is exact, and a page matching no named size stays Custom.
  for (int16_t i = 0; i < kPaperCustom; ++i) {
    const PaperSize& p = kPaperTable[i];
    const bool match = doc->landscape ? p.width == b->height && p.height == b->width
                                      : p.width == b->width && p.height == b->height;
    if (match) {
      b->paper_index = i;
      break;
    }
  }
  *out = b;
  return 0;
}

int32_t PageSetupDataStore(DocRecord* doc, const PageSetupData* block) {
  auto* home = doc ? static_cast<PageSetupData*>(doc->dialog_blocks[kPageSetupSlot]) : nullptr;
  if (home && block && home != block) *home = *block;
  return 0;
}

int32_t PageSetupDataApply(DocRecord* doc, PageSetupData* block) {
  PageSetupUpdate(doc, block, 0);
  return 0;
}

// Frees the slot's block and disregards the one passed. Clearing the slot lets PageSetupDataGet
// succeed again.
int32_t PageSetupDataFree(DocRecord* doc, PageSetupData*) {
  if (!doc) return 0;
  std::free(doc->dialog_blocks[kPageSetupSlot]);
  doc->dialog_blocks[kPageSetupSlot] = nullptr;
  return 0;
}

int32_t PageSetupUpdate(DocRecord* doc, void* block, int32_t mode) {
  if (!doc || !block) return 1;
  const uint8_t old_facing = doc->facing_pages;
  // The block is not read in this branch, so the header and footer settings must already be in the
  // record.
  if (mode != 0) {
    CommonTail(doc, nullptr, mode, doc->landscape, old_facing);
    return 0;
  }
  auto* b = static_cast<PageSetupData*>(block);
  const uint8_t old_spread = doc->two_pages;
  if (b->double_spread) b->facing = 1;
  // The new flags are set just for the question and put back whatever the answer, so a refusal
  // leaves the record unchanged.
  doc->facing_pages = b->facing ? 1 : 0;
  doc->two_pages = b->double_spread ? 1 : 0;
  const int32_t refused = Geometry(doc, 1);
  doc->facing_pages = old_facing;
  doc->two_pages = old_spread;
  if (refused) return 1;

  for (int32_t* m : {&b->top, &b->bottom, &b->left, &b->right}) *m = std::max(*m, 0);
  FitPaper(&b->width, &b->left, &b->right);
  FitPaper(&b->height, &b->top, &b->bottom);
  const uint8_t landscape = (b->orientation & kOrientationRefused)
                                ? 0
                                : static_cast<uint8_t>(b->orientation & kOrientationLandscape);

  int32_t* o = doc->extra_offsets;
  // The extra offsets turn with the paper: top 1, bottom 2, left 3, right 4 become 4, 3, 1, 2 in
  // landscape, and the other branch restores them. Adding the old offset and subtracting the new
  // one keeps header and footer at their distance from the paper edge.
  if (landscape != doc->landscape) {
    doc->header_distance += o[0];
    doc->footer_distance += o[1];
    const int32_t top = o[0], bottom = o[1], left = o[2], right = o[3];
    if (landscape) {
      o[0] = right, o[1] = left, o[2] = top, o[3] = bottom;
    } else {
      o[0] = left, o[1] = right, o[2] = bottom, o[3] = top;
    }
    doc->header_distance -= o[0];
    doc->footer_distance -= o[1];
  }
  // Uses the offsets as just turned. A margin smaller than its offset goes negative here and is
  // repaired in CommonTail.
  doc->margin_top = b->top - o[0];
  doc->margin_bottom = b->bottom - o[1];
  doc->margin_left = b->left - o[2];
  doc->margin_right = b->right - o[3];
  doc->columns = static_cast<int16_t>(std::clamp<uint32_t>(b->columns, 1, 255));
  doc->column_gap = b->gap;
  if (b->paper_index == kPaperCustom || b->paper_index < 0 || b->paper_index >= kPaperSizes) {
    doc->page_width = b->width;
    doc->page_height = b->height;
  } else {
    // A named paper takes its size from the portrait table, not from the block, so landscape swaps
    // the sides.
    const PaperSize& p = kPaperTable[b->paper_index];
    doc->page_width = landscape ? p.height : p.width;
    doc->page_height = landscape ? p.width : p.height;
  }
  CommonTail(doc, b, 0, landscape, old_facing);
  return 0;
}

int32_t PageMarginsValidate(DocRecord* doc, AppPrefs* prefs) {
  if (!doc) return 0;
  const bool headers = doc->hide_headers == 0;
  const int32_t* applied = doc->applied_margins;
  Margins record{&doc->margin_top,   &doc->margin_bottom,   &doc->margin_left,
                 &doc->margin_right, &doc->header_distance, &doc->footer_distance,
                 doc->extra_offsets, doc->page_width,       doc->page_height};
  // applied_margins runs top, bottom, left, right, header, footer, so each fallback is a margin
  // less its header or footer distance.
  const bool changed = Repair(record, headers, applied[0] - applied[4], applied[1] - applied[5]);
  if (changed) {
    int32_t* a = doc->applied_margins;
    a[0] = doc->margin_top, a[1] = doc->margin_bottom, a[2] = doc->margin_left;
    a[3] = doc->margin_right, a[4] = doc->header_distance, a[5] = doc->footer_distance;
  }
  if (prefs) {
    Margins pref{&prefs->margins[0],   &prefs->margins[1],   &prefs->margins[2],
                 &prefs->margins[3],   &prefs->distances[0], &prefs->distances[1],
                 prefs->extra_offsets, prefs->page_width,    prefs->page_height};
    Repair(pref, headers, prefs->margins[0] - prefs->distances[0], prefs->margins[1] - prefs->distances[1]);
    if (g_services.prefs_touch) g_services.prefs_touch();
  }
  // Speaks for the record alone; a repair of the preferences is not reported.
  return changed ? 1 : 0;
}

}  // namespace scrivane
