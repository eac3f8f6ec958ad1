// The generated text the find and replace benchmarks search: paragraphs of
// words from a fixed seed, with marker words that Replace All swaps.
#ifndef BENCH_WORDPROC_FIND_TEXT_H_
#define BENCH_WORDPROC_FIND_TEXT_H_

#include <random>
#include <string>
#include <vector>

#include "wordproc/text/testing/story_builder.h"

namespace wordproc_bench {

// The two marker words Replace All swaps; the generated text holds neither.
constexpr char kMarkA[] = "zqx";
constexpr char kMarkB[] = "wvk";

// Paragraphs of generated words (fixed seed) adding up to bytes, with hits
// marker words spread evenly: up to eight a paragraph, after spaces at
// fixed fractions of it.
inline std::vector<std::string> Paragraphs(int bytes, int hits) {
  std::mt19937 rng(47);
  std::vector<std::string> out;
  int total = 0;
  while (total < bytes) {
    out.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(out.back().size());
  }
  int made = 0;
  for (size_t i = 0; i < out.size() && made < hits; ++i) {
    std::string& p = out[i];
    for (size_t k = 8; k >= 1 && made < hits; --k) {
      const size_t at = p.find(' ', p.size() * k / 9);
      if (at == std::string::npos) continue;
      p.insert(at + 1, std::string(kMarkA) + " ");
      ++made;
    }
  }
  return out;
}

// The paragraphs as one text, a line feed between them.
inline std::string Joined(const std::vector<std::string>& paras) {
  std::string out;
  for (const std::string& p : paras) {
    if (!out.empty()) out += '\n';
    out += p;
  }
  return out;
}

}  // namespace wordproc_bench

#endif  // BENCH_WORDPROC_FIND_TEXT_H_
