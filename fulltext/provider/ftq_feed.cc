// The document feed: the "CAIRN" gateway's stream callbacks, which hand the
// engine a note's words, breaks, zones and fields read through the core's
// note reader and word breaker.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/storage/gateway.h"
#include "platform/cairn/kcairn.h"
#include "platform/win/byte_io.h"

// Turns notes into the token batches from which the engine builds its index. FtqFeedBind names the
// context for the calling thread, FtqFeedOpen picks the note and resets the per-document state,
// FtqFeedRead hands out batches up to an end token, and FtqFeedClose does the counting. Inside a
// read, the word breaker pulls characters from CharSource, which runs the note reader; the breaks
// that come back become tokens, zones, fields and field map entries. Tokens hold pointers into the
// context, so a batch has to be used before the next read. The checks here tie the token layouts
// to the gateway's, since batches are passed by cast.
static_assert(sizeof(FTQToken) == sizeof(GatewayToken) &&
                  offsetof(FTQToken, text) == offsetof(GatewayToken, words),
              "the feed's tokens are the gateway's");
static_assert(sizeof(FTQTokenBatch) == sizeof(GatewayTokenBatch) &&
                  offsetof(FTQTokenBatch, tokens) == offsetof(GatewayTokenBatch, items),
              "the feed's batch header is the gateway's");

namespace {

// The three 16-hex-digit parts of a catalog key, each as its two words.
bool ReadCatalogKey(const char* key, CairnId8* parts) {
  // The length is three parts of 16 digits and two colons, 3 * 16 + 2 = 50, which puts the colons
  // at 16 and 33.
  if (std::strlen(key) != 50 || key[16] != ':' || key[33] != ':') return false;
  for (int p = 0; p < 3; p++) {
    for (int w = 0; w < 2; w++) {
      char word[9] = {};
      // Parts start 17 characters apart and words 8, so the six words are at 0, 8, 17, 25, 34 and
      // 42.
      std::memcpy(word, key + p * 17 + w * 8, 8);
      char* end = nullptr;
      const unsigned long v = std::strtoul(word, &end, 16);
      // strtoul takes a leading sign or space and could still reach the end of the word, so these
      // are turned down separately.
      if (end != word + 8 || word[0] == '-' || word[0] == '+' || word[0] == ' ') return false;
      parts[p].w[w] = static_cast<uint32_t>(v);
    }
  }
  return true;
}

constexpr int16_t kTokNop = 0x100;
constexpr int16_t kTokParagraph = 0x12D;
constexpr int16_t kTokSentence = 0x12E;
constexpr int16_t kTokWord = 0x12F;
constexpr int16_t kTokPunct = 0x130;
constexpr int16_t kTokField = 0x154;
constexpr int16_t kTokZone = 0x155;
constexpr int16_t kTokEnd = -1;
// The limit is checked between events, not between tokens. One field start can add four tokens
// (zone end, gathered field, paragraph, zone start), so a batch that stood at 19 can reach 23.
constexpr int kBatchTokens = 20;
constexpr uint32_t kEndTokens = 6;  // the end of a note: map, sequence time, three title fields, end
constexpr uint16_t kMapStep = 64;
constexpr long kFeedFailed = -2;
constexpr long kFeedError = 0xFFFE;

// FtqFeedOpen is given no index context by its arguments and finds it here, so FtqFeedBind has to
// run on the same thread first. Read and close get the context back as the document pointer.
thread_local FTQIndexContext* t_bound = nullptr;

// With no note id set, each document is traced; otherwise just the note with that id.
bool DocTrace(const FTQIndexContext* ctx) {
  const FtqSettings& s = FtqSettingsOf();
  return s.debug_noteid == 0 || s.debug_noteid == ctx->reader.note_id;
}

// Adds text of the item whose zone is open to the value of its catalog
// field, as far as the value's buffer goes.
void GatherField(FTQIndexContext* ctx, const char* text, uint16_t length) {
  // One byte is held back for the terminator that AddGatheredField writes. Text beyond the buffer
  // is dropped without an error.
  const size_t n = std::min<size_t>(length, sizeof ctx->field_text - 1 - ctx->field_length);
  std::memcpy(ctx->field_text + ctx->field_length, text, n);
  ctx->field_length = static_cast<uint16_t>(ctx->field_length + n);
}

// Whether a catalog note's item fills a document field of the catalog style.
bool IsCatalogField(const char* name, uint16_t length) {
  for (const char* field : kFtqCatalogFields) {
    // The lengths are compared first because the text comparison covers just length bytes and
    // would accept a field that merely starts with the name.
    if (std::strlen(field) == length && CairnTextCompareNoCase(field, name, length) == 0) return true;
  }
  return false;
}

// A time as a catalog search reads it back: "05-Mar-97 10:20:30".
void CatalogDateText(const uint8_t* value, char* out, size_t size) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CairnTime t{};
  std::memcpy(&t, value, sizeof t);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  CairnTimeToParts(&t, &year, &month, &day, &hour, &minute, &second, nullptr);
  // A time that yields no valid month gives an empty text; the check also keeps the index into
  // kMonths in range.
  if (month < 1 || month > 12) {
    out[0] = 0;
    return;
  }
  std::snprintf(out, size, "%02d-%s-%02d %02d:%02d:%02d", day, kMonths[month - 1], year % 100, hour, minute,
                second);
}

