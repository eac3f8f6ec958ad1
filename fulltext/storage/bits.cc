/*
 * Combines, masks, counts and edits packed bit vectors, and sorts fixed-size elements through an
 * array of their numbers. The vector functions keep no state of their own and work in place on the
 * caller's bytes. Counting splits a vector into whole 8-byte words, leftover bytes and leftover
 * bits, and the word part goes to the fastest routine the processor supports. The sort takes two
 * work arrays from the task heap and hands one of them to the caller.
 */
#include "fulltext/storage/bits.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"

namespace {

// Each entry is its lowest bit plus the entry for the value shifted right by one, which is already
// filled in because the loop runs upwards. For 13 that is 1 + t[6] = 1 + 2 = 3.
constexpr std::array<uint8_t, 256> kCounts = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) t[i] = static_cast<uint8_t>((i & 1) + t[i / 2]);
  return t;
}();

constexpr int kSortColour = 33;

}  // namespace

// Works on whole bytes, so the unused high bits of the last byte are combined too: 12 bits change
// all of bytes 0 and 1. Readers of the result have to mask those bits themselves.
int BitsOp(Gsv* gsv, uint8_t* target, const uint8_t* source, int32_t bits, int code) {
  const int32_t n = bits > 0 ? (bits + 7) / 8 : 0;
  switch (code) {
    case kBitsAnd: {
      int32_t i = 0;
      // Words go through memcpy because neither vector has to be aligned. With 21 bytes this loop
      // handles 16 and the next one the other 5.
      for (; i + 8 <= n; i += 8) {
        uint64_t t, s;
        std::memcpy(&t, target + i, sizeof t);
        std::memcpy(&s, source + i, sizeof s);
        t &= s;
        std::memcpy(target + i, &t, sizeof t);
      }
      for (; i < n; i++) target[i] &= source[i];
      break;
    }
    case kBitsCopy:
      // memmove allows the two vectors to overlap.
      if (n > 0) std::memmove(target, source, static_cast<size_t>(n));
      break;
    case kBitsOr:
      for (int32_t i = 0; i < n; i++) target[i] |= source[i];
      break;
    case kBitsNor:
      // The operands are promoted to int, so the complement has high bits set, and the cast keeps
      // just the low eight.
      for (int32_t i = 0; i < n; i++) target[i] = static_cast<uint8_t>(~(target[i] | source[i]));
      break;
    case kBitsNand:
      for (int32_t i = 0; i < n; i++) target[i] = static_cast<uint8_t>(~(target[i] & source[i]));
      break;
    default:
      return IERR_report(gsv, -2, "Bad bit combo %d", code);
  }
  return 0;
}

// The mask is changed as well as the target: its spare bits are cleared in the caller's buffer.
int BitsAndAny(uint8_t* target, uint8_t* mask, int32_t bytes, int32_t bits) {
  if (bytes <= 0) return 0;
  // Trims only when `bytes` is exactly the length that `bits` needs. With 12 bits and 2 bytes the
  // last mask byte is anded with 0x0F; with 3 bytes the mask is used as it stands.
  if (bits % 8 != 0 && (bits + 7) / 8 == bytes)
    mask[bytes - 1] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
  uint8_t any = 0;
  // There is no early exit on the first bit found, since the remaining target bytes must still be
  // masked.
  for (int32_t i = 0; i < bytes; i++) any |= (target[i] &= mask[i]);
  return any != 0;
}

namespace {

// The set bits of whole 8-byte words from the start of a vector.
int32_t CountWords(const uint8_t* vector, int32_t words) {
  int32_t total = 0;
  for (int32_t i = 0; i < words; i++) {
    uint64_t word;
    std::memcpy(&word, vector + static_cast<size_t>(i) * 8, sizeof word);
    // Counts in parallel inside the word: first per bit pair, then per nibble, then per byte. A
    // byte of 0xFF becomes 0xAA, then 0x44, then 0x08.
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    // The multiplication adds all eight byte counts into the top byte, which the shift brings
    // down. The largest sum is 64, so it cannot overflow that byte.
    total += static_cast<int32_t>((word * 0x0101010101010101u) >> 56);
  }
  return total;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the processor's population count, where it has one.
__attribute__((target("popcnt"))) int32_t CountWordsPopcnt(const uint8_t* vector, int32_t words) {
  int64_t total = 0;
  for (int32_t i = 0; i < words; i++) {
    uint64_t word;
    std::memcpy(&word, vector + static_cast<size_t>(i) * 8, sizeof word);
    total += __builtin_popcountll(word);
  }
  return static_cast<int32_t>(total);
}

// Thirty-two bytes at a time: each nibble's count from a table, the byte
// counts summed into four 64-bit lanes.
__attribute__((target("avx2"))) int32_t CountWordsAvx2(const uint8_t* vector, int32_t words) {
  // The shuffle looks up within each 16-byte half separately, so the sixteen nibble counts appear
  // twice.
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2,
                                         3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0F);
  __m256i sums = _mm256_setzero_si256();
  const int32_t blocks = words / 4;
  for (int32_t i = 0; i < blocks; i++) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vector + static_cast<size_t>(i) * 32));
    // The shift works on 16-bit units and drags in bits of the neighbouring byte; the mask after
    // it removes them.
    const __m256i counts =
        _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(v, low)),
                        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    // Summing against zero widens the byte counts to 64 bits in every round, so no byte counter
    // builds up and overflows.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counts, _mm256_setzero_si256()));
  }
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  // The 0 to 3 words that fill no block are counted singly. For 11 words that is 2 blocks, then 3
  // words from byte 64.
  return static_cast<int32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]) +
         CountWordsPopcnt(vector + static_cast<size_t>(blocks) * 32, words - blocks * 4);
}

