// Documents fed to a fixed profile as arbitrary token streams: words (from a
// small vocabulary or the input's bytes), words with values, breaks,
// attribute values of every type, zone marks, failed streams and unknown
// kinds. A feed answers 0 or -2, hits score 1..100, and after the hits are
// taken the next document starts clean.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fulltext/query/prf_internal.h"
#include "fulltext/query/profile.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Decodes the input as a series of operations, each adding one token kind and one payload pointer
// to a Stream, and feeds that stream to a fixed profile through the TokenReader callback. The
// profile is built on the first call and shared by all later inputs, so state left behind by one
// document would show in the next. Hits are taken after every feed, even a failed one, and the
// final check on the profile's state relies on that.
const char* const kVocabulary[] = {"apple",   "Apple", "banana", "x",   "y",
                                   "running", "sing",  "title",  "New", "york"};
// The words and zone names overlap with kVocabulary and kZones, so that short streams can reach
// hits. Several queries use the same words, "x" and "y" above all.
const char* const kQueries[] = {
    R"("apple")",
    R"("Apple"/Case)",
    R"('running')",
    R"(@banana@)",
    R"(%*ing%)",
    R"(%a*%/Case)",
    R"((Near/5 "x", "y"))",
    R"((Near "x", "y", "apple"))",
    R"((Near/Order/40 "y", "x"))",
    R"((Phrase "new", "york"))",
    R"((Sentence/Order "apple", "banana"))",
    R"((Paragraph "x", (Any "y", "sing")))",
    R"(title:(Accrue "x", 30"y"))",
    R"(body:"apple")",
    R"((And [title = "x"], [n > "5"], !"banana"))",
    R"((Or [d >= "1/1/2000"], [f < "2.5"], [t Starts "ap"]))",
    R"((Sum 20"x", 30"y", "z"))",
    R"((Product "x"/Many, "y"))",
    R"((YesNo "sing"))",
    R"((Complement "apple"))",
};

// head must stay the first member, because Next casts the TokenReader pointer back to Stream.
// kinds and data run in parallel, so each operation must push to both.
struct Stream {
  TokenReader head;
  std::vector<int> kinds;
  std::vector<const void*> data;
  size_t at;
};

// Answers -1 once the stream is used up. A stored kind may be negative too, so the feed can see a
// failure before the real end.
int Next(Gsv*, TokenReader* r) {
  auto* s = reinterpret_cast<Stream*>(r);
  if (s->at >= s->kinds.size()) return -1;
  r->data = s->data[s->at];
  return s->kinds[s->at++];
}

