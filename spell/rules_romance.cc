/*
 * Accepts and suggests Italian, Spanish and Portuguese words with pronouns attached, and handles
 * Italian elided prefixes. Verification cuts an ending off the folded word, rebuilds a lexicon
 * form from the stem, and accepts it when the row of that entry's class has the ending's bit set.
 * Suggestion runs the other way: a setup routine fills g_scan, then RomanceEndingSuggest walks
 * lexicon entries and a candidate routine per language attaches the endings. Setup must therefore
 * run before the scan. Both directions share the ending tables and bit rows, so the two must stay
 * in step. RomanceFillColumn installs the routines for a language.
 */
#include "spell/rules_romance.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "spell/alphabet.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/rule_lists.h"
#include "spell/rules_french.h"
#include "spell/suggest.h"
#include "spell/suggest_internal.h"
#include "spell/verify.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

// ItalianSeparators answers this when the typed word has no hyphen parts beyond the first, even if
// elided prefixes were split off; words of several parts get kFoundCompound.
constexpr int kSingleWord = kFoundSecondWalk;
constexpr int kDoublePronoun = 1;  // data byte of an ending made of two pronouns

// Class letters.
constexpr int A = 0, C = 2, K = 10, L = 11, M = 12, N = 13, O = 14, P = 15, Q = 16, V = 21;

using Row = std::array<uint32_t, 3>;

// Italian: rows a-y, bit i of a row = ending i.
constexpr std::array<Row, 25> kItalianRows = {{
    {0xb6d6dadb, 0xb7d6dbaa, 0x000016da}, {0xb6d6dadb, 0xb7d6dbaa, 0x000016da},  // a b
    {0xb6c00800, 0xb7d400aa, 0x000016da}, {0xb6c00adb, 0xb7d400aa, 0x00000002},  // c d
    {0xb6c00800, 0xb7d6dbaa, 0x00000002}, {0xb6d6da1b, 0xb7d61baa, 0x000010da},  // e f
    {0x26c4d89b, 0xa4149b2a, 0x000004da}, {0xa2c4588b, 0x34048ba2, 0x0000045a},  // g h
    {0xb6d6d800, 0xb7d400aa, 0x00000002}, {0x86d0da1b, 0xb0161b8a, 0x000010d8},  // i j
    {0x4b29652c, 0x482d2c55, 0x00002965}, {0x4b29652c, 0x4a2d2c55, 0x00002965},  // k l
    {0xa6800800, 0x34140082, 0x00000000}, {0xa6800800, 0x34140082, 0x00000000},  // m n
    {0x00000800, 0x34140082, 0x00000000}, {0x00000800, 0x34140082, 0x00000000},  // o p
    {0xb6c00800, 0xb55400aa, 0x00000002}, {0xb6c00800, 0xb55400aa, 0x00000002},  // q r
    {0x26c00800, 0xa414002a, 0x00000002}, {0xa2c00800, 0x340400a2, 0x00000002},  // s t
    {0x86c00800, 0xb014008a, 0x00000000}, {0xa4800000, 0x951000aa, 0x00000002},  // u v
    {0xb6c4dadb, 0xb7d49baa, 0x000004da}, {0xb6c00adb, 0xb7d400aa, 0x00000002},  // w x
    {0xb6c4d89b, 0xb5549baa, 0x000004da},                                        // y
}};

// Portuguese: rows a-w.
constexpr std::array<Row, 23> kPortugueseRows = {{
    {0x27f8007c, 0xf8803e78, 0x00007f87}, {0x20000040, 0x00802000, 0x00000008},  // a b
    {0x20000040, 0x00802000, 0x00000000}, {0xd0025b82, 0x074dc105, 0x00000068},  // c d
    {0xd007fb82, 0x075dc105, 0x00000078}, {0xd807fb83, 0x077dc185, 0x00000078},  // e f
    {0xf807fbc3, 0x07fde185, 0x00000078}, {0xd007ff82, 0x075fc107, 0x00000078},  // g h
    {0xd8025b83, 0x076dc185, 0x00000068}, {0x00025000, 0x00080000, 0x00000048},  // i j
    {0xd0025b82, 0x074dc105, 0x00000068}, {0xd0035b82, 0x074dc105, 0x00000068},  // k l
    {0x00025000, 0x00080000, 0x00000048}, {0xfffffbff, 0xfffdfffd, 0x00007fff},  // m n
    {0xfffa5bff, 0xffedfffd, 0x00007fef}, {0xf7fb5bfe, 0xffcdff7d, 0x00007fef},  // o p
    {0x27fa507c, 0xf8883e78, 0x00007fcf}, {0xf8025bc3, 0x07ede185, 0x00000068},  // q r
    {0xd807ff83, 0x077fc187, 0x00000078}, {0xf807fbc3, 0x07fde187, 0x00000078},  // s t
    {0x20025000, 0x00080002, 0x00000048}, {0x27f8007c, 0xf8803e78, 0x00007f87},  // u v
    {0x20000040, 0x00802000, 0x00000008},                                        // w
}};

// Spanish: by attribute class & 15, one word.
constexpr std::array<uint32_t, 12> kSpanishRows = {0x01ffffff, 0x01bef777, 0x000c2121, 0x003ce767,
                                                   0x010c21e1, 0x010c2161, 0x000c2161, 0x010000c0,
                                                   0x00000000, 0x01040060, 0x010400e0, 0x00000000};
// Row 7 above is 0x010000c0, which is bits 6, 7 and 24, so these verbs take me, te and nos and no
// other ending. SpanishCandidate also strips their final se before it attaches one.
constexpr int kSpanishReflexive = 7;  // low four bits of the class of verbs in -se

