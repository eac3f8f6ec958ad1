/*
 * Turns the command ids of a document view into actions and item states, answers notifications
 * from the formatting controls, and keeps the view's palette current. Running and updating both
 * look the id up in one constant table, pass through ViewCommandPrologue, which ties document,
 * layout and view together, and then switch on the row's action or update rule. Most actions end
 * in a registered command found by name or in a call the dialogs or shell have installed, and
 * several of those calls may be absent. Activation and palette messages share the remembered
 * palette entries, which decide whether a view has to be redrawn.
 */
#include "wordproc/app/commands/view_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <iterator>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/window.h"
#include "platform/ui/frame_wnd.h"
#include "wordproc/app/commands/context_menus.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/styles.h"
#include "wordproc/objects/tool_commands.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using A = ViewAction;
using U = ViewUpdate;
using C = ViewCheck;

constexpr uint32_t kEvActD = KROFourCC("ActD");
constexpr char kUndoDefault[] = "&Undo\tCtrl+Z";
constexpr char kUndoNone[] = "Can't &Undo\tCtrl+Z";
constexpr int32_t kToolbarsCustomise = 20584;
constexpr int32_t kOptionsToolbarPage = 3;
constexpr int32_t kCharFormatSize = 60;
// Palette entries compared on activation: the document's named colours.
constexpr size_t kComparedEntries = 24;

