/*
 * Runs the word processor's windows on the kro::ui framework: start and exit of the application,
 * the main frame with its bars, and the document and view that join a DocRecord to a window. A
 * document first makes its record; the first view's initial update then makes the world and reads
 * the file. Painting, scrolling, keys and mouse pass through the view's Enter, which makes its
 * layout the record's current one. InitInstance climbs levels that ExitInstance undoes. The
 * application record and the file handlers are shared by the whole program, and the handlers must
 * be set before a document can be read or saved.
 */
#include "wordproc/app/shell.h"

#include <dirent.h>
#include <unistd.h>
#include <wx/window.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objects.h"
#include "core/registry.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/context_help.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/printing.h"
#include "platform/win/prompts.h"
#include "wordproc/app/about_dialog.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/commands/context_menus.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/commands/ruler_mouse.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/core_steps.h"
#include "wordproc/app/credits.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/easy_start.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/merge_field_dialogs.h"
#include "wordproc/dialogs/merge_fields.h"
#include "wordproc/dialogs/insert_dialog.h"
#include "wordproc/dialogs/table_dialogs.h"
#include "wordproc/dialogs/new_dialog.h"
#include "wordproc/dialogs/file_dialog.h"
#include "wordproc/dialogs/zoom_dialog.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/format_bar.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/app/view_input.h"
#include "wordproc/app/writing_tools.h"
#include "wordproc/res/toolbar_images.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/objects/inspector/colours_dialog.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/inspector/text_effects_sheet.h"

namespace {
AppRecord g_app_record;
}  // namespace

// Not null, and the same object for the whole run. Its contents count from InitInstance on, which
// clears the record and then fills it.
AppRecord* TheAppRecord() { return &g_app_record; }

