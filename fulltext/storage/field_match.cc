/*
 * Finds the rows of a table field whose value satisfies a comparison operator and reports them as
 * bits, with the first row asked for at bit 0. SdbFieldMatchBits converts the operand text, then
 * SdbFieldMatch tries the cheap answers in turn: a value shared by all rows, the stored minimum
 * and maximum, the sorted index. When those leave the question open, the field kind's own match
 * function reads the rows. The matching steps answer 0 for settled, 1 for undecided and -2 for
 * failure, and they count on clear bits at the start.
 */
#include "fulltext/storage/field_match.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_index.h"

namespace {

// Range masks: rows below the operand, equal to it, above it.
constexpr int kBelow = 0x001;
constexpr int kEqual = 0x010;
constexpr int kAbove = 0x100;
constexpr int kAll = kBelow | kEqual | kAbove;

// Turns an operator into the sides of the operand on which matching rows lie. Greater-or-equal
// gives 0x110; with the NOT flag it becomes the complement within 0x111, which is 0x001 or
// less-than. Zero means that the operator has no place in a sorted order.
int RangeMask(int op) {
  int mask;
  switch (op & 0xFF) {
    case kOpCmpEqual:
      mask = kEqual;
      break;
    case kOpCmpGreater:
      mask = kAbove;
      break;
    case kOpCmpLess:
      mask = kBelow;
      break;
    case kOpCmpGreaterEqual:
      mask = kEqual | kAbove;
      break;
    case kOpCmpLessEqual:
      mask = kBelow | kEqual;
      break;
    default:
      // Leaves before the NOT flag is applied; otherwise a negated substring test would turn into
      // a mask of all three sides.
      return 0;
  }
  return (op & kOpCmpNot) ? kAll & ~mask : mask;
}

bool Relational(int op) {
  const int row = op & 0xFF;
  return row >= kOpCmpEqual && row <= kOpCmpContains && row != kOpCmpSecurity + 1;
}

const SdbField* FieldOf(SdbTable* table, int field) { return table->desc->slots[field].field; }

// An operand as the stored bytes it compares with.
struct Operand {
  const uint8_t* bytes;
  int32_t length;
};

Operand BytesOf(const SdbField* f, const void* operand) {
  const auto* p = static_cast<const uint8_t*>(operand);
  switch (f->type & 0xF0) {
    case kSdbText:
      return {p, static_cast<int32_t>(std::strlen(static_cast<const char*>(operand)))};
    case kSdbFloat:
      return {p, 8};
    default:
      return {p, 4};
  }
}

// Whether an operand of a date field stands for a whole day.
bool WholeDay(Gsv* gsv, const SdbField* f, const void* operand) {
  const int type = f->type & 0xF0;
  if (type != kSdbDate && type != kSdbXdate) return false;
  uint32_t t = 0;
  std::memcpy(&t, operand, sizeof t);
  // The offset is in minutes. With an offset of 60, a kSdbDate operand of 82800 seconds gives
  // 82800 + 3600 = 86400, a multiple of a day, and so stands for a whole day. kSdbXdate counts in
  // minutes and needs no factor.
  const int64_t gmtoff = gsv->date != nullptr ? gsv->date->gmtoff : 0;
  if (type == kSdbDate) return (int64_t{t} + gmtoff * 60) % 86400 == 0;
  return (int64_t{t} + gmtoff) % 1440 == 0;
}

// The operand against a stored value: >0 when the operand lies above it, 0
// when it covers it, <0 below. A whole-day operand covers its day.
int OperandVs(Gsv* gsv, const SdbField* f, Operand o, const uint8_t* value, int32_t length) {
  if (WholeDay(gsv, f, o.bytes)) {
    uint32_t t = 0;
    std::memcpy(&t, o.bytes, sizeof t);
    const uint32_t v = static_cast<uint32_t>(SdbGetUInt(value, std::clamp<int32_t>(length, 1, 4), 1));
    const uint32_t span = (f->type & 0xF0) == kSdbDate ? 86400 : 1440;
    if (v < t) return 1;
    // Widened to 64 bits because t + span may pass the 32-bit range. For t = 86400 in seconds, a
    // stored 100000 is covered, while 172800 is the first value above the day.
    if (int64_t{v} >= int64_t{t} + span) return -1;
    return 0;
  }
  return IdxCompare(gsv, f, o.bytes, o.length, value, length);
}

// Text tests the index order cannot answer: a field whose case-sensitivity
// differs from the operator's, and case-sensitive orderings, which the
// index keeps only among texts that are equal without case.
bool TextCaseDiffers(const SdbField* f, int op) {
  // True as soon as the field or the operator is case-sensitive, even when both are, so the index
  // serves only tests that ignore case on both sides.
  return (f->type & 0xF0) == kSdbText && (((f->flags & kSdbCaseSensitive) != 0) || ((op & kOpCmpCase) != 0));
}

void SetRow(uint8_t* bits, int32_t first, int32_t end, int32_t row) {
  // An index holds rows of the whole table, so those outside the window are skipped. Row 13 with
  // first 8 gives i = 5: bit 5 of byte 0.
  if (row < first || row >= end) return;
  const int32_t i = row - first;
  bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7)));
}

