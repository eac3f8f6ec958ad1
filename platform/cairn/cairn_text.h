// Text of the platform: its multibyte character set, conversions, case-blind
// compare, and growing text buffers.
//
// Platform text is a byte string in which every byte from 0x20 to 0x7F is one
// (ASCII) character, and a byte below 0x20 leads a multibyte character:
//   0x09, 0x0A, 0x0D        tab, line feed, carriage return: one byte;
//   0x01..0x08, 0x0B, 0x0C, 0x0E, 0x0F   two bytes: the lead and one byte;
//                           0x0F c is the native (Windows-1252) character c,
//                           a control character or one of 0x80..0xFF;
//   0x10..0x1F              three bytes: the lead and two bytes; 0x14 hi lo is
//                           the Unicode character hi << 8 | lo (not in 1252).
// Conversions into platform text always write the upper half of 1252 with
// the lead 0x0F; a lone byte of 0x80 and above is still read as the 1252
// character it is. The five bytes 1252 leaves unassigned convert as the C1
// controls of the same value, so every native byte comes back as it went in.
// A NUL byte ends a text.
#ifndef PLATFORM_CAIRN_CAIRN_TEXT_H_
#define PLATFORM_CAIRN_CAIRN_TEXT_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Character-set description: the byte count of the character each byte
// leads (0 for NUL) and a class per byte (bit 0x01 letter, 0x02 digit,
// 0x04 white space, 0x08 punctuation).
typedef struct CairnCharSet {
  uint8_t lead_size[256];
  uint8_t byte_class[256];
  uint32_t id;
} CairnCharSet;

#define CAIRN_CLASS_LETTER 0x01
#define CAIRN_CLASS_DIGIT 0x02
#define CAIRN_CLASS_SPACE 0x04
#define CAIRN_CLASS_PUNCT 0x08

// Modes of CairnTextConvert.
#define CAIRN_CONVERT_TO_NATIVE 1    // platform -> Windows-1252 ('?' for what it lacks)
#define CAIRN_CONVERT_FROM_NATIVE 2  // Windows-1252 -> platform
#define CAIRN_CONVERT_NARROW \
  3                              // platform -> platform, Unicode characters that
                                 // 1252 holds become native characters
#define CAIRN_CONVERT_UTF8_IN 4  // UTF-8 -> platform
#define CAIRN_CONVERT_FOLD_ACCENTS \
  5                               // platform -> platform, accented letters lose
                                  // their accents (never longer)
#define CAIRN_CONVERT_UTF8_OUT 6  // platform -> UTF-8

// The current character set (the one described above). Never null; static.
CAIRN_API const CairnCharSet* CairnCharSetCurrent(void);
// The address of the character after the one at `p` (never past a NUL).
CAIRN_API const char* CairnCharNext(const CairnCharSet* charset, const char* p);
// The address of the character before `p` in the text starting at `start`
// (`start` itself when p is at the start).
CAIRN_API const char* CairnCharPrev(const CairnCharSet* charset, const char* start, const char* p);
// 1 when the character at `p` is punctuation (not a letter, digit, space or
// multibyte character), else 0.
CAIRN_API int CairnCharIsPunct(const CairnCharSet* charset, const char* p);
// The byte count of the character at `p`, of which `available` bytes are
// readable, into *size. CAIRN_ERR_BAD_ARGUMENT when the character is cut off
// (its size is still given) or `p` is null.
CAIRN_API CairnStatus CairnCharSize(const CairnCharSet* charset, const char* p, uint16_t available,
                                    uint16_t* size);
// Converts `in_len` bytes of `in` by `mode` into `out` (out_size bytes, always
// NUL-terminated when out_size > 0; a character that does not fit whole is
// left out with all after it). `in` and `out` may be the same buffer. Returns
// the length written, 0 for an unknown mode.
CAIRN_API uint16_t CairnTextConvert(uint16_t mode, const char* in, uint16_t in_len, char* out,
                                    uint16_t out_size);
// Compares `len` bytes of two texts, letters of either case as equal
// (Windows-1252 letters included). 0 when equal, else <0 or >0.
CAIRN_API int CairnTextCompareNoCase(const char* a, const char* b, uint16_t len);

// Growing text buffers. A buffer is made by CairnTextBufferCreate, filled by
// CairnTextBufferAppend and turned into a memory handle (cairn_mem.h) holding
// the text and a NUL by CairnTextBufferFinish, which ends the buffer; the
// caller then owns the handle. CairnTextBufferDiscard ends it without a text.
CAIRN_API CairnStatus CairnTextBufferCreate(CairnMemHandle* buffer);
CAIRN_API CairnStatus CairnTextBufferAppend(CairnMemHandle buffer, const char* text, uint32_t len);
CAIRN_API CairnStatus CairnTextBufferFinish(CairnMemHandle buffer, CairnMemHandle* text, uint32_t* len);
CAIRN_API CairnStatus CairnTextBufferDiscard(CairnMemHandle buffer);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_TEXT_H_
