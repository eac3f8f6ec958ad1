/*
 * Sets up the commands and events that the program registers with the core, and answers the
 * messages they receive afterwards. A table row gives a command its name, family and code; at
 * registration the family chooses the message function, the flags and the size of the undo data,
 * and at run time CommandMsg finds the row again by name. Text commands go to the current text
 * object, and the undo record that the frame leaves in world->pending_undo moves into the undo
 * step if the command can be undone. Event queries are answered from fields of the DocWorld or
 * from its block of event variables. ProgramListsSet has to run before ProgramCommandsRegister for
 * its lists to be added, and ProgramCommandsUnregister takes everything down in reverse.
 */
#include "wordproc/app/program_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "core/undo_list.h"
#include "core/variables.h"
#include "wordproc/app/commands/screen_commands.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/commands/view_layout.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/error_report.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/record_calls.h"
#include "wordproc/dialogs/index_dialogs.h"
#include "wordproc/dialogs/list_dialogs.h"
#include "wordproc/dialogs/bullet_format.h"
#include "wordproc/dialogs/insert_symbol.h"
#include "wordproc/dialogs/note_dialogs.h"
#include "wordproc/dialogs/password.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using objects::SendObject;

constexpr int32_t kDefVersion = 100;
constexpr uint32_t kKeepName = 2;
// This is kKeepName (2) plus the bit 4, and AddCommand gives it to the families for which Undoable
// is true.
constexpr uint32_t kKeepNameUndoable = 6;
// Host operation 7 and its state bits.
constexpr int32_t kHostCommandStateOp = 7;
// Both bits travel in one state value, so a state of 0 reports a command as enabled and unchecked.
constexpr intptr_t kStateDisabled = 1;
constexpr intptr_t kStateChecked = 2;
// The zoom percentage 100 in 16.16 fixed point.
constexpr intptr_t kZoomDefault = 6553600;

// Events.
constexpr uint32_t kEvActD = KROFourCC("ActD");
constexpr uint32_t kEvSave = KROFourCC("Save");
constexpr uint32_t kEvZoom = KROFourCC("Zoom");
constexpr uint32_t kEvSelc = KROFourCC("Selc");
constexpr uint32_t kEvActO = KROFourCC("ActO");
constexpr uint32_t kEvLock = KROFourCC("Lock");
constexpr uint32_t kEvNSel = KROFourCC("NSel");
constexpr uint32_t kEvMode = KROFourCC("Mode");
constexpr uint32_t kEvFont = KROFourCC("Font");
constexpr uint32_t kEvFSiz = KROFourCC("FSiz");
constexpr uint32_t kEvStyl = KROFourCC("Styl");
constexpr uint32_t kEvSCap = KROFourCC("SCap");
constexpr uint32_t kEvFFor = KROFourCC("FFor");
constexpr uint32_t kEvJust = KROFourCC("Just");
constexpr uint32_t kEvLSpc = KROFourCC("LSpc");
// The trailing space is part of the id, as it makes up the fourth character.
constexpr uint32_t kEvTab = KROFourCC("Tab ");
constexpr uint32_t kEvTYDO = KROFourCC("TYDO");

// Object types whose undo of attribute changes differs.
constexpr uint32_t kTypeLine = KROFourCC("LINE");
constexpr uint32_t kTypeBezier = KROFourCC("BEZR");
constexpr uint32_t kTypeCircle = KROFourCC("CIRC");
constexpr uint32_t kTypePolygon = KROFourCC("RPOL");

// The family decides three things that must agree: the handler (HandlerOf), the undo data
// (StepSize) and the undo flag (Undoable). kText and kUndoable run the same way through RunText,
// but only kUndoable keeps the undo record the frame produces.
enum class Family {
  kPending,      // the dialogs: not here yet
  kIndexList,    // an index or list dialog: code 0-3
  kDialog,       // a dialog the view's menu runs: nothing on execution
  kBlockDialog,  // a dialog its command runs on a data block
  kViewMode,     // a zoom, pages-across or rulers code of the view
  kCleanScreen,
  kText,      // text command N to the current text object
  kUndoable,  // undoable text command N
  kStyle,     // character style N with its style bit
  kTyping,
  kFormatDialog,  // the undo step of format dialog N
  kDataChange,
  kNull,
};

