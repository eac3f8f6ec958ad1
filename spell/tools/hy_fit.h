// Fitting a pattern set to a reference hyphenation of a word list.
//
// Some pattern files cannot be carried over one to one: German files have a
// second level that hyphenates each part of a compound with its own word
// edges, and the reference matcher skips a pattern that ends inside a longer
// pattern's prefix. The library matches every pattern at every place (plain
// Liang matching, one level), so the tool starts from the file's last level
// and adds patterns, level by level in the manner of patgen, until plain
// matching gives the reference's breaks over the word list: each pass gathers
// the strings around every gap that still differs, counts for each
// (string, gap, value) the gaps it would mend and the right ones it would
// spoil over the whole list, and takes the candidates that spoil nothing,
// those that mend the most first (each gap mended once). Whatever still
// differs becomes a whole-word exception, as many as the format has room for.
#ifndef SPELL_TOOLS_HY_FIT_H_
#define SPELL_TOOLS_HY_FIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "spell/hyphen_format.h"

namespace qmspell::tools {

// One word of the list: its key ("`word`", lower case, 96 at both ends) and
// the reference's verdict for the gap after each key character (1 break, 0
// none; gaps that the library never breaks are not looked at).
struct FitWord {
  std::string key;
  std::vector<uint8_t> breaks;
};

struct FitReport {
  long words = 0;
  long differ_before = 0;     // words whose breaks differed with the file's own patterns
  long differ_patterns = 0;   // ... after the added patterns
  long differ_after = 0;      // ... after the exceptions too
  long patterns_added = 0;    // (string, gap, value) entries taken
  long patterns_dropped = 0;  // taken, then left out to fit the format
  long exceptions_added = 0;
  long exceptions_left_out = 0;  // words that differ and found no room
};

// Plain Liang values of a key: values[m] for the gap after key[m].
class PatternMatcher {
 public:
  explicit PatternMatcher(const std::vector<HyphenPattern>& patterns);
  void Values(const std::string& key, std::vector<uint8_t>* values) const;

 private:
  struct Node {
    std::vector<std::pair<char, int>> next;
    int pattern = -1;
  };
  std::vector<Node> nodes_;
  const std::vector<HyphenPattern>& patterns_;
};

// True when the library's breaks of `w` (values as PatternMatcher gives them,
// the edges left out) are the reference's.
bool FitAgrees(const FitWord& w, const std::vector<uint8_t>& values);

// Clears the breaks of `w` that leave a piece without a vowel ("stü-ck-zahl",
// "acke-r-flä-chen", "ma-te-ri-a-ls", which libhyphen gives on the German
// file where a compound joint meets a syllable break). Such a piece starts the
// next syllable when it and the consonants that open that syllable make a
// German onset ("gen-t-ei-len" gives "gen-tei-len", "haus-sch-lüs-sel"
// "haus-schlüs-sel"), else it ends the one before ("stü-ck-zahl" gives
// "stück-zahl"). True when any break changed.
bool DropVowelessPieces(FitWord* w);

// Adds patterns and exceptions to `src` so that its breaks follow `words`,
// within the format's limits. False with a message when even the file's
// own patterns do not fit.
bool FitToReference(HyphenSource* src, const std::vector<FitWord>& words, FitReport* report,
                    std::string* error);

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_HY_FIT_H_
