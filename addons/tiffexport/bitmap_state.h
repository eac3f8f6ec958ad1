// The bitmap state of one export run: the bitmap header, the segments with
// their row data, the colour and pattern tables, filled record by record as
// the core's enumerator hands out the records of a CD file.
//
// The records are outside input. Every count, size and offset in them is
// checked against the record that holds it; a record that does not fit gives
// CAIRN_ERR_BAD_COMPOSITE (or TIFFX_ERR_UNSUPPORTED_DEPTH, TIFFX_ERR_TOO_LARGE
// for a header the writer cannot turn into a TIFF) and ends the enumeration.
//
// All memory is taken as core memory blocks, owned by the state and freed by
// its destructor.
#ifndef ADDONS_TIFFEXPORT_BITMAP_STATE_H_
#define ADDONS_TIFFEXPORT_BITMAP_STATE_H_

#include <cstdint>
#include <span>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_types.h"

namespace tiffx {

// Bytes of one colour (red, green, blue) and of one pattern.
constexpr uint32_t kColorBytes = 3;
constexpr uint32_t kPatternBytes = 24;
// Where the tables and the row data begin in their records.
constexpr uint32_t kTableDataOffset = 6;
constexpr uint32_t kSegmentDataOffset = 18;
constexpr uint32_t kImageFileDataOffset = 10;
// The type id the library's memory blocks carry.
constexpr uint16_t kMemTypeId = 0x1E00;

// A core memory block kept locked while it lives; freed on destruction.
class MemBlock {
 public:
  MemBlock() = default;
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  ~MemBlock() { Reset(); }

  // Allocates `size` zeroed bytes, freeing what the block held.
  CairnStatus Allocate(uint32_t size);
  void Reset();
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  CairnMemHandle handle_ = CAIRN_NULL_HANDLE;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// One entry of the segment table: 16-bit scan-line count, 16-bit data size
// and the 32-bit memory handle of the segment's data.
struct SegmentEntry {
  uint16_t scan_lines;
  uint16_t data_size;
  CairnMemHandle data;
};
static_assert(sizeof(SegmentEntry) == 8);

class BitmapState {
 public:
  // `output` is the open output file, written by an image-file record.
  explicit BitmapState(CairnFileHandle output) : output_(output) {}
  BitmapState(const BitmapState&) = delete;
  BitmapState& operator=(const BitmapState&) = delete;
  ~BitmapState();

  // Takes one record (the LoadCDRecs callback): 0 goes on,
  // TIFFX_STOP_COMPLETE ends the enumeration with the bitmap or image file
  // whole, anything else ends it with that status.
  uint16_t OnRecord(const uint8_t* record, uint16_t signature, uint32_t length);

  bool header_seen() const { return header_seen_; }
  // All segments read, and the colour and pattern tables when the header
  // announces them.
  bool complete() const;
  // An image-file record was copied to the output as it is.
  bool image_file_written() const { return image_file_written_; }
  const CairnCdBitmapHeader& header() const { return header_; }
  // The segments read so far, in order.
  std::span<const SegmentEntry> segments() const;
  // The colour table: 3 bytes per colour, header().color_count colours once
  // read (empty before).
  std::span<const uint8_t> colors() const;

 private:
  uint16_t OnHeader(const uint8_t* record, uint32_t length);
  uint16_t OnSegment(const uint8_t* record, uint32_t length);
  uint16_t OnTable(const uint8_t* record, uint32_t length, uint16_t struct_type, uint32_t entry_bytes,
                   uint16_t count, MemBlock& table, bool& read);
  uint16_t OnImageFile(const uint8_t* record, uint32_t length);
  void FreeSegments();

  CairnFileHandle output_;
  CairnCdBitmapHeader header_{};
  bool header_seen_ = false;
  MemBlock segment_table_;  // header_.segment_count SegmentEntry
  MemBlock color_table_;
  MemBlock pattern_table_;
  uint16_t segments_read_ = 0;
  bool colors_read_ = false;
  bool patterns_read_ = false;
  bool image_file_written_ = false;
};

}  // namespace tiffx

#endif  // ADDONS_TIFFEXPORT_BITMAP_STATE_H_
