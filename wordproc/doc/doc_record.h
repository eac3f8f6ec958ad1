// The word processor's shared records: the preference block (AppPrefs), the
// per-document record (DocRecord), the page setup and the document world
// (DocWorld, DocPage) that the core's objects belong to.
//
// These are plain data, read and written directly by the page view, the
// services the core calls back into, the text engine, the drawing-object layer
// and the dialogs; the functions that work on them live with their families
// (wordproc/app/doc_world.h, doc_fonts.h, styles.h, markers.h, wordproc/objects/). Field order is a
// contract between those families; only file formats are byte-exact, and the
// readers and writers encode them field by field. Pointer-carrying fields are
// pointer-sized. Lengths are internal units (1/72000 inch) unless a comment
// says otherwise. Fields are grouped by topic; the comment of a group names the
// family that owns it.
//
// How the core finds the record: the core reads the host record (GHostRecord,
// core/gdraw.h) through the world's first word. The world's first field is its
// owner DocRecord, and the DocRecord embeds its GHostRecord as its very first
// member, so the owner pointer is also a pointer to the host record. The host
// record therefore holds the fields the core reads (page width, default font
// number, current layout, size percentages, underline, the four font
// callbacks); the document's world pointer follows it.
//
// Names that differ between the families: the world is built by DocWorldNew
// (also called DocWorldCreate by the shell); a font list entry is the core's
// GFont (FontEntry); a style list entry is StyleEntry.
#ifndef WORDPROC_DOC_DOC_RECORD_H_
#define WORDPROC_DOC_DOC_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/gdraw.h"
#include "core/gfont.h"
#include "core/objects.h"
#include "core/slist.h"
#include "wordproc/text/text_story.h"

struct AppRecord;
struct DocPalette;
struct DocRecord;

namespace gdi {
class Dc;
class Bitmap;
class Palette;
}  // namespace gdi

// --- Page setup --------------------------------------------------------------

// Bits of PageSetup::flags.
inline constexpr int32_t kPageFirstRight = 1;  // the first page is a right-hand page
inline constexpr int32_t kPageOneAcross = 2;   // show one page across
inline constexpr int32_t kPageFacing = 4;      // facing pages: left and right masters
inline constexpr int32_t kPageMirror = 8;      // mirror the margins of the left cell

// The 17 words of page geometry the world keeps, in the core's units. Page
// coordinates start at the top left of the printable area.
typedef struct PageSetup {
  int32_t width;       // printable width (paper minus left and right offsets); doubled for two cells
  int32_t height;      // printable height
  int32_t offset_top;  // printer offsets: the paper edge the printer cannot reach
  int32_t offset_bottom;
  int32_t offset_left;
  int32_t offset_right;
  int32_t margin_top;  // margins, from the printable area
  int32_t margin_bottom;
  int32_t margin_left;
  int32_t margin_right;
  int32_t header;   // header distance from the top
  int32_t footer;   // footer distance from the bottom
  int32_t columns;  // text columns of the body frames
  int32_t gap;      // gap between text columns
  int32_t across;   // cells across (1, or 2 for two pages side by side)
  int32_t down;     // cells down (1)
  int32_t flags;    // kPage... bits
} PageSetup;

// The document record's page geometry block: the world's setup and what the
// page view reads beside it.
typedef struct PageGeometry {
  PageSetup setup;
  int32_t page_width;  // the spread width before any doubling
  int32_t page_height;
  int32_t page_count;
  int32_t facing;  // the preferences' facing-pages flag
  int32_t last;    // 1; counts as one extra page in the rows of a spread view
} PageGeometry;

// --- Document world (owned by the document record; built by doc_world.h) ------

// Master page numbers.
inline constexpr uint16_t kMasterRight = 65535;
inline constexpr uint16_t kMasterLeft = 65534;

// One page or master page: a node of the world's list of selected pages, the
// page's objects (drawn first to last, the body text frames last) and its
// selected objects (linked through each object's hostnode). The same layout as
// the core's KROPage.
typedef struct DocPage {
  SListNode node;
  SList objects;
  SList selected;
} DocPage;

// Bits of DocWorld::view_flags.
inline constexpr int32_t kWorldRedrawSuppressed = 0x20;

// Flags of PagePoint.
inline constexpr int32_t kPointOutsideView = 1;  // outside the visible area
inline constexpr int32_t kPointOffPage = 2;      // not on a page

