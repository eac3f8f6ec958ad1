/*
 * Reads composite records, and the structures and bitmap rows in them, from raw bytes.
 * CairnCompositeFileEnum loads a file, checks its lead bytes and passes the rest to
 * EnumCompositeBuffer, which hands each record to the callback in place. From there
 * CairnStructConvert or CairnStructRead turns stored bytes into structs, and CairnBitmapDecodeRow
 * expands row data. The functions that take a cursor move it only on success, so after an error
 * the caller's position and byte count are as before.
 */
#include "platform/cairn/cairn_composite.h"

#include <cstring>
#include <memory>

#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_file_size.h"
#include "platform/cairn/cairn_status.h"
#include "platform/win/byte_io.h"

namespace {

CairnCdRecordHead Head(const uint8_t* p) { return CairnCdRecordHead{kro::GetLe16(p), kro::GetLe32(p + 2)}; }

// On-disk sizes of the structures.
uint32_t StoredSize(uint16_t type) {
  switch (type) {
    case CAIRN_STRUCT_FILE_OBJECT:
      return CAIRN_FILE_OBJECT_SIZE;
    case CAIRN_STRUCT_IMAGE_FILE:
      return 10;
    case CAIRN_STRUCT_BITMAP_HEADER:
      return 24;
    case CAIRN_STRUCT_SEGMENT:
      return 18;
    case CAIRN_STRUCT_COLOR_TABLE:
    case CAIRN_STRUCT_PATTERN_TABLE:
    case CAIRN_STRUCT_RECORD_HEAD:
      return CAIRN_RECORD_HEAD_SIZE;
    case CAIRN_STRUCT_GRAPHIC:
      return 12;
    default:
      // 0 marks a type with no stored form, CAIRN_STRUCT_BYTES among them, so callers can refuse
      // it before Convert.
      return 0;
  }
}

// Copies one structure of a known type; `p` holds StoredSize(type) bytes.
void Convert(uint16_t type, const uint8_t* p, void* out) {
  switch (type) {
    case CAIRN_STRUCT_FILE_OBJECT: {
      CairnFileObject o{};
      o.kind = kro::GetLe16(p);
      o.name_length = kro::GetLe16(p + 2);
      o.object_id = kro::GetLe32(p + 4);
      o.file_size = kro::GetLe32(p + 8);
      o.flags = kro::GetLe16(p + 12);
      o.host = kro::GetLe16(p + 14);
      o.created.w[0] = kro::GetLe32(p + 16);
      o.created.w[1] = kro::GetLe32(p + 20);
      o.modified.w[0] = kro::GetLe32(p + 24);
      o.modified.w[1] = kro::GetLe32(p + 28);
      // Bytes 32 to 35 of the stored 36 are not read. Copying from a local with memcpy lets `out`
      // have any alignment.
      std::memcpy(out, &o, sizeof o);
      break;
    }
    case CAIRN_STRUCT_IMAGE_FILE: {
      CairnCdImageFile r{Head(p), kro::GetLe32(p + 6)};
      std::memcpy(out, &r, sizeof r);
      break;
    }
    case CAIRN_STRUCT_BITMAP_HEADER: {
      CairnCdBitmapHeader r{Head(p),
                            kro::GetLe16(p + 6),
                            kro::GetLe16(p + 8),
                            kro::GetLe16(p + 10),
                            kro::GetLe16(p + 12),
                            kro::GetLe16(p + 14),
                            kro::GetLe16(p + 16),
                            kro::GetLe16(p + 18),
                            kro::GetLe16(p + 20),
                            kro::GetLe16(p + 22)};
      std::memcpy(out, &r, sizeof r);
      break;
    }
    // Only 10 of the 18 stored bytes are converted; the stored size still counts the other 8, so
    // CairnStructRead leaves the cursor on the row data.
    case CAIRN_STRUCT_SEGMENT: {
      CairnCdSegment r{Head(p), kro::GetLe16(p + 6), kro::GetLe16(p + 8)};
      std::memcpy(out, &r, sizeof r);
      break;
    }
    case CAIRN_STRUCT_GRAPHIC: {
      CairnCdGraphic r{Head(p), kro::GetLe16(p + 6), kro::GetLe16(p + 8), kro::GetLe16(p + 10)};
      std::memcpy(out, &r, sizeof r);
      break;
    }
    // Table heads and bare heads land here. A type added to StoredSize needs its case here and in
    // MemorySize too, or only its head is converted.
    default: {
      CairnCdRecordHead r = Head(p);
      std::memcpy(out, &r, sizeof r);
      break;
    }
  }
}

size_t MemorySize(uint16_t type) {
  switch (type) {
    case CAIRN_STRUCT_FILE_OBJECT:
      return sizeof(CairnFileObject);
    case CAIRN_STRUCT_IMAGE_FILE:
      return sizeof(CairnCdImageFile);
    case CAIRN_STRUCT_BITMAP_HEADER:
      return sizeof(CairnCdBitmapHeader);
    case CAIRN_STRUCT_SEGMENT:
      return sizeof(CairnCdSegment);
    case CAIRN_STRUCT_GRAPHIC:
      return sizeof(CairnCdGraphic);
    default:
      return sizeof(CairnCdRecordHead);
  }
}

uint32_t RowBytes(uint16_t width, uint16_t bits) {
  switch (bits) {
    case 1:
      return (uint32_t{width} + 7) / 8;
    case 8:
      return width;
    case 16:
      return uint32_t{width} * 2;
    default:
      return 0;
  }
}

}  // namespace

