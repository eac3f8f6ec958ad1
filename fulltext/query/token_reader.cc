// The gateway token reader and index build's document stream over it.
#include "fulltext/query/token_reader.h"

#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/scanner.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Turns a gateway's batches of typed tokens into the token stream that index build reads.
// GatewayNext fetches and checks batches through the installed hooks and hands out their entries
// one at a time. Above it, DocNext runs a scanner that draws its characters from DocCharTask:
// counted text is cut into words, while other tokens come back as codes and are filled in from the
// reader's data. The hooks are shared by all readers and must be installed before one is opened,
// and DocOpen has to precede the reading of each document.
constexpr int kColourReader = 55;
GatewayStreamHooks g_hooks{};
GatewayDocFormatFn g_format = nullptr;

// The head must stay the first member, because the reader's functions cast a TokenReader pointer
// straight to this type. The batch belongs to the stream and is not freed here.
struct GatewayReader {
  TokenReader head;
  void* stream;
  GatewayTokenBatch* batch;
  uint32_t next;
  bool ended;
};

// Tells the kinds whose data is the entry's own word array from the rest, where the first word is
// itself the pointer to pass on. Consumers of data depend on this split.
bool DataKind(int kind) { return kind == 258 || kind == 308 || kind == 340 || kind == 341; }

int GatewayNext(Gsv* gsv, TokenReader* r) {
  auto* g = reinterpret_cast<GatewayReader*>(r);
  for (;;) {
    if (g->ended) return -1;
    if (g->batch != nullptr && g->next < g->batch->item_count) {
      // Entries may be larger than GatewayToken, so the step is the batch's own item size; 0 means
      // the plain size. GatewayBatchCheck walks with the same rule.
      const size_t stride = g->batch->item_size != 0 ? g->batch->item_size : sizeof(GatewayToken);
      const auto* t = reinterpret_cast<const GatewayToken*>(reinterpret_cast<const char*>(g->batch->items) +
                                                            stride * g->next++);
      const int kind = t->kind;
      if (kind == -1) {
        g->ended = true;
        return -1;
      }
      r->data = DataKind(kind) ? static_cast<const void*>(&t->words[0])
                               : reinterpret_cast<const void*>(t->words[0]);
      return kind;
    }
    GatewayTokenBatch* b = nullptr;
    if (g_hooks.read == nullptr || g_hooks.read(gsv, g->stream, &b) != 0) return -2;
    if (b == nullptr || b->item_count == 0) {
      // The end is remembered, so further calls return -1 without asking the hook again.
      g->ended = true;
      return -1;
    }
    // Checked before the batch is adopted, so the code above can index entries and follow their
    // pointers without tests of its own.
    if (GatewayBatchCheck(b) != 0) return -2;
    g->batch = b;
    g->next = 0;
  }
}

// A gateway stream cannot be started over; a new reader has to be opened instead.
int GatewayReset(Gsv*, TokenReader*, void*) { return -2; }

void GatewayDestroy(Gsv* gsv, TokenReader* r) {
  auto* g = reinterpret_cast<GatewayReader*>(r);
  if (g->stream != nullptr && g_hooks.close != nullptr) g_hooks.close(gsv, g->stream);
  HEAP_free(gsv, gsv->heap, g);
}

// The document stream of index build.
struct GatewayDoc {
  IdxTokenStream head;
  void* gateway;
  TokenReader* reader;   // the document's gateway stream
  TokenReader* format;   // the format hook's reader, kept across documents
  TokenReader* current;  // the one being read
  Scanner* scanner;
  const uint8_t* run;  // the counted byte run being cut into words
  intptr_t run_left;
  int pending;  // a code read ahead of the scanner, or 0
  IdxToken token;
  char key[257];
};

Gsv* g_doc_gsv = nullptr;  // the task of the stream being read (single-threaded engine)
// Differs from -1 so that DocNext can tell a failed read from the end of the document.
constexpr int kStreamFailed = -4098;