// The first chunk of the item OfferTitle chose, as the item holds it (before
// accents are folded): up to FTQ_TITLE_MAX - 1 bytes.
void TakeTitle(FTQIndexContext* ctx, const char* text, uint16_t length) {
  const size_t n = std::min<size_t>(length, FTQ_TITLE_MAX - 1);
  std::memcpy(ctx->title, text, n);
  std::memset(ctx->title + n, 0, FTQ_TITLE_MAX - n);
  // Records the rank of the name that won, so that a later item has to be listed earlier to
  // replace it. Setting title_next to 0xFFFF then keeps the item's further chunks out of the
  // title.
  ctx->title_index = ctx->title_next;
  ctx->title_next = 0xFFFF;
}

// The next character for the word breaker (see cairn_notereader.h).
int32_t CharSource(void* context) {
  auto* ctx = static_cast<FTQIndexContext*>(context);
  CairnNoteReader& r = ctx->reader;
  const FtqSettings& s = FtqSettingsOf();
  for (;;) {
    if (ctx->chunk_left > 0) {
      // The bytes of a multibyte character go out untouched, so a zero or a low byte inside one is
      // not taken for a character of its own.
      if (ctx->multibyte_left > 0) {
        ctx->multibyte_left--;
        ctx->chunk_left--;
        return static_cast<uint8_t>(*ctx->chunk++);
      }
      const auto c = static_cast<uint8_t>(*ctx->chunk);
      // Bytes from 0x20 up stand for themselves and a zero byte becomes a space. The rest go on to
      // the character set, which decides whether they begin a longer character.
      if (c == 0 || c >= 0x20) {
        ctx->chunk++;
        ctx->chunk_left--;
        return c == 0 ? ' ' : c;
      }
      uint16_t size = 1;
      const uint16_t available = static_cast<uint16_t>(std::min<uint32_t>(ctx->chunk_left, 0xFFFF));
      if (CairnCharSize(static_cast<const CairnCharSet*>(ctx->charset), ctx->chunk, available, &size) != 0 &&
          size == 0) {
        r.status = CAIRN_ERR_BAD_ARGUMENT;
        return -2;
      }
      // Kept between 1 and the bytes left, so that a character cut off at the end of a chunk
      // cannot lead the reads past it.
      size = static_cast<uint16_t>(std::min<uint32_t>(std::max<uint16_t>(size, 1), ctx->chunk_left));
      if (size > 1) {
        // Nothing is consumed yet. For a size of 3 this call returns CAIRN_CHAR_MULTIBYTE + 3, and
        // the next three calls return the bytes.
        ctx->multibyte_left = size;
        return CAIRN_CHAR_MULTIBYTE + size;
      }
      ctx->chunk++;
      ctx->chunk_left--;
      return c;
    }
    // Reached when the chunk is used up. The chunk points into the reader's text, so the reader
    // must not run earlier.
    r.request = CAIRN_READ_NEXT;
    const int32_t event = CairnNoteReaderRun(&r);
    if (event >= 0 && event <= 0xFF) {
      ctx->text_bytes++;
      return event;
    }
    switch (event) {
      case CAIRN_READ_END:
        // -1 ends the note and -2 reports a failure; FtqFeedRead gives the same two numbers these
        // meanings.
        return -1;
      case -1:
        return -2;
      case CAIRN_READ_TEXT: {
        if (ctx->field_gather) GatherField(ctx, r.text, r.text_length);  // as the note holds it
        uint16_t len = r.text_length;
        // The title and the gathered value are taken before the folding below, which changes the
        // reader's text in place.
        if (ctx->title_next != 0xFFFF) TakeTitle(ctx, r.text, len);
        if (s.accent_sensitive == 0 && len > 0) {
          len = CairnTextConvert(CAIRN_CONVERT_FOLD_ACCENTS, r.text, len, r.text,
                                 static_cast<uint16_t>(len + 1));
        }
        ctx->text = r.text;
        ctx->text_length = len;
        ctx->chunk = r.text;
        ctx->chunk_left = len;
        ctx->text_bytes += len;
        continue;
      }
      case CAIRN_READ_PARAGRAPH:
        // Separates the entries of a gathered value: ";" in a text list, a space elsewhere.
        // Nothing is added while the value is empty, so it does not begin with a separator.
        if (ctx->field_gather && ctx->field_length > 0) {
          GatherField(ctx, ctx->item_type == CAIRN_TYPE_TEXT_LIST ? ";" : " ", 1);
        }
        ctx->text_bytes++;
        return CAIRN_BREAK_PARAGRAPH;
      case CAIRN_READ_ITEM: {
        // An item chosen as the title but without text must not pass the choice on to the next
        // item.
        ctx->title_next = 0xFFFF;
        ctx->name = r.name;
        ctx->name_length = r.name_length;
        ctx->field_number = r.field_number;
        ctx->item_type = r.item_type;
        const uint16_t t = r.item_type;
        // Decides whether the item starts a field in the map. The name, number and type stored
        // above are what FieldStart uses when the break reaches it; other items go on without a
        // break.
        const bool field = ((t == CAIRN_TYPE_TEXT || t == CAIRN_TYPE_COMPOSITE || t == CAIRN_TYPE_OBJECT) &&
                            r.entry_count != 0) ||
                           (t == CAIRN_TYPE_TEXT_LIST && r.entry_count > 2) || t == CAIRN_TYPE_USERID;
        if (!field) continue;
        ctx->text_bytes++;
        return CAIRN_BREAK_FIELD;
      }
      case 0x109:
        return CAIRN_BREAK_FIELD;
      case CAIRN_READ_NUMBER:
      case CAIRN_READ_NUMBER_RANGE:
      case CAIRN_READ_TIME:
      case CAIRN_READ_TIME_RANGE: {
        // A field number beyond the item definitions is left out of the index, while an item
        // marked CAIRN_NO_FIELD is let through.
        if (r.field_number != CAIRN_NO_FIELD && r.field_number >= ctx->item_def_count) {
          if ((s.debug_index & 0x40) != 0) {
            CairnLogPrintf("NOT indexing numeric or date field %.*s\n", r.name_length, r.name);
          }
          continue;
        }
        // The name is copied and terminated because the reader gives it with a length, while the
        // field token carries a plain pointer.
        const size_t n = std::min<size_t>(r.name_length, sizeof ctx->numeric_name - 1);
        std::memcpy(ctx->numeric_name, r.name, n);
        ctx->numeric_name[n] = 0;
        std::memcpy(ctx->numeric, r.numeric, 8);
        ctx->text = r.text;
        ctx->text_length = r.text_length;
        ctx->numeric_bytes += 8;
        if ((s.debug_index & 0x40) != 0) {
          CairnLogPrintf("    %s = %.*s (DataType: 0x%x)\n", ctx->numeric_name, r.text_length, r.text,
                         r.item_type);
        }
        return CAIRN_BREAK_NUMERIC;
      }
      default:
        continue;  // 0x102 and events the feed does not use
    }
  }
}

