/*
 * Reads a note as a stream of events and, separately, cuts a stream of characters into words and
 * breaks. For the reader, CairnNoteReaderRun takes an open request, then next requests, then a
 * close; ReaderState carries the position between calls. NextItem picks an item and NextOfItem
 * hands out its value piece by piece until it returns 0. CairnWordBreak pulls characters from a
 * callback and returns one event per call, keeping whatever it read too far in the breaker. The
 * breaker must be reset before its first use.
 */
#include "platform/cairn/cairn_notereader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/note_store.h"
#include "platform/win/byte_io.h"

namespace {

// Changes ASCII letters only, so the bytes of multibyte characters pass through as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// What one open reader keeps between calls; r->state owns it from open to close.
struct ReaderState {
  CairnNoteHandle note = 0;
  // Lower-cased name -> definition position, shared by the readers of the
  // database; read again once in a note when one of its names is missing.
  std::shared_ptr<const cairn::ItemDefPositions> fields;
  // Limits a reader to one forced reread, so a note with many undefined names does not reload the
  // table for each.
  bool fields_reread = false;
  CairnItemRef item{};
  bool have_item = false;
  // False means the next request must move to another item; true means the current item's value is
  // being handed out.
  bool item_announced = false;
  // The current item's value (after its type word) and where reading stands.
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // Bytes used in a plain text, the start of the current record in rich text, and for a number or
  // time nonzero once the value has been given.
  uint32_t offset = 0;
  uint16_t entry = 0;
  uint16_t entries = 0;
  // In a list, another entry follows the one just given; in rich text, text was given since the
  // last paragraph event.
  bool paragraph_due = false;
  uint32_t run_at = 0;  // bytes of the current rich-text record handed out
  bool done = false;
  std::string scratch;  // the text handed out; the caller may change it
  std::string name;     // the current item's name
};

// Names starting with '$' are passed over, except exactly "$FILE" in capitals; an empty name is
// passed over too.
bool Indexed(const char* name, size_t len) {
  if (len == 0) return false;
  if (name[0] != '$') return true;
  return len == 5 && std::memcmp(name, "$FILE", 5) == 0;
}

void LoadFields(CairnDbHandle db, ReaderState* s, bool reload) {
  s->fields = cairn::ItemDefsByName(db, reload);
}

// The definition position of an item, CAIRN_NO_FIELD for a name without one.
uint16_t FieldOf(CairnNoteReader* r, ReaderState* s, const std::string& lower) {
  // Two passes at most: a miss in the shared table forces one reread, and a second miss gives
  // CAIRN_NO_FIELD. The flag is set before the reload, so the loop ends even if that brings no
  // table.
  for (;;) {
    if (s->fields) {
      auto it = s->fields->find(lower);
      if (it != s->fields->end()) return it->second;
    }
    // A definition added since the table was read.
    if (s->fields_reread) return CAIRN_NO_FIELD;
    s->fields_reread = true;
    LoadFields(r->db, s, true);
  }
}

int32_t Fail(CairnNoteReader* r, CairnStatus status) {
  r->status = status;
  return -1;
}

// Moves to the next item the reader hands out; false at the end of the note.
bool NextItem(CairnNoteReader* r, ReaderState* s) {
  for (;;) {
    CairnStatus status =
        s->have_item ? STOItemInfoNext(s->note, s->item, nullptr, 0, &s->item, nullptr, nullptr, nullptr)
                     : STOItemInfo(s->note, nullptr, 0, &s->item, nullptr, nullptr, nullptr);
    s->have_item = true;
    if (status) return false;
    char name[CAIRN_MAX_ITEM_NAME + 1];
    uint16_t type;
    const void* value;
    uint32_t len;
    // An item that cannot be queried ends the note, just as running out of items does.
    if (STOItemQuery(s->item, name, sizeof name, nullptr, &type, &value, &len)) return false;
    size_t name_len = std::strlen(name);
    if (!Indexed(name, name_len)) continue;
    // The value starts with a two-byte type word, which data and size leave out: 10 stored bytes
    // give a size of 8.
    s->data = static_cast<const uint8_t*>(value) + 2;
    s->size = len - 2;
    // The reading position belongs to one item; anything left over from the last one would start
    // this value in the middle.
    s->offset = 0;
    s->entry = 0;
    s->entries = 0;
    s->paragraph_due = false;
    s->run_at = 0;
    s->item_announced = false;
    r->item_type = type;
    r->entry_count = s->size;
    r->field_number = FieldOf(r, s, Lower({name, name_len}));
    s->name.assign(name, name_len);
    return true;
  }
}

// Copies the bytes into scratch and points the caller at the copy, which holds until the next text
// is given. Callers pass at most CAIRN_READ_CHUNK bytes, or a single blank.
int32_t GiveText(CairnNoteReader* r, ReaderState* s, const uint8_t* p, uint32_t len) {
  s->scratch.assign(reinterpret_cast<const char*>(p), len);
  r->text = s->scratch.data();
  r->text_length = static_cast<uint16_t>(len);
  return CAIRN_READ_TEXT;
}

// The next event of a rich-text item: its text runs (cut into chunks), a
// paragraph event between paragraphs that hold text, a blank for a line
// break, button captions and section titles. A record whose length is below
// its head or runs past the value ends the item.
int32_t NextOfRichText(CairnNoteReader* r, ReaderState* s) {
  for (;;) {
    // Too few bytes for a record head ends the item; past this test, size minus offset below
    // cannot wrap.
    if (s->offset + CAIRN_RECORD_HEAD_SIZE > s->size) return 0;
    const uint8_t* rec = s->data + s->offset;
    const uint32_t length =
        uint32_t{rec[2]} | uint32_t{rec[3]} << 8 | uint32_t{rec[4]} << 16 | uint32_t{rec[5]} << 24;
    if (length < CAIRN_RECORD_HEAD_SIZE || length > s->size - s->offset) return 0;
    const uint8_t sig = rec[0];
    uint32_t body = CAIRN_RECORD_HEAD_SIZE;
    // A text record has four more bytes between its head and its text; captions and titles start
    // right after the head.
    if (sig == CAIRN_SIG_TEXT) body += 4;
    const bool has_text = sig == CAIRN_SIG_TEXT || sig == CAIRN_SIG_BUTTON || sig == CAIRN_SIG_SECTION;
    // The offset stays on this record until run_at has covered its text, so a long run comes out
    // over several calls.
    if (has_text && body + s->run_at < length) {
      uint32_t len = length - body - s->run_at;
      if (len > CAIRN_READ_CHUNK) len = CAIRN_READ_CHUNK;
      const int32_t event = GiveText(r, s, rec + body + s->run_at, len);
      s->run_at += len;
      s->paragraph_due = true;
      return event;
    }
    s->run_at = 0;
    // Records start at even offsets: one of length 15 moves the offset by 16. The last record may
    // lack its padding byte, hence the clamp to size.
    s->offset += length + (length & 1);
    if (s->offset > s->size) s->offset = s->size;
    // Paragraph records in a row give one event, and those before any text give none.
    if (sig == CAIRN_SIG_PARAGRAPH && s->paragraph_due) {
      s->paragraph_due = false;
      return CAIRN_READ_PARAGRAPH;
    }
    if (sig == CAIRN_SIG_LINE_BREAK) return GiveText(r, s, reinterpret_cast<const uint8_t*>(" "), 1);
  }
}

// The next event of the current item's value, or 0 when it is used up.
int32_t NextOfItem(CairnNoteReader* r, ReaderState* s) {
  switch (r->item_type) {
    case CAIRN_TYPE_TEXT: {
      if (s->offset >= s->size) return 0;
      uint32_t len = s->size - s->offset < CAIRN_READ_CHUNK ? s->size - s->offset : CAIRN_READ_CHUNK;
      // Keep a multibyte character whole across chunks.
      if (s->offset + len < s->size) {
        // Walks whole characters from the chunk's start and stops before one that would cross its
        // end. If the last byte of the chunk begins a three-byte character, the chunk shrinks by
        // one and the next starts with that character.
        const char* start = reinterpret_cast<const char*>(s->data + s->offset);
        const char* at = start;
        const CairnCharSet* cs = CairnCharSetCurrent();
        while (at < start + len) {
          uint16_t size = 1;
          CairnCharSize(
              cs, at, static_cast<uint16_t>(s->size - (at - reinterpret_cast<const char*>(s->data))), &size);
          if (at + size > start + len) break;
          at += size;
        }
        // When even the first character does not fit, the full chunk is kept, so the offset still
        // moves on.
        if (at > start) len = static_cast<uint32_t>(at - start);
      }
      int32_t event = GiveText(r, s, s->data + s->offset, len);
      s->offset += len;
      return event;
    }
    // A list is a two-byte count, a two-byte length for each entry, then the texts without gaps.
    // For "ab" and "cde" the lengths end at 6, so the second text starts at 6 + 2 = 8 and the
    // value is 11 bytes long.
    case CAIRN_TYPE_TEXT_LIST: {
      if (s->size < 2) return 0;
      s->entries = kro::GetLe16(s->data);
      if (s->entry >= s->entries) return 0;
      // Comes before the next entry is read, so paragraph events fall between entries and none
      // follows the last.
      if (s->paragraph_due) {
        s->paragraph_due = false;
        return CAIRN_READ_PARAGRAPH;
      }
      if (2 + uint32_t{s->entries} * 2 > s->size) return 0;  // a damaged list ends here
      uint32_t at = 2 + uint32_t{s->entries} * 2;
      for (uint16_t k = 0; k < s->entry; ++k) at += kro::GetLe16(s->data + 2 + k * 2);
      uint16_t len = kro::GetLe16(s->data + 2 + s->entry * 2);
      // Compares against what is left after the start, so neither a bad length nor a bad sum reads
      // past the value.
      if (at > s->size || len > s->size - at) return 0;
      ++s->entry;
      s->paragraph_due = s->entry < s->entries;
      if (len > CAIRN_READ_CHUNK) len = CAIRN_READ_CHUNK;
      return GiveText(r, s, s->data + at, len);
    }
    case CAIRN_TYPE_NUMBER:
    case CAIRN_TYPE_NUMBER_RANGE:
    case CAIRN_TYPE_TIME:
    case CAIRN_TYPE_TIME_RANGE: {
      if (s->offset) return 0;
      bool range = r->item_type == CAIRN_TYPE_NUMBER_RANGE || r->item_type == CAIRN_TYPE_TIME_RANGE;
      uint32_t at = range ? 4 : 0;
      // A range has a four-byte head; a zero in its first word means there is nothing to give.
      // Otherwise the first value, at offset 4, stands for the range.
      if (range && (s->size < 4 || kro::GetLe16(s->data) == 0)) return 0;
      if (s->size < at + 8) return 0;
      // Marks the value as given; size is at least 8 here, so the offset test above ends the item
      // on the next call.
      s->offset = s->size;
      std::memcpy(r->numeric, s->data + at, 8);
      char text[80];
      if (r->item_type == CAIRN_TYPE_NUMBER || r->item_type == CAIRN_TYPE_NUMBER_RANGE) {
        double v;
        uint64_t bits = 0;
        // Puts the stored low-byte-first number together by shifts, so the result does not depend
        // on the machine's byte order.
        for (int k = 0; k < 8; ++k) bits |= uint64_t{s->data[at + k]} << (8 * k);
        std::memcpy(&v, &bits, 8);
        std::memcpy(r->numeric, &v, 8);
        // Fifteen digits hide binary rounding: 0.1 prints as "0.1", not 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.15g", v);
      } else {
        CairnTime t;
        const uint8_t* p = s->data + at;
        t.w[0] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        t.w[1] = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
        std::memcpy(r->numeric, &t, 8);
        // A time that cannot be written as text still gives its event, with an empty text and the
        // value in numeric.
        if (CairnTimeToText(nullptr, nullptr, &t, text, sizeof text, nullptr)) text[0] = '\0';
      }
      s->scratch = text;
      r->text = s->scratch.data();
      r->text_length = static_cast<uint16_t>(s->scratch.size());
      return r->item_type == CAIRN_TYPE_NUMBER         ? CAIRN_READ_NUMBER
             : r->item_type == CAIRN_TYPE_NUMBER_RANGE ? CAIRN_READ_NUMBER_RANGE
             : r->item_type == CAIRN_TYPE_TIME         ? CAIRN_READ_TIME
                                                       : CAIRN_READ_TIME_RANGE;
    }
    case CAIRN_TYPE_COMPOSITE:
      return NextOfRichText(r, s);
    default:
      return 0;  // objects and the rest give their item event only
  }
}

// Also serves a failed open, where no note is held yet. Clearing r->state makes a second close
// harmless.
void Close(CairnNoteReader* r) {
  auto* s = static_cast<ReaderState*>(r->state);
  if (!s) return;
  if (s->note) STONoteClose(s->note);
  delete s;
  r->state = nullptr;
}

}  // namespace

