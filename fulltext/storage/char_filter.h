// Character filters: the filters a character input stream can put between
// itself and its source, chosen by the first word of the stream's filter
// text ("auto", "autoicf", "zone", "nop"), and the IOFILTER filter, which
// asks an outside filter library (a driver of class "IOFILTER" with the
// entries "INIT" and "GETC") for each character.
//
// A filter's set-up installs the stream's start, next-character and close
// functions and its private block (task heap, freed by the close function).
#ifndef FULLTEXT_STORAGE_CHAR_FILTER_H_
#define FULLTEXT_STORAGE_CHAR_FILTER_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct CharStream;

using CharNextFn = int (*)(Gsv* gsv, CharStream* stream);  // a character, or -1 at the end
using CharStartFn = int (*)(Gsv* gsv, CharStream* stream, void* argument);
using CharCloseFn = int (*)(Gsv* gsv, CharStream* stream);

inline constexpr uint32_t kCharStreamEnd = 0x01;  // end of input

// A character input stream as the filters see it.
struct CharStream {
  CharStartFn start;  // run once after a filter has been set up, or null
  CharNextFn next;
  intptr_t exchange;   // a word the filter library receives by address
  CharStream* source;  // the stream this one reads from
  char* filter;        // the filter text (trimmed in place by FilterSelect)
  CharCloseFn close;
  void* filter_block;  // the filter's private block
  uint32_t flags;      // kCharStreamEnd
  void* data;          // the stream's own data
};

// The value of a stream's last token (256 and above), which the stream's
// exchange word points at: 258, 304 and 309 carry a text; 341 a zone name
// and 0 begin, 1 end; 340 a field name and its text.
struct CharToken {
  int kind;
  const char* text;
  int32_t length;
  int32_t flag;
  const char* value;
  int32_t value_length;
};

// Set-up of a built-in filter: 0 or a failure.
using FilterSetupFn = int (*)(Gsv* gsv, CharStream* stream);

inline constexpr int kMsgFilterList = -32080;

// Trims `text` in place (see FilterSelect); `last` is the index of its last
// character. Below `minimum` nothing is done. Returns the new last index.
int FilterTrim(Gsv* gsv, char* text, int last, int minimum);
// Trims the stream's filter text, finds the filter its first word names and
// runs the filter's set-up, then the stream's start function when there is
// one. An unknown name sets nothing up and returns 0; an empty text selects
// "auto". The set-up's or the start function's status.
int FilterSelect(Gsv* gsv, CharStream* stream);
// Posts -32080 and the line of filter names (level 4).
void FilterList(Gsv* gsv);
// Installs a filter's set-up by name (the collection layer's "auto",
// "autoicf" and "zone"); 0, or -2 for another name. Until then those answer -2.
int FilterSetSetup(const char* name, FilterSetupFn setup);

// Stores the start and next-character functions, makes the close function
// the one that frees the private block, and allocates a block of
// `block_size` bytes when that is not 0. 0 or -2.
int IofilterSetup(Gsv* gsv, CharStream* stream, CharStartFn start, CharNextFn next, uint16_t block_size);
// The IOFILTER set-up: attaches the driver that the stream's filter text
// names. 0 or -2.
int IofilterInit(Gsv* gsv, CharStream* stream);

// The entries of an IOFILTER library, called through API_invoke:
//   INIT (driver data, source function, stream) -> 0 ready, 1 nothing to read;
//   GETC (driver data, address of the stream's exchange word) -> a character,
//        or -1 at the end.
// The source function (stream) -> the next character of the stream's source.
using IofilterSourceFn = long (*)(intptr_t stream);

#endif  // FULLTEXT_STORAGE_CHAR_FILTER_H_