// A row gives the id, the text, what running does, the command name, how the item is updated, how
// its check mark is found, and a value. The value's meaning depends on the row: a bit for
// kStyleBit, a number to equal for kJustify, kSpacing and kTabType, the tool number for kTool.
// Rows with kRun, kTool or kNamed need a command name, because it is looked up without a null
// test. Rows need no order (32900 stands before 32876), but an id must occur once, as the first
// match wins.
constexpr ViewCommandEntry kTable[] = {
    {32772, "&Paragraph...", A::kDialog, "Paragraph", U::kNamed, C::kNone, 0},
    {32773, "&Tabs...", A::kDialog, "Tabs", U::kNamed, C::kNone, 0},
    {32774, "Page Set&up...", A::kDialog, nullptr, U::kAlways, C::kNone, 0},
    {32775, "&Style Sheets...", A::kDialog, "StyleSheets", U::kNamed, C::kNone, 0},
    {32776, "Bullet P&oint...", A::kRun, "BulletFormat", U::kNamed, C::kNone, 0},
    {32777, "T&ables...", A::kRun, "Tables", U::kNamed, C::kNone, 0},
    {32778, "P&lain", A::kRun, "Plain", U::kNamed, C::kPlain, 0},
    {32779, "&Bold\tCtrl+B", A::kRun, "Bold", U::kNamed, C::kStyleBit, 1},
    {32780, "&Italic\tCtrl+I", A::kRun, "Italic", U::kNamed, C::kStyleBit, 2},
    {32781, "&Underline\tCtrl+U", A::kRun, "Underline", U::kNamed, C::kStyleBit, 4},
    {32782, "Sup&erscript", A::kRun, "Superscript", U::kNamed, C::kStyleBit, 8},
    {32783, "Subs&cript", A::kRun, "Subscript", U::kNamed, C::kStyleBit, 16},
    {32785, "Spell &Check...\tF7", A::kDialog, "SpellCheck", U::kNamed, C::kNone, 0},
    {32787, "&Mail Merge...", A::kDialog, nullptr, U::kAlways, C::kNone, 0},
    {32788, "Place &Picture...", A::kRun, "PlacePicture", U::kAlways, C::kNone, 0},
    {32866, "Selection Pointer", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 0},
    {32867, "Line", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 1},
    {32868, "Rectangle", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 2},
    {32869, "Rounded Rectangle", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 3},
    {32870, "Circle", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 4},
    {32871, "Ellipse", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 5},
    {32872, "Polygon", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 6},
    {32873, "Regular Polygon", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 7},
    {32874, "Curve", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 8},
    {32875, "Freehand", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 9},
    {32900, "TextEffects", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 10},
    {32876, "Text Frame", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 11},
    {32878, "Picture Frame", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 12},
    {32901, "Table", A::kTool, "ShowDrawingTools", U::kTool, C::kNone, 13},
    {32790, "P&roperties\tAlt+Enter", A::kRun, "Information", U::kNamed, C::kNone, 0},
    {32791, "Move For&ward", A::kRun, "MoveForward", U::kNamed, C::kNone, 0},
    {32792, "Move &Backward", A::kRun, "MoveBackward", U::kNamed, C::kNone, 0},
    {32793, "Bring To &Front", A::kRun, "BringToFront", U::kNamed, C::kNone, 0},
    {32794, "&Send To Back", A::kRun, "SendToBack", U::kNamed, C::kNone, 0},
    {32795, "&Group", A::kRun, "Group", U::kNamed, C::kNone, 0},
    {32796, "&Ungroup", A::kRun, "Ungroup", U::kNamed, C::kNone, 0},
    {32797, "&Lock", A::kRun, "Lock", U::kNamed, C::kNone, 0},
    {32798, "U&nlock", A::kRun, "Unlock", U::kNamed, C::kNone, 0},
    {32799, "&Duplicate\tCtrl+D", A::kRun, "Duplicate", U::kNamed, C::kNone, 0},
    {32800, "&Add To All Pages", A::kRun, "AddToAllPages", U::kNamed, C::kNone, 0},
    {32801, "&Auto Librarian...", A::kDialog, "AutoCorrect", U::kNamed, C::kNone, 0},
    {32802, "&Thesaurus...", A::kDialog, "Thesaurus", U::kNamed, C::kNone, 0},
    {32804, "Stat&istics...", A::kDialog, "Statistics", U::kNamed, C::kNone, 0},
    {32805, "&Sort...", A::kDialog, "Sort", U::kNamed, C::kNone, 0},
    {32806, "Calc&ulate...", A::kRun, "Calculate", U::kNamed, C::kNone, 0},
    {32807, "Create &List...", A::kRun, "CreateList", U::kNamed, C::kNone, 0},
    {32808, "Create Inde&x...", A::kRun, "CreateIndex", U::kNamed, C::kNone, 0},
    {32810, "&Clean Screen", A::kRun, "CleanScreen", U::kAlways, C::kNone, 0},
    {32812, "&Rulers", A::kRun, "ShowRulers", U::kRulers, C::kNone, 0},
    {32813, "&Drawing Tools", A::kDrawingTools, nullptr, U::kAlways, C::kNone, 0},
    {32815, "Show Cod&es", A::kShowCodes, nullptr, U::kShowCodes, C::kNone, 0},
    {32816, "Show &Guides", A::kShowGuides, nullptr, U::kShowGuides, C::kNone, 0},
    {32820, "Find &Again", A::kRun, "FindAgain", U::kFindAgain, C::kNone, 0},
    {32821, "&Go To...\tCtrl+G", A::kDialog, nullptr, U::kAlways, C::kNone, 0},
    {32822, "&Insert...", A::kDialog, "Insert", U::kNamed, C::kNone, 0},
    {32823, "C&olours...", A::kRun, "Colours", U::kAlways, C::kNone, 0},
    {32825, "100% (&Normal)", A::kRun, "Zoom100", U::kAlways, C::kNone, 0},
    {32826, "&Zoom Custom...", A::kZoomCustom, nullptr, U::kAlways, C::kNone, 0},
    {32827, "Fit Page &Width", A::kRun, "FitWidth", U::kAlways, C::kNone, 0},
    {32828, "Fit Whole &Page", A::kRun, "FitPage", U::kAlways, C::kNone, 0},
    {32829, "&Notes...", A::kRun, "Notes", U::kNamed, C::kNone, 0},
    {32830, "&Bookmark...", A::kRun, "InsertBookmark", U::kNamed, C::kNone, 0},
    {32831, "Lis&t Entry...", A::kRun, "InsertListEntry", U::kNamed, C::kNone, 0},
    {32832, "Index &Entry...", A::kRun, "InsertIndexEntry", U::kNamed, C::kNone, 0},
    {32835, "Small Caps", A::kRun, "SmallCaps", U::kNamed, C::kSmallCaps, 0},
    {32836, "Left Align", A::kRun, "LeftJustify", U::kNamed, C::kJustify, 1},
    {32837, "Centre", A::kRun, "CentreJustify", U::kNamed, C::kJustify, 4},
    {32838, "Right Align", A::kRun, "RightJustify", U::kNamed, C::kJustify, 2},
    {32839, "Fully Justify", A::kRun, "FullJustify", U::kNamed, C::kJustify, 8},
    {32840, "Zoom &In", A::kRun, "ZoomIn", U::kAlways, C::kNone, 0},
    {32841, "Zoom &Out", A::kRun, "ZoomOut", U::kAlways, C::kNone, 0},
    {32843, "View one page across", A::kRun, "OnePageAcross", U::kAlways, C::kNone, 0},
    {32844, "View two pages across", A::kRun, "TwoPagesAcross", U::kAlways, C::kNone, 0},
    {32845, "View four pages across", A::kRun, "FourPagesAcross", U::kAlways, C::kNone, 0},
    {32846, "Single Spacing", A::kRun, "SingleSpace", U::kNamed, C::kSpacing, 1},
    {32847, "&Symbol...", A::kRun, "InsertSymbol", U::kNamed, C::kNone, 0},
    {32848, "Double Spacing", A::kRun, "DoubleSpace", U::kNamed, C::kSpacing, 2},
    {32850, "Left Tab", A::kTabType, nullptr, U::kTabType, C::kNone, 1},
    {32851, "Right Tab", A::kTabType, nullptr, U::kTabType, C::kNone, 2},
    {32852, "Centre Tab", A::kTabType, nullptr, U::kTabType, C::kNone, 3},
    {32853, "Decimal Tab", A::kTabType, nullptr, U::kTabType, C::kNone, 4},
    {32857, "Mail Merge", A::kDialog, nullptr, U::kMergeFirst, C::kNone, 0},
    {32859, "Mail Merge", A::kDialog, nullptr, U::kMergeSecond, C::kNone, 0},
    {32877, "&Options...", A::kDialog, nullptr, U::kAlways, C::kNone, 0},
    {32879, "Mail Merge", A::kDialog, nullptr, U::kMergeFirst, C::kNone, 0},
    {32885, "Insert Address", A::kInsertAddress, nullptr, U::kAlways, C::kNone, 0},
    {32886, "&What's This?", A::kWhatsThis, nullptr, U::kAlways, C::kNone, 0},
    {32895, "Wat&ermark", A::kRun, "Watermark", U::kNamed, C::kNone, 0},
    {32899, "Set Pass&word...", A::kRun, "SetPassword", U::kNamed, C::kNone, 0},
    {32902, "Hanging Indent", A::kRun, "HangingIndent", U::kNamed, C::kNone, 0},
    {32903, "Indent Left", A::kRun, "IndentLeft", U::kNamed, C::kNone, 0},
    {32904, "Indent Right", A::kRun, "IndentRight", U::kNamed, C::kNone, 0},
    {32905, "Bullet Points", A::kRun, "BulletPoint", U::kNamed, C::kNone, 0},
    {32906, "Fast Format", A::kRun, "FastFormat", U::kNamed, C::kNone, 0},
    {32943, "&Toolbars...", A::kToolbars, nullptr, U::kAlways, C::kNone, 0},
    {32980, "Increase Font Size", A::kRun, "SizeUp", U::kNamed, C::kNone, 0},
    {32981, "Decrease Font Size", A::kRun, "SizeDown", U::kNamed, C::kNone, 0},
    {32982, "Copy Format", A::kRun, "CopyFormat", U::kNamed, C::kNone, 0},
    {32983, "Paste Format", A::kRun, "PasteFormat", U::kNamed, C::kNone, 0},
    {57607, "&Print...\tCtrl+P", A::kFrame, nullptr, U::kAlways, C::kNone, 0},
    {57608, "Print Direct", A::kFrame, nullptr, U::kAlways, C::kNone, 0},
    {57609, "Print Pre&view", A::kFrame, nullptr, U::kAlways, C::kNone, 0},
    {57632, "C&lear\tDel", A::kRun, "Erase", U::kAlways, C::kNone, 0},
    {57634, "&Copy\tCtrl+C", A::kRun, "Copy", U::kAlways, C::kNone, 0},
    {57635, "Cu&t\tCtrl+X", A::kRun, "Cut", U::kAlways, C::kNone, 0},
    {57636, "&Find...\tCtrl+F", A::kDialog, "Find", U::kNamed, C::kNone, 0},
    {57637, "&Paste\tCtrl+V", A::kRun, "Paste", U::kAlways, C::kNone, 0},
    {57640, "Repeat", A::kRun, "Repeat", U::kRepeat, C::kNone, 0},
    {57641, "Find and &Replace...\tCtrl+H", A::kDialog, "Find", U::kNamed, C::kNone, 0},
    {57642, "&Select All\tCtrl+A", A::kRun, "SelectAll", U::kAlways, C::kNone, 0},
    {57643, "&Undo\tCtrl+Z", A::kRun, "Undo", U::kUndo, C::kNone, 0},
    {57696, "&Font...", A::kDialog, "Font", U::kNamed, C::kNone, 0},
    {59408, "&Formatting", A::kFormattingBar, nullptr, U::kFormattingBar, C::kNone, 0},
};

