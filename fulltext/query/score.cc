/*
 * Turns counts and spans into scores, converts between bit vectors and score bytes, and reads
 * weight texts and dotted names. The two decaying scores share one method: a fixed-point exponent
 * is split into a high and a low byte, each picks a table entry, and the product of the entries is
 * the decay. The tables are built on first use and only read afterwards. The name functions rest
 * on QualNameSplit, whose index tells QualName whether a qualifier is there and where the rest
 * begins.
 */
#include "fulltext/query/score.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// A pair of 256-entry tables splitting 32768 * e^(-rate * i / 256) over the
// high (coarse) and low (fine) byte of i. Entries are cut to whole numbers,
// so the coarse table of the scale falls to 0 from i = 13.
struct ExpTables {
  std::array<uint16_t, 256> coarse;
  std::array<uint16_t, 256> fine;
};

// Entry 0 is 32768, which stands for 1.0 and still fits uint16_t. Two entries multiplied and
// shifted right by 16 therefore give at most 16384.
ExpTables MakeExpTables(double rate) {
  ExpTables t{};
  for (int i = 0; i < 256; i++) {
    t.coarse[i] = static_cast<uint16_t>(32768.0 * std::exp(-rate * i));
    t.fine[i] = static_cast<uint16_t>(32768.0 * std::exp(-rate * i / 256.0));
  }
  return t;
}

const ExpTables& ScaleTables() {
  static const ExpTables tables = MakeExpTables(0.8123);
  return tables;
}

const ExpTables& DistanceTables() {
  static const ExpTables tables = MakeExpTables(0.05415);
  return tables;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == '.' || c == ','; }

// One or two digits and the end, as hundredths; -1 otherwise. An empty rest
// is 0 when `empty_ok`.
int Hundredths(const char* p, bool empty_ok) {
  if (*p == '\0') return empty_ok ? 0 : -1;
  if (!IsDigit(p[0])) return -1;
  // A lone digit counts tenths: "5" gives 50, while "05" gives 5.
  if (p[1] == '\0') return (p[0] - '0') * 10;
  if (!IsDigit(p[1]) || p[2] != '\0') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

}  // namespace

uint8_t ScoreScale(uint16_t count, uint16_t reference) {
  if (count == 0) return 0;
  if (reference == 0) return 100;
  // The ratio in 1/65536 steps, clamped so that a count at or above the
  // reference scores the full 100 rather than wrapping back to the bottom.
  uint32_t q = (static_cast<uint32_t>(count) << 16) / reference;
  if (q > 0xFFFF) q = 0xFFFF;
  const ExpTables& t = ScaleTables();
  uint32_t product = (static_cast<uint32_t>(t.fine[q & 0xFF]) * t.coarse[(q >> 8) & 0xFF]) >> 16;
  // For 1 against 1000, q is 65 and product 13330, so the loss is 20 and the score 80. At q = 0
  // the loss is 25, the largest possible, which sets the floor of 75.
  return static_cast<uint8_t>(100 - ((product * 100) >> 16));
}

// The losses below 100 are multiplied and divided by 25: 90 and 90 lose 10 * 10 / 25 = 4, giving
// 96. A 100 on either side gives 100.
uint8_t ScoreCombine(int a, int b) { return static_cast<uint8_t>(100 + ((100 - a) * (b - 100)) / 25); }

uint8_t ScoreDistance(uint32_t span, int32_t count, int32_t /*unused*/, bool raw) {
  int64_t width = span;
  if (!raw) {
    // Only the highest nonzero field counts: 0x00010203 is 100 wide, its lower parts ignored.
    if ((span >> 16) != 0) {
      width = static_cast<int64_t>(span >> 16) * 100;
    } else if (((span >> 8) & 0xFF) != 0) {
      width = static_cast<int64_t>((span >> 8) & 0xFF) * 15;
    } else {
      width = span & 0xFF;
    }
  }
  // Signed 64-bit arithmetic lets a count above the width go negative instead of wrapping. Two
  // terms in a raw span of 11 give d = 10.
  int64_t d = width - count + 1;
  if (d <= 0 || count <= 1) return 100;
  // This limit keeps 32 * d below 32768, so i >> 8 is at most 127 and stays inside the table.
  if (d > 1023) return 0;
  uint32_t i = static_cast<uint32_t>(32 * d);
  const ExpTables& t = DistanceTables();
  uint32_t product = (static_cast<uint32_t>(t.fine[i & 0xFF]) * t.coarse[i >> 8]) >> 16;
  return static_cast<uint8_t>((product * 25) >> 12);
}

