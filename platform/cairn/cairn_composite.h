// Composite records: the records of a rich-text item or a "CD" file, their
// stored structures, and the decoding of bitmap rows.
//
// A record is a 6-byte head, u16 signature and u32 length (the whole record,
// head included, at least 6), both little-endian, followed by its body; in an
// item or file each record of odd length is followed by one zero pad byte. A
// CD file begins with the two bytes 1, 0 and then holds records. Only the low
// byte of a signature names the record; the high byte may be 0 or 0xFF.
//
// Record layouts of the bitmap family (offsets from the record start):
//   CAIRN_SIG_GRAPHIC (153): +6 u16 extent x, +8 u16 extent y (1/1440 inch),
//                            +10 u16 flags; 12 bytes.
//   CAIRN_SIG_BITMAP_HEADER (149): +6 u16 width, +8 u16 height (pixels),
//       +10 u16 bits per pixel (1, 8 or 16), +12 u16 samples per pixel,
//       +14 u16 bits per sample, +16 u16 segment count, +18 u16 colour count,
//       +20 u16 pattern count, +22 u16 row coding (CAIRN_ROW_...); 24 bytes.
//   CAIRN_SIG_BITMAP_SEGMENT (150): +6 u16 scan lines, +8 u16 data size,
//       +10 8 bytes 0, +18 the row data (data size bytes).
//   CAIRN_SIG_COLOR_TABLE (151): +6 three bytes (red, green, blue) per colour.
//   CAIRN_SIG_PATTERN_TABLE (152): +6 24 bytes per pattern.
//   CAIRN_SIG_IMAGE_FILE (148): +6 u32 file size, +10 the file's bytes.
//
// Row coding: CAIRN_ROW_PLAIN rows are stored as they are (1 bit: (width+7)/8
// bytes; 8 bits: width bytes; 16 bits: width little-endian u16 pixels with
// red in bits 10..14, green 5..9, blue 0..4). CAIRN_ROW_PACKED rows are runs:
// a count byte n < 128 copies the next n + 1 bytes, n > 128 repeats the next
// byte 257 - n times, 128 is skipped.
#ifndef PLATFORM_CAIRN_CAIRN_COMPOSITE_H_
#define PLATFORM_CAIRN_CAIRN_COMPOSITE_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_RECORD_HEAD_SIZE 6

#define CAIRN_SIG_IMAGE_FILE 148
#define CAIRN_SIG_BITMAP_HEADER 149
#define CAIRN_SIG_BITMAP_SEGMENT 150
#define CAIRN_SIG_COLOR_TABLE 151
#define CAIRN_SIG_PATTERN_TABLE 152
#define CAIRN_SIG_GRAPHIC 153

// The rich-text records the core itself reads (the note reader hands their
// text out); their bodies are those kv_composite.h lists.
#define CAIRN_SIG_PARAGRAPH 0x81   // empty: a new paragraph
#define CAIRN_SIG_LINE_BREAK 0x83  // empty
#define CAIRN_SIG_TEXT 0x85        // u32 font, then the text
#define CAIRN_SIG_BUTTON 0x8F      // the caption
#define CAIRN_SIG_SECTION 0x93     // the title

#define CAIRN_ROW_PLAIN 0
#define CAIRN_ROW_PACKED 1

// Structure type codes of CairnStructConvert / CairnStructRead.
#define CAIRN_STRUCT_BYTES 0            // raw bytes (CairnStructRead only)
#define CAIRN_STRUCT_FILE_OBJECT 0x3A   // CairnFileObject
#define CAIRN_STRUCT_IMAGE_FILE 159     // CairnCdImageFile
#define CAIRN_STRUCT_BITMAP_HEADER 162  // CairnCdBitmapHeader
#define CAIRN_STRUCT_SEGMENT 163        // CairnCdSegment
#define CAIRN_STRUCT_COLOR_TABLE 164    // CairnCdRecordHead
#define CAIRN_STRUCT_PATTERN_TABLE 165  // CairnCdRecordHead
#define CAIRN_STRUCT_GRAPHIC 166        // CairnCdGraphic
#define CAIRN_STRUCT_RECORD_HEAD 167    // CairnCdRecordHead

