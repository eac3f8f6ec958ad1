/*
 * Builds the running program out of its layers at start-up and takes it apart at shut-down.
 * Start-up fetches the message catalogue and decimal separator, then publishes the host and view
 * services, registers commands and text frames, and loads the drawing plug-ins before the table
 * commands that depend on them. Small adapter functions are handed as pointers to the text engine
 * and the selection layer, which reach documents, colours and error reports through them. The
 * remembered Undo command and the plug-in handles are file-wide state, reset by shut-down and by
 * the failure paths that follow their setting.
 */
#include "wordproc/app/core_steps.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <sys/stat.h>

#include "core/error_state.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/error_report.h"
#include "wordproc/app/commands/screen_commands.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/object_list.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/tool_commands.h"
#include "wordproc/res/cursors.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/app/writing_tools.h"

namespace scrivane {
namespace {

// Null until CoreRegistrationStep looks it up, and null again after a failed step or a shut-down.
// It is a borrowed pointer from the command registry and is not freed here.
CommandDef* g_undo = nullptr;

// The drawing plug-ins by the names the program knows them by, and the shared
// library in the program's own folder that stands for each.
struct Plugin {
  const char* name;
  const char* file;
};
constexpr Plugin kPlugins[] = {
    {"Drawing Tools.dll", "libscrivane_drawing_tools.so"},
    {"Picture.dll", "libscrivane_picture.so"},
};
// Slot i belongs to row i of kPlugins; null means that the plug-in was absent or failed to open.
// The size is taken from the table, so a new row gets its slot by itself.
void* g_plugin_handles[sizeof kPlugins / sizeof kPlugins[0]] = {};

// Derives the folder from the running executable's link, so the current directory has no
// influence: "/opt/app/bin/prog" gives "/opt/app/bin". An unreadable link gives an empty string,
// on which LoadPlugins opens nothing.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Opens each plug-in by its absolute path, never through a search path.
void LoadPlugins() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return;
  for (size_t i = 0; i < sizeof kPlugins / sizeof kPlugins[0]; ++i) {
    const std::string path = folder + "/" + kPlugins[i].file;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // RTLD_NOW makes a library with unresolved functions fail here rather than at a later call,
    // and RTLD_LOCAL keeps its symbols from being offered to libraries loaded afterwards. A
    // failure just leaves the slot null. No symbol is looked up through the handle; the library's
    // own initialisers run inside this call.
    g_plugin_handles[i] = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
}

// Clearing each slot makes a second call harmless and brings CorePluginCount back to 0.
void UnloadPlugins() {
  for (void*& handle : g_plugin_handles) {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
}

int32_t AddGroupTypes() { return GroupTypesRegister(); }

int32_t TextColourIndexOf(DocWorld* world, int32_t kind, int32_t value) {
  ColourList* list = DocColourList(world, kind);
  return list ? ColourListIndexOf(list, value) : 0;
}

// Without a list the answer depends on the kind: 0 for kind 0, which is black, and -2 for the
// others. This covers calls made before a document world exists.
int32_t TextColourValueAt(DocWorld* world, int32_t kind, int32_t index) {
  ColourList* list = DocColourList(world, kind);
  if (list) return ColourListValue(list, index);
  return kind == 0 ? 0 : -2;
}

// Measuring outside a paint borrows a handle on the document's whole window.
int32_t TextBeginMeasure(GInfo** out, DocRecord* document) { return ViewBeginDraw(out, document, -1, -1, 1); }

void TextReportErrorCode(int32_t code, DocRecord* document) {
  ErrReportCode(code, 0, document ? static_cast<void*>(document->world) : nullptr);
}

void TextShowText(const char* text, DocRecord* document) {
  ErrShowText(text, nullptr, document ? static_cast<void*>(document->world) : nullptr);
}

// What the text engine asks of the layers above it.
void TextServicesInstall() {
  // Value-initialised, so an entry that nobody fills stays null instead of holding stack garbage.
  TextServices services{};
  services.marker_ref_add = &MarkerRefAdd;
  NotesFillTextServices(&services);
  services.colour_index = &TextColourIndexOf;
  services.colour_value = &TextColourValueAt;
  services.set_ruler_tabs = &ViewSetRulerTabs;
  services.invalidate_hruler = &ViewInvalidateHRuler;
  services.begin_draw = &TextBeginMeasure;
  services.end_draw = &ViewEndDraw;
  services.set_clip = &ViewSetClipRect;
  // The address is passed, not the present handle, so the engine sees whatever the handle holds at
  // the time of use.
  services.catalogue_handle = &ProgramCatalogueHandle();
  services.repeat_update_state = &RepeatUpdateState;
  services.report_error = &TextReportErrorCode;
  services.show_text = &TextShowText;
  services.flash = &AppFlash;
  services.left_page_frame = &DocLeftPageFrame;
  // Must come before TextSetServices, because it still works on this table.
  WritingToolsInstall(&services);
  TextSetServices(&services);
  TextSetMarkerChunkReader(&NativeReadMarkerChunk);
}
void RemoveGroupTypes() { GroupTypesUnregister(); }

// The selection layer's cursors: the toolkit's stock cursors and the
// program's own pictures.
void ShowCursor(DocWorld*, int32_t system_cursor, int32_t resource) {
  // Its address serves as a non-null module handle that marks the program's own pictures; its
  // value is not used.
  static char program_module;
  static bool registered = false;
  if (!registered) {
    int count = 0;
    const kro::ui::CursorPicture* pictures = res::CursorPictures(&count);
    kro::ui::RegisterCursorPictures(pictures, count);
    registered = true;
  }
  // A nonzero resource wins over the system cursor. With resource 0 the instance is null, which
  // selects the toolkit's stock cursors.
  HINSTANCE instance = resource ? reinterpret_cast<HINSTANCE>(&program_module) : nullptr;
  const unsigned id = static_cast<unsigned>(resource ? resource : system_cursor);
  if (kro::ui::HCURSOR cursor = kro::ui::LoadCursorA(instance, kro::ui::MAKEINTRESOURCEA(id)))
    kro::ui::SetCursor(cursor);
}

// The tool commands, with the object inspector behind "Information".
int32_t AddToolCommands() {
  ToolSetInformationFunc(&InformationMsgFunc);
  SelectionServices services;
  services.execute_by_name = &DocCommandExecuteByName;
  services.text_object = &DocGetTextObject;
  services.inspect = &InspectObject;
  services.set_cursor = &ShowCursor;
  SelectionSetServices(&services);
  return ToolCommandsRegister();
}
// The commands go first, so that no registered tool command is left while the services behind it
// are already null.
void RemoveToolCommands() {
  ToolCommandsUnregister();
  SelectionSetServices(nullptr);
  ToolSetInformationFunc(nullptr);
}

}  // namespace

CommandDef* UndoCommand() { return g_undo; }

int CorePluginCount() {
  int n = 0;
  for (void* handle : g_plugin_handles) n += handle ? 1 : 0;
  return n;
}

int32_t CoreCatalogueStep() {
  // A reference to the shared slot: the host service writes the handle straight into it through
  // the address below, and a nonzero value makes later calls return at once.
  uintptr_t& handle = CoreCatalogueHandle();
  if (handle) return 0;
  HostServiceFunc(nullptr, kHostCatalogue, reinterpret_cast<intptr_t>(&handle), kCoreCatalogueCount,
                  kCoreCatalogueName);
  if (!handle) return ErrGen(1, "Cannot open the message catalogue %s", kCoreCatalogueName);
  KROSetVariable(KROV_CATALOG, static_cast<intptr_t>(handle));
  const char* text = nullptr;
  HostServiceFunc(nullptr, kHostMessage, reinterpret_cast<intptr_t>(&text), static_cast<intptr_t>(handle),
                  kDecimalSeparatorMessage);
  // Takes the first byte of the message, so "," stores 44; a null or empty message falls back to
  // '.'. The unsigned cast keeps bytes above 127 from becoming negative.
  KROSetVariable(KROV_DECIMALSEP, text && *text ? static_cast<unsigned char>(text[0]) : '.');
  return 0;
}

int32_t CoreRegistrationStep() {
  // Looked up before the program's own commands register, so it has to be in the registry already.
  // If it is not found the step still goes on, with a null Undo.
  g_undo = CommandFindDef("Undo");
  KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&ViewServiceFunc));
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
  KROSetVariable(KROV_TYPEVALUE, kDefaultTypeValue);
  // The drawing types of the documents; object commands, tool commands and
  // the program's own lists join this table as they arrive.
  static const ProgramList kLists[] = {{&AddGroupTypes, &RemoveGroupTypes},
                                       {&UpdateRulerRegister, &UpdateRulerUnregister},
                                       {&ObjectCommandsRegister, &ObjectCommandsUnregister},
                                       {&AddToolCommands, &RemoveToolCommands}};
  // The table is static because its address is handed over here, and must stay valid after this
  // function returns. ProgramCommandsRegister comes after it.
  ProgramListsSet(kLists, sizeof kLists / sizeof kLists[0]);
  if (int32_t err = ProgramCommandsRegister()) {
    g_undo = nullptr;
    return err;
  }
  TextServicesInstall();
  if (int32_t err = TextFrameRegister()) {
    TextSetServices(nullptr);
    ProgramCommandsUnregister();
    g_undo = nullptr;
    return err;
  }
  static const KROObjectHostCalls kObjectCalls{&SelectionSelectPlaced, &DocWorldFolder};
  ObjectSetHostCalls(&kObjectCalls);
  LoadPlugins();
  // The table commands exist only when a plug-in brought the table type.
  if (int32_t err = TableCommandsRegister()) {
    UnloadPlugins();
    ObjectSetHostCalls(nullptr);
    TextFrameUnregister();
    TextSetServices(nullptr);
    ProgramCommandsUnregister();
    g_undo = nullptr;
    return err;
  }
  return 0;
}

void CoreShutdownStep() {
  // The clipboard's objects go while their types (some from plug-ins) are
  // still registered.
  ObjectClipboardRelease();
  // The table commands rest on a plug-in's type, so they are withdrawn while that library is still
  // mapped.
  TableCommandsUnregister();
  UnloadPlugins();
  ObjectSetHostCalls(nullptr);
  TextClipScrapShutdown();
  TextFrameUnregister();
  TextSetServices(nullptr);
  WritingToolsRemove();
  TextSetMarkerChunkReader(nullptr);
  ProgramCommandsUnregister();
  g_undo = nullptr;
}

}  // namespace scrivane
