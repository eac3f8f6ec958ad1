/*
 * Checks the topic score interpreter, the match tables derived from its programs, and partition
 * pruning over a real directory table. The interpreter tests write opcode words by hand, have
 * ProgramBlock lay them out as one block with their leaf data, and compare the bytes that come
 * out. A randomized test then holds TopicProgramMatches against actual runs of the same blocks.
 * The pruning tests build three small partitions and a directory on disk, and install a static
 * lookup function through which PartFieldResolve reaches that directory. A run moves the bit-leaf
 * table inside its block, so the order of runs on one block matters.
 */
#include "fulltext/collection/topic_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr uint16_t W = 0x8000;  // weight 1.0
constexpr uint16_t H = 0x4000;  // weight 0.5

// A program block: header, leaf tables, variables, code, then the leaf
// arrays the tables point at.
struct ProgramBlock {
  // The whole program as the interpreter sees it. A successful run changes it, because the
  // bit-leaf table is advanced in place, so a second run on the same block continues where the
  // first stopped.
  std::vector<uint8_t> bytes;

  ProgramBlock(const std::vector<std::vector<uint8_t>>& bit_leaves,
               const std::vector<std::vector<uint8_t>>& byte_leaves, const std::vector<uint16_t>& variables,
               const std::vector<uint16_t>& code) {
    // Each section starts where the one before it ends. For the block that Three builds, with one
    // bit leaf, two byte leaves and one variable, the tables start at 36 and 40, the variable at
    // 48 and the code at 50.
    const size_t bit_table = kProgHeaderBytes;
    const size_t byte_table = bit_table + 4 * bit_leaves.size();
    const size_t vars = byte_table + 4 * byte_leaves.size();
    const size_t code_at = vars + 2 * variables.size();
    size_t data = code_at + 2 * code.size();
    bytes.resize(data);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    // These are header words 0, 1, 2, 6 and 8, addressed by byte. The other four stay zero from
    // the resize; the interpreter does not read them, so a byte-leaf index can be checked only
    // against the table offsets.
    put32(0, static_cast<uint32_t>(bit_table));
    put32(4, static_cast<uint32_t>(bit_leaves.size()));
    put32(8, static_cast<uint32_t>(byte_table));
    put32(24, static_cast<uint32_t>(vars));
    put32(32, static_cast<uint32_t>(code_at));
    for (size_t i = 0; i < variables.size(); i++) put16(vars + 2 * i, variables[i]);
    for (size_t i = 0; i < code.size(); i++) put16(code_at + 2 * i, code[i]);
    auto place = [&](size_t table, size_t i, const std::vector<uint8_t>& leaf) {
      // The current end of the block is recorded before the leaf is appended there, so the table
      // entry names the leaf's first byte. The append may move the storage, which is why the put
      // helpers index the vector afresh on each call.
      put32(table + 4 * i, static_cast<uint32_t>(bytes.size()));
      bytes.insert(bytes.end(), leaf.begin(), leaf.end());
    };
    for (size_t i = 0; i < bit_leaves.size(); i++) place(bit_table, i, bit_leaves[i]);
    for (size_t i = 0; i < byte_leaves.size(); i++) place(byte_table, i, byte_leaves[i]);
  }
  // Runs documents [first, first + count); the output, or "refused".
  std::vector<int> Run(uint32_t first, uint32_t count, uint32_t stride = 0, const uint8_t* mask = nullptr,
                       size_t room = 64) {
    // 0xEE is 238, above the highest score of 100, so it marks bytes that were not written.
    std::vector<uint8_t> out(room, 0xEE);
    const std::vector<uint8_t> before = bytes;
    if (TopicProgramRun(bytes.data(), bytes.size(), out.data(), out.size(), mask, first, count, stride) !=
        0) {
      // Refusal has to come before any document runs: a bit-leaf table already advanced, or a
      // single output byte, would show up here.
      EXPECT_EQ(bytes, before) << "a refused program was changed";
      for (uint8_t b : out) EXPECT_EQ(b, 0xEE) << "a refused program wrote output";
      return {-2};
    }
    std::vector<int> written;
    for (uint8_t b : out) {
      // The first untouched byte ends the result, so this helper suits runs without gaps. The
      // tests that pass a mask leave holes in the output and call TopicProgramRun directly.
      if (b == 0xEE) break;
      written.push_back(b);
    }
    return written;
  }
};

