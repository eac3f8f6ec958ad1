// The settings file "cairn.ini": reading and writing its "name=value" lines
// (internal to the core).
#ifndef PLATFORM_CAIRN_INI_FILE_H_
#define PLATFORM_CAIRN_INI_FILE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairn {

struct IniEntry {
  std::string name;
  std::string value;
};

struct IniParse {
  std::vector<IniEntry> entries;  // in file order; a later line of a name wins
  std::vector<int> bad_lines;     // 1-based numbers of lines that were skipped
};

// Reads the lines of `text`: "name=value" with blanks round both trimmed;
// blank lines, comments (';' or '#' first) and "[section]" lines are skipped;
// any other line without '=' or with an empty name is a bad line.
IniParse ParseIni(std::string_view text);

// Writes entries back as lines, with `name` set to `value` (or removed when
// value is null) and the other lines of `text` kept as they were.
std::string IniWithSetting(std::string_view text, std::string_view name, const char* value);

// Case-blind equality of two setting names (ASCII letters).
bool IniNameEquals(std::string_view a, std::string_view b);

}  // namespace cairn

#endif  // PLATFORM_CAIRN_INI_FILE_H_