// def must not be null; the callers test it first.
bool Disabled(const CommandDef* def) { return (def->state & kCommandStateDisabledBit) != 0; }

// Gives 1 or 0 for an item that can carry a check mark and -1 for one that cannot. Style bits are
// tested one by one: a style byte of 5 checks Bold (1) and Underline (4) but not Italic (2), and
// Plain needs the whole byte to be 0. Justification and spacing are compared whole, so a 4 checks
// Centre alone.
int CheckOf(const ViewCommandEntry& e, const DocWorld* world) {
  const uint8_t style = world->format_state[0];
  switch (e.check) {
    case C::kPlain:
      return style == 0;
    case C::kStyleBit:
      return (style & e.value) != 0;
    case C::kSmallCaps:
      return world->format_state[1] != 0;
    case C::kJustify:
      return world->format_state[2] == e.value;
    case C::kSpacing:
      return world->format_state[3] == e.value;
    default:
      return -1;
  }
}

// The palette last realised by a view, its first entries.
std::vector<gdi::Colour> g_realised;
// Tells "nothing realised yet" from a realised palette that had no entries; both leave g_realised
// empty.
bool g_realised_any = false;

// Compares the first kComparedEntries colours only, so a change in a later entry goes unnoticed. A
// position past the end of either list counts as a default colour: with 16 entries against 24
// remembered, positions 16 to 23 differ unless the remembered ones are default too. Before the
// first Remember the answer is true.
bool PaletteDiffers(const gdi::Palette* palette) {
  if (!g_realised_any) return true;
  const std::vector<gdi::Colour>& entries = palette->entries();
  for (size_t i = 0; i < kComparedEntries; ++i) {
    const gdi::Colour a = i < entries.size() ? entries[i] : gdi::Colour{};
    const gdi::Colour b = i < g_realised.size() ? g_realised[i] : gdi::Colour{};
    if (!(a == b)) return true;
  }
  return false;
}