int32_t CairnNoteReaderRun(CairnNoteReader* r) {
  if (!r) return -1;
  switch (r->request) {
    case CAIRN_READ_OPEN: {
      // Reopening drops the note of an earlier run. The state pointer is read here, so it must be
      // null before a reader's first open.
      Close(r);
      r->status = 0;
      r->text = nullptr;
      r->name = nullptr;
      r->text_length = r->name_length = 0;
      auto* s = new ReaderState;
      r->state = s;
      CairnStatus status = STONoteOpen(r->db, r->note_id, 0, &s->note);
      if (status) {
        Close(r);
        return Fail(r, status);
      }
      CairnOriginatorId oid{};
      STONoteGetInfo(s->note, CAIRN_NOTE_OID, &oid);
      r->sequence_time = oid.sequence_time;
      // Takes the shared table without forcing a reread; FieldOf asks for a fresh one if a name is
      // missing.
      LoadFields(r->db, s, false);
      return 0;
    }
    case CAIRN_READ_CLOSE:
      Close(r);
      r->status = 0;
      return 0;
    case CAIRN_READ_NEXT:
      break;
    default:
      return Fail(r, CAIRN_ERR_BAD_ARGUMENT);
  }
  auto* s = static_cast<ReaderState*>(r->state);
  if (!s || !s->note) return Fail(r, CAIRN_ERR_BAD_HANDLE);
  r->status = 0;
  for (;;) {
    // The end is remembered, so further next requests return CAIRN_READ_END without touching the
    // note again.
    if (s->done) return CAIRN_READ_END;
    if (!s->item_announced) {
      if (!NextItem(r, s)) {
        s->done = true;
        return CAIRN_READ_END;
      }
      s->item_announced = true;
      r->name = s->name.c_str();
      r->name_length = static_cast<uint16_t>(s->name.size());
      r->text = nullptr;
      r->text_length = 0;
      return CAIRN_READ_ITEM;
    }
    int32_t event = NextOfItem(r, s);
    // Zero means the value is used up, so the loop moves to the next item and the caller never
    // sees it.
    if (event) return event;
    s->item_announced = false;
  }
}