// An ending's index is its bit number in kItalianRows, so inserting or reordering entries would
// shift the meaning of the rows. Class a starts with low byte 0xdb, bits 0, 1, 3, 4, 6 and 7: it
// takes la, cela, gliela, mela, sela and tela but not the doubled ccela and mmela. Class k takes
// the doubled forms instead.
const SuffixTable& ItalianEndings() {
  static const SuffixTable t = {
      {"la", 0},     {"cela", 1},   {"ccela", 1}, {"gliela", 1}, {"mela", 1},   {"mmela", 1}, {"sela", 1},
      {"tela", 1},   {"ttela", 1},  {"vela", 1},  {"lla", 0},    {"le", 0},     {"cele", 1},  {"ccele", 1},
      {"gliele", 1}, {"mele", 1},   {"mmele", 1}, {"sele", 1},   {"tele", 1},   {"ttele", 1}, {"vele", 1},
      {"lle", 0},    {"ne", 0},     {"cene", 1},  {"ccene", 1},  {"gliene", 1}, {"mene", 1},  {"mmene", 1},
      {"sene", 1},   {"tene", 1},   {"ttene", 1}, {"vene", 1},   {"nne", 0},    {"ci", 0},    {"cci", 0},
      {"mici", 1},   {"mmici", 1},  {"tici", 1},  {"ttici", 1},  {"vici", 1},   {"li", 0},    {"celi", 1},
      {"cceli", 1},  {"glieli", 1}, {"meli", 1},  {"mmeli", 1},  {"seli", 1},   {"teli", 1},  {"tteli", 1},
      {"veli", 1},   {"gli", 0},    {"lli", 0},   {"mi", 0},     {"mmi", 0},    {"si", 0},    {"lesi", 1},
      {"cisi", 1},   {"glisi", 1},  {"ti", 0},    {"tti", 0},    {"vi", 0},     {"civi", 1},  {"ccivi", 1},
      {"mivi", 1},   {"mmivi", 1},  {"tivi", 1},  {"ttivi", 1},  {"lo", 0},     {"celo", 1},  {"ccelo", 1},
      {"glielo", 1}, {"melo", 1},   {"mmelo", 1}, {"selo", 1},   {"telo", 1},   {"ttelo", 1}, {"velo", 1},
      {"llo", 0},
  };
  return t;
}

// The 25 endings fill bits 0 to 24 of a single 32-bit row; 0x01ffffff, the first Spanish row,
// admits them all. The order must match those bits.
const SuffixTable& SpanishEndings() {
  static const SuffixTable t = {
      {"la", 0},    {"mela", 1},  {"sela", 1},   {"tela", 1},   {"nosla", 1}, {"le", 0},    {"me", 0},
      {"te", 0},    {"lo", 0},    {"melo", 1},   {"selo", 1},   {"telo", 1},  {"noslo", 1}, {"las", 0},
      {"melas", 1}, {"selas", 1}, {"telas", 1},  {"noslas", 1}, {"les", 0},   {"los", 0},   {"melos", 1},
      {"selos", 1}, {"telos", 1}, {"noslos", 1}, {"nos", 0},
  };
  return t;
}

// Endings keep their leading hyphen, so cutting one off leaves a bare stem. Pronoun and future
// ending together, such as -lo-ia, are entries of their own, because PortugueseTry makes a second
// attempt with the whole tail as one ending.
const SuffixTable& PortugueseEndings() {
  static const SuffixTable t = {
      {"-a", 0},        {"-lha", 0},       {"-la-ia", 0},     {"-lo-ia", 0},   {"-las-ia", 0},
      {"-los-ia", 0},   {"-la", 0},        {"-no-la", 1},     {"-vo-la", 1},   {"-ma", 0},
      {"-na", 0},       {"-ta", 0},        {"-lhe", 0},       {"-se-lhe", 1},  {"-me", 0},
      {"-se-me", 1},    {"-se", 0},        {"-te", 0},        {"-se-te", 1},   {"-la-ei", 0},
      {"-lo-ei", 0},    {"-las-ei", 0},    {"-los-ei", 0},    {"-la-iam", 0},  {"-lo-iam", 0},
      {"-las-iam", 0},  {"-los-iam", 0},   {"-o", 0},         {"-lho", 0},     {"-lo", 0},
      {"-no-lo", 1},    {"-vo-lo", 1},     {"-mo", 0},        {"-no", 0},      {"-to", 0},
      {"-la-ão", 0},    {"-lo-ão", 0},     {"-las-ão", 0},    {"-los-ão", 0},  {"-as", 0},
      {"-lhas", 0},     {"-la-ias", 0},    {"-lo-ias", 0},    {"-las-ias", 0}, {"-los-ias", 0},
      {"-las", 0},      {"-no-las", 1},    {"-vo-las", 1},    {"-mas", 0},     {"-nas", 0},
      {"-tas", 0},      {"-lhes", 0},      {"-se-lhes", 1},   {"-os", 0},      {"-lhos", 0},
      {"-los", 0},      {"-no-los", 1},    {"-vo-los", 1},    {"-mos", 0},     {"-la-íamos", 0},
      {"-lo-íamos", 0}, {"-las-íamos", 0}, {"-los-íamos", 0}, {"-la-emos", 0}, {"-lo-emos", 0},
      {"-las-emos", 0}, {"-los-emos", 0},  {"-nos", 0},       {"-se-nos", 1},  {"-tos", 0},
      {"-vos", 0},      {"-la-ás", 0},     {"-lo-ás", 0},     {"-las-ás", 0},  {"-los-ás", 0},
      {"-la-á", 0},     {"-lo-á", 0},      {"-las-á", 0},     {"-los-á", 0},
  };
  return t;
}

// Portuguese future and conditional endings that may follow a pronoun.
const SuffixTable& PortugueseFutures() {
  static const SuffixTable t = {{"-ia", 0},    {"-ei", 0},   {"-iam", 0}, {"-ão", 0}, {"-ias", 0},
                                {"-íamos", 0}, {"-emos", 0}, {"-ás", 0},  {"-á", 0}};
  return t;
}