void Remember(const gdi::Palette* palette) {
  // The smaller of the two sizes keeps the end inside the list: 256 entries leave 24 remembered,
  // 16 leave 16.
  g_realised.assign(palette->entries().begin(),
                    palette->entries().begin() + std::min(palette->entries().size(), kComparedEntries));
  g_realised_any = true;
}

// A palette still selected into the document's held context goes back out.
void DeselectHeld(DocRecord* doc) {
  if (doc->draw_dc && doc->draw_dc_palette) {
    // Clearing the pointer marks the palette as put back, so a second call does nothing until one
    // is held again.
    doc->draw_dc->SelectPalette(doc->draw_dc_palette, false);
    doc->draw_dc_palette = nullptr;
  }
}

void InvalidateView(PageLayout* layout) {
  if (layout && layout->view) layout->view->Invalidate(nullptr);
}

}  // namespace

// A reference to the current tool itself, so assigning through it changes the tool.
int32_t& DrawingToolNumber() { return ToolCurrent(); }

const ViewCommandEntry* ViewCommandTable(size_t* count) {
  if (count) *count = std::size(kTable);
  return kTable;
}

const ViewCommandEntry* ViewCommandFind(uint32_t id) {
  for (const ViewCommandEntry& e : kTable)
    if (e.id == id) return &e;
  return nullptr;
}

// Both a test and a set-up. Only when everything is present and the zoom is not 0 does it write,
// pointing the document at this layout and the layout at this view; on null neither has changed.
// Commands started afterwards depend on it: the table commands and "CleanScreen" take their layout
// from the document's host, not from the context.
DocRecord* ViewCommandPrologue(const ViewContext& context) {
  DocRecord* doc = context.doc;
  PageLayout* layout = context.layout;
  if (!layout || layout->zoom == 0 || !doc || !doc->world) return nullptr;
  doc->host.layout = layout;
  layout->owner_view = context.view;
  return doc;
}

