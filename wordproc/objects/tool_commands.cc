/*
 * Registers the tool, ordering and information commands and keeps track of the current drawing
 * tool. Choosing a tool goes from ShowDrawingTools to ToolSelect, which creates an object of the
 * tool's type and keeps it in the world as tool_object. ToolCurrentIndex then works the tool
 * number out from the world and stores it in g_current_tool, which is shared by all worlds.
 * ToolSelect raises the Mode event, one of those that ShowDrawingTools claims in order to refresh
 * that number.
 */
#include "wordproc/objects/tool_commands.h"

#include <iterator>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/order_commands.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection_mouse.h"

using namespace scrivane::objects;

namespace {

constexpr uint32_t kEvSelc = KROFourCC("Selc");
constexpr uint32_t kEvActD = KROFourCC("ActD");
constexpr uint32_t kEvActO = KROFourCC("ActO");
constexpr uint32_t kEvMode = KROFourCC("Mode");
constexpr uint32_t kKeepName = KROCommandKeepName;
// Makes ToolSelect release the active object even when no new tool is given.
constexpr int32_t kReleaseActive = 4;

// The position sets the tool number, counted from 1, so reordering this table changes what a
// ShowDrawingTools argument selects.
constexpr uint32_t kToolTypes[kToolCount] = {
    KROFourCC("LINE"), KROFourCC("RECT"), KROFourCC("RRCT"), KROFourCC("CIRC"), KROFourCC("ELLP"),
    KROFourCC("POLY"), KROFourCC("RPOL"), KROFourCC("BEZR"), KROFourCC("FRHD"), KROFourCC("PTXT"),
    KROFourCC("QMTF"), KROFourCC("PICT"), KROFourCC("TABL")};

// Claim lists end with a zero pair. They reach the registration table through ClaimsIfRegistered
// in ToolCommandsRegister.
constexpr KROEventClaim kClaimsSelection[] = {{kEvSelc, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsMode[] = {{kEvActO, 0}, {kEvMode, 0}, {kEvActD, 0}, {0, 0}};

// 0 means no tool and 1 upward is a place in kToolTypes. -1 is the value after registration, and
// also stands for an active object or a tool type outside the table.
int32_t g_current_tool = -1;
MsgFunc g_information = nullptr;

DocWorld* World(void* self) { return static_cast<DocWorld*>(self); }

// "Information" before the inspector installed its function: disabled.
int32_t InformationMsgFunc(void* self, int32_t message, void* pointer, intptr_t argument) {
  // Once a function is installed it receives every message, and the fallback below no longer
  // applies.
  if (g_information) return g_information(self, message, pointer, argument);
  if (message == KROMsgEvent) {
    auto* delivery = static_cast<KROEventDelivery*>(pointer);
    if (delivery && delivery->claimer) ReportCommandState(World(self), delivery->claimer, kStateDisabled);
    return 0;
  }
  // Executing without an installed function returns 1; other messages are accepted with 0.
  return message == KROMsgCommandExecute ? 1 : 0;
}

int32_t CreateObjectMsgFunc(void*, int32_t, void*, intptr_t) { return 0; }

// An event only refreshes the stored tool number. Execution takes the tool number as its argument:
// 0 drops the tool, a positive one selects it, and a negative one changes nothing.
int32_t ShowDrawingToolsMsgFunc(void* self, int32_t message, void*, intptr_t argument) {
  DocWorld* world = World(self);
  if (!world) return 0;
  if (message == KROMsgEvent) {
    ToolCurrentIndex(world);
    return 0;
  }
  if (message != KROMsgCommandExecute) return 0;
  const int32_t tool = static_cast<int32_t>(argument);
  int32_t result = 0;
  // Unlike the branch below, this runs even if 0 is already current, so the active object is
  // released each time.
  if (tool == 0) {
    g_current_tool = 0;
    // Choosing the current tool again keeps its existing tool object.
    result = ToolSelect(world, nullptr, kReleaseActive);
  } else if (tool > 0 && tool != g_current_tool) {
    g_current_tool = tool;
    result = ToolSelect(world, ObjectFindDef(ToolType(tool)), kReleaseActive);
  }
  // The number set above is provisional. This replaces it with what the world really holds, which
  // matters when ToolSelect failed.
  ToolCurrentIndex(world);
  return result;
}

// Tags 9, 11 and 15 carry over to the following entries until set again.
TagItem kRegistration[] = {
    {KRORegCommand, reinterpret_cast<TagData>("Information")},
    {KRORegFlags, kKeepName},
    {KRORegClaims, 0},  // kClaimsSelection
    {KRORegMsgFunc, reinterpret_cast<TagData>(&InformationMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("MoveForward")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&MoveForwardMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("MoveBackward")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&MoveBackwardMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("BringToFront")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&BringToFrontMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("SendToBack")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&SendToBackMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("Watermark")},
    {KRORegClaims, 0},  // kClaimsSelection
    {KRORegMsgFunc, reinterpret_cast<TagData>(&WatermarkMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("CreateObject")},
    {KRORegClaims, 0},  // kClaimsMode
    {KRORegMsgFunc, reinterpret_cast<TagData>(&CreateObjectMsgFunc)},
    {KRORegCommand, reinterpret_cast<TagData>("ShowDrawingTools")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&ShowDrawingToolsMsgFunc)},
    {TagEnd, 0},
};

TagItem kUnregistration[] = {
    {KRORegCommand, reinterpret_cast<TagData>("Information")},
    {KRORegCommand, reinterpret_cast<TagData>("MoveForward")},
    {KRORegCommand, reinterpret_cast<TagData>("MoveBackward")},
    {KRORegCommand, reinterpret_cast<TagData>("BringToFront")},
    {KRORegCommand, reinterpret_cast<TagData>("SendToBack")},
    {KRORegCommand, reinterpret_cast<TagData>("Watermark")},
    {KRORegCommand, reinterpret_cast<TagData>("CreateObject")},
    {KRORegCommand, reinterpret_cast<TagData>("ShowDrawingTools")},
    {TagEnd, 0},
};

}  // namespace

// Returns 0 for a number outside the table; tool 1 maps to the first entry.
uint32_t ToolType(int32_t tool) { return tool >= 1 && tool <= kToolCount ? kToolTypes[tool - 1] : 0; }

// Translates a cursor code, the index into the table, to either a system cursor or a resource,
// with 0 in the other output. Code 9 gives system 0 and the drag resource. For a code outside the
// table it returns false and leaves both outputs untouched.
bool ToolCursorOf(int32_t code, int32_t* system_cursor, int32_t* resource) {
  static constexpr struct {
    int32_t system, resource;
  } kCursors[] = {
      {kSystemArrow, 0},
      {kSystemWait, 0},
      {kSystemBeam, 0},
      {kSystemCross, 0},
      {0, kCursorResourceRefused},
      {kSystemSizeWe, 0},
      {kSystemSizeNs, 0},
      {kSystemSizeNwse, 0},
      {kSystemSizeNesw, 0},
      {0, kCursorResourceDrag},
      {0, kCursorResourceCopy},
      {kSystemArrow, 0},
      {0, kCursorResourceFormat},
      {0, kCursorResourceFormatPicked},
      {0, kCursorResourceSpot},
  };
  if (code < 0 || code >= static_cast<int32_t>(std::size(kCursors))) return false;
  *system_cursor = kCursors[code].system;
  *resource = kCursors[code].resource;
  return true;
}

void ToolSetCursor(DocWorld* world, int32_t code) {
  int32_t system_cursor = 0, resource = 0;
  if (!ToolCursorOf(code, &system_cursor, &resource)) {
    // -1 forgets the cursor: the next hover sets it again.
    if (world && code == -1) world->mouse.cursor = -1;
    // Other codes outside the table are ignored and the remembered cursor stays.
    return;
  }
  // The code is remembered even when no cursor service is installed. A null world skips this but
  // still reaches the service.
  if (world) world->mouse.cursor = code;
  const SelectionServices& services = SelectionGetServices();
  if (services.set_cursor) services.set_cursor(world, system_cursor, resource);
}

// Replaces the world's tool object and returns 0, or the error from creating or adopting the new
// one. A null def just removes the old tool. On failure the old tool is already gone, so the world
// is left without one.
int32_t ToolSelect(DocWorld* world, ObjectDef* def, int32_t flags) {
  if (!world) return 0;
  if (world->tool_object) ObjectDelete(&world->tool_object);
  int32_t result = 0;
  // The active object is released when a new tool arrives or the flag asks for it. ToolDrop passes
  // neither, so it leaves the active object alone.
  if (world->active && (def || (flags & kReleaseActive))) {
    // Held in a local because world->active is cleared when the object stops being active, and the
    // second call below may still need it.
    Object* active = world->active;
    // First tries to keep the object selected but no longer active; if that gives a non-zero
    // result, it is deselected altogether.
    if (ObjectSelect(active, kSelectOn, nullptr) != 0) ObjectSelect(active, kSelectNone, nullptr);
  }
  if (def) {
    Object* object = nullptr;
    result = ObjectNewType(&object, def, 1);
    if (result == 0 && object) {
      // The document is set before the object is asked to adopt, so its handler can already see
      // where it belongs.
      object->document = world;
      result = SendObject(object, KROMsgAdopt, nullptr, 1);
      // A non-zero reply rejects the object. It is deleted here, since the world takes it over
      // only on success.
      if (result) {
        ObjectDelete(&object);
      } else {
        world->tool_object = object;
      }
    }
  }
  // Raised for success, failure and plain removal alike, so claimers should look at the world's
  // state instead of assuming a tool was set.
  EventsRaise(world, kEvMode, 0);
  return result;
}

// An active object takes precedence over a tool object and gives -1. With no active object, a tool
// object of type RECT gives 2, an unlisted type -1, and no tool object 0. Without a world the
// stored number is returned unchanged.
int32_t ToolCurrentIndex(DocWorld* world) {
  int32_t tool = 0;
  if (!world) {
    tool = g_current_tool;
  } else if (world->active) {
    tool = -1;
  } else if (world->tool_object) {
    tool = -1;
    for (int32_t i = 0; i < kToolCount; ++i)
      if (world->tool_object->def->id == kToolTypes[i]) tool = i + 1;
  }
  g_current_tool = tool;
  return tool;
}

// Returns a reference, so a caller can also overwrite the stored number; the next ToolCurrentIndex
// call with a world replaces it.
int32_t& ToolCurrent() { return g_current_tool; }

void ToolDrop(DocWorld* world) {
  ToolSelect(world, nullptr, 0);
  ToolCurrentIndex(world);
}

// Passing null brings back the disabled behaviour.
void ToolSetInformationFunc(MsgFunc function) { g_information = function; }

int32_t ToolCommandsRegister() {
  g_current_tool = -1;
  // Matched by order to the claims entries in kRegistration: Information, Watermark, CreateObject.
  // Commands between them inherit the preceding entry, so the four ordering commands share
  // Information's claims and ShowDrawingTools those of CreateObject. A new claims entry needs a
  // list added at the same place here.
  const KROEventClaim* claims[] = {kClaimsSelection, kClaimsSelection, kClaimsMode};
  size_t next = 0;
  // Fills the table in place on each registration, so the claims are worked out again every time.
  for (TagItem& item : kRegistration)
    if (item.tag == KRORegClaims && next < std::size(claims))
      item.data = reinterpret_cast<TagData>(ClaimsIfRegistered(claims[next++]));
  return KRORegister(TagContinue, reinterpret_cast<TagData>(kRegistration), TagEnd);
}

void ToolCommandsUnregister() {
  // Withdraws the commands by name; a command added to kRegistration must be listed in
  // kUnregistration too.
  KROUnregister(TagContinue, reinterpret_cast<TagData>(kUnregistration), TagEnd);
}