// Three documents: bit leaf 0 set for documents 0 and 2; byte leaf 0 scores
// 50, 100, 0 (values 0x4000, 0x8000, 0); byte leaf 1 scores 25, 50, 100.
ProgramBlock Three(const std::vector<uint16_t>& code, uint16_t variable = 0x6000) {
  // The default variable 0x6000 is 0.75, which the load case reads back as 75 for each document.
  return ProgramBlock({{0x05}}, {{50, 100, 0}, {25, 50, 100}}, {variable}, code);
}

// Expected bytes follow from the fixed-point values. In the weighted min, document 0 has
// min(0x4000, 0x2000) = 0x2000, halved to 0x1000 = 4096, and (4096 * 200 + 0x8000) >> 16 is 13.
// The unweighted twin carries the same 0.5 in its weight word and must ignore it, giving 25.
TEST(TopicProgram, EveryOpcodeOverThreeDocuments) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
    std::vector<int> out;
    // Bytes per document when the program writes with opcode 17, or 0 when opcode 0 writes one.
    // The opcode 17 case needs 2: R comes out first, then the popped value, so document 0 gives 25
    // (leaf 1, loaded last) and then 50.
    uint32_t stride = 0;
  } cases[] = {
      {"0 end of an empty program", {0}, {0, 0, 0}},
      {"1 not", {13, 0, W, 1, H, 0}, {0, 50, 0}},
      {"2 nothing", {14, 0, W, 2, 0}, {50, 100, 0}},
      // min(a, b): 0x2000, 0x4000, 0; weighted by 0.5.
      {"3 min weighted", {14, 0, W, 14, 1, W, 3, 2, H, 0}, {13, 25, 0}},
      {"4 min", {14, 0, W, 14, 1, W, 4, 2, H, 0}, {25, 50, 0}},
      {"5 max weighted", {14, 0, W, 14, 1, W, 5, 2, H, 0}, {25, 50, 50}},
      {"6 max", {14, 0, W, 14, 1, W, 6, 2, H, 0}, {50, 100, 100}},
      // (a + b) / 2: 0x3000, 0x6000, 0x4000.
      {"7 average weighted", {14, 0, W, 14, 1, W, 7, 2, H, 0}, {19, 38, 25}},
      {"8 average", {14, 0, W, 14, 1, W, 8, 2, H, 0}, {38, 75, 50}},
      // 1 - (1 - a)(1 - b): 0x5000, 0x8000, 0x8000.
      {"9 accrue weighted", {14, 0, W, 14, 1, W, 9, 2, H, 0}, {31, 50, 50}},
      {"10 accrue", {14, 0, W, 14, 1, W, 10, 2, H, 0}, {63, 100, 100}},
      {"11 weight", {14, 0, W, 11, 0, H, 0}, {25, 50, 0}},
      {"12 nothing", {14, 0, W, 12, 7, H, 0}, {50, 100, 0}},
      {"13 bit leaf", {13, 0, H, 0}, {50, 0, 50}},
      {"14 byte leaf", {14, 1, H, 0}, {13, 25, 50}},
      // Stores a, leaves a / 2, then min(a / 2, variable) = a / 2.
      {"15 store", {14, 0, W, 15, 0, H, 16, 0, W, 4, 2, 0, 0}, {25, 50, 0}},
      {"16 load", {16, 0, W, 0}, {75, 75, 75}},
      {"17 outputs", {14, 0, W, 14, 1, W, 17, 2, 0, 0}, {25, 50, 50, 100, 100, 0}, 2},
      // a + b held at 1.0: 0x6000, 0x8000, 0x8000.
      {"18 sum weighted", {14, 0, W, 14, 1, W, 18, 2, H, 0}, {38, 50, 50}},
      {"19 sum", {14, 0, W, 14, 1, W, 19, 2, H, 0}, {75, 100, 100}},
      // a * b: 0x1000, 0x4000, 0.
      {"20 product weighted", {14, 0, W, 14, 1, W, 20, 2, H, 0}, {6, 25, 0}},
      {"21 product", {14, 0, W, 14, 1, W, 21, 2, H, 0}, {13, 50, 0}},
      {"22 complement weighted", {14, 0, W, 22, 0, H, 0}, {25, 0, 50}},
      {"23 complement", {14, 0, W, 23, 0, H, 0}, {50, 0, 100}},
      {"24 yes-no weighted", {14, 0, W, 24, 0, H, 0}, {50, 50, 0}},
      {"25 yes-no", {14, 0, W, 25, 0, H, 0}, {100, 100, 0}},
  };
  for (Case& c : cases) {
    // A new block for each case, so that no case starts from a bit-leaf table or a variable
    // changed by an earlier one.
    ProgramBlock p = Three(c.code);
    EXPECT_EQ(p.Run(0, 3, c.stride), c.out) << c.what;
  }
}