CairnStatus CairnWordBreakerReset(CairnWordBreaker* breaker) {
  if (!breaker) return CAIRN_ERR_BAD_ARGUMENT;
  // Zero in each field means nothing is pending, queued or held, and no stop is waiting.
  std::memset(breaker, 0, sizeof *breaker);
  return CAIRN_NOERROR;
}

namespace {

// Codes that end a word and are passed on themselves: field, paragraph and numeric breaks, and
// negative codes from the source.
bool IsStructural(int32_t c) {
  return c == CAIRN_BREAK_FIELD || c == CAIRN_BREAK_PARAGRAPH || c == CAIRN_BREAK_NUMERIC || c < 0;
}

int32_t Read(CairnWordBreaker* b, CairnCharSource source, void* context) {
  // One code can be put back. Zero marks the slot empty, which works because a NUL is turned into
  // a blank below and so is never put back.
  if (b->pending) {
    int32_t c = b->pending;
    b->pending = 0;
    return c;
  }
  int32_t c = source(context);
  return c == 0 ? ' ' : c;  // a NUL inside text separates like a blank
}

// The ending NUL goes at word_length, which may equal CAIRN_MAX_WORD, so the word buffer needs one
// byte more than that.
int32_t GiveWord(CairnWordBreaker* b) {
  b->word[b->word_length] = '\0';
  return CAIRN_BREAK_WORD;
}

}  // namespace