// The scanner's characters: the bytes of counted runs; any other token of
// the gateway is handed back to the scanner as its code.
int DocCharTask(void* argument) {
  auto* d = static_cast<GatewayDoc*>(argument);
  if (d->current == nullptr) return -1;
  for (;;) {
    if (d->run_left > 0) {
      d->run_left--;
      // Bytes are unsigned, so values from 128 up do not turn into negative codes.
      return *d->run++;
    }
    const int kind = d->current->next(g_doc_gsv, d->current);
    if (kind == 258) {
      const auto* words = static_cast<const intptr_t*>(d->current->data);
      // Nothing is returned between runs, so a word split over two of them stays whole: "ca" then
      // "t" reads as c, a, t. An empty run simply leads on to the next token.
      d->run_left = words[0];
      d->run = reinterpret_cast<const uint8_t*>(words[1]);
      continue;
    }
    if (kind == -1) return -1;
    if (kind < 0) return kStreamFailed;
    // A formatted document's characters are its text; a lone character
    // token of a gateway has nothing to index.
    if (kind < 256) {
      if (d->current == d->format) return kind;
      continue;
    }
    return kind;
  }
}

int DocOpen(Gsv* gsv, IdxTokenStream* s, IdxDocContext* ctx) {
  auto* d = reinterpret_cast<GatewayDoc*>(s);
  if (d->reader != nullptr) d->reader->destroy(gsv, d->reader);
  // Cleared before anything can fail, so a failed open leaves no pointer to the destroyed reader,
  // and no bytes of the last document's run are carried over.
  d->reader = nullptr;
  d->current = nullptr;
  d->run_left = 0;
  if (d->scanner == nullptr) {
    if (ScanNew(gsv, &d->scanner) != 0 || ScanLoad(gsv, d->scanner, "") != 0) return -2;
  }
  ScanRewind(gsv, d->scanner);
  if (g_format != nullptr) {
    const int formatted = g_format(gsv, ctx, &d->format);
    if (formatted < 0) return -2;
    // The hook has three outcomes: negative fails the open, 0 means its reader supplies the
    // document, and a positive value falls through to the gateway key.
    if (formatted == 0) {
      d->current = d->format;
      return 0;
    }
  }
  const int key = SdbFieldFind(gsv, ctx->docs, "SrkQgwKey");
  // The row must lie inside the field: with 5 records, rows 0 to 4 pass and row 5 fails.
  if (key < 0 || SdbNumRecords(gsv, ctx->docs, key) <= ctx->row) return -2;
  if (SdbFieldToText(gsv, ctx->docs, key, ctx->row, d->key, sizeof d->key, 0) != 0) return -2;
  if (GatewayTokenReader(gsv, &d->reader, d->gateway, d->key) != 0) return -2;
  d->current = d->reader;
  return 0;
}

int DocNext(Gsv* gsv, IdxTokenStream* s) {
  auto* d = reinterpret_cast<GatewayDoc*>(s);
  // DocCharTask receives only the stream as its argument, so the task has to be left here before
  // the scanner runs.
  g_doc_gsv = gsv;
  for (;;) {
    const char* text = nullptr;
    const int code = ScanNextToken(gsv, d->scanner, &text, DocCharTask, d);
    d->token = IdxToken{};
    s->current = &d->token;
    switch (code) {
      case -1:
        return kIdxTokEnd;
      case kTokWord:
        // The scanner's words carry their text; a word token of the gateway
        // comes back as a bare code.
        if (text == nullptr || *text == 0) break;
        d->token.text = text;
        return kIdxTokWord;
      case kTokSentenceEnd:
        return kIdxTokSentence;
      case kTokParagraphEnd:
        return kIdxTokParagraph;
      case kTokOther:
      case kTokLineEnd:
      case kTokBlanks:
        continue;
      default:
        break;
    }
    if (code < 0) return -2;  // the gateway or the scanner failed
    // A token of the gateway itself.
    const auto* words = static_cast<const intptr_t*>(d->current->data);
    // These three codes read data as an array of words; any other code takes data itself as the
    // text pointer.
    if (code == kIdxTokField || code == kIdxTokZone || code == kIdxTokWordValues) {
      d->token.text = reinterpret_cast<const char*>(words[0]);
      if (code == kIdxTokZone) d->token.zone_flags = static_cast<uint16_t>(words[1]);
      if (code == kIdxTokField) {
        d->token.length = static_cast<int32_t>(words[2]);
        d->token.data = reinterpret_cast<const void*>(words[3]);
        d->token.value = static_cast<int32_t>(words[1]);
      }
      if (code == kIdxTokWordValues) {
        d->token.qualify = static_cast<int32_t>(words[1]);
        d->token.location = static_cast<int32_t>(words[2]);
        // Two flags share one word: bit 0 is same_position and bit 8 is values_valid, so 0x101
        // sets both and 0x100 only the second.
        d->token.same_position = static_cast<uint8_t>(words[3] & 1);
        d->token.values_valid = static_cast<uint8_t>((words[3] >> 8) & 1);
      }
    } else {
      d->token.text = static_cast<const char*>(d->current->data);
    }
    return code;
  }
}

}  // namespace

