// Platform query texts into the engine's query language.
//
// The platform states a query in its own syntax: words, quoted phrases,
// wildcards, "&", "|", "!", ",", field tests in square brackets, topic names
// in braces, relational tests on numeric and date fields, and localised
// keywords. FTQTranslateQuery writes two texts from it: the engine's query
// (operator words in angle brackets, words between backquotes) and the same
// query normalised into the platform's English keywords.
//
// One lexer reads the platform text a token at a time; a recursive parser
// writes both outputs as it goes. Recursion follows "(" and the prefix
// keywords, so its depth is bounded (kMaxDepth), and so is the engine text
// (kMaxEngineText): a text from a user can neither exhaust the stack nor
// grow the output without bound.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/field_list.h"
#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/sdb.h"
#include "platform/cairn/kcairn.h"

namespace {

// Statuses of the translation.
constexpr uint16_t kFtqSyntax = 0x0F09;        // bad query syntax, or a query too long or too deep
constexpr uint16_t kFtqBadField = 0x0F1F;      // not a field of the database
constexpr uint16_t kFtqNoRelation = 0x0F21;    // numeric or date test without ">", "<" or "="
constexpr uint16_t kFtqTextRelation = 0x0F23;  // ">" or "<" after a text field
constexpr uint16_t kFtqUndeclared = 0x0F24;    // numeric or date field the collection lacks
constexpr uint16_t kFtqBadWordList = 0x0F2E;   // a word list holding more than quoted words

// Token codes of the lexer.
constexpr int kTokEnd = 0;
constexpr int kTokWord = 1;
constexpr int kTokOpen = 4;
constexpr int kTokClose = 5;
constexpr int kTokAnd = 10;
constexpr int kTokOr = 11;
constexpr int kTokNot = 12;
constexpr int kTokAccrue = 13;
constexpr int kTokThesaurus = 16;
constexpr int kTokTopic = 17;
constexpr int kTokWeight = 18;
constexpr int kTokField = 19;
constexpr int kTokNear = 20;
constexpr int kTokParagraph = 21;
constexpr int kTokSentence = 22;
constexpr int kTokGreater = 23;
constexpr int kTokLess = 24;
constexpr int kTokEqual = 25;
constexpr int kTokContains = 26;
constexpr int kTokQuoted = 27;
constexpr int kTokExactCase = 28;
constexpr int kTokWordList = 29;

// The tokens of the 14 keywords of message CAIRN_MSG_FT_KEYWORDS, in its order.
constexpr int kKeywordTokens[] = {kTokAccrue, kTokAnd,       kTokContains,  kTokField,    kTokNear,
                                  kTokNot,    kTokOr,        kTokParagraph, kTokSentence, kTokTopic,
                                  kTokWeight, kTokExactCase, kTokWordList,  kTokThesaurus};
constexpr int kKeywordCount = 14;
constexpr uint16_t kKeywordTextSize = 128;

// A token longer than this many bytes is handed out as a word at once.
constexpr uint16_t kWordCut = 64;
// Token texts: a cut word and one more character of at most three bytes.
constexpr uint16_t kTokenSize = 131;
// Word buffers of the word writer (accent and narrowing conversions).
constexpr uint16_t kWordBufferSize = 255;
// Nested units ("(", "!", the prefix keywords and the term inside) a query
// may hold; one more is refused as bad syntax.
constexpr int kMaxDepth = 255;
// Bytes of engine text a query may make.
constexpr size_t kMaxEngineText = 1u << 20;
// Time values: the rewritten text's buffer and the length it must stay below.
constexpr uint16_t kTimeTextSize = 81;
constexpr uint16_t kTimeTextUsable = 67;
// Lead bytes outside brackets that make characters words of their own.
constexpr uint8_t kLoneFirst = 0x10;
constexpr uint8_t kLoneLast = 0x13;

struct FtqLexer {
  const char* text;
  const char* pos;
  const char* prev;
  char keyword_text[kKeywordTextSize];
  const char* keywords[kKeywordCount];
  uint16_t keyword_lengths[kKeywordCount];
  int keyword_count;
  const CairnCharSet* charset;
  int mode;             // 0 between tokens, 1 inside quotes, 2 inside a word
  const char* current;  // the character being looked at
  bool keywords_on;
  bool test_on;  // the word-character test
  bool outside_brackets;
  bool lead_byte;  // the word began with a byte kLoneFirst..kLoneLast
};

struct FtqTranslation {
  FTQSearchHandle* search;
  CairnMemHandle engine;
  CairnMemHandle platform;
  size_t engine_length;
  FtqLexer lexer;
  int token;
  char text[kTokenSize];
  uint16_t text_length;
  char first[kTokenSize];  // the first word of a term
  uint16_t first_length;
  bool first_quoted;
  uint16_t exact_case;  // depth of exact-case units
  bool stem;
  bool thesaurus;
  int depth;
  uint16_t status;  // first failure of an output
};

constexpr int kLexEnded = -1;  // an internal value: the token is complete

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Characters that end a word and are read again as the next token.
bool EndsWord(uint8_t c) {
  switch (c) {
    case 0:
    case '"':
    case '!':
    case '&':
    case '(':
    case ')':
    case ',':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

bool IsLone(uint8_t c) { return c >= kLoneFirst && c <= kLoneLast; }

void FTQQueryLexInit(FtqLexer* lx, const char* text) {
  std::memset(lx, 0, sizeof *lx);
  lx->text = text;
  lx->pos = text;
  lx->prev = text;
  lx->current = text;
  lx->charset = CairnCharSetCurrent();
  lx->keywords_on = true;
  lx->test_on = true;
  lx->outside_brackets = true;
  const uint16_t n = CairnMessageLoad(nullptr, CAIRN_MSG_FT_KEYWORDS, lx->keyword_text, kKeywordTextSize);
  // Single blanks separate the keywords; the last runs to the end.
  const char* p = lx->keyword_text;
  const char* end = lx->keyword_text + n;
  while (p < end && lx->keyword_count < kKeywordCount) {
    const char* stop =
        lx->keyword_count == kKeywordCount - 1 ? end : static_cast<const char*>(std::memchr(p, ' ', end - p));
    if (stop == nullptr) stop = end;
    lx->keywords[lx->keyword_count] = p;
    lx->keyword_lengths[lx->keyword_count] = static_cast<uint16_t>(stop - p);
    lx->keyword_count++;
    p = stop + 1;
  }
}

// The last character of a token is punctuation other than "*", "?" and "-".
bool EndsInPunctuation(const FtqLexer* lx, const char* text, uint16_t length) {
  if (length == 0) return false;
  const char* last = CairnCharPrev(lx->charset, text, text + length);
  const uint8_t c = static_cast<uint8_t>(*last);
  return c != '*' && c != '?' && c != '-' && CairnCharIsPunct(lx->charset, last) != 0;
}

// Finishes a word or quoted word of `length` bytes: its keyword token, or
// kTokWord / kTokQuoted, or 0 when trimming left nothing (lexing goes on).
int FinishToken(FtqLexer* lx, int kind, char* text, uint16_t* length) {
  text[*length] = 0;
  if (kind == kTokWord && lx->keywords_on) {
    for (int k = 0; k < lx->keyword_count; k++) {
      if (lx->keyword_lengths[k] == *length && CairnTextCompareNoCase(text, lx->keywords[k], *length) == 0) {
        return kKeywordTokens[k];
      }
    }
  }
  if (lx->test_on && EndsInPunctuation(lx, text, *length)) {
    *length = static_cast<uint16_t>(CairnCharPrev(lx->charset, text, text + *length) - text);
    text[*length] = 0;
  }
  return *length > 0 ? kind : 0;
}

// One token into `out` (kTokenSize bytes, NUL-terminated) and its length.
int FTQQueryLex(FtqLexer* lx, char* out, uint16_t* out_length) {
  uint16_t n = 0;
  lx->prev = lx->pos;
  auto take = [&](const char* from) {
    const char* next = CairnCharNext(lx->charset, from);
    while (from < next) out[n++] = *from++;
    lx->pos = next;
  };
  auto single = [&](int token) {
    out[0] = *lx->pos;
    out[1] = 0;
    *out_length = 1;
    lx->pos++;
    return token;
  };
  for (;;) {
    const char* p = lx->pos;
    lx->current = p;
    const auto c = static_cast<uint8_t>(*p);
    if (n > kWordCut) {
      out[n] = 0;
      *out_length = n;
      return kTokWord;
    }
    int token = kLexEnded;
    if (lx->mode == 0) {
      switch (c) {
        case 0:
          out[0] = 0;
          *out_length = 0;
          return kTokEnd;
        case '!':
          return single(kTokNot);
        case '&':
          return single(kTokAnd);
        case '(':
          return single(kTokOpen);
        case ')':
          return single(kTokClose);
        case ',':
          return single(kTokAccrue);
        case '<':
          return single(kTokLess);
        case '=':
          return single(kTokEqual);
        case '>':
          return single(kTokGreater);
        case '|':
          return single(kTokOr);
        case '[':
          lx->outside_brackets = false;
          return single(kTokField);
        case '{':
          lx->outside_brackets = false;
          return single(kTokTopic);
        case ']':
        case '}':
          lx->outside_brackets = true;
          lx->pos++;
          continue;
        case '"':
          lx->mode = 1;
          lx->pos++;
          continue;
        default:
          break;
      }
      if (IsBlank(c)) {
        lx->pos = CairnCharNext(lx->charset, p);
        continue;
      }
      const bool starts = !lx->test_on || c == '*' || c == '?' || c == '-' || c == '@' ||
                          CairnCharIsPunct(lx->charset, p) == 0;
      if (!starts) {
        lx->pos = CairnCharNext(lx->charset, p);
        continue;
      }
      lx->lead_byte = lx->outside_brackets && IsLone(c);
      lx->mode = 2;
      take(p);
      if (lx->lead_byte) {
        lx->mode = 0;
        token = kTokWord;
      }
    } else if (lx->mode == 2) {
      if (EndsWord(c) || (lx->outside_brackets && IsLone(c))) {
        lx->outside_brackets = true;
        lx->mode = 0;
        token = kTokWord;
      } else if (IsBlank(c)) {
        lx->pos = CairnCharNext(lx->charset, p);
        lx->mode = 0;
        token = kTokWord;
      } else if (lx->test_on && !(c == '*' || c == '?' || c == '-' || c == '.' || c == ':' || c == '\\' ||
                                  CairnCharIsPunct(lx->charset, p) == 0)) {
        lx->pos = CairnCharNext(lx->charset, p);
        lx->mode = 0;
        token = kTokWord;
      } else {
        take(p);
      }
    } else {
      if (c == '"' || c == 0) {
        if (c == '"') lx->pos++;
        lx->mode = 0;
        token = kTokQuoted;
      } else if (lx->outside_brackets && c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        if (n == 0) take(p);
        token = kTokQuoted;
      } else if (IsBlank(c)) {
        lx->pos = CairnCharNext(lx->charset, p);
        token = kTokQuoted;
      } else if (lx->test_on &&
                 !(c == '.' || c == '&' || c == ':' || c == '\\' || CairnCharIsPunct(lx->charset, p) == 0)) {
        lx->pos = CairnCharNext(lx->charset, p);
        token = kTokQuoted;
      } else {
        take(p);
      }
    }
    if (token == kLexEnded || n == 0) continue;
    token = FinishToken(lx, token, out, &n);
    if (token != 0) {
      *out_length = n;
      return token;
    }
    n = 0;
  }
}

// The engine's operator word of a list operator or "!".
const char* FTQOpWord(int token) {
  switch (token) {
    case kTokAnd:
      return " <AND> ";
    case kTokOr:
      return " <OR> ";
    case kTokNot:
      return " <NOT> ";
    case kTokAccrue:
      return " <ACCRUE> ";
    case kTokNear:
      return " <NEAR> ";
    case kTokParagraph:
      return " <PARAGRAPH> ";
    case kTokSentence:
      return " <SENTENCE> ";
    default:
      return "";
  }
}

// The platform's English keyword of a token, as the normalised text writes it.
const char* FTQKeyword(int token) {
  switch (token) {
    case kTokAnd:
      return " AND ";
    case kTokOr:
      return " OR ";
    case kTokNot:
      return " NOT ";
    case kTokAccrue:
      return " ACCRUE ";
    case kTokNear:
      return " NEAR ";
    case kTokParagraph:
      return " PARAGRAPH ";
    case kTokSentence:
      return " SENTENCE ";
    case kTokField:
      return " FIELD ";
    case kTokContains:
      return " CONTAINS ";
    case kTokWordList:
      return "WORDLIST ";
    default:
      return "";
  }
}

bool IsListOperator(int token) {
  return token == kTokAnd || token == kTokOr || token == kTokAccrue || token == kTokNear ||
         token == kTokParagraph || token == kTokSentence;
}

// Tokens a unit can start with; a unit at any other token writes nothing.
bool StartsUnit(int token) {
  switch (token) {
    case kTokWord:
    case kTokQuoted:
    case kTokOpen:
    case kTokNot:
    case kTokThesaurus:
    case kTokTopic:
    case kTokWeight:
    case kTokField:
    case kTokExactCase:
    case kTokWordList:
      return true;
    default:
      return false;
  }
}

void Append(FtqTranslation* t, CairnMemHandle out, const char* text, size_t length) {
  if (t->status != 0 || length == 0) return;
  if (out == t->engine) {
    t->engine_length += length;
    if (t->engine_length > kMaxEngineText) {
      t->status = kFtqSyntax;
      return;
    }
  }
  const CairnStatus st = CairnTextBufferAppend(out, text, static_cast<uint32_t>(length));
  if (st != 0) t->status = st;
}
void Engine(FtqTranslation* t, const char* text) { Append(t, t->engine, text, std::strlen(text)); }
void Engine(FtqTranslation* t, const char* text, size_t length) { Append(t, t->engine, text, length); }
void Platform(FtqTranslation* t, const char* text) { Append(t, t->platform, text, std::strlen(text)); }
void Platform(FtqTranslation* t, const char* text, size_t length) { Append(t, t->platform, text, length); }
void Both(FtqTranslation* t, const char* text) {
  Engine(t, text);
  Platform(t, text);
}

// A text between backquotes; a backquote inside is doubled, as the engine
// reads it.
void EngineQuoted(FtqTranslation* t, const char* text, size_t length) {
  Engine(t, "`");
  size_t from = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] != '`') continue;
    Engine(t, text + from, i + 1 - from);
    Engine(t, "`");
    from = i + 1;
  }
  Engine(t, text + from, length - from);
  Engine(t, "`");
}