// The queries are fixed, so one that cannot be added is an error here and aborts, whereas a failed
// PrfCreate only gives null.
Prf* Profile(Gsv* gsv) {
  Prf* p = nullptr;
  if (PrfCreate(gsv, nullptr, &p, -1, nullptr) != 0) return nullptr;
  for (const char* q : kQueries) {
    PrfQuery* h = nullptr;
    if (PrfQueryAdd(p, &h, kPrfLanguage, q, 0) != 0) std::abort();
  }
  // Attribute types as a field-definition table would give them.
  const struct {
    const char* name;
    int type;
  } types[] = {{"n", 16}, {"d", 48}, {"f", 64}};
  // Adding the queries comes first, since it creates the attributes and their tests. Each test
  // value is then parsed again from its kept text, to match the type just set.
  for (const auto& t : types) {
    if (FtabAttr* a = FtabLookup(p, t.name)) {
      a->type = t.type;
      for (FtabTest* test = a->tests; test != nullptr; test = test->next) {
        ValueParse(gsv, t.type, &test->value, test->value_text);
      }
    }
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  static Prf* prf = Profile(gsv);
  if (prf == nullptr) return 0;
  static const char* const kAttrs[] = {"title", "n", "d", "f", "t", "other"};
  static const char* const kZones[] = {"title", "body", "other"};
  Stream s{{kReaderTokenList, nullptr, nullptr, Next, nullptr}, {}, {}, 0};
  std::vector<std::string> texts;
  std::vector<std::vector<intptr_t>> words;
  // s.data keeps raw pointers into these strings, and a reallocation would move short ones and
  // leave the pointers dangling. size + 1 is enough: each operation takes at least one byte and
  // adds at most one element to either vector.
  texts.reserve(size + 1);
  words.reserve(size + 1);
  size_t i = 0;
  // Gives 0 past the end, so an operation cut short by the input still yields a whole token.
  auto byte = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  // Makes 0 to 11 bytes: a length byte of 14 gives 2. A zero byte inside ends the text early for a
  // reader of C strings.
  auto text = [&]() -> const char* {
    const size_t n = byte() % 12;
    std::string t;
    for (size_t k = 0; k < n && i < size; k++) t += static_cast<char>(byte());
    texts.push_back(t);
    return texts.back().c_str();
  };
  while (i < size) {
    const uint8_t op = byte();
    // Four of the twelve cases give plain vocabulary words, which keeps matches frequent among the
    // odd tokens.
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
      case 3:
        s.kinds.push_back(303);
        s.data.push_back(kVocabulary[byte() % 10]);
        break;
      case 4:
        s.kinds.push_back(303);
        s.data.push_back(text());
        break;
      case 5:
        words.push_back({reinterpret_cast<intptr_t>(kVocabulary[byte() % 10]), 0, 0, byte() & 1});
        s.kinds.push_back(308);
        s.data.push_back(words.back().data());
        break;
      case 6:
        s.kinds.push_back(byte() & 1 ? 301 : 302);
        s.data.push_back(nullptr);
        break;
      case 7: {
        const char* name = kAttrs[byte() % 6];
        const bool has_text = byte() & 1;
        // The signed byte gives -128000 to 127000 in steps of 1000; 0xFF becomes -1000.
        const long number = static_cast<int8_t>(byte()) * 1000L;
        const char* value = has_text ? text() : nullptr;
        words.push_back({reinterpret_cast<intptr_t>(name), number, static_cast<intptr_t>(byte() % 8),
                         reinterpret_cast<intptr_t>(value)});
        s.kinds.push_back(340);
        s.data.push_back(words.back().data());
        break;
      }
      case 8:
        // The second slot is 0 or 1 at random, so marks need not pair up and a zone may still be
        // open when the stream ends.
        words.push_back({reinterpret_cast<intptr_t>(kZones[byte() % 3]), byte() & 1, 0, 0});
        s.kinds.push_back(341);
        s.data.push_back(words.back().data());
        break;
      case 9:
        s.kinds.push_back(257 + (byte() & 1));
        s.data.push_back(nullptr);
        break;
      case 10:
        // Gives -1 to -4: a byte of 6 leaves 2, then -3.
        s.kinds.push_back(-static_cast<int>(byte() % 4) - 1);
        s.data.push_back(nullptr);
        break;
      default:
        // Covers 256 to 511, which includes kinds that normally carry data: a byte of 47 gives 303
        // with a null payload.
        s.kinds.push_back(256 + byte());
        s.data.push_back(nullptr);
        break;
    }
  }
  const int r = PrfDocFeed(prf, &s.head, 0);
  if (r != 0 && r != -2) std::abort();
  PrfQuery* hits = nullptr;
  if (PrfHitsGet(prf, &hits) != 0) std::abort();
  // A failed document must not report hits, even if queries matched before the failure.
  if (r != 0 && hits != nullptr) std::abort();
  for (PrfQuery* h = hits; h != nullptr; h = PrfQueryNext(h)) {
    if (PrfQueryScore(h) <= 0 || PrfQueryScore(h) > 100) std::abort();
  }
  if (prf->candidates != nullptr || prf->failed) std::abort();
  return 0;
}
