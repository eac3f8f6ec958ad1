// What the text engine needs of the layers above it and of the program's
// services. The engine is the lowest word-processor layer: the drawing-object
// layer, the page view and the shell install these hooks at start-up
// (TextSetServices); a hook left null answers as documented, so the engine
// runs before they do (and in tests that need no more).
//
// The host service (core variable 10) and the view service (variable 0) are
// reached through the exported core alone.
#ifndef WORDPROC_TEXT_TEXT_SERVICES_H_
#define WORDPROC_TEXT_TEXT_SERVICES_H_

#include <cstdint>

struct DocRecord;
struct DocWorld;
struct GInfo;
struct TextRun;
struct TextStory;
struct Object;

typedef struct TextServices {
  // The combo index of a colour value in the colour list of that kind (0
  // plain, 2 led by "None") of a document world (which may not be hung on its
  // record yet); without the hook, 0.
  int32_t (*colour_index)(DocWorld* world, int32_t kind, int32_t value);
  // The horizontal ruler: hand it the mark list of a source frame (pairs of
  // kind and position, ended by kind 0x8000), and have it drawn again.
  // Without the first, the list is copied into the document's.
  void (*set_ruler_tabs)(Object* source, const int32_t* marks);
  void (*invalidate_hruler)(DocRecord* document);
  // Marker references of runs (the document's marker lists).
  void* (*marker_ref_add)(TextRun* run, DocRecord* document);
  int32_t (*marker_ref_release)(TextStory* story, TextRun* run, DocRecord* document);
  // Creates the document's default font entries, once.
  void (*default_fonts)(DocRecord* document);
  // Enables or disables the "Repeat" command by the repeat memory.
  void (*repeat_update_state)(DocRecord* document);
  // Reports an error code to the user through the document's error reporter.
  void (*report_error)(int32_t code, DocRecord* document);
  // The colour value at a combo index of a document's colour list of that
  // kind (0 plain, 2 led by "None"; -2 is "none"). Without the hook, black
  // for kind 0 and "none" for the others.
  int32_t (*colour_value)(DocWorld* world, int32_t kind, int32_t index);
  // A drawing handle for measuring on the document's whole window (the page
  // view's ViewBeginDraw with spread -1, side -1, no palette): 0 with *out
  // set, non-zero when none can be had; and its return. Without the hooks
  // no handle can be had.
  int32_t (*begin_draw)(GInfo** out, DocRecord* document);
  void (*end_draw)(GInfo** slot);
  // The program's text-fit query: how many of count characters fit before
  // x; without the hook, 0 (line breaking steps instead).
  int32_t (*text_fit)(GInfo* g, const char* text, int32_t count, int32_t x);
  // Whether a header or footer frame is that of a left page (the document
  // structure's header and footer lookup); without the hook, no.
  int32_t (*left_page_frame)(Object* frame);
  // Clips a drawing handle to a frame (on) and takes the clip back (off);
  // without the hook, frames draw unclipped.
  void (*set_clip)(GInfo* g, Object* frame, int32_t on);
  // Flashes the program's main window (a refused edit); without the hook,
  // nothing.
  void (*flash)();
  // Shows a text to the user in a requester with an OK button (the error
  // reporter's ErrShowText); without the hook, nothing is shown.
  void (*show_text)(const char* text, DocRecord* document);
  // Where the program keeps the program catalogue's handle; without it the
  // engine keeps its own.
  uintptr_t* catalogue_handle;
  // The writing tools. The word lookup (LibrarianLookup) and the two lists
  // the typing check passes it (the AutoCorrect list, the day and month
  // names); without the hook nothing is found.
  int32_t (*librarian_lookup)(void* list_a, void* list_b, const char* word, char* out);
  void* correction_list;
  void* day_month_list;
  // The speller for checking as one types (SpellerOpen, SpellerClose,
  // SpellCheckRun); without the hooks it does not open.
  int32_t (*speller_open)(int32_t mode, DocRecord* document);
  void (*speller_close)(int32_t mode, DocRecord* document);
  void (*spell_check)(const char* word, int32_t mode, TextStory* story, Object* frame);
  // Sets the mouse cursor of the document's view (0 the arrow, 12 the format
  // painter); without the hook the cursor stays.
  void (*set_cursor)(DocWorld* world, int32_t cursor);
  // Notes: the repair after an editing step that may have deleted note
  // marks (NotesRepairDeleted); the jump to the last inserted note or
  // bookmark (NoteGoToLast); the main story's generated text, inserted
  // afresh before printing and merging (GeneratedTextInsert) and laid out
  // again after an edit (GeneratedTextLayout). Without them nothing happens,
  // except that the jump signals an error.
  void (*notes_repair_deleted)(DocRecord* document);
  void (*note_go_to_last)(DocRecord* document);
  void (*generated_text_insert)(TextStory* story, Object* frame);
  void (*generated_text_layout)(DocRecord* document);
  // "SortAscending" and "SortDescending": the selected paragraphs sorted
  // (SortParagraphs, order 0 or 1); without the hook an error is signalled.
  int32_t (*sort_paragraphs)(DocWorld* world, int32_t order);
} TextServices;

// Installs the hooks (copied); null restores the defaults.
void TextSetServices(const TextServices* services);
const TextServices& TextGetServices();

// The hooks, answering their defaults when not installed.
int32_t TextColourIndex(DocWorld* world, int32_t kind, int32_t value);
void* TextMarkerRefAdd(TextRun* run, DocRecord* document);
int32_t TextMarkerRefRelease(TextStory* story, TextRun* run, DocRecord* document);
uintptr_t* TextCatalogueHandle();
int32_t TextColourValue(DocWorld* world, int32_t kind, int32_t index);
// Reports an error code (2: out of memory); without the hook, nothing.
void TextReportError(int32_t code, DocRecord* document);

// The writing tools through their hooks (see TextServices).
int32_t LibrarianLookup(void* list_a, void* list_b, const char* word, char* out);
int32_t SpellerOpen(int32_t mode, DocRecord* document);
void SpellerClose(int32_t mode, DocRecord* document);
void SpellCheckRun(const char* word, int32_t mode, TextStory* story, Object* frame);

// The note hooks (see TextServices).
void TextNotesRepairDeleted(DocRecord* document);
void TextNoteGoToLast(TextStory* story);
void TextGeneratedTextInsert(TextStory* story, Object* frame);
void TextGeneratedTextLayout(DocRecord* document);

// Host and view service calls; 0 when the service is not installed.
intptr_t TextHostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c);
intptr_t TextViewCall(void* object, int32_t operation, intptr_t a, intptr_t b);

// Host and view operations the engine uses.
inline constexpr int32_t kHostOpCatalogue = 1;  // a = out handle, b = message count, c = name
inline constexpr int32_t kHostOpBusy = 3;
inline constexpr int32_t kHostOpChunkFile =
    12;  // target = chunk file, a = bytes, b = sub-operation, c = count
inline constexpr intptr_t kChunkRead = 6;
inline constexpr intptr_t kChunkWrite = 7;
inline constexpr int32_t kViewOpActivate = 11;
inline constexpr int32_t kViewOpBlinking = 12;

#endif  // WORDPROC_TEXT_TEXT_SERVICES_H_
