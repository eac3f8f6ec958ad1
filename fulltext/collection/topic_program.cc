/*
 * Evaluates compiled topic programs over a range of documents, stores the results in a topic tree,
 * and decides from directory columns whether a partition needs searching. A program is one block
 * with a header, leaf tables, variables and straight-line code; ReadLayout and CheckCode verify it
 * once, and the interpreter loops rely on that instead of checking each instruction again.
 * TopicProgramRun computes a register per document, while TopicProgramMatches bounds that register
 * for each pattern of leaves. TopicResultsStore reads variables a run left in the block, so it
 * comes after the run. The PartFieldResolve functions stand apart and answer 1, search it, when in
 * doubt.
 */
#include "fulltext/collection/topic_program.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "platform/win/byte_io.h"

namespace {

uint32_t Word32(const uint8_t* program, int index) {
  return kro::GetLe32(program + static_cast<size_t>(index) * 4);
}

// Scores 0 to 100 as fixed-point values with 15 fraction bits, rounded down: 1 gives 327, 50 gives
// 16384 and 100 gives 32768, which is 1.0.
const std::array<uint16_t, 101> kScoreValues = [] {
  std::array<uint16_t, 101> t{};
  for (uint32_t s = 0; s <= 100; s++) t[s] = static_cast<uint16_t>(s * 32768 / 100);
  return t;
}();

// x * w in fixed point, held to 16 bits.
uint16_t Mul(uint32_t x, uint32_t w) {
  // Two 16-bit factors cannot overflow the 32-bit product, but the shifted result can pass 16 bits
  // when both are above 1.0, hence the cap. For example 16384 times 16384 (0.5 by 0.5) gives 8192,
  // which is 0.25.
  return static_cast<uint16_t>(std::min<uint32_t>((x * w) >> 15, 0xFFFF));
}
// Values above 1.0 count as 1.0, so the subtraction cannot wrap around.
uint16_t OneMinus(uint32_t x) { return x >= kFixedOne ? 0 : static_cast<uint16_t>(kFixedOne - x); }

// The register after a combining or unary opcode `op` (weight `w`) with
// the `n` values below `top`, popped from top[-1] down, as a run of
// TopicProgramRun computes it; n is 0 for the opcodes that pop nothing.
// Every opcode here but Not, Complement and ComplementW never falls as the
// register or a popped value rises.
uint32_t Combine(uint16_t op, int n, uint16_t w, uint32_t r, const uint16_t* top) {
  // TopicProgramMatches uses this for its bounds, while TopicProgramRun has the same arithmetic
  // written out in its own loop. A change to an opcode has to be made in both, or the match table
  // will disagree with the run.
  switch (op) {
    case kProgNot:
      return r == 0 ? w : 0;
    case kProgMinW:
    case kProgMin:
      for (int i = 1; i <= n; i++) r = std::min<uint32_t>(r, top[-i]);
      return op == kProgMinW ? Mul(r, w) : r;
    case kProgMaxW:
    case kProgMax:
      for (int i = 1; i <= n; i++) r = std::max<uint32_t>(r, top[-i]);
      return op == kProgMaxW ? Mul(r, w) : r;
    case kProgAvgW:
    case kProgAvg: {
      uint32_t sum = r;
      for (int i = 1; i <= n; i++) sum += top[-i];
      // The register is one of the values averaged, so the divisor is n + 1, which is the
      // instruction's first operand.
      r = std::min<uint32_t>(sum / static_cast<uint32_t>(n + 1), 0xFFFF);
      return op == kProgAvgW ? Mul(r, w) : r;
    }
    case kProgAccrueW:
    case kProgAccrue: {
      // Combines values as one minus the product of their complements. Two values of 16384 (0.5)
      // leave a rest of 8192 and give 24576, which is 0.75.
      uint32_t rest = OneMinus(r);
      for (int i = 1; i <= n; i++) rest = Mul(rest, OneMinus(top[-i]));
      r = OneMinus(rest);
      return op == kProgAccrueW ? Mul(r, w) : r;
    }
    case kProgWeight:
      return Mul(r, w);
    case kProgSumW:
    case kProgSum:
      // Once the sum passes 1.0 the values left are dropped.
      for (int i = 1; i <= n; i++) {
        r += top[-i];
        if (r > kFixedOne) {
          r = kFixedOne;
          break;
        }
      }
      return op == kProgSumW ? Mul(r, w) : r;
    case kProgProductW:
    case kProgProduct:
      for (int i = 1; i <= n; i++) {
        if (r != 0) r = Mul(r, top[-i]);
      }
      return op == kProgProductW ? Mul(r, w) : r;
    case kProgComplementW:
      return Mul(OneMinus(r), w);
    case kProgComplement:
      return OneMinus(r);
    case kProgYesNoW:
      return r != 0 ? w : 0;
    case kProgYesNo:
      return r != 0 ? kFixedOne : 0;
    default:
      return r;  // Nop, Skip
  }
}

// The program's tables, as its header places them.
struct Layout {
  size_t bit_table = 0;
  uint32_t bit_count = 0;
  size_t byte_table = 0;
  uint32_t byte_count = 0;
  size_t variables = 0;
  uint32_t variable_count = 0;
  size_t code = 0;
};

// Reads the header: the tables in order, aligned and inside the block.
bool ReadLayout(const uint8_t* program, size_t size, Layout* l) {
  // The offsets in the header are 32-bit, so a larger block could not be addressed by them.
  if (program == nullptr || size < kProgHeaderBytes || size > UINT32_MAX) return false;
  l->bit_table = Word32(program, kProgBitLeaves);
  l->bit_count = Word32(program, kProgBitLeafCount);
  l->byte_table = Word32(program, kProgByteLeaves);
  l->variables = Word32(program, kProgVariables);
  l->code = Word32(program, kProgCode);
  if (l->bit_table < kProgHeaderBytes || l->bit_table % 4 != 0 || l->byte_table % 4 != 0 ||
      l->variables % 2 != 0 || l->code % 2 != 0) {
    return false;
  }
  // Bit table, byte table, variables and code must follow in this order, with entries of 4, 4 and
  // 2 bytes. A gap is allowed only after the bit table, whose count is stored; the other two
  // counts are derived from the distances, so those distances must be whole numbers of entries.
  if (l->bit_table + static_cast<size_t>(l->bit_count) * 4 > l->byte_table || l->byte_table > l->variables ||
      (l->variables - l->byte_table) % 4 != 0 || l->variables > l->code ||
      (l->code - l->variables) % 2 != 0 || l->code >= size) {
    return false;
  }
  // If the variables start 8 bytes after the byte table there are 2 byte leaves, and if the code
  // starts 6 bytes after the variables there are 3 variables.
  l->byte_count = static_cast<uint32_t>((l->variables - l->byte_table) / 4);
  l->variable_count = static_cast<uint32_t>((l->code - l->variables) / 2);
  return true;
}

// Counts 16-bit operands, so an instruction takes 2, 4 or 6 bytes. CheckCode and the interpreter
// loops all step by this count, which keeps them on the same instruction boundaries.
int OperandCount(uint16_t op) {
  switch (op) {
    case kProgEnd:
    case kProgNop:
      return 0;
    case kProgNot:
      return 1;
    default:
      return 2;
  }
}

// Reads the instruction at pc: its opcode, first operand (0 without one)
// and second (the first without one); the next instruction's place.
inline const uint8_t* NextInstruction(const uint8_t* pc, uint16_t* op, uint16_t* a, uint16_t* w) {
  *op = kro::GetLe16(pc);
  // No bounds are tested here, so the code must have passed CheckCode first. Not has a single
  // operand, which comes back as both a and w, so callers can take its weight from w.
  const int operands = OperandCount(*op);
  *a = operands >= 1 ? kro::GetLe16(pc + 2) : 0;
  *w = operands == 2 ? kro::GetLe16(pc + 4) : *a;
  return pc + 2 + operands * 2;
}

// The range tests depend on the numeric order of the opcodes: a new or renumbered opcode that
// falls inside a range is treated as one that pops.
bool Pops(uint16_t op) {
  return (op >= kProgMinW && op <= kProgAccrue) || op == kProgOutput ||
         (op >= kProgSumW && op <= kProgProduct);
}

// Walks the code once: every instruction known and whole, indexes inside
// their tables, the stack within bounds. Straight-line code has no jumps, so
// this covers every path. *bytes receives what opcode 17 writes per document.
bool CheckCode(const uint8_t* program, size_t size, const Layout& l, size_t* bytes) {
  // An odd last byte cannot hold a 16-bit word and is left out of the code.
  const size_t end = l.code + (size - l.code) / 2 * 2;
  int depth = 0;
  *bytes = 0;
  for (size_t pc = l.code;;) {
    if (pc + 2 > end) return false;  // no end word
    const uint16_t op = kro::GetLe16(program + pc);
    if (op > kProgLastOp) return false;
    const int operands = OperandCount(op);
    if (pc + 2 + static_cast<size_t>(operands) * 2 > end) return false;
    if (op == kProgEnd) return true;
    const uint16_t a = operands == 2 ? kro::GetLe16(program + pc + 2) : 0;
    switch (op) {
      case kProgBitLeaf:
        if (a >= l.bit_count) return false;
        break;
      case kProgByteLeaf:
        if (a >= l.byte_count) return false;
        break;
      case kProgStore:
      case kProgLoad:
        if (a >= l.variable_count) return false;
        break;
      default:
        break;
    }
    if (op == kProgBitLeaf || op == kProgByteLeaf || op == kProgLoad) {
      // A leaf or load pushes the old register before setting a new one, so even the first leaf
      // takes a stack place, for the register's starting 0.
      if (++depth > kProgStackMax) return false;
    } else if (Pops(op)) {
      // Operand a counts the values combined, the register among them, so a - 1 come off the
      // stack. With two leaves before it the depth is 2, and a Min with a = 2 brings it to 1. An
      // operand of 0 would make the pop count negative and is refused.
      if (a == 0 || a - 1 > depth) return false;
      depth -= a - 1;
      if (op == kProgOutput) *bytes += a;
    }
    pc += 2 + static_cast<size_t>(operands) * 2;
  }
}

}  // namespace

