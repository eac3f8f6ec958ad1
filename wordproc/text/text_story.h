// The text engine's records: the story of a chain of text frames, its text
// blocks, paragraphs, lines, formatting runs and tab stops, text positions and
// the frame's chain record, with the small record operations (allocation,
// lookup, comparison, copying) that the rest of the engine builds on.
//
// Text is single-byte (Windows-1252). A paragraph break is no character:
// paragraphs are separate records. A line's characters lie contiguous inside
// one text block; the lines of the story fill the blocks in story order.
//
// Units: horizontal positions, indents, margins and frame sizes are internal
// units (1000 per point, 72000 per inch) from the frame's left edge; line
// heights, baselines and bottoms are whole points from the frame's top.
//
// Ownership: the story owns its blocks, paragraphs and (in scrap mode 2) its
// pending scrap; a paragraph owns its lines, runs and tab stops; a run holds
// one use of its font entry. Records are allocated zeroed with MemCalloc and
// freed with MemRelease.
#ifndef WORDPROC_TEXT_TEXT_STORY_H_
#define WORDPROC_TEXT_TEXT_STORY_H_

#include <cstddef>
#include <cstdint>

#include "core/gfont.h"
#include "core/objects.h"
#include "core/slist.h"

struct DocRecord;

// Text alphabet.
inline constexpr uint8_t kCharPageNumber = 1;
inline constexpr uint8_t kCharDate = 2;
inline constexpr uint8_t kCharTime = 3;
inline constexpr uint8_t kCharPageCount = 4;
inline constexpr uint8_t kCharMarker = 5;
inline constexpr uint8_t kCharMarker2 = 6;
inline constexpr uint8_t kCharTab = 9;
inline constexpr uint8_t kCharSpace = 32;
inline constexpr uint8_t kCharHyphen = 45;
inline constexpr uint8_t kCharNoBreakSpace = 160;

// Text blocks: block 0 holds 1000 bytes, every other 2000; each is allocated
// two bytes larger. A story takes up to kTextBlockMax of them (the tables'
// capacity is kept in 16 bits), some 130 MB of text.
inline constexpr int32_t kTextBlockMax = 65000;
inline constexpr int32_t kFirstBlockCapacity = 1000;
inline constexpr int32_t kBlockCapacity = 2000;
inline constexpr int32_t kBlockSlack = 2;
// The block tables start with 40 entries and grow by 40.
inline constexpr int32_t kBlockTableStep = 40;

inline constexpr int32_t kTabStopMax = 16;
// RunSpan of the last run.
inline constexpr int32_t kRunSpanOpen = 2147483647;
// Generated lines: bit 15 of TextLine::generated.
inline constexpr uint16_t kLineGenerated = 0x8000;

// Tab kinds.
inline constexpr uint16_t kTabLeft = 1;
inline constexpr uint16_t kTabRight = 2;
inline constexpr uint16_t kTabCentred = 3;
inline constexpr uint16_t kTabDecimal = 4;

// Marker kinds of a run.
inline constexpr uint8_t kMarkerNone = 0;
inline constexpr uint8_t kMarkerBookmark = 1;
inline constexpr uint8_t kMarkerNote = 2;
inline constexpr uint8_t kMarkerIndex = 3;

// Scrap modes.
inline constexpr uint32_t kScrapNone = 0;
inline constexpr uint32_t kScrapShared = 1;
inline constexpr uint32_t kScrapOwned = 2;

struct Paragraph;

typedef struct TextLine {
  SListNode node;
  uint8_t* start;      // first character, inside a text block
  int16_t length;      // bytes in the line
  int32_t height;      // points from the previous line's bottom to this one's
  int32_t baseline;    // points from the line's top to its baseline
  int32_t space_left;  // points left below the last line of a column; 0 otherwise
  uint8_t column;
  uint8_t narrowed;    // 1: text repel narrowed the line
  uint16_t generated;  // kLineGenerated and the generated entry's number
} TextLine;

typedef struct TextRun {
  SListNode node;
  uint32_t start;       // character index in the paragraph from which the format holds
  uint8_t font;         // number in the document's font list
  uint8_t style1;       // text style bits handed to the drawing layer
  uint8_t style2;       // bit 0 superscript, bit 1 subscript, bit 2 small capitals
  uint8_t text_colour;  // indexes in the program's colour lists
  uint8_t back_colour;
  uint8_t format1;
  uint8_t format2;
  uint8_t marker_kind;  // kMarker...
  uint16_t marker_number;
} TextRun;

typedef struct TabStop {
  SListNode node;
  uint16_t kind;     // kTab...
  int32_t position;  // internal units from the frame's left edge (column 0)
} TabStop;