TEST(TopicProgram, FixedPointCases) {
  // Op 9 over 0x4000 and 0x4000 with weight 1.0 gives 0x6000, byte 75.
  ProgramBlock accrue({}, {{50}, {50}}, {}, {14, 0, W, 14, 1, W, 9, 2, W, 0});
  // 1 - (1 - 0.5)(1 - 0.5) is 0.75.
  EXPECT_EQ(accrue.Run(0, 1), (std::vector<int>{75}));
  EXPECT_EQ(ValueToScore(0x6000), 75);
  // Op 18 over 0x6000 and 0x6000 stops at 1.0.
  ProgramBlock sum({}, {{75}, {75}}, {}, {14, 0, W, 14, 1, W, 18, 2, W, 0});
  EXPECT_EQ(sum.Run(0, 1), (std::vector<int>{100}));
  EXPECT_EQ(ScoreToValue(75), 0x6000);
  EXPECT_EQ(ScoreToValue(100), 0x8000);
  // The exact quotient is 10813.44. The lost fraction does not change the score on the way back:
  // (10813 * 200 + 0x8000) >> 16 is 33 again.
  EXPECT_EQ(ScoreToValue(33), 10813);  // 33 * 32768 / 100, rounded down
}

TEST(TopicProgram, BitLeavesStartAtTheFirstDocument) {
  // Documents 5 to 14: bit 0 of the first byte is document 5, and the leaf
  // moves on by a byte every 8 documents.
  ProgramBlock p({{0x81, 0x02}}, {}, {}, {13, 0, W, 0});
  // 0x81 sets bits 0 and 7, which are documents 5 and 12, and bit 1 of 0x02 is document 14. These
  // are positions 0, 7 and 9 of the output.
  EXPECT_EQ(p.Run(5, 10), (std::vector<int>{100, 0, 0, 0, 0, 0, 0, 100, 0, 100}));
  // The table was advanced in place: a second run goes on from document 13.
  EXPECT_EQ(p.Run(13, 2), (std::vector<int>{0, 100}));
  // Byte leaves are indexed by the document number.
  ProgramBlock bytes({}, {{0, 0, 0, 0, 0, 40, 60}}, {}, {14, 0, W, 0});
  EXPECT_EQ(bytes.Run(5, 2), (std::vector<int>{40, 60}));
}

TEST(TopicProgram, MaskSkipsDocumentsByTheStride) {
  // Selects documents 0 and 2 and passes over document 1.
  const uint8_t mask[] = {0x05};
  std::vector<uint8_t> out(3, 0xEE);
  ProgramBlock again = Three({14, 0, W, 0});
  ASSERT_EQ(TopicProgramRun(again.bytes.data(), again.bytes.size(), out.data(), out.size(), mask, 0, 3, 0),
            0);
  EXPECT_EQ(out, (std::vector<uint8_t>{50, 0xEE, 0}));  // a skipped document advances by 1
  std::vector<uint8_t> wide(6, 0xEE);
  // Each run document writes two bytes, matching the stride of 2 passed below. A skipped document
  // has to move the output by the same two bytes, or document 2 would land in the gap of document
  // 1.
  ProgramBlock pairs = Three({14, 0, W, 14, 1, W, 17, 2, 0, 0});
  ASSERT_EQ(TopicProgramRun(pairs.bytes.data(), pairs.bytes.size(), wide.data(), wide.size(), mask, 0, 3, 2),
            0);
  EXPECT_EQ(wide, (std::vector<uint8_t>{25, 50, 0xEE, 0xEE, 100, 0}));
}

