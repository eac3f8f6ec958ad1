// What the dialogs need of the program shell: the document world's text
// objects and frames, running a command the way menus do, and the program
// catalogue's texts. The shell installs these with its command lists
// (DialogSetServices); a call left null answers as documented, as if the
// document had no text object. The host service (core variable 10) is
// reached through the exported core alone.
#ifndef WORDPROC_DIALOGS_DIALOG_SERVICES_H_
#define WORDPROC_DIALOGS_DIALOG_SERVICES_H_

#include <cstdint>

struct DocRecord;
struct DocWorld;
struct Object;

namespace scrivane {

struct DialogServices {
  // The current text object: the active text frame, an active table's text,
  // or null (DocGetTextObject).
  Object* (*text_object)(DocWorld* world) = nullptr;
  // The next text frame after *object (from page 0 when null), skipping
  // master copies; with flags bit 0 also objects whose type holds text. 0
  // and the object, or 1 and null at the end (DocNextTextObject).
  int32_t (*next_text_object)(DocWorld* world, Object** object, int32_t flags) = nullptr;
  // A master's frame by selector (DocFindFrame), or null.
  Object* (*find_frame)(DocWorld* world, int32_t selector) = nullptr;
  // Runs a command by name on the document as menus and keys do
  // (DocCommandExecuteByName); its answer.
  int32_t (*execute_by_name)(DocWorld* world, const char* name, intptr_t argument) = nullptr;
  // A text of the program catalogue by number; never null.
  const char* (*program_text)(uint32_t number) = nullptr;
  // Flashes the main window (a refused request).
  void (*flash)() = nullptr;
  // Shows the catalogue text of an error code (ErrReportCode).
  void (*report_error)(DocWorld* world, int32_t code) = nullptr;
  // Brings the view's scroll bars up to the document's page count.
  void (*update_scroll_bars)(DocRecord* record) = nullptr;
  // The style import's reading of another document file into the record's
  // import list (DocReadImportStylesFrom): the count, -1 when it does not
  // open.
  int32_t (*import_styles)(DocRecord* record, const char* path) = nullptr;
};

// Installs the calls (copied); null removes them.
void DialogSetServices(const DialogServices* services);
const DialogServices& DialogGetServices();

// The calls, answering as documented above when not installed: no text
// object, the end of the frames, no frame, 1 (the command did not run), "".
Object* DialogTextObject(DocWorld* world);
int32_t DialogNextTextObject(DocWorld* world, Object** object, int32_t flags);
Object* DialogFindFrame(DocWorld* world, int32_t selector);
int32_t DialogCommandExecute(DocWorld* world, const char* name, intptr_t argument);
const char* DialogProgramText(uint32_t number);
void DialogFlash();
void DialogReportError(DocWorld* world, int32_t code);
void DialogUpdateScrollBars(DocRecord* record);
int32_t DialogImportStyles(DocRecord* record, const char* path);

// Host service operations the dialogs use beyond the drawing objects' (see
// objects/host_calls.h): the Colours dialog (b: the entry it starts at), and
// the repaint of the document's views.
inline constexpr int32_t kHostOpColourDialog = 15;
inline constexpr int32_t kHostOpUpdateViews = 20;

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_DIALOG_SERVICES_H_
