/*
 * Walks, converts and compares platform text, and collects text piece by piece into memory
 * handles. One lazily built character set supplies the byte count of each lead byte, and the
 * walking functions and ConvertUnits rely on it to keep multibyte characters whole.
 * CairnTextConvert has ConvertUnits cut the input into whole output units and gathers them until
 * one no longer fits. Text buffers live in a separate handle table: they are created, appended to,
 * and then either finished into a memory handle or discarded, and both endings make the buffer's
 * handle invalid.
 */
#include "platform/cairn/cairn_text.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/handle_table.h"
#include "platform/win/codepage.h"

namespace {

constexpr uint8_t kLeadUnicode = 0x14;
constexpr uint8_t kLeadNative = 0x0F;  // followed by a native control or upper-half byte

// True for native bytes that can't stand alone in converted platform text. 0xE9 is written as 0F
// E9 and 0x01 as 0F 01, while tab, line feed, carriage return and ASCII stay single bytes.
bool NeedsNativeLead(uint8_t b) { return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b >= 0x80; }

// The five bytes that 1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the C1 control characters of the same value, both ways, so that
// every native byte survives a trip through platform text.
uint16_t NativeToUnicode(uint8_t b) { return static_cast<uint16_t>(kro::win::Cp1252ToUnicode(b)); }

// The 1252 byte of a Unicode character, or 0 when 1252 lacks it.
uint8_t UnicodeToNative(uint32_t u) { return kro::win::UnicodeToCp1252(u, 0); }

// Base letter of an accented 1252 letter, or the byte itself.
uint8_t FoldAccent(uint8_t b) {
  // Indexed by b - 0xC0, so each of the 64 positions must stay filled. Bytes without a base letter
  // (0xD7, 0xDE, 0xDF, 0xF7, 0xFE) hold themselves. For 0xE9 the index is 41, which gives 'e'.
  static const char kFold[] =
      // 0xC0..0xFF
      "AAAAAAACEEEEIIII"
      "DNOOOOO\xD7OUUUUY\xDE\xDF"
      "aaaaaaaceeeeiiii"
      "dnooooo\xF7ouuuuy\xFEy";
  if (b >= 0xC0) return static_cast<uint8_t>(kFold[b - 0xC0]);
  switch (b) {
    case 0x8A:
      return 'S';
    case 0x8E:
      return 'Z';
    case 0x9A:
      return 's';
    case 0x9E:
      return 'z';
    case 0x9F:
      return 'Y';
    default:
      return b;
  }
}

uint8_t LowerNative(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 32);
  // Capitals here lie 32 below their small letters, except 0xD7, the multiplication sign. The
  // range stops at 0xDE because 0xDF is already a small letter.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<uint8_t>(b + 32);
  // These three pairs lie 16 apart: 0x8A becomes 0x9A. 0x9F fits neither distance and is mapped by
  // hand below.
  if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<uint8_t>(b + 16);
  if (b == 0x9F) return 0xFF;
  return b;
}

CairnCharSet MakeCharSet() {
  CairnCharSet cs{};
  for (int b = 0; b < 256; ++b) {
    uint8_t size = 1;
    if (b == 0) {
      // Size 0 for NUL is what stops CairnCharNext at the end of a text; callers that need a byte
      // count turn it into 1.
      size = 0;
    } else if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) {
      size = b >= 0x10 ? 3 : 2;
    }
    cs.lead_size[b] = size;
    uint8_t cls = 0;
    uint8_t lower = LowerNative(static_cast<uint8_t>(b));
    // The test lower != b catches capitals such as 0x8A and 0x9F. Letters between 0x80 and 0xBF
    // that have no lower form of their own must be listed one by one.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0xC0 && b != 0xD7 && b != 0xF7) ||
        lower != b || b == 0x83 || b == 0x9A || b == 0x9C || b == 0x9E || b == 0xAA || b == 0xB5 ||
        b == 0xBA) {
      cls |= CAIRN_CLASS_LETTER;
    }
    if (b >= '0' && b <= '9') cls |= CAIRN_CLASS_DIGIT;
    if (b == ' ' || b == 0x09 || b == 0x0A || b == 0x0D || b == 0xA0) cls |= CAIRN_CLASS_SPACE;
    if (b >= 0x21 && b < 0x7F && !(cls & (CAIRN_CLASS_LETTER | CAIRN_CLASS_DIGIT))) cls |= CAIRN_CLASS_PUNCT;
    // Whatever remains in the upper half counts as punctuation, for instance the dash 0x96. This
    // has to follow the letter and space tests, whose bits it reads.
    if (b >= 0x80 && !(cls & (CAIRN_CLASS_LETTER | CAIRN_CLASS_SPACE))) cls |= CAIRN_CLASS_PUNCT;
    cs.byte_class[b] = cls;
  }
  cs.id = 1;
  return cs;
}