// Clears the slot before use, as it may still hold a token of an earlier batch. There is no check
// against the size of the array, so callers have to leave room.
FTQToken& AddToken(FTQIndexContext* ctx, int16_t kind) {
  FTQToken& t = ctx->tokens[ctx->batch.count++];
  t = FTQToken{};
  t.kind = kind;
  return t;
}

// The token keeps the pointer and not the text, so name has to stay unchanged until the engine has
// read the batch.
void AddZone(FTQIndexContext* ctx, const char* name, int end) {
  FTQToken& t = AddToken(ctx, kTokZone);
  t.text = reinterpret_cast<intptr_t>(name);
  t.zone_flag = end;
}

void AddField(FTQIndexContext* ctx, const char* name, const void* data, uint32_t length) {
  FTQToken& t = AddToken(ctx, kTokField);
  t.text = reinterpret_cast<intptr_t>(name);
  t.length = length;
  t.data = reinterpret_cast<intptr_t>(data);
}

// The value gathered for the open zone's catalog field, as a field of the
// item's name.
void AddGatheredField(FTQIndexContext* ctx, const char* name) {
  // Does nothing unless the open zone was collecting a value. Clearing the flag first means that a
  // value is handed out once.
  if (!ctx->field_gather) return;
  ctx->field_gather = 0;
  ctx->field_text[ctx->field_length] = 0;
  AddField(ctx, name, ctx->field_text, 0);
}

void CloseZone(FTQIndexContext* ctx) {
  if (!ctx->zone_open) return;
  // FieldStart writes the next item's name into zone_name in the same batch, so the end token
  // needs a copy of the old name to point to.
  std::memcpy(ctx->closing_zone, ctx->zone_name, sizeof ctx->zone_name);
  AddZone(ctx, ctx->closing_zone, 1);
  AddGatheredField(ctx, ctx->closing_zone);
  ctx->zone_open = 0;
  if ((FtqSettingsOf().debug_lex & 0x01) != 0 && DocTrace(ctx)) {
    CairnLogPrintf("Word # %ld: <EndZone>\n", static_cast<long>(ctx->word));
  }
}

// Offers the current text item as the title: the earliest-listed title name
// wins. The title is the start of the item's text, taken from its first
// chunk as the note reader hands it over (TakeTitle).
void OfferTitle(FTQIndexContext* ctx) {
  const FtqSettings& s = FtqSettingsOf();
  // With the default list, Subject has rank 1 and WindowTitle rank 0: a WindowTitle met later
  // replaces the Subject, but a Title of rank 2 does not. The search stops at the first listed
  // name that matches, whether or not it wins.
  for (uint16_t i = 0; i < s.title_count; i++) {
    if (s.title_lengths[i] != ctx->name_length) continue;
    if (CairnTextCompareNoCase(s.title_names + s.title_offsets[i], ctx->name, ctx->name_length) != 0)
      continue;
    if (i < ctx->title_index) ctx->title_next = i;
    return;
  }
}

