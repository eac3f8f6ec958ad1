#include "wordproc/objects/selection_keys.h"

#include <algorithm>
#include <cstring>


namespace {

// Typed text handed on at once is at most this long.
constexpr int32_t kTypedMax = 255;

}  // namespace

int32_t SelectionKeyInput(DocWorld* world, int32_t key, int32_t modifiers, const char* text, int32_t length) {
  Object* active = world ? world->active : nullptr;
  if (!active || !active->def || !active->def->msgfunc) return 0;
  KeyRecord record{nullptr, 0, static_cast<uint16_t>(modifiers)};
  if (key != 0 || !text) return active->def->msgfunc(active, kObjectMsgKey, &record, key);
  // The text ends after length characters.
  const int32_t n = std::min(std::max(length, 0), kTypedMax);
  if (n == 0) return 0;
  char typed[kTypedMax + 1];
  std::memcpy(typed, text, static_cast<size_t>(n));
  typed[n] = 0;
  record.text = typed;
  record.length = n;
  return active->def->msgfunc(active, kObjectMsgKey, &record, 0);
}