void Next(FtqTranslation* t) { t->token = FTQQueryLex(&t->lexer, t->text, &t->text_length); }

// The next token with the keywords and the word-character test off.
void NextRaw(FtqTranslation* t) {
  FtqLexer& lx = t->lexer;
  const bool keywords = lx.keywords_on;
  const bool test = lx.test_on;
  lx.keywords_on = false;
  lx.test_on = false;
  Next(t);
  lx.keywords_on = keywords;
  lx.test_on = test;
}

// Hyphens that split a word or stand for one in a wildcard: not the first
// or last character, nor one after another hyphen.
template <typename Fn>
void ForEachChar(const char* word, size_t length, const CairnCharSet* cs, Fn fn) {
  bool after_hyphen = false;
  for (const char* p = word; p < word + length;) {
    const char* next = CairnCharNext(cs, p);
    if (next == p) break;
    const bool hyphen = next - p == 1 && *p == '-';
    fn(p, next, hyphen && p != word && next != word + length && !after_hyphen);
    after_hyphen = hyphen;
    p = next;
  }
}

// A wildcard: each inner "-" as "[-]".
void WriteWildcard(FtqTranslation* t, const char* word, size_t length, const CairnCharSet* cs) {
  Engine(t, "`");
  ForEachChar(word, length, cs, [&](const char* p, const char* next, bool inner_hyphen) {
    if (inner_hyphen) {
      Engine(t, "[-]");
      return;
    }
    for (const char* b = p; b < next; b++) Engine(t, *b == '`' ? "``" : b, *b == '`' ? 2 : 1);
  });
  Engine(t, "`");
}

