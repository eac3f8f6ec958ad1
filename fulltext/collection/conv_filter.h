// The automatic filters "auto" and "autoicf": documents of other formats are
// converted to text by an outside format-conversion library, found only in
// the engine's own places (beside a directory of the data search list, in
// the family's directory or "filters", directly or under "_nti35") and
// handed to the IOFILTER filter. Its path reaches the driver loader in the
// form for engine-found libraries ("DLL:@<n>:<entry>"), never from data.
#ifndef FULLTEXT_COLLECTION_CONV_FILTER_H_
#define FULLTEXT_COLLECTION_CONV_FILTER_H_

#include <string>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/char_filter.h"

inline constexpr int kMsgConvNotFound = -32081;
inline constexpr int kMsgConvNoMemory = -32082;

// The library's base name, its family directory and the entry name of
// "auto" ("autoicf" asks for "icf").
struct ConvLibSettings {
  std::string base = "kcvtfilt";
  std::string family = "kcvtlibs";
  std::string entry = "cvtauto";
};
void ConvLibConfigure(const ConvLibSettings& settings);

// 1 when "<dir>/<base><suffix>" is a readable file in a directory.
int ConvLibPresent(Gsv* gsv, const char* dir);
// The library's directory into `dir` (kPathMax bytes); 0 or -2.
int ConvLibFind(Gsv* gsv, char* dir);

int AutoFilterSetup(Gsv* gsv, CharStream* stream);
int AutoIcfFilterSetup(Gsv* gsv, CharStream* stream);
// Puts "auto" and "autoicf" into the filter table.
void ConvFilterInstall();

#endif  // FULLTEXT_COLLECTION_CONV_FILTER_H_
