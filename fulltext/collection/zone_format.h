// Document format specifications (".dft" files, section "dft", or section
// "compound"): how a document's token stream is put together from its
// fields, constants, command output and files, with zones around them and
// layout hints; and the zone stream that walks such a specification over one
// document.
//
// Commands ("system" entries) run only when the task's command switch allows
// them (EngOptions.allow_commands or ENG_allowcommands, off by default): the template is split into words
// first, each "$name" is replaced by the field's value inside its word, and
// the program runs from that argument vector without a shell, so no value
// can add an argument or end the command. "$$" names a temporary file made
// exclusively; the command writes its output there, and the file is removed
// when the entry's stream closes.
#ifndef FULLTEXT_COLLECTION_ZONE_FORMAT_H_
#define FULLTEXT_COLLECTION_ZONE_FORMAT_H_

#include <cstdint>
#include <string>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/char_filter.h"

struct CdbNode;

inline constexpr int kMsgDftField = -32314;    // (field, row)
inline constexpr int kMsgDftCommand = -32315;  // (command)
inline constexpr int kMsgDftRow = -32316;      // (file)
inline constexpr int kMsgDftRead = -32317;     // (file)

inline constexpr size_t kZoneEntryText = 16384;  // an entry's text in memory, NUL included
inline constexpr size_t kZoneCommandMax = 1024;  // characters of a command line

// Tokens of the zone stream besides text (258) and zone marks (341).
inline constexpr int kZoneTokLayoutStart = 301;
inline constexpr int kZoneTokLayout = 320;
inline constexpr int kZoneTokFormat = 321;

enum ZoneEntryKind : int {
  kZoneEntryField = 0,
  kZoneEntryConstant = 1,
  kZoneEntrySystem = 2,
  kZoneEntryFile = 3,
  kZoneEntryBegin = 4,
  kZoneEntryEnd = 5,
};

struct ZoneLayout {
  int32_t row, col, delta_row, delta_col;  // row and col 0-based
};
struct ZoneFormat {
  int32_t left_margin, right_margin, tabsize;
  int32_t align;  // LEFT 0, RIGHT 1, CENTER 2, EVEN 3
  int32_t fill;
  int32_t no_wrap;
};

struct ZoneSpecEntry {
  ZoneSpecEntry* next;
  int kind;  // ZoneEntryKind
  std::string text;
  std::string filter;  // after ZoneFilterExpand; empty for none
  const uint8_t* charmap;
  ZoneLayout layout;
  bool has_layout;
  ZoneFormat format;
  bool has_format;
  std::string zone;  // empty for none
  bool same_zone;    // the zone of the entry before continues
};

// 0 with the list (null for a specification without entries), or -2 after a
// message.
int ZoneSpecParse(Gsv* gsv, const char* path, ZoneSpecEntry** out);
int ZoneSpecParseCompound(Gsv* gsv, const char* path, ZoneSpecEntry** out);
void ZoneSpecFree(ZoneSpecEntry* list);

// A filter text beginning with "zone" becomes "zone -config <style.zon><rest>"
// when the style directory holds a "style.zon"; any other text is kept.
std::string ZoneFilterExpand(Gsv* gsv, const char* style_dir, const char* filter);

// What the zone stream asks of the document list: a field's type code (0 no
// such field, 2 text, 4 a value in a file or stream), its value as a file
// name, its text (the length, or -2), and the field opened as a stream (the
// stream's close releases it).
struct ZoneSource {
  void* list;
  int32_t row;
  int (*type)(Gsv* gsv, void* list, int32_t row, const char* field);
  int (*file_name)(Gsv* gsv, void* list, int32_t row, const char* field, char* out, int size);
  int (*text)(Gsv* gsv, void* list, int32_t row, const char* field, char* out, int size);
  int (*stream)(Gsv* gsv, void* list, int32_t row, const char* field, CharStream** out);
};

struct ZoneStream;
// A stream over one document, positioned before the first entry. With
// `free_list` its close frees the entry list too. 0 or -2.
int ZoneStreamNew(Gsv* gsv, ZoneStream** out, ZoneSpecEntry* list, int free_list, const ZoneSource* source);
int ZoneStreamReset(Gsv* gsv, ZoneStream* stream);
// A character 0..255, a token (the value is ZoneStreamToken's), -1 at the
// end, or -2 when an entry cannot be opened.
int ZoneStreamNext(Gsv* gsv, ZoneStream* stream);
const CharToken* ZoneStreamToken(const ZoneStream* stream);
void ZoneStreamClose(Gsv* gsv, ZoneStream* stream);

// The location a stream field answers when its value is the document's
// gateway stream.
inline constexpr char kZoneGatewayStream[] = "<<QuarryFNameQgwStream>>";

// A line stream over a new temporary file holding the text of a field's
// stream (its characters and every text chunk, 258); the stream's close
// removes the file. 0, or -2 when the field's stream or the file fails.
int ZoneFieldTempStream(Gsv* gsv, CharStream** out, const ZoneSource* source, const char* field);

// Builds the entry list of a "_compound" section of a table descriptor
// (the same keys as a "dft" section); `path` is the descriptor's.
int ZoneSpecParseSection(Gsv* gsv, const CdbNode* section, const char* path, ZoneSpecEntry** out);
// Gives record tables their "_compound" value streams: the section's zone
// stream over the row, read through the table's own fields, handed on as the
// text of its entries in order.
void ZoneCompoundInstall();

#endif  // FULLTEXT_COLLECTION_ZONE_FORMAT_H_