CairnStatus EnumCompositeBuffer(const void* buffer, uint32_t length, CairnRecordCallback callback,
                                void* context) {
  if (!callback || (!buffer && length)) return CAIRN_ERR_BAD_ARGUMENT;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t at = 0;
  while (at < length) {
    uint32_t left = length - at;
    if (left < CAIRN_RECORD_HEAD_SIZE) {
      // A lone pad byte may end the buffer.
      if (left == 1 && p[at] == 0) break;
      return CAIRN_ERR_BAD_COMPOSITE;
    }
    CairnCdRecordHead head = Head(p + at);
    // Comparing with `left` rather than adding to `at` keeps a huge length from wrapping. The
    // lower bound makes each pass move forward, so the loop ends.
    if (head.length < CAIRN_RECORD_HEAD_SIZE || head.length > left) return CAIRN_ERR_BAD_COMPOSITE;
    uint16_t status = callback(p + at, head.signature, head.length, context);
    if (status) return status;
    at += head.length;
    // The length leaves the pad out: a 9-byte record at 36 is followed by the next at 46. The
    // pad's value is not checked, and the last record may lack it.
    if ((head.length & 1) && at < length) ++at;
  }
  return CAIRN_NOERROR;
}

CairnStatus CairnCompositeFileEnum(CairnFileHandle file, CairnRecordCallback callback, void* context) {
  if (!callback) return CAIRN_ERR_BAD_ARGUMENT;
  // The whole file in one read, into a buffer of the file's size.
  uint64_t size = 0;
  CairnStatus status = CairnFileSizeOf(file, &size);
  if (!status) status = CairnFileSeek(file, 0);
  if (status) return status;
  if (size > 0x7FFFFFFFu) return CAIRN_ERR_BAD_COMPOSITE;
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size ? size : 1);
  uint32_t done = 0;
  status = CairnFileRead(file, bytes.get(), static_cast<uint32_t>(size), &done);
  if (status) return status;
  // The buffer starts uninitialised, so only the `done` bytes count; an empty or one-byte file is
  // refused here.
  if (done < 2 || bytes[0] != 1 || bytes[1] != 0) return CAIRN_ERR_BAD_COMPOSITE;
  // Record addresses given to the callback die with `bytes` on return, so a callback must copy
  // what it keeps.
  return EnumCompositeBuffer(bytes.get() + 2, done - 2, callback, context);
}