void ClearRow(uint8_t* bits, int32_t first, int32_t end, int32_t row) {
  if (row < first || row >= end) return;
  const int32_t i = row - first;
  bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] & ~(1u << (i & 7)));
}

void SetAllRows(uint8_t* bits, int32_t first, int32_t end) {
  // Works in whole bytes: ten rows fill two bytes, and the six spare bits are set too.
  if (end > first) std::memset(bits, 0xFF, static_cast<size_t>((end - first + 7) / 8));
}

// Index entries read in pieces.
struct IndexReader {
  Gsv* gsv;
  SdbTable* table;
  int ix;
  int width;
  int32_t count;

  bool Entry(int32_t place, int32_t* value) { return SdbFieldReadInt(gsv, table, ix, place, value) == 0; }
  // Sets (set true) or clears the bits of the rows at places [from, to).
  bool Mark(int32_t from, int32_t to, uint8_t* bits, int32_t first, int32_t end, bool set = true) {
    constexpr int32_t kPiece = 4096;
    uint8_t buffer[kPiece * 4 + 4];
    for (int32_t p = from; p < to; p += kPiece) {
      const int32_t n = std::min(kPiece, to - p);
      if (SdbFieldReadRows(gsv, table, ix, p, p + n, buffer, n * width) != 0) return false;
      // The last 3-byte entry is read as a 4-byte word and so reaches one byte past the data read;
      // zeroing keeps that byte defined.
      std::memset(buffer + static_cast<size_t>(n) * width, 0, 4);
      if (width == 3) {
        MarkEntries<3>(buffer, n, bits, first, end, set);
      } else if (width == 4) {
        MarkEntries<4>(buffer, n, bits, first, end, set);
      } else {
        for (int32_t i = 0; i < n; i++) {
          const int32_t row = SdbGetUInt(buffer + static_cast<size_t>(i) * width, width, 1) & kIdxRowMask;
          if (set) {
            SetRow(bits, first, end, row);
          } else {
            ClearRow(bits, first, end, row);
          }
        }
      }
    }
    return true;
  }

  // Entries of 3 or 4 little-endian bytes; the buffer holds 4 bytes past the
  // last entry so that each is read as one word.
  template <int kWidth>
  static void MarkEntries(const uint8_t* buffer, int32_t n, uint8_t* bits, int32_t first, int32_t end,
                          bool set) {
    const auto span = static_cast<uint32_t>(end - first);
    for (int32_t i = 0; i < n; i++) {
      uint32_t entry;
      std::memcpy(&entry, buffer + static_cast<size_t>(i) * kWidth, sizeof entry);
      // For 3-byte entries the word's top byte belongs to the next entry, so the mask has to
      // remove it together with the group bit. A row below first turns into a huge unsigned
      // number: row 98 with first 100 gives 4294967294, so one test against span rejects rows on
      // both sides.
      const uint32_t at = static_cast<uint32_t>(static_cast<int32_t>(entry & kIdxRowMask) - first);
      if (at >= span) continue;
      const auto bit = static_cast<uint8_t>(1u << (at & 7));
      if (set) {
        bits[at >> 3] = static_cast<uint8_t>(bits[at >> 3] | bit);
      } else {
        bits[at >> 3] = static_cast<uint8_t>(bits[at >> 3] & ~bit);
      }
    }
  }
};

}  // namespace

