// The saved form of the shapes' private data, field by field and
// big-endian: a curve its control point (8 bytes), a polygon or freehand
// line the rectangle its points were made in (16 bytes) in the record and
// its points in a 'PNTS' chunk of an 'OBJF' form (a 32-bit count, then x
// and y of each point); the other types nothing.
#include <algorithm>
#include <vector>

#include "core/error_state.h"
#include "core/memory.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::GetLong;
using plugins::PutLong;

namespace {

// Saves and loads the shapes' private data in the passes that the saver and loader announce
// through `sub`. SaveShape counts the record bytes, writes the record and, if there are points,
// asks for an object form whose deferred pass writes the point chunk. LoadShape takes these in the
// same order and works out the bounds again once the form ends, because the points arrive after
// the record.
constexpr uint32_t kPointsChunk = 0x504E5453;  // 'PNTS'
constexpr int32_t kBadPoints = 1;

// The size pass and the loader both use this length, so it must equal what the data pass writes
// for the type.
int32_t RecordBytes(uint32_t type) {
  if (type == kCurve) return 8;
  if (HasPointList(type)) return 16;
  return 0;
}

}  // namespace

int32_t SaveShape(Object* o, KROSaver* saver, intptr_t sub) {
  if (!saver) return 0;
  const uint32_t type = TypeOf(o);
  const ShapeData* d = Data(o);
  if (sub == kro::kSaveSizePass) {
    // An unknown size must stay marked as unknown; adding to it would make it look like a real
    // count.
    if (saver->size != kro::kSizeUnknown) saver->size += RecordBytes(type);
    return 0;
  }
  if (sub == kro::kSaveDataPass) {
    unsigned char bytes[16];
    if (type == kCurve) {
      PutLong(bytes, d->control_x);
      PutLong(bytes + 4, d->control_y);
      return plugins::WriteBytes(saver, bytes, 8);
    }
    if (!HasPointList(type)) return 0;
    PutLong(bytes, d->frame.left);
    PutLong(bytes + 4, d->frame.top);
    PutLong(bytes + 8, d->frame.right);
    PutLong(bytes + 12, d->frame.bottom);
    if (int32_t err = plugins::WriteBytes(saver, bytes, 16)) return err;
    // An empty list gets no form, so no point chunk follows its record.
    return d->count > 0 ? plugins::RequestObjectForm(saver, o) : 0;
  }
  if (sub == kro::kSaveDeferred && HasPointList(type)) {
    // Keeps the count within what LoadShape accepts.
    const int32_t count = std::clamp(d->count, 0, kMaxPoints);
    // Four bytes of count and eight per point: three points take 28 bytes, the last with x at
    // offset 20 and y at 24.
    std::vector<unsigned char> bytes(4 + static_cast<size_t>(count) * 8);
    PutLong(bytes.data(), count);
    for (int32_t i = 0; i < count; ++i) {
      PutLong(&bytes[4 + static_cast<size_t>(i) * 8], d->points[i].x);
      PutLong(&bytes[8 + static_cast<size_t>(i) * 8], d->points[i].y);
    }
    return plugins::WriteChunk(saver, kPointsChunk, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return 0;
}

int32_t LoadShape(Object* o, KROLoader* loader, intptr_t sub) {
  if (!loader) return 0;
  const uint32_t type = TypeOf(o);
  ShapeData* d = Data(o);
  if (sub == kro::kLoadData) {
    // A handle index belongs to a drag in progress and means nothing for a loaded shape.
    d->handle = kNoHandle;
    unsigned char bytes[16];
    const int32_t n = RecordBytes(type);
    if (n) {
      // A curve's eight bytes are read only to move the loader past them.
      if (int32_t err = plugins::ReadBytes(loader, bytes, n)) return err;
    }
    if (type == kCurve) {
      // The slots hold the curve; the private words mirror them.
      d->control_x = Coord(o, kCurvePointSlot + 4);
      d->control_y = Coord(o, kCurvePointSlot + 5);
    } else if (HasPointList(type)) {
      GRect frame{Clip(GetLong(bytes)), Clip(GetLong(bytes + 4)), Clip(GetLong(bytes + 8)),
                  Clip(GetLong(bytes + 12))};
      // Puts the corners in order, so a frame read with left 500 and right 100 becomes 100 to 500.
      if (frame.right < frame.left) std::swap(frame.left, frame.right);
      if (frame.bottom < frame.top) std::swap(frame.top, frame.bottom);
      d->frame = frame;
    }
    UpdateBounds(o, -1);
    return 0;
  }
  if (sub == kro::kLoadFormChunk && HasPointList(type)) {
    unsigned char head[4];
    if (int32_t err = plugins::ReadBytes(loader, head, 4)) return err;
    const int32_t count = GetLong(head);
    // The count is checked before it sizes a buffer; a negative one would turn into a huge size_t.
    if (count < 0 || count > kMaxPoints) return ErrGen(kBadPoints, "A point list holds %d points", count);
    std::vector<unsigned char> bytes(static_cast<size_t>(count) * 8);
    if (int32_t err = plugins::ReadBytes(loader, bytes.data(), static_cast<int32_t>(bytes.size())))
      return err;
    void* block = nullptr;
    if (count) {
      // The new block is obtained and filled before the old one is freed, so a failed read or
      // allocation leaves the shape with its former points.
      if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(count) * sizeof(GPoint))) return err;
      auto* points = static_cast<GPoint*>(block);
      for (int32_t i = 0; i < count; ++i) {
        points[i] = {Clip(GetLong(&bytes[static_cast<size_t>(i) * 8])),
                     Clip(GetLong(&bytes[4 + static_cast<size_t>(i) * 8]))};
      }
    }
    if (d->points) {
      void* old = d->points;
      _MemFree(&old);
    }
    // From here the shape owns the block. Pointer and count change together, and a count of 0 goes
    // with a null pointer.
    d->points = static_cast<GPoint*>(block);
    d->count = count;
    return 0;
  }
  if (sub == kro::kLoadFormEnds) UpdateBounds(o, -1);
  return 0;
}

}  // namespace drawing_tools