namespace scrivane {

using namespace kro::ui;

namespace {

// Both handlers are null until ShellSetFileHandlers sets them. The frame disables Open, Save and
// Save As while the one it needs is null.
DocFileHandlers g_files;
// The start stage that is to fail. InitInstance asks about stages 1 to 6, so 0 lets the start run
// through.
int g_fault_stage = 0;
bool g_first_view_done = false;

constexpr char kCompany[] = "Tarrow International";
constexpr char kProduct[] = "Scrivane";
constexpr char kToolbars[] = "Toolbars";
constexpr char kTemplatesFolder[] = "Templates";
constexpr char kNormalTemplate[] = "Templates/Normal.qmd";
// The view's timer and the frame's status timer share the number 1. They do not clash, because
// timers are told apart by window as well.
constexpr UINT_PTR kViewTimer = 1;
constexpr UINT kViewTimerPeriod = 100;
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT kStatusTimerPeriod = 100;
constexpr UINT kNewNormal = 32884;
// The three title numbers are compared in AppPromptFileName to pick the dialog's title text.
constexpr UINT kSaveAsTitle = 61441;
constexpr UINT kSaveCopyTitle = 61444;
constexpr UINT kOpenTitle = 61440;
constexpr UINT kFileSaveAs = 0xE104;
// WinHelp commands: a topic by its context number, the contents.
constexpr UINT kHelpContext = 1;
constexpr UINT kHelpIndex = 3;

// Where the program reports its progress for scripts and tests
// ("SCRIVANE_REPORT": a file that gains "menu 129" when the main menu is
// loaded, "ready" once the first document shows and "closed" when the main
// frame closes).
void Report(const char* what) {
  // The file is opened to append and closed again for each line, so a script that watches it sees
  // the line at once. Without the variable, or when the file cannot be opened, nothing is reported
  // and the program goes on.
  const char* path = std::getenv("SCRIVANE_REPORT");
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

bool Fault(int stage) { return g_fault_stage == stage; }

// Null when the running application object is not a CScrivaneApp or there is none, which is why
// the callers test the result.
CScrivaneApp* App() { return dynamic_cast<CScrivaneApp*>(AfxGetApp()); }

// The File menu's Print Preview.
constexpr UINT kFilePrintPreview = 57609;

// Gives the installed writer the callback shape that DocSaveToPath takes. g_files.write must be
// set; Serialize tests it before it passes this function on.
int32_t WriteThroughHandler(DocRecord* record, void* stream, void*) {
  return g_files.write(record, static_cast<FILE*>(stream));
}

// Opens the file for reading instead of asking for its attributes, so that missing rights count as
// unreadable too.
bool Readable(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The program folder and a separator, then `name`.
std::string BesideProgram(const char* name) {
  // With the folder /opt/app the name Templates gives /opt/app/Templates. The root folder already
  // ends in a slash and gets no second one, and an empty folder leaves the name relative.
  std::string path = TheAppRecord()->program_folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Reads Shift and Control from the flags that came with the mouse message, so they are the keys as
// they were at the event. Those flags carry no Alt.
uint16_t MouseModifiers(WPARAM flags) {
  return static_cast<uint16_t>(((flags & MK_SHIFT) ? kModShift : 0) | ((flags & MK_CONTROL) ? kModCtrl : 0));
}

// The high bit of GetKeyState says that a key is down; the low bit is its toggle state and must
// not count. Alt is reported on request.
uint16_t KeyboardModifiers(bool with_alt) {
  uint16_t m = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) m |= kModShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) m |= kModCtrl;
  if (with_alt && (GetKeyState(VK_MENU) & 0x8000)) m |= kModAlt;
  return m;
}

// The document template: a document whose first view could not read its
// file goes again with its window.
class CScrivaneTemplate : public CMultiDocTemplate {
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
  // The base call makes the view, whose first update reads the file, so a failed read is known
  // once it returns. The document is then closed with its window, and null tells the caller that
  // nothing was opened.
  CDocument* OpenDocumentFile(LPCSTR path, BOOL visible = TRUE) override {
    CDocument* doc = CMultiDocTemplate::OpenDocumentFile(path, visible);
    auto* ours = dynamic_cast<CScrivaneDoc*>(doc);
    if (ours != nullptr && ours->read_failed()) {
      ours->OnCloseDocument();
      return nullptr;
    }
    return doc;
  }
};

// The client and visible area of a view of this size, beside its rulers.
void SetClientArea(PageLayout* layout, gdi::Size size) {
  layout->client_width = size.cx;
  layout->client_height = size.cy;
  // The rulers lie along the left and top edges, so they shift those two and shorten the size,
  // while right and bottom stay at the client's last pixel. In a client 600 high with a ruler of
  // 24, top is 24, height 576 and bottom 599.
  layout->visible_left = layout->ruler_width;
  layout->visible_top = layout->ruler_height;
  layout->visible_width = size.cx - layout->ruler_width;
  layout->visible_height = size.cy - layout->ruler_height;
  layout->visible_right = size.cx - 1;
  layout->visible_bottom = size.cy - 1;
}

}  // namespace

// Null takes both handlers away again, after which documents can be neither read nor saved.
void ShellSetFileHandlers(const DocFileHandlers* handlers) {
  g_files = handlers ? *handlers : DocFileHandlers{};
}

// Gives a reference, so that callers can set the flag as well as read it.
// CScrivaneView::OnInitialUpdate sets it.
bool& FirstViewDone() { return g_first_view_done; }

namespace {
UINT g_printer_message = 0;
}  // namespace

void AppRegisterPrinterMessage() { g_printer_message = RegisterWindowMessageA("ScrivanePrinterChanged"); }

// Registers on demand too, for a caller that runs before this file's own variables are
// initialised. The same text gives the same number, so registering twice does no harm.
UINT AppPrinterMessage() {
  if (g_printer_message == 0) AppRegisterPrinterMessage();
  return g_printer_message;
}

namespace {
// The message is registered as the program loads.
const bool g_printer_message_registered = (AppRegisterPrinterMessage(), true);
}  // namespace

// Cuts the last part off the program's path: /usr/bin/app gives /usr/bin. A path without a slash
// stays whole and a null path gives an empty folder. False means that the result does not fit in
// out, which is then empty.
bool AppProgramFolder(const char* module_path, char (&out)[kAppPathSize]) {
  out[0] = '\0';
  if (module_path == nullptr) return true;
  std::string path = module_path;
  const size_t n = path.size();
  size_t at = std::string::npos;
  // The search starts one before the last character, so a slash at the very end does not count:
  // /usr/bin/ gives /usr. Paths shorter than two characters are not searched. The index is
  // unsigned, so the loop has to leave at 0 by itself.
  for (size_t i = n >= 2 ? n - 2 : 0; n >= 2; --i) {
    if (path[i] == '/') {
      at = i;
      break;
    }
    if (i == 0) break;
  }
  // The slash goes too, unless it is the root's own or follows another slash: /app gives / and not
  // an empty folder.
  if (at != std::string::npos) path.resize(at == 0 || path[at - 1] == '/' ? at + 1 : at);
  if (path.size() >= sizeof out) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// The Formatting bar answers to both its numbers. A bar without a case, such as the Standard bar,
// gets the help of the frame.
DWORD MainFrameHelpContext(UINT bar_id) {
  switch (bar_id) {
    case kFormattingBarId:
    case kFormattingBarAlias:
      return kHelpFormatting;
    case kDrawingBarId:
      return kHelpDrawing;
    case kStatusBarId:
      return kHelpStatusBar;
    default:
      return kHelpFrame;
  }
}

// Looks from the particular to the general: the text of the context itself, then the bars, then
// the prompt of a command, then one text for the window's resources. An empty string means that
// there is no help.
std::string ProgramHelpText(ULONG_PTR context) {
  std::string text = ContextHelpText(static_cast<uint32_t>(context));
  if (!text.empty()) return text;
  switch (context) {
    case kHelpFrame:
      return "The tool bars. Their buttons run the commands of the menus; their context menu shows or hides "
             "the "
             "bars, the rulers and the status bar.";
    case kHelpFormatting:
      return "The Formatting bar: the style, font and size of the text at the caret, and buttons for bold, "
             "italic, "
             "underline, justification and tab stops.";
    case kHelpDrawing:
      return "The Drawing bar: its buttons draw lines, shapes, text effects, text frames and pictures.";
    case kHelpStatusBar:
      return "The status bar: what the command under the pointer does, and where the caret is: from the left "
             "and "
             "from the top of the page, its column and its page.";
    default:
      break;
  }
  // A command's help context is its number plus HID_BASE_COMMAND, so the subtraction gives the
  // command back. The base itself would be command 0 and is left out.
  if (context > kro::ui::HID_BASE_COMMAND && context < kro::ui::HID_BASE_RESOURCE) {
    return kro::ui::CommandPrompt(static_cast<UINT>(context - kro::ui::HID_BASE_COMMAND));
  }
  if (context >= kro::ui::HID_BASE_RESOURCE && context < kro::ui::HID_BASE_RESOURCE + 0x10000) {
    return "The Scrivane window: its menus, tool bars, rulers, status bar and the document windows.";
  }
  return std::string();
}

// ---- CScrivaneDoc ----

IMPLEMENT_DYNCREATE(CScrivaneDoc, CDocument)

CScrivaneDoc::~CScrivaneDoc() { ReleaseRecord(); }

// Runs more than once in a document's life, on closing and again in the destructor, so record_ is
// set to null. world_ goes by address, because CreateWorld takes a non-null world_ to mean that
// the world is already made.
void CScrivaneDoc::ReleaseRecord() {
  DocRecordRelease(&world_, record_);
  record_ = nullptr;
}

// Makes just the record. The world follows in the first view's OnInitialUpdate, and LoadContent
// then finds no file name and looks for the Normal template.
BOOL CScrivaneDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  ReleaseRecord();
  record_ = DocRecordCreate(TheAppRecord());
  return record_ != nullptr;
}

// Checks the file and binds its name to a new record; the reading itself waits for LoadContent,
// when the world exists. A path that starts with byte 1 names a template. The old record goes
// first, so every failure here leaves the document without one.
BOOL CScrivaneDoc::OnOpenDocument(LPCSTR path) {
  ReleaseRecord();
  if (path == nullptr || *path == '\0') return FALSE;
  const bool is_template = path[0] == 1;
  const char* file = is_template ? path + 1 : path;
  // The length is taken with the marker byte, because the path is stored with it below. sizeof
  // looks at the type alone, so it does not matter that record_ is null here.
  if (std::strlen(path) >= sizeof(record_->file_name)) {
    MessageBoxA(nullptr, "The document's path is longer than 255 characters.", kProduct,
                MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // A named file that cannot be opened or read fails the open: nothing
  // stays bound to its path.
  if (!Readable(file)) {
    std::string text = std::string("Cannot open the document ") + file + ".";
    MessageBoxA(nullptr, text.c_str(), kProduct, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // A template passes without a reader: LoadContent then drops its name and leaves an empty
  // document.
  if (!is_template && g_files.read == nullptr) {
    MessageBoxA(nullptr, "This program cannot read documents yet.", kProduct, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // What an interrupted save of this document left beside it goes.
  DocRemoveStaleTemporaries(file);
  record_ = DocRecordCreate(TheAppRecord());
  if (record_ == nullptr) return FALSE;
  std::strcpy(record_->file_name, path);
  read_failed_ = false;
  // The base class gets the path without the marker byte; the record keeps it, since LoadContent
  // tells a template by it.
  return CDocument::OnOpenDocument(file);
}

// The record goes before the base call, which may end the document's life. Views that close during
// it find no record and leave it alone.
void CScrivaneDoc::OnCloseDocument() {
  ReleaseRecord();
  CDocument::OnCloseDocument();
}

// Makes the world for the record and gives the text frames' first paragraphs the Normal style. A
// second call finds the world and changes nothing. A missing style list is no failure: the world
// is still there and the answer is true.
bool CScrivaneDoc::CreateWorld() {
  if (record_ == nullptr) return false;
  if (world_ != nullptr) return true;
  // -1 means that no ruler drag is under way. The mouse code passes events to the page just while
  // this holds.
  record_->ruler_drag = -1;
  // Marks the record while DocWorldNew runs. The flag is cleared before the result is tested, so
  // that a failure does not leave it set.
  record_->world_creating = 1;
  DocWorld* world = nullptr;
  const int32_t err = DocWorldNew(&world, &record_->geometry.setup, record_);
  record_->world_creating = 0;
  if (err != 0 || world == nullptr) return false;
  world_ = world;
  record_->world = world;
  record_->view_ready = 1;
  // "Normal" once the document has its structure (a file's styles replace
  // it); the stories' first paragraphs take it.
  if (StyleListInit(record_) == 0) {
    const auto* normal = reinterpret_cast<const StyleEntry*>(SListFirst(&record_->styles));
    // Both master pages come first, then the document's pages. A master page may be missing; the
    // loop below passes over a null entry.
    std::vector<DocPage*> places = {world->right_master, world->left_master};
    for (int32_t i = 0; i < DocPageCount(world); ++i) places.push_back(world->pages[i]);
    for (DocPage* place : places) {
      for (SListNode* n = place && normal ? SListFirst(&place->objects) : nullptr; n; n = SListNext(n)) {
        auto* frame = reinterpret_cast<Object*>(n);
        TextStory* story = frame->def->id == kTextFrameType ? FrameStory(frame) : nullptr;
        if (!story || !story->document || !story->caret.para || story->caret.para->style == normal->number)
          continue;
        // A story without a current frame is lent this one while the style is applied. Afterwards
        // the old value goes back, so the loop leaves no frame selected that was not selected
        // before.
        Object* saved = story->current_frame;
        if (!saved) story->current_frame = frame;
        ParaApplyStyle(normal, story->caret.para, story, kStyleApply, nullptr);
        story->current_frame = saved;
        TextSetTypingFontFromStyle(story, normal);
      }
    }
  }
  return true;
}

// Reads the record's file into the new world, or the Normal template when there is no name.
// Returns false with read_failed_ set when a file the user named cannot be read, or when no fresh
// record and world can be made. The record may have been replaced on return, so callers must ask
// for it again.
bool CScrivaneDoc::LoadContent() {
  // A file the user named fails as a whole when it cannot be read; a
  // template that cannot be read leaves an empty document.
  const bool user_named = record_ != nullptr && record_->file_name[0] != '\0' && record_->file_name[0] != 1;
  // A second attempt follows a template that failed. The fresh record has no name, so it tries the
  // Normal template; if that fails too, the loop ends with a fresh, empty document and the answer
  // true.
  for (int attempt = 0; attempt < 2 && record_ != nullptr; ++attempt) {
    DocRecord* r = record_;
    r->loaded = std::time(nullptr);
    // Done on each attempt, so that a new document and one whose template failed both take the
    // Normal template when it can be read and its path fits.
    if (r->file_name[0] == '\0') {
      const std::string normal = BesideProgram(kNormalTemplate);
      if (normal.size() < sizeof r->file_name && Readable(normal.c_str()))
        std::strcpy(r->file_name, normal.c_str());
    }
    if (r->file_name[0] == '\0' || g_files.read == nullptr) {
      if (r->file_name[0] == 1) r->file_name[0] = '\0';
      if (DocWorld* w = world_; w != nullptr) {
        if (Object* text = DocGetTextObject(w); text != nullptr) ObjectMsgFunc(text, 49, nullptr, 3);
      }
      SetModifiedFlag(FALSE);
      return true;
    }
    BeginWaitCursor();
    const bool is_template = r->file_name[0] == 1;
    r->loading_template = is_template ? 1 : 0;
    const char* name = is_template ? r->file_name + 1 : r->file_name;
    int32_t result = 0;
    if (FILE* f = std::fopen(name, "rb")) {
      r->loaded = 0;
      result = g_files.read(r, f);
      std::fclose(f);
    }
    EndWaitCursor();
    // -1 is the one result that counts as a failure. The record and world may be half filled by
    // then, so both are thrown away instead of being mended.
    if (result == -1) {
      // The record goes; a fresh one takes its place.
      ReleaseRecord();
      record_ = DocRecordCreate(TheAppRecord());
      if (record_ != nullptr && CreateWorld()) {
        if (user_named) {
          read_failed_ = true;
          // Without the path name a later save cannot go over the file that could not be read.
          m_strPathName.clear();
          SetModifiedFlag(FALSE);
          return false;
        }
        continue;
      }
      read_failed_ = true;
      return false;
    }
    // Once read, the template's name is dropped: the document is a new one and must not stay bound
    // to the template's file.
    if (is_template) {
      r->loading_template = 0;
      r->file_name[0] = '\0';
      r->loaded = std::time(nullptr);
    }
    // The pages the file brought join the selected body chain, so that the
    // caret and the keys go on from page to page.
    if (world_ != nullptr) {
      if (Object* text = DocGetTextObject(world_); text != nullptr && IsMainTextFrame(text))
        DocSelectBodyChain(world_);
    }
    // Reading and setting up change the document, but they are no changes of the user's, so there
    // is nothing to ask about on closing.
    SetModifiedFlag(FALSE);
    return true;
  }
  return record_ != nullptr;
}

// Writes the record to path in the format chosen in the dialog. DoSave leaves that choice in
// save_type_, and it has to reach the record before the writer runs.
BOOL CScrivaneDoc::Serialize(LPCSTR path) {
  if (record_ == nullptr || world_ == nullptr || g_files.write == nullptr) return FALSE;
  DocApplySaveType(record_, save_type_);
  if (!DocSaveToPath(record_, path, &WriteThroughHandler, nullptr)) return FALSE;
  // The full path is asked for after the save, because realpath needs the file to exist. If it
  // fails, the path serves as given; a name too long for the record leaves the old one there.
  char full[PATH_MAX];
  const char* name = realpath(path, full) != nullptr ? full : path;
  if (std::strlen(name) < sizeof record_->file_name) std::strcpy(record_->file_name, name);
  return TRUE;
}

// The base class hears of the save when the file has been written, so a failed save returns before
// it and the document stays modified.
BOOL CScrivaneDoc::OnSaveDocument(LPCSTR path) {
  if (!Serialize(path)) return FALSE;
  return CDocument::OnSaveDocument(path);
}

// Saves to path, or asks for a name when path is null or empty. With replace the document takes
// the new name, as Save and Save As do; without it a copy is written and the document's path name
// stays. Cancelling the dialog answers FALSE like a failed save.
BOOL CScrivaneDoc::DoSave(LPCSTR path, BOOL replace) {
  std::string name = path != nullptr ? path : "";
  // Cleared first, so that a format chosen in an earlier dialog does not carry over to a save
  // without one.
  save_type_ = kSaveTypeNone;
  if (name.empty()) {
    name = GetPathName();
    int32_t type = 0;
    // A document without a name gets one made from its title and the template's extension. The
    // mark in type tells AppPromptFileName that this is a first save, so the proposed name does
    // not keep it from starting in the documents folder.
    if (replace && name.empty()) {
      std::string extension;
      if (CDocTemplate* t = GetDocTemplate(); t != nullptr)
        t->GetDocString(extension, CDocTemplate::filterExt);
      name = DocProposedName(GetTitle(), extension);
      type = kFirstSaveMark;
    }
    CScrivaneApp* app = App();
    if (app == nullptr || !app->AppPromptFileName(name, replace ? kSaveAsTitle : kSaveCopyTitle,
                                                  OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE, &type))
      return FALSE;
    save_type_ = type;
  }
  BeginWaitCursor();
  // A failed save leaves the file that was there as it was.
  if (!OnSaveDocument(name.c_str())) {
    EndWaitCursor();
    return FALSE;
  }
  if (replace) {
    SetPathName(name.c_str());
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->IsFrameWnd())
      static_cast<CFrameWnd*>(main)->OnUpdateFrameTitle(TRUE);
  }
  EndWaitCursor();
  return TRUE;
}

// ---- CScrivaneView ----

IMPLEMENT_DYNCREATE(CScrivaneView, CView)

CScrivaneView::CScrivaneView() {
  // A zoom of 0 means that the layout has not been set up. OnInitialUpdate and OnDraw test for it
  // and call SetUpLayout.
  layout_.zoom = 0;
  layout_.focus = 0;
  layout_.full_redraw = 0;
  layout_.units_per_inch = kPageLayoutUnitsPerInch;
}

// The layout is a member and goes with the view, so the pointers to it in the application record
// and the document's record are cleared, each if it points here and not at another view's layout.
// OnDestroy may have run before; taking the window off the printer list twice does nothing.
CScrivaneView::~CScrivaneView() {
  AppRecord* app = TheAppRecord();
  if (app->dialog_layout == &layout_) app->dialog_layout = nullptr;
  if (DocRecord* record = Record(); record != nullptr && record->host.layout == &layout_)
    record->host.layout = nullptr;
  OnDestroy();
}

// Puts the view on the list of windows that are told when the printer changes. OnDestroy takes it
// off again.
BOOL CScrivaneView::Create(CWnd* parent) {
  if (!CView::Create(parent)) return FALSE;
  if (CScrivaneApp* app = App()) app->AddPrinterWindow(this);
  return TRUE;
}

void CScrivaneView::OnDestroy() {
  KillTimer(kViewTimer);
  if (CScrivaneApp* app = App()) app->RemovePrinterWindow(this);
}

CScrivaneDoc* CScrivaneView::document() const { return dynamic_cast<CScrivaneDoc*>(GetDocument()); }

DocRecord* CScrivaneView::Record() const {
  CScrivaneDoc* doc = document();
  return doc ? doc->record() : nullptr;
}

// Makes this view the record's current one and gives back the record, or null while there is no
// record or world. The views of a document share one record with one current layout, so a handler
// has to call this before it works on the record, or it would use another view's layout.
DocRecord* CScrivaneView::Enter() {
  DocRecord* record = Record();
  if (record == nullptr || record->world == nullptr) return nullptr;
  record->host.layout = &layout_;
  layout_.view = this;
  layout_.owner_view = this;
  return record;
}

// A snapshot for the command functions. Unlike Enter it does not make this layout the current one,
// and doc may be null.
ViewContext CScrivaneView::Context() {
  ViewContext context;
  context.doc = Record();
  context.layout = &layout_;
  context.view = this;
  if (CScrivaneApp* app = App()) {
    context.first_merge = app->fiscalo_present();
    context.second_merge = app->ledgerly_present();
  }
  return context;
}

// Handles a command in three steps: those in the view's table, then printing, then the
// notifications of the Formatting bar's combos. The rest goes to the base class. A non-null
// pHandlerInfo asks just whether there is a handler, so nothing may run then.
BOOL CScrivaneView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  const ViewCommandEntry* entry = ViewCommandFind(nID);
  if (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI) {
    if (entry != nullptr && entry->action != ViewAction::kFrame) {
      if (pHandlerInfo != nullptr) return TRUE;
      if (nCode == CN_COMMAND) {
        ViewCommandRun(Context(), nID);
        return TRUE;
      }
      auto* ui = static_cast<CCmdUI*>(pExtra);
      if (ui == nullptr) return TRUE;
      ViewItemState state;
      // A negative check and an empty text mean no opinion, and the item keeps what it has. A
      // command without a state of its own is enabled.
      if (ViewCommandUpdate(Context(), nID, &state)) {
        ui->Enable(state.enabled ? TRUE : FALSE);
        if (state.check >= 0) ui->SetCheck(state.check);
        if (!state.text.empty()) ui->SetText(state.text.c_str());
      } else {
        ui->Enable(TRUE);
      }
      return TRUE;
    }
    // File Print, the command line's print and Print Preview: the print loop.
    // Asked whether there is a handler (the menus' and bars' update), the view
    // answers for them too, so their items are enabled.
    const bool printing = nID == ID_FILE_PRINT || nID == ID_FILE_PRINT_DIRECT || nID == kFilePrintPreview;
    if (entry != nullptr && printing && nCode == CN_COMMAND) {
      if (pHandlerInfo != nullptr) return TRUE;
      if (nID == ID_FILE_PRINT)
        OnFilePrint();
      else if (nID == ID_FILE_PRINT_DIRECT)
        OnFilePrintDirect();
      else
        OnFilePrintPreview();
      return TRUE;
    }
  } else if ((nCode >> 16) == kNotifyRoute && pExtra != nullptr) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    if (notify->pNMHDR != nullptr &&
        (nID == kFormattingBarAlias || nID == kStyleCombo || nID == kFontCombo || nID == kSizeCombo)) {
      bool take_focus = false;
      // The low half is read as a signed number, because notification codes can be negative. The
      // high half says that this is a notification.
      const auto code = static_cast<int16_t>(nCode & 0xFFFF);
      // The notification's own data lies right behind its header, hence the header pointer plus
      // one.
      const LRESULT result = ViewNotify(Context(), nID, code, notify->pNMHDR + 1, &take_focus);
      if (notify->pResult != nullptr) *notify->pResult = result;
      if (take_focus) SetFocus();
      return TRUE;
    }
  }
  return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CScrivaneView::OnActivateView(BOOL activate, CView* activated, CView* deactivated) {
  if (activate) {
    const bool just = CMainFrame::realise_palette();
    ViewActivate(TheAppRecord(), Context(), just);
  }
  CView::OnActivateView(activate, activated, deactivated);
}

// Without a native window the size set by SetHeadlessClientSize counts, so that layout also works
// with nothing on the screen.
gdi::Size CScrivaneView::ClientSize() const {
  int width = headless_width_, height = headless_height_;
  if (GetWxWindow() != nullptr) GetClientSize(&width, &height);
  return {width, height};
}

void CScrivaneView::SetHeadlessClientSize(int width, int height) {
  headless_width_ = width;
  headless_height_ = height;
}

// The rectangle is not used: the whole view is redrawn.
void CScrivaneView::Invalidate(const gdi::Rect*) { CView::Invalidate(FALSE); }

// No pixels are moved. The view is drawn again from the new scroll position, so the distances do
// not matter.
void CScrivaneView::ScrollContent(int, int, const gdi::Rect&) { CView::Invalidate(FALSE); }

void CScrivaneView::UpdateNow() { UpdateWindow(); }

// The range goes first, so that the position is set against the new limits and not the old ones.
void CScrivaneView::SetScrollInfo(gdi::ScrollBar bar, const gdi::ScrollInfo& info) {
  const int n = bar == gdi::ScrollBar::kVertical ? SB_VERT : SB_HORZ;
  SetScrollRange(n, info.min, info.max, info.page);
  SetScrollPos(n, info.pos);
}

// Takes the window's present size into the layout. The scroll bars depend on the pages too, so
// they wait until there is a world.
void CScrivaneView::ViewLayoutFromClient() {
  DocRecord* record = Record();
  const gdi::Size size = ClientSize();
  SetClientArea(&layout_, size);
  if (record != nullptr && record->world != nullptr) ViewUpdateScrollBars(&layout_, record);
}

void CScrivaneView::SetUpLayout(DocRecord* record) {
  // A fit mode needs the window's size: the view starts at 100 % and fits
  // once its content is laid out (OnInitialUpdate).
  const int32_t setting = record->prefs.zoom;
  layout_.zoom = setting == kZoomFitWidth || setting == kZoomFitPage || setting <= 0 ? 100 : setting;
  // One inch of the screen in device pixels.
  const int device = 96;
  layout_.device_ppi_x = layout_.device_ppi_y = device;
  // Rounds to the nearest pixel: at 33 % it is (3168 + 50) / 100 = 32. A zoom of 1 still gives 1,
  // so the divisions below do not meet a zero.
  layout_.ppi_x = layout_.ppi_y = (device * layout_.zoom + 50) / 100;
  record->prefs.ppi_x = static_cast<int16_t>(layout_.ppi_x);
  record->prefs.ppi_y = static_cast<int16_t>(layout_.ppi_y);
  layout_.first_visible_row = 0;
  layout_.units_per_pixel_x = kPageLayoutUnitsPerInch / layout_.ppi_x;
  layout_.units_per_pixel_y = kPageLayoutUnitsPerInch / layout_.ppi_y;
  layout_.scroll_x = layout_.scroll_y = -16;
  layout_.ruler_width = record->vertical_ruler ? kVerticalRulerWidth : 0;
  layout_.ruler_height = record->horizontal_ruler ? 24 : 0;
  layout_.ruler_font = nullptr;
  ViewUpdatePageSize(record);
}

// The first view of a document makes its world and reads its file; a later view finds the world
// and sets up just itself. The order counts: layout, then an early paint, then the reading, and
// then the parts that depend on what was read.
void CScrivaneView::OnInitialUpdate() {
  CScrivaneDoc* doc = document();
  DocRecord* record = Record();
  created_world_ = false;
  if (doc != nullptr && record != nullptr && doc->world() == nullptr) {
    // Enter refuses a record that has no world, so the layout is tied to the record by hand here.
    record->host.layout = &layout_;
    layout_.view = this;
    if (!doc->CreateWorld()) {
      MessageBoxA(nullptr, kOutOfMemoryText, kProduct, MB_OK | MB_ICONERROR);
      CView::OnInitialUpdate();
      return;
    }
    created_world_ = true;
  }
  record = Record();
  if (record != nullptr) {
    record->host.layout = &layout_;
    layout_.view = this;
    if (layout_.zoom == 0) SetUpLayout(record);
    ViewLayoutFromClient();
    if (created_world_) UpdateWindow();
    SetTimer(kViewTimer, kViewTimerPeriod);
    if (created_world_) {
      // The result is not tested here: a failed read stays in read_failed(), which the code that
      // opened the document asks afterwards. The record may be a new one now, so the lines below
      // fetch it again.
      doc->LoadContent();
      // Setting the document up gives its text the Normal style's typing
      // format; that is nothing the user can repeat.
      if (DocRecord* opened = Record()) opened->repeat = RepeatMemory{};
    }
    RepeatUpdateState(Record());
    // A fit mode fits once the window has its size (the first paint).
    if (DocRecord* now = Record())
      fit_pending_ = now->prefs.zoom == kZoomFitWidth || now->prefs.zoom == kZoomFitPage;
    if (created_world_) WritingToolsDocumentOpened(Record());
    // A new view takes the keyboard, so its caret blinks at once.
    SetFocus();
  }
  FirstViewDone() = true;
  CView::OnInitialUpdate();
}

// Calls Enter, and so takes over the record's current layout. DocumentChanged puts the earlier one
// back after it has updated the views.
void CScrivaneView::OnUpdate(CView*, LPARAM, CObject*) {
  if (Enter() == nullptr) return;
  ViewLayoutFromClient();
  CView::Invalidate(FALSE);
}

// Paints the screen or, while the record is printing, a printer's page through the same code. On
// the screen the rulers come first, then the pages, then what is still pending; the flags for a
// full redraw are cleared at the end.
void CScrivaneView::OnDraw(gdi::Dc* pDC) {
  DocRecord* record = Enter();
  if (record == nullptr || record->drawing_suspended) return;
  if (layout_.zoom == 0) SetUpLayout(record);
  const gdi::Rect clip = pDC->GetClipBox();
  gdi::Size size = ClientSize();
  if (record->printing) {
    // The printer's page is the window; its rulers were set to none.
    size = {pDC->GetDeviceCaps(gdi::DeviceCap::kHorzRes), pDC->GetDeviceCaps(gdi::DeviceCap::kVertRes)};
  } else {
    // Read afresh for each paint, so that showing or hiding a ruler takes effect with the next
    // one.
    layout_.ruler_width = record->vertical_ruler ? kVerticalRulerWidth : 0;
    layout_.ruler_height = record->horizontal_ruler ? kHorizontalRulerHeight : 0;
  }
  SetClientArea(&layout_, size);
  // Done once, in the first paint with room to show anything: before that the fit would be worked
  // out from an empty window.
  if (fit_pending_ && !record->printing && layout_.visible_width > 0 && layout_.visible_height > 0) {
    fit_pending_ = false;
    ViewRefresh(record->prefs.zoom, 0, record);
  }
  // The layout holds the device context during this call and no longer, so the pointer is cleared
  // before the function returns.
  layout_.paint_dc = pDC;
  if (!record->printing) {
    // The rulers are drawn and then cut out of the clip area, so that the pages cannot paint over
    // them.
    ViewDrawRulers(record, &layout_, clip.left, clip.top, clip.right, clip.bottom);
    pDC->ExcludeClipRect({0, 0, layout_.ruler_width, layout_.client_height});
    pDC->ExcludeClipRect({0, 0, layout_.client_width, layout_.ruler_height});
  }
  ViewDrawPages(record, &layout_, clip.left, clip.top, clip.right, clip.bottom, record->printing,
                record->printing ? 0 : layout_.full_redraw, -1, -1);
  ViewDrawPending(record, &layout_, 0);
  layout_.full_redraw = 0;
  layout_.offscreen_paint = 0;
  layout_.paint_dc = nullptr;
}

void CScrivaneView::OnVScroll(UINT code, UINT position) {
  DocRecord* record = Enter();
  if (record == nullptr) return;
  // Brings the scroll range up to date first; the call below reads its ends from m_scroll.
  ViewLayoutFromClient();
  ViewVScroll(&layout_, record, static_cast<int32_t>(code), static_cast<int32_t>(position),
              m_scroll[SB_VERT].min, m_scroll[SB_VERT].max);
}

void CScrivaneView::OnHScroll(UINT code, UINT position) {
  DocRecord* record = Enter();
  if (record == nullptr) return;
  ViewLayoutFromClient();
  ViewHScroll(&layout_, record, static_cast<int32_t>(code), static_cast<int32_t>(position),
              m_scroll[SB_HORZ].min, m_scroll[SB_HORZ].max);
}

// Keys arrive in two ways at one handler: here with a key code and no text, from OnChar with a
// character and the code 0.
void CScrivaneView::OnKeyDown(int key) {
  DocRecord* record = Enter();
  if (record == nullptr) return;
  if (auto* handler = ViewGetInputHandlers().key)
    handler(record->world, ViewKeyCode(key), nullptr, KeyboardModifiers(true));
}

void CScrivaneView::OnChar(int ch) {
  DocRecord* record = Enter();
  if (record == nullptr) return;
  if (!ViewCharPassed(ch, (GetKeyState(VK_CONTROL) & 0x8000) != 0)) return;
  const char text[2] = {static_cast<char>(ch), '\0'};
  if (auto* handler = ViewGetInputHandlers().key) handler(record->world, 0, text, 0);
}

// Offers an event to the ruler first. If the ruler is dragging afterwards, ruler_drag is no longer
// -1 and the page does not get the event. A press must lie in the page area, but moves and the
// release need not, so a drag can go on outside it.
void CScrivaneView::OnMouse(UINT message, WPARAM flags, LPARAM point) {
  DocRecord* record = Enter();
  if (record == nullptr) return;
  const ViewInputHandlers& to = ViewGetInputHandlers();
  const int x = GET_X_LPARAM(point), y = GET_Y_LPARAM(point);
  record->last_mouse_x = x;
  record->last_mouse_y = y;
  ViewInputEvent event;
  switch (message) {
    case WM_MOUSEMOVE:
      event = ViewMakeEvent(kInputMove, kPhaseNone, MouseModifiers(flags), x, y);
      if (to.ruler) to.ruler(record, &event);
      if (record->ruler_drag == -1 && to.mouse) to.mouse(record, &event);
      break;
    case WM_LBUTTONDOWN:
      // With the capture the view also gets the moves and the release that happen outside its
      // window.
      SetCapture();
      event = ViewMakeEvent(kInputButton, kPhaseDown, MouseModifiers(flags), x, y);
      if (to.ruler) to.ruler(record, &event);
      if (ViewInPageArea(&layout_, x, y) && record->ruler_drag == -1 && to.mouse) to.mouse(record, &event);
      break;
    case WM_LBUTTONUP:
      ReleaseCapture();
      event = ViewMakeEvent(kInputButton, kPhaseUp, KeyboardModifiers(false), x, y);
      if (to.ruler) to.ruler(record, &event);
      if (record->ruler_drag == -1 && to.mouse) to.mouse(record, &event);
      break;
    case WM_LBUTTONDBLCLK:
      event = ViewMakeEvent(kInputButton, kPhaseDown, MouseModifiers(flags), x, y);
      // A double click goes to the page as a press with a flag set. The ruler does not see it.
      event.double_click = 1;
      if (ViewInPageArea(&layout_, x, y) && to.mouse) to.mouse(record, &event);
      break;
    default:
      break;
  }
}

// Does nothing in a view without the focus, so of several views the one being worked in runs the
// events. The queue is emptied first; then ruler and page get a tick at the last mouse position
// that OnMouse stored.
void CScrivaneView::OnTimer() {
  if (!layout_.focus) return;
  DocRecord* record = Enter();
  if (record == nullptr) return;
  while (EventPopOne(record->world) != 0) {
  }
  const ViewInputHandlers& to = ViewGetInputHandlers();
  ViewInputEvent tick = ViewMakeEvent(kInputTick, kPhaseNone, 0, record->last_mouse_x, record->last_mouse_y);
  if (to.ruler) to.ruler(record, &tick);
  if (record->ruler_drag == -1 && to.mouse) to.mouse(record, &tick);
}

// Most cases do their part and go on to the base class. The palette, help and context menu
// messages return their own answers instead.
LRESULT CScrivaneView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      OnKeyDown(static_cast<int>(wParam));
      break;
    case WM_CHAR:
      OnChar(static_cast<int>(wParam & 0xFF));
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      OnMouse(message, wParam, lParam);
      break;
    case WM_TIMER:
      if (wParam == kViewTimer) OnTimer();
      break;
    case WM_SETFOCUS:
      layout_.focus = 1;
      break;
    case WM_USER: {
      // wParam is the window that changed the palette, or 0 when it was none of ours.
      // CMainFrame::OnPaletteChanged sends it.
      const bool self = wParam != 0 && reinterpret_cast<HWND>(wParam) == GetSafeHwnd();
      return ViewPaletteMessage(Context(), self, CMainFrame::application_active(),
                                CMainFrame::realise_palette());
    }
    case WM_KILLFOCUS:
      layout_.focus = 0;
      break;
    case WM_RBUTTONUP: {
      // The context menu at the screen point of the click.
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      // The click comes in client coordinates, but WM_CONTEXTMENU carries screen coordinates; its
      // case below turns them back.
      if (wxWindow* w = GetWxWindow()) w->ClientToScreen(&x, &y);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetSafeHwnd()), MAKELPARAM(x, y));
      break;
    }
    case kro::ui::WM_HELPHITTEST:
      // Help mode: the help of the context menu a right click there opens.
      return static_cast<LRESULT>(
          ContextMenuHelp(ViewContextMenuChoose(Context(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))));
    case WM_CONTEXTMENU: {
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      const int screen_x = x, screen_y = y;
      if (wxWindow* w = GetWxWindow()) w->ScreenToClient(&x, &y);
      if (auto* child = dynamic_cast<CMDIChildWnd*>(GetParentFrame())) child->MDIActivate();
      CWinApp* app = AfxGetApp();
      ViewContextMenu(Context(), x, y, screen_x, screen_y, app != nullptr ? app->m_pMainWnd : nullptr);
      return 0;
    }
    case WM_SIZE:
      // A scroll by 0 fits the position to the new size. The layout is worked out before it, for
      // the scroll to use, and again after it.
      if (DocRecord* record = Enter()) {
        int32_t dx = 0, dy = 0;
        ViewLayoutFromClient();
        ViewScrollBy(&dx, &dy, kScrollPositionOnly, &layout_, record);
        ViewLayoutFromClient();
      }
      break;
    default:
      break;
  }
  return CView::DefWindowProc(message, wParam, lParam);
}

// ---- CMainFrame ----

IMPLEMENT_DYNAMIC(CMainFrame, CMDIFrameWnd)

namespace {

// Status bar panes: the message pane, the caret position and the three lock
// indicators.
constexpr UINT kIndicators[] = {0, 2569, 59137, 59138, 59139};

// A 0 in the button lists stands for a separator; MakeBar passes over it when it hands out
// pictures.
constexpr UINT kStandardButtons[] = {32884, 57601, 57603, 0,     57608, 57609, 0,     57635, 57634, 57637,
                                     0,     57643, 0,     32822, 32885, 0,     57636, 32821, 0,     57696,
                                     32772, 0,     32813, 32790, 0,     32791, 32792, 32793, 32794, 0,
                                     32785, 32801, 0,     32826, 32815, 0,     57671, 0,     57669};
constexpr UINT kFormattingButtons[] = {32865, 0,     32833, 0, 32834, 0,     32779, 32780,
                                       32781, 0,     32835, 0, 32836, 32837, 32838, 32839,
                                       0,     32846, 32848, 0, 32850, 32851, 32852, 32853};
constexpr UINT kDrawingButtons[] = {32866, 32867, 32868, 32869, 32870, 32871, 32872,
                                    32873, 32874, 32875, 32900, 32876, 32878};
// The Formatting bar's combos: command, control number, width in average
// character widths.
struct ComboPlace {
  // The command marks the place among kFormattingButtons that the combo takes; the control number
  // is the combo's own and comes with its notifications.
  UINT command;
  UINT control;
  int chars;
};
// The widths in pixels are the characters times 7: 98 for the style, 168 for the font and 63 for
// the size.
constexpr ComboPlace kCombos[] = {{32865, kStyleCombo, 14}, {32833, kFontCombo, 24}, {32834, kSizeCombo, 9}};
constexpr int kAverageCharWidth = 7;

// The window messages of application activation and of a palette change.
constexpr UINT kActivateApp = 0x001C;
constexpr UINT kPaletteChanged = 0x0311;

bool g_app_active = false;
// Set when the application is activated, and cleared after one of our own views has changed the
// palette.
bool g_realise_palette = false;

// The main menu and its accelerators.
constexpr UINT kMainMenu = 129;

// The calls installed below are plain functions without captures, so they reach the frame through
// this pointer.
CMainFrame* g_shell_frame = nullptr;

// The open document whose record is `doc`, or null.
CScrivaneDoc* DocumentOfRecord(const DocRecord* doc) {
  // Goes through the open documents and compares records, so a record whose document is no longer
  // open gives null and its callers do nothing.
  CWinApp* app = AfxGetApp();
  if (app == nullptr || doc == nullptr) return nullptr;
  for (CDocTemplate* t : app->doc_templates())
    for (CDocument* d : t->documents())
      if (auto* ours = dynamic_cast<CScrivaneDoc*>(d); ours != nullptr && ours->record() == doc) return ours;
  return nullptr;
}

// The views of the document whose record is `doc` update, but `sender`.
void UpdateViewsOf(DocRecord* doc, void* sender, int32_t hint) {
  // The sender arrives as a void pointer and must first become a CScrivaneView again, the type it
  // was stored as. A straight cast to the base class could give a wrong address.
  if (CScrivaneDoc* ours = DocumentOfRecord(doc))
    ours->UpdateAllViews(static_cast<CView*>(static_cast<CScrivaneView*>(sender)), hint);
}

// Host operations 4 and 20: the world's document marked modified (when
// `modified` is set) and its views updated but the one the user works in.
void DocumentChanged(DocWorld* world, int32_t modified) {
  CScrivaneDoc* doc = world != nullptr ? DocumentOfRecord(world->owner) : nullptr;
  if (doc == nullptr) return;
  if (modified) doc->SetModifiedFlag(TRUE);
  // The sender is the view the change was made in (the record's current
  // layout), which stays current for the rest of the change.
  DocRecord* record = doc->record();
  // Updating the other views makes their layouts current one after the other, through OnUpdate and
  // Enter. The layout is kept here and put back below, or the rest of the change would go on in
  // the wrong view.
  PageLayout* current = record->host.layout;
  auto* sender = current != nullptr ? static_cast<CScrivaneView*>(current->owner_view) : nullptr;
  doc->UpdateAllViews(sender);
  record->host.layout = current;
}

// Host operation 3: the application's wait cursor begins or ends.
void HostWaitCursor(int32_t on) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  if (on) {
    app->BeginWaitCursor();
  } else {
    app->EndWaitCursor();
  }
}

void InstallViewShell(CMainFrame* frame) {
  g_shell_frame = frame;
  ViewShellCalls calls;
  calls.update_views = &UpdateViewsOf;
  calls.show_bar = [](uint32_t id, bool show) {
    if (g_shell_frame) g_shell_frame->ShowBar(id, show);
  };
  calls.bar_shown = [](uint32_t id) { return g_shell_frame != nullptr && g_shell_frame->BarShown(id); };
  calls.close_inspectors = &ObjectInspectorsCloseAll;
  calls.zoom_status = &ZoomStatusText;
  ViewSetShellCalls(&calls);
  InspectorSetChildAtPoint(&ChildControlAtPoint);
  TextEffectsSetHooks(&TrueTypeFaceList, &ViewUpdateWindow);
  // A palette edit redraws the document's current view and updates its
  // others, as printing does.
  ColoursSetRedraw([](DocRecord* doc) { ViewAfterPrint(doc, doc->host.layout); });
}

}  // namespace

bool& CMainFrame::application_active() { return g_app_active; }
bool& CMainFrame::realise_palette() { return g_realise_palette; }

// A number that belongs to neither the Formatting nor the Drawing bar gives the Standard bar.
CToolBar& CMainFrame::bar(UINT id) {
  if (id == kFormattingBarId || id == kFormattingBarAlias) return formatting_;
  return id == kDrawingBarId ? drawing_ : standard_;
}

CComboBox& CMainFrame::combo(UINT id) {
  for (size_t i = 0; i < std::size(kCombos); ++i)
    if (kCombos[i].control == id) return combos_[i];
  return combos_[0];
}

// Makes a bar, gives its buttons their pictures, names it and docks it at side. Failing to make
// the bar or its buttons answers FALSE; missing pictures do not.
BOOL CMainFrame::MakeBar(CToolBar& bar, UINT id, const UINT* buttons, size_t count, UINT side) {
  if (!bar.Create(this, id) || !bar.SetButtons(buttons, static_cast<int>(count))) return FALSE;
  const int bitmap_id = id == kDrawingBarId ? res::kDrawingBitmap : res::kToolbarBitmap;
  if (std::unique_ptr<gdi::Bitmap> strip = res::ToolbarBitmap(bitmap_id))
    bar.LoadBitmapStrip(*strip, res::kButtonWidth, res::kButtonHeight);
  for (int i = 0; i < bar.GetCount(); ++i) {
    UINT command = 0, style = 0;
    int image = -1, bitmap = 0;
    bar.GetButtonInfo(i, command, style, image);
    if (command == 0) continue;
    // The picture is set when it lies in the strip this bar has loaded. An index into the other
    // strip would show a wrong picture.
    if (res::ToolbarImageOf(command, &bitmap, &image) && bitmap == bitmap_id)
      bar.SetButtonInfo(i, command, style, image);
  }
  const uint32_t title = id == kStandardBarId ? 604 : id == kFormattingBarId ? 605 : 606;
  bar.SetWindowText(CoreMessageText(title));
  bar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&bar, side);
  return TRUE;
}