// The number is a mask of what may follow the apostrophe: 1 for a, 2 for e, 4 for i, 8 for o, 16
// for u, 32 for h before a vowel, 64 for the forms in ItalianHForms. So c with 6 goes before e and
// i, and dell with 63 before a vowel or h, but not before ho or hanno. ItalianElisionTest reads
// the mask.
const RuleWordList& ItalianElisions() {
  static const RuleWordList list = {
      {"agl", 4},    {"all", 63},    {"altr", 31},   {"anch", 6},    {"bell", 31},    {"buon", 31},
      {"c", 6},      {"cent", 31},   {"ch", 6},      {"codest", 31}, {"coll", 63},    {"com", 31},
      {"cos", 31},   {"d", 31},      {"dagl", 4},    {"dall", 63},   {"degl", 4},     {"dell", 63},
      {"dev", 3},    {"dov", 31},    {"fors", 1},    {"gl", 4},      {"gliel", 65},   {"grand", 31},
      {"l", 127},    {"m", 95},      {"mezz", 31},   {"molt", 31},   {"n", 3},        {"neanch", 6},
      {"negl", 4},   {"nell", 63},   {"nessun", 31}, {"nient", 31},  {"qualcun", 31}, {"quand", 31},
      {"quant", 31}, {"quattr", 31}, {"quell", 63},  {"quest", 63},  {"s", 31},       {"sant", 31},
      {"sugl", 4},   {"sull", 63},   {"t", 95},      {"tant", 31},   {"terz", 9},     {"tutt", 31},
      {"ultim", 31}, {"un", 63},     {"v", 95}};
  return list;
}
// Built once on first use and kept for the life of the program. RomanceFillColumn hands out a raw
// pointer into this vector, so its contents must not change or move afterwards.
const std::vector<uint8_t>& ItalianElisionBlock() {
  static const std::vector<uint8_t> block = RuleListBlock(ItalianElisions());
  return block;
}
// The forms are stored without their h: ha, hai, hanno and ho. ItalianElisionTest skips the h
// before it searches here.
const RuleWordList& ItalianHForms() {
  static const RuleWordList list = {{"a", 0}, {"ai", 0}, {"anno", 0}, {"o", 0}};
  return list;
}

// Switched on around a single SpellCheckPart call in ItalianSeparators and off again right after
// it. ItalianLoosePass reports it, so leaving it on would affect later words.
int g_apostrophe_accent = 0;

// The word under analysis: the verification state's folded word.
std::string FoldedWord() {
  // The copy ends at the folded length, at a zero byte or at kTypedFormMark, whichever comes
  // first, so the mark and what follows it never reach the ending tables.
  const VerifyState& v = SpellVerifyState();
  std::string w;
  for (int i = 0; i < v.folded_len && v.folded[i] != 0 && v.folded[i] != kTypedFormMark; ++i)
    w.push_back(static_cast<char>(v.folded[i]));
  return w;
}

bool EndsWith(std::string_view s, std::string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

// A lookup with an ending: the entry's case flag and class when the lexicon
// holds `text` with a class byte whose row takes `ending`.
struct Found {
  // A zero flag with a valid cls means that the entry exists but its class refuses the ending.
  // PortugueseTry relies on telling this apart from a word that was not found.
  int flag = 0;  // 0: the lookup failed
  int cls = -1;  // attribute class, -1 when the entry was not found with one
};

Found Lookup(QmLex* lex, std::string_view text, int ending) {
  Found r;
  // The buffer below holds 31 bytes and the closing zero, so longer stems count as not found.
  if (text.empty() || text.size() > 31) return r;
  uint8_t word[32];
  std::memcpy(word, text.data(), text.size());
  word[text.size()] = 0;
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(word, enc, sizeof enc, (lex->flags & kLexFixedKey) != 0);
  std::vector<uint8_t> flags;
  if (n < 0 || !LexiconLookup(*lex, enc, n, &flags)) return r;
  int flag = 0, cls = -1;
  // The bytes of an entry mix two kinds: 128 and above carry the attribute class in the low seven
  // bits, and lower ones are case flags. The first nonzero value of each kind wins, whatever their
  // order.
  for (uint8_t f : flags) {
    if (f >= 128 && cls < 0) cls = f & 127;
    if (f < 128 && flag == 0) flag = f;
  }
  if (cls < 0) return r;
  r.cls = cls;
  // An entry without a case flag still has to give a nonzero answer, because zero means failure to
  // the callers, so kCaseLower stands in.
  if (RomanceClassAllows(State().active_language, cls, ending)) r.flag = flag == 0 ? kCaseLower : flag;
  return r;
}

// Also false when the class matches but the ending was refused, so callers need no separate test
// of the flag.
bool ClassIn(const Found& f, std::initializer_list<int> classes) {
  if (f.flag == 0) return false;
  for (int c : classes)
    if (f.cls == c) return true;
  return false;
}

// Gives the single byte that stands for an accented letter in folded words, which the UTF-8
// literal itself would not.
uint8_t Ch(const char* utf8) { return static_cast<uint8_t>(RuleText(utf8)[0]); }

// --- Italian --------------------------------------------------------------

int ItalianTry(QmLex* lex, const std::string& word, int e) {
  // Cuts ending e and tries to restore the lexicon form of the stem. The class must fit the form
  // that was rebuilt, or a chance match on another word would pass.
  const std::string stem = word.substr(0, word.size() - ItalianEndings().Ending(e).size());
  const size_t n = stem.size();
  if (n >= 2 && stem[n - 1] == 'r' && stem[n - 2] != 'r') {  // an infinitive without its e
    // Parlarlo leaves parlar and is sought as parlare. Porlo leaves por, which needs the full re
    // and is found as porre. Between the two comes the reflexive form in si. A stem of this shape
    // gets no further attempts below.
    Found f = Lookup(lex, stem + "e", e);
    if (ClassIn(f, {A, M, O, Q})) return f.flag;
    f = Lookup(lex, stem + "si", e);
    if (ClassIn(f, {V})) return f.flag;
    f = Lookup(lex, stem + "re", e);
    if (ClassIn(f, {A})) return f.flag;
    return 0;
  }
  Found f = Lookup(lex, stem, e);
  // The excluded classes belong to entries that need a letter restored or exchanged before an
  // ending, so a hit on the bare stem does not count for them.
  if (f.flag != 0 && !ClassIn(f, {A, K, L, M, O, Q, V})) return f.flag;
  // Short imperatives are held with their apostrophe: dammelo leaves da and is sought as da'.
  // Classes k and l have the rows that admit doubled endings such as mmelo.
  if (n >= 1 && (stem[n - 1] == 'a' || stem[n - 1] == 'i')) {
    f = Lookup(lex, stem + "'", e);
    if (ClassIn(f, {K, L})) return f.flag;
  }
  // What is left must look like a gerund in ndo or a participle in t or s plus a, e, i or o. It is
  // sought through its reflexive form, so lavandolo is accepted by way of lavandosi.
  if (!(n >= 3 && EndsWith(stem, "ndo"))) {
    if (n < 2 || (stem[n - 2] != 't' && stem[n - 2] != 's') || std::strchr("aeio", stem[n - 1]) == nullptr)
      return 0;
  }
  f = Lookup(lex, stem + "si", e);
  return ClassIn(f, {V}) ? f.flag : 0;
}

// Runs `attempt` with the longest ending, then, for a double pronoun that
// failed, with the shortest.
template <typename F>
int WithEndings(const SuffixTable& table, const std::string& word, F attempt) {
  int e = table.Match(word, SuffixTable::Mode::kLongest);
  if (e < 0) return 0;
  int r = attempt(e);
  // A word in mela is first cut before mela. If that stem fails, the same letters may still be a
  // word in me plus the single pronoun la, so the shortest ending gets its turn.
  if (r == 0 && table.Data(e) == kDoublePronoun) {
    int first = table.Match(word, SuffixTable::Mode::kFirst);
    if (first >= 0 && first != e) r = attempt(first);
  }
  return r;
}

// --- Spanish --------------------------------------------------------------

bool SpanishVowelAt(const std::string& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.size())) return false;
  uint8_t c = static_cast<uint8_t>(s[i]);
  // In que and qui the u is silent, so it must not count as part of a vowel group.
  if (c == 'u' && i > 0 && s[i - 1] == 'q') return false;
  return std::strchr("aeiou", c) != nullptr && c != 0 ? true
                                                      : RuleText("áéíóúü").find(char(c)) != std::string::npos;
}
// Accented í and ú count as strong, unlike plain i and u. So ía splits into two nuclei while ia
// stays one.
bool SpanishStrong(uint8_t c) { return RuleText("aeoáéíóú").find(char(c)) != std::string::npos; }
bool SpanishAccented(uint8_t c) { return RuleText("áéíóú").find(char(c)) != std::string::npos; }

