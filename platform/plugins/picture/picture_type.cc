// The picture type's message function: slot defaults, drawing (the picture
// stretched, a crossed frame when there are no pixels, then the border),
// keeping proportions while resizing, following a link-kind change, copies
// and the saved form.
//
// Saved form: a 16-byte record of big-endian fields (link kind, format, the
// resolution x 100 across and down), and for link kind 0 a 'PICD' chunk in
// an 'OBJF' form: the byte count, then the file's bytes unchanged.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/builtin_types.h"
#include "core/error_state.h"
#include "core/gattr.h"
#include "core/gdraw.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "platform/imaging/picture.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"

namespace picture {

using plugins::GetLong;
using plugins::PutLong;
using plugins::SlotAttribute;
using plugins::SlotValue;

namespace {

constexpr uint32_t kPictureChunk = KROFourCC("PICD");
constexpr int32_t kRecordBytes = 16;
constexpr uint32_t kBlack = 0x000000;
constexpr int32_t kDefaultThickness = 1000;
constexpr int32_t kBadPicture = 1;

KROFileLink* Link(const Object* o) {
  Attribute* a = SlotAttribute(o, kLinkSlot);
  return a && a->def->datasize >= sizeof(KROFileLink) ? reinterpret_cast<KROFileLink*>(a->value) : nullptr;
}

GRect Position(const Object* o) {
  const int64_t left = SlotValue(o, kSlotFromLeft), top = SlotValue(o, kSlotFromTop);
  const int64_t w = std::max(0, SlotValue(o, kSlotWidth)), h = std::max(0, SlotValue(o, kSlotHeight));
  auto clip = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 29), 1 << 29)); };
  return {clip(left), clip(top), clip(left + w), clip(top + h)};
}

int32_t InitSlot(Object* o, void* value, intptr_t slot) {
  Attribute* a = SlotAttribute(o, static_cast<int32_t>(slot));
  const uint32_t size = a ? a->def->datasize : 0;
  auto put = [&](int32_t v) {
    if (size == 4) std::memcpy(value, &v, 4);
    if (size == 1) *static_cast<uint8_t*>(value) = static_cast<uint8_t>(v);
    return 0;
  };
  switch (slot) {
    case kSlotBorderStyle:  // no border until one is chosen
      std::memset(value, 0, size);
      return 0;
    case kSlotBorderColour:
      return put(static_cast<int32_t>(kBlack));
    case kSlotBorderWidth:
      return put(kDefaultThickness);
    case kKeepProportionsSlot:
      return put(1);
    default:
      return ObjectMsgFunc(o, KROMsgInitSlot, value, slot);
  }
}

// A crossed frame where a picture's pixels are missing.
void DrawPlaceholder(GInfo* g, const GRect& r) {
  const uint32_t colour = GSetPenColour(g, kBlack);
  const int32_t thickness = GSetPenThickness(g, 0);
  GDrawRect(g, &r);
  GDrawLine(g, r.left, r.top, r.right, r.bottom);
  GDrawLine(g, r.left, r.bottom, r.right, r.top);
  GSetPenThickness(g, thickness);
  GSetPenColour(g, colour);
}

int32_t Draw(Object* o, KRODrawRecord* record, intptr_t value) {
  if (value != 2 || !record || !record->g) return ObjectMsgFunc(o, KROMsgDraw, record, value);
  const GRect r = Position(o);
  const KROFileLink* link = Link(o);
  if (link && link->picture && link->picture->handle) {
    GDrawBitmap(record->g, &r, 0, link->picture);
  } else {
    DrawPlaceholder(record->g, r);
  }
  return ObjectMsgFunc(o, KROMsgDraw, record, 2);  // the border
}