// Scores above 100 are read as 100, which also keeps the index inside the table.
uint16_t ScoreToValue(uint8_t score) { return kScoreValues[std::min<uint8_t>(score, 100)]; }

// Rounds to the nearest score and caps at 100, so each score from 0 to 100 survives the trip
// through ScoreToValue. Values up to 163 become 0 and 164 is the first to give 1.
uint8_t ValueToScore(uint16_t value) {
  return static_cast<uint8_t>(std::min<uint32_t>((static_cast<uint32_t>(value) * 200 + 0x8000) >> 16, 100));
}

int TopicProgramRun(uint8_t* program, size_t size, uint8_t* output, size_t output_size, const uint8_t* mask,
                    uint32_t first, uint32_t count, uint32_t stride) {
  Layout l;
  size_t op17_bytes = 0;
  // The range must lie within documents 0 to 65535. The second test is written as a subtraction so
  // that a large count cannot overflow a sum.
  if (first > 0xFFFF || count > 0x10000 - first || !ReadLayout(program, size, &l) ||
      !CheckCode(program, size, l, &op17_bytes)) {
    return -2;
  }
  // Leaf arrays: bits from the first document on, score bytes by number.
  std::vector<size_t> bits(l.bit_count);
  // These offsets are working copies that move on one byte per eight documents. Each must have
  // room for the whole range, so the loop need not check it again.
  for (uint32_t i = 0; i < l.bit_count; i++) {
    bits[i] = Word32(program + l.bit_table, static_cast<int>(i));
    if (bits[i] + (count + 7) / 8 > size) return -2;
  }
  for (uint32_t i = 0; i < l.byte_count; i++) {
    if (static_cast<size_t>(Word32(program + l.byte_table, static_cast<int>(i))) + first + count > size)
      return -2;
  }
  // With stride 0 the end word writes the register as one score byte per document. With any other
  // stride, only the output opcode writes.
  const size_t per_run = op17_bytes + (stride == 0 ? 1 : 0);
  const size_t per_skip = stride == 0 ? 1 : stride;
  // Every document the mask lets through takes a run's bytes, every other
  // a skip's.
  const size_t runs =
      mask != nullptr ? static_cast<size_t>(BitsCount(mask, static_cast<int32_t>(count))) : count;
  // The exact output size is known before the first document, so the loop writes without checks.
  // With stride 0, no output opcode, 20 documents and 5 of them in the mask, it is 5 + 15 = 20
  // bytes.
  const size_t needed = runs * per_run + (count - runs) * per_skip;
  if (needed > output_size || (needed > 0 && output == nullptr)) return -2;

  uint16_t stack[kProgStackMax];
  const uint8_t* code = program + l.code;
  uint8_t* out = output;
  for (uint32_t d = 0; d < count; d++) {
    // A mask byte without candidates passes its eight documents at once.
    if (mask != nullptr && (d & 7) == 0 && d + 8 <= count && mask[d >> 3] == 0) {
      out += 8 * per_skip;
      for (size_t& b : bits) b++;
      d += 7;
      continue;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << (d & 7));
    const uint32_t doc = first + d;
    if (mask != nullptr && (mask[d >> 3] & bit) == 0) {
      out += per_skip;
    } else {
      // The register and stack start afresh for each document, but the variables do not: a load
      // that comes before its store sees the value left by the previous document that was run.
      uint32_t r = 0;
      int sp = 0;
      for (const uint8_t* pc = code;;) {
        uint16_t op, a, w;
        pc = NextInstruction(pc, &op, &a, &w);
        if (op == kProgEnd) {
          if (stride == 0) *out++ = ValueToScore(static_cast<uint16_t>(r));
          break;
        }
        // Meaningful only for opcodes that pop, where CheckCode has made sure that a is at least
        // 1.
        const int n = a - 1;  // values popped by the combining opcodes
        switch (op) {
          case kProgNot:
            r = r == 0 ? w : 0;
            break;
          case kProgNop:
          case kProgSkip:
            break;
          case kProgMinW:
          case kProgMin:
            for (int i = 0; i < n; i++) r = std::min<uint32_t>(r, stack[--sp]);
            if (op == kProgMinW) r = Mul(r, w);
            break;
          case kProgMaxW:
          case kProgMax:
            for (int i = 0; i < n; i++) r = std::max<uint32_t>(r, stack[--sp]);
            if (op == kProgMaxW) r = Mul(r, w);
            break;
          case kProgAvgW:
          case kProgAvg: {
            uint32_t sum = r;
            for (int i = 0; i < n; i++) sum += stack[--sp];
            r = std::min<uint32_t>(sum / a, 0xFFFF);
            if (op == kProgAvgW) r = Mul(r, w);
            break;
          }
          case kProgAccrueW:
          case kProgAccrue: {
            uint32_t rest = OneMinus(r);
            for (int i = 0; i < n; i++) rest = Mul(rest, OneMinus(stack[--sp]));
            r = OneMinus(rest);
            if (op == kProgAccrueW) r = Mul(r, w);
            break;
          }
          case kProgWeight:
            r = Mul(r, w);
            break;
          case kProgBitLeaf:
            stack[sp++] = static_cast<uint16_t>(r);
            // The bit position counts from the start of the range, not from document 0, whereas
            // the byte leaf below is indexed by the document's own number.
            r = (program[bits[a]] & bit) != 0 ? w : 0;
            break;
          case kProgByteLeaf:
            stack[sp++] = static_cast<uint16_t>(r);
            r = Mul(ScoreToValue(program[Word32(program + l.byte_table, a) + doc]), w);
            break;
          case kProgStore:
            // The variable takes the register before the weight is applied; only the register goes
            // on weighted. After the run the block holds the values of the last document run,
            // which TopicResultsStore reads.
            kro::PutLe16(program + l.variables + static_cast<size_t>(a) * 2, static_cast<uint16_t>(r));
            r = Mul(r, w);
            break;
          case kProgLoad:
            stack[sp++] = static_cast<uint16_t>(r);
            r = Mul(kro::GetLe16(program + l.variables + static_cast<size_t>(a) * 2), w);
            break;
          case kProgOutput:
            *out++ = ValueToScore(static_cast<uint16_t>(r));
            // Popped values follow the register from the top of the stack down, so with a = 3 the
            // bytes are the register, the last value pushed and the one before it. The register
            // itself is unchanged.
            for (int i = 0; i < n; i++) *out++ = ValueToScore(stack[--sp]);
            break;
          case kProgSumW:
          case kProgSum: {
            bool full = false;
            for (int i = 0; i < n; i++) {
              const uint16_t v = stack[--sp];
              // The loop goes on after the sum is full because each value must still be popped, or
              // the stack would be out of step for the next instruction.
              if (full) continue;  // dropped
              r += v;
              if (r > kFixedOne) r = kFixedOne, full = true;
            }
            if (op == kProgSumW) r = Mul(r, w);
            break;
          }
          case kProgProductW:
          case kProgProduct:
            for (int i = 0; i < n; i++) {
              const uint16_t v = stack[--sp];
              if (r != 0) r = Mul(r, v);
            }
            if (op == kProgProductW) r = Mul(r, w);
            break;
          case kProgComplementW:
            r = Mul(OneMinus(r), w);
            break;
          case kProgComplement:
            r = OneMinus(r);
            break;
          case kProgYesNoW:
            if (r != 0) r = w;
            break;
          case kProgYesNo:
            if (r != 0) r = kFixedOne;
            break;
          default:
            break;
        }
        r &= 0xFFFF;
      }
    }
    if ((d & 7) == 7) {
      for (size_t& b : bits) b++;
    }
  }
  for (uint32_t i = 0; i < l.bit_count; i++) {
    // Writes the advanced offsets back so that a following run can go on from there. Only whole
    // groups of eight are counted: after 24 documents the offset has moved 3 bytes, but after 20
    // it has moved 2 and points at the group of document 16. Runs that continue one another
    // therefore need counts in multiples of 8.
    const auto v = static_cast<uint32_t>(bits[i]);
    std::memcpy(program + l.bit_table + static_cast<size_t>(i) * 4, &v, 4);
  }
  return 0;
}

