/*
 * Collects one bitmap, or copies one ready-made image file, from a run of CD records. OnRecord
 * picks a handler by record type. The header must come before the other bitmap records, because
 * its counts size the segment, colour and pattern tables; segments and tables may then come in
 * either order. Their data is copied into core memory blocks, so nothing points into a record
 * afterwards. The segment or table that makes complete() true stops the enumeration, as does an
 * image file once it is written.
 */
#include "addons/tiffexport/bitmap_state.h"

#include "addons/tiffexport/ktiffx.h"
#include "addons/tiffexport/tiff_writer.h"
#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"

namespace tiffx {

CairnStatus MemBlock::Allocate(uint32_t size) {
  Reset();
  CairnStatus status = CairnMemAlloc(kMemTypeId, size, &handle_);
  if (status) return status;
  data_ = static_cast<uint8_t*>(CairnMemLock(handle_));
  // A block that could not be locked is freed here and its handle cleared, because Reset would
  // otherwise unlock a block that was never locked.
  if (!data_) {
    CairnMemFree(handle_);
    handle_ = CAIRN_NULL_HANDLE;
    return CAIRN_ERR_MEMORY;
  }
  size_ = size;
  return CAIRN_NOERROR;
}

void MemBlock::Reset() {
  if (handle_ == CAIRN_NULL_HANDLE) return;
  CairnMemUnlock(handle_);
  CairnMemFree(handle_);
  handle_ = CAIRN_NULL_HANDLE;
  data_ = nullptr;
  size_ = 0;
}

// The segments' handles are listed only in segment_table_, so they are freed here, before the
// member's own destructor releases the table.
BitmapState::~BitmapState() { FreeSegments(); }

void BitmapState::FreeSegments() {
  auto* entries = reinterpret_cast<SegmentEntry*>(segment_table_.data());
  // Bounded by the segments read, not by the header's count, so the loop does not run when the
  // table was never allocated and data() is null.
  for (uint16_t i = 0; i < segments_read_; ++i) {
    if (entries[i].data != CAIRN_NULL_HANDLE) CairnMemFree(entries[i].data);
  }
  segments_read_ = 0;
  segment_table_.Reset();
}

std::span<const SegmentEntry> BitmapState::segments() const {
  return {reinterpret_cast<const SegmentEntry*>(segment_table_.data()), segments_read_};
}

std::span<const uint8_t> BitmapState::colors() const {
  if (!colors_read_) return {};
  return {color_table_.data(), color_table_.size()};
}

// A table the header gives no entries for is not waited for.
bool BitmapState::complete() const {
  return header_seen_ && segments_read_ == header_.segment_count &&
         (header_.color_count == 0 || colors_read_) && (header_.pattern_count == 0 || patterns_read_);
}

uint16_t BitmapState::OnRecord(const uint8_t* record, uint16_t signature, uint32_t length) {
  // Only the low byte selects the handler. Other record types are passed over so that they do not
  // end the enumeration.
  switch (signature & 0xFF) {
    case CAIRN_SIG_BITMAP_HEADER:
      return OnHeader(record, length);
    case CAIRN_SIG_BITMAP_SEGMENT:
      return OnSegment(record, length);
    case CAIRN_SIG_COLOR_TABLE:
      return OnTable(record, length, CAIRN_STRUCT_COLOR_TABLE, kColorBytes, header_.color_count, color_table_,
                     colors_read_);
    case CAIRN_SIG_PATTERN_TABLE:
      return OnTable(record, length, CAIRN_STRUCT_PATTERN_TABLE, kPatternBytes, header_.pattern_count,
                     pattern_table_, patterns_read_);
    case CAIRN_SIG_IMAGE_FILE:
      return OnImageFile(record, length);
    default:
      return CAIRN_NOERROR;
  }
}

uint16_t BitmapState::OnHeader(const uint8_t* record, uint32_t length) {
  // One bitmap per export: a second header means the first one never became
  // whole, and mixing the two would write rows of one with the other's size.
  if (header_seen_) return CAIRN_ERR_BAD_COMPOSITE;
  CairnStatus status = CairnStructConvert(CAIRN_STRUCT_BITMAP_HEADER, record, length, &header_);
  if (status) return status;
  if (header_.width == 0 || header_.height == 0 || header_.segment_count == 0) return CAIRN_ERR_BAD_COMPOSITE;
  if (header_.bits_per_pixel != 1 && header_.bits_per_pixel != 8 && header_.bits_per_pixel != 16) {
    return TIFFX_ERR_UNSUPPORTED_DEPTH;
  }
  if (TiffSizeBound(header_) > kMaxTiffSize) return TIFFX_ERR_TOO_LARGE;
  status = segment_table_.Allocate(uint32_t{header_.segment_count} * sizeof(SegmentEntry));
  if (!status && header_.color_count)
    status = color_table_.Allocate(uint32_t{header_.color_count} * kColorBytes);
  if (!status && header_.pattern_count) {
    status = pattern_table_.Allocate(uint32_t{header_.pattern_count} * kPatternBytes);
  }
  // Gives up all three tables together; resetting one that was not allocated does nothing.
  if (status) {
    segment_table_.Reset();
    color_table_.Reset();
    pattern_table_.Reset();
    return status;
  }
  // Set last, so that after a refused header the segment and table handlers still refuse their
  // records.
  header_seen_ = true;
  return CAIRN_NOERROR;
}

uint16_t BitmapState::OnSegment(const uint8_t* record, uint32_t length) {
  if (!header_seen_ || segments_read_ >= header_.segment_count) return CAIRN_ERR_BAD_COMPOSITE;
  CairnCdSegment head;
  CairnStatus status = CairnStructConvert(CAIRN_STRUCT_SEGMENT, record, length, &head);
  if (status) return status;
  if (head.data_size > length - kSegmentDataOffset) return CAIRN_ERR_BAD_COMPOSITE;
  SegmentEntry entry{head.scan_lines, head.data_size, CAIRN_NULL_HANDLE};
  status = CairnMemAlloc(kMemTypeId, head.data_size, &entry.data);
  if (status) return status;
  void* data = CairnMemLock(entry.data);
  if (!data) {
    CairnMemFree(entry.data);
    return CAIRN_ERR_MEMORY;
  }
  CairnMemCopy(data, record + kSegmentDataOffset, head.data_size);
  CairnMemUnlock(entry.data);
  // The entry joins the table only once its data is copied and unlocked, so FreeSegments does not
  // meet a half-made one.
  reinterpret_cast<SegmentEntry*>(segment_table_.data())[segments_read_++] = entry;
  return complete() ? TIFFX_STOP_COMPLETE : CAIRN_NOERROR;
}

uint16_t BitmapState::OnTable(const uint8_t* record, uint32_t length, uint16_t struct_type,
                              uint32_t entry_bytes, uint16_t count, MemBlock& table, bool& read) {
  if (!header_seen_) return CAIRN_ERR_BAD_COMPOSITE;
  CairnCdRecordHead head;
  CairnStatus status = CairnStructConvert(struct_type, record, length, &head);
  if (status) return status;
  // Widened before multiplying: 256 colours of 3 bytes need 768 bytes, so the record must be at
  // least 774 long. A count of zero gives no bytes and skips the copy, as the table then has no
  // memory.
  uint32_t bytes = uint32_t{count} * entry_bytes;
  if (bytes > length - kTableDataOffset) return CAIRN_ERR_BAD_COMPOSITE;
  if (bytes) CairnMemCopy(table.data(), record + kTableDataOffset, bytes);
  read = true;
  return complete() ? TIFFX_STOP_COMPLETE : CAIRN_NOERROR;
}

uint16_t BitmapState::OnImageFile(const uint8_t* record, uint32_t length) {
  // The output takes either this file or a TIFF of the bitmap, never both.
  if (header_seen_) return CAIRN_ERR_BAD_COMPOSITE;
  CairnCdImageFile head;
  CairnStatus status = CairnStructConvert(CAIRN_STRUCT_IMAGE_FILE, record, length, &head);
  if (status) return status;
  uint32_t rest = length - kImageFileDataOffset;
  if (head.file_size > rest) return CAIRN_ERR_BAD_COMPOSITE;
  status = CairnFileWrite(output_, record + kImageFileDataOffset, rest);
  if (status) return status;
  image_file_written_ = true;
  return TIFFX_STOP_COMPLETE;
}

}  // namespace tiffx
