// The outside RTF reader of the tests: runs pandoc as a program (an argument
// vector, no shell) and reads the paragraphs of its JSON document tree as
// characters with their styles.
#ifndef WORDPROC_APP_TESTING_PANDOC_H_
#define WORDPROC_APP_TESTING_PANDOC_H_

#include <cstdint>
#include <string>
#include <vector>

namespace scrivane::testing {

// Style bits of a character, in our story's terms.
inline constexpr unsigned kStyledBold = 1;
inline constexpr unsigned kStyledItalic = 2;
inline constexpr unsigned kStyledUnderline = 4;
inline constexpr unsigned kStyledSmallCaps = 8;
inline constexpr unsigned kStyledStrike = 16;
inline constexpr unsigned kStyledSuperscript = 32;
inline constexpr unsigned kStyledSubscript = 64;

struct StyledChar {
  uint32_t code;  // Unicode
  unsigned styles;
  bool operator==(const StyledChar&) const = default;
};
using StyledPara = std::vector<StyledChar>;

bool PandocAvailable();
// Runs argv (argv[0] looked up on the path) and answers what it wrote on its
// standard output; *status gets its exit status.
std::string RunProgram(const std::vector<std::string>& argv, int* status);
// `pandoc -f rtf -t json path`, as paragraphs; an empty list when pandoc
// failed or wrote no document (*ok false then).
std::vector<StyledPara> PandocParagraphs(const std::string& path, bool* ok);
// One of our paragraphs (Windows-1252 text, run style bytes per character)
// in the same terms.
StyledPara StyledFromStory(const std::string& text, const std::vector<std::pair<uint8_t, uint8_t>>& styles);

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_PANDOC_H_