// The paragraph index counts at most 255 sentences of 255 words: the index
// build then goes on in the next sentence and paragraph, and the field map's
// paragraph numbers follow it.
constexpr uint16_t kMaxSentenceItems = 255;
// Serves both for a sentence break and for a sentence that has grown too long. It adds no token
// and leaves the word position alone; what it keeps right is the paragraph number that FieldStart
// can write into the map.
void NextSentence(FTQIndexContext* ctx) {
  ctx->sentence++;
  ctx->sentence_words = 0;
  if (ctx->sentence > kMaxSentenceItems) {
    ctx->paragraph++;
    ctx->sentence = 0;
  }
}

// A field start: records it in the field map at a word position divisible
// by 64 (or by paragraph with option 0x0010) and opens the item's zone.
// Returns 1 when the batch ends, 0 when it goes on, kFeedError on failure.
long FieldStart(FTQIndexContext* ctx) {
  const FtqSettings& s = FtqSettingsOf();
  ctx->paragraph++;
  ctx->sentence = ctx->sentence_words = 0;
  ctx->word++;
  const bool by_paragraph = (ctx->options & 0x0010) != 0;
  // A position off the 64 grid is filled with paragraph breaks. The first field of a note gets
  // word 2, so pad becomes 62; each pass then adds a paragraph and a word until word 64, which is
  // stored as 64 >> 6 = 1. This can take several batches, and pad in the context carries it across
  // reads.
  if (!by_paragraph && ctx->word % 64 != 0) {
    ctx->pad = 64 - ctx->word % 64;
    AddToken(ctx, kTokParagraph);
    return 0;
  }
  ctx->pad = 0;
  // The block is unlocked for the resize and locked again, since it may move. At 64 entries it
  // grows from 8 + 4 * 64 = 264 to 520 bytes. If the resize fails, the old block is locked again
  // so that FtqFeedFree still finds it in order.
  if (ctx->map_used == ctx->map_capacity) {
    const uint32_t bigger = 8 + 4u * (ctx->map_capacity + kMapStep);
    CairnMemUnlock(ctx->map_handle);
    ctx->map = nullptr;
    const bool grown = CairnMemRealloc(ctx->map_handle, bigger) == 0;
    ctx->map = static_cast<uint8_t*>(CairnMemLock(ctx->map_handle));
    if (!grown || ctx->map == nullptr) return kFeedError;
    ctx->map_capacity = static_cast<uint16_t>(ctx->map_capacity + kMapStep);
  }
  // After a header of 8 bytes, an entry is a 16-bit position and a 16-bit field number. Positions
  // rise as fields are appended, which FTQFieldMapLookup relies on.
  uint8_t* entry = ctx->map + 8 + 4 * ctx->map_used++;
  kro::PutLe16(entry, by_paragraph ? ctx->paragraph : static_cast<uint16_t>(ctx->word >> 6));
  kro::PutLe16(entry + 2, ctx->field_number);
  if ((s.debug_lex & 0x01) != 0 && DocTrace(ctx)) {
    if (by_paragraph) {
      CairnLogPrintf("Field %.*s (field # %u) begins at paragraph %u\n", ctx->name_length, ctx->name,
                     ctx->field_number, ctx->paragraph);
    } else {
      CairnLogPrintf("Field %.*s (field # %u) begins at word %lu\n", ctx->name_length, ctx->name,
                     ctx->field_number, static_cast<unsigned long>(ctx->word));
    }
  }
  if (ctx->item_type == CAIRN_TYPE_TEXT) OfferTitle(ctx);
  // The old zone has to be closed before zone_name and the gathering flag are set for the new
  // item.
  CloseZone(ctx);
  AddToken(ctx, kTokParagraph);
  const size_t n = std::min<size_t>(ctx->name_length, 255);
  std::memcpy(ctx->zone_name, ctx->name, n);
  ctx->zone_name[n] = 0;
  AddZone(ctx, ctx->zone_name, 0);
  ctx->zone_open = 1;
  // A catalog note's summary, restriction, categories and dates become the
  // values of the catalog style's fields as well as words of their zones.
  ctx->field_gather = ctx->catalog != 0 && IsCatalogField(ctx->name, ctx->name_length) ? 1 : 0;
  ctx->field_length = 0;  // the text is kept until the batch that hands it over has been read
  if ((s.debug_lex & 0x01) != 0 && DocTrace(ctx)) {
    CairnLogPrintf("Word # %ld: <StartZone>\n", static_cast<long>(ctx->word));
  }
  // Ending the batch here lets the engine read the old zone's gathered value before new text is
  // written over it.
  return 1;
}