// Positions of the last two vowel nuclei (-1 when missing); false when a
// nucleus has four vowels or more.
bool SpanishNuclei(const std::string& a, int nucleus[2]) {
  nucleus[0] = nucleus[1] = -1;
  int found = 0;
  int i = static_cast<int>(a.size()) - 1;
  while (i >= 0 && found < 2) {
    if (!SpanishVowelAt(a, i)) {
      --i;
      continue;
    }
    int end = i, j = i;
    // The run grows to the left until a consonant or a pair of strong vowels, since two strong
    // vowels belong to separate syllables.
    while (j - 1 >= 0 && SpanishVowelAt(a, j - 1) &&
           !(SpanishStrong(uint8_t(a[j - 1])) && SpanishStrong(uint8_t(a[j]))))
      --j;
    if (end - j + 1 >= 4) return false;
    int pos = end;
    // The nucleus is the strong vowel nearest the end of the run, so ai gives the a. A run of weak
    // vowels keeps its last one. For comprando the positions are 8 for the final o and 5 for the
    // a.
    if (!SpanishStrong(uint8_t(a[end])))
      for (int k = end - 1; k >= j; --k)
        if (SpanishStrong(uint8_t(a[k]))) {
          pos = k;
          break;
        }
    nucleus[found++] = pos;
    i = j - 1;
  }
  return true;
}

// The accent check at a nucleus: the stem with that accent removed in *b,
// and the verdict r (-1, 0, 1 or 2).
int SpanishAccentCheck(const std::string& a, int at, std::string* b) {
  *b = a;
  if (at < 0) return -1;
  // Verdicts: 0, no accent in the stem; 1, the accent at the nucleus was removed in *b; 2, an
  // accent stands elsewhere or was kept, or the typed letter is a capital; -1, no nucleus, or a
  // second accent remains after one was removed.
  int r = 0;
  uint8_t c = static_cast<uint8_t>(a[at]);
  if (SpanishAccented(c)) {
    bool weak = c == Ch("í") || c == Ch("ú");
    // An accent on í or ú beside another vowel marks separate syllables and belongs to the word
    // itself, so it stays. For oírlo the stem oír is kept whole, the verdict becomes 2, and the
    // lookup uses oír.
    bool hiatus = weak && at > 0 && (SpanishVowelAt(a, at - 1) || SpanishVowelAt(a, at + 1));
    bool keep = hiatus;
    // After a plain i or u the accent is ordinary stress again, unless another i or u follows it.
    if (hiatus && at > 0 && (a[at - 1] == 'i' || a[at - 1] == 'u') &&
        !(at + 1 < static_cast<int>(a.size()) && (a[at + 1] == 'i' || a[at + 1] == 'u')))
      keep = false;
    if (!keep) {
      (*b)[at] = static_cast<char>(kAlphaBase[c]);
      r = 1;
    }
  }
  for (char ch : *b)
    if (SpanishAccented(static_cast<uint8_t>(ch))) {
      r = r == 1 ? -1 : 2;
      break;
    }
  const VerifyState& v = SpellVerifyState();
  // Capitals are often typed without accents, so a capital at the nucleus turns a missing accent
  // into verdict 2. COMPRANDOLO can pass where comprandolo is refused.
  if (r == 0 && at < kVerifyWord && (kAlphaClass[v.typed[at]] & kClassUpper)) r = 2;
  return r;
}