// False means the id is not the view's to run: it is unknown, or its row is kFrame, as for the
// print items. True means it was taken, even if the document was not ready and nothing ran.
bool ViewCommandRun(const ViewContext& context, uint32_t id) {
  const ViewCommandEntry* e = ViewCommandFind(id);
  if (!e || e->action == A::kFrame) return false;
  DocRecord* doc = ViewCommandPrologue(context);
  if (!doc) return true;
  DocWorld* world = doc->world;
  AppRecord* app = doc->app;
  const ViewDialogCalls& dialogs = ViewGetDialogCalls();
  switch (e->action) {
    case A::kRun:
      DocCommandExecute(world, CommandFindDef(e->command), 0);
      break;
    case A::kDialog:
      // The dialog is told the id, not the command name, because the name is not enough: 57636 and
      // 57641 both carry "Find", and 32774 carries none.
      if (dialogs.dialog) dialogs.dialog(doc, context.layout, id);
      break;
    case A::kTool:
      // All tool rows run the same command, and the value picks the tool: id 32870, Circle, passes
      // 4.
      DocCommandExecute(world, CommandFindDef(e->command), e->value);
      break;
    case A::kWhatsThis:
      ViewWhatsThis(static_cast<kro::ui::CWnd*>(context.view));
      break;
    case A::kInsertAddress:
      ViewInsertAddress(context);
      break;
    case A::kZoomCustom:
      ViewZoomCustom(app, doc, context.layout);
      break;
    case A::kShowCodes:
    case A::kShowGuides: {
      // The document's flag is flipped first, so that the invalidated layout and the updated views
      // work from the new value. The preference only copies it, and is left out without an app.
      if (e->action == A::kShowCodes) {
        doc->show_codes = doc->show_codes ? 0 : 1;
        if (app) app->prefs.show_codes = doc->show_codes;
      } else {
        doc->show_margins = doc->show_margins ? 0 : 1;
        if (app) app->prefs.show_margins = doc->show_margins;  // "ShowMargins"
      }
      ViewInvalidateLayout(context.layout, doc);
      ViewUpdateAllViews(doc, context.view, 0);
      break;
    }
    case A::kTabType:
      // Both copies must be set together: the check marks of the tab items read the one in world,
      // while the document keeps its own.
      world->tab_type = static_cast<uint8_t>(e->value);
      doc->current_tab_kind = static_cast<uint8_t>(e->value);
      break;
    case A::kToolbars: {
      const int32_t result = dialogs.toolbars ? dialogs.toolbars() : 0;
      // Only the answer kToolbarsCustomise leads on to the options dialog, opened at its toolbar
      // page. Any other answer, or no toolbars dialog at all, ends the command here.
      if (result == kToolbarsCustomise && dialogs.options) dialogs.options(doc, kOptionsToolbarPage);
      break;
    }
    case A::kDrawingTools: {
      const ViewShellCalls& shell = ViewGetShellCalls();
      if (shell.show_bar) {
        // shown is the state before the switch, which is why it can go into the preference
        // unchanged: a bar that was shown is now hidden, so drawing_bar_hidden becomes 1. If the
        // shell cannot tell, the bar is taken as hidden and gets shown.
        const bool shown = shell.bar_shown ? shell.bar_shown(kBarDrawing) : false;
        shell.show_bar(kBarDrawing, !shown);
        if (app) app->prefs.drawing_bar_hidden = shown ? 1 : 0;
      }
      break;
    }
    default:
      break;
  }
  return true;
}