int32_t CairnWordBreak(CairnWordBreaker* b, CairnCharSource source, void* context) {
  if (!b || !source) return -2;
  // Leftovers go out in order before anything new is read: a queued event, then a held character
  // as its own word, then the code put back.
  if (b->queued) {
    int32_t event = b->queued;
    b->queued = 0;
    return event;
  }
  b->word_length = 0;
  b->word[0] = '\0';
  if (b->held_length) {
    std::memcpy(b->word, b->held, b->held_length);
    b->word_length = b->held_length;
    b->held_length = 0;
    return GiveWord(b);
  }
  const CairnCharSet* cs = CairnCharSetCurrent();
  for (;;) {
    int32_t c = Read(b, source, context);
    if (c == -2) return -2;
    bool space = c >= 0 && c < 256 && (cs->byte_class[c] & CAIRN_CLASS_SPACE);
    if (b->stop) {
      // What follows a stop says what it was: a sentence end before a blank,
      // a break or the end; plain punctuation before anything else.
      b->stop = 0;
      // In "End. Next" the blank makes the stop a sentence end and is used up. In "3.14" the '1'
      // makes it plain punctuation and is put back, giving "3", punctuation, "14". A structural
      // code is put back too, so it follows the sentence event.
      if (space || IsStructural(c)) {
        if (!space) b->pending = c;
        return CAIRN_BREAK_SENTENCE;
      }
      b->pending = c;
      return CAIRN_BREAK_PUNCT;
    }
    if (IsStructural(c)) {
      // The word goes out first and the code is returned by the next call.
      if (b->word_length) {
        b->pending = c;
        return GiveWord(b);
      }
      return c;
    }
    // The code carries the number of bytes that follow it. They are read straight from the source,
    // not through Read; a code that was put back still has its bytes unread there.
    if (c >= CAIRN_CHAR_MULTIBYTE) {
      int n = c - CAIRN_CHAR_MULTIBYTE;
      // Keeps the count within the three-byte buffer.
      if (n < 1 || n > 3) return -2;
      char bytes[3];
      for (int k = 0; k < n; ++k) {
        int32_t x = source(context);
        if (x < 0 || x > 255) return -2;
        bytes[k] = static_cast<char>(x);
      }
      auto lead = static_cast<uint8_t>(bytes[0]);
      if (lead >= 0x10 && lead <= 0x13) {
        // A character of the double-byte scripts is a word on its own.
        if (b->word_length) {
          std::memcpy(b->held, bytes, static_cast<size_t>(n));
          b->held_length = static_cast<uint8_t>(n);
          return GiveWord(b);
        }
        std::memcpy(b->word, bytes, static_cast<size_t>(n));
        b->word_length = static_cast<uint16_t>(n);
        return GiveWord(b);
      }
      // A character that does not fit whole is held back, so no word ends with part of one.
      if (b->word_length + n > CAIRN_MAX_WORD) {
        std::memcpy(b->held, bytes, static_cast<size_t>(n));
        b->held_length = static_cast<uint8_t>(n);
        return GiveWord(b);
      }
      std::memcpy(b->word + b->word_length, bytes, static_cast<size_t>(n));
      b->word_length = static_cast<uint16_t>(b->word_length + n);
      continue;
    }
    auto u = static_cast<uint8_t>(c);
    if (cs->byte_class[u] & (CAIRN_CLASS_LETTER | CAIRN_CLASS_DIGIT)) {
      // A longer run is split: CAIRN_MAX_WORD characters now, then the rest as another word
      // starting with this one.
      if (b->word_length >= CAIRN_MAX_WORD) {
        b->pending = c;
        return GiveWord(b);
      }
      b->word[b->word_length++] = static_cast<char>(u);
      continue;
    }
    if (space) {
      if (b->word_length) return GiveWord(b);
      continue;
    }
    // What the stop means depends on the next character. A word before it is returned first, and
    // the stop flag waits in the breaker for the next call.
    if (u == '.' || u == '!' || u == '?') {
      b->stop = 1;
      if (b->word_length) return GiveWord(b);
      continue;
    }
    // "a,b" gives the word "a", then the queued punctuation event, then "b".
    if (b->word_length) {
      b->queued = CAIRN_BREAK_PUNCT;
      return GiveWord(b);
    }
    return CAIRN_BREAK_PUNCT;
  }
}