const char* SdbOpName(int op) {
  // Ordered like the operator constants, starting at kOpCmpEqual; a new operator has to keep its
  // place in both.
  static const char* const kNames[] = {"=",      ">",    "<",       ">=",   "<=", "SUBSTRING",
                                       "STARTS", "ENDS", "MATCHES", "_SEC", "",   "CONTAINS"};
  const int row = op & 0xFF;
  if (row < kOpCmpEqual || row > kOpCmpContains) return "?";
  return kNames[row - kOpCmpEqual];
}

// Reports which helper fields can be used for this field, with -1 for those that can't. A return
// of 0 with all three at -1 is a normal answer, also given for stale helpers, and leaves the
// caller to read the rows.
int SdbFieldRange(Gsv* gsv, SdbTable* table, int field, int32_t* ix, int32_t* mi, int32_t* mx, int* grouped) {
  *ix = *mi = *mx = -1;
  if (grouped != nullptr) *grouped = 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if (!(f->flags & (kSdbIndexed | kSdbMinmax))) return 0;
  const int state = SdbFieldState(gsv, table, field);
  if (state < 0) return -2;
  if (state & kSdbStateStale) return 0;
  if (f->flags & kSdbIndexed) {
    *ix = f->ix;
    if (grouped != nullptr) *grouped = (state & kSdbStateGrouped) ? 1 : 0;
  }
  if (f->flags & kSdbMinmax) {
    *mi = f->mi;
    *mx = f->mx;
  }
  return 0;
}

// Unlike SdbFieldRange this doesn't look at the state, so it names a stale index too.
int SdbFieldIndexField(Gsv* gsv, SdbTable* table, int field) {
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  return slot != nullptr && (slot->field->flags & kSdbIndexed) ? slot->field->ix : -1;
}

// Compares the operand with the lowest and highest values held in the given row of mi and mx.
// Answers 0 with result set, 1 with result untouched when the bounds can't decide, or -2 when a
// bound can't be read.
int MinMaxTest(Gsv* gsv, SdbTable* table, int field, int mi, int mx, int32_t row, int op, const void* operand,
               int* result) {
  const SdbField* f = FieldOf(table, field);
  uint8_t low[kIdxValueMax + 1], high[kIdxValueMax + 1];
  int32_t low_n = 0, high_n = 0;
  if (IdxReadValue(gsv, table, mi, row, low, &low_n) != 0 ||
      IdxReadValue(gsv, table, mx, row, high, &high_n) != 0) {
    return -2;
  }
  const Operand o = BytesOf(f, operand);
  const bool text = (f->type & 0xF0) == kSdbText;
  const bool same = text ? std::strcmp(reinterpret_cast<char*>(low), reinterpret_cast<char*>(high)) == 0
                         : low_n == high_n && std::memcmp(low, high, static_cast<size_t>(low_n)) == 0;
  // Equal bounds stand for one value in all the rows covered, so a single comparison settles the
  // operator, even one such as SUBSTRING that has no range mask.
  if (same) {
    const int32_t n = text ? static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(low))) : low_n;
    *result = SdbValueCompare(gsv, f->type, op, low, n, o.bytes, o.length) ? 1 : 0;
    return 0;
  }
  const int mask = RangeMask(op);
  if (mask == 0 || TextCaseDiffers(f, op)) return 1;
  // Every row lies in [low, high]; the answer is decided when all the rows'
  // possible sides of the operand agree under the mask.
  auto decide = [&](int sides) {
    // Take an operand equal to the highest value, so that sides is 0x011. For <= the mask 0x011
    // holds all of it and the answer is yes; for > it holds none and the answer is no; for >= it
    // holds a part and the question stays open.
    if ((mask & sides) == sides) return *result = 1, 0;
    if ((mask & sides) == 0) return *result = 0, 0;
    return 1;
  };
  const int vs_high = OperandVs(gsv, f, o, high, high_n);
  if (vs_high > 0) return decide(kBelow);
  if (vs_high == 0) return decide(kBelow | kEqual);
  const int vs_low = OperandVs(gsv, f, o, low, low_n);
  if (vs_low < 0) return decide(kAbove);
  if (vs_low == 0) return decide(kEqual | kAbove);
  return 1;
}