// A word split at its inner hyphens: the parts between backquotes, joined
// by ", ".
void WriteSplit(FtqTranslation* t, const char* word, size_t length, const CairnCharSet* cs) {
  const char* part = word;
  ForEachChar(word, length, cs, [&](const char* p, const char* next, bool inner_hyphen) {
    if (!inner_hyphen) return;
    EngineQuoted(t, part, static_cast<size_t>(p - part));
    Engine(t, ", ");
    part = next;
  });
  EngineQuoted(t, part, static_cast<size_t>(word + length - part));
}

// One word in term form (a term of its own) or phrase form (inside a phrase).
void FTQTermModifier(FtqTranslation* t, const char* word, uint16_t length, bool quoted, bool phrase_form) {
  const CairnCharSet* cs = t->lexer.charset;
  char buf[kWordBufferSize + 1];
  uint16_t n = length < kWordBufferSize ? length : kWordBufferSize;
  std::memcpy(buf, word, n);
  buf[n] = 0;
  if (quoted) {
    // A quoted word is one word operator: the thesaurus, else the word as
    // it stands (the engine takes no word operator on another).
    const bool thesaurus = !phrase_form && t->thesaurus;
    if (thesaurus) Engine(t, "<MANY>");
    const char* second = CairnCharNext(cs, buf);
    if (second - buf == 3) {
      Engine(t, "<CASE>");
      if (buf[2] == '`') buf[2] = '0';
    }
    Engine(t, thesaurus ? "<THESAURUS>" : "<WORD>");
    EngineQuoted(t, buf, n);
    Platform(t, word, length);
    return;
  }
  bool wildcard = false;
  bool hyphen = false;
  bool multibyte = false;
  int last_multibyte = 0;
  for (char* p = buf; *p != 0;) {
    char* next = const_cast<char*>(CairnCharNext(cs, p));
    if (next == p) break;
    if (next - p == 1) {
      wildcard = wildcard || *p == '*' || *p == '?';
      hyphen = hyphen || *p == '-';
    } else {
      multibyte = true;
      last_multibyte = static_cast<int>(next - p);
      if (next[-1] == '`') next[-1] = '0';
    }
    p = next;
  }
  bool split = false;
  if (!wildcard && hyphen) {
    if (phrase_form) {
      split = true;
    } else {
      wildcard = true;
    }
  }
  if (FtqSettingsOf().accent_sensitive == 0)
    n = CairnTextConvert(CAIRN_CONVERT_FOLD_ACCENTS, buf, n, buf, sizeof buf);
  if (last_multibyte == 2) {
    char narrow[kWordBufferSize + 1];
    n = CairnTextConvert(CAIRN_CONVERT_NARROW, buf, n, narrow, kWordBufferSize);
    std::memcpy(buf, narrow, n);
    buf[n] = 0;
    if (n > 0 && buf[0] >= 1 && buf[0] <= 8) buf[0] = static_cast<char>(buf[0] + 0x17);
  }
  const bool exact = t->exact_case > 0 || multibyte;
  if (!phrase_form) Engine(t, "<MANY>");
  if (exact) Engine(t, "<CASE>");
  if (wildcard) {
    Engine(t, "<WILDCARD>");
  } else if (!phrase_form) {
    Engine(t, t->thesaurus ? "<THESAURUS>" : t->stem && !exact ? "<STEM>" : "<WORD>");
  }
  if (wildcard) {
    WriteWildcard(t, buf, n, cs);
  } else if (split) {
    WriteSplit(t, buf, n, cs);
  } else {
    EngineQuoted(t, buf, n);
  }
  Platform(t, word, length);
}