void EndOfNote(FTQIndexContext* ctx) {
  const FtqSettings& s = FtqSettingsOf();
  const bool by_paragraph = (ctx->options & 0x0010) != 0;
  // The header holds the number of entries, the kind of position (1 for paragraphs, 2 for words),
  // the shift that turns a stored position back into a real one, and a zero.
  kro::PutLe16(ctx->map, ctx->map_used);
  kro::PutLe16(ctx->map + 2, by_paragraph ? 1 : 2);
  kro::PutLe16(ctx->map + 4, by_paragraph ? 0 : 6);
  kro::PutLe16(ctx->map + 6, 0);
  if ((s.debug_index & 0x04) != 0) {
    // The definitions are locked just for the dump, which prints empty names without them.
    const void* defs = ctx->item_defs != 0 ? CairnMemLock(ctx->item_defs) : nullptr;
    FtqFieldMapDump(ctx->map, ctx->reader.note_id, defs);
    if (defs != nullptr) CairnMemUnlock(ctx->item_defs);
  }
  // Points at the map itself, which stays unchanged until the next FtqFeedOpen starts it again.
  AddField(ctx, "_CAIRN_FIELDPARA", ctx->map, 8 + 4u * ctx->map_used);
  AddField(ctx, "_SEQUENCE_TIME", &ctx->reader.sequence_time, 8);
  // The title and date fields go to indexes of this format and later ones. Their lengths include
  // the terminator.
  if (ctx->format >= 0x50000) {
    AddField(ctx, "RLK_QUARRY_TITLE", ctx->title, static_cast<uint32_t>(std::strlen(ctx->title) + 1));
    AddField(ctx, "RLK_QUARRY_DATE", ctx->created, static_cast<uint32_t>(std::strlen(ctx->created) + 1));
    AddField(ctx, "RLK_QUARRY_REV_DATE", ctx->revised, static_cast<uint32_t>(std::strlen(ctx->revised) + 1));
  }
  AddToken(ctx, kTokEnd);
}

// Prints the text of word, field and zone tokens as a string, so those pointers have to be
// terminated and still valid when this runs.
void DumpBatch(const FTQIndexContext* ctx) {
  for (uint32_t i = 0; i < ctx->batch.count; i++) {
    const FTQToken& t = ctx->tokens[i];
    const auto* text = reinterpret_cast<const char*>(t.text);
    switch (t.kind) {
      case kTokNop:
        CairnLogPrintf("Token %u: nop\n", i);
        break;
      case kTokEnd:
        CairnLogPrintf("Token %u: eof\n", i);
        break;
      case kTokParagraph:
        CairnLogPrintf("Token %u: para.\n", i);
        break;
      case kTokSentence:
        CairnLogPrintf("Token %u: sent.\n", i);
        break;
      case kTokWord:
        CairnLogPrintf("Token %u: Word '%s'\n", i, text);
        break;
      case kTokPunct:
        CairnLogPrintf("Token %u: punct.\n", i);
        break;
      case kTokField:
        CairnLogPrintf("Token %u: Field '%s' (%u bytes) \n", i, text, static_cast<unsigned>(t.length));
        break;
      case kTokZone:
        CairnLogPrintf("Token %u: Zone '%s' %s", i, text, t.zone_flag ? "ended\n" : "started\n");
        break;
      default:
        CairnLogPrintf("Token %u: INVALID TOKEN\n", i);
        break;
    }
  }
}

}  // namespace

void FtqFeedBind(FTQIndexContext* context) { t_bound = context; }

// Ends the feed's hold on a context: the map goes, and a note left open by a failed read is
// closed. With the handle and flags cleared, a second call does nothing, and a later FtqFeedOpen
// allocates again.
void FtqFeedFree(FTQIndexContext* ctx) {
  if (ctx->map_handle != 0) {
    // The map is null when FieldStart could not lock it again after a resize; the block is then
    // not locked and is just freed.
    if (ctx->map != nullptr) CairnMemUnlock(ctx->map_handle);
    CairnMemFree(ctx->map_handle);
  }
  ctx->map_handle = 0;
  ctx->map = nullptr;
  ctx->feed_created = 0;
  if (ctx->note_open) {
    ctx->reader.request = CAIRN_READ_CLOSE;
    CairnNoteReaderRun(&ctx->reader);
    ctx->note_open = 0;
  }
}

