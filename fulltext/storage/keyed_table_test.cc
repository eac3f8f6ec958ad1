/*
 * Checks keyed tables of the three kinds: membership only, bits and bytes. The fixed cases work
 * out expected runs, stretches and read buffers by hand, and the last test drives long random
 * sequences against a std::map. Most checks go through the public calls, while some look inside
 * the table's tree to see how runs are stored. Tests share the fixture's task and table pointers,
 * and a table has to be made before the helpers can read it.
 */
#include "fulltext/storage/keyed_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/avl_tree.h"
#include "fulltext/storage/storage_defs.h"

namespace {

using Stretch = std::tuple<uint32_t, uint32_t, uint32_t>;  // first, count, value

// Holds two tables that start as null and are freed before the base class ends the task they
// belong to. Most tests leave `other` null, so the teardown counts on KtabFree accepting a null
// table.
class KtabTest : public TaskTest {
 protected:
  void TearDown() override {
    KtabFree(gsv, table);
    KtabFree(gsv, other);
    TaskTest::TearDown();
  }
  void Make(int type) {
    // Freeing first lets a test call Make once per kind in a loop without leaking the previous
    // table.
    KtabFree(gsv, table);
    ASSERT_EQ(KtabNew(gsv, &table, type), 0);
  }
  uint32_t Get(uint32_t key, Ktab* t = nullptr) {
    // The start value is one no test expects, so a KtabGet that leaves the output unwritten shows
    // up as a mismatch.
    uint32_t value = 0xDEAD;
    EXPECT_EQ(KtabGet(gsv, t != nullptr ? t : table, key, &value), 0);
    return value;
  }
  // Gives the stored run that covers `key`, or null when no run does. The pointer leads into the
  // tree, so the tests fetch it again after each change instead of keeping it.
  const KtabRun* RunAt(uint32_t key) {
    AvlRange* run = AvlFind(gsv, table->tree, key, 0);
    return run != nullptr ? static_cast<const KtabRun*>(AvlData(run)) : nullptr;
  }
  // Walks the whole table from cursor 0 and collects the stretches. The loop stops on any non-zero
  // code, so the checks after it tell the normal end (-1, cursor at the end mark) from a failure
  // that would otherwise pass as a short list.
  std::vector<Stretch> Stretches(Ktab* t) {
    std::vector<Stretch> out;
    uint32_t cursor = 0, first = 0, count = 0, value = 0;
    int rc;
    while ((rc = KtabNextRun(gsv, t, &cursor, &first, &count, &value)) == 0)
      out.emplace_back(first, count, value);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(cursor, kKtabCursorEnd);
    return out;
  }
  Ktab* table = nullptr;
  Ktab* other = nullptr;
};

TEST_F(KtabTest, NewRefusesUnknownTypes) {
  for (int type : {2, -1, 7, 9}) {
    // Starts from a non-null pointer, so the null check proves that a refused call clears the
    // output. The pointer is not dereferenced.
    Ktab* t = reinterpret_cast<Ktab*>(this);
    EXPECT_EQ(KtabNew(gsv, &t, type), -2) << type;
    EXPECT_EQ(t, nullptr);
  }
  for (auto [type, kind] : {std::pair{0, 1}, {1, 2}, {8, 3}}) {
    Make(type);
    EXPECT_EQ(KtabKind(table), kind);
  }
}

TEST_F(KtabTest, MembershipAndValuesByKind) {
  for (int type : {0, 1, 8}) {
    Make(type);
    // A key that is no member reads as 0 with return code 0, just like a member whose value is 0;
    // KtabCount is what tells the two apart.
    EXPECT_EQ(Get(7), 0u) << type;  // not a member
    // Writing 0 still makes key 7 a member. The membership table ignores the value and reads it as
    // 1, while the other kinds read 0.
    ASSERT_EQ(KtabSet(gsv, table, 7, 0), 0);
    ASSERT_EQ(KtabSet(gsv, table, 8, 40), 0);
    ASSERT_EQ(KtabSet(gsv, table, 9, 100), 0);
    uint32_t members = 0, nonzero = 0;
    EXPECT_EQ(KtabCount(gsv, table, 7, 3, &members, &nonzero), 0) << type;
    EXPECT_EQ(members, 3u) << type;
    switch (type) {
      case 0:
        EXPECT_EQ(Get(7), 1u);
        EXPECT_EQ(Get(8), 1u);
        EXPECT_EQ(nonzero, 3u);
        break;
      case 1:  // bits read as 1 or 0, never 100
        EXPECT_EQ(Get(7), 0u);
        EXPECT_EQ(Get(8), 1u);
        EXPECT_EQ(Get(9), 1u);
        EXPECT_EQ(nonzero, 2u);
        break;
      case 8:
        EXPECT_EQ(Get(7), 0u);
        EXPECT_EQ(Get(8), 40u);
        EXPECT_EQ(Get(9), 100u);
        EXPECT_EQ(nonzero, 2u);
        break;
    }
    // The range covers keys 5 to 10 and only 7, 8 and 9 are members, so the code is 1 for partly
    // present instead of 0.
    EXPECT_EQ(KtabCount(gsv, table, 5, 6, &members, &nonzero), 1) << type;
  }
}

TEST_F(KtabTest, RunStatesFollowTheValues) {
  Make(8);
  // The last argument of KtabWrite is either one value for all keys, as here, or the address of an
  // array cast to an integer, as further down.
  ASSERT_EQ(KtabWrite(gsv, table, 10, 10, 100), 0);
  ASSERT_NE(RunAt(10), nullptr);
  EXPECT_EQ(RunAt(10)->state, kKtabUniform);
  EXPECT_EQ(RunAt(10)->value, 100u);
  // One differing value forces the uniform run of 10 to 19 into an explicit array; its neighbours
  // must keep the 100 they shared.
  KtabSet(gsv, table, 15, 40);
  EXPECT_EQ(RunAt(10)->state, kKtabArray);
  EXPECT_EQ(Get(15), 40u);
  EXPECT_EQ(Get(14), 100u);
  KtabSet(gsv, table, 15, 100);
  EXPECT_EQ(RunAt(10)->state, kKtabUniform);  // compacted again

  // An array of mixed values stays explicit, even once a later explicit
  // copy makes every value equal.
  uint8_t mixed[4] = {5, 6, 7, 8};
  ASSERT_EQ(KtabWrite(gsv, table, 30, 4, reinterpret_cast<uintptr_t>(mixed)), 0);
  EXPECT_EQ(RunAt(30)->state, kKtabArray);
  uint8_t fives[3] = {5, 5, 5};
  // Overwrites keys 31 to 33, so with key 30 already 5 all four values are equal. Unlike the
  // single set above, this write does not compact the run.
  ASSERT_EQ(KtabWrite(gsv, table, 31, 3, reinterpret_cast<uintptr_t>(fives)), 0);
  EXPECT_EQ(RunAt(30)->state, kKtabArray);
  for (uint32_t k = 30; k < 34; ++k) EXPECT_EQ(Get(k), 5u);

  // An array of zeros is written as the value 0.
  uint8_t zeros[10] = {};
  ASSERT_EQ(KtabWrite(gsv, table, 50, 10, reinterpret_cast<uintptr_t>(zeros)), 0);
  // The zero state still means membership: the count below finds ten members and no non-zero
  // value.
  EXPECT_EQ(RunAt(50)->state, kKtabZero);
  uint32_t members = 0, nonzero = 0;
  EXPECT_EQ(KtabCount(gsv, table, 50, 10, &members, &nonzero), 0);
  EXPECT_EQ(members, 10u);
  EXPECT_EQ(nonzero, 0u);
}

TEST_F(KtabTest, BitTablesKeepOneHundredInThePayload) {
  Make(1);
  // Any non-zero value is stored as the one true value, so 55 is not kept and reads back as 1.
  ASSERT_EQ(KtabWrite(gsv, table, 0, 16, 55), 0);
  EXPECT_EQ(RunAt(0)->state, kKtabUniform);
  EXPECT_EQ(RunAt(0)->value, kKtabTrue);
  EXPECT_EQ(Get(3), 1u);
  // Bits count from the lowest: key 20 + i is bit i % 8 of byte i / 8. Key 32 has i = 12, which is
  // bit 4 of the second byte.
  uint8_t bits[2] = {0x0F, 0xF0};  // keys 20..23 and 32..35 true of 20..35
  ASSERT_EQ(KtabWrite(gsv, table, 20, 16, reinterpret_cast<uintptr_t>(bits)), 0);
  for (uint32_t k = 20; k < 36; ++k) EXPECT_EQ(Get(k), (k < 24 || k >= 32) ? 1u : 0u) << k;
}

TEST_F(KtabTest, ThreeThousandKeysMakeTouchingRunsButOneStretch) {
  Make(1);
  for (uint32_t k = 0; k < 3000; ++k) ASSERT_EQ(KtabSet(gsv, table, 1000 + k, 1), 0);
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (AvlRange* r = AvlFirst(gsv, table->tree); r != nullptr; r = AvlNext(gsv, table->tree)) {
    runs.emplace_back(r->key, r->count);
  }
  // A run stops growing at 2048 keys, so the second starts at 1000 + 2048 = 3048 and holds the
  // other 952.
  EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, uint32_t>>{{1000, 2048}, {3048, 952}}));
  EXPECT_EQ(Stretches(table), (std::vector<Stretch>{{1000, 3000, 1}}));
  // A value change across the border splits the stretch there and only there.
  KtabSet(gsv, table, 3048, 0);
  EXPECT_EQ(Stretches(table), (std::vector<Stretch>{{1000, 2048, 1}, {3048, 1, 0}, {3049, 951, 1}}));
  // A cursor inside a stretch yields only the rest of it: from 2000 to the value change at 3048 is
  // 1048 keys, and the cursor moves to 3048.
  uint32_t cursor = 2000, first = 0, count = 0, value = 0;
  ASSERT_EQ(KtabNextRun(gsv, table, &cursor, &first, &count, &value), 0);
  EXPECT_EQ(first, 2000u);
  EXPECT_EQ(count, 1048u);
  EXPECT_EQ(cursor, 3048u);
  // Calling again with the end mark is refused with -2, unlike the -1 of the call that runs out of
  // stretches.
  cursor = kKtabCursorEnd;
  EXPECT_EQ(KtabNextRun(gsv, table, &cursor, &first, &count, &value), -2);
}