// A window point found on a page (the view computes it for each mouse
// event): units of the page (spread units for a right-hand page), its spread
// and side, the flags above, and the page index and page cell the selection
// layer works with.
typedef struct PagePoint {
  int32_t x, y;
  int32_t spread, side;
  int32_t flags;
  int32_t page;
  int32_t cell;
} PagePoint;

// Kinds and phases of ViewInputEvent.
inline constexpr int32_t kInputMove = 16;
inline constexpr int32_t kInputButton = 8;
inline constexpr int32_t kInputTick = 0x400000;
inline constexpr int16_t kPhaseNone = 0;
inline constexpr int16_t kPhaseDown = 1;
inline constexpr int16_t kPhaseUp = 2;
// Modifier bits.
inline constexpr uint16_t kModShift = 1;
inline constexpr uint16_t kModAlt = 2;
inline constexpr uint16_t kModCtrl = 4;

typedef struct ViewInputEvent {
  int32_t kind;
  int16_t phase;
  uint16_t modifiers;
  int16_t x, y;          // client pixels
  int32_t seconds;       // time of day, seconds since midnight (UTC)
  int32_t microseconds;  // the time's milliseconds x 1000
  int16_t double_click;
} ViewInputEvent;

// The mouse state of the selection layer (wordproc/objects/selection_mouse.h).
typedef struct MouseState {
  int32_t mode;    // 0 idle to 6 (the active object follows the mouse)
  Object* hit;     // the object under the press
  int32_t code;    // its hit code (a handle's edge mask while resizing)
  int32_t detail;  // its detail code
  Object* target;  // the object a handle or special spot drags
  GPoint down;     // the press
  int32_t down_page, down_cell;
  GPoint last;         // the last point a drag step took
  int32_t page, cell;  // the current page and cell
  int32_t clicks;      // 1, or 2 for a double click
  int32_t down_seconds, down_micros;
  int32_t cursor;    // the cursor code shown, -1 when not yet set
  GRect limits;      // where the pointer may take a selection move
  GRect extent;      // the selection's own limits (before cells)
  GPoint anchor;     // the handle point's offset from the press
  GRect cell_union;  // the selection on the down page (cell mode)
  int32_t low_page, high_page;
  int32_t extent_bits;  // 1 shared position, 2 text repel or locked axis
  uint16_t modifiers;   // of the press
  uint8_t flags;        // kMouse* bits (selection_mouse.h)
} MouseState;

typedef struct DocWorld {
  // Structure (doc_world.h).
  DocRecord* owner;        // first: the core reaches the host record through it
  DocPage** pages;         // growable array (core/array.h); ends with a null entry
  DocPage* right_master;   // 65535: the only master of a one-sided document
  DocPage* left_master;    // 65534: only with facing pages
  void* host_blocks[2];    // the host service's per-document blocks (operation 0)
  DocPalette* palette;     // wordproc/objects/colours.h
  int32_t change_counter;  // changes since the last save (host operation 4)
  PageSetup setup;
  int32_t cells_per_page;  // across x down
  Object* auxiliary;       // owned by the document, deleted with it
  // Selection (wordproc/objects/selection.h).
  Object* active;        // the selected object that takes key input ('ActO')
  SList selected_pages;  // DocPage records with selected objects, in page order
  SList inspectors;      // the object inspectors open on this document
  int32_t selected_count;
  Object* blinking;         // the caret object: gets the blink message
  int32_t blink_countdown;  // view operation 12 loads it (500000 when a caret starts)
  int32_t view_flags;       // kWorldRedrawSuppressed
  int32_t one;              // 1 from creation
  int32_t undo_replay;      // -1 while a command replays an undo step (the report word)
  void* pending_undo;       // a text format or typing undo record no command step has taken yet
  int32_t locked_count;     // selected objects that are locked
  // Tools and formatting (the selection layer and the text engine).
  Object* tool_object;
  uint8_t fast_format;      // "FastFormat" ('FFor')
  uint8_t format_state[8];  // current-format state bytes of the text engine
  uint8_t tab_type;         // current tab type
  int32_t last_page_kind;   // the property page last active (PageKind)
  MouseState mouse;         // the selection layer's mouse state
} DocWorld;

// --- Preferences (the application's block, copied into each document) -------

// One row of a palette source table: a 12-byte name (not NUL-terminated when
// it has 12 characters) and a colour 0x00BBGGRR.
typedef struct PaletteSourceRow {
  char name[12];
  uint32_t value;
} PaletteSourceRow;