int Hyphens(const char* word, uint16_t length, const CairnCharSet* cs) {
  int count = 0;
  for (const char* p = word; p < word + length;) {
    const char* next = CairnCharNext(cs, p);
    if (next == p) break;
    if (next - p == 1 && *p == '-') count++;
    p = next;
  }
  return count;
}

// A run of words: one term, or a phrase of them all.
void FTQTermTranslate(FtqTranslation* t) {
  std::memcpy(t->first, t->text, t->text_length + 1u);
  t->first_length = t->text_length;
  t->first_quoted = t->token == kTokQuoted;
  bool open = false;
  auto open_phrase = [&] {
    Engine(t, "<MANY><PHRASE>(");
    FTQTermModifier(t, t->first, t->first_length, t->first_quoted, true);
    open = true;
  };
  if (!t->first_quoted && Hyphens(t->first, t->first_length, t->lexer.charset) > 2) open_phrase();
  Next(t);
  while (t->status == 0 && (t->token == kTokWord || t->token == kTokQuoted)) {
    if (!open) open_phrase();
    Engine(t, ", ");
    Platform(t, " ");
    FTQTermModifier(t, t->text, t->text_length, t->token == kTokQuoted, true);
    Next(t);
  }
  if (open) {
    Engine(t, ")");
  } else {
    FTQTermModifier(t, t->first, t->first_length, t->first_quoted, false);
  }
}

