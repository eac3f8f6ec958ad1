// The default object message function, which every object type falls back to.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/counted_string.h"
#include "core/gattr.h"
#include "core/gdraw.h"
#include "core/geometry.h"
#include "core/host_services.h"
#include "core/object_file.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/palette.h"

namespace {

constexpr uint32_t kColourAttribute = KROFourCC("COLR");

// Names of the fixed slots for message 18; null where the attribute type's
// own name is used.
constexpr const char* kSlotNames[] = {"From Left", "From Top", "Width", "Height", nullptr, "Stand Off"};

bool Bordered(const Object* o) { return o->def->flags & KROObjectBordered; }

// Goes by the attribute type's id, not by slot number, so a type may hold colours in several
// slots. The range test comes first because callers pass slot numbers taken from change lists; a
// slot without a value holds no colour.
bool HoldsColour(const Object* o, int32_t slot) {
  return slot >= 0 && slot < o->def->attribcount && o->slots[slot] && o->def->slots[slot].attribute &&
         o->def->slots[slot].attribute->id == kColourAttribute;
}

// The position rectangle, grown by the border for bordered types.
GRect OuterPosition(Object* o) {
  GRect r;
  ObjectGetPosition(o, &r);
  // Asked by message, so the KROMsgBounds case below, sub 4, does the growing.
  if (Bordered(o)) kro::SendObject(o, KROMsgBounds, &r, 4);
  return r;
}

// Turns the rectangle into left, top, width and height and applies them in a single
// AttributeChange call, whose result is returned.
int32_t SetPosition(Object* o, const GRect* rect, intptr_t mode) {
  GRect target = *rect;
  if (mode == 1) {
    // The rectangle is a new bounding rectangle: keep the margins between
    // the bounds and the position.
    GRect position;
    ObjectGetPosition(o, &position);
    // With bounds.left 100, position.left 110 and a new left of 200, the position goes to 210,
    // keeping the margin of 10.
    target.left += position.left - o->bounds.left;
    target.top += position.top - o->bounds.top;
    target.right += position.right - o->bounds.right;
    target.bottom += position.bottom - o->bounds.bottom;
  }
  int32_t values[4] = {target.left, target.top, target.right - target.left, target.bottom - target.top};
  // Four pairs of attribute and new value at most, and the ninth entry stays null to end the list.
  // Because n advances only for slots that exist, a skipped slot leaves no gap that would end the
  // list early.
  void* pairs[9] = {};
  int n = 0;
  for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot) {
    if (slot >= o->def->attribcount || !o->slots[slot]) continue;
    pairs[2 * n] = KROAttrFromValue(o->slots[slot]);
    // Indexing by slot relies on the four position slots being numbered 0 to 3 in the order of
    // values.
    pairs[2 * n + 1] = &values[slot];
    ++n;
  }
  return AttributeChange(reinterpret_cast<void*>(intptr_t{-1}), pairs);
}

int32_t Changed(Object* o, SList* changes) {
  for (SListNode* n = SListFirst(changes); n; n = SListNext(n)) {
    // The cast needs the list node to be the first member of KROChangeItem. One changed colour is
    // enough to tell the view, hence the break.
    if (HoldsColour(o, reinterpret_cast<KROChangeItem*>(n)->slot)) {
      kro::ViewCall(o, kro::kViewOpColours, 0, 0);
      break;
    }
  }
  GRect bounds;
  ObjectGetPosition(o, &bounds);
  // Sub 1 only widens the rectangle it is given, so bounds has to start as the position.
  kro::SendObject(o, KROMsgBounds, &bounds, 1);
  // The last argument is 0 when the new bounds equal the stored ones and 8 when they differ.
  ObjectSetBounding(o, &bounds, 1, GRectEqual(&bounds, &o->bounds) ? 0 : 8);
  // Acts only when text repel is switched off: a change from 1 to 0 gets here, one from 0 to 1
  // does not.
  if (KROChangeItem* repel = ObjectIsAttribChanging(changes, kSlotTextRepel)) {
    int32_t was;
    std::memcpy(&was, repel->old, sizeof was);
    if (was != 0 && kro::SlotInt(o, kSlotTextRepel) == 0) ObjectRepelRect(o, &o->bounds, 1);
  }
  return 0;
}