TEST_F(KtabTest, RemoveFromTheMiddleKeepsBothPartsValues) {
  Make(8);
  uint8_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  KtabWrite(gsv, table, 10, 10, reinterpret_cast<uintptr_t>(values));
  // Takes out keys 13 to 16. The right part now begins at 17 and must still read 8, so its values
  // have to move with the new start of the run.
  ASSERT_EQ(KtabRemove(gsv, table, 13, 4), 0);
  EXPECT_EQ(Stretches(table),
            (std::vector<Stretch>{{10, 1, 1}, {11, 1, 2}, {12, 1, 3}, {17, 1, 8}, {18, 1, 9}, {19, 1, 10}}));
}

TEST_F(KtabTest, ReadFillsBitsOrBytesWithGapsZero) {
  Make(1);
  KtabWrite(gsv, table, 2, 3, 1);
  KtabSet(gsv, table, 9, 0);
  // Filled with ones so that gaps pass only if the read really clears them.
  uint8_t bits[2] = {0xFF, 0xFF};
  ASSERT_EQ(KtabRead(gsv, table, 0, 12, bits), 0);
  // Keys 2, 3 and 4 are set, giving 4 + 8 + 16 = 0x1C.
  EXPECT_EQ(bits[0], 0x1C);
  // Twelve keys reach only the low four bits of the second byte, so the rest is masked out of the
  // check.
  EXPECT_EQ(bits[1] & 0x0F, 0x00);
  Make(8);
  KtabSet(gsv, table, 3, 77);
  uint8_t bytes[5] = {9, 9, 9, 9, 9};
  ASSERT_EQ(KtabRead(gsv, table, 1, 5, bytes), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0, 0, 77, 0, 0}));
  // Members of a membership table read as set bits.
  Make(0);
  KtabWrite(gsv, table, 4, 4, 0);
  uint8_t member_bits[1] = {0};
  ASSERT_EQ(KtabRead(gsv, table, 0, 8, member_bits), 0);
  EXPECT_EQ(member_bits[0], 0xF0);
}

