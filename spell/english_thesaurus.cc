// The English thesaurus routines: base forms of inflected words, the
// choice of meanings and records for them, and inflecting synonyms back
// into the looked-up form. Every form built is checked against the lexicon.
#include <cstring>
#include <string>
#include <vector>

#include "spell/qmspell.h"
#include "spell/thesaurus.h"

namespace qmspell {
namespace {

// The suffix table: rows in search order (suffix, kind, parts of speech, code).
constexpr ThesInflection kRows[] = {
    {"ness", 2, 3, 19},     {"ment", 4, 3072, 15}, {"able", 5, 3072, 9}, {"ible", 5, 3072, 9},
    {"ments", 4, 3072, 15}, {"s", 0, 3104, 7},     {"s", 0, 32, 7},      {"s", 0, 128, 27},
    {"s", 0, 3072, 21},     {"a", 7, 32, 7},       {"men", 6, 32, 7},    {"i", 8, 32, 7},
    {"x", 9, 32, 7},        {"ly", 1, 3, 17},      {"ing", 3, 3072, 23}, {"ed", 3, 1024, 1},
    {"ed", 3, 2048, 25},    {"ed", 3, 1024, 3},    {"ed", 3, 1024, 5},   {"er", 3, 1, 11},
    {"est", 3, 1, 13},      {"are", 10, 1024, 29}, {"am", 10, 1024, 31},
};
// Positions in kRows, so a row inserted or moved above them means changing them too. Row 5 is the
// first s row the search meets; its parts 3104 are 32 plus 3072, and it is swapped for row 6 or 8
// when only one side applies.
constexpr int kRowAmbiguousS = 5;
constexpr int kRowNounPlural = 6;
constexpr int kRowVerbS = 8;
constexpr int kMaxOut = 200;

// Several rows share code 7, and the first match would be the combined row 5, so that code is
// answered with row 6 directly. A code in no row gives null.
const ThesInflection* RowOfCode(int code) {
  if (code == 7) return &kRows[kRowNounPlural];
  for (const ThesInflection& r : kRows)
    if (r.code == code) return &r;
  return nullptr;
}

bool Exists(const std::string& w) {
  return !w.empty() && w.size() < 63 && ThesWordExists(reinterpret_cast<const uint8_t*>(w.c_str()));
}

// Suffixes are a few letters: compared in place, from the end.
bool EndsWith(const std::string& w, const char* s, size_t n) {
  if (w.size() < n) return false;
  const char* end = w.data() + w.size() - n;
  for (size_t k = 0; k < n; ++k)
    if (end[k] != s[k]) return false;
  return true;
}
// A literal suffix's length is known where it is written.
template <size_t N>
bool EndsWith(const std::string& w, const char (&s)[N]) {
  return EndsWith(w, s, N - 1);
}

// The length of each row's suffix, by row.
struct RowLengths {
  size_t n[sizeof kRows / sizeof kRows[0]];
  constexpr RowLengths() : n() {
    for (size_t r = 0; r < sizeof kRows / sizeof kRows[0]; ++r)
      n[r] = std::char_traits<char>::length(kRows[r].suffix);
  }
};
constexpr RowLengths kRowLengths;

// strchr also finds the terminating zero of its string, so a zero character, which stands for a
// missing letter in Derive and Build, is ruled out separately.
bool Vowel(char c) { return std::strchr("aeiouy", c) != nullptr && c != 0; }

// Irregular forms of `w` for `code` as separate words; the code found.
int Irregular(const std::string& w, int code, std::vector<std::string>* out) {
  uint8_t buf[kMaxOut];
  out->clear();
  // The lookup's answer is passed on as it came, and callers tell three cases apart: above 0, the
  // forms are in the list; 0, Inflect and BaseForms give up; below 0, they go on to the regular
  // rules.
  int found = ThesIrregularLookup(reinterpret_cast<const uint8_t*>(w.c_str()), buf, sizeof buf, code);
  if (found > 0) {
    std::string cur;
    for (const uint8_t* p = buf;; ++p) {
      if (*p == kThesSeparator || *p == 0) {
        if (!cur.empty()) out->push_back(cur);
        cur.clear();
        if (*p == 0) break;
      } else {
        cur.push_back(static_cast<char>(*p));
      }
    }
  }
  return found;
}

// Tries stems in order: the first that exists wins; a stem marked `both`
// adds itself and lets the next one be tried too.
struct Stems {
  // A list of the routines' own, kept from search to search with its room.
  std::vector<std::string>& found;
  bool done = false;
  // The list is shared by every Stems object, so making a second one empties the first one's
  // results; BaseForms reads them before making another.
  Stems() : found(Kept()) { found.clear(); }
  static std::vector<std::string>& Kept() {
    static std::vector<std::string> kept;
    return kept;
  }
  // Once done is set, later calls do nothing, which makes each chain of Try calls in Derive a list
  // in order of preference.
  void Try(const std::string& s, bool both = false) {
    if (done || !Exists(s)) return;
    found.push_back(s);
    if (!both) done = true;
  }
};

// Stems of a word without its suffix, by the row's kind.
void Derive(const std::string& word, const ThesInflection& row, Stems& st) {
  std::string s = word.substr(0, word.size() - std::strlen(row.suffix));
  auto last = [&](size_t k = 0) { return s.size() > k ? s[s.size() - 1 - k] : '\0'; };
  auto cut = [&](size_t n) { return s.substr(0, s.size() >= n ? s.size() - n : 0); };
  switch (row.kind) {
    case 0:
      if (EndsWith(s, "ss")) return;
      if (EndsWith(s, "ce")) {
        st.Try(s), st.Try(cut(2) + "x"), st.Try(cut(3) + "ex");  // matrices, indices
      } else if (EndsWith(s, "he")) {
        // "bathes" leaves "bathe", which must be tried before "bath"; for "watches" the shorter
        // "watch" comes first.
        if (EndsWith(s, "the")) st.Try(s);
        st.Try(cut(1)), st.Try(s);
      } else if (EndsWith(s, "ie")) {
        st.Try(cut(2) + "y"), st.Try(s);
      } else if (EndsWith(s, "oe") || (EndsWith(s, "ze") && !EndsWith(s, "zze"))) {
        st.Try(cut(1)), st.Try(s);
      } else if (EndsWith(s, "sse")) {
        st.Try(cut(1)), st.Try(cut(2)), st.Try(s);
      } else if (EndsWith(s, "se")) {
        st.Try(s), st.Try(cut(1) + "is"), st.Try(cut(1));
      } else if (EndsWith(s, "ve")) {
        st.Try(s), st.Try(cut(2) + "f"), st.Try(cut(2) + "fe");
      } else if (EndsWith(s, "xe")) {
        st.Try(cut(1));
      } else if (EndsWith(s, "zze")) {
        st.Try(cut(2));
      } else {
        st.Try(s);
      }
      return;
    case 1:
      if (last() == 'b') {
        st.Try(s + "le"), st.Try(s);
      } else if (last() == 'i') {
        st.Try(cut(1) + "y");
      } else if (EndsWith(s, "cal")) {
        st.Try(s, true), st.Try(cut(2), true);
      } else if (last() == 'l') {
        st.Try(s + "l"), st.Try(s);
      } else {
        st.Try(s);
      }
      return;
    case 2:
      if (last() == 'i') st.Try(cut(1) + "y");
      st.Try(s);
      return;
    case 3: {
      const bool verb = (row.parts_of_speech & 3072) != 0;
      // An er word counts only if a matching est form exists, and the next line asks the reverse:
      // "teacher" has no "teachest" and gets no base, while "larger" passes because of "largest".
      if (row.code == 11 && !Exists(s + "est") && !Exists(s + "st") && !Exists(cut(1) + "iest")) return;
      if (row.code == 13 && !Exists(s + "er") && !Exists(s + "r") && !Exists(cut(1) + "ier")) return;
      char c = last();
      if (c == 'i') {
        st.Try(cut(1) + "y"), st.Try(s + "e");
      } else if (c == 'y' && std::strcmp(row.suffix, "ing") == 0) {
        st.Try(cut(1) + "ie", true), st.Try(s, true);
      } else if (c == 'e') {
        if (EndsWith(s, "ee")) {
          st.Try(s);
        } else {
          st.Try(s), st.Try(s + "e");
        }
      } else if (c == 'k' && last(1) == 'c') {
        st.Try(s), st.Try(cut(1));
      } else if (c == 'u') {
        st.Try(s + "e"), st.Try(s);
      } else if (c == 'o' && verb) {
        st.Try(s, true), st.Try(s + "e", true);
      } else if (s.size() >= 2 && c == last(1) && !Vowel(c)) {
        st.Try(s, true), st.Try(cut(1), true);  // stopped -> stop
      } else if (std::strchr("bdfglmnprt", c) != nullptr && Vowel(last(1)) && (c != 'l' || s.size() <= 3) &&
                 Exists(s + std::string(1, c) + "ing")) {
        // "hoping" leaves "hop", but since "hopping" exists the single p shows that the base is
        // "hope", so "hop" is not offered.
        st.Try(s + "e");
      } else {
        st.Try(s + "e", true), st.Try(s, true);
      }
      return;
    }
    case 4:
      if (std::strcmp(row.suffix, "ments") == 0) st.Try(s + "ment", true);
      if (last() == 'a') return;
      if (EndsWith(s, "dg")) {
        st.Try(s + "e");
      } else {
        st.Try(s);
      }
      return;
    case 5:
      if (s.size() >= 2 && last() == last(1)) {
        st.Try(s);
        if (std::strchr("bdfglmnprt", last()) != nullptr) st.Try(cut(1));
        // "admissible" leaves "admiss"; two letters cut and a t added give "admit".
        if (EndsWith(s, "ss")) st.Try(cut(2) + "t");
      } else if (last() == 'i') {
        st.Try(s + "ate"), st.Try(cut(1) + "y");  // appreciable, reliable
      } else if (last() == 's') {
        if (last(1) == 'n') st.Try(cut(1) + "d");
        st.Try(s + "e");
      } else if (std::strchr("cglnr", last()) != nullptr && last() != 0) {
        st.Try(s + "ate"), st.Try(s);
      } else {
        st.Try(s, true), st.Try(s + "e", true);
      }
      return;
    case 6:
      st.Try(s + "man");
      return;
    case 7:
      st.Try(s + "um");
      return;
    case 8:
      st.Try(s + "us");
      return;
    case 9:
      if (last() == 'u') st.Try(s);
      return;
    case 10:
      // Pushed directly, not through Try, so no lexicon check is made. A longer word such as
      // "share" matches the suffix too but gets no base.
      if (word == "are" || word == "am") st.found.push_back("be");
      return;
    default:
      return;
  }
}

// Storage for the base words handed to the thesaurus (valid until the next call).
std::string g_bases[kThesCandidates];

// The lists the routines fill for each form they ask about, named by their
// use: each is cleared where it is filled and keeps its room between forms.
struct Lists {
  std::vector<std::pair<std::string, const ThesInflection*>> bases;
  std::vector<std::string> targets, participles, irregular, own, accepted, forms, more, kept, refused;
};
// One set serves all calls, so two threads must not run these routines at once. Irregular empties
// the list it is given; a caller still reading one list must hand it another, as the nested loops
// in BaseForms do.
Lists& Scratch() {
  static Lists lists;
  return lists;
}

// Irregular words are resolved first, by a reverse lookup; only when that answers below 0 does the
// suffix table decide. At most kThesCandidates - 1 bases are stored, so the last slot stays null.
int BaseForms(const uint8_t* word_in, uint8_t* words[kThesCandidates],
              const ThesInflection* records[kThesCandidates]) {
  const std::string word = reinterpret_cast<const char*>(word_in);
  for (int k = 0; k < kThesCandidates; ++k) words[k] = nullptr, records[k] = nullptr;
  if (word.find(' ') != std::string::npos) return 0;
  std::vector<std::pair<std::string, const ThesInflection*>>& out = Scratch().bases;
  out.clear();
  std::vector<std::string>& targets = Scratch().targets;
  int f = Irregular(word, 255, &targets);
  if (f == 0) return 0;
  if (f > 0) {
    // The answer to a 255 lookup is the code plus one, so 4 means code 3. If a lookup with 6 also
    // finds the word, code 1 is used, for which Inflect can give both forms.
    int code = f - 1;
    std::vector<std::string>& pp = Scratch().participles;
    if (f == 4 && Irregular(word, 6, &pp) > 0) code = 1;  // also listed as a past participle
    for (const std::string& t : targets) out.push_back({t, RowOfCode(code)});
  } else {
    // Row order matters because the loop ends at the first suffix that fits, whether or not a base
    // was found: "ness" and "ments" have to stand before "s". Rows 6 to 8 are reached only by
    // swapping records.
    for (const ThesInflection& row : kRows) {
      const size_t suffix = kRowLengths.n[&row - kRows];
      if (!EndsWith(word, row.suffix, suffix)) continue;
      // A row as long as the word counts only where the row is about whole
      // words (are, am); an empty stem would make "a" a plural of "um".
      if (word.size() == suffix && row.kind != 10) continue;
      Stems st;
      Derive(word, row, st);
      const ThesInflection* r = &row;
      std::vector<std::string>& irregular = Scratch().irregular;
      if (row.kind == 0 && &row == &kRows[kRowAmbiguousS] && Irregular(word, 27, &irregular) > 0)
        r = &kRows[kRowVerbS];
      for (const std::string& s : st.found) {
        // Codes 7 and 21 are exempt, so a regular s form is accepted even for a base that has
        // irregular ones. Code 1 is looked up as 3.
        std::vector<std::string>& own = Scratch().own;
        // A base that has an irregular form of this code does not make this one (runned).
        if (Irregular(s, r->code == 1 ? 3 : r->code, &own) > 0 && r->code != 7 && r->code != 21) continue;
        out.push_back({s, r});
      }
      break;
    }
  }
  int n = 0;
  for (auto& [w, r] : out) {
    if (n >= kThesCandidates - 1 || r == nullptr) break;
    g_bases[n] = w;
    words[n] = reinterpret_cast<uint8_t*>(g_bases[n].data());
    records[n] = r;
    ++n;
  }
  return n > 0 ? 1 : 0;
}

// Answers 1 to refuse candidate k and 0 to keep it. It can also write to slot k of v.records,
// where the combined s row gives way to a narrower one.
int RejectBase(const uint16_t*, int k, int all_parts) {
  ThesSearchView v = ThesSearch();
  const ThesInflection*& rec = v.records[k];
  if (v.own_meanings) {
    if (rec == nullptr) return 1;
    // Codes 9, 15, 17 and 19 fall to the default: able or ible, ment, ly and ness make a different
    // word instead of an inflected form, so they are refused when own_meanings is set.
    switch (rec->code) {
      case 1:
      case 3:
      case 5:
      case 7:
      case 11:
      case 13:
      case 21:
      case 23:
      case 25:
      case 27:
      case 29:
      case 31:
        break;
      default:
        return 1;
    }
  }
  if (all_parts != 0 || rec == nullptr) return 0;
  const uint32_t accepted = v.control & 0xFFFF;
  // Compared by address, so the record must come from this table. With accepted 1024 alone the row
  // becomes row 8, with 32 alone row 6; with both it stays as it is.
  if (rec == &kRows[kRowAmbiguousS]) {
    if ((accepted & (32 | 128)) == 0)
      rec = &kRows[kRowVerbS];
    else if ((accepted & (1024 | 2048)) == 0)
      rec = &kRows[kRowNounPlural];
  }
  if ((static_cast<uint32_t>(rec->parts_of_speech) & accepted) != 0) return 0;
  // The row's parts describe the base, so a derived word gets a second chance by its own part:
  // "kindness" has row parts 3, which accepted 32 does not meet, but code 19 lets it pass.
  switch (rec->code) {
    case 9:
      return (accepted & 1) ? 0 : 1;
    case 15:
    case 19:
      return (accepted & (32 | 128)) ? 0 : 1;
    case 17:
      return (accepted & 4) ? 0 : 1;
    default:
      return 1;
  }
}

int AcceptMeaning(const uint16_t*, const ThesInflection* rec, const uint8_t* base, int pos) {
  if (rec == nullptr) return 0;
  ThesSearchView v = ThesSearch();
  int code = 0;
  if (pos == 11 && rec->code == 1 && (v.control & 1024) != 0) code = 25;
  if (pos == 7 && rec->code == 7 && (v.control & 32) != 0) code = 27;
  if (code == 0) return 0;
  std::vector<std::string>& forms = Scratch().accepted;
  // A base with no listed forms is accepted at once; otherwise the looked-up word has to be among
  // the forms.
  if (Irregular(reinterpret_cast<const char*>(base), code == 25 ? 1 : 27, &forms) <= 0) return 1;
  for (const std::string& f : forms)
    if (f == v.word) return 1;
  return 0;
}

const ThesInflection* MeaningRecord(int, int pos, const int*, const ThesInflection* const* records) {
  const ThesInflection* r = records[0];
  if (r == nullptr) return nullptr;
  // An s word can arrive with code 7 even for a meaning at pos 10. The swap to code 21 makes
  // Inflect look up the synonym's forms under the code that suits that meaning.
  if (pos == 11 && r->code == 1) return RowOfCode(25);
  if (pos == 7 && r->code == 7) return RowOfCode(27);
  if ((pos == 10 || pos == 11) && r->code == 7) return RowOfCode(21);
  return r;
}

// Forms of a single word by the record's kind; existing ones into `out`.
void Build(const std::string& s, const ThesInflection& r, bool noun, std::vector<std::string>* out) {
  auto add = [&](const std::string& w) {
    if (Exists(w)) out->push_back(w);
  };
  // Only the earliest candidate that exists is kept here, while add keeps each one that does;
  // lists given to first are therefore in order of preference.
  auto first = [&](std::initializer_list<std::string> list) {
    for (const std::string& w : list)
      if (Exists(w)) {
        out->push_back(w);
        return;
      }
  };
  const char c = s.empty() ? 0 : s.back();
  const char b = s.size() >= 2 ? s[s.size() - 2] : 0;
  const std::string stem = s.substr(0, s.empty() ? 0 : s.size() - 1);
  switch (r.kind) {
    // These kinds tell how the looked-up word formed its plural, which says nothing about the
    // synonym, so all five go by the synonym's own ending.
    case 0:
    case 6:
    case 7:
    case 8:
    case 9:
      if (c == 'e') {
        if (EndsWith(s, "ese"))
          add(s);
        else if (EndsWith(s, "fe"))
          add(s + "s"), add(s.substr(0, s.size() - 2) + "ves");
        else
          add(s + "s");
      } else if (c == 'f') {
        if (b == 'f')
          add(s + "s");
        else
          first({s + "s", stem + "ves"});
      } else if (c == 'h') {
        first({s + "s", s + "es"});
      } else if (c == 'o') {
        if (!noun && !Vowel(b))
          add(s + "es");
        else
          add(s + "es"), add(s + "s");
      } else if (c == 's') {
        if (EndsWith(s, "sis"))
          add(s.substr(0, s.size() - 3) + "ses");
        else if (noun && EndsWith(s, "us"))
          first({s.substr(0, s.size() - 2) + "i", s + "ses", s + "es"});
        else
          add(s + "es");
      } else if (c == 'x') {
        if (noun && (EndsWith(s, "ix") || EndsWith(s, "ex")))
          add(s + "es"), add(s.substr(0, s.size() - 2) + "ices");
        else
          add(s + "es");
      } else if (c == 'y') {
        first({s + "s", stem + "ies"});
      } else if (c == 'z') {
        first({s + "zes", s + "es"});
      } else if (c == 'm' && b == 'u' && noun) {
        add(s + "s"), add(stem + "a");
      } else if (c == 'u') {
        add(s + "s"), add(s + "x");
      } else {
        if (c == 'n' && EndsWith(s, "man")) add(s.substr(0, s.size() - 3) + "men");
        add(s + "s");
      }
      return;
    case 1:
      if (c == 'c')
        first({s + "ly", s + "ally"});
      else if (EndsWith(s, "ble"))
        add(stem + "y");
      else if (EndsWith(s, "ll"))
        add(s + "y");
      else if (c == 'y')
        first({stem + "ily", s + "ly"});
      else
        add(s + "ly");
      return;
    case 2:
      add(s + "ness");
      if (c == 'y') add(stem + "iness");
      return;
    case 3: {
      std::string end = r.code == 19 ? "ness" : r.suffix;
      if (r.code == 11 || r.code == 13) {
        std::string other = r.code == 11 ? "est" : "er";
        std::string mine = r.suffix;
        auto degree = [&](const std::string& e) -> std::string {
          if (c == 'e') return stem + e;
          if (c == 'y') return stem + "i" + e;
          if (Exists(s + std::string(1, c) + e)) return s + std::string(1, c) + e;
          return s + e;
        };
        if (Exists(degree(other)) || Exists(degree(mine))) add(degree(mine));
        // With no one-word form the phrase goes in unchecked, "more beautiful" for instance;
        // Inflect's final filter lets it through because of the space. The test needs out to be
        // empty on entry.
        if (out->empty()) out->push_back((r.code == 11 ? "more " : "most ") + s);
        return;
      }
      if (std::strchr("aiou", c) != nullptr && c != 0) {
        add(s + end);
      } else if (c == 'c') {
        if (b == 'a' || b == 'i')
          first({s + "k" + end, s + end});
        else
          add(s + end);
      } else if (c == 'e') {
        // "lie" loses two letters and gives "lying". After y or e the final e is kept first, so
        // "see" gives "seeing".
        if (end == "ing" && b == 'i')
          add(s.substr(0, s.size() - 2) + "ying"), add(s + end);
        else if (b == 'y' || b == 'e')
          first({s + end, stem + end});
        else
          first({stem + end, s + end});
      } else if (c == 'h' || c == 'w' || c == 'x') {
        add(s + end);
      } else if (c == 'l') {
        add(s + end), add(s + "l" + end);
      } else if (c == 'y') {
        if (end == "ed")
          first({stem + "ied", s + end});
        else
          add(s + end);
      } else {
        // The doubled form comes first because the single one may belong to another verb: "bar"
        // must give "barring", not "baring" from "bare".
        first({s + std::string(1, c) + end, s + end});
      }
      return;
    }
    case 4:
      add(s + "ment");
      if (EndsWith(s, "dge")) add(stem + "ment");
      return;
    case 5:
      if (c == 'e')
        first({stem + "able", stem + "ible", s + "able"});
      else if (c == 'y')
        add(stem + "iable");
      else
        first({s + "able", s + "ible"});
      return;
    default:
      return;
  }
}

std::string Join(const std::vector<std::string>& forms, uint8_t sep) {
  std::string r;
  for (const std::string& f : forms) {
    if (!r.empty()) r.push_back(static_cast<char>(sep));
    r += f;
  }
  return r;
}

// Answers 1 with the forms in out, or 0 with out empty. Listed irregular forms win over built
// ones, and a 0 from the lookup of the record's own code leaves the synonym out.
int Inflect(const uint8_t* syn, uint8_t* out, int kind, const ThesInflection* rec) {
  out[0] = 0;
  if (rec == nullptr) return 0;
  const std::string s = reinterpret_cast<const char*>(syn);
  std::string result;
  if (rec->code == 29 || rec->code == 31) {
    result = s;
  } else if (s.find(' ') != std::string::npos) {
    return 0;  // phrases are left out
  } else {
    std::vector<std::string>& forms = Scratch().forms;
    forms.clear();
    int code = rec->code;
    if ((code == 3 || code == 5) && Irregular(s, 1, &forms) > 0) {
      result = Join(forms, kThesSeparator);
    } else if (int f = Irregular(s, code, &forms); f == 0) {
      return 0;
    } else if (f > 0) {
      result = Join(forms, kThesSeparator);
    } else if (code == 25 && Irregular(s, 1, &forms) > 0) {
      result = Join(forms, kThesSeparator);
    } else if (code == 27 && Irregular(s, 7, &forms) > 0) {
      result = Join(forms, kThesSeparator);
    } else if (code == 1 && (Irregular(s, 3, &forms) > 0)) {
      std::vector<std::string>& pp = Scratch().more;
      // Only the first form of each code is used: "went" under 3 and "gone" under 5 give
      // "went/gone".
      result = forms[0];
      if (Irregular(s, 5, &pp) > 0) result += "/" + pp[0];
    } else {
      // The list is empty here, since each failed lookup above cleared it; Build relies on that
      // for its "more" and "most" phrases.
      Build(s, *rec, kind == 5, &forms);
      std::vector<std::string>& kept = Scratch().kept;
      kept.clear();
      std::vector<std::string>& refused = Scratch().refused;
      for (const std::string& w : forms)
        if (w.find(' ') != std::string::npos || Irregular(w, 0, &refused) != 0) kept.push_back(w);
      result = Join(kept, kThesSeparator);
    }
  }
  if (result.empty() || result.size() >= static_cast<size_t>(kMaxOut)) return 0;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 1;
}

}  // namespace

// The routines go in as a set: RejectBase compares records with kRows by address, so it needs the
// records that BaseForms hands out.
void InstallEnglishThesaurus(ThesRoutines& r) {
  r.inflect = Inflect;
  r.base_forms = BaseForms;
  r.reject_base = RejectBase;
  r.accept_meaning = AcceptMeaning;
  r.meaning_record = MeaningRecord;
  r.namer = ThesEnglishNamer;
}

}  // namespace qmspell