long FtqFeedOpen(intptr_t, intptr_t, intptr_t out, intptr_t request) {
  FTQIndexContext* ctx = t_bound;
  const auto* rq = reinterpret_cast<const GwStreamRequest*>(request);
  if (ctx == nullptr || rq == nullptr || rq->key == nullptr) return kFeedFailed;
  const FtqSettings& s = FtqSettingsOf();
  // Done once for a context. The map block is kept from note to note at the size it has grown to.
  if (!ctx->feed_created) {
    ctx->charset = CairnCharSetCurrent();
    if (CairnMemAlloc(0x4F08, 8 + 4 * kMapStep, &ctx->map_handle) != 0) return kFeedFailed;
    ctx->map = static_cast<uint8_t*>(CairnMemLock(ctx->map_handle));
    ctx->map_capacity = kMapStep;
    ctx->feed_created = 1;
  }
  // The status in the reader lets the caller tell an abort from other failures, which return the
  // same kFeedFailed.
  if (CairnInterruptCheck() != 0 || FTQAbortRequested()) {
    ctx->reader.status = kFtqOpenAborted;
    return kFeedFailed;
  }
  if (ctx->note_open) {  // a document the engine did not close
    ctx->reader.request = CAIRN_READ_CLOSE;
    CairnNoteReaderRun(&ctx->reader);
    ctx->note_open = 0;
  }
  ctx->skipped = 0;
  // Words are counted from 1, and the first break raises this to 2.
  ctx->word = 1;
  ctx->chunk = nullptr;
  ctx->chunk_left = 0;
  ctx->pad = 0;
  ctx->multibyte_left = 0;
  ctx->title[0] = 0;
  ctx->created[0] = 0;
  ctx->revised[0] = 0;
  ctx->zone_open = 0;
  ctx->zone_name[0] = 0;
  ctx->paragraph = 0;
  ctx->sentence = 0;
  ctx->sentence_words = 0;
  ctx->map_used = 0;
  // 0xFFFF is a rank behind each listed name, so the first title item with text is accepted
  // whatever its place in the list.
  ctx->title_index = 0xFFFF;
  ctx->field_gather = 0;
  ctx->field_length = 0;
  ctx->end_due = 0;
  ctx->title_next = 0xFFFF;
  ctx->text_bytes = 0;
  ctx->numeric_bytes = 0;
  if (CairnWordBreakerReset(&ctx->breaker) != 0) return kFeedFailed;
  char* end = nullptr;
  unsigned long id = 0;
  bool same = false;
  if (ctx->catalog) {
    // "<database id>:<universal id, first half>:<second half>", 16 hex
    // digits each; the note is found by its universal id.
    CairnId8 parts[3];
    if (!ReadCatalogKey(rq->key, parts)) return kFeedFailed;
    // Compared with the key of the document before, so this has to come ahead of the assignments
    // below that replace it.
    same = ctx->docs_indexed > 0 && std::memcmp(&parts[0], &ctx->catalog_db_id, 8) == 0 &&
           std::memcmp(&parts[1], &ctx->oid_parts[0], 8) == 0 &&
           std::memcmp(&parts[2], &ctx->oid_parts[1], 8) == 0;
    ctx->catalog_db_id = parts[0];
    ctx->oid_parts[0] = parts[1];
    ctx->oid_parts[1] = parts[2];
    CairnUnid unid{parts[1], parts[2]};
    CairnNoteId found = 0;
    // A universal id without a note leaves the id at 0, and the reader's open then decides what
    // happens.
    if (STODbGetNoteInfoByUNID(ctx->db2, &unid, &found, nullptr, nullptr, nullptr) != 0) found = 0;
    id = found;
  } else {
    // The ordinary key is a hexadecimal note id, so "1A2" is note 418. An empty key, trailing
    // characters or a value over 32 bits are refused.
    id = std::strtoul(rq->key, &end, 16);
    if (end == rq->key || *end != 0 || id > 0xFFFFFFFFul) return kFeedFailed;
    same = ctx->docs_indexed > 0 && ctx->last_note == static_cast<CairnNoteId>(id);
  }
  ctx->reader.note_id = static_cast<CairnNoteId>(id);
  if (same) {
    // A re-read of the document just closed counts once.
    ctx->total_text_bytes -= ctx->last_text_bytes;
    ctx->total_numeric_bytes -= ctx->last_numeric_bytes;
    // FtqFeedClose will count the document again. After 5 documents a re-read goes down to 4 here
    // and back to 5 there; the byte totals follow the same way.
    ctx->docs_indexed--;
  }
  if (((s.debug_index & 0x02) != 0 || (s.debug_lex & 0x01) != 0) && DocTrace(ctx)) {
    CairnLogPrintf("Start indexing document 0x%lX (%lu text bytes indexed)\n", id,
                   static_cast<unsigned long>(ctx->total_text_bytes));
  }
  ctx->reader.request = CAIRN_READ_OPEN;
  if (CairnNoteReaderRun(&ctx->reader) != 0) {
    // The listed statuses concern this one note: it is skipped, with a log entry unless it was
    // deleted or not found, and indexing goes on. Another status fails the open.
    switch (ctx->reader.status) {
      case 0x207:
      case 0x214:
      case 0x226:
      case 0x227:
      case 0x23F:
      case 0x240:
      case 0x243:
      case 0x244:
      case 0x273:
        CairnLogEvent(CAIRN_MSG_FT_NOTE_SKIPPED, 0, 0, static_cast<int>(ctx->reader.status),
                      static_cast<int>(ctx->reader.note_id), ctx->index_dir);
        ctx->skipped = 1;
        break;
      case CAIRN_ERR_NOTE_DELETED:
      case CAIRN_ERR_NOTE_NOT_FOUND:
        ctx->skipped = 1;
        break;
      default:
        return kFeedFailed;
    }
  }
  // Set for a skipped note too, so that FtqFeedClose closes the reader and counts the document.
  ctx->note_open = 1;
  *reinterpret_cast<void**>(out) = ctx;
  return 0;
}