// With single set, the caller wants one answer for the whole field; bits may then be null and the
// index is not used. Otherwise matches are added to bits, which have to be clear on entry because
// a negative answer writes nothing.
int SdbFieldMatch(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                  const void* operand, uint8_t* bits, int* single) {
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  const int kind = f->type & 0x0F;
  const Operand o = BytesOf(f, operand);
  auto answer = [&](int holds) {
    if (single != nullptr) {
      *single = holds;
    } else if (holds) {
      SetAllRows(bits, first, end);
    }
    return 0;
  };
  if (kind == kSdbConstant || kind == kSdbAutoval || kind == kSdbWorm) {
    // Row 0 speaks for the whole field in these kinds. The zeroed buffer has one byte more than is
    // read, so strlen below finds an end.
    uint8_t value[kIdxValueMax + 1] = {};
    int32_t size = SdbFieldSize(gsv, table, field, 0);
    if (size < 0 || SdbFieldRead(gsv, table, field, 0, value, kIdxValueMax) != 0) return -2;
    size = std::min(size, kIdxValueMax);
    if ((f->type & 0xF0) == kSdbText)
      size = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(value)));
    return answer(SdbValueCompare(gsv, f->type, op, value, size, o.bytes, o.length) ? 1 : 0);
  }
  int32_t ix = -1, mi = -1, mx = -1;
  int grouped = 0;
  if (SdbFieldRange(gsv, table, field, &ix, &mi, &mx, &grouped) != 0) return -2;
  if (mi >= 0 && mx >= 0) {
    int holds = 0;
    const int r = MinMaxTest(gsv, table, field, mi, mx, 0, op, operand, &holds);
    if (r < 0) return -2;
    if (r == 0) return answer(holds);
  }
  const int mask = RangeMask(op);
  // The index search compares exact values, so it can't serve an operand that covers a whole day.
  if (single != nullptr || ix < 0 || mask == 0 || WholeDay(gsv, f, operand) || TextCaseDiffers(f, op))
    return 1;
  // Texts an index cannot order whole are read row by row.
  if ((f->type & 0xF0) == kSdbText &&
      (o.length > kIdxValueMax || ((kind == kSdbFixwidth) && f->width > kIdxValueMax))) {
    return 1;
  }
  const int width = SdbFieldWidth(gsv, table, ix);
  const int32_t count = SdbNumRecords(gsv, table, ix);
  if (width < 1 || width > 4 || count < 0) return -2;
  IndexReader index{gsv, table, ix, width, count};
  uint8_t value[kIdxValueMax + 1];
  int32_t n = 0;
  // The place of the operand: the first entry not below it.
  auto vs_place = [&](int32_t place, int* c) {
    int32_t entry = 0;
    if (!index.Entry(place, &entry)) return false;
    const int32_t row = entry & kIdxRowMask;
    // An entry naming a row the field doesn't have shows that index and field don't fit together;
    // the search fails rather than read past the end.
    if (row >= SdbNumRecords(gsv, table, field)) return false;
    if (IdxReadValue(gsv, table, field, row, value, &n) != 0) return false;
    *c = IdxCompare(gsv, f, o.bytes, o.length, value, n);
    return true;
  };
  auto bound = [&](bool upper, int32_t* out, int32_t low = 0) {
    int32_t high = count;
    if (upper) {
      // The end of a run of equal values, usually short: widen a window from
      // its start until a value above the operand closes it.
      for (int32_t step = 1; low + step - 1 < count; step *= 2) {
        // Values 2 4 4 4 9 with operand 4: the run starts at place 1, so this search begins at 2.
        // Place 2 is equal and low becomes 3; step 2 looks at place 4, finds 9 and sets high to 4.
        // The halving below then tests place 3 and ends at 4.
        const int32_t at = low + step - 1;
        int c = 0;
        if (!vs_place(at, &c)) return false;
        if (c < 0) {
          high = at;
          break;
        }
        low = at + 1;
      }
    }
    while (low < high) {
      const int32_t m = low + (high - low) / 2;
      int c = 0;
      if (!vs_place(m, &c)) return false;
      if (c > 0 || (upper && c == 0)) {
        low = m + 1;
      } else {
        high = m;
      }
    }
    *out = low;
    return true;
  };
  int32_t run_low = 0, run_high = 0;
  if (!bound(false, &run_low)) return -2;
  run_high = run_low;
  // Stays 1 when the operand is above all entries, which leaves the equal run empty at run_low =
  // count.
  int c = 1;
  if (run_low < count && !vs_place(run_low, &c)) return -2;
  if (c == 0) {
    if (grouped) {
      // A grouped index marks its runs by flipping bit 23 from one to the next.
      int32_t mark = 0, entry = 0;
      if (!index.Entry(run_low, &mark)) return -2;
      mark &= kIdxGroupBit;
      // Follows the group in both directions by its mark alone, without reading field values. With
      // marks 0 1 1 0 and run_low at 1, the run ends at 3.
      while (run_low > 0) {
        if (!index.Entry(run_low - 1, &entry)) return -2;
        if ((entry & kIdxGroupBit) != mark) break;
        run_low--;
      }
      run_high = run_low + 1;
      while (run_high < count) {
        if (!index.Entry(run_high, &entry)) return -2;
        if ((entry & kIdxGroupBit) != mark) break;
        run_high++;
      }
    } else if (!bound(true, &run_high, run_low + 1)) {
      return -2;
    }
  }
  // The rows of the places the mask takes, or, when those are the most,
  // every row less those of the other places: fewer entries to read.
  const int32_t parts[3][3] = {{kBelow, 0, run_low}, {kEqual, run_low, run_high}, {kAbove, run_high, count}};
  int32_t taken = 0;
  for (const auto& part : parts) {
    if (mask & part[0]) taken += part[2] - part[1];
  }
  // With 1000 entries and 10 equal ones, not-equal takes 990 places, so all rows are set and the
  // 10 are cleared instead. This needs an index entry for each row; a row without one would
  // wrongly stay set.
  const bool inverse = taken > count - taken && count == SdbNumRecords(gsv, table, field);
  if (inverse) SetAllRows(bits, first, end);
  for (const auto& part : parts) {
    if (((mask & part[0]) != 0) != inverse && part[2] > part[1] &&
        !index.Mark(part[1], part[2], bits, first, end, !inverse)) {
      return -2;
    }
  }
  return 0;
}