uint16_t FTQQueryParse(FtqTranslation* t);
uint16_t FTQQueryTranslate(FtqTranslation* t);

// The unit after a prefix: it must be there.
uint16_t PrefixedUnit(FtqTranslation* t) {
  if (!StartsUnit(t->token)) return kFtqSyntax;
  return FTQQueryTranslate(t);
}

// Whether the first open collection lists the field.
bool CollectionHasField(FTQSearchHandle* search, const char* name, uint16_t length) {
  if (search->collections == nullptr || search->collection_count == 0 || search->collections[0] == nullptr) {
    return false;
  }
  SrkCollectionInfoRequest request{};
  request.header = {sizeof request, kSrkVersion};
  request.partitions = kSrkNo;
  request.about = kSrkNo;
  SrkCollectionInfoRecord* info = nullptr;
  if (SrkCollectionGetInfo(static_cast<Coll*>(search->collections[0]), &request, &info) != 0 ||
      info == nullptr) {
    return false;
  }
  Coll* c = info->collection;
  bool found = false;
  for (int i = 0; !found && i < c->field_list.count; i++) {
    const auto* f = static_cast<const CollFieldInfo*>(c->field_list.items[i]);
    found = f->name != nullptr && std::strlen(f->name) == length &&
            CairnTextCompareNoCase(f->name, name, length) == 0;
  }
  if (!found && c->style_ddd != nullptr && c->task != nullptr) {
    // Fields the list hides (names beginning with "_") are still the table's.
    char copy[kTokenSize];
    std::memcpy(copy, name, length);
    copy[length] = 0;
    found = SdbFieldFind(c->task, c->style_ddd, copy) >= 0;
  }
  SrkCollectionInfoFree(info);
  return found;
}