void GatewayDocFormatInstall(GatewayDocFormatFn hook) { g_format = hook; }

// The hooks are copied, so the caller's structure need not outlive the call. Null clears them,
// after which opening a reader gives -2.
void GatewayStreamInstall(const GatewayStreamHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : GatewayStreamHooks{};
}

int GatewayBatchCheck(const GatewayTokenBatch* b) {
  if (b == nullptr || b->header.size != sizeof(GatewayTokenBatch)) return -2;
  // An empty batch passes here, before its items pointer is looked at, so that pointer may be
  // null.
  if (b->item_count == 0) return 0;
  if (b->item_count > kGatewayBatchMax || b->items == nullptr) return -2;
  if (b->item_size != 0 && (b->item_size < sizeof(GatewayToken) || b->item_size > kGatewayEntryMax))
    return -2;
  const size_t stride = b->item_size != 0 ? b->item_size : sizeof(GatewayToken);
  for (uint32_t i = 0; i < b->item_count; i++) {
    const auto* t =
        reinterpret_cast<const GatewayToken*>(reinterpret_cast<const char*>(b->items) + stride * i);
    if (t->kind == 258) {
      // A run of 0 bytes may have a null pointer; a positive count needs a real one, and a
      // negative count is refused.
      const intptr_t count = t->words[0];
      if (count < 0 || count > kGatewayBytesMax || (count > 0 && t->words[1] == 0)) return -2;
    } else if ((t->kind == 303 || t->kind == 340 || t->kind == 341 || t->kind == 308) && t->words[0] == 0) {
      // A word, field or zone without its text.
      if (t->kind != 341) return -2;
    }
  }
  return 0;
}

int GatewayTokenReader(Gsv* gsv, TokenReader** out, void* gateway, const char* key) {
  *out = nullptr;
  if (g_hooks.open == nullptr) return -2;
  auto* g = static_cast<GatewayReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayReader), kColourReader));
  if (g == nullptr) return -2;
  std::memset(g, 0, sizeof *g);
  g->head = TokenReader{kReaderGateway, GatewayReset, GatewayDestroy, GatewayNext, nullptr};
  // When the hook refuses, the reader is freed directly and not through destroy, so close is not
  // called for a stream that never opened.
  if (g_hooks.open(gsv, gateway, key, &g->stream) != 0) {
    HEAP_free(gsv, gsv->heap, g);
    return -2;
  }
  *out = &g->head;
  return 0;
}

// Opens nothing yet: the zeroed members make DocOpen create the scanner on its first call. The
// gateway pointer is only kept, and GatewayDocStreamFree does not release it.
int GatewayDocStreamNew(Gsv* gsv, IdxTokenStream** out, void* gateway) {
  *out = nullptr;
  auto* d = static_cast<GatewayDoc*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayDoc), kColourReader));
  if (d == nullptr) return -2;
  std::memset(d, 0, sizeof *d);
  d->head = IdxTokenStream{DocOpen, DocNext, nullptr};
  d->gateway = gateway;
  *out = &d->head;
  return 0;
}

void GatewayDocStreamFree(Gsv* gsv, IdxTokenStream* s) {
  if (s == nullptr) return;
  auto* d = reinterpret_cast<GatewayDoc*>(s);
  // The current reader is not destroyed by itself, since it is just another pointer to one of
  // these two.
  if (d->reader != nullptr) d->reader->destroy(gsv, d->reader);
  if (d->format != nullptr) d->format->destroy(gsv, d->format);
  if (d->scanner != nullptr) ScanFree(gsv, d->scanner);
  HEAP_free(gsv, gsv->heap, d);
}
