#include "fulltext/runtime/date_scanners.h"

#include <cctype>
#include <string>

#include "fulltext/runtime/engine.h"

namespace {

struct NameRule {
  const char* name;
  int token;
};
// The template variables; each matches in any case.
constexpr NameRule kDateNames[] = {
    {"SS", kDvSS},   {"MI", kDvMI},       {"HH24", kDvHH24}, {"HH", kDvHH},     {"HH12", kDvHH12},
    {"DD", kDvDD},   {"D0", kDvD0},       {"DDD", kDvDDD},   {"MM", kDvMM},     {"M0", kDvM0},
    {"Q", kDvQ},     {"W", kDvW},         {"YY", kDvYY},     {"YYYY", kDvYYYY}, {"ANNO", kDvANNO},
    {"MON", kDvMON}, {"MONTH", kDvMONTH}, {"DY", kDvDY},     {"DAY", kDvDAY},   {"AM", kDvAM},
    {"AP", kDvAP},   {"GMT", kDvGMT},
};

struct TokenRule {
  const char* pattern;
  int token;
};
// Over a text in upper case. A tie goes to the rule listed first, so "AM"
// and "Z" are no words and a lone character is "other" only when nothing
// longer starts there.
constexpr TokenRule kDateTokens[] = {
    {"\"AM\"|\"PM\"", kDateTokHalf},    {"Z", kDateTokZ},         {"[0-9]+:[0-9]+(:[0-9]+)?", kDateTokTime},
    {"[0-9]+", kDateTokNumber},         {"[A-Z]+", kDateTokWord}, {"^[-+][0-9]+", kDateTokZone},
    {"[ \\t][-+][0-9]+", kDateTokZone}, {"\\n", kDateTokLineEnd}, {".", kDateTokOther},
};

// The name as a pattern that takes either case of its letters.
std::string AnyCase(const char* name) {
  std::string pattern;
  for (const char* p = name; *p != 0; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::toupper(c));
      pattern += static_cast<char>(std::tolower(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void ReleaseDateScanners(Gsv* gsv) {
  ScanFree(gsv, static_cast<Scanner*>(gsv->default_scanner));
  ScanFree(gsv, static_cast<Scanner*>(gsv->date_scanner));
  gsv->default_scanner = nullptr;
  gsv->date_scanner = nullptr;
}

// The scanner in `slot`, copied from the kept bytes on first use.
Scanner* TaskScanner(Gsv* gsv, void** slot, const uint8_t* data, size_t size) {
  if (*slot != nullptr) return static_cast<Scanner*>(*slot);
  Scanner* scanner = nullptr;
  if (ScanNew(gsv, &scanner) != 0) return nullptr;
  if (ScanLoadStatic(gsv, scanner, data, size) != 0) {
    ScanFree(gsv, scanner);
    return nullptr;
  }
  // The first copy of the task registers the release of both.
  if (gsv->default_scanner == nullptr && gsv->date_scanner == nullptr &&
      ENG_pushexit(gsv, ReleaseDateScanners) != 0) {
    ScanFree(gsv, scanner);
    return nullptr;
  }
  *slot = scanner;
  return scanner;
}

}  // namespace

int DateScannerRules(Gsv* gsv, Scanner* scanner, int which) {
  if (which == kDateNameScanner) {
    for (const NameRule& r : kDateNames) {
      if (int e = ScanAddRule(gsv, scanner, AnyCase(r.name).c_str(), r.token); e != 0) return e;
    }
    return ScanAddRule(gsv, scanner, ".|\\n", kDvOther);
  }
  for (const TokenRule& r : kDateTokens) {
    if (int e = ScanAddRule(gsv, scanner, r.pattern, r.token); e != 0) return e;
  }
  return 0;
}

Scanner* SCAN_default(Gsv* gsv) {
  return TaskScanner(gsv, &gsv->default_scanner, kScanDefaultTable, kScanDefaultTableSize);
}

Scanner* SCAN_dates(Gsv* gsv) {
  return TaskScanner(gsv, &gsv->date_scanner, kScanDatesTable, kScanDatesTableSize);
}
