/*
 * Decides whether a host bypasses the proxy by trying the list's entries in order until one
 * matches. The host is reduced to its bare name once, then each piece between separators goes to
 * EntryMatches, which reduces the entry the same way and lets its form choose the comparison. No
 * state is kept between calls.
 */
#include "webtool/common/proxy_bypass.h"

#include <vector>

#include "webtool/common/text_util.h"

namespace webtool {

namespace {

std::string_view StripSchemeAndPort(std::string_view host) {
  if (StartsWithIgnoreCase(host, "http://")) host.remove_prefix(7);
  size_t slash = host.find('/');
  if (slash != std::string_view::npos) host = host.substr(0, slash);
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']') == std::string_view::npos)
    host = host.substr(0, colon);
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

// Case-blind glob with '*' only; iterative, so any input runs in
// O(pattern × text).
bool GlobMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' swallows one more character and matching resumes behind it. For
      // "*.example.com" against "a.b.example.com", mark moves from 0 to 3, so the '*' ends up
      // covering "a.b".
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool EntryMatches(std::string_view entry, std::string_view host) {
  if (EqualsIgnoreCase(entry, kLocalBypassEntry)) return host.find('.') == std::string_view::npos;
  entry = StripSchemeAndPort(entry);
  if (entry.empty()) return false;
  if (entry.find('*') != std::string_view::npos) return GlobMatch(entry, host);
  if (entry[0] == '.') return EndsWithIgnoreCase(host, entry) || EqualsIgnoreCase(host, entry.substr(1));
  return EqualsIgnoreCase(host, entry);
}

}  // namespace

bool proxy_bypass_matches(std::string_view host, std::string_view bypass_list) {
  host = StripSchemeAndPort(host);
  // Without this check an empty host, having no dot, would match "<local>".
  if (host.empty()) return false;
  size_t i = 0;
  while (i < bypass_list.size()) {
    auto is_separator = [](char c) {
      return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (i < bypass_list.size() && is_separator(bypass_list[i])) ++i;
    size_t start = i;
    while (i < bypass_list.size() && !is_separator(bypass_list[i])) ++i;
    if (i > start && EntryMatches(bypass_list.substr(start, i - start), host)) return true;
  }
  return false;
}

}  // namespace webtool