typedef struct Paragraph {
  SListNode node;
  SList lines;            // TextLine, never empty
  SList runs;             // TextRun by start, never empty, the first starts at 0
  SList tabs;             // TabStop by position, at most 16
  int32_t first_indent;   // x of the first line's start, margin included
  int32_t left_indent;    // x of the other lines' start
  int32_t right_indent;   // distance of the text end from the frame's right edge
  int32_t tab_interval;   // spacing of the implicit tab stops
  uint8_t spacing;        // 0 single, 8 one and a half, 16 double; exact mode: points
  uint8_t spacing_mode;   // low 4 bits: 0 fonts, 1, 2 tables, 3 exact, 4 font size
  uint8_t justification;  // 0 left, 1 centred, 2 right, 3 full
  uint8_t break_after;    // 0 none, 1 page, 2 automatic column, 3 column
  uint8_t space_before;   // half points; odd: one line height
  uint8_t space_after;
  uint8_t no_hyphenation;
  uint8_t keep_together;
  uint8_t format1;
  uint8_t format2;
  uint8_t changed;  // a replace changed the text
  uint8_t style;    // paragraph style number
} Paragraph;

typedef struct TextPosition {
  Paragraph* para;
  TextLine* line;
  uint16_t offset;  // 0 before the first character, the length after the last
} TextPosition;

// The caret: a position and what vertical moves keep.
typedef struct TextCaret {
  Paragraph* para;
  TextLine* line;
  uint8_t* pointer;      // the caret character in its block
  uint16_t offset;       // in the line
  uint16_t goal_offset;  // remembered offset for vertical moves
  uint16_t goal_column;  // column at which the goal x was taken
} TextCaret;

// A pending text scrap: paragraphs, their characters and the length word.
typedef struct TextScrap {
  SList paras;
  void* memory;
  uint32_t length;
} TextScrap;

// The frame's private data. On file it is kept in its 32-bit little-endian
// form of kFrameLinkFileBytes bytes (TextFrameLinkEncode).
inline constexpr int32_t kColumnStateWords = 32;
typedef struct TextFrameLink {
  Object* next;  // null at the chain's end
  Object* prev;
  int32_t index;  // 0 for the first frame, previous + 1 otherwise
  uint32_t column_state[kColumnStateWords];
  uint32_t relayout;       // the frame's geometry changed
  int32_t bottom_reserve;  // added to the bottom margin of a page's main text frame
} TextFrameLink;

// The font last selected into the measuring handle by a run (valid = 0:
// nothing known, the next run selects its font).
typedef struct TextFontCache {
  uint8_t valid;
  uint8_t font;
  uint8_t style1;
  uint8_t style2;
  uint8_t tracking;
  uint8_t kerning;
  GFont* selected;  // the font selected then: a handle holding another one is not trusted
} TextFontCache;

typedef struct TextStory {
  DocRecord* document;  // null until the story is initialised
  uint32_t scrap_mode;  // kScrap...
  SList scrap_paras;    // paragraphs of the story's own pending scrap
  SList* scrap_list;    // paragraph list of the pending scrap in use
  void* scrap_memory;
  uint32_t scrap_length;
  int32_t top_margin;  // copies of the frame's attributes 10, 11, 14, 15, 12, 13, 2, 3
  int32_t bottom_margin;
  uint16_t columns;  // at least 1
  int32_t gap;
  int32_t left_margin;
  int32_t right_margin;
  int32_t width;
  int32_t height;
  uint8_t** block_start;  // KROArray: first byte of block i
  uint8_t** block_end;    // KROArray: one past the last used byte of block i
  uint16_t block_capacity;
  uint16_t caret_block;
  SList paras;
  SList* para_list;  // &paras
  TextCaret caret;
  int32_t goal_x;
  uint16_t caret_column;
  GFont* font;  // typing format
  uint8_t style1;
  uint8_t style2;
  uint8_t caret_shown;
  uint8_t text_colour;
  uint8_t back_colour;
  uint8_t format1;
  uint8_t format2;
  int32_t caret_bottom;  // points from the frame's top
  uint16_t caret_frame;  // chain index of the caret's frame
  Object* current_frame;
  int32_t last_frame_height;  // points of text in the last frame needed
  int32_t frames_in_chain;
  int32_t frames_needed;
  uint8_t font_refresh;
  TextPosition sel_start;
  TextPosition sel_end;
  TextPosition sel_anchor;
  uint8_t* sel_start_pointer;
  uint8_t* sel_end_pointer;
  uint8_t relayout_suppress;
  uint8_t format_painter;
  uint8_t pending_marker_kind;
  uint16_t pending_marker_number;
  uint8_t font_id;
  uint8_t activated;
  int32_t caret_x;
  uint8_t layout_nesting;
  int32_t pull_count;
  uint32_t draw_mode;
  uint32_t format_sync_off;
  uint32_t saved_caret[2];
  uint16_t saved_caret_offset;
  uint32_t typing_pending;
  uint32_t typing_spec[15];
  Object* message_frame;
  Object* layout_frame;
  Object* redraw_frame;
  Object* owner;
  uint16_t editing;
  Object* repel_frame;
  TextPosition drop;
  int32_t drop_x;
  int32_t drop_bottom;
  uint8_t* drop_pointer;
  uint8_t drop_active;
  int32_t fit_width;
  uint32_t fit_test;
  uint32_t repel_cache_on;
  Object* repel_cache;
  uint32_t layout_running;
  uint16_t main_text;
  // The font the measuring handle holds, and the scratch of the line
  // drawer's run loop (marker number and adjusted style byte 2).
  TextFontCache font_cache;
  uint16_t current_marker;
  uint8_t current_style2;
  // Private state of the engine's families.
  SList further_lists[2];    // made by the story setup
  uint8_t geometry_reentry;  // set while the frame's own attributes are changed
  uint8_t ruler_low_set;
  GInfo* measure_handle;  // lent while a measuring context is open; null otherwise
  // Selection tracking: the mouse-tracking byte (0 idle, 1 keyboard
  // extension, 2 mouse), the unit a drag widens by (0 characters, 1 words,
  // 2 lines), the end of the word or line first selected, and both
  // selection ends as last painted.
  uint8_t mouse_tracking;
  uint8_t select_unit;
  TextPosition second_anchor;
  TextPosition saved_start;
  TextPosition saved_end;
  // The format painter's picked-up character format (state 2).
  uint8_t painter_bytes[6];
  GFontSpec painter_font;
  // Set by a caller replacing many matches: a replacement only marks the
  // paragraphs it changed (Paragraph::changed) and the caller lays the
  // story out again at the end.
  uint32_t replace_batch;
} TextStory;