// 2 with AVX2 and population count, 1 with population count, else 0.
int CpuLevel() {
  // The processor is asked once, on the first call. Population count is tested first because the
  // AVX2 routine also needs it for its remaining words.
  static const int level = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("popcnt")) return 0;
    return __builtin_cpu_supports("avx2") ? 2 : 1;
  }();
  return level;
}
#endif

}  // namespace

int32_t BitsCount(const uint8_t* vector, int32_t bits) {
  if (bits <= 0) return 0;
  // For 163 bits there are 20 whole bytes: 2 words, then 4 bytes by table, then 3 bits under the
  // mask 0x07.
  const int32_t whole = bits / 8;
  const int32_t words = whole / 8;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  const int level = CpuLevel();
  int32_t total = level == 2   ? CountWordsAvx2(vector, words)
                  : level == 1 ? CountWordsPopcnt(vector, words)
                               : CountWords(vector, words);
#else
  int32_t total = CountWords(vector, words);
#endif
  for (int32_t i = words * 8; i < whole; i++) total += kCounts[vector[i]];
  // The partial byte is read only when there is one; with a multiple of 8 bits, vector[whole]
  // would lie past the end.
  if (bits % 8 != 0) total += kCounts[vector[whole] & ((1u << (bits % 8)) - 1)];
  return total;
}

int BitRule(uint8_t* vector, int32_t bit, int rule, int low) {
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  uint8_t& byte = vector[bit >> 3];
  // Picks the half of the rule that matches the bit's present state. With rule 0b0110 a set bit
  // gets 0b10, so `low` clears it and the high choice keeps it set.
  const int pair = (byte & mask) ? rule & 3 : (rule >> 2) & 3;
  if ((low ? pair & 1 : pair & 2) != 0) {
    byte |= mask;
    return mask;
  }
  byte = static_cast<uint8_t>(byte & ~mask);
  return 0;
}

// Merges runs of doubling width from the bottom up, moving only element numbers; the elements stay
// where they are.
int IndexSort(Gsv* gsv, const void* elements, int32_t count, int32_t size, IndexCompare compare,
              int32_t** out) {
  *out = nullptr;
  // Room for at least one number is requested, so an empty input also yields an array to free.
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(std::max(count, 1));
  auto* a = static_cast<int32_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kSortColour));
  auto* b =
      a != nullptr ? static_cast<int32_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kSortColour)) : nullptr;
  // The second array is null if either allocation failed, so this one test covers both and frees
  // the first where it exists.
  if (b == nullptr) {
    if (a != nullptr) HEAP_free_huge(gsv, gsv->heap, a);
    return -2;
  }
  for (int32_t i = 0; i < count; i++) a[i] = i;
  const auto* base = static_cast<const uint8_t*>(elements);
  auto at = [&](int32_t i) { return base + static_cast<size_t>(i) * static_cast<size_t>(size); };
  int32_t* from = a;
  int32_t* to = b;
  // The width is 64-bit so that doubling it cannot overflow for a large count. Seven elements take
  // passes of width 1, 2 and 4.
  for (int64_t width = 1; width < count; width *= 2) {
    for (int64_t left = 0; left < count; left += 2 * width) {
      // Both limits are cut to the count; a run without a partner has an empty right side and is
      // just copied across.
      const int64_t mid = std::min<int64_t>(left + width, count);
      const int64_t end = std::min<int64_t>(left + 2 * width, count);
      // On a tie the left run's number is taken first, which is what keeps the sort stable.
      int64_t i = left, j = mid, k = left;
      while (i < mid && j < end) to[k++] = compare(gsv, at(from[i]), at(from[j])) > 0 ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < end) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in the second array, as with 7 elements, and
  // must be copied before that array is freed.
  if (from != a) std::memcpy(a, from, sizeof(int32_t) * static_cast<size_t>(count));
  HEAP_free_huge(gsv, gsv->heap, b);
  *out = a;
  return 0;
}

void IndexSortFree(Gsv* gsv, int32_t* index) {
  if (index != nullptr) HEAP_free_huge(gsv, gsv->heap, index);
}
