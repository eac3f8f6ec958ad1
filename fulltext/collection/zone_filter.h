// The zone filter ("zone" of the character-filter table): turns the
// structure of a document's text into zones and fields. HTML and SGML
// elements become zone marks (341) around their text, listed fields (340)
// carry the element's text; the header lines of mail and news messages become
// zones and fields the same way. Tags, declarations and comments are handed
// on as 309 tokens, kept entities as 304, text as 258 chunks.
//
// Options of the filter text: -html, -email, -news, -traffic, -dump and
// -config <zone specification file>. The token's value is the CharToken that
// the stream's exchange word points at.
#ifndef FULLTEXT_COLLECTION_ZONE_FILTER_H_
#define FULLTEXT_COLLECTION_ZONE_FILTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/char_filter.h"

inline constexpr int kMsgZoneFilter = -32095;    // (filter text)
inline constexpr int kMsgZoneSpecRead = -32115;  // control-file errors of a zone specification

inline constexpr int kZoneTokText = 258;
inline constexpr int kZoneTokEntity = 304;
inline constexpr int kZoneTokTag = 309;
inline constexpr int kZoneTokField = 340;
inline constexpr int kZoneTokZone = 341;

inline constexpr size_t kZoneFieldMax = 32000;  // characters a field element gathers

struct ZoneSpecItem {
  std::string name;
  std::string replacement;  // entities
  bool ignore = false;
  bool field = false;  // headers and elements
  bool keep = false;   // entities kept as 304
};

// The filter's settings.
struct ZoneSpec {
  bool header_start = false;  // header mode at the start of a document
  bool markup = true;
  bool all_headers = false;
  bool all_elements = true;
  bool convert = false;  // ISO 8859-1 to code page 850
  std::vector<ZoneSpecItem> headers;
  std::vector<ZoneSpecItem> elements;
  std::vector<ZoneSpecItem> entities;
  bool owned = false;  // the tables came from a file
};

// Settings of the built-in modes.
void ZoneSpecHtml(ZoneSpec* spec);
void ZoneSpecMail(ZoneSpec* spec);
void ZoneSpecNews(ZoneSpec* spec);
void ZoneSpecTraffic(ZoneSpec* spec);
// Reads the section "zonespec" of a zone specification file; 0, or -2 after
// posting -32115.
int ZoneSpecRead(Gsv* gsv, const char* path, ZoneSpec* spec);
// Writes the settings as a zone specification to `out`.
void ZoneSpecWrite(const ZoneSpec& spec, std::string* out);

// How the filter finds a character map by name (the layer that loads
// character maps installs it): 0 with the 256-byte table, or -2.
using ZoneCharmapFn = int (*)(Gsv* gsv, const char* name, const uint8_t** table);
void ZoneCharmapInstall(ZoneCharmapFn fn);
// The installed loader's table of that name; 0, or -2 without one.
int ZoneCharmapFind(Gsv* gsv, const char* name, const uint8_t** table);

// The filter's set-up (IofilterSetup with the filter's reset, next and close).
int zone(Gsv* gsv, CharStream* stream);
// Starts the filter's next document (reset before every document).
int ZoneFilterReset(Gsv* gsv, CharStream* stream);
// Puts "zone" into the filter table.
void ZoneFilterInstall();

#endif  // FULLTEXT_COLLECTION_ZONE_FILTER_H_