// A new position with the proportions of the picture kept: an edge drag
// sets the other side, a corner drag follows the side that moved most and
// keeps the opposite corner in place.
void KeepProportions(const Object* o, GRect* r) {
  const GPoint natural = PictureNaturalSize(o);
  if (natural.x <= 0 || natural.y <= 0) return;
  const GRect old = Position(o);
  GRectSort(r);
  const int64_t w = r->right - r->left, h = r->bottom - r->top;
  const int64_t old_w = old.right - old.left, old_h = old.bottom - old.top;
  const bool width_changed = w != old_w, height_changed = h != old_h;
  if (!width_changed && !height_changed) return;
  bool follow_width = width_changed;
  if (width_changed && height_changed && old_w > 0 && old_h > 0) {
    // The relative change of each side; the larger one leads.
    follow_width = std::abs((w - old_w) * old_h) >= std::abs((h - old_h) * old_w);
  }
  int64_t new_w = w, new_h = h;
  if (follow_width) {
    new_h = (w * natural.y + natural.x / 2) / natural.x;
  } else {
    new_w = (h * natural.x + natural.y / 2) / natural.y;
  }
  new_w = std::min<int64_t>(new_w, kMaxObjectSize);
  new_h = std::min<int64_t>(new_h, kMaxObjectSize);
  if (r->left != old.left && r->right == old.right) {
    r->left = static_cast<int32_t>(r->right - new_w);
  } else {
    r->right = static_cast<int32_t>(r->left + new_w);
  }
  if (r->top != old.top && r->bottom == old.bottom) {
    r->top = static_cast<int32_t>(r->bottom - new_h);
  } else {
    r->bottom = static_cast<int32_t>(r->top + new_h);
  }
}

int32_t SetPosition(Object* o, GRect* r, intptr_t value) {
  if (r && value != 1 && SlotValue(o, kKeepProportionsSlot) && PictureHasPixels(o)) {
    GRect kept = *r;
    KeepProportions(o, &kept);
    return ObjectMsgFunc(o, KROMsgSetPosition, &kept, value);
  }
  return ObjectMsgFunc(o, KROMsgSetPosition, r, value);
}

int32_t Copy(Object* o, Object* source) {
  PictureData* d = Data(o);
  std::memset(d, 0, sizeof *d);
  if (!source || source->def != o->def) return 0;
  const PictureData* s = Data(source);
  *d = *s;
  d->bytes = nullptr;
  d->size = 0;
  if (s->bytes && s->size) {
    void* block = nullptr;
    if (int32_t err = _MemAlloc(&block, s->size)) return err;
    std::memcpy(block, s->bytes, s->size);
    d->bytes = static_cast<uint8_t*>(block);
    d->size = s->size;
  }
  KROFileLink* link = Link(o);
  const KROFileLink* from = Link(source);
  if (link && from && from->picture && !link->picture) return GBitmapClone(from->picture, &link->picture);
  return 0;
}

void Free(Object* o) {
  PictureData* d = Data(o);
  if (d->bytes) {
    void* block = d->bytes;
    _MemFree(&block);
  }
  d->bytes = nullptr;
  d->size = 0;
}

int32_t Save(Object* o, KROSaver* saver, intptr_t pass) {
  if (!saver) return 0;
  const PictureData* d = Data(o);
  const int32_t kind = PictureLinkKind(o);
  if (pass == kro::kSaveSizePass) {
    if (saver->size != kro::kSizeUnknown) saver->size += kRecordBytes;
    return 0;
  }
  if (pass == kro::kSaveDataPass) {
    unsigned char bytes[kRecordBytes];
    PutLong(bytes, kind);
    PutLong(bytes + 4, d->format);
    PutLong(bytes + 8, d->x_ppi_x100);
    PutLong(bytes + 12, d->y_ppi_x100);
    if (int32_t err = plugins::WriteBytes(saver, bytes, kRecordBytes)) return err;
    return kind == kLinkNone && d->bytes ? plugins::RequestObjectForm(saver, o) : 0;
  }
  if (pass == kro::kSaveDeferred && d->bytes) {
    std::vector<unsigned char> chunk(4 + static_cast<size_t>(d->size));
    PutLong(chunk.data(), static_cast<int32_t>(d->size));
    std::memcpy(chunk.data() + 4, d->bytes, d->size);
    return plugins::WriteChunk(saver, kPictureChunk, chunk.data(), static_cast<int32_t>(chunk.size()));
  }
  return 0;
}