TEST_F(KtabTest, CopyConvertsBetweenKinds) {
  Make(8);
  uint8_t values[6] = {0, 30, 0, 60, 90, 0};
  KtabWrite(gsv, table, 100, 6, reinterpret_cast<uintptr_t>(values));
  ASSERT_EQ(KtabNew(gsv, &other, 1), 0);
  // The destination comes first. Values 30, 60 and 90 become set bits, and the zeros stay members
  // that read 0.
  ASSERT_EQ(KtabCopy(gsv, other, table, 0), 0);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Get(100 + i, other), values[i] != 0 ? 1u : 0u) << i;
  // Bits back into bytes: a set bit is 100.
  Ktab* bytes = nullptr;
  ASSERT_EQ(KtabNew(gsv, &bytes, 8), 0);
  ASSERT_EQ(KtabCopy(gsv, bytes, other, 0), 0);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Get(100 + i, bytes), values[i] != 0 ? 100u : 0u) << i;
  // A membership table copied into a valued one gives 100 to every member.
  Ktab* members = nullptr;
  ASSERT_EQ(KtabNew(gsv, &members, 0), 0);
  KtabWrite(gsv, members, 200, 3, 0);
  // `bytes` already holds keys 100 to 105; the copy adds 200 to 202 to them.
  ASSERT_EQ(KtabCopy(gsv, bytes, members, 0), 0);
  EXPECT_EQ(Get(201, bytes), 100u);
  // The fixture frees only `table` and `other`, so these two tables must be freed here.
  KtabFree(gsv, members);
  KtabFree(gsv, bytes);
}