// False leaves state untouched and the item to the caller; that is the answer for unknown ids, for
// kAlways rows and for a document that is not ready. True means state has been filled in, though
// only the fields the rule concerns. state must not be null.
bool ViewCommandUpdate(const ViewContext& context, uint32_t id, ViewItemState* state) {
  const ViewCommandEntry* e = ViewCommandFind(id);
  if (!e || e->update == U::kAlways) return false;
  DocRecord* doc = ViewCommandPrologue(context);
  if (!doc) return false;
  DocWorld* world = doc->world;
  switch (e->update) {
    case U::kNamed: {
      // A command that is not registered (the table commands without a
      // table type) has nothing to run: its item is disabled.
      const CommandDef* def = CommandFindDef(e->command);
      state->enabled = def && !Disabled(def);
      // The check is set only for an enabled item, and a disabled one keeps what the caller put
      // there. For a row with C::kNone, such as "Tabs", it becomes -1.
      if (state->enabled) state->check = CheckOf(*e, world);
      return true;
    }
    case U::kRulers:
      state->check = doc->horizontal_ruler || doc->vertical_ruler;
      return true;
    case U::kShowCodes:
      state->check = doc->show_codes != 0;
      return true;
    case U::kShowGuides:
      state->check = doc->show_margins != 0;
      return true;
    case U::kFindAgain: {
      const CommandDef* def = CommandFindDef(e->command);
      // Also needs a text from an earlier search, as there is nothing to find again while the
      // document's find text is empty.
      state->enabled = def && !Disabled(def) && doc->find_text[0] != '\0';
      return true;
    }
    case U::kRepeat: {
      const CommandDef* def = CommandFindDef("Repeat");
      state->enabled = def && !Disabled(def);
      return true;
    }
    case U::kUndo: {
      const CommandDef* def = CommandFindDef("Undo");
      if (def && !Disabled(def)) {
        const char* text = HostUndoText();
        // A null or empty text from the host falls back to the plain wording. state->text only
        // points at the text; nothing is copied here.
        state->text = text && *text ? text : kUndoDefault;
        state->enabled = true;
      } else {
        state->text = kUndoNone;
        state->enabled = false;
      }
      return true;
    }
    case U::kTabType:
      state->check = world->tab_type == e->value;
      return true;
    case U::kTool:
      state->enabled = true;
      // Tool numbers differ from row to row, so at most one tool item is checked.
      state->check = DrawingToolNumber() == e->value ? 1 : 0;
      return true;
    case U::kFormattingBar:
      // The preference records hiding, so it is inverted here: 0 gives a check mark. Without an
      // app the context's own flag decides.
      state->check = doc->app ? doc->app->prefs.formatting_bar_hidden == 0 : context.formatting_bar;
      return true;
    case U::kMergeFirst:
      state->enabled = context.first_merge != 0;
      return true;
    case U::kMergeSecond:
      state->enabled = context.second_merge != 0;
      return true;
    default:
      return false;
  }
}

intptr_t ViewNotify(const ViewContext& context, uint32_t sender, int32_t code, void* record,
                    bool* take_focus) {
  // Cleared for every code first, so only kNotifyReturn leaves it true. That case still returns 0,
  // so the caller has to look at this flag and not at the result.
  if (take_focus) *take_focus = false;
  DocRecord* doc = context.doc;
  switch (code) {
    case kNotifyGetFormat: {
      if (sender != 59408 && sender != 134 && sender != 135) return 0;
      auto* format = static_cast<ViewCharFormat*>(record);
      // The size is checked before anything is written, so that a record of another layout is left
      // alone. fonts_answered lets the request be answered once; until it is cleared again further
      // requests get 0.
      if (!doc || !format || format->size != kCharFormatSize || doc->fonts_answered) return 0;
      std::memset(format->face, 0, sizeof format->face);
      // One byte is held back from the length, and the field was zeroed, so the face always ends
      // in a zero.
      const size_t n = strnlen(doc->chosen_face, sizeof format->face - 1);
      std::memcpy(format->face, doc->chosen_face, n);
      format->mask = kFormatMaskFace | kFormatMaskSize | kFormatMaskCharset;
      format->charset = 0;
      // The document's size is 50 times the record's height: 12000 is sent as 240, and
      // kNotifySetFormat turns 240 back into 12000. A size of 0 is sent as -1.
      format->height = doc->chosen_size != 0 ? doc->chosen_size / 50 : -1;
      doc->fonts_answered = 1;
      return 1;
    }
    case kNotifySetFormat: {
      if (sender != 59408 && sender != 134 && sender != 135) return 0;
      auto* format = static_cast<ViewCharFormat*>(record);
      // A missing or wrongly sized record still counts as handled, with nothing changed.
      if (!format || format->size != kCharFormatSize) return 1;
      DocRecord* d = ViewCommandPrologue(context);
      if (!d) return 1;
      if (format->mask & kFormatMaskFace) {
        // Goes through a zeroed buffer as large as chosen_face, copying no more than the smaller
        // field holds. The forced last zero cuts a face that is too long or has no end of its own.
        char face[sizeof d->chosen_face] = {};
        std::memcpy(face, format->face, std::min(sizeof face, sizeof format->face));
        face[sizeof face - 1] = '\0';
        std::memcpy(d->chosen_face, face, sizeof face);
        // The command is passed only a 0, so the face has to be in the document before it runs;
        // the size below follows the same order.
        DocCommandExecute(d->world, CommandFindDef("SetFont"), 0);
      }
      if (format->mask & kFormatMaskSize) {
        d->chosen_size = format->height * 50;
        DocCommandExecute(d->world, CommandFindDef("SetFontSize"), 0);
      }
      return 1;
    }
    case kNotifyGetDocument:
      if (sender != 59408 && sender != 133) return 0;
      if (!doc || !doc->world || !record) return 0;
      *static_cast<DocRecord**>(record) = doc;
      return 1;
    case kNotifyApplyStyle: {
      if (sender != 59408 && sender != 133) return 0;
      if (!doc || !doc->world || !record) return 0;
      // record points to an intptr_t holding the style index, which is narrowed here. An installed
      // style_apply takes the place of StyleApplyByIndex, so just one of them runs.
      const auto index = static_cast<int32_t>(*static_cast<intptr_t*>(record));
      if (auto* apply = ViewGetDialogCalls().style_apply)
        apply(doc, index, 0);
      else
        StyleApplyByIndex(index, kStyleModeNormal, doc);
      return 1;
    }
    case kNotifyReturn:
      if (take_focus) *take_focus = true;
      return 0;
    default:
      return 0;
  }
}