int32_t Load(Object* o, KROLoader* loader, intptr_t sub) {
  if (!loader) return 0;
  PictureData* d = Data(o);
  if (sub == kro::kLoadData) {
    // A stored position far outside any page is brought within reach, so
    // that its sums cannot overflow wherever the position is used.
    const GRect r = Position(o);
    const int32_t position[4] = {r.left, r.top, std::min(r.right - r.left, kMaxObjectSize),
                                 std::min(r.bottom - r.top, kMaxObjectSize)};
    for (int32_t slot = kSlotFromLeft; slot <= kSlotHeight; ++slot) {
      Attribute* a = SlotAttribute(o, slot);
      if (a && a->def->datasize == 4) std::memcpy(a->value, &position[slot], 4);
    }
    unsigned char bytes[kRecordBytes];
    if (int32_t err = plugins::ReadBytes(loader, bytes, kRecordBytes)) return err;
    int32_t kind = GetLong(bytes);
    if (kind < kLinkNone || kind > kLinkHot) kind = kLinkNone;
    d->format = GetLong(bytes + 4);
    d->x_ppi_x100 = std::max(0, GetLong(bytes + 8));
    d->y_ppi_x100 = std::max(0, GetLong(bytes + 12));
    d->link_kind = kind;
    KROFileLink* link = Link(o);
    if (link) link->kind = kind;
    // A linked picture is read again; a missing or unreadable file leaves
    // the link as it was and draws the placeholder.
    if (kind != kLinkNone && link && link->path) PictureReadLink(o, loader->document);
    return 0;
  }
  if (sub == kro::kLoadFormChunk) {
    unsigned char head[4];
    if (int32_t err = plugins::ReadBytes(loader, head, 4)) return err;
    const int32_t n = GetLong(head);
    if (n < 0 || static_cast<uint64_t>(n) > imaging::kMaxPictureFileBytes)
      return ErrGen(kBadPicture, "A stored picture claims %d bytes", n);
    std::vector<uint8_t> file(static_cast<size_t>(n));
    if (int32_t err = plugins::ReadBytes(loader, file.data(), n)) return err;
    // A stored picture that does not decode keeps its bytes (saved again
    // unchanged) and draws the placeholder.
    if (PictureSetFile(o, file, nullptr) != 0) {
      void* block = nullptr;
      if (n > 0) {
        if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(n))) return err;
        std::memcpy(block, file.data(), file.size());
      }
      Free(o);
      d->bytes = static_cast<uint8_t*>(block);
      d->size = static_cast<uint32_t>(n);
    }
    return 0;
  }
  return 0;
}

}  // namespace

int32_t PictureLinkKind(const Object* o) {
  const KROFileLink* link = Link(o);
  if (!link || link->kind < kLinkNone || link->kind > kLinkHot) return kLinkNone;
  return link->kind;
}

bool PictureHasPixels(const Object* o) {
  const KROFileLink* link = Link(o);
  return link && link->picture && link->picture->handle;
}

GPoint PictureNaturalSize(const Object* o) {
  const KROFileLink* link = Link(o);
  if (!PictureHasPixels(o)) return {0, 0};
  const auto* dib = static_cast<const gdi::Dib*>(link->picture->handle);
  const PictureData* d = Data(o);
  const double x_ppi = d->x_ppi_x100 > 0 ? d->x_ppi_x100 / 100.0 : kDefaultPpi;
  const double y_ppi = d->y_ppi_x100 > 0 ? d->y_ppi_x100 / 100.0 : kDefaultPpi;
  const double w = dib->width() * kUnitsPerInch / x_ppi, h = dib->height() * kUnitsPerInch / y_ppi;
  return {static_cast<int32_t>(std::clamp(w + 0.5, 1.0, double(kMaxObjectSize))),
          static_cast<int32_t>(std::clamp(h + 0.5, 1.0, double(kMaxObjectSize)))};
}

int32_t PictureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  switch (message) {
    case KROMsgDraw:
      return Draw(o, static_cast<KRODrawRecord*>(pointer), value);
    case KROMsgNew:
      return Copy(o, static_cast<Object*>(pointer));
    case KROMsgFree:
      Free(o);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgInitSlot:
      return pointer ? InitSlot(o, pointer, value) : 0;
    case KROMsgSetPosition:
      return SetPosition(o, static_cast<GRect*>(pointer), value);
    case KROMsgChanged:
      // The options page changes the link kind in place: the bytes read are
      // kept, so a picture linked before is embedded from now on.
      Data(o)->link_kind = PictureLinkKind(o);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgSave:
      if (value == kro::kSaveSizePass || value == kro::kSaveDataPass || value == kro::kSaveDeferred)
        return Save(o, static_cast<KROSaver*>(pointer), value);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgLoad:
      if (value != kro::kLoadWhole) return Load(o, static_cast<KROLoader*>(pointer), value);
      return ObjectMsgFunc(o, message, pointer, value);
    default:
      return ObjectMsgFunc(o, message, pointer, value);
  }
}

}  // namespace picture
