/*
 * Routes a key or typed text by the state of the world: to a running mouse drag first, else to the
 * active object, else to the erase command. No key reaches an object while a drag lasts. The drag
 * path works from the pointer position and page last stored in the mouse state, since a key brings
 * none of its own.
 */
#include "wordproc/objects/selection_keys.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "core/commands.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/selection_drag.h"
#include "wordproc/objects/selection_mouse.h"
#include "wordproc/objects/tool_commands.h"

using namespace scrivane::objects;

namespace {

// Key codes with a meaning here.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyCtrl = 17;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyDelete = 46;

ViewInputEvent KeyEvent(int32_t key, int32_t modifiers) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  ViewInputEvent event{};
  event.kind = 0;
  event.phase = static_cast<int16_t>(key);
  event.modifiers = static_cast<uint16_t>(modifiers);
  // Seconds count within the day and the fraction is cut to whole milliseconds: 90061 s and
  // 123456789 ns give 3661 and 123000.
  event.seconds = static_cast<int32_t>(now.tv_sec % 86400);
  event.microseconds = static_cast<int32_t>(now.tv_nsec / 1000000) * 1000;
  return event;
}

int32_t DragKey(DocWorld* world, int32_t key, int32_t modifiers) {
  MouseState& m = world->mouse;
  PagePoint point{};
  point.x = m.last.x;
  point.y = m.last.y;
  point.page = m.page;
  point.cell = m.cell;
  const ViewInputEvent event = KeyEvent(key, modifiers);
  if (key == kKeyEscape) {
    // The work of a release is not run here, so the final step and the idle mode end the drag with
    // the objects as they were.
    DragStep(world, &point, event.modifiers, true, true);
    SetMouseMode(world, kMouseIdle, kCursorArrow);
    // -1 makes the next idle tick choose the cursor anew.
    m.cursor = -1;
    return 0;
  }
  if (key == kKeyCtrl) {
    if (m.mode == kMouseDrag && m.code == kHitContent) {
      ToolSetCursor(world, kCursorDragCopy);
    } else {
      DragStep(world, &point, event.modifiers, false, true);
    }
  }
  return 0;
}

}  // namespace

int32_t SelectionKeyInput(DocWorld* world, int32_t key, int32_t modifiers, const char* text, int32_t length) {
  if (!world) return 0;
  if (world->mouse.mode != kMouseIdle) return DragKey(world, key, modifiers);
  Object* active = world->active;
  if (!active) {
    if (key == kKeyDelete || key == kKeyBackspace) {
      const auto& services = SelectionGetServices();
      if (services.execute_by_name) {
        services.execute_by_name(world, "Erase", 0);
      } else {
        CommandExecuteByName(world, "Erase", 0);
      }
    }
    return 0;
  }
  KeyRecord record{nullptr, 0, static_cast<uint16_t>(modifiers)};
  if (key != 0 || !text) return SendObject(active, kObjectMsgKey, &record, key);
  // Typed text ends after length characters.
  const int32_t n = std::max(length, 0);
  if (n == 0) return 0;
  // The copy ends the text with a null and must outlive SendObject, because the record only points
  // into it.
  const std::string typed(text, static_cast<size_t>(n));
  record.text = typed.c_str();
  record.length = n;
  return SendObject(active, kObjectMsgKey, &record, 0);
}