inline constexpr int kPaletteEntries = 24;
inline constexpr int kDefaultColourTableEntries = 256;

// The preference block, in its order; every new document copies it whole.
// Fields without a name here are document defaults whose meaning belongs to
// the dialogs and the text engine that read them.
typedef struct AppPrefs {
  uint8_t vertical_ruler;       // 1 ("VRuler")
  uint8_t horizontal_ruler;     // 1 ("HRuler")
  uint8_t flags_a[3];           // 1, 1, 1
  uint8_t flag_b;               // 0
  int16_t words_a[2];           // 2, 0
  uint8_t flag_c;               // 1
  uint8_t geometry_mirror;      // 0: page-geometry flag (bit 3 of the geometry flags)
  uint16_t colour_table16[16];  // 0x0RGB each
  int32_t page_width;           // 595440 (A4)
  int32_t page_height;          // 843336
  int32_t margins[4];           // top, bottom, left, right: 72000 each
  int32_t distances[2];         // header, footer: 36000 each
  uint8_t measure;              // 0 ("CurrentMeasure")
  uint8_t bytes_a[5];           // 0, 0, 1, 2, 0
  char default_font[32];        // "Arial"
  int16_t default_font_size;    // 12 (points)
  int32_t lengths_a[4];         // 72000, 72000, 72000, 36000
  uint8_t bytes_b[5];           // 0, 4, 0, 0, 0
  uint8_t show_margins;         // 1 ("ShowMargins")
  int16_t word_b;               // 0
  int16_t words_c[2];           // 120, 160
  uint8_t bytes_c[3];           // 0, 0, 1
  uint8_t save_format;          // 0 native, 1 text, 6 RTF, 13 text with style tags
  uint8_t text_option1;         // carriage return before line feed
  uint8_t text_option2;         // line ends only at paragraph ends
  int16_t first_page_number;    // 1
  uint8_t page_numbering;       // 0-4
  uint8_t language;             // 0-15
  uint8_t page_number_style;    // 0
  char decimal_char;            // '.'
  uint8_t bytes_d[4];           // 1, 1, 0, 15 (the last, times 6, seeds a view default)
  uint8_t bytes_e[2];           // 2, 0
  int16_t ppi_x;                // 72; a document's view stores its zoomed pixels per inch here
  int16_t ppi_y;                // 72
  uint8_t bytes_f[2];           // 0, 4
  int16_t words_d[2];           // 0, 0
  uint8_t bytes_g[4];           // 0, 1, 0, 0
  int16_t copies;               // 1
  uint8_t collate;              // 0
  uint8_t show_codes;           // 0 ("ShowCodes")
  uint8_t hyphenation;          // 0
  uint8_t bytes_h[3];           // 0, 2, 0
  char spelling_text1[256];     // "Ra3Vudod:"
  uint8_t spell_as_you_type;    // 0
  uint8_t merge_field_char;     // 9
  uint8_t merge_record_char;    // 10
  uint8_t merge_has_header;     // 1
  uint8_t facing_source;        // 0: feeds bit 2 of the geometry flags
  uint8_t byte_i;               // 1
  int32_t lengths_b[2];         // 432000, 648000
  uint8_t bytes_j[2];           // 0, 0
  int16_t word_e;               // 3000
  uint8_t bytes_k[2];           // 0, 0
  char text_a[256];             // empty
  uint8_t bytes_l[2];           // 0, 1
  int16_t words_f[3];           // 0, 100, 100
  int32_t longs_a[2];           // 0, 0
  uint8_t byte_m;               // 0
  char spelling_text2[256];     // "Ra3Vudod:"
  uint8_t byte_n;               // 0
  uint8_t columns;              // 1
  int32_t column_gap;           // 18000
  uint8_t bytes_o[6];           // 0, 0, 32, 0, 0, 0
  int32_t extra_offsets[4];     // printer offsets top, bottom, left, right: 0
  int16_t words_g[4];           // 0
  uint8_t byte_p;               // 0
  int32_t long_b;               // 0
  uint8_t facing_pages;         // 0
  uint8_t bytes_q[3];           // 0
  uint8_t frame_guides;         // 1 ("ShowTextFrameGuides")
  uint8_t margin_guides;        // 0 ("ShowTextMarginGuides")
  uint8_t third_guide;          // 0
  uint8_t guide_flag;           // 0
  uint8_t autocorrect;          // 1 ("AutoCorrectAsYouType")
  uint8_t capitalise_days;      // 1 ("CapitaliseDayAndMonths")
  uint8_t further_bytes[8];     // 0
  char further_texts[4][256];   // empty
  uint8_t bytes_r[11];          // 0 x 8, 1, 1, 0: [7] a view flag, [9] a spelling flag
  int32_t zoom;                 // 100
  int16_t pages_across;         // 0, 2 or 4
  uint8_t landscape;            // 0
  uint8_t bytes_s[3];           // 0
  int16_t word_h;               // 1
  int32_t longs_c[2];           // 1000, 0
  uint8_t bytes_t[10];          // 1, 0, 2, 0, 0, 0, 0, 70, 80, 0 (70 and 80: percentages)
  uint8_t default_colours[kDefaultColourTableEntries][3];  // red, green, blue
  char text_b[256];                                        // empty
  // The colour block, filled by the preference hook: the 24 named colours,
  // the number format and the core flags.
  PaletteSourceRow palette[kPaletteEntries];
  uint8_t number_format;
  int32_t core_flags;
  // Kept by the shell: whether the Formatting and Drawing tool bars are
  // hidden (1). (The Formatting bar's combos work while the list at the head
  // of the application record, the open documents, has an entry.)
  uint8_t formatting_bar_hidden;
  uint8_t drawing_bar_hidden;
} AppPrefs;