// A date value in the platform's month/day/year form with "/" between.
void RewriteTime(char* value, uint16_t* length) {
  CairnIntlSettings intl;
  CairnIntlGet(&intl);
  if (std::strcmp(intl.date_sep, "/") == 0 && (intl.flags & CAIRN_INTL_DATE_MDY) != 0) return;
  CairnTime time{};
  if (CairnTextToTime(&intl, nullptr, value, *length, &time) != 0) return;
  CairnIntlSettings slash = intl;
  slash.flags = static_cast<uint16_t>((slash.flags & ~0x00C0) | CAIRN_INTL_DATE_MDY);
  std::snprintf(slash.date_sep, sizeof slash.date_sep, "%s", "/");
  // A value token holds no blank, so it is written back as a date alone.
  const CairnTimeFormat date_only{0, 3, 0, 0};
  char text[kTimeTextSize] = {};
  uint16_t n = 0;
  if (CairnTimeToText(&slash, &date_only, &time, text, sizeof text, &n) != 0 || n >= kTimeTextUsable) return;
  std::memcpy(value, text, n);
  value[n] = 0;
  *length = n;
}

// A numeric or date test: " <FILTER> (" name relation value ")".
uint16_t NumericTest(FtqTranslation* t, const char* name, uint16_t name_length, bool time) {
  if (!CollectionHasField(t->search, name, name_length)) return kFtqUndeclared;
  Engine(t, " <FILTER> (");
  Engine(t, name, name_length);
  Next(t);
  if (t->token == kTokGreater || t->token == kTokLess) {
    Both(t, t->token == kTokGreater ? ">" : "<");
    NextRaw(t);
    if (t->token == kTokEqual) {
      Both(t, "=");
      NextRaw(t);
    }
  } else if (t->token == kTokEqual) {
    Both(t, "=");
    NextRaw(t);
  } else {
    return kFtqNoRelation;
  }
  bool bracketed = false;
  if (t->token == kTokOpen) {
    bracketed = true;
    NextRaw(t);
  }
  if (t->token != kTokWord && t->token != kTokQuoted) return kFtqSyntax;
  if (time) RewriteTime(t->text, &t->text_length);
  Both(t, t->text);
  Engine(t, ")");
  Next(t);
  if (bracketed) {
    if (t->token != kTokClose) return kFtqSyntax;
    Next(t);
  }
  return t->status;
}

// A text-field test: the operator, an optional NOT, and the unit it applies to.
uint16_t TextTest(FtqTranslation* t, const char* name, uint16_t name_length, uint16_t position) {
  Next(t);
  if (t->token == kTokGreater || t->token == kTokLess) return kFtqTextRelation;
  if (t->token == kTokEqual || t->token == kTokContains) Next(t);
  Platform(t, FTQKeyword(kTokContains));
  const bool old_format = t->search->format < 5 && t->search->catalog == 0;
  if (old_format) {
    Engine(t, "(");
    uint16_t st = PrefixedUnit(t);
    if (st != 0) return st;
    char count[16];
    std::snprintf(count, sizeof count, ")[%u]", static_cast<unsigned>(position) + 1);
    Engine(t, count);
    return t->status;
  }
  const bool negated = t->token == kTokNot;
  if (negated) {
    Engine(t, " <NOT> (");
    Platform(t, "NOT ");
    Next(t);
  }
  Engine(t, "(");
  uint16_t st = PrefixedUnit(t);
  if (st != 0) return st;
  Engine(t, ") <IN> ");
  EngineQuoted(t, name, name_length);
  if (negated) Engine(t, ")");
  return t->status;
}

