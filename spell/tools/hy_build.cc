// hy_build: compiles a language's Liang hyphenation patterns into its
// hyphenation file.
//
//   hy_build <language> <output file> [pattern file] [word list]
//
// The word list (the language's Debian list by default) ranks the patterns
// when some must be dropped to fit the format. For German and Swiss German it
// is also the material the patterns are fitted on: libhyphen hyphenates every
// word with the same pattern file, and patterns and exceptions are added until
// the library breaks the words as it does (see hy_fit.h).
#include <hyphen.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "spell/alphabet.h"
#include "spell/tools/hy_build_patterns.h"
#include "spell/tools/libhyphen_marks.h"
#include "spell/tools/hy_fit.h"
#include "spell/tools/language_build.h"
#include "platform/win/tool_args.h"

namespace {

using qmspell::tools::FitWord;
using qmspell::tools::LibhyphenMarks;

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// libhyphen's breaks of every plain word of the list (letters only, four or
// more), with the library's two letters on each side or the file's margins
// where they are wider. Empty when libhyphen cannot read the pattern file.
std::vector<FitWord> ReferenceBreaks(const std::string& patterns, const std::vector<std::string>& words,
                                     long* voweless) {
  std::vector<FitWord> out;
  HyphenDict* dict = hnj_hyphen_load(patterns.c_str());
  if (dict == nullptr) return out;
  dict->lhmin = std::max<char>(2, dict->lhmin);
  dict->rhmin = std::max<char>(2, dict->rhmin);
  std::unordered_set<std::string> seen;
  std::string text;
  std::vector<size_t> last_byte;
  for (const std::string& w : words) {
    if (w.size() < 4) continue;
    FitWord f;
    f.key.push_back(static_cast<char>(qmspell::kHyphenBoundary));
    text.clear();
    last_byte.clear();
    bool plain = true;
    for (char c : w) {
      const uint8_t lower = qmspell::kAlphaLower[static_cast<uint8_t>(c)];
      const uint32_t cp = qmspell::AlphaToUnicode(lower);
      if (!qmspell::AlphaIsLetter(lower) || lower <= qmspell::kHyphenBoundary || cp == 0 ||
          (!dict->utf8 && cp > 0xFF)) {
        plain = false;
        break;
      }
      f.key.push_back(static_cast<char>(lower));
      if (dict->utf8) {
        AppendUtf8(cp, &text);
      } else {
        text.push_back(static_cast<char>(cp));
      }
      last_byte.push_back(text.size() - 1);
    }
    f.key.push_back(static_cast<char>(qmspell::kHyphenBoundary));
    if (!plain || !seen.insert(f.key).second) continue;
    const std::vector<char> hy = LibhyphenMarks(dict, text);
    // Key gap m lies after letter m − 1 of the word.
    f.breaks.assign(f.key.size(), 0);
    for (size_t i = 0; i + 1 < last_byte.size(); ++i)
      f.breaks[i + 1] = i >= 1 && i + 2 < last_byte.size() && (hy[last_byte[i]] & 1) != 0 ? 1 : 0;
    if (DropVowelessPieces(&f)) ++*voweless;
    out.push_back(std::move(f));
  }
  hnj_hyphen_free(dict);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "hy_build <language> <output file> [pattern file] [word list]"))
    return 2;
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
  // A file that keeps breaks further from the word edges than the library's
  // two letters (English: three before the end) has its margins built in.
  if (!KeepEdgeMinimums(&src, r.left_min, r.right_min, words, &r, &error)) {
    std::fprintf(stderr, "hy_build %s: %s\n", lang->name, error.c_str());
    return 1;
  }
  if (r.edge_patterns > 0)
    std::printf(
        "hy_build %s: margins of %d and %d letters kept by %ld patterns, %ld exception breaks taken out\n",
        lang->name, std::max(2, r.left_min), std::max(2, r.right_min), r.edge_patterns, r.edge_breaks);
  // German pattern files hyphenate in two levels (compound joints, then each
  // part with its own word edges), which one level of patterns cannot say.
  if (lang->code == 2 || lang->code == 14) {
    long voweless = 0;
    std::vector<FitWord> reference = ReferenceBreaks(patterns, words, &voweless);
    if (reference.empty()) {
      std::fprintf(stderr, "hy_build %s: libhyphen cannot read %s\n", lang->name, patterns.c_str());
      return 1;
    }
    FitReport fit;
    if (!FitToReference(&src, reference, &fit, &error)) {
      std::fprintf(stderr, "hy_build %s: %s\n", lang->name, error.c_str());
      return 1;
    }
    std::printf(
        "hy_build %s: fitted to libhyphen over %ld words: %ld differed, %ld after %ld added patterns (%ld "
        "left "
        "out to fit), %ld after %ld exceptions (%ld found no room); %ld words kept from a piece without a "
        "vowel\n",
        lang->name, fit.words, fit.differ_before, fit.differ_patterns, fit.patterns_added,
        fit.patterns_dropped, fit.differ_after, fit.exceptions_added, fit.exceptions_left_out, voweless);
    r.patterns = static_cast<long>(src.patterns.size());
    r.exceptions = static_cast<long>(src.exceptions.size());
  }
  std::vector<uint8_t> bytes;
  if (!CompileHyphenation(std::move(src), words, &bytes, &r, &error) || !WriteFileAtomic(argv[2], bytes)) {
    std::fprintf(stderr, "hy_build %s: %s\n", lang->name,
                 error.empty() ? "cannot write the file" : error.c_str());
    return 1;
  }
  if (r.pruned > 0)
    std::printf("hy_build %s: all patterns do not fit: %s\n", lang->name, r.first_error.c_str());
  std::printf(
      "hy_build %s: %ld pattern lines, %ld patterns and %ld exceptions in %zu bytes (%d pattern groups, "
      "%zu pattern bytes, %d pair bytes); dropped: %ld outside the alphabet, %ld non-standard, %ld beyond "
      "gap 11, "
      "%ld to fit (ranked by %zu words); %ld with values 8-9 lowered, %ld cut at the front, %ld freed of the "
      "word edge\n",
      lang->name, r.lines, r.patterns, r.exceptions, r.stats.file_bytes, r.stats.pattern_groups,
      r.stats.pattern_bytes, r.stats.pair_bytes, r.outside_alphabet, r.nonstandard, r.far_gaps, r.pruned,
      words.size(), r.clamped, r.trimmed, r.stripped);
  return 0;
}