// --- Per-document record -------------------------------------------------------

// Format of the repeat memory (RepeatUpdateState).
typedef struct RepeatMemory {
  int32_t kind;  // 0 none, 1 character format, 2 paragraph format
  GFontSpec font;
  uint32_t char_mask;  // the character change mask
  uint8_t style[6];
  uint8_t further[6];
  int32_t colours[2];
  int32_t available;
} RepeatMemory;

// One default tab stop.
typedef struct DefaultTab {
  int16_t kind;
  int32_t position;  // 1/1000 point
} DefaultTab;

inline constexpr int kDefaultTabStops = 16;
inline constexpr int32_t kDefaultTabInterval = 36000;  // half an inch
inline constexpr int kRedrawPoolSize = 50;
inline constexpr int kRulerMarkPairs = 100;

// One queued redraw of the page view (page_draw.h); pooled in the document
// record, then taken from the heap.
typedef struct RedrawRequest {
  SListNode node;
  int32_t pool_index;  // 0-49, or kRedrawFromHeap
  DocRecord* document;
  int32_t argument;   // a caller's value; requests with one never merge
  int32_t page;       // page index
  GRect rect;         // page units, right and bottom inclusive
  int16_t offscreen;  // draw through the off-screen bitmap
  int32_t flags;      // kRedrawBanded, kRedrawUrgent
  int32_t subject;    // 0 screen; 1 printing or preview; the handle's kind
} RedrawRequest;
inline constexpr int32_t kRedrawFromHeap = 1000;

