// Simple knowledge-base files (".skb") and their gateway,
// "QuarryKBSkbGateway".
//
// A simple knowledge base is a text file of "name: expansion" lines that
// users edit by hand, with one optional "$ROOT" line listing the top names.
// The gateway presents it as the table "KB" (NAME, EXPANSION), reloads it
// when it changes on disk (checked at most once per 30 seconds) and writes
// every change back at once: to a temporary file beside it that is renamed
// over the path, so a failed write leaves the old file whole. A change that
// would read back as something else (a line end in a name or expansion, a
// ':' in a name, a name the reader takes for the root line) is refused, and
// a read-only session changes nothing.
#ifndef FULLTEXT_STORAGE_KB_SKB_H_
#define FULLTEXT_STORAGE_KB_SKB_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fulltext/runtime/gsv.h"

// Seconds between two reload checks.
inline constexpr int64_t kSkbCheckSeconds = 30;
// Largest file read (bytes); a larger one fails to load.
inline constexpr int64_t kSkbMaxFile = 64 << 20;

// The content of a file: entries in file order (names may repeat; lookups
// take the last), the root line's raw text and the names it lists.
struct SkbLists {
  std::vector<std::string> names;
  std::vector<std::string> expansions;
  bool has_root = false;
  std::string root_text;
  std::vector<std::string> root_names;
};

// Reads a control-value list ("a, b, \"c, d\"", optionally in parentheses)
// into its values, trimmed. 0, or -2 for an unterminated quote.
int CtlReadList(Gsv* gsv, std::string_view text, std::vector<std::string>* values);
// Reads the lines of a file's text into `lists` (replacing what it held).
// 0, or -2 when a root line's list is bad (what was read stays).
int SkbParse(Gsv* gsv, std::string_view text, SkbLists* lists);
// The file's text as the writer lays it out.
std::string SkbFormat(const SkbLists& lists);
// Writes the file: a temporary file beside `path`, renamed over it. 0, or
// -2 with the old file untouched.
int SkbWrite(Gsv* gsv, const char* path, const SkbLists& lists);

// The gateway's entry table (class "Qgw").
extern void* const kSkbGatewayTable[];

// Test hooks. The clock of the reload check (seconds; null: the system's);
// and a write layer that fails the n-th write from now (n < 0: never).
void SkbSetClock(int64_t (*clock)());
void SkbFailWriteAt(int n);

#endif  // FULLTEXT_STORAGE_KB_SKB_H_