const CairnCharSet& CharSet() {
  static const CairnCharSet cs = MakeCharSet();
  return cs;
}

// Reads one platform character at in[i] (n bytes in all): its Unicode value
// and its length. A character cut off by the end is taken as far as it goes.
uint32_t ReadChar(const uint8_t* in, size_t n, size_t i, size_t* len) {
  uint8_t b = in[i];
  size_t size = CharSet().lead_size[b];
  if (size == 0) size = 1;
  // A lead byte near the end may promise more than is there. For 14 04 with n = 2 the length is 2
  // and the value '?', which callers detect by comparing the length with the lead size.
  if (i + size > n) {
    *len = n - i;
    return '?';
  }
  *len = size;
  if (size == 1) return NativeToUnicode(b);
  if (b == kLeadNative) return NativeToUnicode(in[i + 1]);
  // The high byte comes first: 14 04 3B gives 0x043B.
  if (b == kLeadUnicode) return static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
  return '?';
}

void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // Example for 0x20AC: the top 4 bits give E2, the next 6 give 82 and the last 6 give AC.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Appends the platform form of Unicode character u as one unit (a string of
// 1..3 bytes).
std::string PlatformChar(uint32_t u) {
  // NUL ends a platform text, so it has no form inside one and yields an empty unit.
  if (u == 0) return {};
  if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) return std::string{char(kLeadNative), char(u)};
  // The native form is tried first, so the Unicode lead is used just for characters that 1252
  // lacks: 0x20AC becomes 0F 80, but 0x043B becomes 14 04 3B.
  if (uint8_t b = UnicodeToNative(u); b != 0) {
    if (b >= 0x80) return std::string{char(kLeadNative), char(b)};
    return std::string(1, static_cast<char>(b));
  }
  // The Unicode lead carries two bytes, so nothing above 0xFFFF can be expressed.
  if (u > 0xFFFF) return "?";
  return std::string{char(kLeadUnicode), char(u >> 8), char(u & 0xFF)};
}

