// hy_build: compiles a language's Liang hyphenation patterns into its
// hyphenation file.
//
//   hy_build <language> <output file> [pattern file] [word list]
//
// The word list (the language's Debian list by default) ranks the patterns
// when some must be dropped to fit the format.
#include <cstdio>
#include <string>
#include <vector>

#include "spell/tools/hy_build_patterns.h"
#include "spell/tools/language_build.h"

int main(int argc, char** argv) {
  using namespace qmspell::tools;
  if (argc < 3) {
    std::fprintf(stderr, "usage: hy_build <language> <output file> [pattern file] [word list]\n");
    return 2;
  }
  const LanguageDef* lang = FindLanguage(argv[1]);
  if (lang == nullptr) {
    std::fprintf(stderr, "hy_build: unknown language %s\n", argv[1]);
    return 2;
  }
  const std::string patterns = argc > 3 ? argv[3] : PatternFileOf(lang->code);
  if (patterns.empty()) {
    std::fprintf(stderr, "hy_build: no hyphenation patterns for %s\n", lang->name);
    return 1;
  }
  qmspell::HyphenSource src;
  src.language = lang->code;
  PatternReport r;
  std::string error;
  if (!ReadLiangPatterns(patterns, &src, &r, &error)) {
    std::fprintf(stderr, "hy_build %s: %s\n", lang->name, error.c_str());
    return 1;
  }
  std::vector<std::string> words;
  ListStats list;
  ReadWordList(*lang, argc > 4 ? argv[4] : lang->list, &words, &list);
  std::vector<uint8_t> bytes;
  if (!CompileHyphenation(std::move(src), words, &bytes, &r, &error) || !WriteFileAtomic(argv[2], bytes)) {
    std::fprintf(stderr, "hy_build %s: %s\n", lang->name, error.empty() ? "cannot write the file" : error.c_str());
    return 1;
  }
  if (r.pruned > 0) std::printf("hy_build %s: all patterns do not fit: %s\n", lang->name, r.first_error.c_str());
  std::printf(
      "hy_build %s: %ld pattern lines, %ld patterns and %ld exceptions in %zu bytes (%d pattern groups, "
      "%zu pattern bytes, %d pair bytes); dropped: %ld outside the alphabet, %ld non-standard, %ld beyond gap 11, "
      "%ld to fit (ranked by %zu words); %ld with values 8-9 lowered, %ld cut at the front, %ld freed of the word edge\n",
      lang->name, r.lines, r.patterns, r.exceptions, r.stats.file_bytes, r.stats.pattern_groups,
      r.stats.pattern_bytes, r.stats.pair_bytes, r.outside_alphabet, r.nonstandard, r.far_gaps, r.pruned,
      words.size(), r.clamped, r.trimmed, r.stripped);
  return 0;
}