// The groups for the tool bar manager. The names come from the catalogue, so it must be open by
// now; a missing one becomes an empty name.
std::vector<kro::ui::CToolBarManager::ButtonGroup> CommandButtonGroups() {
  struct Group {
    uint32_t message;  // the group's name in the catalogue
    std::vector<UINT> ids;
  };
  const Group groups[] = {
      {627, {32884, 57601, 57603, 57608, 57609, 32774}},
      {628, {57643, 57635, 57634, 57637, 57636, 32821, 32822, 32885, 32829, 32823, 57642}},
      {629,
       {32810, 32825, 32827, 32828, 32826, 32840, 32841, 32843, 32844, 32845, 32943, 32813, 32812, 59393,
        32815, 32816}},
      {630, {57696, 32772, 32773, 32775, 32865, 32833, 32834, 32779, 32780, 32781, 32782, 32783,
             32835, 32836, 32837, 32838, 32839, 32846, 32848, 32850, 32851, 32852, 32853}},
      {631, {32788, 32791, 32792, 32793, 32794, 32795, 32796, 32797, 32798, 32799, 32800, 32790}},
      {632, {32785, 32801, 32804, 32805, 32787, 32877}},
      {633, {57671, 57669}},
      {634, {32866, 32867, 32868, 32869, 32870, 32871, 32872, 32873, 32874, 32875, 32876, 32878}},
  };
  std::vector<kro::ui::CToolBarManager::ButtonGroup> out;
  for (const Group& g : groups) {
    const char* name = Message(CoreCatalogueHandle(), g.message);
    out.push_back({name != nullptr ? name : "", g.ids});
  }
  return out;
}