int SpanishTry(QmLex* lex, const std::string& word, int e) {
  const std::string a = word.substr(0, word.size() - SpanishEndings().Ending(e).size());
  if (a.empty()) return 0;
  int nuc[2];
  if (!SpanishNuclei(a, nuc)) return 0;
  const bool single = SpanishEndings().Data(e) != kDoublePronoun;
  auto l = [&](const std::string& x) { return Lookup(lex, x, e); };
  // Prefers the plain form and falls back on the reflexive one; both lookups have already run by
  // the time it chooses.
  auto first_of = [](Found x, Found y) { return x.flag != 0 ? x.flag : y.flag; };
  std::string b;
  if (a.back() == 'r') {
    int r = SpanishAccentCheck(a, nuc[0], &b);
    if (r < 0) return 0;
    // An infinitive with one pronoun needs no new accent, so comprarlo looks up comprar. If an
    // accent was removed, the lookup uses the accented stem, which must then exist as typed.
    if (single) {
      if (r == 1) return first_of(l(a), l(a + "se"));
      return first_of(l(b), l(b + "se"));
    }
    // Two pronouns push the stress back far enough to require an accent: comprármelo is reduced to
    // comprar and looked up, while comprarmelo fails here.
    if (r == 0) return 0;
    int got = first_of(l(b), l(b + "se"));
    if (got == 0 && r == 1) got = first_of(l(a), l(a + "se"));
    return got;
  }
  if (a.size() >= 2 && EndsWith(a, "do")) {
    // A gerund is stressed on the nucleus before the last and must show an accent there.
    // Comprándolo gives comprando; the second lookup uses comprándose, which keeps its accent, and
    // so starts from a and not from b.
    int r = SpanishAccentCheck(a, nuc[1], &b);
    if (r <= 0) return 0;
    return first_of(l(b), l(a + "se"));
  }
  uint8_t last = static_cast<uint8_t>(a.back());
  // A stem ending in a vowel, y, s or n is normally stressed on the nucleus before the last, other
  // stems on the last one. Stems with a single nucleus, such as di, use that one.
  int k = nuc[1] >= 0 && (SpanishVowelAt(a, static_cast<int>(a.size()) - 1) || last == 'y' || last == 's' ||
                          last == 'n')
              ? 1
              : 0;
  int r = SpanishAccentCheck(a, nuc[k], &b);
  if (r < 0) return 0;
  // Decides whether the accent agrees with the number of pronouns. Cómpralo (k 1, verdict 1) and
  // dilo (k 0, one pronoun, verdict 0) go on to the lookup; compralo and dimelo, which lack the
  // accent, do not.
  bool try_b = (k == 1 && r != 0) || (k == 0 && single && r != 1) || (k == 0 && !single && r != 0);
  int result = 0;
  if (try_b) {
    Found f = l(b);
    if (f.flag != 0 && (f.cls & 15) != kSpanishReflexive) return f.flag;
    result = f.flag;
  }
  // The accent may belong to the word itself, so the stem is tried once more as typed. This answer
  // replaces a reflexive hit found through b, and a reflexive entry is refused here too.
  if (r == 1) {
    Found f = l(a);
    if (f.flag != 0 && (f.cls & 15) == kSpanishReflexive) return 0;
    return f.flag;
  }
  return result;
}

// --- Portuguese -----------------------------------------------------------

int PortugueseTry(QmLex* lex, const std::string& word) {
  const size_t first_hyphen = word.find('-');
  if (first_hyphen == std::string::npos) return 0;
  std::string rest = word, future;
  int fut = PortugueseFutures().Match(word, SuffixTable::Mode::kFirst);
  if (fut >= 0) {
    size_t at = word.size() - PortugueseFutures().Ending(fut).size();
    // A future ending is cut off only when a pronoun stands before it, that is, when its hyphen is
    // not the first in the word.
    if (at != first_hyphen) {
      future = word.substr(at + 1);
      rest = word.substr(0, at);
    }
  }
  int c = PortugueseEndings().Match(rest, SuffixTable::Mode::kLongest);
  if (c < 0) return 0;
  std::string stem = rest.substr(0, rest.size() - PortugueseEndings().Ending(c).size());
  // The permitted combinations with se, such as -se-lhe, are endings of their own and are cut
  // whole by the longest match. A se still left on the stem is therefore an invalid pair.
  if (EndsWith(stem, "-se")) return 0;
  // Dar-lhe-ia splits into dar, -lhe and ia, and the joined form daria is what the lexicon is
  // asked for.
  stem += future;
  Found f = Lookup(lex, stem, c);
  if (f.cls >= 0) {
    if (f.flag == 0) return 0;
    // Classes k, l and m need a future ending, p and q go with or without one, and the rest take
    // the pronoun only without it. An entry that was found settles the matter; the second attempt
    // below is for stems that were not found.
    if (ClassIn(f, {K, L, M})) return future.empty() ? 0 : f.flag;
    if (ClassIn(f, {P, Q})) return f.flag;
    return future.empty() ? f.flag : 0;
  }
  if (future.empty()) return 0;
  // Second reading with the tail as one ending: comprá-lo-ia is cut before -lo-ia, and comprá is
  // looked up.
  c = PortugueseEndings().Match(word, SuffixTable::Mode::kLongest);
  if (c < 0) return 0;
  f = Lookup(lex, word.substr(0, word.size() - PortugueseEndings().Ending(c).size()), c);
  return ClassIn(f, {A, N, O, P, Q, V}) ? f.flag : 0;
}

int ItalianPrefixRule(const uint8_t* after);

// --- Ending-based suggestions ---------------------------------------------

// A candidate routine: builds the inflected candidates of the lexicon entry
// `entry` (folded text) of class byte `class_byte` with ending `ending` and
// scores them; `future` is the Portuguese future ending cut from the word.
using CandidateRoutine = void (*)(const std::string& entry, int class_byte, int ending, int future,
                                  const uint8_t* flags, int flag_count);

// What the language's suggestion set-up installed for the scan of slot 8.
struct EndingScan {
  const SuffixTable* endings = nullptr;
  CandidateRoutine candidate = nullptr;
  int future = -1;  // index of the word's Portuguese future ending, -1 without one
};
// Shared between the setup routines and the scan. It describes the word being worked on, and the
// future index is valid for that word alone, so setup has to run again for the next word.
EndingScan g_scan;

void ScoreCandidate(const std::string& word, const uint8_t* flags, int flag_count) {
  if (word.empty() || word.size() >= static_cast<size_t>(kSuggestWordMax)) return;
  SuggestScoreWord(reinterpret_cast<const uint8_t*>(word.c_str()), flags, flag_count);
}

// Reverses ItalianTry: it cuts the entry back to the stem that pronouns attach to and adds the
// ending. Porre loses two letters and gives porlo, parlare loses one and gives parlarlo, and da'
// loses its apostrophe before mmelo.
void ItalianCandidate(const std::string& entry, int class_byte, int ending, int, const uint8_t* flags,
                      int flag_count) {
  const int cls = class_byte & 127;
  if (!RomanceClassAllows(kItalian, cls, ending)) return;
  size_t cut = 0;
  if (cls == V) {
    cut = 2;
  } else if (cls == A && EndsWith(entry, "rre")) {
    cut = 2;
  } else if ((cls == A || cls == M || cls == O || cls == Q) && EndsWith(entry, "re")) {
    cut = 1;
  } else if (cls == K || cls == L) {
    cut = 1;
  }
  // These classes attach to a shortened stem. An entry without the expected final letters gives no
  // candidate, where joining the ending to the full form would build a wrong word.
  if (cut == 0 && (cls == A || cls == K || cls == L || cls == M || cls == O || cls == Q || cls == V)) return;
  if (cut >= entry.size()) return;
  ScoreCandidate(entry.substr(0, entry.size() - cut) + ItalianEndings().Ending(ending), flags, flag_count);
}

// Spanish vowels by letter: whether strong, and the accented form.
bool SpanishPlainVowel(uint8_t c) { return RuleText("aeiouü").find(char(c)) != std::string::npos; }