namespace {

// The value text in the field's data type.
struct Converted {
  int32_t integer = 0;
  NumValue number{};
  const char* text = nullptr;
  // Points at the caller's text or into this very object, so it goes stale when a Converted is
  // copied and the first one ends.
  const void* operand = nullptr;
};

int Convert(Gsv* gsv, const SdbField* f, const char* text, Converted* out) {
  switch (f->type & 0xF0) {
    case kSdbText:
      out->text = text;
      out->operand = text;
      return 0;
    case kSdbDate: {
      EngTime t = 0;
      if (DATE_parse(gsv, text, &t) != 0) return MSG_push(gsv, kMsgError, kMsgMatchDate, text), -2;
      out->integer = static_cast<int32_t>(t);
      break;
    }
    case kSdbXdate: {
      LongTime t = 0;
      if (DATE_parseabs(gsv, text, &t) != 0) return MSG_push(gsv, kMsgError, kMsgMatchDate, text), -2;
      out->integer = static_cast<int32_t>(t);
      break;
    }
    case kSdbFloat:
      if (NUM_parse(gsv, text, &out->number) != 0) return MSG_push(gsv, kMsgError, kMsgMatchNumber, text), -2;
      out->operand = out->number.b;
      return 0;
    case kSdbSigned:
    case kSdbUnsigned:
      out->integer = STR_atol(text);
      break;
    default:
      return -2;
  }
  out->operand = &out->integer;
  return 0;
}

int Evaluate(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op, const void* operand,
             uint8_t* bits, uint8_t* scratch, int32_t scratch_length) {
  const int r = SdbFieldMatch(gsv, table, field, first, end, op, operand, bits, nullptr);
  if (r <= 0) return r;
  const SdbKindOps* ops = SdbKind(FieldOf(table, field)->type & 0x0F);
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  for (int32_t row = first; row < end; row += kMatchRowsPerCall) {
    // Called between pieces, not before the first; a nonzero answer ends the matching with the
    // bits partly filled.
    if (row > first && TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
    const int32_t stop = std::min(end, row + kMatchRowsPerCall);
    // The offset into bits is in whole bytes, so kMatchRowsPerCall has to be a multiple of 8.
    if (ops->match(gsv, table, slot, row, stop, op, operand, bits + (row - first) / 8, scratch,
                   scratch_length) != 0) {
      return -2;
    }
  }
  return 0;
}

}  // namespace

// Answers 0 or the number of a message it posted. Modes other than kBitsCopy combine the new
// matches with what bits already holds.
int SdbFieldMatchBits(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                      const char* text, uint8_t* bits, uint8_t* scratch, int32_t scratch_length, int mode) {
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if (text == nullptr) text = "";
  auto failed = [&] {
    MSG_push(gsv, kMsgError, kMsgMatchRows, table->name != nullptr ? table->name : "", f->name, SdbOpName(op),
             text);
    return kMsgMatchRows;
  };
  if (!Relational(op)) return MSG_push(gsv, kMsgError, kMsgMatchOperator, SdbOpName(op)), kMsgMatchOperator;
  Converted value;
  if (Convert(gsv, f, text, &value) != 0) return failed();
  const int32_t width = (f->type & 0x0F) == kSdbFixwidth ? f->width : 0;
  if (scratch_length < width) {
    MSG_push(gsv, kMsgError, kMsgMatchScratch, width, scratch_length);
    return kMsgMatchScratch;
  }
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows <= 0) return failed();
  // A negative end means up to the last row; an empty range after that is an error, not an empty
  // result.
  if (end < 0 || end > rows) end = rows;
  if (first < 0 || first >= end) return failed();
  const int32_t span = end - first;
  const size_t bytes = static_cast<size_t>(span + 7) / 8;
  if (mode == kBitsCopy) {
    std::memset(bits, 0, bytes);
    return Evaluate(gsv, table, field, first, end, op, value.operand, bits, scratch, scratch_length) == 0
               ? 0
               : failed();
  }
  // BitsOp needs the old bits, so the matches are built apart. A failed Evaluate therefore leaves
  // the caller's bits as they were.
  auto* temp = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourDefault));
  if (temp == nullptr) {
    MSG_push(gsv, kMsgError, kMsgSdbNoMemory);
    return failed();
  }
  std::memset(temp, 0, bytes);
  int r = Evaluate(gsv, table, field, first, end, op, value.operand, temp, scratch, scratch_length);
  if (r == 0) r = BitsOp(gsv, bits, temp, span, mode);
  HEAP_free_huge(gsv, gsv->heap, temp);
  return r == 0 ? 0 : failed();
}