TEST(TopicProgram, EmptyMaskBytesPassEightDocuments) {
  // Documents 0 and 23 are candidates; the eight of the empty middle byte
  // are passed at once, and the bit leaf still moves on by their byte.
  const uint8_t mask[] = {0x01, 0x00, 0x80};
  // The leaf has the same bits as the mask, so both candidates score 100. If the leaf did not move
  // on with the empty mask byte, document 23 would be looked up in the leaf's middle byte and
  // score 0.
  ProgramBlock p({{0x01, 0x00, 0x80}}, {}, {}, {13, 0, W, 0});
  std::vector<uint8_t> out(24, 0xEE);
  ASSERT_EQ(TopicProgramRun(p.bytes.data(), p.bytes.size(), out.data(), out.size(), mask, 0, 24, 0), 0);
  std::vector<uint8_t> expected(24, 0xEE);
  expected[0] = expected[23] = 100;
  EXPECT_EQ(out, expected);
}

// Each program breaks one rule and is otherwise well formed. The underflow case combines 3 values
// after one leaf: the leaf pushed the starting R, so only R and one stacked value exist. A count
// of 2 would still be accepted there.
TEST(TopicProgram, RefusesWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
  } cases[] = {
      {"unknown opcode", {14, 0, W, 26, 0, 0, 0}}, {"stack underflow", {14, 0, W, 3, 3, W, 0}},
      {"count of zero", {14, 0, W, 3, 0, W, 0}},   {"bit leaf past its table", {13, 1, W, 0}},
      {"byte leaf past its table", {14, 2, W, 0}}, {"variable past its table", {15, 1, W, 0}},
      {"no end word", {14, 0, W, 11, 0, H}},       {"operands past the end", {14, 0}},
  };
  for (const Case& c : cases) {
    ProgramBlock p = Three(c.code);
    EXPECT_EQ(p.Run(0, 3), (std::vector<int>{-2})) << c.what;
  }
  // A stack deeper than 1024 values.
  std::vector<uint16_t> deep;
  // Each leaf pushes the previous R, so 1025 leaves go one past kProgStackMax.
  for (int i = 0; i < 1025; i++) deep.insert(deep.end(), {13, 0, W});
  deep.push_back(0);
  EXPECT_EQ(Three(deep).Run(0, 3), (std::vector<int>{-2}));
  // Too little output, and leaf arrays shorter than the documents.
  EXPECT_EQ(Three({14, 0, W, 0}).Run(0, 3, 0, nullptr, 2), (std::vector<int>{-2}));
  // The 64 output bytes are enough for 40 documents, so the leaves decide this case. Byte leaf 0
  // starts at offset 59 of a 65-byte block, and 40 scores from there would run past its end.
  EXPECT_EQ(Three({14, 0, W, 0}).Run(0, 40), (std::vector<int>{-2}));
  // Header offsets out of order or outside the block.
  for (int word : {kProgBitLeaves, kProgByteLeaves, kProgVariables, kProgCode}) {
    ProgramBlock p = Three({14, 0, W, 0});
    // Besides lying far outside the block, this offset wraps to 0 in 32 bits once 16 is added, so
    // a bounds check that summed in 32 bits would accept it.
    const uint32_t bad = 0xFFFFFFF0;
    std::memcpy(&p.bytes[static_cast<size_t>(word) * 4], &bad, 4);
    EXPECT_EQ(p.Run(0, 3), (std::vector<int>{-2})) << word;
  }
  // Shorter than the 36-byte header, so the size has to be tested before a header word is read.
  uint8_t tiny[8] = {};
  uint8_t out[4] = {};
  EXPECT_EQ(TopicProgramRun(tiny, sizeof tiny, out, sizeof out, nullptr, 0, 1, 0), -2);
}