int ScoreBits(uint8_t* bits, uint8_t* scores, int first, int end, int direction) {
  int set = 0;
  // Here first counts bytes of bits, so 1 starts at position 8; in the other direction it is a
  // position.
  if (direction == 0) {
    // Downward, so that a score byte never overwrites bits not yet read.
    for (int pos = end - 1; pos >= 8 * first; pos--) {
      bool on = (bits[pos >> 3] >> (pos & 7)) & 1;
      scores[pos] = on ? 100 : 0;
      set += on;
    }
  } else {
    bool shared = bits == scores;
    for (int pos = first; pos < end; pos++) {
      uint8_t score = scores[pos];
      // In a shared buffer, byte pos later collects the bits of positions 8 * pos to 8 * pos + 7,
      // so its score must be gone by then. For pos 0 that is this very step.
      if (shared) scores[pos] = 0;
      if (score != 0) {
        bits[pos >> 3] = static_cast<uint8_t>(bits[pos >> 3] | (1u << (pos & 7)));
        set++;
      }
    }
  }
  return set;
}

int ScoreParse(Gsv* /*gsv*/, const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 4) return -1;
  if (IsSeparator(text[0])) return Hundredths(text + 1, false);
  // A 0 followed by another digit falls through to the whole-number reading: "05" is 5, and "00"
  // fails the lower bound there.
  if (text[0] == '0') {
    if (text[1] == '\0') return 0;
    if (IsSeparator(text[1])) return Hundredths(text + 2, true);
  }
  if (text[0] == '1' && (text[1] == '\0' || IsSeparator(text[1]))) {
    if (text[1] == '\0') return 100;
    for (const char* p = text + 2; *p != '\0'; p++) {
      if (*p != '0') return -1;
    }
    return 100;
  }
  int value = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (!IsDigit(*p)) return -1;
    value = value * 10 + (*p - '0');
  }
  return value >= 1 && value <= 100 ? value : -1;
}

int QualNameSplit(Gsv* /*gsv*/, const char* name, char* buffer, size_t size) {
  if (name == nullptr || name[0] != '.') return -1;
  const char* close = std::strchr(name + 1, '.');
  if (close == nullptr) return -1;
  size_t length = static_cast<size_t>(close - (name + 1));
  if (buffer != nullptr && size > 0) {
    size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, name + 1, n);
    buffer[n] = '\0';
  }
  // For ".sys.title" close is at index 4 and the result is 5, even when the buffer was too small
  // for the qualifier.
  return static_cast<int>(close - name) + 1;
}

namespace {

// `text` without one trailing '.'.
std::string_view WithoutTrailingDot(const char* text) {
  std::string_view v(text);
  if (!v.empty() && v.back() == '.') v.remove_suffix(1);
  return v;
}

void CopyOut(char* buffer, size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

bool QualNameEqual(Gsv* gsv, const char* a, const char* b) {
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') return false;
  // The copies give c_str() a terminator where the dot was cut off.
  std::string left(WithoutTrailingDot(a));
  std::string right(WithoutTrailingDot(b));
  if (gsv != nullptr && gsv->lng.fold_compare != nullptr) {
    return gsv->lng.fold_compare(gsv, left.c_str(), right.c_str()) == 0;
  }
  return strcasecmp(left.c_str(), right.c_str()) == 0;
}

int QualName(Gsv* gsv, const char* name, const char* qualifier, int mode, char* buffer, size_t size) {
  // Checked before anything is written, so a bad mode leaves buffer untouched.
  if (mode < -1 || mode > 1) return -2;
  if (name == nullptr || *name == '\0') {
    CopyOut(buffer, size, "");
    return 0;
  }
  int rest = QualNameSplit(gsv, name, nullptr, 0);
  if (mode == 0) {
    CopyOut(buffer, size, name);
    return rest >= 0 ? 1 : 0;
  }
  const char* given = qualifier != nullptr ? qualifier : "";
  if (mode == -1) {
    if (*given == '.') given++;
    if (rest >= 0) {
      // rest counts both dots, so the qualifier's length is rest - 2: 5 - 2 = 3 for ".sys.title".
      std::string own(name + 1, static_cast<size_t>(rest - 2));
      if (QualNameEqual(gsv, own.c_str(), given)) {
        CopyOut(buffer, size, name + rest);
        // Just one qualifier is removed: ".a..b.c" without "a" becomes ".b.c", which is still
        // qualified.
        return QualNameSplit(gsv, name + rest, nullptr, 0) >= 0 ? 1 : 0;
      }
    }
    CopyOut(buffer, size, name);
    return rest >= 0 ? 1 : 0;
  }
  if (rest >= 0) {
    CopyOut(buffer, size, name);
    return 1;
  }
  // "sys", ".sys" and "sys." all lead to the same ".sys.title".
  std::string out = ".";
  out += WithoutTrailingDot(given[0] == '.' ? given + 1 : given);
  out += '.';
  out += name;
  CopyOut(buffer, size, out);
  return 1;
}
