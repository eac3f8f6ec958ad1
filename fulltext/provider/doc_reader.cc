// Document readers, style records, text streams and the filter cache.
#include "fulltext/provider/doc_reader.h"

#include "fulltext/collection/part_jobs.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include <cstring>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/conv_filter.h"
#include "fulltext/collection/zone_filter.h"
#include "fulltext/collection/zone_format.h"
#include "fulltext/provider/dispatch_field.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/charmap.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/char_filter.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/dlst_state.h"
#include "fulltext/storage/generic_sdb.h"

namespace {

constexpr int kColourReader = 56;
// The key is both the XOR mask and the end mark. Only a zero byte scrambles to 0xA7 itself, and a
// C string has none inside, so the mark cannot turn up within a text.
constexpr uint8_t kScrambleKey = 0xA7;
constexpr int32_t kNameMax = 257;

// Shared by all sessions. With nothing installed the members are null, which is why the readers
// test parse, free and kind before calling them.
ZoneSpecHooks g_zone{};

// A cached filter reader under its filter name. Releasing it clears in_use but keeps the reader,
// so the next request for that name finds its filter already set up.
struct FilterSlot {
  TokenReader* reader;
  char* name;
  int in_use;
};

// The task's style hooks and filter cache (the engine runs one task a thread).
struct ReaderTask {
  Gsv* owner;
  FilterSlot slots[kFilterCacheSlots];
  StyleCallback style;
  void* style_value;
  int (*session_style)(Gsv*, void*);
  void* session_user;
  DocReaderFactory factory;
  void* factory_value;
};
ReaderTask g_task{};

// A call with another session starts the record over, with no callbacks, factory or cached
// readers. What a session set here therefore holds only until a different session comes through.
ReaderTask& Task(Gsv* gsv) {
  if (g_task.owner != gsv) g_task = ReaderTask{gsv, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return g_task;
}

char* Dup(Gsv* gsv, const char* text) { return HEAP_strdup(gsv, gsv->heap, text, kColourReader); }

// ---------------------------------------------------------------------------
// Text streams.

struct TextStream {
  // The head has to stay the first member: callers hold a TokenReader pointer, and each function
  // casts it back to the whole record. The other reader records here rely on the same layout.
  TokenReader head;
  const char* text;
  int32_t length;  // -1: up to the scramble key
  char* owned;
  int32_t at;
  bool scrambled;
};

int TextNext(Gsv*, TokenReader* r) {
  auto* t = reinterpret_cast<TextStream*>(r);
  if (t->scrambled) {
    const uint8_t c = static_cast<uint8_t>(t->text[t->at]);
    // The place is not moved past the key, so further calls keep answering -1 until a reset.
    if (c == kScrambleKey) return -1;
    t->at++;
    return c ^ kScrambleKey;
  }
  if (t->at >= t->length) return -1;
  return static_cast<uint8_t>(t->text[t->at++]);
}
int TextReset(Gsv*, TokenReader* r, void*) {
  reinterpret_cast<TextStream*>(r)->at = 0;
  return 0;
}
void TextDestroy(Gsv* gsv, TokenReader* r) {
  auto* t = reinterpret_cast<TextStream*>(r);
  // Set only for a text the stream copied or took over; a borrowed text leaves it null and stays
  // with the caller.
  HEAP_freeif(gsv, t->owned);
  HEAP_free(gsv, gsv->heap, t);
}

// ---------------------------------------------------------------------------
// The built-in document reader.

struct DocReader {
  // After a successful reset at most one of inner and zone is set: zone when a specification puts
  // the document together, inner when the plain "DOC" text is read.
  TokenReader head;
  TokenReader* inner;
  char* format_file;  // the document format file loaded
  void* config;       // its configuration
  Dlst* list;
  int32_t row;
  ZoneStream* zone;  // the document through its ".dft" specification
};

// Forgets the document format loaded for an earlier document.
void FormatDrop(Gsv* gsv, DocReader* d) {
  // The configuration is an untyped pointer here, so it goes back to the hook set whose parser
  // made it.
  if (d->config != nullptr && g_zone.free != nullptr) g_zone.free(gsv, d->config);
  d->config = nullptr;
  HEAP_freeif(gsv, d->format_file);
  d->format_file = nullptr;
}

// Ends what the last reset opened and nulls both pointers, so it can run again before the next
// reset. The loaded format is left alone because the next document may use it too.
void InnerClose(Gsv* gsv, DocReader* d) {
  if (d->inner != nullptr) d->inner->destroy(gsv, d->inner);
  d->inner = nullptr;
  ZoneStreamClose(gsv, d->zone);
  d->zone = nullptr;
}

// The document list as a ".dft" specification's zone stream reads it.
int DftType(Gsv* gsv, void* list, int32_t row, const char* field) {
  const int kind = DlstFieldKind(gsv, static_cast<Dlst*>(list), row, field, 0);
  // Three answers come out: a negative kind becomes 0, kind 4 stays 4, and the rest become 2, so
  // kind 1 is reported as 2.
  return kind < 0 ? 0 : (kind == 4 ? 4 : 2);
}
int DftText(Gsv* gsv, void* list, int32_t row, const char* field, char* out, int size) {
  if (DlstGetText(gsv, static_cast<Dlst*>(list), row, field, out, size, 0) < 0) return -2;
  // The count is bounded by the buffer, so a value that fills it without a closing zero is not
  // read past its end.
  return static_cast<int>(strnlen(out, static_cast<size_t>(size)));
}
// A field's location: a dispatch field's file name, or the gateway stream's
// name for a field of the collection's gateway.
int DftLocation(Gsv* gsv, void* list, int32_t row, const char* field, char* out, int size) {
  if (size < 1) return -2;
  out[0] = 0;
  if (DlstReadRaw(gsv, static_cast<Dlst*>(list), row, field, out, size) != 0) return -2;
  // The raw read need not close the text. Forcing the last byte to zero keeps strlen inside the
  // buffer; with size 10 a location has at most 9 characters.
  out[size - 1] = 0;
  return static_cast<int>(std::strlen(out));
}
// A field opened as a stream, read as characters.
struct DftInStream {
  // The stream is embedded and its data member points back at this record, which is how the next
  // and close callbacks find the open field.
  CharStream stream;
  InStream* in;
};
int DftInNext(Gsv*, CharStream* s) { return InStreamGetc(static_cast<DftInStream*>(s->data)->in); }
int DftInClose(Gsv* gsv, CharStream* s) {
  auto* f = static_cast<DftInStream*>(s->data);
  // The result is kept until the record is freed, so a failed close is still reported without
  // leaking the record.
  const int rc = InStreamFree(gsv, f->in);
  HEAP_free(gsv, gsv->heap, f);
  return rc;
}
// Counterpart of DftInStream for a field held in memory: it owns a copy of the bytes and releases
// it on close.
struct DftFieldStream {
  CharStream stream;
  char* text;
  int32_t length;
  int32_t at;
};
int DftStreamNext(Gsv*, CharStream* s) {
  auto* f = static_cast<DftFieldStream*>(s->data);
  // The cast keeps bytes from 0x80 up positive: 0xFF reads as 255, and -1 is left to mean the end.
  return f->at < f->length ? static_cast<uint8_t>(f->text[f->at++]) : -1;
}
int DftStreamClose(Gsv* gsv, CharStream* s) {
  auto* f = static_cast<DftFieldStream*>(s->data);
  HEAP_free_huge(gsv, gsv->heap, f->text);
  HEAP_free(gsv, gsv->heap, f);
  return 0;
}
int DftStream(Gsv* gsv, void* list, int32_t row, const char* field, CharStream** out) {
  auto* l = static_cast<Dlst*>(list);
  void* opened = nullptr;
  // Both a failed open and a success that yields no stream fall through to the stored bytes below.
  if (DlstOpenStream(gsv, l, row, field, &opened, 0) == 0 && opened != nullptr) {
    auto* in = static_cast<InStream*>(opened);
    auto* f = static_cast<DftInStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(DftInStream), kColourReader));
    // The field is already open at this point, so it has to be closed before giving up.
    if (f == nullptr) return InStreamFree(gsv, in), -2;
    *f = DftInStream{};
    f->in = in;
    f->stream.data = f;
    f->stream.next = DftInNext;
    f->stream.close = DftInClose;
    *out = &f->stream;
    return 0;
  }
  // A field without a stream of its own: its stored bytes.
  const int32_t size = DlstFieldSize(gsv, l, row, field);
  if (size < 0) return -2;
  auto* f = static_cast<DftFieldStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(DftFieldStream), kColourReader));
  if (f == nullptr) return -2;
  *f = DftFieldStream{};
  // The extra byte makes the request non-zero for an empty field. Such a field skips the raw read
  // and gives a stream that ends on its first call.
  f->text = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size) + 1, kColourReader));
  if (f->text == nullptr || (size > 0 && DlstGetRaw(gsv, l, row, field, f->text, size) < 0)) {
    if (f->text != nullptr) HEAP_free_huge(gsv, gsv->heap, f->text);
    HEAP_free(gsv, gsv->heap, f);
    return -2;
  }
  f->length = size;
  f->stream.data = f;
  f->stream.next = DftStreamNext;
  f->stream.close = DftStreamClose;
  *out = &f->stream;
  return 0;
}