// Record allocation.
void* MemCalloc(size_t count, size_t size);
// A count that moves on whenever a record is made or released, records are
// moved between lists, a line's height or a paragraph's break changes: line
// walks that reuse the places they checked before check this first.
uint64_t TextRecordsChangeCount();
void TextRecordsChanged();
void MemRelease(void* block);
void MemReleaseIfSet(void* block);
TextRun* TextRunNew();
Paragraph* TextParaNew();

// Capacity of block i.
// The most blocks a story takes: kTextBlockMax, unless a test set a lower
// number (0 restores kTextBlockMax).
int32_t TextBlockLimit();
void TextSetBlockLimit(int32_t limit);
inline int32_t BlockCapacity(int32_t i) { return i == 0 ? kFirstBlockCapacity : kBlockCapacity; }
inline Paragraph* ParaOf(SListNode* n) { return reinterpret_cast<Paragraph*>(n); }
inline TextLine* LineOf(SListNode* n) { return reinterpret_cast<TextLine*>(n); }
inline TextRun* RunOf(SListNode* n) { return reinterpret_cast<TextRun*>(n); }
inline TabStop* TabOf(SListNode* n) { return reinterpret_cast<TabStop*>(n); }
inline Paragraph* FirstPara(const TextStory* s) { return ParaOf(SListFirst(&s->paras)); }
inline TextLine* FirstLine(const Paragraph* p) { return LineOf(SListFirst(&p->lines)); }
inline TextRun* FirstRun(const Paragraph* p) { return RunOf(SListFirst(&p->runs)); }

// Lookups and comparisons.
// The last run whose start is at most index (the first run when none).
TextRun* ParaFindRun(Paragraph* paragraph, uint32_t index);
// Characters from index (or the run's start, if later) to the next run's
// start; kRunSpanOpen for the last run.
int32_t RunSpan(TextRun* run, uint32_t index);
// Character index in its paragraph of the character at pointer on line, whose
// paragraph's first line is first.
int32_t ParaCharIndex(const uint8_t* pointer, TextLine* line, TextLine* first, TextStory* story);
// The run that formats the caret.
TextRun* TextRunAtCaret(int32_t after, TextStory* story);
// The paragraph a paragraph command applies to.
Paragraph* TextSelectionStartPara(TextStory* story);
int32_t RunFormatEqual(const TextRun* a, const TextRun* b);
int32_t ParaFormatEqual(const Paragraph* a, const Paragraph* b);
int32_t TabListEqual(SList* a, SList* b);

// Copying and release.
// Copies indents, tab interval, format bytes, style number and (with
// with_break) the break byte, then the tab stops. 0, or 2 when a tab stop
// could not be allocated.
int32_t ParaCopyFormat(const Paragraph* source, Paragraph* target, int32_t with_break);
// Overwrites target's stops in order, appending and freeing as needed. 0 or 2.
int32_t TabListCopy(SList* source, SList* target);
void SListFreeAll(SList* list);
// A font number missing from the document's list becomes 1.
void RunCopyFormat(const TextRun* source, TextRun* target, TextStory* story);
void RunDelete(TextRun* run, TextStory* story);
void RunReleaseMarker(TextRun* run, TextStory* story);

// Font entry of a run's number, through the document's host record; null when
// the number is not in the list.
GFont* StoryFontOf(TextStory* story, uint8_t number);

// The frame's chain record on file.
inline constexpr int32_t kFrameLinkFileBytes = 148;
void TextFrameLinkEncode(const TextFrameLink* link, uint8_t out[kFrameLinkFileBytes]);
void TextFrameLinkDecode(const uint8_t in[kFrameLinkFileBytes], TextFrameLink* link);

#endif  // WORDPROC_TEXT_TEXT_STORY_H_