// Builds the frame from the inside out: status bar, tool bars, combos, saved state, menu. Each
// part needs the one before it, such as the combos the Formatting bar they sit on. A missing menu
// does not fail the call, but a missing bar does.
BOOL CMainFrame::Create(LPCSTR name, CWnd* parent) {
  if (!CMDIFrameWnd::Create(name, parent)) return FALSE;
  EnableDocking(CBRS_ALIGN_ANY);
  if (!status_.Create(this) || !status_.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators))))
    return FALSE;
  StatusBind(&status_, this);
  StatusSetIdle();
  SetTimer(kStatusTimer, kStatusTimerPeriod);
  if (!MakeBar(standard_, kStandardBarId, kStandardButtons, std::size(kStandardButtons),
               AFX_IDW_DOCKBAR_TOP) ||
      !MakeBar(formatting_, kFormattingBarId, kFormattingButtons, std::size(kFormattingButtons),
               AFX_IDW_DOCKBAR_TOP) ||
      !MakeBar(drawing_, kDrawingBarId, kDrawingButtons, std::size(kDrawingButtons), AFX_IDW_DOCKBAR_LEFT))
    return FALSE;
  DrawFontEntries();
  for (size_t i = 0; i < std::size(kCombos); ++i) {
    if (!combos_[i].Create(kCombos[i].control, this, &formatting_)) return FALSE;
    // The combo takes the place of the button with its command.
    formatting_.SetControlAt(formatting_.CommandToIndex(kCombos[i].command), &combos_[i],
                             kCombos[i].chars * kAverageCharWidth);
    ComboMade(kCombos[i].control);
  }
  // The saved state can hide bars, so it is loaded when they exist and before the preferences
  // below copy what is visible.
  LoadBarState(kToolbars);
  toolbar_manager_.SetButtonGroups(CommandButtonGroups());
  CMenu menu;
  if (menu.LoadMenu(kMainMenu)) {
    SetMenu(&menu);
    Report("menu 129");
  }
  LoadAccelTable(kMainMenu);
  InstallViewShell(this);
  AppPrefs& prefs = TheAppRecord()->prefs;
  prefs.formatting_bar_hidden = formatting_.visible() ? 0 : 1;
  prefs.drawing_bar_hidden = drawing_.visible() ? 0 : 1;
  AppToolWindowOpen();
  // The combos start disabled until the format list is filled.
  OnIdleUpdateCmdUI();
  SplashShow(this);
  return TRUE;
}