TEST_F(KtabTest, SpillMovesMembershipToTheSideList) {
  Make(8);
  KtabWrite(gsv, table, 10, 10, 60);
  KtabSet(gsv, table, 30, 7);
  // The key array comes from the task heap and is not freed by this test once the spill succeeds.
  // The refused spills in the next test pass vector memory, which stays with its vector.
  auto* keys = static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, 3 * sizeof(uint32_t), kColourDefault));
  keys[0] = 12;
  keys[1] = 30;
  keys[2] = 40;
  ASSERT_EQ(KtabSpill(gsv, table, keys, 3), 0);
  EXPECT_EQ(AvlFirst(gsv, table->tree), nullptr);  // the tree is empty
  // Each side key took over its value from the tree: 60 from the uniform run, 7 from the single
  // key, and 0 for key 40, which was no member.
  EXPECT_EQ(Get(12), 60u);
  EXPECT_EQ(Get(30), 7u);
  EXPECT_EQ(Get(40), 0u);
  EXPECT_EQ(Get(11), 0u);  // a former member that is no side key
  uint32_t members = 0, nonzero = 0;
  EXPECT_EQ(KtabCount(gsv, table, 10, 10, &members, &nonzero), 0);
  // Membership of 10 to 19 survives the spill in full, but values survive only for side keys, so
  // key 12 alone counts as non-zero.
  EXPECT_EQ(members, 10u);
  EXPECT_EQ(nonzero, 1u);  // side keys inside the range
  // A side key only changes its side value.
  ASSERT_EQ(KtabSet(gsv, table, 30, 9), 0);
  EXPECT_EQ(Get(30), 9u);
  EXPECT_EQ(AvlFirst(gsv, table->tree), nullptr);
  // Remove thins the side map and zeroes side values; the keys stay listed.
  ASSERT_EQ(KtabRemove(gsv, table, 10, 5), 0);
  EXPECT_EQ(Get(12), 0u);
  EXPECT_EQ(KtabCount(gsv, table, 15, 5, &members, &nonzero), 0);
  EXPECT_EQ(members, 5u);
  uint8_t bytes[31] = {};
  // Reads keys 10 to 40, so index 20 is key 30 and index 30 is key 40.
  KtabRead(gsv, table, 10, 31, bytes);
  EXPECT_EQ(bytes[20], 9u);
  EXPECT_EQ(bytes[30], 0u);
  ASSERT_EQ(KtabClear(gsv, table), 0);
  EXPECT_EQ(Get(30), 0u);
  EXPECT_EQ(KtabCount(gsv, table, 0, 100, &members, &nonzero), 1);
  EXPECT_EQ(members, 0u);
  ASSERT_EQ(KtabSet(gsv, table, 30, 3), 0);  // the cleared table takes new members
  EXPECT_EQ(Get(30), 3u);
}