typedef struct CairnCdRecordHead {
  uint16_t signature;
  uint32_t length;
} CairnCdRecordHead;

typedef struct CairnCdGraphic {
  CairnCdRecordHead head;
  uint16_t extent_x, extent_y, flags;
} CairnCdGraphic;

typedef struct CairnCdBitmapHeader {
  CairnCdRecordHead head;
  uint16_t width, height, bits_per_pixel, samples_per_pixel, bits_per_sample;
  uint16_t segment_count, color_count, pattern_count, row_coding;
} CairnCdBitmapHeader;

typedef struct CairnCdSegment {
  CairnCdRecordHead head;
  uint16_t scan_lines, data_size;
} CairnCdSegment;

typedef struct CairnCdImageFile {
  CairnCdRecordHead head;
  uint32_t file_size;
} CairnCdImageFile;

// File object header: the value of a CAIRN_TYPE_OBJECT item after its type
// word, 36 bytes on disk (u16 kind, u16 name length, u32 object id, u32 file
// size, u16 flags, u16 host, CairnTime created, CairnTime modified, 4 bytes 0),
// followed by the file name.
typedef struct CairnFileObject {
  uint16_t kind;  // CAIRN_OBJECT_FILE for an attached file
  uint16_t name_length;
  uint32_t object_id;
  uint32_t file_size;
  uint16_t flags;
  uint16_t host;
  CairnTime created;
  CairnTime modified;
} CairnFileObject;
#define CAIRN_FILE_OBJECT_SIZE 36
#define CAIRN_OBJECT_FILE 0

// Receives each record: its address, signature, length and the caller's
// context. 0 goes on; any other value stops the walk and is returned by it.
typedef uint16_t (*CairnRecordCallback)(const void* record, uint16_t signature, uint32_t length,
                                        void* context);

// Walks the records of a buffer (an item's value without its type word).
// Returns 0 after the last record, the callback's value when it stops the
// walk, CAIRN_ERR_BAD_COMPOSITE for a record whose length is below 6 or runs
// past the buffer (the records before it were handed out).
CAIRN_API CairnStatus EnumCompositeBuffer(const void* buffer, uint32_t length, CairnRecordCallback callback,
                                          void* context);
// Walks the records of an open CD file from its start; as EnumCompositeBuffer,
// and CAIRN_ERR_BAD_COMPOSITE for a file not starting with 1, 0.
CAIRN_API CairnStatus CairnCompositeFileEnum(CairnFileHandle file, CairnRecordCallback callback,
                                             void* context);
// Converts the stored structure of type `type` at `src` (`available` bytes
// readable) into its memory form at `out`. CAIRN_ERR_BAD_COMPOSITE when the
// bytes are too few, CAIRN_ERR_BAD_ARGUMENT for an unknown type.
CAIRN_API CairnStatus CairnStructConvert(uint16_t type, const void* src, uint32_t available, void* out);
// Reads `count` structures of type `type` from *src (with *available bytes
// left) into `out` and advances both; CAIRN_STRUCT_BYTES copies `count` bytes.
CAIRN_API CairnStatus CairnStructRead(const void** src, uint32_t* available, uint16_t type, void* out,
                                      uint32_t count);
// Decodes one row of bitmap data from *src (with *available bytes left) into
// `row` (room for the row: (width+7)/8, width or 2 * width bytes for 1, 8 and
// 16 bits per pixel) and advances both. CAIRN_ERR_BITMAP_DATA when the data
// ends before the row does or a run overflows it; CAIRN_ERR_BAD_ARGUMENT for
// another depth or coding.
CAIRN_API CairnStatus CairnBitmapDecodeRow(const void** src, uint32_t* available, uint16_t row_coding,
                                           uint16_t width, uint16_t bits_per_pixel, void* row);
// Writes the record head (signature, length) at `out` (6 bytes).
CAIRN_API void CairnRecordHeadWrite(void* out, uint16_t signature, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_COMPOSITE_H_