// "[" name "]" relation value, or FIELD name relation value.
uint16_t FieldTest(FtqTranslation* t) {
  Platform(t, FTQKeyword(kTokField));
  FTQSearchHandle* s = t->search;
  if (s->item_defs == 0) {
    const CairnStatus st = STODbItemDefTable(s->db, &s->item_defs);
    if (st != 0) {
      s->item_defs = 0;
      return st;
    }
  }
  NextRaw(t);
  if (t->token != kTokWord && t->token != kTokQuoted) return kFtqBadField;
  char name[kTokenSize];
  std::memcpy(name, t->text, t->text_length + 1u);
  const uint16_t name_length = t->text_length;
  Platform(t, name, name_length);
  uint16_t type = 0;
  uint16_t position = 0;
  auto named = [&](const char* time_name) {
    return std::strlen(time_name) == name_length && CairnTextCompareNoCase(name, time_name, name_length) == 0;
  };
  if (named("_CreationDate") || named("_RevisionDate")) {
    type = CAIRN_TYPE_TIME;
  } else {
    const void* table = CairnMemLock(s->item_defs);
    const int found = table != nullptr ? CairnItemDefLookup(table, name, name_length, &type, &position) : 0;
    CairnMemUnlock(s->item_defs);
    if (!found) return kFtqBadField;
  }
  if (type == CAIRN_TYPE_ERROR || type == CAIRN_TYPE_UNAVAILABLE) return kFtqBadField;
  const uint16_t kind = type & 0xFF00;
  if (kind == CAIRN_TYPE_NUMBER || kind == CAIRN_TYPE_TIME) {
    return NumericTest(t, name, name_length, kind == CAIRN_TYPE_TIME);
  }
  return TextTest(t, name, name_length, position);
}

// WORDLIST "w1 w2 ...": the quoted words between brackets.
uint16_t WordList(FtqTranslation* t) {
  FtqLexer& lx = t->lexer;
  Engine(t, "(");
  Platform(t, FTQKeyword(kTokWordList));
  Platform(t, "\"");
  bool first = true;
  for (;;) {
    NextRaw(t);
    if (t->token != kTokQuoted) return kFtqBadWordList;
    EngineQuoted(t, t->text, t->text_length);
    Engine(t, " ");
    if (!first) Platform(t, " ");
    Platform(t, t->text, t->text_length);
    first = false;
    if (lx.mode != 1) break;
    // Blanks before the closing quote end the list too.
    const char* p = lx.pos;
    while (IsBlank(static_cast<uint8_t>(*p))) p++;
    if (*p == '"' || *p == 0) {
      lx.pos = *p == '"' ? p + 1 : p;
      lx.mode = 0;
      break;
    }
  }
  Engine(t, ")");
  Platform(t, "\"");
  Next(t);
  return t->status;
}

// The weight text of WEIGHT n: n hundredths, 1.00 from 100 on.
void WeightText(const char* number, char* out, size_t size) {
  unsigned n = 0;
  for (const char* p = number; *p >= '0' && *p <= '9' && n < 100; p++)
    n = n * 10 + static_cast<unsigned>(*p - '0');
  if (n < 10) {
    std::snprintf(out, size, "0.0%u", n);
  } else if (n < 100) {
    std::snprintf(out, size, "0.%u", n);
  } else {
    std::snprintf(out, size, "%s", "1.00");
  }
}