// The class holds the ending row in its low four bits and, in the next three, how far from the end
// of the stem the accent goes. Comprando has nine letters, so distance 4 marks index 5, and with
// lo it becomes comprándolo.
void SpanishCandidate(const std::string& entry, int class_byte, int ending, int, const uint8_t* flags,
                      int flag_count) {
  const int cls = class_byte & 127;
  if (!RomanceClassAllows(kSpanish, cls, ending)) return;
  std::string stem = entry;
  if ((cls & 15) == kSpanishReflexive && EndsWith(stem, "se")) stem.resize(stem.size() - 2);
  if (stem.empty()) return;
  const int distance = (cls >> 4) & 7;
  if (distance > 0 && distance <= static_cast<int>(stem.size())) {
    // Count the vowel nuclei from the end (two strong vowels side by side
    // are two); an accent already written leaves the stem as it is.
    int nuclei = 0;
    bool accented = false, in_run = false;
    for (size_t i = stem.size(); i-- > 0;) {
      const uint8_t c = static_cast<uint8_t>(stem[i]);
      if (SpanishAccented(c)) {
        accented = true;
        break;
      }
      if (!SpanishPlainVowel(c)) {
        in_run = false;
        continue;
      }
      // Reading one letter ahead stays inside the stem, because in_run is set only after the
      // letter to the right has been seen as a vowel.
      const bool split = in_run && SpanishStrong(c) && SpanishStrong(static_cast<uint8_t>(stem[i + 1]));
      if (!in_run || split) ++nuclei;
      in_run = true;
    }
    const uint8_t last = static_cast<uint8_t>(stem.back());
    const bool open_end = SpanishPlainVowel(last) || last == 'y' || last == 's' || last == 'n';
    // A stem with an open end and two nuclei needs the accent even for one pronoun, while an
    // infinitive needs it only for two: comprarlo but comprármelo. One nucleus and one pronoun, as
    // in dilo, need none.
    if (!accented && ((open_end && nuclei >= 2) || SpanishEndings().Data(ending) == kDoublePronoun)) {
      const size_t at = stem.size() - distance;
      const std::string plain = RuleText("aeiou"), marked = RuleText("áéíóú");
      const size_t v = plain.find(stem[at]);
      if (v != std::string::npos) stem[at] = marked[v];
    }
  }
  ScoreCandidate(stem + SpanishEndings().Ending(ending), flags, flag_count);
}

void PortugueseCandidate(const std::string& entry, int class_byte, int ending, int future,
                         const uint8_t* flags, int flag_count) {
  const int cls = class_byte & 127;
  if (!RomanceClassAllows(State().active_language, cls, ending)) return;
  std::string stem = entry;
  if (EndsWith(stem, "-se")) stem.resize(stem.size() - 3);
  if (future < 0) {
    if (cls == K || cls == L || cls == M) return;
    ScoreCandidate(stem + PortugueseEndings().Ending(ending), flags, flag_count);
    return;
  }
  if (cls != K && cls != L && cls != M && cls != P && cls != Q) return;
  const std::string& fut = PortugueseFutures().Ending(future);  // with its hyphen
  const std::string bare = fut.substr(1);
  // The pronoun goes inside the future form, so the entry must end in the same future ending.
  // Daria with ia gives dar, then -lhe and -ia, which makes dar-lhe-ia.
  if (!EndsWith(stem, bare) || stem.size() == bare.size()) return;
  ScoreCandidate(stem.substr(0, stem.size() - bare.size()) + PortugueseEndings().Ending(ending) + fut, flags,
                 flag_count);
}

// Slot 8 of the three languages: walks the lexicon file under the sound
// keys of the word and of its stems without the matched pronoun endings,
// scoring every entry and the inflected candidates of the entries that
// carry a class. Answers 1 (the ordinary walk is skipped), or 0 at once
// when nothing was installed or the word is dotted.
int RomanceEndingSuggest(QmLex* lex, const uint8_t*) {
  if (lex == nullptr || g_scan.endings == nullptr || State().active_phon == nullptr) return 0;
  const std::string word(reinterpret_cast<const char*>(SuggestTypedWord()));
  if (word.empty() || word.find('.') != std::string::npos) return 0;
  const SuffixTable& endings = *g_scan.endings;
  std::string future_text;
  std::string w = word;
  if (g_scan.future >= 0) {
    future_text = PortugueseFutures().Ending(g_scan.future);
    // The index in g_scan was taken from the setup's word, which may differ from the typed word
    // read here. If the ending does not fit, the scan goes on without a future.
    if (EndsWith(word, future_text) && word.size() > future_text.size()) {
      w = word.substr(0, word.size() - future_text.size());
    } else {
      future_text.clear();
    }
  }
  const bool cut_future = !future_text.empty();
  std::vector<std::array<uint8_t, 2>> keys;
  auto add_key = [&](const std::string& text) {
    std::array<uint8_t, 2> key;
    if (text.empty() || !SuggestSoundKeyOf(reinterpret_cast<const uint8_t*>(text.c_str()), key.data()))
      return;
    if (keys.empty() || keys.back() != key) keys.push_back(key);
  };
  add_key(word);
  const int e1 = endings.Match(w, SuffixTable::Mode::kLongest);
  int e2 = -1;
  if (e1 >= 0) {
    // The key is that of the form as the lexicon holds it, with the future ending joined to the
    // stem without its hyphen, as in PortugueseTry.
    add_key(w.substr(0, w.size() - endings.Ending(e1).size()) + (cut_future ? future_text.substr(1) : ""));
    if (cut_future) {
      // Second reading in which pronoun and future form one ending, such as -lo-ia. For the other
      // languages the second reading is the shortest ending of a double pronoun.
      e2 = endings.Match(word, SuffixTable::Mode::kLongest);
      if (e2 >= 0) add_key(word.substr(0, word.size() - endings.Ending(e2).size()));
    } else if (endings.Data(e1) != 0) {
      e2 = endings.Match(w, SuffixTable::Mode::kFirst);
      if (e2 == e1) e2 = -1;
      if (e2 >= 0) add_key(w.substr(0, w.size() - endings.Ending(e2).size()));
    }
  }
  const QmPhon& phon = *State().active_phon;
  const int future = cut_future ? g_scan.future : -1;
  // Goes backwards so that the entries near the stems are scored before those near the whole word.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    SuggestWalkKey(*lex, k->data(),
                   [&](const uint8_t* codes, const uint8_t* end, const uint8_t* flags, int flag_count) {
                     SuggestScoreCodes(codes, end, flags, flag_count);
                     int class_byte = 0;
                     for (int i = 0; i < flag_count; ++i)
                       if (flags[i] >= 128) {
                         class_byte = flags[i];
                         break;
                       }
                     if (class_byte == 0 || g_scan.candidate == nullptr || e1 < 0) return;
                     std::string entry = SpellDecodeCodes(phon, codes, end);
                     // Text from the mark on is not part of the folded form and would end up
                     // between stem and pronoun.
                     const size_t mark = entry.find(static_cast<char>(kTypedFormMark));
                     if (mark != std::string::npos) entry.resize(mark);
                     if (entry.empty()) return;
                     g_scan.candidate(entry, class_byte, e1, future, flags, flag_count);
                     // Always without a future: either e2 already contains it or the word has
                     // none.
                     if (e2 >= 0) g_scan.candidate(entry, class_byte, e2, -1, flags, flag_count);
                   });
  }
  return 1;
}