// Each claim list ends with a zero id. The registration tags hold the address of the array, so the
// lists need static storage and must not become locals.
constexpr KROEventClaim kClaimsActive[] = {{kEvActO, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsZoom[] = {{kEvZoom, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsStyle[] = {{kEvStyl, 0}, {kEvActO, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsTyping[] = {{kEvTYDO, 0}, {0, 0}};

// The meaning of code depends on the family: a text command for the text families, a view mode for
// kViewMode, an index into kIndexListFuncs for kIndexList and an undo kind for kFormatDialog. Only
// kStyle reads bit, where 0 stands for "Plain".
struct CommandRow {
  const char* name;
  Family family;
  int32_t code;  // text command code
  int32_t bit;   // style bit
  const KROEventClaim* claims;
};

// The main list's commands, in registration order.
constexpr CommandRow kCommands[] = {
    {"SetPassword", Family::kBlockDialog, 0, 0, nullptr},
    {"EnterPassword", Family::kBlockDialog, 0, 0, nullptr},
    {"CopyFormat", Family::kText, 148, 0, kClaimsActive},
    {"PasteFormat", Family::kText, 149, 0, kClaimsActive},
    {"Repeat", Family::kText, 50, 0, nullptr},
    {"InsertPageBreak", Family::kText, 59, 0, nullptr},
    {"InsertColumnBreak", Family::kText, 60, 0, nullptr},
    {"InsertPageNumber", Family::kText, 61, 0, nullptr},
    {"InsertPageCount", Family::kText, 62, 0, nullptr},
    {"InsertDate", Family::kText, 63, 0, nullptr},
    {"InsertTime", Family::kText, 64, 0, nullptr},
    {"InsertUpdatingDate", Family::kText, 65, 0, nullptr},
    {"InsertUpdatingTime", Family::kText, 66, 0, nullptr},
    {"InsertNote", Family::kText, 69, 0, nullptr},
    {"Notes", Family::kBlockDialog, 0, 0, nullptr},
    {"InsertBookmark", Family::kBlockDialog, 0, 0, nullptr},
    {"InsertListEntry", Family::kIndexList, 2, 0, nullptr},
    {"InsertIndexEntry", Family::kIndexList, 0, 0, nullptr},
    {"InsertSymbol", Family::kBlockDialog, 0, 0, nullptr},
    {"Zoom100", Family::kViewMode, 83, 0, kClaimsZoom},
    {"ZoomIn", Family::kViewMode, 85, 0, nullptr},
    {"ZoomOut", Family::kViewMode, 86, 0, nullptr},
    {"FitPage", Family::kViewMode, 88, 0, nullptr},
    {"FitWidth", Family::kViewMode, 87, 0, nullptr},
    {"ShowRulers", Family::kViewMode, 89, 0, nullptr},
    {"OnePageAcross", Family::kViewMode, 136, 0, nullptr},
    {"TwoPagesAcross", Family::kViewMode, 137, 0, nullptr},
    {"FourPagesAcross", Family::kViewMode, 138, 0, nullptr},
    {"Document", Family::kDialog, 0, 0, nullptr},
    {"Font", Family::kFormatDialog, 72, 0, kClaimsActive},
    {"Paragraph", Family::kFormatDialog, 73, 0, kClaimsActive},
    {"Tabs", Family::kFormatDialog, 74, 0, kClaimsActive},
    {"StyleSheets", Family::kDialog, 0, 0, kClaimsActive},
    {"BulletFormat", Family::kBlockDialog, 0, 0, kClaimsActive},
    {"Find", Family::kDialog, 0, 0, kClaimsActive},
    {"FindAgain", Family::kText, 52, 0, kClaimsActive},
    {"Insert", Family::kDialog, 0, 0, kClaimsActive},
    {"SpellCheck", Family::kDialog, 0, 0, kClaimsActive},
    {"AutoCorrect", Family::kDialog, 0, 0, kClaimsActive},
    {"Thesaurus", Family::kDialog, 0, 0, kClaimsActive},
    {"Statistics", Family::kDialog, 0, 0, kClaimsActive},
    {"Sort", Family::kDialog, 0, 0, kClaimsActive},
    {"CreateList", Family::kIndexList, 3, 0, kClaimsActive},
    {"CreateIndex", Family::kIndexList, 1, 0, kClaimsActive},
    {"SortAscending", Family::kText, 145, 0, nullptr},
    {"SortDescending", Family::kText, 146, 0, nullptr},
    {"SetFont", Family::kUndoable, 143, 0, nullptr},
    {"SetFontSize", Family::kUndoable, 144, 0, nullptr},
    {"SizeUp", Family::kText, 129, 0, kClaimsActive},
    {"SizeDown", Family::kText, 130, 0, kClaimsActive},
    {"SwapCase", Family::kText, 132, 0, kClaimsActive},
    {"SwapCharacters", Family::kText, 133, 0, kClaimsActive},
    {"LeftJustify", Family::kUndoable, 117, 0, kClaimsActive},
    {"RightJustify", Family::kUndoable, 118, 0, kClaimsActive},
    {"CentreJustify", Family::kUndoable, 119, 0, kClaimsActive},
    {"FullJustify", Family::kUndoable, 120, 0, kClaimsActive},
    {"SingleSpace", Family::kUndoable, 121, 0, kClaimsActive},
    {"DoubleSpace", Family::kUndoable, 122, 0, kClaimsActive},
    {"SmallCaps", Family::kUndoable, 158, 0, kClaimsActive},
    {"FastFormat", Family::kText, 131, 0, kClaimsActive},
    {"BulletPoint", Family::kUndoable, 155, 0, kClaimsActive},
    {"HangingIndent", Family::kUndoable, 165, 0, kClaimsActive},
    {"IndentRight", Family::kUndoable, 156, 0, kClaimsActive},
    {"IndentLeft", Family::kUndoable, 157, 0, kClaimsActive},
    {"Plain", Family::kStyle, 76, 0, kClaimsStyle},
    {"Bold", Family::kStyle, 77, 1, kClaimsStyle},
    {"Italic", Family::kStyle, 78, 2, kClaimsStyle},
    {"Underline", Family::kStyle, 79, 4, kClaimsStyle},
    {"Superscript", Family::kStyle, 80, 8, kClaimsStyle},
    {"Subscript", Family::kStyle, 81, 16, kClaimsStyle},
    {"MarkersChanged", Family::kUndoable, 169, 0, nullptr},
    {"Typing", Family::kTyping, kTextTyping, 0, kClaimsTyping},
    {"DataChange", Family::kDataChange, kTextDataChange, 0, nullptr},
    {"AutoCorrection", Family::kNull, 0, 0, nullptr},
};
// The second list.
constexpr CommandRow kCleanScreen = {"CleanScreen", Family::kCleanScreen, 0, 0, nullptr};

// A family listed here is registered with kKeepNameUndoable and gets at least a TextStep of undo
// data from StepSize. Its handler must then deal with the undo and free messages, or the record
// held in the step is never released.
bool Undoable(Family f) {
  return f == Family::kUndoable || f == Family::kStyle || f == Family::kTyping || f == Family::kDataChange ||
         f == Family::kFormatDialog;
}

// The undo data of text commands: the frame, the code and the undo record
// the frame left in the world's pending slot.
using TextStep = TextUndoStepData;

// The TextStep must stay the first member, because RunText, UndoText and FreeText cast the step
// data straight to TextStep. length leaves out the terminator and never exceeds kTypingStepMax;
// the extra byte in typed is for that terminator.
struct TypingStep {
  TextStep text;
  int32_t closed;
  int32_t length;
  char typed[kTypingStepMax + 1];
};

struct AttributeUndo {
  int32_t slot;
  int32_t old;  // first 32-bit word of the old value
  uint32_t type;
};

// The step has two shapes, told apart by moves. If moves is set, object is null and count is the
// number of moved items; otherwise object is the changed object and count is the number of
// entries. The step owns whichever block it holds until the free message.
struct DataChangeStep {
  Object* object;
  int32_t code;
  int32_t count;
  AttributeUndo* entries;  // _MemNew block
  ObjectMoveItem* moves;   // a selection move (object null): _MemNew block
};

// The link between a definition and its row is the name alone, compared exactly, so a command
// renamed in only one place stops being handled. Null comes back for a null or unnamed definition
// and for commands outside both tables.
const CommandRow* RowOf(const CommandDef* def) {
  if (!def || !def->name) return nullptr;
  for (const CommandRow& row : kCommands)
    if (std::strcmp(row.name, def->name) == 0) return &row;
  return std::strcmp(kCleanScreen.name, def->name) == 0 ? &kCleanScreen : nullptr;
}

DocWorld* WorldOf(void* self) { return static_cast<DocWorld*>(self); }

void ReportState(void* document, const CommandDef* def, intptr_t state) {
  HostServiceFunc(document, kHostCommandStateOp, reinterpret_cast<intptr_t>(def), state,
                  def ? def->name : "");
}

// The claiming definition of a message 34 (null for a typing step).
const CommandDef* Claimer(void* pointer) {
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  return delivery ? delivery->claimer : nullptr;
}

// Returns 1 without a text object, otherwise the answer of the frame, where 0 means success. With
// keep set, a successful command hands its undo record from world->pending_undo to the step, and
// the slot is cleared so that the record has one owner. A failed command leaves the step's data
// untouched.
int32_t RunText(DocWorld* world, UndoStep* step, int32_t code, intptr_t argument, bool keep) {
  Object* text = world ? DocGetTextObject(world) : nullptr;
  if (!text) return 1;
  int32_t answer = SendObject(text, KROMsgTextCommand, reinterpret_cast<void*>(argument), code);
  if (!answer && keep && step) {
    auto* data = static_cast<TextStep*>(UndoStepData(step));
    data->object = text;
    data->code = code;
    data->record = world->pending_undo;
    world->pending_undo = nullptr;
  }
  return answer;
}

void FreeText(UndoStep* step);

// A step without an object has nothing to undo and answers 1. The host's change counter hears of
// the undo only after the text object has accepted it, so a failed undo does not alter the count.
int32_t UndoText(DocWorld* world, UndoStep* step) {
  auto* data = static_cast<TextStep*>(UndoStepData(step));
  if (!data->object) return 1;
  int32_t answer = SendObject(data->object, kMsgTextUndo, data, data->code);
  if (!answer) HostServiceFunc(world, kHostChangeCounter, 0, kChangeUndone);
  return answer;
}

// The object pointer doubles as the mark that a record is still held. Clearing it makes a second
// call do nothing, and makes a later UndoText answer 1 instead of using a freed record.
void FreeText(UndoStep* step) {
  auto* data = static_cast<TextStep*>(UndoStepData(step));
  if (data->object) SendObject(data->object, kMsgTextFreeUndo, data, data->code);
  data->object = nullptr;
}

// StyleField returns this same byte for 'Styl', so the check marks of the style commands and the
// answers to event queries come from one place.
uint8_t& StyleByte(DocWorld* world) { return world->format_state[0]; }

int32_t StyleMsg(DocWorld* world, const CommandRow& row, int32_t message, void* pointer, intptr_t argument) {
  switch (message) {
    case KROMsgEvent: {
      const CommandDef* def = Claimer(pointer);
      if (!DocGetTextObject(world)) {
        ReportState(world, def, kStateDisabled);
        return 0;
      }
      const uint8_t style = StyleByte(world);
      // "Plain" counts as checked when bold (1), italic (2) and underline (4) are all off; the
      // superscript and subscript bits are ignored. With a style byte of 8, both "Plain" and
      // "Superscript" show a check mark.
      const bool checked = row.bit == 0 ? (style & (1 | 2 | 4)) == 0 : (style & row.bit) != 0;
      ReportState(world, def, checked ? kStateChecked : 0);
      return 0;
    }
    case KROMsgCommandExecute: {
      if (!DocGetTextObject(world)) return 1;
      uint8_t style = StyleByte(world);
      int32_t bit = row.bit;
      if (bit == 0) {
        // Only the bits 1, 2 and 4 are cleared, so text that is superscript or subscript stays so:
        // 8 + 1 = 9 becomes 8.
        style &= static_cast<uint8_t>(~(1 | 2 | 4));
      } else {
        // A style command toggles its bit, and superscript (8) and subscript (16) exclude each
        // other. From style 8, "Subscript" gives 8 ^ 16 = 24, then the 8 is cleared and 16
        // remains. Running it again gives 0.
        style ^= static_cast<uint8_t>(bit);
        if ((style & bit) && bit == 8) style &= static_cast<uint8_t>(~16);
        if ((style & bit) && bit == 16) style &= static_cast<uint8_t>(~8);
        // What goes to the text object is the new state of this one style: the bit itself when it
        // has just been turned on, 0 when it has been turned off. "Plain" sends 0 as well.
        bit = style & bit;
      }
      StyleByte(world) = style;
      int32_t state = style;
      EventSetState(world, kEvStyl, &state);
      (void)argument;
      return RunText(world, static_cast<UndoStep*>(pointer), row.code, bit, true);
    }
    case KROMsgCommandUndo:
      return UndoText(world, static_cast<UndoStep*>(pointer));
    case KROMsgCommandFreeStep:
      FreeText(static_cast<UndoStep*>(pointer));
      return 0;
    default:
      return 0;
  }
}

// Text that does not fit is cut without an error: with room for 3 characters, "hello" adds "hel".
// length must not be above kTypingStepMax on entry, because a negative difference would turn into
// a huge size_t.
void AppendTyped(TypingStep* data, const char* text) {
  if (!text) return;
  const size_t room = static_cast<size_t>(kTypingStepMax - data->length);
  const size_t n = std::min(std::strlen(text), room);
  std::memcpy(data->typed + data->length, text, n);
  data->length += static_cast<int32_t>(n);
  data->typed[data->length] = '\0';
}

// One typing step grows over several messages. Execute starts it with the first text, CloseStep
// offers it more text to join, and the event message closes it against further joining. For
// Execute and CloseStep, argument is the address of a C string.
int32_t TypingMsg(DocWorld* world, int32_t message, void* pointer, intptr_t argument) {
  auto* step = static_cast<UndoStep*>(pointer);
  switch (message) {
    case KROMsgCommandExecute: {
      // The typed characters are copied only after the frame has accepted them, so a failed
      // command leaves the step's text buffer as it was.
      if (int32_t answer = RunText(world, step, kTextTyping, argument, true)) return answer;
      AppendTyped(static_cast<TypingStep*>(UndoStepData(step)), reinterpret_cast<const char*>(argument));
      return 0;
    }
    case KROMsgCommandCloseStep: {
      if (!step) return 1;
      auto* data = static_cast<TypingStep*>(UndoStepData(step));
      Object* text = DocGetTextObject(world);
      // An answer of 1 refuses the join. That happens when the current text object is another one
      // than the step's, when the step was closed by an event, or when its buffer is already full.
      if (!text || text != data->text.object || data->closed || data->length >= kTypingStepMax) return 1;
      // The joined typing updates the step's own record through the slot.
      void* held = world->pending_undo;
      // The frame works on the record it finds in pending_undo, so the step's record is lent to
      // that slot for the call. Whatever was in the slot is kept in held and put back afterwards.
      world->pending_undo = data->text.record;
      const int32_t answer =
          SendObject(text, KROMsgTextCommand, reinterpret_cast<void*>(argument), kTextTypingJoin);
      // The record is read back before the answer is tested, because the frame may have left a
      // different one in the slot even when it failed. Returning earlier would also leave the
      // step's record in the slot.
      data->text.record = world->pending_undo;
      world->pending_undo = held;
      if (answer) return answer;
      AppendTyped(data, reinterpret_cast<const char*>(argument));
      return 0;
    }
    case KROMsgEvent: {
      // 'TYDO': the pending typing step (when the newest step is one) closes.
      // Without one the core hands a delivery record, whose first word is the
      // document; a step's is its list link.
      auto* delivery = static_cast<KROEventDelivery*>(pointer);
      if (step && delivery->document != world) static_cast<TypingStep*>(UndoStepData(step))->closed = 1;
      return 0;
    }
    case KROMsgCommandUndo:
      return UndoText(world, step);
    case KROMsgCommandFreeStep:
      FreeText(step);
      return 0;
    default:
      return 0;
  }
}

// Tells whether a changed slot is worth keeping for undo. Lines and Béziers have ranges of their
// own and return before the general rule, so slot 2 of a 'LINE' is not kept, while slot 2 of a
// 'CIRC' is. Slot 9 counts only for circles and polygons.
bool MattersForUndo(uint32_t type, int32_t slot) {
  if (type == kTypeLine) return slot >= 11 && slot <= 14;
  if (type == kTypeBezier) return slot >= 8 && slot <= 13;
  if (slot >= 0 && slot <= 3) return true;
  return slot == 9 && (type == kTypeCircle || type == kTypePolygon);
}

// Keeps and restores the old values of changed objects. Execute builds the step from the change
// record in argument, undo writes the old values back, and the free message releases the block. A
// step that holds moves is finished in the first branch, so the undo and free cases further down
// deal only with attribute entries.
int32_t DataChangeMsg(DocWorld* world, int32_t message, void* pointer, intptr_t argument) {
  auto* step = static_cast<UndoStep*>(pointer);
  // The pointer is a step only for the step messages.
  auto* data = step ? static_cast<DataChangeStep*>(UndoStepData(step)) : nullptr;
  if (data && (message == KROMsgCommandUndo || message == KROMsgCommandFreeStep) && data->moves) {
    // One step for a whole selection move.
    if (message == KROMsgCommandUndo) return SelectionMoveUndo(world, data->moves, data->count);
    if (message == KROMsgCommandFreeStep) {
      void* block = data->moves;
      _MemDelete(&block, 0);
      data->moves = nullptr;
      data->count = 0;
      return 0;
    }
    return 0;
  }
  switch (message) {
    case KROMsgCommandExecute: {
      auto* record = reinterpret_cast<KROChangeRecord*>(argument);
      // A change record without an object marks a selection move, and the same address is then
      // read as an ObjectMoveRecord. The object must therefore be tested before any other field is
      // used.
      if (record && !record->object) {
        auto* move = reinterpret_cast<ObjectMoveRecord*>(argument);
        if (!data || move->count <= 0 || !move->items) return 0;
        void* block = nullptr;
        const uint32_t bytes = static_cast<uint32_t>(move->count) * sizeof(ObjectMoveItem);
        // The items are copied into a block that belongs to the step, and the step's fields are
        // set only once the allocation has succeeded. On failure the error goes back and moves is
        // not set here.
        if (int32_t err = _MemNew(&block, bytes)) return err;
        std::memcpy(block, move->items, bytes);
        data->object = nullptr;
        data->code = kTextDataChange;
        data->count = move->count;
        data->moves = static_cast<ObjectMoveItem*>(block);
        return 0;
      }
      // moves must be null for an attribute change, since the undo and free messages test it first
      // and would otherwise treat the step as a selection move.
      if (data) data->moves = nullptr;
      if (!record || !record->object) return 0;
      Object* o = record->object;
      std::vector<AttributeUndo> entries;
      for (SListNode* n = SListFirst(&record->changes); n; n = SListNext(n)) {
        // The cast from list node to item holds only while the node is the first member of
        // KROChangeItem.
        auto* item = reinterpret_cast<KROChangeItem*>(n);
        // Items without an old value are left out too, as there would be nothing to write back.
        if (!MattersForUndo(o->def->id, item->slot) || !item->old) continue;
        AttributeUndo entry{item->slot, 0, o->def->id};
        std::memcpy(&entry.old, item->old, sizeof entry.old);
        entries.push_back(entry);
      }
      data->object = o;
      data->code = kTextDataChange;
      // If none of the changes matters for undo, no block is allocated, and the command still
      // succeeds.
      if (entries.empty()) return 0;
      void* block = nullptr;
      if (int32_t err = _MemNew(&block, static_cast<uint32_t>(entries.size() * sizeof(AttributeUndo))))
        return err;
      std::memcpy(block, entries.data(), entries.size() * sizeof(AttributeUndo));
      data->entries = static_cast<AttributeUndo*>(block);
      data->count = static_cast<int32_t>(entries.size());
      return 0;
    }
    case KROMsgCommandUndo: {
      Object* o = data->object;
      if (!o) return 1;
      const uint8_t flags = o->flags;
      // The flag is raised while the old values are written back, so that AttributeChange sees the
      // object as one whose changes are not to be recorded for undo. The earlier flags are kept to
      // restore the bit afterwards.
      o->flags |= kObjectNoUndo;
      int32_t answer = 0;
      // The loop stops at the first change that fails and returns its answer; entries already
      // restored stay restored. Slots that the object's definition does not have, or that hold no
      // value now, are passed over.
      for (int32_t i = 0; i < data->count && !answer; ++i) {
        const AttributeUndo& entry = data->entries[i];
        if (entry.slot >= o->def->attribcount || !o->slots[entry.slot]) continue;
        Attribute* a = KROAttrFromValue(o->slots[entry.slot]);
        // AttributeChange is given a whole value, but the step holds only the first four bytes of
        // the old one. The buffer therefore starts as the current value and has its front
        // overwritten: of a 12-byte value, bytes 0 to 3 are old and 4 to 11 are current. A 2-byte
        // value takes just two bytes.
        std::vector<unsigned char> value(a->def->datasize);
        std::memcpy(value.data(), a->value, value.size());
        std::memcpy(value.data(), &entry.old, std::min(value.size(), sizeof entry.old));
        answer = AttributeChange(a, value.data(), nullptr);
      }
      // Only the kObjectNoUndo bit goes back to its former state. Writing back the saved flags as
      // a whole would lose other bits changed during the undo.
      o->flags = static_cast<uint8_t>((o->flags & ~kObjectNoUndo) | (flags & kObjectNoUndo));
      return answer;
    }
    case KROMsgCommandFreeStep: {
      void* block = data->entries;
      if (block) _MemDelete(&block, 0);
      data->entries = nullptr;
      data->count = 0;
      return 0;
    }
    default:
      return 0;
  }
}

// The type of pointer depends on the message: a delivery record for an event, an UndoStep for the
// four step messages. Both lead to the command definition and from there to its row. For other
// messages pointer is not touched, no row is found and the answer is 0.
int32_t CommandMsg(void* self, int32_t message, void* pointer, intptr_t argument) {
  DocWorld* world = WorldOf(self);
  const CommandDef* def = nullptr;
  if (message == KROMsgEvent) {
    def = Claimer(pointer);
  } else if (message == KROMsgCommandExecute || message == KROMsgCommandUndo ||
             message == KROMsgCommandFreeStep || message == KROMsgCommandCloseStep) {
    def = pointer ? static_cast<UndoStep*>(pointer)->command : nullptr;
  }
  const CommandRow* row = RowOf(def);
  if (!row) return 0;
  switch (row->family) {
    case Family::kText:
      if (message == KROMsgEvent) {
        // "Repeat" hears the events of the definitions before it; it stays
        // disabled while there is nothing to repeat.
        const bool nothing =
            def == RepeatCommand() && world && world->owner && world->owner->repeat.kind == 0;
        // The same state serves both conditions: a text object must exist, and for "Repeat" there
        // must also be something to repeat.
        ReportState(world, def, DocGetTextObject(world) && !nothing ? 0 : kStateDisabled);
        return 0;
      }
      if (message == KROMsgCommandExecute)
        return RunText(world, static_cast<UndoStep*>(pointer), row->code, argument, false);
      return 0;
    case Family::kUndoable:
      if (message == KROMsgEvent) {
        ReportState(world, def, DocGetTextObject(world) ? 0 : kStateDisabled);
        return 0;
      }
      if (message == KROMsgCommandExecute)
        return RunText(world, static_cast<UndoStep*>(pointer), row->code, argument, true);
      if (message == KROMsgCommandUndo) return UndoText(world, static_cast<UndoStep*>(pointer));
      if (message == KROMsgCommandFreeStep) FreeText(static_cast<UndoStep*>(pointer));
      return 0;
    case Family::kStyle:
      return StyleMsg(world, *row, message, pointer, argument);
    case Family::kViewMode:
      if (message == KROMsgEvent) {
        ReportState(world, def, 0);
        return 0;
      }
      if (message != KROMsgCommandExecute || !world) return 0;
      // "Zoom100" with an argument only tells its listeners of the zoom.
      if (row->code == kModeZoom100 && argument != 0) return EventsRaise(world, kEvZoom, 0);
      return ViewModeCommand(world->owner, row->code);
    default:
      return 0;
  }
}

int32_t TypingCommandMsg(void* self, int32_t message, void* pointer, intptr_t argument) {
  return TypingMsg(WorldOf(self), message, pointer, argument);
}

int32_t DataChangeCommandMsg(void* self, int32_t message, void* pointer, intptr_t argument) {
  return DataChangeMsg(WorldOf(self), message, pointer, argument);
}

// --- Events ------------------------------------------------------------------

intptr_t* DocumentValue(DocWorld* world, const EventDef* event) {
  // Events registered without a variable have no slot, and null then sends EventMsg on to the
  // fields of the world.
  if (!world || !event || event->varslot == kEventNoVariable) return nullptr;
  auto* values = static_cast<intptr_t*>(world->host_blocks[0]);
  // The slot is checked against the real size of the block, with one added because the whole value
  // must fit. With 8-byte values, slot 3 needs (3 + 1) * 8 = 32 bytes, so a 24-byte block gives
  // null.
  if (!values || (size_t(event->varslot) + 1) * sizeof(intptr_t) > _MemSize(values)) return nullptr;
  return &values[event->varslot];
}

// Null means that the event is not backed by a style byte. EventMsg relies on this both to refuse
// a set and to look elsewhere for the answer to a query.
uint8_t* StyleField(DocWorld* world, uint32_t id) {
  switch (id) {
    case kEvStyl:
      return &world->format_state[0];
    case kEvSCap:
      return &world->format_state[1];
    case kEvFFor:
      return &world->fast_format;
    case kEvJust:
      return &world->format_state[2];
    case kEvLSpc:
      return &world->format_state[3];
    default:
      return nullptr;
  }
}

// A nonzero value asks to set the state from record->value, and zero asks to read it into the same
// place. Only the events known to StyleField can be set; for the others a set answers 1.
int32_t EventMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message != KROMsgEventState || !pointer) return 0;
  DocWorld* world = WorldOf(self);
  auto* record = static_cast<KROEventStateRecord*>(pointer);
  const EventDef* event = record->event;
  if (!world || !event || !record->value) return 1;
  const uint32_t id = event->id;
  if (value != 0) {
    uint8_t* field = StyleField(world, id);
    if (!field) return 1;
    // Setting the value already held raises no event, so listeners are told only of real changes.
    // Comparison and storage both use the low byte, so 257 counts as 1.
    if (*field != static_cast<uint8_t>(*record->value)) {
      *field = static_cast<uint8_t>(*record->value);
      EventsRaise(world, id, 0);
    }
    return 0;
  }
  int32_t& out = *record->value;
  // The order of the sources matters: style bytes come first, then event variables, which serve
  // 'Zoom', 'Font' and 'FSiz', and then single fields of the world. An event that matches none of
  // them reads as 0.
  if (uint8_t* field = StyleField(world, id)) {
    out = *field;
  } else if (intptr_t* v = DocumentValue(world, event)) {
    out = static_cast<int32_t>(*v);
  } else if (id == kEvSave) {
    out = world->change_counter != 0;
  } else if (id == kEvSelc) {
    out = world->selected_count;
  } else if (id == kEvActO) {
    out = world->active != nullptr;
  } else if (id == kEvLock) {
    out = world->locked_count;
  } else if (id == kEvTab) {
    out = world->tab_type;
  } else {
    out = 0;
  }
  return 0;
}

// --- The lists -----------------------------------------------------------------

std::vector<TagItem>& MainList() {
  // The address of this list's data is passed to KRORegister, so nothing may be added after
  // BuildLists has filled it, as growth could move the items.
  static std::vector<TagItem> list;
  return list;
}
// The commands before the events they claim.
std::vector<TagItem>& UnregistrationList() {
  static std::vector<TagItem> list;
  return list;
}
// Sized for one command: AddCommand writes four tags, or five with claims, and TagEnd follows.
// "CleanScreen" has no claims and uses five of the six places; a second command here would need a
// larger array.
TagItem g_second_list[6];

// The message functions of the commands that run a block dialog.
MsgFunc BlockDialogHandler(const char* name) {
  static const struct {
    const char* name;
    MsgFunc handler;
  } kHandlers[] = {{"Notes", &NotesCommandMsgFunc},
                   {"InsertBookmark", &InsertBookmarkCommandMsgFunc},
                   {"SetPassword", &SetPasswordCommandMsgFunc},
                   {"EnterPassword", &EnterPasswordCommandMsgFunc},
                   {"BulletFormat", &BulletFormatCommandMsgFunc},
                   {"InsertSymbol", &InsertSymbolCommandMsgFunc}};
  for (const auto& h : kHandlers)
    if (std::strcmp(h.name, name) == 0) return h.handler;
  // A kBlockDialog row whose name is not in the list above gets the handler that reports the
  // command as disabled and refuses to run it.
  return &PendingMsgFunc;
}

MsgFunc HandlerOf(const CommandRow& row) {
  switch (row.family) {
    case Family::kPending:
      return &PendingMsgFunc;
    case Family::kDialog:
      return &DialogCommandMsgFunc;
    case Family::kIndexList: {
      constexpr MsgFunc kIndexListFuncs[] = {&InsertIndexEntryCommandMsgFunc, &CreateIndexCommandMsgFunc,
                                             &InsertListEntryCommandMsgFunc, &CreateListCommandMsgFunc};
      // The row's code is the index, so the order of the array must match the codes in kCommands:
      // 0 inserts an index entry, 1 creates an index, 2 inserts a list entry and 3 creates a list.
      // The index is not checked, so a new row must stay within 0 to 3.
      return kIndexListFuncs[row.code];
    }
    case Family::kBlockDialog:
      return BlockDialogHandler(row.name);
    case Family::kFormatDialog:
      return row.code == kUndoKindFont        ? &FontCommandMsgFunc
             : row.code == kUndoKindParagraph ? &ParagraphCommandMsgFunc
                                              : &TabsCommandMsgFunc;
    case Family::kCleanScreen:
      return &CleanScreenMsgFunc;
    case Family::kTyping:
      return &TypingCommandMsg;
    case Family::kDataChange:
      return &DataChangeCommandMsg;
    case Family::kNull:
      return &NullMsgFunc;
    default:
      return &CommandMsg;
  }
}

// The sizes must match the structures that the handlers cast the step data to. "Bold" gets a
// TextStep and "Typing" the larger TypingStep, while "CopyFormat" cannot be undone and gets 0.
uint32_t StepSize(Family f) {
  switch (f) {
    case Family::kTyping:
      return sizeof(TypingStep);
    case Family::kDataChange:
      return sizeof(DataChangeStep);
    default:
      return Undoable(f) ? sizeof(TextStep) : 0;
  }
}

// The KRORegCommand tag opens the entry and the tags after it describe that command, so it has to
// come first. The claims tag is left out, not sent as null, when a row has no claims.
void AddCommand(std::vector<TagItem>& list, const CommandRow& row) {
  list.push_back({KRORegCommand, reinterpret_cast<TagData>(row.name)});
  list.push_back({KRORegFlags, Undoable(row.family) ? kKeepNameUndoable : kKeepName});
  list.push_back({KRORegMsgFunc, reinterpret_cast<TagData>(HandlerOf(row))});
  list.push_back({KRORegDataSize, StepSize(row.family)});
  if (row.claims) list.push_back({KRORegClaims, reinterpret_cast<TagData>(row.claims)});
}

void BuildLists() {
  std::vector<TagItem>& list = MainList();
  // The lists are built once. A later registration uses them again, which keeps the stored
  // pointers valid and avoids doubled entries.
  if (!list.empty()) return;
  // An event marked null has no state to query and gets NullMsgFunc. One marked variable gets a
  // value slot that starts at initial, as 'Zoom' does with 100 percent.
  struct EventRow {
    uint32_t id;
    bool null;
    bool variable;
    intptr_t initial;
  };
  const EventRow events[] = {
      {kEvActD, true, false, 0},  {kEvSave, false, false, 0}, {kEvZoom, false, true, kZoomDefault},
      {kEvSelc, false, false, 0}, {kEvActO, false, false, 0}, {kEvLock, false, false, 0},
      {kEvNSel, true, false, 0},  {kEvMode, true, false, 0},  {kEvFont, false, true, 0},
      {kEvFSiz, false, true, 0},  {kEvStyl, false, false, 0}, {kEvSCap, false, false, 0},
      {kEvFFor, false, false, 0}, {kEvJust, false, false, 0}, {kEvLSpc, false, false, 0},
      {kEvTab, false, false, 0},  {kEvTYDO, true, false, 0},
  };
  list.push_back({KRORegVersion, kDefVersion});
  // The events go in before the commands, whose claims refer to them by id.
  for (const EventRow& e : events) {
    list.push_back({KRORegEvent, e.id});
    list.push_back({KRORegMsgFunc, reinterpret_cast<TagData>(e.null ? &NullMsgFunc : &EventMsg)});
    if (e.variable) list.push_back({KRORegVariable, e.initial});
  }
  for (const CommandRow& row : kCommands) AddCommand(list, row);
  std::vector<TagItem>& gone = UnregistrationList();
  gone.push_back({KRORegCommand, reinterpret_cast<TagData>(kCleanScreen.name)});
  for (const CommandRow& row : kCommands)
    gone.push_back({KRORegCommand, reinterpret_cast<TagData>(row.name)});
  for (const EventRow& e : events) gone.push_back({KRORegEvent, e.id});
  gone.push_back({TagEnd, 0});
  std::vector<TagItem> second;
  AddCommand(second, kCleanScreen);
  second.push_back({TagEnd, 0});
  // The local vector ends with this function, but the main list keeps a pointer to the tags, so
  // they are copied to static storage.
  std::copy(second.begin(), second.end(), g_second_list);
  // TagContinue takes the place of an end tag here: reading goes on in g_second_list, and the
  // TagEnd there closes both lists.
  list.push_back({TagContinue, reinterpret_cast<TagData>(g_second_list)});
}

constexpr int kMaxProgramLists = 8;
ProgramList g_lists[kMaxProgramLists];
int g_list_count = 0;
// Counts the lists passed so far during registration, so that ProgramCommandsUnregister knows
// where to start going backwards.
int g_lists_registered = 0;
CommandDef* g_repeat = nullptr;

const char* ProgramText(uint32_t number) { return Message(ProgramCatalogueHandle(), number); }

// What the dialogs, whose commands join the main list, need of the shell.
void DialogServicesInstall() {
  DialogServices services;
  services.text_object = &DocGetTextObject;
  services.next_text_object = &DocNextTextObject;
  services.find_frame = &DocFindFrame;
  services.execute_by_name = &DocCommandExecuteByName;
  services.program_text = &ProgramText;
  services.flash = &AppFlash;
  services.report_error = [](DocWorld* world, int32_t code) {
    ErrReportCode(code, 0, world ? world->owner : nullptr);
  };
  services.update_scroll_bars = [](DocRecord* record) {
    if (record->host.layout) ViewUpdateScrollBars(record->host.layout, record);
  };
  services.import_styles = &DocReadImportStylesFrom;
  DialogSetServices(&services);
}

}  // namespace

// Fills the table of calls through which the dialogs reach bookmarks, index entries, list
// definitions, styles and the application record. ProgramCommandsRegister runs it after the main
// list is in place and before the additional lists are added.
void DialogRecordCallsInstall() {
  DialogRecordCalls calls;
  calls.bookmark_new = &BookmarkNew;
  calls.bookmark_find = &BookmarkFind;
  calls.bookmark_find_by_id = &BookmarkFindById;
  calls.bookmark_free_id = &BookmarkFreeId;
  calls.bookmark_delete = &BookmarkDelete;
  calls.note_bookmark_set_number = &NoteBookmarkSetNumber;
  calls.index_entry_new = &IndexEntryNew;
  calls.marker_collect_entries = &MarkerCollectEntries;
  calls.marker_entries_free = &MarkerEntriesFree;
  calls.list_def_new = &ListDefNew;
  calls.list_def_find = &ListDefFind;
  calls.list_def_free_number = &ListDefFreeNumber;
  calls.list_def_purge = &ListDefPurge;
  calls.list_def_clear_marks = &ListDefClearMarks;
  calls.list_entry_add = &ListEntryAdd;
  calls.marker_ref_add = &MarkerRefAdd;
  calls.marker_ref_release = &MarkerRefRelease;
  calls.style_free = &StyleFree;
  calls.style_list_clear = &StyleListClear;
  calls.style_list_copy = &StyleListCopy;
  calls.style_unique_name = &StyleUniqueName;
  calls.style_apply = &StyleApply;
  calls.app_record = &TheAppRecord;
  DialogSetRecordCalls(&calls);
}

// Serves as the handler wherever a registration needs one but there is nothing to do: the events
// without state and the "AutoCorrection" command.
int32_t NullMsgFunc(void*, int32_t, void*, intptr_t) { return 0; }

// The count is held within the array, so 12 lists become the first 8 and -1 becomes none. The
// lists should not be changed while registered, because ProgramCommandsUnregister calls the remove
// functions stored here at that time.
void ProgramListsSet(const ProgramList* lists, int count) {
  g_list_count = std::clamp(count, 0, kMaxProgramLists);
  for (int i = 0; i < g_list_count; ++i) g_lists[i] = lists[i];
}

CommandDef* RepeatCommand() { return g_repeat; }

// Tells the host the state of "Repeat" directly, without waiting for an event to reach the
// command. A repeat kind of 0 means that there is nothing to repeat, the same test that CommandMsg
// makes.
void RepeatUpdateState(DocRecord* document) {
  if (!document) return;
  const intptr_t state = document->repeat.kind != 0 ? 0 : kRequestDisable;
  HostServiceFunc(document->world, kHostCommandState, reinterpret_cast<intptr_t>(g_repeat), state, "Repeat");
}

int32_t ProgramCommandsRegister() {
  BuildLists();
  if (int32_t err = KRORegister(TagContinue, reinterpret_cast<TagData>(MainList().data()))) return err;
  DialogServicesInstall();
  DialogRecordCallsInstall();
  // The lookup works only after the main list has been registered. Until then, and again after
  // unregistration, RepeatCommand returns null.
  g_repeat = CommandFindDef("Repeat");
  for (g_lists_registered = 0; g_lists_registered < g_list_count; ++g_lists_registered) {
    const ProgramList& l = g_lists[g_lists_registered];
    if (!l.add) continue;
    if (int32_t err = l.add()) {
      // The counter still stands at the list that failed, so only those before it are removed. If
      // the list at index 2 fails, the lists 1 and 0 are taken down, followed by the main list,
      // and the caller gets the error.
      ProgramCommandsUnregister();
      return err;
    }
  }
  return 0;
}

void ProgramCommandsUnregister() {
  // Later lists go first, and all of them before the main list, so that what they build on is
  // still there. Lists without an add function are counted as well, so their remove function runs
  // if they have one.
  for (int i = g_lists_registered - 1; i >= 0; --i)
    if (g_lists[i].remove) g_lists[i].remove();
  // Setting the count to zero keeps a second call from running the remove functions again.
  g_lists_registered = 0;
  if (!UnregistrationList().empty())
    KROUnregister(TagContinue, reinterpret_cast<TagData>(UnregistrationList().data()));
  g_repeat = nullptr;
  DialogSetServices(nullptr);
}

// While fast format is on, any other command first runs "FastFormat" and only then itself. The
// name test keeps "FastFormat" from being run twice when it is the command asked for. The answer
// of that first run is not used; the caller gets the answer of its own command.
int32_t DocCommandExecute(DocWorld* world, CommandDef* command, intptr_t argument) {
  if (!command) return 1;
  if (world && world->fast_format && std::strcmp(command->name, "FastFormat") != 0)
    CommandExecuteByName(world, "FastFormat", 0);
  return CommandExecute(world, command, argument);
}

// A null or unknown name answers 1, like a null command in DocCommandExecute. Going through that
// function makes commands run by name follow the same fast format rule.
int32_t DocCommandExecuteByName(DocWorld* world, const char* name, intptr_t argument) {
  CommandDef* command = name ? CommandFindDef(name) : nullptr;
  return command ? DocCommandExecute(world, command, argument) : 1;
}

}  // namespace scrivane