CairnStatus CairnStructConvert(uint16_t type, const void* src, uint32_t available, void* out) {
  uint32_t size = StoredSize(type);
  if (size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  if (!src || !out) return CAIRN_ERR_BAD_ARGUMENT;
  if (available < size) return CAIRN_ERR_BAD_COMPOSITE;
  Convert(type, static_cast<const uint8_t*>(src), out);
  return CAIRN_NOERROR;
}

CairnStatus CairnStructRead(const void** src, uint32_t* available, uint16_t type, void* out, uint32_t count) {
  if (!src || !*src || !available || (!out && count)) return CAIRN_ERR_BAD_ARGUMENT;
  const uint8_t* p = static_cast<const uint8_t*>(*src);
  if (type == CAIRN_STRUCT_BYTES) {
    if (count > *available) return CAIRN_ERR_BAD_COMPOSITE;
    std::memcpy(out, p, count);
    *src = p + count;
    *available -= count;
    return CAIRN_NOERROR;
  }
  uint32_t size = StoredSize(type);
  if (size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  // Dividing avoids overflow in count * size: 50 bytes left hold 50 / 24 = 2 bitmap headers. The
  // whole request is checked before any structure is written.
  if (count > *available / size) return CAIRN_ERR_BAD_COMPOSITE;
  auto* o = static_cast<uint8_t*>(out);
  for (uint32_t k = 0; k < count; ++k) {
    // Source and target steps differ because structs may have padding: a stored head takes 6
    // bytes, its struct 8 where uint32_t is aligned to 4.
    Convert(type, p + k * size, o + k * MemorySize(type));
  }
  *src = p + count * size;
  *available -= count * size;
  return CAIRN_NOERROR;
}

CairnStatus CairnBitmapDecodeRow(const void** src, uint32_t* available, uint16_t row_coding, uint16_t width,
                                 uint16_t bits_per_pixel, void* row) {
  if (!src || !*src || !available || !row) return CAIRN_ERR_BAD_ARGUMENT;
  uint32_t need = RowBytes(width, bits_per_pixel);
  if (need == 0 && width != 0) return CAIRN_ERR_BAD_ARGUMENT;
  const uint8_t* p = static_cast<const uint8_t*>(*src);
  auto* out = static_cast<uint8_t*>(row);
  uint32_t left = *available;
  if (row_coding == CAIRN_ROW_PLAIN) {
    if (left < need) return CAIRN_ERR_BITMAP_DATA;
    std::memcpy(out, p, need);
    *src = p + need;
    *available = left - need;
    return CAIRN_NOERROR;
  }
  if (row_coding != CAIRN_ROW_PACKED) return CAIRN_ERR_BAD_ARGUMENT;
  uint32_t written = 0;
  uint32_t at = 0;
  // A run must end within its row, so the next row begins with a fresh count byte. A count of 128
  // matches neither branch and uses up just itself.
  while (written < need) {
    if (at >= left) return CAIRN_ERR_BITMAP_DATA;
    uint8_t n = p[at++];
    if (n < 128) {
      uint32_t count = uint32_t{n} + 1;
      // Neither subtraction can wrap, since at <= left and written <= need hold throughout.
      if (count > left - at || count > need - written) return CAIRN_ERR_BITMAP_DATA;
      std::memcpy(out + written, p + at, count);
      at += count;
      written += count;
    } else if (n > 128) {
      // n from 129 to 255 gives 128 down to 2 copies; 0xFD is 253, so 4.
      uint32_t count = 257u - n;
      if (at >= left || count > need - written) return CAIRN_ERR_BITMAP_DATA;
      std::memset(out + written, p[at++], count);
      written += count;
    }
  }
  *src = p + at;
  *available = left - at;
  return CAIRN_NOERROR;
}

// Stores byte by byte, low byte first, so `out` needs no alignment. The length is written as
// given, so the caller must already have counted the head.
void CairnRecordHeadWrite(void* out, uint16_t signature, uint32_t length) {
  auto* p = static_cast<uint8_t*>(out);
  p[0] = static_cast<uint8_t>(signature);
  p[1] = static_cast<uint8_t>(signature >> 8);
  for (int k = 0; k < 4; ++k) p[2 + k] = static_cast<uint8_t>(length >> (8 * k));
}