int SpanishSetup() {
  g_scan = {&SpanishEndings(), SpanishCandidate, -1};
  return 0;
}

int PortugueseSetup() {
  SuggestSetup& setup = SpellSuggestSetup();
  setup.filter_mode = 1;
  int future = -1;
  // Without a word the index stays -1, and the scan treats the word as having no future ending.
  if (setup.word != nullptr)
    future =
        PortugueseFutures().Match(reinterpret_cast<const char*>(setup.word), SuffixTable::Mode::kLongest);
  g_scan = {&PortugueseEndings(), PortugueseCandidate, future};
  return 0;
}

// Slot 7 of Portuguese: entries of class z never; those of classes a-c
// (forms that occur only with a pronoun) only with a pronoun ending.
int PortugueseFilter(const uint8_t* word, int, int class_byte) {
  // Bytes below 128 carry no class, so such an entry is never filtered out.
  if (class_byte < 128) return 1;
  const int cls = class_byte & 127;
  constexpr int kNever = 25;  // class z
  if (cls == kNever) return 0;
  if (cls > C) return 1;
  return PortugueseEndings().Match(reinterpret_cast<const char*>(word), SuffixTable::Mode::kFirst) >= 0 ? 1
                                                                                                        : 0;
}

}  // namespace

// Sole gate between a class and an ending, for checking and for suggesting. Italian lo is ending
// 67, so bit 3 of the third word decides; class a has 0x16da there, with bit 3 set. Unknown
// languages, classes past the table and negative arguments answer false.
bool RomanceClassAllows(int code, int cls, int ending) {
  if (cls < 0 || ending < 0) return false;
  if (code == kSpanish) {
    // Only the low four bits choose the row; the higher ones hold the accent distance. Values 12
    // to 15 have no row and are refused.
    const int row = cls & 15;
    return row < static_cast<int>(kSpanishRows.size()) && ending < 32 && ((kSpanishRows[row] >> ending) & 1u);
  }
  const Row* row = nullptr;
  if (code == kItalian && cls < static_cast<int>(kItalianRows.size())) row = &kItalianRows[cls];
  if ((code == kPortuguese || code == kBrazilian) && cls < static_cast<int>(kPortugueseRows.size()))
    row = &kPortugueseRows[cls];
  if (row == nullptr || ending >= 96) return false;
  return ((*row)[ending / 32] >> (ending % 32)) & 1u;
}

int ItalianEnclitics(QmLex* lex) {
  if (lex == nullptr) return 0;
  const std::string word = FoldedWord();
  return WithEndings(ItalianEndings(), word, [&](int e) { return ItalianTry(lex, word, e); });
}

int SpanishEnclitics(QmLex* lex) {
  if (lex == nullptr) return 0;
  const std::string word = FoldedWord();
  return WithEndings(SpanishEndings(), word, [&](int e) { return SpanishTry(lex, word, e); });
}

int PortugueseClitics(QmLex* lex) { return lex == nullptr ? 0 : PortugueseTry(lex, FoldedWord()); }

// Forms of classes a to c exist only with a pronoun attached, so they must not pass as words on
// their own. PortugueseFilter applies the same rule to suggestions.
int PortugueseVeto(int class_byte) { return class_byte >= 128 && (class_byte & 127) <= C ? 1 : 0; }

// Answers the matching mask bit and not 1, so test it against zero. For c'è the mask 6 and the
// letter e give 2; dell with 63 before ho gives 0, since that needs bit 64.
int ItalianElisionTest(const uint8_t* word, int mask) {
  if (word == nullptr) return 0;
  if (*word == '"') ++word;
  // Case and accent are taken off first, so È counts as e.
  uint8_t first = kAlphaBase[kAlphaLower[word[0]]];
  switch (first) {
    case 'a':
      return mask & 1;
    case 'e':
      return mask & 2;
    case 'i':
      return mask & 4;
    case 'o':
      return mask & 8;
    case 'u':
      return mask & 16;
    case 'h': {
      if (!RuleIsVowel(kAlphaLower[word[1]])) return 0;
      bool form = ItalianHForms().FindFolded(reinterpret_cast<const char*>(word + 1)) >= 0;
      return form ? mask & 64 : mask & 32;
    }
    default:
      return 0;
  }
}

void ItalianSetApostropheAccent(int on) { g_apostrophe_accent = on; }
int ItalianLoosePass(const uint8_t*) { return g_apostrophe_accent; }

// Orders two code strings as a plain comparison would, but calls them equal when they part at the
// last code of the visited entry and that code is a vowel. This lets a typed citta' match città.
// At least two codes must agree before this.
int ItalianCompare(const uint8_t* sought, const uint8_t* visited) {
  const QmPhon* phon = State().active_phon;
  for (int i = 0; i < kEncodedMax; ++i) {
    uint8_t a = sought[i], b = visited[i];
    // Zero if both strings end together, positive if the sought word goes on.
    if (b == 0) return a;
    if (a == b) continue;
    // The sought word may have ended here, have one code left, or have one code and a final
    // apostrophe. Anything longer is a different word.
    if (i >= 2 && phon != nullptr && b < phon->k1 && RuleIsVowel(phon->codes[2 * b]) && visited[i + 1] == 0 &&
        (a == 0 || sought[i + 1] == 0 ||
         (sought[i + 1] < phon->k1 && phon->codes[2 * sought[i + 1]] == '\'' && sought[i + 2] == 0)))
      return 0;
    return int(a) - int(b);
  }
  return 0;
}

