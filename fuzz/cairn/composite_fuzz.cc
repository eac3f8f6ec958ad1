// Composite records from outside (rich-text items, CD files): the walk, the
// structure reads of the bitmap family and the row decoder over each segment.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cairn/cairn_composite.h"

namespace {

// Walks the input as composite records and picks a structure read by the low byte of each
// signature. State lives for one input and carries the latest bitmap header to the segments after
// it, whose rows need its width, coding and depth.
struct State {
  CairnCdBitmapHeader header{};
  bool have_header = false;
};

uint16_t OnRecord(const void* record, uint16_t signature, uint32_t length, void* context) {
  auto* state = static_cast<State*>(context);
  switch (signature & 0xFF) {
    case CAIRN_SIG_BITMAP_HEADER:
      // A header that fails to convert clears the flag, so later segments are skipped until a good
      // one arrives.
      state->have_header =
          CairnStructConvert(CAIRN_STRUCT_BITMAP_HEADER, record, length, &state->header) == 0;
      break;
    case CAIRN_SIG_BITMAP_SEGMENT: {
      CairnCdSegment segment{};
      if (!state->have_header || CairnStructConvert(CAIRN_STRUCT_SEGMENT, record, length, &segment)) break;
      if (length < 18) break;
      const void* src = static_cast<const uint8_t*>(record) + 18;
      // The smaller of what the record holds and what the segment claims: length 30 leaves 12
      // bytes, so data_size 100 gives 12 and data_size 5 gives 5.
      uint32_t left = length - 18 < segment.data_size ? length - 18 : segment.data_size;
      // Two bytes per pixel plus one: width 10 gives 21 bytes, and width 0 still gives a non-empty
      // buffer.
      std::vector<uint8_t> row(uint32_t{state->header.width} * 2 + 1);
      for (uint16_t line = 0; line < segment.scan_lines && line < 4096; ++line) {
        if (CairnBitmapDecodeRow(&src, &left, state->header.row_coding, state->header.width,
                                 state->header.bits_per_pixel, row.data())) {
          break;
        }
      }
      break;
    }
    case CAIRN_SIG_IMAGE_FILE: {
      CairnCdImageFile image{};
      CairnStructConvert(CAIRN_STRUCT_IMAGE_FILE, record, length, &image);
      break;
    }
    case CAIRN_SIG_GRAPHIC: {
      CairnCdGraphic graphic{};
      CairnStructConvert(CAIRN_STRUCT_GRAPHIC, record, length, &graphic);
      break;
    }
    default: {
      const void* src = record;
      uint32_t left = length;
      CairnFileObject object{};
      if (CairnStructRead(&src, &left, CAIRN_STRUCT_FILE_OBJECT, &object, 1) == 0) {
        std::vector<char> name(object.name_length);
        CairnStructRead(&src, &left, CAIRN_STRUCT_BYTES, name.data(), object.name_length);
      }
      break;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  State state;
  EnumCompositeBuffer(data, static_cast<uint32_t>(size), &OnRecord, &state);
  return 0;
}