int DftParse(Gsv* gsv, const char* path, void** config) {
  ZoneSpecEntry* list = nullptr;
  // The output is written only after a successful parse, so on failure the caller's pointer keeps
  // the value it had.
  if (ZoneSpecParse(gsv, path, &list) != 0) return -2;
  *config = list;
  return 0;
}
void DftFree(Gsv*, void* config) { ZoneSpecFree(static_cast<ZoneSpecEntry*>(config)); }
// A specification of a single field, with no zone or layout of its own, is
// that field read through its filter: "auto" a converted document (2),
// another filter (3), none (1); the filter name is then the field's, which
// the document views read. Anything more puts a zone stream together (4).
int DftKind(Gsv*, void* config, const char** filter) {
  const auto* e = static_cast<const ZoneSpecEntry*>(config);
  if (e != nullptr && e->next == nullptr && e->kind == kZoneEntryField && e->zone.empty() && !e->has_layout &&
      !e->has_format) {
    *filter = e->text.c_str();
    // The name handed out points into the entry's own text, so it is valid only while this
    // configuration stays loaded.
    if (e->filter.empty()) return 1;
    // Only the word before the first space decides, in either case: "Auto x" gives "Auto" and so
    // 2. Without a space, find returns npos and the whole filter is taken.
    const std::string word = e->filter.substr(0, e->filter.find(' '));
    return strcasecmp(word.c_str(), "auto") == 0 ? 2 : 3;
  }
  *filter = "dft";
  return 4;
}