// The combos need an open document and a Font command whose state has bit 2 clear. The head is
// tested for null first, because the record is zeroed before its lists are set up.
bool CMainFrame::CombosEnabled() const {
  const CommandDef* font = CommandFindDef("Font");
  if (font != nullptr && (font->state & 2) != 0) return false;
  // The list at the head of the record: the open documents.
  const SList& list = TheAppRecord()->documents;
  return list.head != nullptr && !SListIsEmpty(&list);
}

// The order of the tests counts. Help mode comes first, so that a command shows its help and does
// not run; then the combos, the commands that lack a reader or writer, and the bars. What is left
// goes to the base class.
BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  const bool update = nCode == CN_UPDATE_COMMAND_UI && pExtra != nullptr;
  // Meant for updates: for other codes pExtra can be something else, so ui is used just where
  // update is true.
  auto* ui = static_cast<CCmdUI*>(pExtra);
  // In help mode a command shows its help instead of running.
  if (nCode == CN_COMMAND && pExtra == nullptr && pHandlerInfo == nullptr &&
      kro::ui::FrameHelpModeCommand(nID))
    return TRUE;
  // The framework's help commands: index, context help, help, help topics.
  if (nID == kro::ui::ID_HELP_INDEX || nID == kro::ui::ID_CONTEXT_HELP || nID == kro::ui::ID_HELP ||
      nID == kro::ui::ID_DEFAULT_HELP) {
    if (pHandlerInfo != nullptr) return TRUE;
    if (update) {
      ui->Enable(TRUE);
    } else if (nCode == CN_COMMAND) {
      kro::ui::FrameHelpCommand(this, nID);
    }
    return TRUE;
  }
  // The combos' places on the Formatting bar.
  for (const ComboPlace& place : kCombos) {
    if (nID == place.command && update) {
      UpdateCombo(place.control, ui);
      return TRUE;
    }
    // A combo's notification has a code above 0 and no extra data, which sets it apart from a
    // plain command with code 0.
    if (nID == place.control && nCode > 0 && pExtra == nullptr) {
      OnComboNotify(place.control, static_cast<UINT>(nCode));
      return TRUE;
    }
  }
  // Reading and writing need the document readers and writers.
  const bool needs_reader = nID == ID_FILE_OPEN;
  const bool needs_writer = nID == ID_FILE_SAVE || nID == kFileSaveAs;
  // Answered as handled, so that nothing further along runs the command; on an update the item is
  // greyed.
  if ((needs_reader && g_files.read == nullptr) || (needs_writer && g_files.write == nullptr)) {
    if (update) ui->Enable(FALSE);
    return TRUE;
  }
  // The bars' show and hide commands; the Formatting bar answers to both its ids.
  if (nID == kStandardBarId || nID == kFormattingBarId || nID == kFormattingBarAlias ||
      nID == kDrawingBarId) {
    CToolBar& b = bar(nID);
    if (pHandlerInfo != nullptr) return TRUE;
    if (update) {
      ui->SetCheck(b.visible() ? 1 : 0);
    } else if (nCode == CN_COMMAND) {
      ShowControlBar(&b, !b.visible());
      AppPrefs& prefs = TheAppRecord()->prefs;
      prefs.formatting_bar_hidden = formatting_.visible() ? 0 : 1;
      prefs.drawing_bar_hidden = drawing_.visible() ? 0 : 1;
    }
    return TRUE;
  }
  return CMDIFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Number 0 is the status bar, which has no preference here. For the Formatting and Drawing bars
