// Token readers: the common head of the engine's readers of document text
// (text streams, character filters, document readers, style records, gateway
// token streams), the reader over a gateway's document stream, and the
// document token stream of index build over it.
//
// A gateway hands a document out in batches of native token records; a
// batch is outside input, so its count, spacing and byte runs are checked
// before any token is read, and a batch that fails is refused with -2.
#ifndef FULLTEXT_QUERY_TOKEN_READER_H_
#define FULLTEXT_QUERY_TOKEN_READER_H_

#include <cstdint>

#include "fulltext/collection/idx_build.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/gateway.h"

// Reader kinds.
inline constexpr int32_t kReaderText = 2;
inline constexpr int32_t kReaderFilter = 3;
inline constexpr int32_t kReaderDocument = 5;
inline constexpr int32_t kReaderStyle = 6;
inline constexpr int32_t kReaderTokenList = 7;
inline constexpr int32_t kReaderGateway = 11;

struct TokenReader {
  int32_t kind;
  int (*reset)(Gsv* gsv, TokenReader* reader, void* argument);
  void (*destroy)(Gsv* gsv, TokenReader* reader);
  // A character 0..255, -1 at the end, or a token kind of 256 and above.
  int (*next)(Gsv* gsv, TokenReader* reader);
  const void* data;  // the current token's data
};

inline constexpr uint32_t kGatewayBatchMax = 65536;    // tokens of one batch
inline constexpr uint32_t kGatewayEntryMax = 4096;     // bytes between tokens
inline constexpr intptr_t kGatewayBytesMax = 1 << 24;  // bytes of one counted run

// How the query layer reaches a gateway's document streams (the provider
// installs them): open a stream for a key, read its next batch (a batch of
// count 0 ends it), close it.
struct GatewayStreamHooks {
  int (*open)(Gsv* gsv, void* gateway, const char* key, void** stream);
  int (*read)(Gsv* gsv, void* stream, GatewayTokenBatch** batch);
  int (*close)(Gsv* gsv, void* stream);
};
void GatewayStreamInstall(const GatewayStreamHooks* hooks);

// 0 when the batch can be read whole, else -2.
int GatewayBatchCheck(const GatewayTokenBatch* batch);

// A reader (kind 11) over the stream of `key` from `gateway`: its next
// operation gives the token kinds; for 258, 308, 340 and 341 the data is the
// token's words, for the others its first word. Seeking is not supported.
// 0 or -2.
int GatewayTokenReader(Gsv* gsv, TokenReader** out, void* gateway, const char* key);

// Index build's document token stream over a gateway: each document is
// opened by its "SrkQgwKey" value; counted byte runs are cut into words,
// sentence and paragraph ends by the engine's built-in tokenizer, and the
// gateway's own words, fields and zone marks pass through.
//
// A document whose fields name a document format reads through the format
// hook instead (installed by the layer that owns document readers): given
// the build's context and the reader it made for the previous document (or
// null), it answers 0 with *reader set to a reader of the document's tokens
// (characters, 258 runs as counted words, 340 and 341 as gateway words), 1
// when the document names no format, or -2. The stream frees that reader at
// its end.
using GatewayDocFormatFn = int (*)(Gsv* gsv, IdxDocContext* ctx, TokenReader** reader);
void GatewayDocFormatInstall(GatewayDocFormatFn hook);
int GatewayDocStreamNew(Gsv* gsv, IdxTokenStream** out, void* gateway);
void GatewayDocStreamFree(Gsv* gsv, IdxTokenStream* stream);

#endif  // FULLTEXT_QUERY_TOKEN_READER_H_