// The root name of a path: its last component without its extension.
std::string RootName(const char* path) {
  std::string name = IO_basename(path);
  const size_t dot = name.rfind('.');
  // Only the last dot counts: "s/news.sty" gives "news", "a.b.sty" gives "a.b", and a name without
  // a dot is returned whole.
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Moves the reader to another document in three steps: find the format file it names, load it
// unless it is already loaded, then open either the zone stream or the "DOC" text. A null argument
// or list just closes the current document and keeps the format.
int DocReset(Gsv* gsv, TokenReader* r, void* argument) {
  auto* d = reinterpret_cast<DocReader*>(r);
  auto* arg = static_cast<DocReaderArg*>(argument);
  // This comes before any change of format, because an open zone stream was built from the
  // configuration that FormatDrop may free below.
  InnerClose(gsv, d);
  if (arg == nullptr || arg->list == nullptr) return 0;
  bool ok = false;  // the document names a format file that exists
  d->list = arg->list;
  d->row = arg->row;
  char format[kNameMax + 1] = {}, style[kNameMax + 1] = {};
  const bool has_format = DlstFieldHas(gsv, arg->list, arg->row, "DOCFORMAT") &&
                          DlstGetText(gsv, arg->list, arg->row, "DOCFORMAT", format, kNameMax, 0) >= 0;
  if (DlstFieldHas(gsv, arg->list, arg->row, "_STYLE")) {
    DlstGetText(gsv, arg->list, arg->row, "_STYLE", style, kNameMax, 0);
  }
  std::string name = format;
  // Without a usable "DOCFORMAT" the style gives the name: "_STYLE" of "s/news.sty" leads to
  // "news" and then to "news.dft". With neither, the name stays empty and no file is looked for.
  if (!has_format || name.empty()) name = style[0] != 0 ? RootName(style) : "";
  if (!name.empty()) {
    char file[kPathMax];
    std::snprintf(file, sizeof file, "%s", name.c_str());
    IO_setext(file, "dft", 0);
    // Beside the style file first, then along the style list.
    char found[kPathMax] = {};
    if (style[0] != 0 && IO_lastsep(style) >= 0) {
      // The style's folder is taken with its separator, so "s/news.sty" and "news.dft" make
      // "s/news.dft".
      const std::string path = std::string(style, static_cast<size_t>(IO_lastsep(style) + 1)) + file;
      // A path that does not fit is passed over, not cut, since a shortened path could name a
      // different file.
      if (path.size() < sizeof found) {
        std::memcpy(found, path.c_str(), path.size() + 1);
        ok = IO_access(gsv, found) != 0;
      }
    }
    // Then in the collection's style folder, then along the style list.
    if (!ok && arg->style_dir != nullptr && std::strchr(file, '/') == nullptr) {
      const std::string path = std::string(arg->style_dir) + "/" + file;
      if (path.size() < sizeof found) {
        std::memcpy(found, path.c_str(), path.size() + 1);
        ok = IO_access(gsv, found) != 0;
      }
    }
    // Reached only when neither folder had the file. A result of 0 means it was found, with its
    // path in `found`.
    if (!ok) ok = IO_findfile(gsv, nullptr, file, found, 2) == 0;
    // Documents sharing a format keep one parsed specification. The comparison is by path alone,
    // so a change to the file is not noticed while its path stays loaded.
    if (ok && (d->format_file == nullptr || std::strcmp(d->format_file, found) != 0)) {
      // The old format goes first, so a failed parse leaves no path behind and the next reset
      // tries the file again.
      FormatDrop(gsv, d);
      if (g_zone.parse != nullptr && g_zone.parse(gsv, found, &d->config) != 0) return -2;
      d->format_file = Dup(gsv, found);
      // The configuration is loaded here but has no path. The next reset either drops it for
      // naming no format or sees the null path and drops it before parsing.
      if (d->format_file == nullptr) return -2;
    }
  }
  // This document names no format: the one loaded for another is dropped.
  if (!ok) FormatDrop(gsv, d);
  // A ".dft" specification puts the document together.
  if (d->config != nullptr && g_zone.parse == DftParse) {
    // Row mapping may replace both the list and the row, so it works on a local pointer and the
    // caller's argument keeps its own.
    Dlst* list = arg->list;
    const int32_t row = DlstRowMap(gsv, &list, arg->row);
    const ZoneSource source{list, row, DftType, DftLocation, DftText, DftStream};
    return ZoneStreamNew(gsv, &d->zone, static_cast<ZoneSpecEntry*>(d->config), 0, &source) == 0 ? 0 : -2;
  }
  // The document's text ("DOC").
  if ((arg->flags & kDocReaderFormatOnly) != 0 || !DlstFieldHas(gsv, arg->list, arg->row, "DOC")) return 0;
  const int32_t size = DlstFieldSize(gsv, arg->list, arg->row, "DOC");
  // A document with empty text is not a failure: no inner reader is opened and DocNext reports the
  // end at once.
  if (size <= 0) return 0;
  auto* text =
      static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size) + 1, kColourReader));
  if (text == nullptr) return -2;
  const int got = DlstGetRaw(gsv, arg->list, arg->row, "DOC", text, size);
  if (got < 0) {
    HEAP_free_huge(gsv, gsv->heap, text);
    return -2;
  }
  // The raw bytes carry no closing zero, and the text stream below measures its text with strlen.
  text[size] = 0;
  TokenReader* inner = nullptr;
  // Mode -3 makes the stream keep its own copy, which is why the buffer can be freed right after,
  // whatever the result.
  const int rc = InStreamNewText(gsv, &inner, text, -3);
  HEAP_free_huge(gsv, gsv->heap, text);
  if (rc != 0) return -2;
  d->inner = inner;
  return 0;
}