// Splits the input into output units (each a character that must stay whole).
template <typename Fn>
void ConvertUnits(uint16_t mode, const uint8_t* in, size_t n, Fn emit) {
  size_t i = 0;
  // Input ends at n bytes or at the first NUL, whichever comes first.
  while (i < n && in[i] != 0) {
    if (mode == CAIRN_CONVERT_FROM_NATIVE) {
      uint8_t b = in[i++];
      emit(NeedsNativeLead(b) ? std::string{char(kLeadNative), char(b)}
                              : std::string(1, static_cast<char>(b)));
      continue;
    }
    if (mode == CAIRN_CONVERT_UTF8_IN) {
      uint8_t b = in[i];
      uint32_t u = b;
      size_t len = 1;
      // The lead byte sets the sequence length and supplies the top bits. A stray continuation
      // byte, or one from 0xF8 up, is replaced at once.
      if (b >= 0xC0 && b < 0xE0) {
        len = 2;
        u = b & 0x1F;
      } else if (b >= 0xE0 && b < 0xF0) {
        len = 3;
        u = b & 0x0F;
      } else if (b >= 0xF0 && b < 0xF8) {
        len = 4;
        u = b & 0x07;
      } else if (b >= 0x80) {
        u = 0xFFFD;
      }
      bool ok = i + len <= n;
      for (size_t k = 1; ok && k < len; ++k) {
        if ((in[i + k] & 0xC0) != 0x80) ok = false;
        u = u << 6 | (in[i + k] & 0x3F);
      }
      // After a bad or cut sequence just the lead byte is skipped, so reading resumes at the very
      // next byte: C3 41 gives "?A" and the 'A' survives.
      if (!ok) {
        len = 1;
        u = 0xFFFD;
      }
      i += len;
      emit(u == 0xFFFD ? std::string("?") : PlatformChar(u));
      continue;
    }
    size_t len = 0;
    uint32_t u = ReadChar(in, n, i, &len);
    std::string unit(reinterpret_cast<const char*>(in + i), len);
    // This must be worked out before i moves on, while in[i] is still the lead byte. Afterwards
    // the cases below reach back with in[i - len] or in[i - 2].
    bool whole = len == CharSet().lead_size[in[i]] || CharSet().lead_size[in[i]] == 0;
    i += len;
    switch (mode) {
      case CAIRN_CONVERT_TO_NATIVE: {
        // A native lead gives its byte back as it stands.
        uint8_t b = whole && len == 2 && in[i - 2] == kLeadNative ? in[i - 1] : UnicodeToNative(u);
        emit(std::string(1, static_cast<char>(b ? b : '?')));
        break;
      }
      case CAIRN_CONVERT_NARROW:
        // 14 20 AC becomes 0F 80, while 14 04 3B stays because the lookup gives 0. The bound 0x20
        // also leaves control characters in their Unicode form. A character cut off by the end is
        // dropped.
        if (unit.size() > 1 && whole && in[i - len] == kLeadUnicode && UnicodeToNative(u) >= 0x20) {
          emit(PlatformChar(u));
        } else {
          emit(whole ? unit : std::string());
        }
        break;
      case CAIRN_CONVERT_FOLD_ACCENTS:
        if (unit.size() == 1) {
          emit(std::string(1, static_cast<char>(FoldAccent(static_cast<uint8_t>(unit[0])))));
        } else if (whole && len == 2 && in[i - 2] == kLeadNative) {
          uint8_t f = FoldAccent(in[i - 1]);
          // A folded ASCII letter sheds its lead, so 0F C9 shrinks to "E". A byte that stays in
          // the upper half keeps it: 0F D7 is unchanged.
          emit(f < 0x80 ? std::string(1, static_cast<char>(f)) : std::string{char(kLeadNative), char(f)});
        } else {
          emit(whole ? unit : std::string());
        }
        break;
      case CAIRN_CONVERT_UTF8_OUT: {
        std::string utf8;
        AppendUtf8(utf8, whole ? u : '?');
        emit(utf8);
        break;
      }
      default:
        return;
    }
  }
}

struct TextBuffer {
  std::string text;
};

// The table is allocated on first use and never destroyed, so it stays usable while other static
// objects are torn down at exit.
cairn::HandleTable<TextBuffer>& Buffers() {
  static auto* table = new cairn::HandleTable<TextBuffer>(cairn::HandleKind::kTextBuffer);
  return *table;
}

}  // namespace

const CairnCharSet* CairnCharSetCurrent(void) { return &CharSet(); }

const char* CairnCharNext(const CairnCharSet* charset, const char* p) {
  if (!p || !*p) return p;
  const CairnCharSet& cs = charset ? *charset : CharSet();
  uint8_t size = cs.lead_size[static_cast<uint8_t>(*p)];
  // Checking for NUL at each step keeps a cut-off character from carrying the pointer past the end
  // of the text.
  for (uint8_t k = 0; k < size && *p; ++k) ++p;
  return p;
}

const char* CairnCharPrev(const CairnCharSet* charset, const char* start, const char* p) {
  if (!start || !p || p <= start) return start;
  // Walk from the start: a byte at or above 0x20 may be the tail of a
  // multibyte character, so only a walk from the start is sure.
  const char* at = start;
  const char* prev = start;
  // With text 61 14 04 3B 62 and p at offset 4, `at` visits 0, 1 and 4, and prev ends at 1. If p
  // points inside a character, the start of that character is returned.
  while (at < p && *at) {
    prev = at;
    at = CairnCharNext(charset, at);
  }
  return prev;
}

int CairnCharIsPunct(const CairnCharSet* charset, const char* p) {
  if (!p || !*p) return 0;
  const CairnCharSet& cs = charset ? *charset : CharSet();
  uint8_t b = static_cast<uint8_t>(*p);
  // A multibyte character is never punctuation here, so 0F 96 gives 0 although the lone byte 0x96
  // gives 1.
  if (cs.lead_size[b] > 1) return 0;
  return (cs.byte_class[b] & CAIRN_CLASS_PUNCT) ? 1 : 0;
}

CairnStatus CairnCharSize(const CairnCharSet* charset, const char* p, uint16_t available, uint16_t* size) {
  if (!p || !size) return CAIRN_ERR_BAD_ARGUMENT;
  const CairnCharSet& cs = charset ? *charset : CharSet();
  uint8_t n = cs.lead_size[static_cast<uint8_t>(*p)];
  *size = n == 0 ? 1 : n;
  return *size > available ? CAIRN_ERR_BAD_ARGUMENT : CAIRN_NOERROR;
}