int TopicProgramMatches(const uint8_t* program, size_t size, const uint8_t* low, uint8_t* table,
                        size_t table_size) {
  Layout l;
  size_t op17_bytes = 0;
  if (!ReadLayout(program, size, &l) || !CheckCode(program, size, l, &op17_bytes)) return -2;
  const uint32_t leaves = l.bit_count + l.byte_count;
  // Bit leaves take the low pattern bits and byte leaves the ones after them. With one of each the
  // table has 4 entries, and pattern 2 means the bit is clear and the score is nonzero. The limit
  // of 31 keeps the 32-bit shifts valid.
  if (leaves >= 31 || (size_t{1} << leaves) > table_size || (l.byte_count > 0 && low == nullptr)) return 1;
  const uint8_t* const code = program + l.code;
  for (const uint8_t* pc = code;;) {
    const uint16_t op = kro::GetLe16(pc);
    if (op == kProgEnd) break;
    // Results that pass through variables or the output opcode are not covered by the bounds
    // below, so such programs are reported as undecided.
    if (op == kProgStore || op == kProgLoad || op == kProgOutput) return 1;
    pc += 2 + OperandCount(op) * 2;
  }
  // Each pattern is run over the least and the greatest values its leaves
  // can take. The register and every stack entry never fall as a leaf's
  // value rises, except through Not and the complements, which swap the
  // bounds; so each value stays between the two runs' values. CheckCode
  // keeps both stacks within kProgStackMax.
  uint16_t lows[kProgStackMax];
  uint16_t highs[kProgStackMax];
  for (uint32_t pattern = 0; pattern < (1u << leaves); pattern++) {
    uint32_t rl = 0, rh = 0;
    int sp = 0;
    for (const uint8_t* pc = code;;) {
      uint16_t op, a, w;
      pc = NextInstruction(pc, &op, &a, &w);
      if (op == kProgEnd) break;
      const int n = a - 1;
      switch (op) {
        case kProgBitLeaf: {
          lows[sp] = static_cast<uint16_t>(rl);
          highs[sp++] = static_cast<uint16_t>(rh);
          const bool on = ((pattern >> a) & 1) != 0;
          rl = rh = on ? w : 0;
          break;
        }
        case kProgByteLeaf: {
          lows[sp] = static_cast<uint16_t>(rl);
          highs[sp++] = static_cast<uint16_t>(rh);
          const bool on = ((pattern >> (l.bit_count + a)) & 1) != 0;
          // A set byte leaf ranges from its lowest nonzero score to 100. With a low of 40 and
          // weight 1.0 the bounds are 13107 and 32768. A low of 0 is raised to 1, since the
          // pattern bit already says the score is not zero.
          rl = on ? Mul(ScoreToValue(std::max<uint8_t>(low[a], 1)), w) : 0;
          rh = on ? Mul(ScoreToValue(100), w) : 0;
          break;
        }
        case kProgNot: {
          // If even the least value is nonzero the result is 0, and if the greatest is 0 the
          // result is w. Otherwise both can occur and the bounds become 0 and w.
          const uint32_t zero_low = rl, zero_high = rh;
          rl = zero_low != 0 ? 0 : zero_high == 0 ? w : 0;
          rh = zero_low != 0 ? 0 : w;
          break;
        }
        case kProgComplementW:
        case kProgComplement: {
          // The new low comes from the old high, so it is held aside until the new high has been
          // computed from the old low. Bounds of 8192 and 16384 turn into 16384 and 24576 before
          // any weight.
          const uint32_t from_high = Combine(op, 0, w, rh, nullptr);
          rh = Combine(op, 0, w, rl, nullptr);
          rl = from_high;
          break;
        }
        default:
          if (Pops(op)) {
            // Both stacks share one depth, so sp may drop only after the low and the high have
            // each read their popped values.
            rl = Combine(op, n, w, rl, lows + sp);
            rh = Combine(op, n, w, rh, highs + sp);
            sp -= n;
          } else {
            rl = Combine(op, 0, w, rl, nullptr);
            rh = Combine(op, 0, w, rh, nullptr);
          }
          break;
      }
      if (rh > 0xFFFF) return 1;  // the run's 16-bit cut would break the order
    }
    // A byte of 0 for the greatest values, or of nonzero for the least,
    // holds for every document with the pattern.
    const bool least = ValueToScore(static_cast<uint16_t>(rl)) != 0;
    const bool most = ValueToScore(static_cast<uint16_t>(rh)) != 0;
    // The bounds fall on both sides of the score rounding, so documents with the same pattern can
    // differ. A byte leaf with a low of 40 and weight 200 has bounds 79 and 200, which round to
    // scores 0 and 1. The entries filled so far are then incomplete, so the table is usable only
    // when 0 is returned.
    if (least != most) return 1;
    table[pattern] = least ? 1 : 0;
  }
  return 0;
}