int DocNext(Gsv* gsv, TokenReader* r) {
  auto* d = reinterpret_cast<DocReader*>(r);
  if (d->zone != nullptr) {
    const int c = ZoneStreamNext(gsv, d->zone);
    // Codes from 256 up are tokens with a value; below that the code is the character itself, and
    // an older token's value must not remain visible.
    r->data = c >= 256 ? ZoneStreamToken(d->zone) : nullptr;
    return c;
  }
  if (d->inner == nullptr) return -1;
  const int c = d->inner->next(gsv, d->inner);
  if (c < 0) {
    // The text is released as soon as it ends, without waiting for the next reset. Later calls
    // then find no inner reader and answer -1.
    InnerClose(gsv, d);
    return c;
  }
  r->data = d->inner->data;
  return c;
}

void DocDestroy(Gsv* gsv, TokenReader* r) {
  auto* d = reinterpret_cast<DocReader*>(r);
  // The stream closes before its specification is freed, the same order as in DocReset.
  InnerClose(gsv, d);
  FormatDrop(gsv, d);
  HEAP_free(gsv, gsv->heap, d);
}

// ---------------------------------------------------------------------------
// Style records.

struct StyleRecord {
  // Pairs a document reader with the style in force. Tokens come straight from the document
  // reader, which this record owns, while the style text is loaded on the side and kept as long as
  // its name stays the same.
  TokenReader head;
  TokenReader* doc;
  char* text;  // the loaded style text
  char* name;
  int32_t at;  // the control reader's place in the text
  int loads;
  int pending;
};

int StyleReset(Gsv* gsv, TokenReader* r, void* argument) {
  auto* s = reinterpret_cast<StyleRecord*>(r);
  auto* arg = static_cast<DocReaderArg*>(argument);
  char name[kNameMax + 2] = {};
  // A style given by the caller wins over the document's "_STYLE" field. With neither the name
  // stays empty, which is remembered like any other name but loads nothing.
  if (arg != nullptr && arg->style != nullptr) {
    std::snprintf(name, sizeof name, "%s", arg->style);
  } else if (arg != nullptr && arg->list != nullptr && DlstFieldHas(gsv, arg->list, arg->row, "_STYLE")) {
    DlstGetText(gsv, arg->list, arg->row, "_STYLE", name, kNameMax + 1, 0);
  }
  if (s->name != nullptr && std::strcmp(s->name, name) == 0) {
    s->at = 0;  // the same style: rewound, not reloaded
  } else {
    HEAP_freeif(gsv, s->name);
    HEAP_freeif(gsv, s->text);
    // Both are nulled at once because a failed copy below returns early, and StyleDestroy would
    // otherwise free them a second time.
    s->name = s->text = nullptr;
    s->at = 0;
    if (name[0] != 0) {
      std::FILE* f = std::fopen(name, "rb");
      std::string text;
      // A style file that cannot be opened is not an error: the text is then empty, and it still
      // counts as a load.
      if (f != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
      }
      s->text = Dup(gsv, text.c_str());
      if (s->text == nullptr) return -2;
      s->loads++;
    }
    // The name is stored last, so a load that ran out of memory leaves it null and the next reset
    // loads the style again.
    s->name = Dup(gsv, name);
    if (s->name == nullptr) return -2;
  }
  s->pending = 0;
  // The same argument goes on to the document reader, so one reset moves both the style and the
  // document; its result decides the outcome.
  return s->doc != nullptr ? s->doc->reset(gsv, s->doc, argument) : 0;
}

int StyleNext(Gsv* gsv, TokenReader* r) {
  auto* s = reinterpret_cast<StyleRecord*>(r);
  if (s->doc == nullptr) return -1;
  const int c = s->doc->next(gsv, s->doc);
  r->data = s->doc->data;
  return c;
}

void StyleDestroy(Gsv* gsv, TokenReader* r) {
  auto* s = reinterpret_cast<StyleRecord*>(r);
  if (s->doc != nullptr) s->doc->destroy(gsv, s->doc);
  HEAP_freeif(gsv, s->text);
  HEAP_freeif(gsv, s->name);
  HEAP_free(gsv, gsv->heap, s);
}

// ---------------------------------------------------------------------------
// Filter readers.

struct FilterReader {
  // Joins the reader interface to a character stream that has a filter selected on it. `slot` ties
  // it to the task's cache and decides whether a release keeps or frees it.
  TokenReader head;
  char* name;
  CharStream stream;
  int fields;
  int slot;  // -1 when not cached
};

int FilterNext(Gsv* gsv, TokenReader* r) {
  auto* f = reinterpret_cast<FilterReader*>(r);
  if (f->stream.next == nullptr) return -1;
  const int c = f->stream.next(gsv, &f->stream);
  // A token's value is what the stream's exchange word points at.
  r->data = c >= 256 ? reinterpret_cast<const void*>(f->stream.exchange) : nullptr;
  return c;
}
// The argument is the character stream to filter. FilterReaderGet resets with null, so the caller
// has to reset again with its own source before reading.
int FilterReset(Gsv*, TokenReader* r, void* argument) {
  auto* f = reinterpret_cast<FilterReader*>(r);
  f->stream.source = static_cast<CharStream*>(argument);
  f->stream.flags = 0;
  return 0;
}
// Also used on a half-built reader: the record is zeroed when allocated, so whatever was not
// reached is still null.
void FilterFree(Gsv* gsv, TokenReader* r) {
  auto* f = reinterpret_cast<FilterReader*>(r);
  if (f->stream.close != nullptr) f->stream.close(gsv, &f->stream);
  HEAP_freeif(gsv, f->stream.filter);
  HEAP_freeif(gsv, f->name);
  HEAP_free(gsv, gsv->heap, f);
}