// A program's match table against its runs: random straight-line programs
// over two bit leaves and three byte leaves whose nonzero scores lie in
// given ranges; wherever the table is decided, every document's byte is
// nonzero exactly when its pattern says so. Scores sit at their ranges'
// ends as often as inside, where the bounds are reached.
TEST(TopicProgram, MatchTablesAgreeWithTheRuns) {
  // The fixed seed makes the sequence repeatable, so the program number printed by a failure names
  // the same program on the next run.
  std::mt19937 rng(5);
  constexpr int kDocs = 512;
  constexpr int kBitLeaves = 2, kByteLeaves = 3;
  // Weight 1.0 is listed twice to be drawn more often. 0x0148 is 328 and sits at the edge of
  // rounding: a score of 50 times it gives 164, the smallest value that still writes byte 1, while
  // 163 writes 0. Weight 1 takes even a full score down to 0.
  const uint16_t weights[] = {W, W, H, 0x0148, 0x7FFF, 1};
  int decided = 0;
  for (int program = 0; program < 3000; program++) {
    std::vector<uint16_t> code;
    // Values on the stack below R. Each leaf adds one, and a combining opcode removes the ones it
    // pops.
    int depth = 0;
    const int length = 1 + static_cast<int>(rng() % 10);
    // Steps go on past the drawn length while the stack is empty, so each program ends with at
    // least one leaf not yet combined away.
    for (int step = 0; step < length || depth == 0; step++) {
      const uint16_t w = weights[rng() % std::size(weights)];
      const int pick = static_cast<int>(rng() % 4);
      if (depth == 0 || pick == 0) {
        if (rng() % 3 == 0) {
          code.insert(code.end(), {kProgBitLeaf, static_cast<uint16_t>(rng() % kBitLeaves), w});
        } else {
          code.insert(code.end(), {kProgByteLeaf, static_cast<uint16_t>(rng() % kByteLeaves), w});
        }
        depth++;
      } else if (pick == 1) {
        static const uint16_t kUnary[] = {kProgNot,    kProgWeight, kProgComplementW, kProgComplement,
                                          kProgYesNoW, kProgYesNo,  kProgNop,         kProgSkip};
        const uint16_t op = kUnary[rng() % std::size(kUnary)];
        // The operand count depends on the opcode: not takes one word, opcode 2 none and the rest
        // two. A wrong count would make the interpreter read an operand as the next opcode.
        if (op == kProgNot) {
          code.insert(code.end(), {op, w});
        } else if (op == kProgNop) {
          code.push_back(op);
        } else {
          code.insert(code.end(), {op, 0, w});
        }
      } else {
        static const uint16_t kCombining[] = {kProgMinW, kProgMin, kProgMaxW,     kProgMax,
                                              kProgAvgW, kProgAvg, kProgAccrueW,  kProgAccrue,
                                              kProgSumW, kProgSum, kProgProductW, kProgProduct};
        // From 0 to depth values are popped. The count word includes R itself, hence the + 1
        // below; popping all of them also consumes the R that existed before the first leaf, which
        // is still within the stack.
        const int popped = static_cast<int>(rng() % static_cast<unsigned>(depth + 1));
        code.insert(code.end(),
                    {kCombining[rng() % std::size(kCombining)], static_cast<uint16_t>(popped + 1), w});
        depth -= popped;
      }
    }
    code.push_back(kProgEnd);
    static const uint8_t kLows[] = {1, 50, 75, 99, 100};
    uint8_t low[kByteLeaves];
    for (uint8_t& l : low) l = kLows[rng() % std::size(kLows)];
    std::vector<std::vector<uint8_t>> bit_leaves(kBitLeaves, std::vector<uint8_t>(kDocs / 8));
    std::vector<std::vector<uint8_t>> byte_leaves(kByteLeaves, std::vector<uint8_t>(kDocs));
    // Per document, the index into the match table: bits 0 and 1 for the bit leaves and bits 2 to
    // 4 for the byte leaves, in the numbering TopicProgramMatches uses.
    std::vector<uint32_t> patterns(kDocs, 0);
    for (int d = 0; d < kDocs; d++) {
      for (int i = 0; i < kBitLeaves; i++) {
        if (rng() % 2 != 0) {
          bit_leaves[static_cast<size_t>(i)][static_cast<size_t>(d / 8)] |=
              static_cast<uint8_t>(1u << (d % 8));
          patterns[static_cast<size_t>(d)] |= 1u << i;
        }
      }
      for (int j = 0; j < kByteLeaves; j++) {
        // Half of the scores stay 0, with their pattern bit clear.
        if (rng() % 2 == 0) continue;
        const uint8_t l = low[j];
        const int where = static_cast<int>(rng() % 3);
        // A third of the draws take the low end, a third 100, and the rest fall anywhere in
        // l..100. The divisor is at least 1, as l is at most 100, and l is at least 1, so a score
        // set here is nonzero, as its pattern bit claims.
        const auto score = static_cast<uint8_t>(where == 0 ? l : where == 1 ? 100 : l + rng() % (101u - l));
        byte_leaves[static_cast<size_t>(j)][static_cast<size_t>(d)] = score;
        patterns[static_cast<size_t>(d)] |= 1u << (kBitLeaves + j);
      }
    }
    ProgramBlock p(bit_leaves, byte_leaves, {}, code);
    // One entry for each of the 32 patterns, so a return of 1 cannot come from a table that is too
    // small.
    uint8_t table[1u << (kBitLeaves + kByteLeaves)];
    const int r = TopicProgramMatches(p.bytes.data(), p.bytes.size(), low, table, sizeof table);
    // A negative result would mean that the generator had made a program the interpreter refuses.
    ASSERT_GE(r, 0) << program;
    // An undecided program promises nothing about its table, so there is nothing to compare.
    if (r != 0) continue;
    decided++;
    // The room is given explicitly because 512 documents write 512 bytes, and the default of 64
    // would have the run refused.
    const std::vector<int> out = p.Run(0, kDocs, 0, nullptr, kDocs);
    ASSERT_EQ(out.size(), static_cast<size_t>(kDocs));
    for (int d = 0; d < kDocs; d++) {
      ASSERT_EQ(out[static_cast<size_t>(d)] != 0, table[patterns[static_cast<size_t>(d)]] != 0)
          << "program " << program << " document " << d;
    }
  }
  // Without this floor the test would also pass if every program were reported as undecided.
  EXPECT_GT(decided, 1000);
}