int32_t Draw(Object* o, KRODrawRecord* record, intptr_t value) {
  if (!record || !record->g) return 0;
  GRect position;
  ObjectGetPosition(o, &position);
  switch (value) {
    case 0:
    case 1:
      GDrawRect(record->g, &position);
      return 0;
    case 2: {
      if (!Bordered(o)) return 0;
      // Works on a copy so that the caller's record keeps its own rectangle.
      KRODrawRecord border = *record;
      border.rect = OuterPosition(o);
      return ObjectBorderMessage(o, KROMsgDraw, &border, 0);
    }
    case 4:
      if (record->mode != kDrawModeNoHandles) GDrawRectHandles(record->g, &position, ObjectIsLocked(o));
      return 0;
    default:
      return 0;
  }
}

// Sub 1 tests a rectangle against the position without its border. Sub 2 takes a hit record and
// tries the handles before the body, returning a handle code, kHitObject or 0. Any other sub takes
// a plain point and tests the position with its border.
int32_t HitTest(Object* o, void* pointer, intptr_t value) {
  if (value == 1) {
    GRect position;
    ObjectGetPosition(o, &position);
    return GRectOverlap(static_cast<GRect*>(pointer), &position);
  }
  if (value == 2) {
    auto* hit = static_cast<KROHitRecord*>(pointer);
    GRect position;
    ObjectGetPosition(o, &position);
    KROHandleRecord square{hit->upp_x, hit->upp_y, {0, 0, 0, 0}, 0, 0};
    kro::ViewCall(o, kro::kViewOpHandleSquare, reinterpret_cast<intptr_t>(&square), 0);
    KROHandleProbe probe{hit->x,
                         hit->y,
                         {square.extent[0], square.extent[1], square.extent[2], square.extent[3]},
                         position.left,
                         position.top,
                         position.right,
                         position.bottom};
    // A non-zero answer wins over the body, so a handle can still be grabbed where it overlaps the
    // object.
    if (auto code = static_cast<int32_t>(
            kro::ViewCall(o, kro::kViewOpHandleTest, reinterpret_cast<intptr_t>(&probe), 1))) {
      // The code packs both axes: bits 2 and 8 are horizontal, bits 1 and 4 vertical. Code 3
      // splits into 2 and 1, which anchors at the right and bottom edges; code 2 has no vertical
      // part, so its anchor is halfway down the right edge.
      int32_t horizontal = code & 10, vertical = code & 5;
      hit->anchor_x = horizontal == 10  ? position.left
                      : horizontal == 2 ? position.right
                                        : position.left + (position.right - position.left) / 2;
      hit->anchor_y = vertical == 5   ? position.top
                      : vertical == 1 ? position.bottom
                                      : position.top + (position.bottom - position.top) / 2;
      // The handle code is its detail too: the selection layer picks the
      // sizing cursor by it.
      hit->detail = code;
      return code;
    }
    GRect outer = OuterPosition(o);
    return GRectPoint(&outer, hit->x, hit->y) ? kHitObject : 0;
  }
  auto* point = static_cast<GPoint*>(pointer);
  GRect outer = OuterPosition(o);
  return GPointInRect(point, &outer) ? kHitObject : 0;
}