// ---------------------------------------------------------------------------
// Token lists.

struct ListReader {
  TokenReader head;
  // Borrowed from the caller through StyleCallbackInit and not freed with the reader.
  const ListToken* tokens;
  int count;
  int at;
};

int ListNext(Gsv*, TokenReader* r) {
  auto* l = reinterpret_cast<ListReader*>(r);
  if (l->at >= l->count) return -1;
  const ListToken& t = l->tokens[l->at++];
  r->data = t.data;
  return t.kind;
}
int ListReset(Gsv*, TokenReader* r, void*) {
  reinterpret_cast<ListReader*>(r)->at = 0;
  return 0;
}
void ListDestroy(Gsv* gsv, TokenReader* r) { HEAP_free(gsv, gsv->heap, r); }

// ---------------------------------------------------------------------------
// Index build through the task's gateways.

struct GatewayOpen {
  // The table is opened on the session and the stream on the table, so closing runs the other way:
  // stream, table, session.
  QgwSession* session;
  QgwTable* table;
  QgwStream* stream;
};

int GwOpen(Gsv* gsv, void* gateway, const char* key, void** out) {
  *out = nullptr;
  auto* g = static_cast<GatewayOpen*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayOpen), kColourReader));
  if (g == nullptr) return -2;
  *g = GatewayOpen{};
  const char* name = static_cast<const char*>(gateway);
  // The record starts zeroed, so this frees just the handles that were opened before the step that
  // failed.
  auto fail = [&]() {
    if (g->table != nullptr) QgwTableFree(gsv, g->table);
    if (g->session != nullptr) QgwSessionFree(gsv, g->session);
    HEAP_free(gsv, gsv->heap, g);
    return -2;
  };
  // Only a negative result fails here, while the table and stream calls below must return exactly
  // 0.
  if (QgwSessionNew(gsv, nullptr, &g->session, nullptr, name, nullptr, 0) < 0 || g->session == nullptr)
    return fail();
  if (QgwTableNew(gsv, g->session, &g->table, "DOCUMENTS") != 0) return fail();
  GwStreamRequest rq{};
  rq.header = {sizeof(GwStreamRequest), kSrkVersion};
  rq.field_name = "QgwFile";
  rq.key = key;
  if (QgwStreamNew(gsv, g->table, &g->stream, &rq) != 0 || g->stream == nullptr) return fail();
  *out = g;
  return 0;
}
int GwRead(Gsv* gsv, void* stream, GatewayTokenBatch** batch) {
  // Positive results are folded into 0, so the return code tells the caller only whether the read
  // failed.
  return QgwStreamRead(gsv, static_cast<GatewayOpen*>(stream)->stream, batch) < 0 ? -2 : 0;
}
int GwClose(Gsv* gsv, void* stream) {
  auto* g = static_cast<GatewayOpen*>(stream);
  // Only the stream's close can turn the result into -2; the table, the session and the record are
  // released either way.
  int rc = 0;
  if (g->stream != nullptr && QgwStreamFree(gsv, g->stream) != 0) rc = -2;
  if (g->table != nullptr) QgwTableFree(gsv, g->table);
  if (g->session != nullptr) QgwSessionFree(gsv, g->session);
  HEAP_free(gsv, gsv->heap, g);
  return rc;
}

// The build's document stream: the task's default gateway.
int BuildStyleGet(Gsv* gsv, IdxTokenStream** stream, void** style) {
  *style = nullptr;
  // The registry has to be ready before the default gateway's document stream can be made.
  if (GatewayRegistryInit(gsv) != 0) return -2;
  if (GatewayDocStreamNew(gsv, stream, nullptr) != 0) return -2;
  *style = *stream;
  return 0;
}
int BuildStyleRelease(Gsv* gsv, void* style) {
  // The style handed out by BuildStyleGet is the stream itself, so this one call releases both.
  GatewayDocStreamFree(gsv, static_cast<IdxTokenStream*>(style));
  return 0;
}

// A document that names a format, as index build reads it: the built-in
// document reader's zone stream, its tokens handed on in the gateway's
// shape (258 and 341 as words, 340 as a field with its text).
struct FormatReader {
  // Tokens are handed on through the buffers of this record, which the next token overwrites, so a
  // caller must use or copy a token before asking for another.
  TokenReader head;
  TokenReader* doc;
  intptr_t words[4];
  char name[kNameMax + 1];
  char* value;
  size_t room;
};

void CopyName(char* out, const char* text, int32_t length) {
  // Names are cut at 257 bytes and always closed, so `out` needs 258: a length of 300 copies 257
  // bytes and writes the zero at index 257. A null text or a length of 0 or less gives an empty
  // name.
  const size_t n =
      text == nullptr || length <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), kNameMax);
  if (n > 0) std::memcpy(out, text, n);
  out[n] = 0;
}