// Copies one output record into the value array, first the bit topics, then the scored ones, then
// the nodes that take a variable. A failure part way returns -2 and leaves the values already set
// in place.
int TopicResultsStore(Gsv* gsv, const TopicResults* s) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  if (ops->array_set == nullptr || ops->array_get == nullptr) return -2;
  const int64_t k = s->bit_count;
  for (int64_t i = 0; i < k; i++) {
    const int64_t at = i * s->topic_stride;
    if (at < 0 || static_cast<size_t>(at) >= s->output_size) return -2;
    if (ops->array_set(gsv, s->values, s->bit_nodes[i], (s->output[at] & 1) != 0 ? 100 : 0) != 0) return -2;
  }
  for (int64_t j = 0; j < s->score_count; j++) {
    // The scored topics start right after the k bit topics. With k = 2, a topic stride of 4 and a
    // second stride of 1, score j is at 8 + j.
    const int64_t at = static_cast<int64_t>(s->topic_stride) * k + j * s->second_stride;
    if (at < 0 || static_cast<size_t>(at) >= s->output_size) return -2;
    if (ops->array_set(gsv, s->values, s->score_nodes[j], s->output[at]) != 0) return -2;
  }
  // Derived nodes take their program variable, each node once.
  Layout l;
  // An unreadable header is not an error by itself; it matters only if the walk meets a node that
  // needs a variable.
  const bool have_vars = ReadLayout(s->program, s->program_size, &l);
  std::vector<uint32_t> pending{s->root};
  std::unordered_set<uint32_t> seen;
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    // Node 0 means no node. The set of seen nodes lets a node be reached through several parents,
    // or through a cycle, without being handled twice.
    if (node == 0 || !seen.insert(node).second) continue;
    const int32_t value = ops->array_get(gsv, s->values, node);
    if ((value & kDerivedMark) == kDerivedMark) {
      const uint32_t index = static_cast<uint32_t>(value) & kDerivedIndex;
      if (!have_vars || index >= l.variable_count) return -2;
      const uint16_t v = kro::GetLe16(s->program + l.variables + static_cast<size_t>(index) * 2);
      // This rounds down, unlike ValueToScore: 32768 gives 100 and 16384 gives 50, but a value of
      // 200 gives 0 where ValueToScore would give 1.
      if (ops->array_set(gsv, s->values, node, std::min(100, v / 327)) != 0) return -2;
    }
    std::vector<uint32_t> targets;
    // The length limit ends the walk even if the chain of links loops back on itself.
    for (auto link = static_cast<uint32_t>(AccessNodeGet(gsv, node, kAccessAttrFirstLink));
         link != 0 && targets.size() < kAccessLinkLimit;
         link = static_cast<uint32_t>(AccessNodeGet(gsv, link, kAccessAttrNextLink))) {
      targets.push_back(static_cast<uint32_t>(AccessNodeGet(gsv, link, kAccessAttrLinkTarget)));
    }
    // Pushed in reverse so that the first link's target is popped first, which visits the tree
    // depth first in link order.
    pending.insert(pending.end(), targets.rbegin(), targets.rend());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Partition pruning.