long FtqFeedRead(intptr_t, intptr_t document, intptr_t out) {
  auto* ctx = reinterpret_cast<FTQIndexContext*>(document);
  if (ctx == nullptr || out == 0) return kFeedFailed;
  const FtqSettings& s = FtqSettingsOf();
  // The engine gets a pointer to this header, so starting a batch makes the previous one invalid.
  ctx->batch = FTQTokenBatch{sizeof(FTQTokenBatch), 0x0120, sizeof(FTQToken), 0, ctx->tokens};
  *reinterpret_cast<FTQTokenBatch**>(out) = &ctx->batch;
  // A skipped note is a document without content: the end token alone, without the field map or
  // the closing fields.
  if (ctx->skipped) {
    AddToken(ctx, kTokEnd);
    return 0;
  }
  // The previous batch had no room for the closing tokens, so they make up a batch of their own.
  // The word breaker is not run again after its end.
  if (ctx->end_due) {
    ctx->end_due = 0;
    EndOfNote(ctx);
    if ((s.debug_lex & 0x02) != 0) DumpBatch(ctx);
    return 0;
  }
  const bool lex = (s.debug_lex & 0x01) != 0 && DocTrace(ctx);
  bool ended = false;
  while (!ended && ctx->batch.count < kBatchTokens) {
    // While padding is due, field breaks are made up here and the breaker is not called, so the
    // real field waits until its position is on the grid.
    const int32_t event = ctx->pad > 0 ? CAIRN_BREAK_FIELD : CairnWordBreak(&ctx->breaker, CharSource, ctx);
    if (ctx->pad > 0) ctx->pad--;
    switch (event) {
      case CAIRN_BREAK_FIELD: {
        const long r = FieldStart(ctx);
        if (r == kFeedError) return kFeedError;
        ended = r == 1;
        break;
      }
      case CAIRN_BREAK_PARAGRAPH:
        AddToken(ctx, kTokParagraph);
        ctx->paragraph++;
        ctx->sentence = ctx->sentence_words = 0;
        ctx->word++;
        if (lex) CairnLogPrintf("Word # %ld: <ParaSep>\n", static_cast<long>(ctx->word));
        break;
      case CAIRN_BREAK_SENTENCE:
        AddToken(ctx, kTokSentence);
        NextSentence(ctx);
        ctx->word++;
        if (lex) CairnLogPrintf("Word # %ld: <SentenceSep>\n", static_cast<long>(ctx->word));
        break;
      case CAIRN_BREAK_WORD: {
        FTQToken& t = AddToken(ctx, kTokWord);
        // The token points at the breaker's own word buffer. The batch therefore ends with this
        // word, before the breaker runs again.
        t.text = reinterpret_cast<intptr_t>(ctx->breaker.word);
        // The index build starts a new sentence after 255 words.
        if (ctx->sentence_words > kMaxSentenceItems) NextSentence(ctx);
        ctx->sentence_words++;
        ctx->word++;
        if (lex) CairnLogPrintf("Word # %ld: '%s'\n", static_cast<long>(ctx->word), ctx->breaker.word);
        ended = true;
        break;
      }
      case CAIRN_BREAK_PUNCT:
        AddToken(ctx, kTokPunct);
        break;
      case CAIRN_BREAK_NOP:
        AddToken(ctx, kTokNop);
        break;
      case CAIRN_BREAK_NUMERIC:
        // A number or date is a field of its own and does not belong to the text zone before it.
        // The batch ends after it because the token points at numeric_name and at text the reader
        // may replace.
        CloseZone(ctx);
        if (ctx->catalog != 0 && ctx->item_type == CAIRN_TYPE_TIME &&
            std::strcmp(ctx->numeric_name, "_RevisionDate") == 0) {
          // A catalog's revision date is read back as a day-month-year text.
          CatalogDateText(ctx->numeric, ctx->revised, sizeof ctx->revised);
          // The revised text serves twice: as the value of this field and, in EndOfNote, as the
          // revision date.
          AddField(ctx, ctx->numeric_name, ctx->revised, 0);
          ended = true;
          break;
        }
        AddField(ctx, ctx->numeric_name, ctx->text, 0);
        if (std::strcmp(ctx->numeric_name, "_CreationDate") == 0) {
          std::snprintf(ctx->created, sizeof ctx->created, "%.*s", ctx->text_length, ctx->text);
        } else if (std::strcmp(ctx->numeric_name, "_RevisionDate") == 0) {
          std::snprintf(ctx->revised, sizeof ctx->revised, "%.*s", ctx->text_length, ctx->text);
        }
        ended = true;
        break;
      case -1:
        // The last zone gets no end token, but a value gathered for it still has to be handed over
        // ahead of the closing fields.
        AddGatheredField(ctx, ctx->zone_name);
        // The closing fields and the end token fill up to kEndTokens places.
        if (ctx->batch.count + kEndTokens > FTQ_TOKENS) {
          ctx->end_due = 1;
        } else {
          EndOfNote(ctx);
        }
        ended = true;
        break;
      // The failures leave the note open; the next FtqFeedOpen or FtqFeedFree closes it.
      case -2:
        return kFeedFailed;
      default:
        return kFeedError;
    }
  }
  if ((s.debug_lex & 0x02) != 0) DumpBatch(ctx);
  return 0;
}