// The shapes a query makes of And and Or over word leaves are decided, and
// what the tables cannot answer is said so.
TEST(TopicProgram, MatchTablesOfQueryShapes) {
  const uint8_t words[] = {75, 75, 75};
  uint8_t table[8];
  // min(a, max(b, c)): a and one of b, c.
  ProgramBlock both({}, {{0}, {0}, {0}}, {}, {14, 0, W, 14, 1, W, 14, 2, W, 6, 2, W, 4, 2, W, 0});
  ASSERT_EQ(TopicProgramMatches(both.bytes.data(), both.bytes.size(), words, table, sizeof table), 0);
  // With no bit leaves, a, b and c are pattern bits 0, 1 and 2, so the nonzero entries are 3 (a,
  // b), 5 (a, c) and 7 (all three).
  EXPECT_EQ(std::vector<uint8_t>(table, table + 8), (std::vector<uint8_t>{0, 0, 0, 1, 0, 1, 0, 1}));
  // a and not b.
  ProgramBlock without({}, {{0}, {0}}, {}, {14, 0, W, 14, 1, W, 1, W, 4, 2, W, 0});
  ASSERT_EQ(TopicProgramMatches(without.bytes.data(), without.bytes.size(), words, table, 4), 0);
  // Only pattern 1, a without b, matches.
  EXPECT_EQ(std::vector<uint8_t>(table, table + 4), (std::vector<uint8_t>{0, 1, 0, 0}));
  // A score of 1 halved writes 0, a score of 2 halved does not.
  const uint8_t any[] = {1};
  // Score 1 is value 327, halved to 163, and 163 * 200 + 0x8000 stays below 65536, so byte 0 is
  // written. Score 2 is 655, halved to 327, and writes 1. A range from 1 up therefore holds both
  // answers, while one from 75 up has only nonzero bytes.
  ProgramBlock halved({}, {{0}}, {}, {14, 0, H, 0});
  EXPECT_EQ(TopicProgramMatches(halved.bytes.data(), halved.bytes.size(), any, table, 2), 1);
  EXPECT_EQ(TopicProgramMatches(halved.bytes.data(), halved.bytes.size(), words, table, 2), 0);
  // Variables, more patterns than the table holds, a refused program.
  ProgramBlock stored = Three({14, 0, W, 15, 0, W, 0});
  // Three has one bit leaf and two byte leaves, so its 8 patterns fit the table; it is the store
  // into a variable that leaves this undecided.
  EXPECT_EQ(TopicProgramMatches(stored.bytes.data(), stored.bytes.size(), words, table, sizeof table), 1);
  // Three leaves make 8 patterns, more than the 4 bytes offered.
  EXPECT_EQ(TopicProgramMatches(both.bytes.data(), both.bytes.size(), words, table, 4), 1);
  ProgramBlock refused = Three({14, 0, W, 26, 0, 0, 0});
  EXPECT_EQ(TopicProgramMatches(refused.bytes.data(), refused.bytes.size(), words, table, sizeof table), -2);
}

// ---------------------------------------------------------------------------
// Partition pruning over a real partition directory.

std::string Bytes(const std::vector<uint32_t>& words) {
  // Lowest byte first, whatever the byte order of the host.
  std::string out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(w >> (8 * i)));
  }
  return out;
}