// the preference follows, so that it agrees with what is on the screen.
void CMainFrame::ShowBar(UINT id, bool show) {
  if (id == 0) {
    status_.ShowWindow(show ? SW_SHOWNORMAL : SW_HIDE);
    RecalcLayout();
    return;
  }
  CToolBar& b = bar(id);
  ShowControlBar(&b, show ? TRUE : FALSE, FALSE);
  AppPrefs& prefs = TheAppRecord()->prefs;
  if (id == kFormattingBarId || id == kFormattingBarAlias) prefs.formatting_bar_hidden = show ? 0 : 1;
  if (id == kDrawingBarId) prefs.drawing_bar_hidden = show ? 0 : 1;
}

bool CMainFrame::BarShown(UINT id) {
  return id == 0 ? status_.IsWindowVisible() != FALSE : bar(id).visible() != FALSE;
}

void CMainFrame::OnClose() {
  // Every modified document is asked about first: Cancel keeps the program
  // and its windows as they were; No lets that document's changes go.
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd == this) {
    if (!app->SaveAllModified()) return;
    // The user has answered for all documents by now. Clearing the flags keeps the windows from
    // asking again as they close.
    for (CDocTemplate* t : app->doc_templates())
      for (CDocument* d : t->documents()) d->SetModifiedFlag(FALSE);
  }
  // The timer and the calls that lead back to this frame stop before the base class closes it. The
  // bars and the placement are saved while the window still exists.
  KillTimer(kStatusTimer);
  ViewSetShellCalls(nullptr);
  ColoursSetRedraw(nullptr);
  StatusBind(nullptr, nullptr);
  SaveBarState(kToolbars);
  SavePlacement();
  Report("closed");
  CMDIFrameWnd::OnClose();
}

void CMainFrame::RestorePlacement(int fallback_show) {
  const AppWindowSettings& saved = AppWindow();
  Placement placement = GetWindowPlacement();
  // A saved width of 0 means that nothing was saved, and the caller's value decides.
  placement.show = saved.width != 0 ? saved.show_cmd : fallback_show;
  if (saved.width != 0 && saved.show_cmd == SW_SHOWNORMAL) {
    placement.left = saved.left;
    placement.top = saved.top;
    // Undoes what SavePlacement does: left 100 and width 801 give right 900, and 900 - 100 + 1 is
    // 801 again. A window saved as other than normal keeps the rectangle it has.
    placement.right = saved.left + saved.width - 1;
    placement.bottom = saved.top + saved.height - 1;
  }
  SetWindowPlacement(placement);
}

// The show command and the normal rectangle: width and height one greater
// than the edge differences.
void CMainFrame::SavePlacement() {
  const Placement placement = GetWindowPlacement();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  app->WriteProfileInt(kSettingsSection, "WindowShowCmd", placement.show);
  app->WriteProfileInt(kSettingsSection, "WindowLeft", placement.left);
  app->WriteProfileInt(kSettingsSection, "WindowTop", placement.top);
  app->WriteProfileInt(kSettingsSection, "WindowWidth", placement.right - placement.left + 1);
  app->WriteProfileInt(kSettingsSection, "WindowHeight", placement.bottom - placement.top + 1);
}

void CMainFrame::OnActivateApp(BOOL active) {
  // Going inactive does not clear the palette flag; OnPaletteChanged does that.
  g_app_active = active != FALSE;
  if (active) g_realise_palette = true;
}

void CMainFrame::OnPaletteChanged(CWnd* changer) {
  CView* active = nullptr;
  if (CMDIChildWnd* child = MDIGetActive()) active = child->GetActiveView();
  // Without the null test a change from outside would count as ours whenever no view is active,
  // since both pointers would be null.
  const bool ours = changer != nullptr && changer == active;
  for (CMDIChildWnd* child : children())
    for (CView* view : child->views())
      view->SendMessage(WM_USER, ours ? reinterpret_cast<WPARAM>(active->GetSafeHwnd()) : 0, 0);
  if (ours) g_realise_palette = false;
}