int FormatNext(Gsv* gsv, TokenReader* r) {
  auto* f = reinterpret_cast<FormatReader*>(r);
  const int c = f->doc->next(gsv, f->doc);
  r->data = nullptr;
  if (c < 256) return c;  // a character, the end or a failure
  const auto* t = static_cast<const CharToken*>(f->doc->data);
  const CharToken none{};
  // A token without a value is treated as an empty one, so the cases below need not test the token
  // pointer.
  if (t == nullptr) t = &none;
  std::memset(f->words, 0, sizeof f->words);
  r->data = f->words;
  switch (c) {
    case 258:
      f->words[0] = t->text != nullptr && t->length > 0 ? t->length : 0;
      // The word is passed by pointer, not copied; a missing text becomes "" with length 0.
      f->words[1] = reinterpret_cast<intptr_t>(t->text != nullptr ? t->text : "");
      return c;
    case 341:
      CopyName(f->name, t->text, t->length);
      f->words[0] = reinterpret_cast<intptr_t>(f->name);
      f->words[1] = t->flag & 1;
      return c;
    case 340: {
      CopyName(f->name, t->text, t->length);
      const size_t n = t->value != nullptr && t->value_length > 0 ? static_cast<size_t>(t->value_length) : 0;
      // One byte more than the value is needed for the closing zero, so a value of 9 bytes needs
      // room for 10. The buffer grows only, and shorter values reuse it.
      if (n + 1 > f->room) {
        auto* grown = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, n + 1, kColourReader));
        if (grown == nullptr) return -2;
        // The old buffer goes only after the new one exists, so on failure value and room still
        // match. Its contents are not carried over because the new value replaces them.
        if (f->value != nullptr) HEAP_free_huge(gsv, gsv->heap, f->value);
        f->value = grown;
        f->room = n + 1;
      }
      if (n > 0) std::memcpy(f->value, t->value, n);
      f->value[n] = 0;
      f->words[0] = reinterpret_cast<intptr_t>(f->name);
      f->words[3] = reinterpret_cast<intptr_t>(f->value);  // length 0: stored as text
      return c;
    }
    case 308:
      CopyName(f->name, t->text, t->length);
      f->words[0] = reinterpret_cast<intptr_t>(f->name);
      return c;
    default:  // tags, entities, layout: their text, which index build passes over
      CopyName(f->name, t->text, t->length);
      r->data = f->name;
      return c;
  }
}
// Resetting through the reader is refused: BuildFormatOpen moves it to the next document by
// resetting the inner document reader directly.
int FormatReset(Gsv*, TokenReader*, void*) { return -2; }
void FormatDestroy(Gsv* gsv, TokenReader* r) {
  auto* f = reinterpret_cast<FormatReader*>(r);
  if (f->doc != nullptr) f->doc->destroy(gsv, f->doc);
  if (f->value != nullptr) HEAP_free_huge(gsv, gsv->heap, f->value);
  HEAP_free(gsv, gsv->heap, f);
}

// Answers 0 when the document is read through its format, 1 when no specification applies, and -2
// on failure. *reader is made on the first call and reused for later documents, and it stays in
// place on an answer of 1.
int BuildFormatOpen(Gsv* gsv, IdxDocContext* ctx, TokenReader** reader) {
  auto* list = static_cast<Dlst*>(ctx->list);
  if (list == nullptr) return 1;
  auto* f = reinterpret_cast<FormatReader*>(*reader);
  if (f == nullptr) {
    f = static_cast<FormatReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(FormatReader), kColourReader));
    if (f == nullptr) return -2;
    std::memset(f, 0, sizeof *f);
    f->head = TokenReader{kReaderGateway, FormatReset, FormatDestroy, FormatNext, nullptr};
    // *reader is not yet set here, so the record can be freed without leaving the caller a
    // dangling pointer.
    if (DocReaderNew(gsv, &f->doc) != 0) return HEAP_free(gsv, gsv->heap, f), -2;
    *reader = &f->head;
  }
  char style_dir[kPathMax] = {};
  if (auto* coll = static_cast<Coll*>(GenericListCollection(list));
      coll != nullptr && coll->path != nullptr) {
    CollStylePath(coll, "dft", style_dir);
    // Only the folder of the style path is wanted. Without a separator, or with one only at the
    // start, the text becomes empty and DocReset gets no style folder.
    const int sep = IO_lastsep(style_dir);
    style_dir[sep > 0 ? sep : 0] = 0;
  }
  // The format-only flag keeps DocReset from loading the "DOC" text, which is not wanted when no
  // specification applies.
  DocReaderArg arg{list, ctx->row, nullptr, kDocReaderFormatOnly, style_dir[0] != 0 ? style_dir : nullptr};
  if (f->doc->reset(gsv, f->doc, &arg) != 0) return -2;
  return reinterpret_cast<DocReader*>(f->doc)->zone != nullptr ? 0 : 1;
}

// The zone filter's character maps: the import table of the named map.
int ZoneCharmap(Gsv* gsv, const char* name, const uint8_t** table) {
  return CmapTableGet(gsv, name, 0, table);
}

void SessionStyleSet(Gsv* gsv, int (*callback)(Gsv*, void*), void* user) {
  ReaderTask& t = Task(gsv);
  t.session_style = callback;
  t.session_user = user;
}

}  // namespace

// The hooks are copied, so the caller's structure need not last; null removes them. DocReset
// builds zone streams only while DftParse is the installed parser; with another one the
// configuration serves DocReaderKind alone.
void ZoneSpecInstall(const ZoneSpecHooks* hooks) { g_zone = hooks != nullptr ? *hooks : ZoneSpecHooks{}; }