namespace {

// Bit 1 reports an unlisted prefix and bit 2 a following text that may not stand there, so 0 means
// a good elision. For an unlisted prefix the text is tested with the full mask 127.
int ItalianPrefixRule(const uint8_t* after) {
  int mask = RuleListLookup(ItalianElisionBlock().data(), SpellVerifyState().folded);
  if (mask < 0) return 1 | (ItalianElisionTest(after, 127) ? 0 : 2);
  return ItalianElisionTest(after, mask) ? 0 : 2;
}

}  // namespace

// Checks all hyphen parts and all elided prefixes even after one has failed, so that the later
// pieces are examined too. Dell'arte checks dell against arte, then arte by itself, and still
// counts as one part.
int ItalianSeparators() {
  VerifyState& v = SpellVerifyState();
  const int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(v.typed)));
  bool ok = true;
  int parts = 0, start = 0;
  for (;;) {
    int end = SpellNextHyphenPart(start);
    ++parts;
    // Two hyphens in a row leave an empty part, which makes the whole word wrong.
    if (end == start) {
      ok = false;
    } else {
      // Every apostrophe followed by more text ends an elided prefix.
      int at = start;
      for (int i = start; i < end; ++i) {
        if (v.typed[i] != '\'') continue;
        // An apostrophe at the end of the part, or with just a closing quote after it, is no
        // elision. It stays with the text and may stand for an accent.
        bool more = i + 1 < end && !(v.typed[i + 1] == '"' && i + 2 >= end);
        if (!more) continue;
        if (SpellCheckBeforeApostrophe(at, i, ItalianPrefixRule) != 0) ok = false;
        at = i + 1;
        if (v.typed[at] == '"') ++at;
      }
      if (at < end) {
        int last = end - 1;
        if (v.typed[last] == '"' && last > at && v.typed[last - 1] == '\'') {
          // A closing quote after a final apostrophe: the text and the quote.
          v.typed[last] = 0;
          // The quote has been overwritten with a zero so that the check ends at the apostrophe.
          // The typed buffer is shared, so the quote must be put back before anything else reads
          // it.
          ItalianSetApostropheAccent(1);
          int bad = SpellCheckPart(at);
          ItalianSetApostropheAccent(0);
          v.typed[last] = '"';
          if (bad != 0) {
            v.status[at] = kStatusFound | kStatusWrong;
            v.status[last - 1] = kStatusJoiner | kStatusWrong;
            SpellCheckPart(last);
            ok = false;
          }
        } else {
          // A final apostrophe opens the loose comparison for this piece alone, so that citta' may
          // match città.
          ItalianSetApostropheAccent(v.typed[last] == '\'' ? 1 : 0);
          if (SpellCheckPart(at) != 0) ok = false;
          ItalianSetApostropheAccent(0);
        }
      }
    }
    if (end >= len) break;
    start = end + 1;
  }
  if (!ok) return 0;
  return parts == 1 ? kSingleWord : kFoundCompound;
}

// Slot 6 of Italian: strips elided prefixes (dell', un', gliel') one after
// the other while each allows the text after it.
int ItalianSetup() {
  g_scan = {&ItalianEndings(), ItalianCandidate, -1};
  SuggestSetup& setup = SpellSuggestSetup();
  if (setup.word == nullptr) return 0;
  // The word is read again after each move, and the guard bounds the loop even if a move should
  // leave it unchanged.
  for (int guard = 0; guard < kVerifyWord; ++guard) {
    uint8_t* w = setup.word;
    int at = 0;
    while (w[at] != 0 && w[at] != '\'') ++at;
    // Stops when there is no apostrophe, when nothing stands before it, or when nothing but a
    // closing quote follows.
    if (w[at] == 0 || at == 0 || w[at + 1] == 0 || (w[at + 1] == '"' && w[at + 2] == 0)) break;
    std::string prefix(reinterpret_cast<char*>(w), at);
    int i = ItalianElisions().Find(prefix);
    if (i < 0) break;
    const int mask = ItalianElisions().Data(i);
    const int cut = at + 1 + (w[at + 1] == '"' ? 1 : 0);
    // Tested before MovePrefix, while w and cut still describe the unmoved word. A listed prefix
    // is moved even if it does not fit the text after it, but then no further one is taken.
    const bool allowed = ItalianElisionTest(w + cut, mask) != 0;
    MovePrefix(setup, cut);
    // The mask of the last prefix moved remains, as it is the one that governs the start of the
    // remaining word.
    setup.filter_mode = mask;
    if (!allowed) break;
  }
  return 0;
}

// No Spanish word with separators is accepted: the status is set to wrong and the answer is 0.
int SpanishSeparators() {
  SpellVerifyState().status[0] = kStatusFound | kStatusWrong;
  return 0;
}

// Fills the slots that the language needs and leaves the others as the caller set them. False
// means that the code is not one of these languages and nothing was written.
bool RomanceFillColumn(int code, RuleSlots* s) {
  switch (code) {
    case kItalian:
      s->loose_compare = ItalianCompare;
      s->loose_pass = ItalianLoosePass;
      s->separators = ItalianSeparators;
      s->compound = ItalianEnclitics;
      s->suggest_setup = ItalianSetup;
      s->suggest_filter = ElisionFilter;
      s->ending_suggest = RomanceEndingSuggest;
      s->elision_list = ItalianElisionBlock().data();
      s->elision_test = ItalianElisionTest;
      return true;
    case kSpanish:
      s->loose_compare = AccentCompare;
      s->loose_pass = AccentTest;
      s->separators = SpanishSeparators;
      s->compound = SpanishEnclitics;
      s->suggest_setup = SpanishSetup;
      s->ending_suggest = RomanceEndingSuggest;
      return true;
    case kPortuguese:
    case kBrazilian:
      s->compound = PortugueseClitics;
      // Portuguese and Brazilian share these routines and the same class rows, so a change to
      // either table affects both.
      s->lexicon_veto = PortugueseVeto;
      s->suggest_setup = PortugueseSetup;
      s->suggest_filter = PortugueseFilter;
      s->ending_suggest = RomanceEndingSuggest;
      return true;
    default:
      return false;
  }
}

}  // namespace qmspell