typedef struct DocRecord {
  // The core's view of the record (must stay first): page width, default
  // font number, current layout, raised and small-capitals percentages,
  // underline thickness and offset, and the four font callbacks (create
  // DocFontAdd, release DocFontRelease, find DocFontFind, number DocFontNumber).
  GHostRecord host;

  // Links (the shell).
  DocWorld* world;
  AppRecord* app;
  uint8_t flag_byte;  // 0 at creation

  // Preferences (the shell).
  AppPrefs prefs;       // a copy of the application's block taken at creation
  uint8_t measure;      // the unit shown in this document
  char file_name[256];  // empty for a new document; a leading byte 1 marks a template
  char second_name[256];
  char third_name[256];

  // Pages (the shell and the page-setup dialog).
  int32_t page_width;
  int32_t page_height;
  int32_t margin_top;
  int32_t margin_bottom;
  int16_t columns;  // 0 is stored as 1
  int32_t column_gap;
  int32_t margin_left;
  int32_t margin_right;
  int32_t header_distance;
  int32_t footer_distance;
  int32_t extra_offsets[4];    // printer offsets top, bottom, left, right
  int32_t applied_margins[6];  // the margins before the last page set-up
  uint8_t landscape;
  uint8_t mirror_margins;
  uint8_t facing_pages;
  uint8_t two_pages;  // two pages side by side
  uint8_t first_page_right;
  int16_t pages_across;  // 0, 2 or 4
  int32_t view_mode;     // 1: one page at a time (printing, preview)
  uint16_t page_count;   // changed only through DocPagesChanged
  int32_t cell_count;
  int16_t first_page_number;
  uint8_t page_number_style;  // 0 arabic, 1-2 upper and lower roman, 3-4 upper and lower letters
  int32_t zoom;
  uint8_t view_options[4];
  PageGeometry geometry;      // copied into the world when it is built
  PageGeometry rtf_geometry;  // the second page set-up that RTF settings also fill
  int32_t geometry_updates;

  // Fonts (doc_fonts.h).
  SList fonts;                // GFont records in creation order
  int16_t numbered_fonts;     // entries with a number, at most 255
  GFont* default_font;        // permanent; its number is host.default_font
  uint8_t default_font_flag;  // a byte of the default font's entry
  char chosen_face[32];       // what the tool bar's font box shows
  int32_t chosen_size;        // 1/1000 point
  int32_t fonts_answered;     // the font box has been answered since the last change

  // Styles and formats (styles.h, the text engine).
  SList styles;          // StyleEntry; the first is "Normal", number 1
  SList working_styles;  // the Style Sheets dialog's copy
  SList import_styles;
  int32_t default_tab_interval;
  DefaultTab default_tabs[kDefaultTabStops];
  int32_t default_spacing;
  int32_t default_space_before;
  int32_t default_space_after;
  uint8_t default_para_bytes[4];
  uint8_t default_style_bytes[6];
  uint8_t default_run_bytes[2];
  uint8_t bullet_char;  // 0xB7 in a new record
  GFont* bullet_font;
  GFont* working_bullet_font;
  RepeatMemory repeat;
  void* para_change_request;  // the text engine's paragraph change request
  void* format_clipboard;     // a paragraph record
  uint8_t format_clipboard_full;

  // Markers (the marker lists).
  SList bookmarks;
  SList notes;              // id, two format bytes, three texts per entry
  SList note_texts;         // number and text per entry
  SList free_note_numbers;  // the deleted-note queue (NoteQueueNode)
  SList index_lists;        // the set of index and contents lists
  SList index_entries;
  int32_t current_note;       // the id of the last inserted note or bookmark
  int16_t note_offset;        // the note-number offset
  uint8_t note_guard;         // set while the notes edit their own marks
  SList bookmark_names;       // the names the bookmark dialogs list (string nodes)
  uint8_t note_settings[16];  // a 16-bit value, two 32-bit values, seven option bytes

  // Editing (the text engine).
  uint8_t undo_state;
  int32_t undo_flag;     // a text-undo scrap is kept
  TextScrap undo_scrap;  // what the last deletion removed
  int32_t typed_count;
  SList drag_scrap;
  void* drag_memory;
  int32_t drag_length;
  uint8_t find_backward;
  char find_text[256];
  char replace_text[256];
  uint8_t find_whole_word;
  uint8_t find_match_case;
  SList writer_paras;  // a second paragraph list the writers use when asked
  SList further_lists[2];

  // Text options (the text engine and the options dialogs).
  uint8_t time_style;  // 0-4
  uint8_t date_style;  // 0-15
  char decimal_separator;
  uint8_t overtype;
  uint8_t second_mode;
  uint8_t caret_blink;
  uint8_t position_display_off;
  uint8_t text_drag;
  uint8_t ctrl_extends;  // Ctrl with the no-break space, Ctrl-click extends
  uint8_t hyphenate;
  void* hyphenator;
  uint8_t mirrored;
  uint8_t raised_percent;  // 25-100 once set by the options dialog; mirrored in host
  uint8_t small_caps_percent;
  uint8_t spell_as_you_type;
  uint8_t autocorrect;
  uint8_t capitalise_days;
  uint8_t generated_refresh;
  int32_t min_page_mode;  // pages kept whatever the text needs; 0 none
  SList min_page_list;
  SList generated_texts;
  uint8_t current_tab_kind;  // 1-4
  void* speller;             // open spelling lexicons, null when closed

  // Display (the page view).
  uint8_t show_codes;
  uint8_t show_margins;
  uint8_t margin_guides_hidden;
  uint8_t frame_guides_hidden;
  uint8_t vertical_ruler;
  uint8_t horizontal_ruler;
  uint8_t ruler_unit;  // 0 inches, 1 cm, 2 picas, 3 points, other mm
  int32_t ruler_origin_x;
  int32_t ruler_origin_y;
  Object* ruler_frame;
  int32_t ruler_page;
  int32_t ruler_marks[2 * kRulerMarkPairs + 1];  // pairs ended by 0x8000
  uint8_t display_colours[4][3];                 // 0 code dots and tab mark, 1 frame guides, 3 marker codes
  uint8_t text_colour_entry;                     // 2
  uint8_t hide_headers;
  uint8_t header_on_first;
  uint8_t outline_switches[2];
  int32_t layout_nesting;
  uint8_t creating_pages;
  uint16_t view_default_word;   // 100
  uint8_t view_default_byte;    // 1
  uint8_t view_default_scaled;  // six times a preference byte (90)

  // Redraw and drawing (the page view).
  int32_t redraw_suppressed;
  SList redraw_queue;
  GInfo* redraw_handle;     // queued redraws
  GInfo* immediate_handle;  // immediate drawing
  int32_t immediate_busy;
  RedrawRequest redraw_pool[kRedrawPoolSize];
  uint8_t redraw_in_use[kRedrawPoolSize];
  gdi::Dc* offscreen_dc;
  gdi::Bitmap* offscreen_bitmap;
  gdi::Bitmap* replaced_bitmap;
  int32_t offscreen_exists;
  int32_t offscreen_height;
  int32_t offscreen_width;
  int32_t offscreen_active;
  int32_t offscreen_saved[10];  // layout values kept while drawing off screen
  int32_t redraw_box[4];        // the pixel box of the request being drawn (inclusive)
  int32_t redraw_flags;         // its flags and off-screen flag
  int32_t redraw_offscreen;
  gdi::Palette* palette;           // the 256-colour palette of palette displays
  gdi::Palette* selected_palette;  // the palette it replaced in a device context
  gdi::Palette* offscreen_replaced_palette;
  gdi::Dc* draw_dc;               // the drawing context slot: device context,
  int32_t draw_dc_in_use;         // "in use" flag,
  gdi::Palette* draw_dc_palette;  // the palette saved when the document's was selected
  int32_t palette_realise;        // the view realises its palette only while set

  // View state (the view).
  int32_t view_ready;    // 1 once the first view has built the world
  int32_t printing;      // 1 while a page is printed
  int32_t last_mouse_x;  // view pixels
  int32_t last_mouse_y;
  int32_t ruler_drag;  // -1 when no ruler drag runs
  int32_t collate;
  int32_t copies;
  int32_t copies_left;
  int32_t drawing_suspended;
  uint8_t world_creating;
  int32_t print_refresh;  // a frame refreshed its text for printing

  // Mail merge: the chosen data file (the separators and header flag are
  // the preference copy's), the loaded data and how it is cut into records
  // and fields, and the state of the merge run.
  char merge_file_name[256];
  uint8_t* merge_data;  // none when not loaded
  uint32_t merge_data_length;
  int32_t merge_record;  // from 1 over the data records; 0 before the first, -1 after a stop
  uint8_t data_has_header;
  uint8_t data_field_sep;  // 0xFF with data_record_sep 0xFF: NUL and line feed
  uint8_t data_record_sep;
  uint8_t merge_state;         // 0 none, 1 a data file, 110 organiser addresses, 2 stopped before any field
  uint16_t merge_substituted;  // the text holds a record's substituted fields

  // File (the readers and writers).
  char password[32];  // at most 31 characters; empty = none
  char summary[120];
  time_t created;
  char saved_by[40];
  int32_t revision;
  time_t printed;
  int32_t editing_seconds;
  time_t made;  // when the record was made in memory
  time_t loaded;
  uint8_t colour_table[kDefaultColourTableEntries][3];
  uint8_t save_format;  // 0, 2 and 12 native, 1 text, 6 RTF, 13 text with style tags
  uint8_t text_option1;
  uint8_t text_option2;
  int16_t template_opened;   // set when a template is opened, cleared by saving
  int32_t loading_template;  // 1 while a template is read into an untitled document
  int32_t loading;
  uint8_t byte_183;  // 183 at creation
  void* block;       // freed on close

  // Dialog data blocks (the dialogs own them).
  void* dialog_blocks[16];
  int32_t last_options_page;  // the Options sheet opens here (0 the first page)
  uint8_t last_sort_order;    // the order of the last sort (0 ascending, 1 descending)
} DocRecord;

static_assert(offsetof(DocRecord, host) == 0, "the core reads the host record at the owner's address");
static_assert(offsetof(DocWorld, owner) == 0, "the core reads the owner through the world's first word");

// The document record of a host record the core hands back.
inline DocRecord* DocRecordOfHost(GHostRecord* host) { return reinterpret_cast<DocRecord*>(host); }

#endif  // WORDPROC_DOC_DOC_RECORD_H_