// Takes the messages the frame answers itself. The find message has a number registered at run
// time, so it cannot be a case label and is compared in an if.
LRESULT CMainFrame::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kActivateApp) {
    OnActivateApp(static_cast<BOOL>(wParam));
    return CMDIFrameWnd::DefWindowProc(message, wParam, lParam);
  }
  if (message == kPaletteChanged) {
    OnPaletteChanged(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
    return 0;
  }
  if (message == WM_TIMER && wParam == kStatusTimer) {
    StatusTick();
    return 0;
  }
  if (message == WM_CONTEXTMENU) {
    OnBarsContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), GET_X_LPARAM(lParam),
                      GET_Y_LPARAM(lParam));
    return 0;
  }
  if (message == RegisterWindowMessageA(FINDMSGSTRING)) {
    OnFindReplace(reinterpret_cast<FINDREPLACE*>(lParam));
    return 0;
  }
  return CMDIFrameWnd::DefWindowProc(message, wParam, lParam);
}

// ---- CScrivaneApp ----

CScrivaneApp::CScrivaneApp() : CWinApp(kProduct) {}

CScrivaneApp::~CScrivaneApp() = default;

// Makes the next start fail at the given stage, as if that step had gone wrong. The value stays
// until it is set again; 0 ends it.
void CScrivaneApp::InjectStartFault(int stage) { g_fault_stage = stage; }

// m_pszProfileName points into profile_name_, so the string has to be a member and the pointer
// must be set again after each change of it.
void CScrivaneApp::SetProfile(const char* key, const char* profile) {
  SetRegistryKey(key);
  profile_name_ = profile;
  m_profile.SetProfileName(profile_name_);
  m_pszProfileName = profile_name_.c_str();
}

// Starts the program in steps and notes in level_ how far it got, so that ExitInstance can undo
// just that much. Each Fault test stands before its step and can end the start there.
BOOL CScrivaneApp::InitInstance() {
  {
    // The embedding and automation switches clear the splash.
    CCommandLineInfo info;
    // Parsed once into a record of its own, because the splash has to be settled before the rest
    // of the start.
    ParseCommandLine(info);
    SplashEnable(info.m_bShowSplash != FALSE);
  }
  level_ = kLevelNone;
  ParseCommandLine(command_line_);
  kro::ui::SetHelpTextSource(&ProgramHelpText);
  // A second start in one process finds the class registered already.
  CreditsRegisterClass(nullptr);
  // While this is false, File New makes a plain document and does not show the New dialog.
  complete_ = false;
  AppRecord* app = TheAppRecord();
  // A second start in one process begins from an empty record as well. The lists in it are not
  // usable until SListNew has run on them below.
  std::memset(app, 0, sizeof *app);
  char module[PATH_MAX];
  // readlink does not end the text with a zero and answers -1 on failure. One byte is kept free
  // for the zero, and a failure gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", module, sizeof module - 1);
  module[n > 0 ? n : 0] = '\0';
  if (!AppProgramFolder(module, app->program_folder)) {
    MessageBoxA(
        nullptr,
        "The program folder's path is longer than 255 characters. Move the program to a shorter path.",
        kProduct, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  if (Fault(1) || CoreCatalogueStep() != 0) return FALSE;
  level_ = kLevelCatalogue;
  if (Fault(2) || CoreRegistrationStep() != 0) return FALSE;
  level_ = kLevelCore;
  HostShell shell;
  shell.status = &StatusShowText;
  shell.document_changed = &DocumentChanged;
  shell.wait_cursor = &HostWaitCursor;
  shell.clip_art_folder = [] { return static_cast<const char*>(TheAppRecord()->clipart_folder); };
  HostSetShell(&shell);
  ViewInputHandlers input = ViewGetInputHandlers();
  // Fills just the handlers that are still null, so those set before the start stay in force. The
  // dialog calls below are filled as a group when the first one is missing.
  if (input.ruler == nullptr)
    input.ruler = [](DocRecord* doc, ViewInputEvent* event) { RulerMouseEvent(event, doc); };
  if (input.mouse == nullptr) input.mouse = &ViewSelectionMouse;
  if (input.key == nullptr) {
    input.key = [](DocWorld* world, int32_t key, const char* text, int32_t modifiers) {
      SelectionKeyInput(world, key, modifiers, text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
    };
  }
  ViewSetInputHandlers(&input);
  ViewDialogCalls dialogs = ViewGetDialogCalls();
  if (dialogs.dialog == nullptr) {
    dialogs.dialog = &ViewDialogCommand;
    dialogs.options = &ViewOptionsSheet;
    dialogs.toolbars = []() -> int32_t {
      auto* frame = dynamic_cast<CMainFrame*>(kro::ui::AfxGetMainWnd());
      return frame ? frame->toolbar_manager().DoToolbarsDialog() : 0;
    };
    dialogs.insert_address = [](DocRecord*, Object* frame) {
      InsertOrganiserAddress(FrameStory(frame), frame);
    };
    dialogs.tables = &TablesDialogRun;
    dialogs.calculate = &CalculateDialogRun;
    ViewSetDialogCalls(&dialogs);
  }
  for (TextScrap& scrap : app->scraps) SListNew(&scrap.paras);
  app->clip_format = RegisterWindowMessageA("ScrivaneClip");
  SListNew(&app->documents);
  if (Fault(3)) return FALSE;
  // Reached once the scraps and the document list are set up, because ExitInstance goes through
  // them from this level on.
  level_ = kLevelRecord;
  // The defaults go in before the settings are loaded over them, so that a setting not saved
  // before has a value.
  PrefsSetDefaults(app);
  // Sockets and 3-D controls need no start-up here.
  Enable3dControls();
  SetProfile(kCompany, kProduct);
  AppLoadSettings(app, m_profile);
  LoadStdProfileSettings(5);
  if (Fault(4)) return FALSE;
  AddDocTemplate(new CScrivaneTemplate(167, RUNTIME_CLASS(CScrivaneDoc), RUNTIME_CLASS(CChildFrame),
                                       RUNTIME_CLASS(CScrivaneView)));
  auto* frame = new CMainFrame;
  m_pMainWnd = frame;
  if (Fault(5) || !frame->Create(kProduct)) return FALSE;
  // A printer from the command line needs all three names. It is announced without a refresh,
  // which would ask for the printer selection anew.
  if (!command_line_.m_strPrinterName.empty() && !command_line_.m_strDriverName.empty() &&
      !command_line_.m_strPortName.empty()) {
    SetPrinterDevNames(EncodeDevNames(command_line_.m_strDriverName, command_line_.m_strPrinterName,
                                      command_line_.m_strPortName));
    AppBroadcastPrinterChanged(FALSE);
  } else {
    AppBroadcastPrinterChanged(TRUE);
  }
  // A normal start opens maximised, but RestorePlacement uses this value just when no placement
  // was saved.
  frame->RestorePlacement(m_nCmdShow == SW_SHOWNORMAL ? SW_SHOWMAXIMIZED : m_nCmdShow);
  frame->UpdateWindow();
  if (Fault(6)) return FALSE;
  // FileNew is also what a start without a file gives. Another command must succeed, or the
  // program ends.
  if (command_line_.m_nShellCommand != CCommandLineInfo::FileNew) {
    if (!ProcessShellCommand(command_line_)) return FALSE;
  } else if (AppWindow().show_easy_start != 0) {
    EasyStartRun();
  } else {
    NewFromTemplate(0);
  }
  ProbeSiblingProducts();
  // The probe leaves the profile at another program's settings. Setting it back makes ExitInstance
  // save ours in the right place.
  SetProfile(kCompany, kProduct);
  complete_ = true;
  Report("ready");
  return TRUE;
}

// Finds out whether two other programs are installed: each counts as present when a value in its
// settings is not empty, and the first is looked for under two names. The profile is moved for
// this, and the caller must set it back.
void CScrivaneApp::ProbeSiblingProducts() {
  fiscalo_ = 1;
  SetProfile("Tarrow Open Systems", "Fiscalo Pro For Windows 4");
  if (GetProfileString("Preferences", "DataPath").empty()) {
    SetProfile("Tarrow Open Systems", "Fiscalo Pro 5.0");
    if (GetProfileString("Preferences", "DataPath").empty()) fiscalo_ = 0;
  }
  ledgerly_ = 1;
  SetProfile("VB and VBA Program Settings", "Tarrow Ledgerly");
  if (GetProfileString("Windows", "Size").empty()) ledgerly_ = 0;
  InsertSetProducts(ledgerly_ != 0, fiscalo_ != 0);
}

// Undoes the start from the top level down, as far as level_ says. The settings are saved before
// the core shuts down, and the level is then cleared so that a second call does not release things
// twice.
int CScrivaneApp::ExitInstance() {
  SplashHide();  // a splash still showing goes with the program
  AppRecord* app = TheAppRecord();
  if (level_ >= kLevelRecord) {
    if (app->documents.head != nullptr) {
      while (void* node = SListRemHead(&app->documents)) _MemDelete(&node, sizeof(AppDocNode));
    }
    for (TextScrap& scrap : app->scraps) {
      if (scrap.memory != nullptr) MemRelease(scrap.memory);
      // Cleared before AppTextScrapFree sees the scrap, since its memory has just been released.
      scrap.memory = nullptr;
      scrap.length = 0;
      AppTextScrapFree(&scrap, nullptr);
    }
    AppSaveSettings(app, m_profile);
  }
  if (level_ >= kLevelCore) {
    HostSetShell(nullptr);
    StatusBind(nullptr, nullptr);
    CoreShutdownStep();
  }
  level_ = kLevelNone;
  return CWinApp::ExitInstance();
}

// Runs the commands that need no document. Asked with pHandlerInfo, it answers for the same
// commands without running them, so a command added to the switch also belongs in the list below
// it.
BOOL CScrivaneApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (nCode == CN_COMMAND && pHandlerInfo == nullptr) {
    switch (nID) {
      case ID_FILE_NEW:
        if (!complete_)
          OnFileNew();
        else
          NewFromDialog();
        return TRUE;
      case kNewNormal:
        NewFromTemplate(0);
        return TRUE;
      case ID_APP_ABOUT: {
        QmAboutDialog about(m_pMainWnd);
        about.DoModal();
        return TRUE;
      }
      case kEasyStartCommand:
        EasyStartRun();
        return TRUE;
      case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        return TRUE;
      case ID_FILE_OPEN: {
        std::string name;
        if (g_files.read != nullptr &&
            AppPromptFileName(name, kOpenTitle, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, TRUE, nullptr))
          OpenDocumentFile(name.c_str());
        return TRUE;
      }
      default:
        break;
    }
  }
  if (pHandlerInfo != nullptr &&
      (nID == ID_FILE_NEW || nID == kNewNormal || nID == ID_FILE_OPEN || nID == ID_APP_ABOUT ||
       nID == kEasyStartCommand || nID == ID_FILE_PRINT_SETUP))
    return TRUE;
  return CWinApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Shows the file dialog and answers 1 with the chosen path in name, or 0 on cancel, when name
// keeps its value. type, if given, receives the place of the chosen filter counted from 0: the
// second one, *.rtf, gives 1.
int CScrivaneApp::AppPromptFileName(std::string& name, UINT title, DWORD flags, BOOL open, int32_t* type) {
  bool first_untitled_save = false;
  if (type != nullptr && *type == kFirstSaveMark) {
    *type = 0;
    first_untitled_save = true;
  }
  std::string filter;
  // The dialog wants pairs of text and pattern, each closed by a zero, and one more zero after the
  // last pair. The zeros are added as characters, because a C string would end at the first.
  auto add = [&](uint32_t message, const char* pattern) {
    filter += ProgramCatalogueText(message);
    filter += '\0';
    filter += pattern;
    filter += '\0';
  };
  if (open) {
    add(432, "*.qmd");
    add(433, "*.rtf");
    add(434, "*.txt");
    add(437, "*.*");
  } else {
    add(432, "*.qmd");
    add(433, "*.rtf");
    add(434, "*.txt");
    add(435, "*.txt");
    add(436, "*.Sup");
  }
  filter += '\0';
  QmFileDialog dialog(open, "*.rtf", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | flags, nullptr,
                      m_pMainWnd);
  // The dialog is given pointers into these strings, so both must live until DoModal has returned.
  dialog.m_ofn.lpstrFilter = filter.c_str();
  std::string title_text = title == kOpenTitle       ? "Open"
                           : title == kSaveCopyTitle ? "Save a Copy As"
                                                     : "Save As";
  dialog.m_ofn.lpstrTitle = title_text.c_str();
  dialog.m_ofn.nFilterIndex = open ? static_cast<DWORD>(open_filter_) : 0;
  const AppRecord* app = TheAppRecord();
  // The documents folder is offered once in a run, for the first dialog that has no name to go by
  // or saves an untitled document. Later dialogs get no starting folder from here.
  if (!documents_folder_used_ && app->documents_folder[0] != '\0' && (name.empty() || first_untitled_save)) {
    dialog.m_ofn.lpstrInitialDir = app->documents_folder;
    documents_folder_used_ = true;
  }
  if (dialog.DoModal() != IDOK) return 0;
  const int chosen = static_cast<int>(dialog.m_ofn.nFilterIndex);
  if (open) open_filter_ = chosen;
  if (type != nullptr) *type = std::max(0, chosen - 1);
  name = dialog.GetPathName();
  return 1;
}

// Index 0 is the Normal template, n the n-th of the others by name. With Fax, Letter and Normal,
// index 2 opens Letter. Without a match a plain new document is made.
void CScrivaneApp::NewFromTemplate(int index) {
  if (index < 0) index = 0;
  const std::string folder = BesideProgram(kTemplatesFolder);
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string file = entry->d_name;
      if (file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".qmd") == 0) names.push_back(file);
    }
    closedir(dir);
  }
  // readdir gives the names in no fixed order; sorting makes an index mean the same template each
  // time while the folder does not change.
  std::sort(names.begin(), names.end());
  const char* normal = ProgramCatalogueText(70);
  std::string chosen;
  int others = 0;
  for (const std::string& file : names) {
    const std::string stem = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
    const bool is_normal = stem == normal;
    if ((index == 0 && is_normal) || (index > 0 && !is_normal && ++others == index))
      chosen = folder + "/" + file;
  }
  if (chosen.empty() || doc_templates().empty()) {
    OnFileNew();
    return;
  }
  OpenNewDocument(chosen, true);
}