TEST_F(KtabTest, SpillRefusesTooManyOrUnorderedKeys) {
  Make(0);
  KtabSet(gsv, table, 5, 1);
  std::vector<uint32_t> unordered = {3, 2};
  // Drops earlier messages so that Posted can only see the one from the refused spill.
  msgs.clear();
  EXPECT_EQ(KtabSpill(gsv, table, unordered.data(), 2), -2);
  EXPECT_TRUE(Posted(kMsgKtabSpillFailed));
  // The vector still has just two keys, so this call relies on being refused before anything
  // beyond them is read.
  EXPECT_EQ(KtabSpill(gsv, table, unordered.data(), kKtabMaxSideKeys + 1), -2);
  EXPECT_EQ(Get(5), 1u);  // nothing changed
}

// Long random sequences against a std::map model, every kind.
TEST_F(KtabTest, RandomOperationsMatchAMapModel) {
  // Operations start below 400 and span at most 80 keys, so the highest key touched is 478. The
  // lookup loop at the end of each step runs to 489 and so covers the overhang.
  constexpr uint32_t kUniverse = 400;
  gsv->debug |= kDebugTreeCheck;
  for (int type : {0, 1, 8}) {
    Make(type);
    const int kind = KtabKind(table);
    // Turns a written value into what a read gives back: the low byte, 0 or 1, or 1 for any
    // member.
    auto visible = [&](uint32_t v) {
      return kind == kKtabBytes ? (v & 0xFF) : (kind == kKtabBits ? (v != 0) : 1u);
    };
    std::map<uint32_t, uint32_t> model;  // key -> visible value
    std::mt19937 rng(2024 + type);
    // A second table of the same type is copied in now and then.
    KtabFree(gsv, other);
    ASSERT_EQ(KtabNew(gsv, &other, type), 0);
    std::map<uint32_t, uint32_t> other_model;
    for (int step = 0; step < 2500; ++step) {
      uint32_t key = rng() % kUniverse;
      uint32_t count = 1 + rng() % (rng() % 5 == 0 ? 80 : 8);
      // Step 0 already fills `other`, so it has content before the first copy at step 249. The
      // removal punches gaps into it, which the copy must not carry over as members.
      if (step % 97 == 0) {
        uint32_t value = rng() % 3 == 0 ? 0 : 1 + rng() % 255;
        ASSERT_EQ(KtabWrite(gsv, other, key, count, value), 0);
        for (uint32_t k = key; k < key + count; ++k) other_model[k] = visible(value);
        ASSERT_EQ(KtabRemove(gsv, other, (key + 3) % kUniverse, 2), 0);
        for (uint32_t k = (key + 3) % kUniverse; k < (key + 3) % kUniverse + 2; ++k) other_model.erase(k);
      }
      if (step % 250 == 249) {
        ASSERT_EQ(KtabCopy(gsv, table, other, 0), 0);
        // A copy overlays the source's members and leaves the destination's other keys alone, so
        // the model is merged and not replaced.
        for (auto [k, v] : other_model) model[k] = v;
      }
      switch (rng() % 6) {
        case 0: {
          uint32_t value = rng() % 3 == 0 ? 0 : rng() % 256;
          ASSERT_EQ(KtabSet(gsv, table, key, value), 0);
          model[key] = visible(value);
          break;
        }
        case 1: {
          uint32_t value = rng() % 2 == 0 ? 0 : 1 + rng() % 255;
          ASSERT_EQ(KtabWrite(gsv, table, key, count, value), 0);
          for (uint32_t k = key; k < key + count; ++k) model[k] = visible(value);
          break;
        }
        case 2: {
          // Prepares the same data as bytes and as packed bits, since the array form KtabWrite
          // expects depends on the kind. Index 10, for example, is bit 2 of the second bit byte.
          std::vector<uint8_t> values(count);
          std::vector<uint8_t> bits((count + 7) / 8);
          for (uint32_t i = 0; i < count; ++i) {
            values[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng() % 256);
            if (values[i] != 0) bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1 << (i % 8)));
          }
          const uint8_t* array = kind == kKtabBits ? bits.data() : values.data();
          ASSERT_EQ(KtabWrite(gsv, table, key, count, reinterpret_cast<uintptr_t>(array)), 0);
          for (uint32_t i = 0; i < count; ++i) model[key + i] = visible(values[i]);
          break;
        }
        case 3:
          ASSERT_EQ(KtabRemove(gsv, table, key, count), 0);
          for (uint32_t k = key; k < key + count; ++k) model.erase(k);
          break;
        case 4: {
          uint32_t members = 0, nonzero = 0;
          int rc = KtabCount(gsv, table, key, count, &members, &nonzero);
          uint32_t want_members = 0, want_nonzero = 0;
          for (uint32_t k = key; k < key + count; ++k) {
            auto it = model.find(k);
            if (it == model.end()) continue;
            ++want_members;
            want_nonzero += it->second != 0 ? 1 : 0;
          }
          ASSERT_EQ(members, want_members) << "step " << step;
          ASSERT_EQ(nonzero, want_nonzero) << "step " << step;
          ASSERT_EQ(rc, want_members < count ? 1 : 0);
          break;
        }
        default: {
          // The filler exposes bytes the read forgot to write. Bit and membership tables fill only
          // the first 51 of the 408 bytes.
          std::vector<uint8_t> out(kUniverse + 8, 0xEE);
          ASSERT_EQ(KtabRead(gsv, table, 0, kUniverse + 8, out.data()), 0);
          for (uint32_t k = 0; k < kUniverse + 8; ++k) {
            auto it = model.find(k);
            uint32_t want = it == model.end() ? 0 : it->second;
            uint32_t got = kind == kKtabBytes ? out[k] : ((out[k / 8] >> (k % 8)) & 1);
            ASSERT_EQ(got, want) << "step " << step << " key " << k;
          }
          break;
        }
      }
      ASSERT_EQ(AvlCheck(gsv, table->tree, "ktab"), 0);
      // Every run has a value state.
      for (AvlRange* r = AvlFirst(gsv, table->tree); r != nullptr; r = AvlNext(gsv, table->tree)) {
        // Membership tables carry no values, so their runs are exempt from this check.
        if (kind != kKtabMembers) {
          ASSERT_NE(static_cast<KtabRun*>(AvlData(r))->state, kKtabUnset);
        }
      }
      for (uint32_t k = 0; k < kUniverse + 90; ++k) {
        auto it = model.find(k);
        ASSERT_EQ(Get(k), it == model.end() ? 0 : it->second) << "step " << step << " key " << k;
      }
      // The stretches of equal value cover exactly the model.
      std::map<uint32_t, uint32_t> walked;
      // Catches what the lookups above cannot: a member with value 0 appears in `walked`, while a
      // missing key does not, although both read as 0.
      for (auto [first, n, value] : Stretches(table)) {
        for (uint32_t k = first; k < first + n; ++k) walked[k] = value;
      }
      ASSERT_EQ(walked, model) << "step " << step;
    }
  }
}

}  // namespace
