// The style hooks of benchmarks that index the Zipf corpus through a
// collection's work steps: the token stream hands out each document's words
// by its key "docN".
#ifndef BENCH_FULLTEXT_CORPUS_STREAM_H_
#define BENCH_FULLTEXT_CORPUS_STREAM_H_

#include <cstdlib>
#include <vector>

#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/query/wex.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace corpus_stream {

struct CorpusStream {
  IdxTokenStream head{Open, Next, nullptr};
  const std::vector<int32_t>* doc = nullptr;
  size_t at = 0;
  IdxToken token{};
  static int Open(Gsv* gsv, IdxTokenStream* s, IdxDocContext* ctx) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    char key[32] = {};
    if (SdbFieldRead(gsv, ctx->docs, SdbFieldFind(gsv, ctx->docs, "SrkQgwKey"), ctx->row, key,
                     sizeof key - 1) != 0) {
      return -2;
    }
    const long n = std::strtol(key + 3, nullptr, 10);
    if (n < 0 || n >= zipf_corpus::kDocs) return -2;
    c->doc = &zipf_corpus::Texts().docs[static_cast<size_t>(n)];
    c->at = 0;
    s->current = &c->token;
    return 0;
  }
  static int Next(Gsv*, IdxTokenStream* s) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    if (c->at >= c->doc->size()) return kIdxTokEnd;
    c->token.text = zipf_corpus::Texts().words[static_cast<size_t>((*c->doc)[c->at++])].c_str();
    return kIdxTokWord;
  }
};

// Installs the corpus as every document's style stream.
inline void Install() {
  static CorpusStream stream;
  static const WexStyleHooks hooks{[](Gsv*, IdxTokenStream** s, void** style) {
                                     *s = &stream.head;
                                     *style = nullptr;
                                     return 0;
                                   },
                                   [](Gsv*, void*) { return 0; }};
  WexSetStyleHooks(&hooks);
}

}  // namespace corpus_stream

#endif  // BENCH_FULLTEXT_CORPUS_STREAM_H_