void CScrivaneApp::NewFromDialog() {
  const AppRecord* app = TheAppRecord();
  const std::string normal = ProgramCatalogueText(70);
  const std::vector<std::string> files = NewTemplateFiles(app->program_folder);
  // With no template besides Normal there is nothing to choose, and the dialog is left out. The
  // names are compared without their four-character extension.
  const bool others = std::any_of(files.begin(), files.end(), [&](const std::string& file) {
    const std::string name = std::filesystem::path(file).filename().string();
    return name.substr(0, name.size() > 4 ? name.size() - 4 : name.size()) != normal;
  });
  if (!others) {
    NewFromTemplate(0);
    return;
  }
  QmNewDialog dialog(m_pMainWnd);
  dialog.first_filled = 0;
  dialog.program_folder = app->program_folder;
  if (dialog.DoModal() != IDOK) return;
  // The file the entry showed, not whatever now lies at its place in the
  // folder; one that went meanwhile (or no Normal template) gives a plain
  // new document, which takes the Normal template by itself.
  const std::string path = dialog.ChosenPath();
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
    OnFileNew();
    return;
  }
  OpenNewDocument(path, true);
}

// Makes a document and its frame, binds the path, and then lets the first update read the file. A
// template opens untitled and uses up an untitled number; another file gives the document its
// path.
void CScrivaneApp::OpenNewDocument(const std::string& path, bool as_template) {
  if (doc_templates().empty()) return;
  CDocTemplate* t = doc_templates().front();
  CDocument* doc = t->CreateNewDocument();
  if (doc == nullptr) {
    MessageBoxA(nullptr, "Failed to create empty document.", kProduct, MB_OK | MB_ICONERROR);
    return;
  }
  const BOOL auto_delete = doc->m_bAutoDelete;
  // Switched off while the frame is made, so that a frame that fails cannot delete the document;
  // it is deleted here instead. The old value goes back before anything else can close the
  // document.
  doc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = t->CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = auto_delete;
  if (frame == nullptr) {
    MessageBoxA(nullptr, "Failed to create empty document.", kProduct, MB_OK | MB_ICONERROR);
    delete doc;
    return;
  }
  t->SetDefaultTitle(doc);
  BeginWaitCursor();
  // A template opens untitled: its path goes with the marker byte 1.
  const std::string opened = as_template ? std::string(1, '\1') + path : path;
  if (!doc->OnOpenDocument(opened.c_str())) {
    frame->DestroyWindow();
  } else {
    if (as_template) {
      ++t->m_nUntitledCount;
    } else {
      doc->SetPathName(path.c_str());
    }
    // This runs the view's OnInitialUpdate, which reads the file. A failed read is known just
    // after it, and the document is then closed.
    t->InitialUpdateFrame(frame, doc, TRUE);
    if (auto* ours = dynamic_cast<CScrivaneDoc*>(doc); ours != nullptr && ours->read_failed())
      ours->OnCloseDocument();
  }
  EndWaitCursor();
}

void CScrivaneApp::EasyStartRun() {
  const AppRecord* app = TheAppRecord();
  QmEasyStartDialog dialog(EasyStartFoldersOf(app->program_folder, app->documents_folder), nullptr);
  dialog.show_check = AppWindow().show_easy_start;
  dialog.chosen_kind = kEasyNone;
  dialog.chosen_item = -1;
  dialog.lists_filled = 0;
  const int result = dialog.DoModal();
  // Saved with the other settings at exit.
  AppWindow().show_easy_start = dialog.show_check;
  if (result != IDOK || dialog.chosen_item < 0) return;
  const std::string path = dialog.ChosenPath();
  std::error_code error;
  // Looked up again after the dialog, since the file may have gone while it was open. A missing
  // template still gives a plain new document; a missing document opens nothing.
  const bool present = !path.empty() && std::filesystem::is_regular_file(path, error);
  switch (dialog.chosen_kind) {
    case kEasyTemplates:
      // A template that went meanwhile (or no Normal template): a plain new
      // document, which takes the Normal template by itself.
      if (!present) {
        OnFileNew();
      } else {
        OpenNewDocument(path, true);
      }
      return;
    case kEasyDocuments:
    case kEasyMailMerge:
      if (present) OpenNewDocument(path, false);
      return;
    default:
      return;
  }
}

// The splash sees a message before the rest of the program and can use it up.
BOOL CScrivaneApp::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (SplashPreTranslate(message)) return TRUE;
  return CWinApp::PreTranslateMessage(message, wParam, lParam);
}

void CScrivaneApp::WinHelp(ULONG_PTR data, UINT command) {
  // There are no topics by number: a context opens the index.
  if (command == kHelpContext) command = kHelpIndex;
  kro::ui::WinHelp(m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr, m_pszHelpFilePath, command, data);
}

void CScrivaneApp::AddPrinterWindow(CWnd* window) { printer_windows_.push_back(window); }

// Removing a window that is not on the list does nothing, which the view relies on when OnDestroy
// runs twice.
void CScrivaneApp::RemovePrinterWindow(CWnd* window) {
  printer_windows_.erase(std::remove(printer_windows_.begin(), printer_windows_.end(), window),
                         printer_windows_.end());
  if (printer_windows_.empty()) printer_windows_.shrink_to_fit();
}

void CScrivaneApp::AppBroadcastPrinterChanged(BOOL refresh) {
  if (refresh) UpdatePrinterSelection(FALSE);
  // A copy, because a window may add or remove itself while it handles the message, which would
  // upset a loop over the list itself.
  const std::vector<CWnd*> windows = printer_windows_;
  for (CWnd* window : windows) window->SendMessage(AppPrinterMessage(), 0, 0);
}

// The defaults are asked for first and the call ends if there are none; the change is then made in
// the locked record, not in the local copy.
void CScrivaneApp::AppSetPrinterOrientation(BOOL landscape) {
  PrinterDefaults defaults;
  if (!GetPrinterDeviceDefaults(&defaults)) return;
  if (PrinterDefaults* mode = LockPrinterDefaults())
    mode->orientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

void CScrivaneApp::AppSetPrinterCopies(int copies) {
  PrinterDefaults defaults;
  if (!GetPrinterDeviceDefaults(&defaults)) return;
  // 0 copies count as 1.
  if (PrinterDefaults* mode = LockPrinterDefaults())
    mode->copies = static_cast<short>(copies == 0 ? 1 : copies);
}

}  // namespace scrivane