// The type behind pointer depends on slot: a rectangle for -1 and -2, a 32-bit attribute value
// otherwise. Both are corrected in place.
void Changing(Object* o, void* pointer, intptr_t slot) {
  if (slot == -2 || slot == -1) {
    auto* r = static_cast<GRect*>(pointer);
    if (slot == -2) {
      // Sizes are taken in 64 bits, since the difference of two 32-bit edges may not fit in 32.
      int64_t w = int64_t(r->right) - r->left, h = int64_t(r->bottom) - r->top;
      // The longer side sets the square and each axis keeps its sign, so left and top stay put: a
      // width of 30 and a height of -50 become 50 and -50.
      int64_t side = std::max(std::llabs(w), std::llabs(h));
      r->right = static_cast<int32_t>(r->left + (w < 0 ? -side : side));
      r->bottom = static_cast<int32_t>(r->top + (h < 0 ? -side : side));
    }
    // Sorting has to follow the squaring, which needs the signs to know which way the rectangle
    // extends.
    GRectSort(r);
    return;
  }
  auto* v = static_cast<int32_t*>(pointer);
  if (slot == kSlotWidth || slot == kSlotHeight) {
    *v = std::clamp(*v, kMinObjectSize, kMaxObjectSize);
  } else if (slot == kSlotStandOff || (slot == kSlotBorderWidth && Bordered(o))) {
    *v = std::clamp(*v, 0, kMaxStandOff);
  }
}

// Sub 0 counts the colour slots, duplicates included, which is the upper bound of what the other
// subs can add. Those read count as a limit, with zero or less meaning none, and overwrite it with
// the number of colours added.
int32_t Colours(Object* o, KROPaletteQuery* query, intptr_t value) {
  int32_t n = 0;
  if (value == 0) {
    for (int32_t slot = 0; slot < o->def->attribcount; ++slot) n += HoldsColour(o, slot);
    query->count = n;
    return 0;
  }
  int32_t limit = query->count;
  for (int32_t slot = o->def->attribcount - 1; slot >= 0; --slot) {
    if (!HoldsColour(o, slot)) continue;
    if (limit > 0 && n >= limit) break;
    uint32_t colour;
    std::memcpy(&colour, o->slots[slot], sizeof colour);
    // New colours go after the first position entries: with position 3, two new ones land at 3 and
    // 4 and count becomes 2.
    int32_t used = query->position + n;
    // A colour already listed is neither stored nor counted, so it does not use up the limit.
    if (PaletteIsEntry(query->colours, colour, used)) continue;
    query->colours[used] = colour;
    ++n;
  }
  query->count = n;
  return 0;
}

void Repel(Object* o, const GRect& area) {
  if (kro::SlotInt(o, kSlotTextRepel)) ObjectRepelRect(o, &area, 0);
}

}  // namespace