uint16_t CairnTextConvert(uint16_t mode, const char* in, uint16_t in_len, char* out, uint16_t out_size) {
  if (!out || out_size == 0) return 0;
  if (!in || mode < CAIRN_CONVERT_TO_NATIVE || mode > CAIRN_CONVERT_UTF8_OUT) {
    out[0] = '\0';
    return 0;
  }
  if (mode == CAIRN_CONVERT_FOLD_ACCENTS) {
    // Text without multibyte characters folds byte by byte, in place when
    // `in` is `out`; the first lead byte sends the whole text the long way.
    const CairnCharSet& cs = CharSet();
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
    size_t n = 0;
    while (n < in_len && bytes[n] != 0 && cs.lead_size[bytes[n]] <= 1) n++;
    // The length test must come first, since bytes[n] lies outside the input when n equals in_len.
    if (n == in_len || bytes[n] == 0) {
      n = std::min<size_t>(n, static_cast<size_t>(out_size) - 1);
      // Each byte is read before the same position is written and the length doesn't grow, which
      // is why this works in place.
      for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(FoldAccent(bytes[i]));
      out[n] = '\0';
      return static_cast<uint16_t>(n);
    }
  }
  std::string result;
  bool full = false;
  ConvertUnits(mode, reinterpret_cast<const uint8_t*>(in), in_len, [&](const std::string& unit) {
    // Once a unit is refused, later ones are refused too; otherwise a shorter character could slip
    // in after the gap.
    if (full) return;
    if (result.size() + unit.size() > static_cast<size_t>(out_size) - 1) {
      full = true;
      return;
    }
    result += unit;
  });
  // The result is complete before `out` is touched, so `in` may be the same buffer even when the
  // text grows.
  std::memcpy(out, result.data(), result.size());
  out[result.size()] = '\0';
  return static_cast<uint16_t>(result.size());
}

int CairnTextCompareNoCase(const char* a, const char* b, uint16_t len) {
  // Null sorts before any text, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (uint16_t i = 0; i < len; ++i) {
    uint8_t x = LowerNative(static_cast<uint8_t>(a[i]));
    uint8_t y = LowerNative(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    // Both bytes are equal here, so a zero means both texts ended together before len.
    if (x == 0) return 0;
  }
  return 0;
}

CairnStatus CairnTextBufferCreate(CairnMemHandle* buffer) {
  if (!buffer) return CAIRN_ERR_BAD_ARGUMENT;
  *buffer = Buffers().Add(std::make_unique<TextBuffer>());
  return *buffer ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

CairnStatus CairnTextBufferAppend(CairnMemHandle buffer, const char* text, uint32_t len) {
  TextBuffer* b = Buffers().Get(buffer);
  if (!b) return CAIRN_ERR_BAD_HANDLE;
  if (!text && len) return CAIRN_ERR_BAD_ARGUMENT;
  // Refusing a sum equal to the limit leaves room for the NUL that CairnTextBufferFinish adds.
  if (b->text.size() + len >= CAIRN_MEM_MAX_SIZE) return CAIRN_ERR_MEMORY;
  b->text.append(text ? text : "", len);
  return CAIRN_NOERROR;
}

CairnStatus CairnTextBufferFinish(CairnMemHandle buffer, CairnMemHandle* text, uint32_t* len) {
  if (!text) return CAIRN_ERR_BAD_ARGUMENT;
  *text = 0;
  // The buffer leaves the table before the allocation, so it is gone even if that fails. A null
  // `text` is refused earlier and leaves the buffer alive.
  std::unique_ptr<TextBuffer> b = Buffers().Remove(buffer);
  if (!b) return CAIRN_ERR_BAD_HANDLE;
  uint32_t size = static_cast<uint32_t>(b->text.size());
  CairnStatus status = CairnMemAlloc(0, size + 1, text);
  if (status) return status;
  char* p = static_cast<char*>(CairnMemLock(*text));
  std::memcpy(p, b->text.data(), size);
  p[size] = '\0';
  CairnMemUnlock(*text);
  if (len) *len = size;
  return CAIRN_NOERROR;
}

CairnStatus CairnTextBufferDiscard(CairnMemHandle buffer) {
  return Buffers().Remove(buffer) ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}