// The length chooses how the text is held: 0 or more is an exact byte count, -1 borrows a closed
// string, -2 borrows a scrambled one, -3 copies it and -4 takes it over. On failure a -4 text
// still belongs to the caller.
int InStreamNewText(Gsv* gsv, TokenReader** out, const char* text, int32_t length) {
  *out = nullptr;
  if (text == nullptr || length < -4) return -2;
  auto* t = static_cast<TextStream*>(HEAP_alloc(gsv, gsv->heap, sizeof(TextStream), kColourReader));
  if (t == nullptr) return -2;
  *t = TextStream{{kReaderText, TextReset, TextDestroy, TextNext, nullptr}, text, length, nullptr, 0, false};
  switch (length) {
    case -1:
      t->length = static_cast<int32_t>(std::strlen(text));
      break;
    case -4:
      t->length = static_cast<int32_t>(std::strlen(text));
      // TextDestroy will free the text, so a caller using this mode must pass one from the task
      // heap and not touch it afterwards.
      t->owned = const_cast<char*>(text);
      break;
    case -3:
      t->owned = Dup(gsv, text);
      if (t->owned == nullptr) return HEAP_free(gsv, gsv->heap, t), -2;
      t->text = t->owned;
      t->length = static_cast<int32_t>(std::strlen(text));
      break;
    case -2:
      t->scrambled = true;
      break;
    default:
      break;
  }
  *out = &t->head;
  return 0;
}

// Writes strlen(text) + 1 bytes, the last being the key as end mark: "AB" (41 42) becomes E6 E5
// A7. TextNext undoes it with the same XOR.
void TextScramble(const char* text, char* out) {
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ kScrambleKey);
  out[n] = static_cast<char>(kScrambleKey);
}

int DocReaderNew(Gsv* gsv, TokenReader** out) {
  *out = nullptr;
  auto* d = static_cast<DocReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(DocReader), kColourReader));
  if (d == nullptr) return -2;
  *d = DocReader{{kReaderDocument, DocReset, DocDestroy, DocNext, nullptr},
                 nullptr,
                 nullptr,
                 nullptr,
                 nullptr,
                 0,
                 nullptr};
  *out = &d->head;
  return 0;
}

int DocReaderKind(Gsv* gsv, TokenReader* r, const char** filter) {
  auto* d = reinterpret_cast<DocReader*>(r);
  *filter = "DOC";
  // The kind is tested before the format file because the cast only holds for a reader made by
  // DocReaderNew. With no format loaded the answer is 1 and the name "DOC".
  if (r == nullptr || r->kind != kReaderDocument || d->format_file == nullptr) return 1;
  if (g_zone.kind == nullptr || d->config == nullptr) return 1;
  return g_zone.kind(gsv, d->config, filter);
}

// Hands out an idle cached reader of the same filter name, or sets up a new one. A name whose
// cached reader is busy gets a second reader, which may take a slot of its own.
int FilterReaderGet(Gsv* gsv, TokenReader** out, const char* filter) {
  *out = nullptr;
  ReaderTask& t = Task(gsv);
  for (FilterSlot& s : t.slots) {
    if (s.reader != nullptr && !s.in_use && std::strcmp(s.name, filter) == 0) {
      s.in_use = 1;
      s.reader->reset(gsv, s.reader, nullptr);
      *out = s.reader;
      return 0;
    }
  }
  auto* f = static_cast<FilterReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(FilterReader), kColourReader));
  if (f == nullptr) return -2;
  std::memset(f, 0, sizeof *f);
  f->head = TokenReader{kReaderFilter, FilterReset, FilterFree, FilterNext, nullptr};
  f->slot = -1;
  f->name = Dup(gsv, filter);
  f->stream.filter = Dup(gsv, filter);
  if (f->name == nullptr || f->stream.filter == nullptr) return FilterFree(gsv, &f->head), -2;
  int rc = FilterSelect(gsv, &f->stream);
  // The second initialiser runs only when the selection succeeded but left the stream without a
  // next function; an error from the first is not retried.
  if (rc == 0 && f->stream.next == nullptr) rc = IofilterInit(gsv, &f->stream);
  if (rc != 0 || f->stream.next == nullptr) {
    MSG_push(gsv, kMsgError, kMsgFilterNoReader, filter);
    FilterFree(gsv, &f->head);
    return -2;
  }
  // The new reader takes the first empty slot. With all slots taken, or no memory for the name, it
  // keeps slot -1: it works as usual but is freed on release.
  for (int i = 0; i < kFilterCacheSlots; i++) {
    FilterSlot& s = t.slots[i];
    if (s.reader != nullptr) continue;
    s.name = Dup(gsv, filter);
    if (s.name == nullptr) break;
    s.reader = &f->head;
    s.in_use = 1;
    f->slot = i;
    break;
  }
  f->head.reset(gsv, &f->head, nullptr);
  *out = &f->head;
  return 0;
}

void FilterReaderRelease(Gsv* gsv, TokenReader* r) {
  if (r == nullptr) return;
  auto* f = reinterpret_cast<FilterReader*>(r);
  // The source belongs to the caller and may be gone before the reader is used again, so a cached
  // reader must not keep it.
  f->stream.source = nullptr;
  if (f->slot >= 0) {
    Task(gsv).slots[f->slot].in_use = 0;
    return;
  }
  FilterFree(gsv, r);
}

int StyleFieldCount(Gsv*, TokenReader* r) {
  return r != nullptr && r->kind == kReaderFilter ? reinterpret_cast<FilterReader*>(r)->fields : 0;
}

void StyleSetCallback(Gsv* gsv, StyleCallback callback, void* value) {
  ReaderTask& t = Task(gsv);
  t.style = callback;
  t.style_value = value;
}

void DocReaderFactorySet(Gsv* gsv, DocReaderFactory factory, void* value) {
  ReaderTask& t = Task(gsv);
  t.factory = factory;
  t.factory_value = value;
}