// Both pointer and the result change meaning with the message. Messages and subs not handled here
// return 0.
int32_t ObjectMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  switch (message) {
    case KROMsgDraw:
      return Draw(o, static_cast<KRODrawRecord*>(pointer), value);
    case KROMsgNew:
      // A byte copy of the source's data: whatever the data points to is then shared by both
      // objects, and the source must hold at least datasize bytes. Without a source the data is
      // left as it is.
      if (pointer && o->def->datasize)
        std::memcpy(o->data, static_cast<Object*>(pointer)->data, o->def->datasize);
      return 0;
    case KROMsgChanged:
      return value == 0 && pointer ? Changed(o, static_cast<SList*>(pointer)) : 0;
    case KROMsgSetPosition:
      return SetPosition(o, static_cast<GRect*>(pointer), value);
    case KROMsgIdentify:
      // The caller's array needs room for at least three pointers.
      static_cast<void**>(pointer)[2] = o;
      return 0;
    // Sub 1 widens the caller's rectangle to take in the bordered position, sub 2 replaces it with
    // the bare position, and sub 4 applies the border to it, leaving it alone for types without
    // one.
    case KROMsgBounds: {
      auto* r = static_cast<GRect*>(pointer);
      if (value == 1) {
        GRect border;
        ObjectGetPosition(o, &border);
        kro::SendObject(o, KROMsgBounds, &border, 4);
        GRectUnion(r, &border);
      } else if (value == 2) {
        ObjectGetPosition(o, r);
      } else if (value == 4 && Bordered(o)) {
        ObjectBorderMessage(o, KROMsgBounds, r, 0);
      }
      return 0;
    }
    // Border slot numbers count as such only for bordered types; in other types the same numbers
    // go to the attribute's own type, like the remaining slots.
    case KROMsgInitSlot: {
      auto* v = static_cast<int32_t*>(pointer);
      if (value == kSlotStandOff) {
        *v = kDefaultStandOff;
      } else if (Bordered(o) && value == kSlotBorderColour) {
        *v = 0;
      } else if (Bordered(o) && value == kSlotBorderWidth) {
        *v = kDefaultBorderWidth;
      } else if (Attribute* a = KROAttrFromValue(pointer)) {
        return kro::SendAttribute(a, KROMsgInitSlot, pointer, 0);
      }
      return 0;
    }
    case KROMsgSlotName: {
      // Slot 4 has a null entry in the table, so it takes the attribute type's name; a slot with
      // neither gives an empty string. The caller's buffer must hold kSlotNameBytes.
      const char* name = value >= 0 && value < 6 ? kSlotNames[value] : nullptr;
      if (!name && value >= 0 && value < o->def->attribcount && o->def->slots[value].attribute) {
        name = o->def->slots[value].attribute->name;
      }
      strnzcpy(static_cast<char*>(pointer), name ? name : "", kSlotNameBytes);
      return 0;
    }
    case KROMsgHitTest:
      return HitTest(o, pointer, value);
    case KROMsgChanging:
      Changing(o, pointer, value);
      return 0;
    case KROMsgState:
      return value == 2 ? 1 : static_cast<int32_t>(value);
    case KROMsgText:
    case KROMsgTextCommand:
      return kErrNoText;
    case KROMsgLinked:
      if (pointer) *static_cast<void**>(pointer) = nullptr;
      return 0;
    case KROMsgBlink:
      kro::ViewCall(o, kro::kViewOpDrawNow, reinterpret_cast<intptr_t>(&o->bounds), value);
      return 0;
    case KROMsgColours:
      return Colours(o, static_cast<KROPaletteQuery*>(pointer), value);
    case KROMsgAdopt:
      if (value == 0) Repel(o, o->bounds);
      return 0;
    case KROMsgRepelSpan:
      RectangleRepelText(&o->bounds, static_cast<GRect*>(pointer), static_cast<int32_t>(value),
                         kro::SlotInt(o, kSlotStandOff));
      return 0;
    case KROMsgSave: {
      auto* saver = static_cast<KROSaver*>(pointer);
      if (value == kro::kSaveWhole) return kro::SaveObjectRecord(o, saver);
      // The size pass must count exactly what the data pass writes, so a type with further data
      // has to extend both.
      if (value == kro::kSaveSizePass) kro::SaveCount(saver, static_cast<int32_t>(o->def->datasize));
      if (value == kro::kSaveDataPass)
        return kro::SaveBytes(saver, o->data, static_cast<int32_t>(o->def->datasize));
      return 0;
    }
    case KROMsgLoad:
      if (value == kro::kLoadWhole) return kro::LoadObjectRecord(o, static_cast<KROLoader*>(pointer));
      if (value == kro::kLoadData) {
        return kro::LoadBytes(static_cast<KROLoader*>(pointer), o->data,
                              static_cast<int32_t>(o->def->datasize));
      }
      return 0;
    case KROMsgMoved: {
      if (!kro::SlotInt(o, kSlotTextRepel)) return 0;
      int32_t standoff = kro::SlotInt(o, kSlotStandOff);
      // Copied before growing, so the caller's old bounds stay unchanged.
      GRect old = *static_cast<GRect*>(pointer);
      GRect now = o->bounds;
      GRectGrow(&old, standoff, standoff);
      GRectGrow(&now, standoff, standoff);
      // One rectangle covers the place left and the place taken: with a stand-off of 10, spans 0
      // to 100 and 50 to 150 give -10 to 160.
      GRectUnion(&old, &now);
      ObjectRepelRect(o, &old, 0);
      return 0;
    }
    default:
      return 0;
  }
}