namespace {

// Null until PartFieldSetSource is called; until then PartFieldResolve can decide only tests on
// the partition's name.
std::atomic<PartDirectorySource> g_source{nullptr};

// Table-layer messages are not the caller's business here: an unreadable
// column only means the partition is searched.
class Silence {
 public:
  // The destructor restores the mask on every way out, which the many early returns of
  // PartFieldResolveIn depend on. Copying is disabled because a copy would restore the mask at the
  // wrong time.
  explicit Silence(Gsv* gsv) : gsv_(gsv), mask_(gsv->level_mask) { gsv->level_mask = 0; }
  ~Silence() { gsv_->level_mask = mask_; }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  Gsv* gsv_;
  uint16_t mask_;
};

// Bits are numbered from the lowest of each byte: field 10 is bit 2 of byte 1. A field beyond the
// stored bytes counts as not valid, which leads to the partition being searched.
bool ValidBit(const std::vector<uint8_t>& valid, int field) {
  const size_t byte = static_cast<size_t>(field) / 8;
  return field >= 0 && byte < valid.size() && (valid[byte] & (1u << (field % 8))) != 0;
}

}  // namespace

void PartFieldSetSource(PartDirectorySource source) { g_source.store(source); }

int PartFieldResolveIn(Gsv* gsv, SdbTable* table, int32_t row, const char* partition, const char* field,
                       int op, const char* value, int* result) {
  *result = 1;
  if (field == nullptr) return 1;
  // The partition's name is tested before the table is looked at, so this case works without a
  // directory row. The field name is compared without regard to case.
  if (strcasecmp(field, kPartNameField) == 0) {
    *result = OpCmpText(gsv, op, partition, -1, value, -1);
    return 0;
  }
  if (table == nullptr || row < 0) return 1;
  Silence quiet(gsv);
  const int column = SdbFieldFind(gsv, table, field);
  int mi = -1, mx = -1;
  // Without a column of its own, a field may still have its range in two columns: PRICE would be
  // looked up as PRICE_MI and PRICE_MX. Both are needed, since one end alone gives no range.
  if (column < 0) {
    const std::string base = field;
    mi = SdbFieldFind(gsv, table, (base + "_MI").c_str());
    mx = SdbFieldFind(gsv, table, (base + "_MX").c_str());
    if (mi < 0 || mx < 0) return 1;
  }
  // Which columns hold a value copied for this partition.
  const int valid_field = SdbFieldFind(gsv, table, "_PDD_VALID");
  // Without this column there is no telling a copied value from one that was never filled in, so
  // nothing is decided.
  if (valid_field < 0) return 1;
  const int32_t length = SdbFieldSize(gsv, table, valid_field, row);
  if (length <= 0) return 1;
  std::vector<uint8_t> valid(static_cast<size_t>(length));
  if (SdbFieldRead(gsv, table, valid_field, row, valid.data(), length) < 0) return 1;
  if (column >= 0) {
    if (!ValidBit(valid, column)) return 1;
    const int width = std::max(SdbFieldWidth(gsv, table, column), 0) + 1024;
    std::vector<uint8_t> scratch(static_cast<size_t>(width));
    uint8_t bits = 0;
    // The range covers the single row, so the answer is the lowest bit of the one result byte.
    if (SdbFieldMatchBits(gsv, table, column, row, row + 1, op, value, &bits, scratch.data(), width,
                          kBitsCopy) != 0) {
      return 1;
    }
    *result = bits & 1;
    return 0;
  }
  if (!ValidBit(valid, mi) || !ValidBit(valid, mx)) return 1;
  int all = 0;
  // A return of 0 means the range settles the test and all holds the answer. Only a settled answer
  // of 0 lets the partition be skipped.
  const int r = MinMaxTestText(gsv, table, mi, mi, mx, row, op, value, &all);
  if (r < 0) return 1;         // the range is unreadable
  *result = r == 0 ? all : 1;  // undecided: some value between them may hold
  return 0;
}

int PartFieldResolve(Gsv* gsv, const char* partition, const char* field, int op, const char* value,
                     int* result) {
  *result = 1;
  // The name needs no directory, so this goes ahead of the source lookup and still answers when no
  // source is set or the partition has no row.
  if (field != nullptr && strcasecmp(field, kPartNameField) == 0) {
    return PartFieldResolveIn(gsv, nullptr, -1, partition, field, op, value, result);
  }
  const PartDirectorySource source = g_source.load();
  SdbTable* table = nullptr;
  int32_t row = -1;
  if (source == nullptr || source(gsv, partition, &table, &row) != 0) return 1;
  return PartFieldResolveIn(gsv, table, row, partition, field, op, value, result);
}