int StyleNew(Gsv* gsv, TokenReader** out) {
  *out = nullptr;
  ReaderTask& t = Task(gsv);
  TokenReader* doc = nullptr;
  // The factory is consulted when a style record is made, so changing it does not affect records
  // that already exist.
  const int rc = t.factory != nullptr ? t.factory(gsv, t.factory_value, &doc) : DocReaderNew(gsv, &doc);
  if (rc != 0 || doc == nullptr) return -2;
  auto* s = static_cast<StyleRecord*>(HEAP_alloc(gsv, gsv->heap, sizeof(StyleRecord), kColourReader));
  // The document reader has no owner yet at this point, so it is destroyed here.
  if (s == nullptr) return doc->destroy(gsv, doc), -2;
  *s = StyleRecord{
      {kReaderStyle, StyleReset, StyleDestroy, StyleNext, nullptr}, doc, nullptr, nullptr, 0, 0, 0};
  *out = &s->head;
  return 0;
}

int StyleGet(Gsv* gsv, TokenReader** out) {
  *out = nullptr;
  ReaderTask& t = Task(gsv);
  // The task's callback has the first say and no fallback: a null reader from it counts as
  // failure.
  if (t.style != nullptr) return t.style(gsv, t.style_value, out) != 0 || *out == nullptr ? -2 : 0;
  // The session's callback receives the output pointer as its second argument. If it succeeds but
  // leaves that null, the built-in style record is used.
  if (t.session_style != nullptr && t.session_style(gsv, out) != 0) return -2;
  if (*out != nullptr) return 0;
  return StyleNew(gsv, out);
}

int StyleLoads(TokenReader* r) {
  return r != nullptr && r->kind == kReaderStyle ? reinterpret_cast<StyleRecord*>(r)->loads : 0;
}

int TokenListReaderNew(Gsv* gsv, TokenReader** out) {
  *out = nullptr;
  auto* l = static_cast<ListReader*>(HEAP_alloc(gsv, gsv->heap, sizeof(ListReader), kColourReader));
  if (l == nullptr) return -2;
  *l = ListReader{{kReaderTokenList, ListReset, ListDestroy, ListNext, nullptr}, nullptr, 0, 0};
  *out = &l->head;
  return 0;
}

// The tokens are not copied, so the array must stay in place while the reader is used. Calling it
// again refills the reader from the start; a count of 0 allows a null array and ends at once.
int StyleCallbackInit(TokenReader* r, const ListToken* tokens, int count) {
  if (r == nullptr || r->kind != kReaderTokenList || count < 0 || (count > 0 && tokens == nullptr)) return -2;
  auto* l = reinterpret_cast<ListReader*>(r);
  l->tokens = tokens;
  l->count = count;
  l->at = 0;
  return 0;
}

void OutWritersClose(Gsv* gsv) {
  for (int i = 0; i < 3; i++) {
    OutWriter* w = gsv->display[i];
    bool earlier = false;
    // Two display slots may share a writer, which must be closed once. With slots A, A, B the
    // second A matches slot 0 and is skipped, so A and B are each closed a single time.
    for (int j = 0; j < i; j++) earlier = earlier || gsv->display[j] == w;
    if (w != nullptr && !earlier) OUT_close(gsv, w);
  }
  // Cleared only after the loop, because the test for a shared writer compares the earlier slots.
  for (OutWriter*& w : gsv->display) w = nullptr;
}

namespace {

// A document's fields through the collection's gateway table, for the index
// build.
int GwFieldsRead(Gsv* gsv, void* table, GwReadRequest* request, char*** values, int* rows, int* columns,
                 void** result) {
  QgwReadResult* r = nullptr;
  // The outputs are set only after a successful read. The values stay part of the result, so the
  // caller keeps `result` and hands it to GwFieldsRelease when done with them.
  if (table == nullptr || QgwTableRead(gsv, static_cast<QgwTable*>(table), request, &r) < 0 || r == nullptr) {
    return -2;
  }
  *values = r->values;
  *rows = r->rows;
  *columns = r->columns;
  *result = r;
  return 0;
}

void GwFieldsRelease(Gsv* gsv, void* table, void* result) {
  QgwTableReadFree(gsv, static_cast<QgwTable*>(table), static_cast<QgwReadResult*>(result));
}

}  // namespace

// Connects the readers above to the layers that call them. The hook tables are static, so their
// addresses stay valid however long the receiving side holds them.
void DocReaderInstall(SessionServices* services) {
  if (services != nullptr) services->style_set = SessionStyleSet;
  static const WexStyleHooks style{BuildStyleGet, BuildStyleRelease};
  WexSetStyleHooks(&style);
  PartIndexInstall();
  PartJobsInstall();
  static const GatewayStreamHooks gateway{GwOpen, GwRead, GwClose};
  GatewayStreamInstall(&gateway);
  ZoneFilterInstall();
  ZoneCompoundInstall();
  DispatchFieldsInstall();
  ConvFilterInstall();
  ZoneCharmapInstall(ZoneCharmap);
  static const ZoneSpecHooks dft{DftParse, DftFree, DftKind};
  // From here on a format file found by DocReset is parsed as a ".dft" specification and its
  // document is read through a zone stream.
  ZoneSpecInstall(&dft);
  GatewayDocFormatInstall(BuildFormatOpen);
  static const IdxGatewayHooks fields{GwFieldsRead, GwFieldsRelease};
  IdxSetGatewayHooks(&fields);
}