// Builds partitions and their directory for each test and answers PartFieldResolve's lookups from
// it. The lookup is a plain function pointer with no context argument, so the running fixture is
// reached through the static self.
class PruneTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    for (const char* d : {"c/style", "c/pdd", "c/parts"}) std::filesystem::create_directories(Path(d));
    SetPath(&coll->style_ref, "../style/style");
    ASSERT_EQ(PddDescriptorWrite(gsv, Path("c/style/style.pdd").c_str()), 0);
    std::string desc = ReadFile("c/style/style.pdd");
    const std::string mark = "# Start of partition fields\n";
    // The fields have to be in the style's descriptor before PddBuild makes the directory. A pair
    // ending in _MI and _MX holds the lowest and highest value of a field in a partition; ONLYMIN
    // gets just the lower end, the half range that must stay undecided.
    desc.insert(desc.find(mark) + mark.size(),
                "    varwidth: source\tpdv\n    fixwidth: YEAR_MI 4 signed-integer\n"
                "    fixwidth: YEAR_MX 4 signed-integer\n    fixwidth: ONLYMIN_MI 4 signed-integer\n"
                "    fixwidth: WHEN_MI 4 date\n    fixwidth: WHEN_MX 4 date\n");
    WriteFile("c/style/style.pdd", desc);
    // Partition 1 holds the years 1990-1995, partition 2 2000-2005,
    // partition 3 keeps no years.
    Partition("00000001", "wire",
              "  constant: YEAR_MI SIGNED-INTEGER 1990\n  constant: YEAR_MX SIGNED-INTEGER 1995\n"
              "  constant: WHEN_MI DATE \"Jan 2 1990\"\n  constant: WHEN_MX DATE \"Dec 30 1995\"\n");
    Partition("00000002", "desk",
              "  constant: YEAR_MI SIGNED-INTEGER 2000\n  constant: YEAR_MX SIGNED-INTEGER 2005\n");
    Partition("00000003", "wire", "");
    // Named strings keep the pointers in the null-ended list valid until PddBuild has run.
    const std::string p1 = "../parts/00000001", p2 = "../parts/00000002", p3 = "../parts/00000003";
    const char* add[] = {p1.c_str(), p2.c_str(), p3.c_str(), nullptr};
    PddBuildArgs a{};
    dir_path = Path("c/pdd/00000001.pdd");
    a.path = dir_path.c_str();
    a.create_mode = 1;
    a.id_base = -1;
    a.coll = coll;
    a.add_list = add;
    ASSERT_EQ(PddBuild(gsv, &a), 0);
    ASSERT_EQ(SdbOpen(gsv, &directory, dir_path.c_str(), 0), 0);
    // Set before the source is installed, because Source dereferences it.
    self = this;
    PartFieldSetSource(Source);
  }
  void TearDown() override {
    // The source goes first, so that no lookup can reach a closed table or a destroyed fixture.
    // The directory is still null when SetUp stopped before opening it, since gtest runs TearDown
    // after a failed SetUp too.
    PartFieldSetSource(nullptr);
    if (directory != nullptr) SdbClose(gsv, directory);
    CollTask::TearDown();
  }
  void Partition(const std::string& name, const std::string& source, const std::string& years) {
    // The last three characters tie the files together: 00000001 gets the descriptor srk10.001,
    // and its table is created below with the name 001. Source and the years are constants in the
    // descriptor, so only _DOCID and _DOCIDX need a written row.
    WriteFile("c/parts/srk10." + name.substr(5),
              "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n"
              "  constant: source TEXT " +
                  source + "\n" + years + " }\n data-table: hdr\n {\n  varwidth: _DOCIDX idx\n }\n}\n$$\n");
    SdbTable* t = nullptr;
    ASSERT_EQ(
        SdbCreate(gsv, &t, Path("c/parts/" + name + ".ddd").c_str(), 0, kSdbUpdate, name.substr(5).c_str()),
        0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "_DOCID"), 0, 1), 0);
    const std::string index = Bytes({0});
    ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index.data(),
                            static_cast<int32_t>(index.size())),
              0);
    ASSERT_EQ(SdbClose(gsv, t), 0);
  }
  // The directory row of a partition, found by its name.
  static int Source(Gsv*, const char* partition, SdbTable** table, int32_t* row) {
    // Counted so that a test can show when the directory was not consulted.
    self->source_calls++;
    const int name = SdbFieldFind(self->gsv, self->directory, "_PDD_PARTNAME");
    for (int32_t r = 0; r < SdbNumRecords(self->gsv, self->directory, name); r++) {
      char text[32] = "";
      // At most 31 bytes are read into a zeroed buffer of 32, so the text stays terminated for
      // strcmp.
      if (SdbFieldRead(self->gsv, self->directory, name, r, text, sizeof text - 1) >= 0 &&
          std::strcmp(text, partition) == 0) {
        *table = self->directory;
        *row = r;
        return 0;
      }
    }
    // An unlisted partition is a failed lookup, which PartFieldResolve must turn into "search the
    // partition", as the case for 00000009 expects.
    return -2;
  }
  static inline PruneTest* self = nullptr;
  std::string dir_path;
  SdbTable* directory = nullptr;
  int source_calls = 0;
};

