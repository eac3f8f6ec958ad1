// Result lists driven by arbitrary operations with arbitrary handles, keys
// and ranges: a score list and a sorted list (ordered by the document key,
// so no field is read) take the same steps. After every step the lists must
// agree with themselves: every position has an entry, every entry its rank.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/result_list.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Decodes the input into steps and applies each one to a score list and a sorted list through
// their shared operations table. All arguments of a step are read before the loop over the lists,
// so both get the same values. Check runs on a list right after its step and compares it only with
// itself, not with the other list. Reads past the end of the input give zeros, so a step that has
// begun can finish.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
};

// Walks the root's positions, which count from 0 while ranks count from 1, so the entry at
// position 0 must have rank 1. A zero handle or zero key counts as a missing entry.
void Check(Gsv* gsv, ResultList* l) {
  const int32_t root = l->ops->GetRoot(gsv, l);
  const int32_t count = l->ops->GetCount(gsv, l, root);
  for (int32_t i = 0; i < count; i++) {
    const int32_t h = l->ops->GetEntry(gsv, l, root, i);
    int32_t key = 0;
    if (h == 0 || l->ops->GetKey(gsv, l, h, &key) != 0 || key == 0) {
      std::fprintf(stderr, "entry %d handle %x key %d\n", i, h, key);
      __builtin_trap();
    }
    if (l->ops->GetRank(gsv, l, h) != i + 1) {
      std::fprintf(stderr, "rank %d of %x is %d count %d\n", i, h, l->ops->GetRank(gsv, l, h), count);
      __builtin_trap();
    }
  }
  // -1 asks for all keys, so the answer must equal the root's count. The array comes from the
  // task's heap and is freed here; it may be null.
  int32_t* keys = nullptr;
  const int32_t n = l->ops->GetKeys(gsv, l, -1, &keys);
  if (keys != nullptr) HEAP_free_huge(gsv, gsv->heap, keys);
  if (n != count) {
    std::fprintf(stderr, "kind %s n %d count %d\n", l->ops->GetRoot(gsv, l) == -1 ? "sorted" : "score", n,
                 count);
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  Input in{data, size};
  // Gives 1 to 64: a byte of 200 leaves 8, then 9. A batch can hold 47 entries, so small limits
  // are soon reached.
  const int32_t maximum = 1 + in.byte() % 64;
  const int32_t flags = in.byte() & (kResultAscending | kResultReversedDocs);
  ResultListDesc d{nullptr, nullptr, nullptr, nullptr, flags, maximum};
  ResultList* lists[2] = {};
  // If the first list fails the second is not tried and stays null, hence the null test in the
  // cleanup.
  if (ResultScoreNew(gsv, &d, &lists[0]) != 0 || ResultSortedNew(gsv, &d, &lists[1]) != 0) {
    for (ResultList* l : lists) {
      if (l != nullptr) l->ops->Free(gsv, l);
    }
    return 0;
  }
  // Carried from step to step: with base 1, a batch whose last offset is 10 moves it to 12. A
  // reset puts it between 1 and 256, so earlier keys can come again.
  int32_t base = 1;
  int steps = 0;
  // The step limit bounds the time, as Check walks both lists in full after each step.
  while (in.more() && steps++ < 200) {
    const uint8_t op = in.byte() % 9;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> scores;
    std::vector<int32_t> handles;
    if (op == 0) {
      const int n = in.byte() % 48;
      int32_t offset = 0;
      for (int i = 0; i < n; i++) {
        // Each offset rises by 1 to 4, so a batch has gaps but no repeated offset.
        offset += 1 + in.byte() % 4;
        offsets.push_back(offset);
        scores.push_back(in.byte());
      }
      // Batches come mostly in rising document order, now and then not.
      base = (in.byte() & 7) == 0 ? 1 + in.byte() : base + offset + 1;
    } else if (op == 2) {
      const int n = in.byte() % 8;
      for (int i = 0; i < n; i++) handles.push_back(in.word());
    }
    // Read for every operation, even one that uses neither value, so the input layout is the same
    // whatever the operation.
    const int32_t a = in.word();
    const int32_t b = in.word();
    for (ResultList* l : lists) {
      switch (op) {
        case 0:
          l->ops->AddBatch(gsv, l, offsets.data(), base, static_cast<int32_t>(offsets.size()),
                           static_cast<int32_t>(offsets.size()), scores.data());
          break;
        case 1:
          l->ops->Settle(gsv, l);
          break;
        case 2: {
          // The extra element keeps the vector from being empty when there are no handles. The low
          // bit of a decides whether marks are asked for at all.
          std::vector<uint8_t> marks(handles.size() + 1);
          l->ops->Remove(gsv, l, handles.data(), static_cast<int>(handles.size()), 0, nullptr,
                         (a & 1) ? marks.data() : nullptr);
          break;
        }
        case 3: {
          int32_t key = 0;
          l->ops->GetKey(gsv, l, a, &key);
          l->ops->GetRank(gsv, l, a);
          l->ops->GetParent(gsv, l, a);
          break;
        }
        case 4:
          l->ops->GetEntry(gsv, l, b, a);
          // The same index is tried again under the real root, since b is seldom a valid parent.
          l->ops->GetEntry(gsv, l, l->ops->GetRoot(gsv, l), a);
          l->ops->GetCount(gsv, l, b);
          break;
        case 5:
          l->ops->RemoveRange(gsv, l, a, b % 4096);
          // The remainder keeps its sign, so the last argument runs from -4095 to 4095.
          break;
        case 6:
          l->ops->CompareHandles(gsv, l, a, b);
          break;
        case 7: {
          int32_t rank = 0;
          l->ops->GetRankOfKey(gsv, l, l->ops->GetRoot(gsv, l), a, &rank);
          l->ops->FindKey(gsv, l, b % 128, a);
          break;
        }
        default: {
          int32_t* keys = nullptr;
          // The limit lies between -599 and 599, so negative values other than the -1 used by
          // Check are tried too.
          l->ops->GetKeys(gsv, l, a % 600, &keys);
          if (keys != nullptr) HEAP_free_huge(gsv, gsv->heap, keys);
          break;
        }
      }
      Check(gsv, l);
    }
  }
  for (ResultList* l : lists) l->ops->Free(gsv, l);
  return 0;
}
