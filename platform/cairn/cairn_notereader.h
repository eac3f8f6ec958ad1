// The note reader and the word breaker: how the full-text provider reads a
// note's text.
//
// The note reader walks the items of one note and hands out their text as
// events. The caller fills the reader record (note id, database, request) and
// calls CairnNoteReaderRun once per request:
//   request 0 (open):  reads the note; returns 0, or -1 with `status` set
//                      (CAIRN_ERR_NOTE_NOT_FOUND, CAIRN_ERR_NOTE_DELETED, a
//                      storage status). Sets `sequence_time`.
//   request 1 (next):  returns the next event (below).
//   request -1 (close): frees what open took; returns 0.
// Events of request 1:
//   CAIRN_READ_ITEM (0x104)   a new item: item_type, entry_count (the bytes
//                             of its value after the type word), name and
//                             name_length, field_number (its position in the
//                             database's item definitions, 0xFFFF when none);
//   CAIRN_READ_TEXT (0x101)   a chunk of the item's text: text, text_length
//                             (writable: the caller may fold it in place);
//   CAIRN_READ_PARAGRAPH (0x103)  between the entries of a text list;
//   CAIRN_READ_NUMBER (0x105), CAIRN_READ_NUMBER_RANGE (0x106),
//   CAIRN_READ_TIME (0x107), CAIRN_READ_TIME_RANGE (0x108)   a numeric or
//                             time item: text is its value as text, `numeric`
//                             its first value (a double, or a CairnTime);
//   CAIRN_READ_END (0x100)    the end of the note;
//   -1                        a failure (`status` says which).
// Items whose names start with '$' are the system's own and are skipped, but
// for attachments ("$FILE", given as an item without text).
//
// The word breaker turns a stream of characters into words, breaks and
// punctuation. Its character source returns one of: a byte 0..255 (a
// single-byte character), CAIRN_CHAR_MULTIBYTE + n (a character of n bytes,
// whose bytes the next n calls return), an event CAIRN_BREAK_FIELD,
// CAIRN_BREAK_PARAGRAPH or CAIRN_BREAK_NUMERIC (handed through), -1 at the end,
// -2 on failure. CairnWordBreak returns CAIRN_BREAK_WORD with the word in
// `word`, or one of the other CAIRN_BREAK_ events, -1 at the end and -2 on a
// failure of the source. Words are runs of letters, digits and multibyte
// characters; a character of the double-byte scripts (lead 0x10..0x13) is a
// word on its own. '.', '!' and '?' before a blank or the end close a
// sentence; other punctuation is CAIRN_BREAK_PUNCT. Words longer than
// CAIRN_MAX_WORD bytes are cut into pieces.
#ifndef PLATFORM_CAIRN_CAIRN_NOTEREADER_H_
#define PLATFORM_CAIRN_CAIRN_NOTEREADER_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_READ_OPEN 0
#define CAIRN_READ_NEXT 1
#define CAIRN_READ_CLOSE (-1)

#define CAIRN_READ_END 0x100
#define CAIRN_READ_TEXT 0x101
#define CAIRN_READ_PARAGRAPH 0x103
#define CAIRN_READ_ITEM 0x104
#define CAIRN_READ_NUMBER 0x105
#define CAIRN_READ_NUMBER_RANGE 0x106
#define CAIRN_READ_TIME 0x107
#define CAIRN_READ_TIME_RANGE 0x108
#define CAIRN_NO_FIELD 0xFFFF
#define CAIRN_READ_CHUNK 0x4000  // most bytes of one text chunk

typedef struct CairnNoteReader {
  CairnNoteId note_id;      // in: the note to read
  int32_t request;          // in: CAIRN_READ_OPEN, _NEXT or _CLOSE
  CairnStatus status;       // out: status of the last request
  CairnDbHandle db;         // in: the database
  CairnTime sequence_time;  // out (open): the note's sequence time
  uint16_t item_type;       // out: data type of the current item
  uint32_t entry_count;     // out: bytes of the current item's value
  char* text;               // out: text of the current event
  const char* name;         // out: name of the current item
  uint16_t text_length;
  uint16_t name_length;
  uint16_t field_number;  // out: item definition position or CAIRN_NO_FIELD
  uint8_t numeric[8];     // out: the value of a numeric or time event
  void* state;            // the reader's own; zero before the first open
} CairnNoteReader;

// Serves one request of the reader record (see above).
CAIRN_API int32_t CairnNoteReaderRun(CairnNoteReader* reader);

#define CAIRN_MAX_WORD 255
#define CAIRN_CHAR_MULTIBYTE 0x1000
#define CAIRN_BREAK_FIELD 1000
#define CAIRN_BREAK_PARAGRAPH 1001
#define CAIRN_BREAK_SENTENCE 1002
#define CAIRN_BREAK_WORD 1003
#define CAIRN_BREAK_PUNCT 1004
#define CAIRN_BREAK_NOP 1005
#define CAIRN_BREAK_NUMERIC 1006

typedef int32_t (*CairnCharSource)(void* context);

typedef struct CairnWordBreaker {
  char word[CAIRN_MAX_WORD + 1];  // out: the word of CAIRN_BREAK_WORD, NUL-terminated
  uint16_t word_length;
  int32_t pending;      // a character or event read ahead (0: none)
  int32_t queued;       // an event to give after the word just given (0: none)
  uint8_t stop;         // '.', '!' or '?' seen: a blank next ends the sentence
  uint8_t held_length;  // a lone character to give as the next word
  char held[4];
} CairnWordBreaker;

// Clears the breaker for a new document.
CAIRN_API CairnStatus CairnWordBreakerReset(CairnWordBreaker* breaker);
// The next event from the characters of `source`.
CAIRN_API int32_t CairnWordBreak(CairnWordBreaker* breaker, CairnCharSource source, void* context);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_NOTEREADER_H_
