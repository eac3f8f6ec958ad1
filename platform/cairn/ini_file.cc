/*
 * Splits settings text into trimmed name and value pairs, and rebuilds such text with one setting
 * changed. Both jobs walk the lines through the same helper, which numbers them from 1. Nothing
 * here touches a file or keeps state: callers pass the text in and get new strings back.
 */
#include "platform/cairn/ini_file.h"

#include <cctype>

namespace cairn {
namespace {

// Dropping '\r' lets lines that end in "\r\n" read like those that end in "\n".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls fn(line, line number) for each line of text (without its break).
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    fn(line, ++number);
    // The last line may lack a break. A break at the very end starts no further line, so "a\n" is
    // one line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The name of a setting line, or an empty view for any other line.
std::string_view LineName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return {};
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return Trim(t.substr(0, eq));
}

}  // namespace

bool IniNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

IniParse ParseIni(std::string_view text) {
  IniParse out;
  ForEachLine(text, [&](std::string_view line, int number) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') return;
    if (t.front() == '[') {
      if (t.back() != ']') out.bad_lines.push_back(number);
      return;
    }
    // The first '=' splits the line, so "a=b=c" gives the value "b=c".
    size_t eq = t.find('=');
    std::string_view name = eq == std::string_view::npos ? std::string_view{} : Trim(t.substr(0, eq));
    if (name.empty() || name.find('\0') != std::string_view::npos) {
      out.bad_lines.push_back(number);
      return;
    }
    std::string_view value = Trim(t.substr(eq + 1));
    out.entries.push_back(IniEntry{std::string(name), std::string(value)});
  });
  return out;
}

std::string IniWithSetting(std::string_view text, std::string_view name, const char* value) {
  std::string out;
  bool written = false;
  ForEachLine(text, [&](std::string_view line, int) {
    // The second test keeps an empty `name` from matching comments, sections and blank lines, for
    // which LineName is empty too.
    if (IniNameEquals(LineName(line), name) && !LineName(line).empty()) {
      // The first match is replaced in place; later lines of the same name are dropped.
      if (value && !written) {
        out.append(name).append("=").append(value).append("\n");
        written = true;
      }
      return;
    }
    // A last line without a break gains one here.
    out.append(line).append("\n");
  });
  if (value && !written) out.append(name).append("=").append(value).append("\n");
  return out;
}

}  // namespace cairn