// A range is judged by its two ends. Partition 1 spans 1990 to 1995, so "less than 1990" is ruled
// out by the lowest year, "at least 1995" is kept by the highest, and 1993 may be present because
// it lies between them. Each undecided case also expects result 1, so a caller that looks only at
// the result still searches the partition.
TEST_F(PruneTest, DecidesFromTheDirectoryAlone) {
  struct Case {
    const char* partition;
    const char* field;
    int op;
    const char* value;
    int status;  // 0 decided, 1 search the partition
    int result;
  } cases[] = {
      // Ranges: outside skips, overlapping or touching keeps.
      {"00000001", "YEAR", kOpCmpGreater, "1996", 0, 0},
      {"00000002", "YEAR", kOpCmpGreater, "1996", 0, 1},
      {"00000001", "YEAR", kOpCmpEqual, "1993", 0, 1},
      {"00000002", "YEAR", kOpCmpEqual, "1993", 0, 0},
      {"00000001", "YEAR", kOpCmpLess, "1990", 0, 0},
      {"00000001", "YEAR", kOpCmpGreaterEqual, "1995", 0, 1},
      {"00000002", "YEAR", kOpCmpLessEqual, "1999", 0, 0},
      // Dates.
      {"00000001", "WHEN", kOpCmpGreater, "Jan 1 1996", 0, 0},
      {"00000001", "WHEN", kOpCmpLess, "Jan 1 1996", 0, 1},
      {"00000001", "WHEN", kOpCmpEqual, "Jun 5 1993", 0, 1},
      {"00000001", "WHEN", kOpCmpLess, "Jan 1 1990", 0, 0},
      {"00000001", "WHEN", kOpCmpLess, "not a date", 1, 1},
      // A single column.
      {"00000001", "source", kOpCmpEqual, "wire", 0, 1},
      {"00000002", "source", kOpCmpEqual, "wire", 0, 0},
      // No column, half a range, or a value never copied for the partition.
      {"00000001", "PAGES", kOpCmpEqual, "3", 1, 1},
      {"00000001", "ONLYMIN", kOpCmpEqual, "3", 1, 1},
      {"00000003", "YEAR", kOpCmpGreater, "1996", 1, 1},
      {"00000009", "YEAR", kOpCmpGreater, "1996", 1, 1},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a result left unset fails the comparison, also when
    // the status is 1.
    int result = -1;
    EXPECT_EQ(PartFieldResolve(gsv, c.partition, c.field, c.op, c.value, &result), c.status)
        << c.partition << " " << c.field << " " << c.value;
    EXPECT_EQ(result, c.result) << c.partition << " " << c.field << " " << c.value;
  }
}

// The name asked about is 00000002 throughout, and the answer comes from comparing it with the
// value. kOpCmpNot is combined with another operator and inverts it, so "not equal to 00000002"
// rules the partition out.
TEST_F(PruneTest, PartitionNamesNeverReadTheDirectory) {
  struct Case {
    int op;
    const char* value;
    int result;
  } cases[] = {{kOpCmpEqual, "00000002", 1},
               {kOpCmpEqual, "00000001", 0},
               {kOpCmpStarts, "0000", 1},
               {kOpCmpEqual | kOpCmpNot, "00000002", 0},
               {kOpCmpGreater, "00000001", 1}};
  source_calls = 0;
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(PartFieldResolve(gsv, "00000002", "_PARTNAME", c.op, c.value, &result), 0);
    EXPECT_EQ(result, c.result) << c.value;
  }
  // Any lookup through Source during the loop would have raised the counter.
  EXPECT_EQ(source_calls, 0);
}

}  // namespace
