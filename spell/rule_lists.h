// Word lists and letter tests the language rules share: sorted word lists
// with a data byte per entry, the suffix matcher over backwards-stored
// endings, and the active language's vowel and accent classes.
//
// Lists are written in UTF-8 in the rule sources and turned into the
// library's alphabet once, on first use; they live for the whole process.
#ifndef SPELL_RULE_LISTS_H_
#define SPELL_RULE_LISTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmspell {

struct RuleWord {
  const char* utf8;
  int data;
};

// A sorted word list (ascending bytes of the internal alphabet).
class RuleWordList {
 public:
  RuleWordList(std::initializer_list<RuleWord> words);
  // Index of the entry equal to `word` (compared as is), or -1.
  int Find(std::string_view word) const;
  // Folds `word` (lower case; a typed form after byte 8 is cut) and finds it.
  int FindFolded(std::string_view word) const;
  int Data(int index) const { return entries_[index].second; }
  const std::string& Word(int index) const { return entries_[index].first; }
  int Size() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<std::pair<std::string, int>> entries_;
};

// Endings stored backwards and sorted, each with a data byte (the flag of
// a double pronoun, a class and so on); the index of an entry is its place
// in the order given, which the rules use as the ending's number.
class SuffixTable {
 public:
  SuffixTable(std::initializer_list<RuleWord> endings);
  enum class Mode { kFirst, kLongest };
  // The number of the ending that ends `word` (never the whole word), or -1.
  int Match(std::string_view word, Mode mode) const;
  const std::string& Ending(int number) const { return endings_[number]; }
  int Data(int number) const { return data_[number]; }
  int Size() const { return static_cast<int>(endings_.size()); }

 private:
  std::vector<std::string> endings_;  // by number, forwards
  std::vector<int> data_;
  std::vector<std::pair<std::string, int>> reversed_;  // sorted reversed endings and their numbers
};

// The UTF-8 text in the internal alphabet (characters it lacks are dropped).
std::string RuleText(std::string_view utf8);

// Classes of the active language's table (false when no language is active).
bool RuleIsVowel(uint8_t c);
bool RuleAccentBearing(uint8_t c);
bool RuleAccented(uint8_t c);
uint8_t RuleBase(uint8_t c);  // the letter without its accent

}  // namespace qmspell

namespace qmspell {

// A sorted word list as one block (each entry: its data byte, the word, a
// zero; a zero data byte ends the block), the form rule slot 10 hands out.
std::vector<uint8_t> RuleListBlock(const RuleWordList& list);
// The data byte of the entry of `block` equal to the folded `word`, or -1.
int RuleListLookup(const uint8_t* block, const uint8_t* word);

}  // namespace qmspell

struct QmPhon;

namespace qmspell {

// Whether a loaded language's letter-code table has the codes that its
// rules name (the Spanish, Italian, Portuguese and German ones); true for
// the languages whose rules name none.
bool RuleLetterCodesMatch(const QmPhon& phon);

}  // namespace qmspell

#endif  // SPELL_RULE_LISTS_H_
