#include "spell/english_rules.h"

#include <cstring>

#include "spell/verify.h"

namespace qmspell {
namespace {

inline constexpr int kSinglePart = 8192;
inline constexpr int kSeveralParts = 16384;

// The possessive ending after the apostrophe, with the part before it folded
// in the verification state: bit 1 when that part is not a word, bit 2 when
// the ending is wrong (a lone apostrophe after a word not ending in s).
int Possessive(const uint8_t* after) {
  VerifyState& v = SpellVerifyState();
  int answer = 0;
  if (after[0] == 0 && (v.folded_len == 0 || v.folded[v.folded_len - 1] != 's')) answer |= 2;
  if (v.case_flags == 0 || v.folded_len == 0 || SpellLookup(kLookupAll) == 0) answer |= 1;
  return answer;
}

}  // namespace

int EnglishSeparators() {
  VerifyState& v = SpellVerifyState();
  uint8_t* typed = v.typed;
  int length = static_cast<int>(strnlen(reinterpret_cast<char*>(typed), kVerifyWord - 1));
  const bool stop = length > 0 && typed[length - 1] == '.';
  if (stop) typed[--length] = 0;  // a final full stop is not part of the check
  bool failed = false;
  int parts = 0;
  for (int start = 0;;) {
    int end = SpellNextHyphenPart(start);
    ++parts;
    if (end == start) {
      failed = true;
    } else {
      int apostrophe = -1;
      for (int i = start; i < end; ++i)
        if (typed[i] == '\'') apostrophe = i;
      bool possessive =
          apostrophe >= 0 && (apostrophe == end - 1 ||
                              (apostrophe == end - 2 && (typed[end - 1] == 's' || typed[end - 1] == 'S')));
      if (possessive) {
        if (SpellCheckBeforeApostrophe(start, apostrophe, Possessive) != 0) failed = true;
      } else if (SpellCheckPart(start) != 0) {
        failed = true;
      }
    }
    if (end >= length) break;  // no hyphen after this part
    start = end + 1;
  }
  // Put back the last hyphen cut (when the word ends in one) and the stop.
  for (int i = 0; i < length; ++i)
    if (typed[i] == 0 && v.status[i] == kStatusJoiner) typed[i] = '-';
  if (stop) typed[length] = '.';
  if (failed) return 0;
  return parts == 1 ? kSinglePart : kSeveralParts;
}

}  // namespace qmspell
