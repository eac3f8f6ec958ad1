// How the engine reads a document: the built-in document reader, which
// follows a document's "DOCFORMAT" and "_STYLE" fields to its zone
// specification ("<name>.dft"); style records, which the application may
// replace through the style hooks; text streams; the cache of
// character-filter readers; a reader replaying an array of tokens; and the
// wiring of index build to the task's gateway (its document token stream).
#ifndef FULLTEXT_PROVIDER_DOC_READER_H_
#define FULLTEXT_PROVIDER_DOC_READER_H_

#include <cstdint>

#include "fulltext/query/token_reader.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/session.h"

struct Dlst;

inline constexpr int kMsgFilterNoReader = -32120;  // (filter name)
inline constexpr int kFilterCacheSlots = 8;

// The zone-specification side of the built-in reader, installed by the
// layer that parses specifications: parse a file into a configuration
// (0 or a failure), free one, and tell its kind (DocReaderKind's answer
// 2..4 and its filter name). Without it a found file is remembered by name
// only and the document field is read as it stands.
struct ZoneSpecHooks {
  int (*parse)(Gsv* gsv, const char* path, void** config);
  void (*free)(Gsv* gsv, void* config);
  int (*kind)(Gsv* gsv, void* config, const char** filter);
};
void ZoneSpecInstall(const ZoneSpecHooks* hooks);

// What a reset of the document reader or a style record names.
struct DocReaderArg {
  Dlst* list;
  int32_t row;
  const char* style;      // style records: the style name, or null for "_STYLE"
  uint32_t flags;         // kDocReaderFormatOnly
  const char* style_dir;  // the collection's style folder, searched for formats, or null
};
// Reset flag: a document without a format gets no "DOC" stream.
inline constexpr uint32_t kDocReaderFormatOnly = 0x02;

// The built-in document reader (kind 5).
int DocReaderNew(Gsv* gsv, TokenReader** out);
// 1 without a zone configuration (filter name "DOC"); 2 "auto", 3 another
// filter, 4 a configuration of its own kind; *filter is set.
int DocReaderKind(Gsv* gsv, TokenReader* reader, const char** filter);

// A text stream (kind 2): length >= 0 as given; -1 measured; -4 measured and
// owned (freed with the stream); -3 copied; -2 a scrambled stored text.
int InStreamNewText(Gsv* gsv, TokenReader** out, const char* text, int32_t length);
// Stores a text in the scrambled form mode -2 reads (out holds strlen + 1).
void TextScramble(const char* text, char* out);

// A character-filter reader (kind 3) from the task's cache of eight.
int FilterReaderGet(Gsv* gsv, TokenReader** out, const char* filter);
// Gives a filter reader back: a cached one is marked free, another freed.
void FilterReaderRelease(Gsv* gsv, TokenReader* reader);
int StyleFieldCount(Gsv* gsv, TokenReader* reader);

// Style hooks of the task.
using StyleCallback = int (*)(Gsv* gsv, void* value, TokenReader** style);
using DocReaderFactory = int (*)(Gsv* gsv, void* value, TokenReader** reader);
void StyleSetCallback(Gsv* gsv, StyleCallback callback, void* value);
void DocReaderFactorySet(Gsv* gsv, DocReaderFactory factory, void* value);
// The current style record: the callback's, else a built-in one.
int StyleGet(Gsv* gsv, TokenReader** out);
int StyleNew(Gsv* gsv, TokenReader** out);
// The number of times a style record has loaded a style text.
int StyleLoads(TokenReader* style);

// A token-list reader (kind 7) replaying `count` tokens.
struct ListToken {
  int kind;
  const void* data;
};
int TokenListReaderNew(Gsv* gsv, TokenReader** out);
int StyleCallbackInit(TokenReader* reader, const ListToken* tokens, int count);

// Closes the task's three output writers, each once, and clears them.
void OutWritersClose(Gsv* gsv);

// Connects index build (the collection jobs' too) and the gateway token
// reader to the task's gateways and fills the style slot of the session
// services.
void DocReaderInstall(SessionServices* services);

#endif  // FULLTEXT_PROVIDER_DOC_READER_H_