int MinMaxTestText(Gsv* gsv, SdbTable* table, int field, int mi, int mx, int32_t row, int op,
                   const char* text, int* result) {
  *result = 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  Converted value;
  const uint16_t mask = gsv->level_mask;
  gsv->level_mask = 0;  // a value that does not convert is the caller's to report
  const int r = Convert(gsv, slot->field, text != nullptr ? text : "", &value);
  // Restored before the bounds are read, so that errors from there are posted as usual.
  gsv->level_mask = mask;
  if (r != 0) return -2;
  return MinMaxTest(gsv, table, field, mi, mx, row, op, value.operand, result);
}

// Settles the whole field at once: out becomes 1 when all rows match and 0 when none does. A
// return of 1 means undecided, and out stays 0. No bits are needed, as SdbFieldMatch writes to out
// instead.
int SdbFieldMatchCount(Gsv* gsv, SdbTable* table, int field, int op, const char* text, int* out) {
  *out = 0;
  const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
  if (slot == nullptr) return -2;
  const SdbField* f = slot->field;
  if (text == nullptr) text = "";
  Converted value;
  int r = Relational(op) ? Convert(gsv, f, text, &value) : -2;
  if (r == 0)
    r = SdbFieldMatch(gsv, table, field, 0, SdbNumRecords(gsv, table, field), op, value.operand, nullptr,
                      out);
  if (r >= 0) return r;
  MSG_push(gsv, kMsgError, kMsgMatchCount, table->name != nullptr ? table->name : "", f->name, SdbOpName(op),
           text);
  return kMsgMatchCount;
}

// Returns the number it posts, so a caller can hand it straight on as its own result.
int SdbNotSupported(Gsv* gsv) {
  MSG_push(gsv, kMsgError, kMsgSdbNotSupported);
  return kMsgSdbNotSupported;
}