// One unit at the current token.
uint16_t FTQQueryTranslate(FtqTranslation* t) {
  if (t->depth >= kMaxDepth) return kFtqSyntax;
  t->depth++;
  uint16_t st = 0;
  switch (t->token) {
    case kTokOpen:
      Both(t, "(");
      Next(t);
      if (!StartsUnit(t->token)) {
        st = kFtqSyntax;
        break;
      }
      st = FTQQueryParse(t);
      if (st != 0) break;
      if (t->token != kTokClose) {
        st = kFtqSyntax;
        break;
      }
      Both(t, ")");
      Next(t);
      break;
    case kTokNot: {
      Engine(t, FTQOpWord(kTokNot));
      Platform(t, FTQKeyword(kTokNot));
      Next(t);
      // The engine's not modifies the operator that follows it: a field
      // test, which ends in its own operator, is negated whole.
      const bool field = t->token == kTokField;
      if (field) Engine(t, "(");
      st = PrefixedUnit(t);
      if (field && st == 0) Engine(t, ")");
      break;
    }
    case kTokThesaurus: {
      const bool saved = t->thesaurus;
      t->thesaurus = true;
      Next(t);
      st = PrefixedUnit(t);
      t->thesaurus = saved;
      break;
    }
    case kTokExactCase:
      t->exact_case++;
      Next(t);
      st = PrefixedUnit(t);
      t->exact_case--;
      break;
    case kTokTopic:
      Both(t, "{");
      NextRaw(t);
      if (t->token == kTokEnd) {
        st = kFtqSyntax;
        break;
      }
      Both(t, t->text);
      Both(t, "}");
      Next(t);
      break;
    case kTokWeight: {
      Next(t);
      if (t->token != kTokWord && t->token != kTokQuoted) {
        st = kFtqSyntax;
        break;
      }
      char weight[16];
      WeightText(t->text, weight, sizeof weight);
      Engine(t, "[");
      Engine(t, weight);
      Engine(t, "](");
      Next(t);
      st = PrefixedUnit(t);
      if (st == 0) Engine(t, ")");
      break;
    }
    case kTokWordList:
      st = WordList(t);
      break;
    case kTokField:
      st = FieldTest(t);
      break;
    case kTokWord:
    case kTokQuoted:
      FTQTermTranslate(t);
      break;
    default:
      break;  // nothing here: the caller looks at the token
  }
  t->depth--;
  return st != 0 ? st : t->status;
}

// An expression list: units joined by the list operators in the order met.
uint16_t FTQQueryParse(FtqTranslation* t) {
  if (IsListOperator(t->token)) return kFtqSyntax;
  uint16_t st = FTQQueryTranslate(t);
  while (st == 0 && IsListOperator(t->token)) {
    Engine(t, FTQOpWord(t->token));
    Platform(t, FTQKeyword(t->token));
    Next(t);
    st = PrefixedUnit(t);
  }
  return st != 0 ? st : t->status;
}

void Discard(CairnMemHandle* buffer) {
  if (*buffer != 0) CairnTextBufferDiscard(*buffer);
  *buffer = 0;
}

}  // namespace

uint16_t FTQTranslateQuery(FTQSearchHandle* search, const char* query, CairnMemHandle* engine_text,
                           CairnMemHandle* platform_text) {
  if (engine_text != nullptr) *engine_text = 0;
  if (platform_text != nullptr) *platform_text = 0;
  if (search == nullptr || query == nullptr || engine_text == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  FtqReadSessionSettings();
  while (IsBlank(static_cast<uint8_t>(*query))) query++;
  if (*query == '\\') {
    // Passed through: the engine reads the rest itself.
    CairnMemHandle buffer = 0;
    CairnStatus st = CairnTextBufferCreate(&buffer);
    if (st == 0) st = CairnTextBufferAppend(buffer, query + 1, static_cast<uint32_t>(std::strlen(query + 1)));
    if (st == 0) return CairnTextBufferFinish(buffer, engine_text, nullptr);
    Discard(&buffer);
    return st;
  }
  FtqTranslation translation{};
  FtqTranslation* t = &translation;
  t->search = search;
  FTQQueryLexInit(&t->lexer, query);
  CairnStatus st = CairnTextBufferCreate(&t->engine);
  if (st == 0) st = CairnTextBufferCreate(&t->platform);
  if (st == 0) {
    Next(t);
    t->stem = (search->options & FTQ_SEARCH_STEM) != 0;
    t->thesaurus = (search->options & FTQ_SEARCH_THESAURUS) != 0;
    st = FTQQueryParse(t);
    if (st == 0 && t->token != kTokEnd) st = kFtqSyntax;
  }
  if (st == 0) {
    st = CairnTextBufferFinish(t->engine, engine_text, nullptr);
    t->engine = 0;
  }
  if (st == 0) {
    CairnMemHandle platform = 0;
    st = CairnTextBufferFinish(t->platform, &platform, nullptr);
    t->platform = 0;
    if (st == 0 && platform_text != nullptr) {
      *platform_text = platform;
    } else if (platform != 0) {
      CairnMemFree(platform);
    }
  }
  if (st != 0) {
    Discard(&t->engine);
    Discard(&t->platform);
    if (*engine_text != 0) CairnMemFree(*engine_text);
    *engine_text = 0;
    if (platform_text != nullptr) *platform_text = 0;
  }
  return st;
}