// Has two independent parts: the first runs only when another document becomes the active one, the
// second whenever the document has a palette. Unlike ViewCommandPrologue it accepts a layout whose
// zoom is 0.
void ViewActivate(AppRecord* app, const ViewContext& context, bool just_activated) {
  DocRecord* doc = context.doc;
  PageLayout* layout = context.layout;
  if (!layout || !doc || !doc->world) return;
  doc->host.layout = layout;
  if (app && app->active_document != doc) {
    // Stored before the event is raised, so that whatever handles 'ActD' already finds the new
    // document and layout in the app. Activating the same document again skips this block and
    // raises nothing.
    app->active_document = doc;
    app->active_layout = layout;
    if (auto* status = ViewGetShellCalls().zoom_status) status(doc);
    EventsRaise(doc->world, kEvActD, 0);
    RepeatUpdateState(doc);  // "Repeat" follows the document's repeat memory
    Object* text = DocGetTextObject(doc->world);
    // Only a text frame that has a story gets its caret font, style and caret position published
    // again; for other objects there is no caret to follow.
    if (text && text->def && text->def->id == kTextFrameType) {
      if (TextStory* story = FrameStory(text)) {
        TextUpdateCaretFont(story, text);
        TextPublishStyle(story);
        TextCaretChanged(story->caret.para, 1, story, text);
      }
    }
  }
  if (!doc->palette) return;
  // The comparison must come before Remember, which overwrites the old entries; after it the
  // palette would always equal itself and no change would be seen. just_activated forces the
  // redraw even when the colours are the same.
  const bool changed = just_activated || PaletteDiffers(doc->palette);
  Remember(doc->palette);
  if (changed) {
    DeselectHeld(doc);
    InvalidateView(layout);
  }
}

// Always returns 0, and ignores a message marked as the view's own. While the program is active,
// the held palette goes back out and the view is redrawn only on a fresh activation or changed
// colours. While it is not active, the view is redrawn every time. The remembered entries are only
// compared here; ViewActivate is what renews them.
intptr_t ViewPaletteMessage(const ViewContext& context, bool self, bool app_active, bool just_activated) {
  DocRecord* doc = context.doc;
  if (self || !context.layout || !doc || !doc->palette) return 0;
  if (app_active) {
    DeselectHeld(doc);
    if (just_activated || PaletteDiffers(doc->palette)) InvalidateView(context.layout);
  } else {
    InvalidateView(context.layout);
  }
  return 0;
}

}  // namespace scrivane
