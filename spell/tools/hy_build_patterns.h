// Compiling Liang hyphenation patterns (the pattern files of Debian's
// hyphen-* packages, or TeX's in their plain-text form "hyph-xx.pat.txt")
// into a hyphenation file.
//
// The last level of a file is used (a file with NEXTLEVEL keeps its compound
// level first). Patterns whose digits are all 8 or 9 and that cover a whole
// word (".as9s8o9c8i8a8te.") become exceptions: 9 a break, 8 no break.
// Other values of 8 and 9 become 6 and 7 (their parity kept). Patterns with a
// character the alphabet lacks or with a non-standard change ("/") are
// dropped; one with a value beyond the eleventh gap loses its first
// characters (when no value stands before them) or is dropped; a
// one-character pattern is spread over the word edge and every lower-case
// letter of the alphabet. When the result does not fit the format (a group
// over one block, or over 64 blocks of 1 KiB), an oversized
// word-start group first lets its longest patterns lose their leading word
// edge; then the least useful patterns are dropped: those that decide the
// breaks of the fewest words of the language's word list, then those that
// match the fewest, the longer first among equals, until it fits.
#ifndef SPELL_TOOLS_HY_BUILD_PATTERNS_H_
#define SPELL_TOOLS_HY_BUILD_PATTERNS_H_

#include <string>
#include <vector>

#include "spell/hyphen_format.h"

namespace qmspell::tools {

struct PatternReport {
  long lines = 0;     // pattern lines of the level used
  long patterns = 0;  // patterns kept (after merging and spreading)
  long exceptions = 0;
  long outside_alphabet = 0;  // dropped
  long nonstandard = 0;       // dropped: "/" changes
  long far_gaps = 0;          // dropped: a value beyond gap 11
  long clamped = 0;           // patterns with a value of 8 or 9 made 6 or 7
  long trimmed = 0;           // patterns cut at the front to bring a value within gap 11
  long stripped = 0;          // word-start patterns that lost their leading word edge to fit
  long pruned = 0;            // dropped so that the data fits
  int left_min = 0;           // the file's LEFTHYPHENMIN (0: not given)
  int right_min = 0;          // the file's RIGHTHYPHENMIN (0: not given)
  long edge_patterns = 0;     // added to keep the file's margins
  long edge_breaks = 0;       // exception breaks taken out of the margins
  std::string first_error;    // why the whole set did not fit
  HyphenEncodeStats stats;
};

// Reads a pattern file into `src` (language set by the caller). False with
// a message when the file cannot be read.
bool ReadLiangPatterns(const std::string& path, HyphenSource* src, PatternReport* report, std::string* error);

// Keeps every break at least `left` letters from the start of a word (or of
// a segment between hyphens) and `right` letters from its end where the
// pattern file asks more than the library's own two on each side: each gap
// inside such a margin gets an even value above every odd value of the
// patterns, from patterns of the letters between the gap and the edge (every
// pair of a to z, and every run that begins or ends a word of `words`), and
// whole-word exceptions give up their breaks there. False with a message when
// no value is left above the patterns' own.
bool KeepEdgeMinimums(HyphenSource* src, int left, int right, const std::vector<std::string>& words,
                      PatternReport* report, std::string* error);

// Encodes `src`, dropping the least useful patterns (by `words`, internal
// alphabet, lower case) while it does not fit. False with a message.
bool CompileHyphenation(HyphenSource src, const std::vector<std::string>& words, std::vector<uint8_t>* out,
                        PatternReport* report, std::string* error);

// The Debian pattern file of a language ("" when Debian has none).
std::string PatternFileOf(int language);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_HY_BUILD_PATTERNS_H_