long FtqFeedClose(intptr_t, intptr_t document) {
  auto* ctx = reinterpret_cast<FTQIndexContext*>(document);
  if (ctx == nullptr) return kFeedError;
  const FtqSettings& s = FtqSettingsOf();
  if (ctx->note_open) {
    ctx->reader.request = CAIRN_READ_CLOSE;
    if (CairnNoteReaderRun(&ctx->reader) != 0) return kFeedError;
    // Counted after the reader has closed without error. The last_ values are kept so that
    // FtqFeedOpen can take this document out again if it is read a second time.
    ctx->docs_indexed++;
    ctx->total_text_bytes += ctx->text_bytes;
    ctx->total_numeric_bytes += ctx->numeric_bytes;
    ctx->last_note = ctx->reader.note_id;
    ctx->last_text_bytes = ctx->text_bytes;
    ctx->last_numeric_bytes = ctx->numeric_bytes;
    ctx->note_open = 0;
    if ((s.debug_index & 0x02) != 0 && DocTrace(ctx)) {
      CairnLogPrintf("Close document %lu (%lu text bytes indexed)\n",
                     static_cast<unsigned long>(ctx->reader.note_id),
                     static_cast<unsigned long>(ctx->text_bytes));
    }
  }
  auto hook = reinterpret_cast<CairnProgressHook>(CairnHookGet(CAIRN_HOOK_PROGRESS));
  if (hook != nullptr) {
    const bool last = ctx->docs_to_index > 0 && ctx->docs_indexed + 1 == ctx->docs_to_index;
    // Without flag 0x10 progress is reported at each close; with it, mainly at multiples of 12
    // documents.
    if ((ctx->flags & 0x10) == 0 || ctx->docs_indexed % 12 == 0 || last) {
      const uint16_t answer = hook(4, ctx->docs_indexed, 0);
      if (answer != 0) {
        // A nonzero answer from the hook becomes the reader's status, and the close fails with it.
        ctx->reader.status = answer;
        return kFeedError;
      }
    }
    if (last && ctx->docs_indexed > 25) {
      char text[256] = {};
      CairnMessageLoad(nullptr, CAIRN_MSG_FT_FINISHING, text, sizeof text);
      hook(3, reinterpret_cast<uintptr_t>(text), 0);
    }
  }
  if ((s.debug_index & 0x01) != 0 && ctx->docs_indexed > 0 && ctx->docs_indexed % 100 == 0) {
    CairnLogPrintf("%ld documents (%lu text bytes) indexed out of %ld \n",
                   static_cast<long>(ctx->docs_indexed), static_cast<unsigned long>(ctx->total_text_bytes),
                   static_cast<long>(ctx->docs_to_index));
  }
  return 0;
}

void FtqFieldMapDump(const uint8_t* map, CairnNoteId note_id, const void* item_defs) {
  CairnLogPrintf("Field map for NoteID %lu (0x%lx):\n", static_cast<unsigned long>(note_id),
                 static_cast<unsigned long>(note_id));
  CairnLogPrintf("        %s  Field\n", kro::GetLe16(map + 2) == 1 ? "Para #" : "Word #");
  const uint16_t count = kro::GetLe16(map);
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* e = map + 8 + 4 * i;
    uint16_t type = 0, len = 0;
    const char* name = "";
    // Without definitions, or for a field number they do not hold, the line is printed with an
    // empty name.
    if (item_defs == nullptr || CairnItemDefEntry(item_defs, kro::GetLe16(e + 2), &type, &name, &len) != 0)
      name = "";
    CairnLogPrintf("    %7lu    %5u    %s\n", static_cast<unsigned long>(kro::GetLe16(e)),
                   kro::GetLe16(e + 2), name);
  }
}

// Finds the field that holds a position, the distance from its start and its place in a run of
// entries of the same field, counted from 1. With word starts at 64 and 192, position 200 gives
// the second entry and offset 8. A null map, or a position ahead of the first entry, leaves the
// three results at 0.
void FTQFieldMapLookup(const uint8_t* map, uint32_t position, uint16_t* field, uint32_t* offset,
                       uint16_t* occurrence) {
  *field = 0;
  *offset = 0;
  *occurrence = 0;
  if (map == nullptr) return;
  const uint16_t count = kro::GetLe16(map);
  // Read from the map's header, so word maps (shift 6) and paragraph maps (shift 0) go through the
  // same code.
  const uint16_t shift = kro::GetLe16(map + 4);
  int last = -1;
  for (uint16_t i = 0; i < count; i++) {
    const uint32_t start = static_cast<uint32_t>(kro::GetLe16(map + 8 + 4 * i)) << shift;
    // The search stops at the first entry beyond the position, which is right because the entries
    // are in rising order.
    if (start > position) break;
    last = i;
  }
  if (last < 0) return;
  const uint8_t* e = map + 8 + 4 * last;
  *field = kro::GetLe16(e + 2);
  *offset = position - (static_cast<uint32_t>(kro::GetLe16(e)) << shift);
  uint16_t n = 0;
  // Walks back while the field number stays the same. For fields 7, 7, 9, 7 the last entry gives
  // 1, because the 9 ends the run, and the second gives 2.
  for (int i = last;
       i >= 0 && kro::GetLe16(map + 8 + 4 * i) != 0xFFFF && kro::GetLe16(map + 8 + 4 * i + 2) == *field; i--)
    n++;
  *occurrence = n;
}
