// Profile-language texts: each input is added as a query to one profile,
// evaluated over a small document and freed again. Whatever the text, the
// parse ends (no recursion: the stack is bounded) and freeing every query
// leaves the shared network empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fulltext/query/prf_internal.h"
#include "fulltext/query/profile.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct Tokens {
  TokenReader head;
  int at;
};

const char* const kWords[] = {"apple", "Apple", "banana", "x", "y", "running", "sing"};

int Next(Gsv*, TokenReader* r) {
  auto* t = reinterpret_cast<Tokens*>(r);
  static const intptr_t open[4] = {reinterpret_cast<intptr_t>("title"), 0, 0, 0};
  static const intptr_t close[4] = {reinterpret_cast<intptr_t>("title"), 1, 0, 0};
  static const intptr_t attr[4] = {reinterpret_cast<intptr_t>("title"), 0, 0,
                                   reinterpret_cast<intptr_t>("x")};
  const int i = t->at++;
  if (i == 0) return r->data = open, 341;
  if (i == 1) return r->data = attr, 340;
  if (i < 9) return r->data = kWords[i - 2], 303;
  if (i == 9) return r->data = close, 341;
  if (i == 10) return 302;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Gsv* gsv = FuzzTask();
  static Prf* prf = [&] {
    Prf* p = nullptr;
    return PrfCreate(gsv, nullptr, &p, -1, nullptr) == 0 ? p : nullptr;
  }();
  if (prf == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The text next to a query that shares its leaves.
  PrfQuery* base = nullptr;
  if (PrfQueryAdd(prf, &base, kPrfLanguage, R"((Near/5 "x", "y"))", 0) != 0) std::abort();
  PrfQuery* q = nullptr;
  const int r = PrfQueryAdd(prf, &q, kPrfLanguage, text.c_str(), 0);
  if ((r == 0) != (q != nullptr)) std::abort();
  Tokens doc{{kReaderTokenList, nullptr, nullptr, Next, nullptr}, 0};
  if (PrfDocFeed(prf, &doc.head, 0) != 0) std::abort();
  PrfQuery* hits = nullptr;
  PrfHitsGet(prf, &hits);
  for (PrfQuery* h = hits; h != nullptr; h = PrfQueryNext(h)) {
    if (PrfQueryScore(h) <= 0 || PrfQueryScore(h) > 100) std::abort();
  }
  if (q != nullptr) PrfQueryFree(prf, q);
  PrfQueryFree(prf, base);
  if (prf->ntab->comb->used != 0 || prf->ntab->link->used != 0 || prf->ntab->query->used != 0 ||
      prf->ltab->leaf->used != 0 || prf->ltab->wild_pool->used != 0 || prf->ltab->zones->entries != 0 ||
      prf->ftab->attrs != nullptr) {
    std::abort();
  }
  return 0;
}
