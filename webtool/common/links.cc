/*
 * Finds the links in a web reply, turns each into an absolute URL with a repository key, and
 * decides which URLs and content types a job accepts. extract_links yields marked lines with links
 * as written; resolve_link joins one such link, without its mark, to the page it came from, tidies
 * the path and applies the bounds through url_in_bounds. The two fidelity functions are
 * independent filters on letter, URL and type. The only state kept between calls is the caller's
 * LinkContext, whose redirect flag each resolve_link call consumes.
 */
#include "webtool/common/links.h"

#include <algorithm>
#include <cstring>

#include "webtool/common/text_util.h"

namespace webtool {

namespace {

constexpr std::string_view kHttp = "http://";
// First letters, in both cases, of the words extract_links looks for: background, src, href,
// lowsrc, location and xmp, plus the '!' of a comment. A new keyword is never found unless its
// first letter is added here.
constexpr std::string_view kHitChars = "BbSsHhLlXx!";
constexpr std::string_view kRefusedSchemes[] = {"mailto", "ftp://", "wais://", "gopher://", "https://"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Position of the first '/' after the host of an absolute URL, or npos when
// the host is followed by no path (a query or fragment may follow it).
size_t HostSlash(std::string_view url) {
  size_t scheme = url.find("://");
  size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", from);
  return (end != std::string_view::npos && url[end] == '/') ? end : std::string_view::npos;
}

// Tidies the dot segments of a joined URL that has a path. Nothing at or
// before the first '/' after the host is ever removed. Each rule is one
// left-to-right pass that copies what stays, so a link costs time in
// proportion to its length however its segments are made up.
std::string TidyDotSegments(std::string url) {
  const size_t floor = HostSlash(url);
  if (floor == std::string::npos) return url;
  // Each "../": back over the page's own name and one folder.
  std::string out = url.substr(0, floor + 1);
  for (size_t i = floor + 1; i < url.size();) {
    if (url.compare(i, 3, "../") != 0) {
      out += url[i++];
      continue;
    }
    size_t slash = out.rfind('/');
    if (slash == std::string::npos || slash < floor) slash = floor;
    // At the floor there is no folder left to remove, so surplus "../" segments are simply
    // swallowed.
    if (slash > floor) {
      size_t before = out.rfind('/', slash - 1);
      slash = (before == std::string::npos || before < floor) ? floor : before;
    }
    out.resize(slash + 1);
    i += 3;
  }
  // Each "./": back over the page's own name.
  url.swap(out);
  // After the swap, out holds the previous text. Its first floor + 1 characters are the same in
  // every pass, so shrinking it leaves just the scheme, host and first slash.
  out.resize(floor + 1);
  for (size_t i = floor + 1; i < url.size();) {
    if (url.compare(i, 2, "./") != 0) {
      out += url[i++];
      continue;
    }
    size_t slash = out.rfind('/');
    if (slash == std::string::npos || slash < floor) slash = floor;
    out.resize(slash + 1);
    i += 2;
  }
  // Double slashes in the path (not in its query) become one.
  url.swap(out);
  // npos is larger than any size, so without a query or fragment the minimum is the whole length.
  const size_t query = std::min(url.find_first_of("?#"), url.size());
  out.resize(floor + 1);
  for (size_t i = floor + 1; i < url.size(); ++i) {
    // out always ends in a character here, at first the slash at the floor, so back() is valid and
    // a second slash right after the host is dropped too.
    if (i < query && url[i] == '/' && out.back() == '/') continue;
    out += url[i];
  }
  return out;
}

}  // namespace

std::string extract_links(std::string_view text, int status, bool do_not_store) {
  std::string list;
  const bool redirect = status == 301 || status == 302;
  // These two carry the bracket search from one hit to the next. The position only moves forward,
  // so each byte is looked at once however many attributes a page has.
  size_t angle_scan = 0;  // text before this position has been scanned for angles
  char last_angle = 0;    // the nearest '<' or '>' before angle_scan

  size_t pos = 0;
  while ((pos = text.find_first_of(kHitChars, pos)) != std::string_view::npos) {
    std::string_view at = text.substr(pos);
    // The hit is the 'x', so the '<' is one position back. Without a closing tag the rest of the
    // reply is dropped; otherwise scanning resumes inside "</xmp", where the preceding '/' keeps
    // this test from matching again.
    if (pos >= 1 && StartsWithIgnoreCase(text.substr(pos - 1), "<xmp")) {
      size_t end = FindIgnoreCase(text, "</xmp", pos);
      if (end == std::string_view::npos) break;
      pos = end + 1;
      continue;
    }
    if (pos >= 1 && text.substr(pos - 1).starts_with("<!--")) {
      size_t end = text.find("-->", pos);
      if (end == std::string_view::npos) break;
      pos = end + 1;
      continue;
    }
    // The header name with its colon and blank is ten characters long. An empty target adds no
    // line, but the scan still ends, so links in a redirect's body are not taken.
    if (redirect && StartsWithIgnoreCase(at, "location: ")) {
      std::string_view value = at.substr(10);
      size_t end = 0;
      while (end < value.size() && !IsLineEnd(value[end])) ++end;
      value = value.substr(0, end);
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
      if (!value.empty()) list.append(1, kElementLinkMark).append(value).append("\n");
      break;
    }
    char mark = 0;
    if (StartsWithIgnoreCase(at, "href")) {
      mark = kPageLinkMark;
    } else if (!do_not_store && (StartsWithIgnoreCase(at, "src") || StartsWithIgnoreCase(at, "background") ||
                                 StartsWithIgnoreCase(at, "lowsrc"))) {
      mark = kElementLinkMark;
    }
    if (mark != 0) {
      // Catches up to the hit, including any text jumped over above. The hit is inside a tag when
      // the nearest bracket before it is '<'.
      for (; angle_scan < pos; ++angle_scan) {
        if (text[angle_scan] == '<' || text[angle_scan] == '>') last_angle = text[angle_scan];
      }
      if (last_angle == '<') {
        // Skips the rest of the attribute's name. A longer name that starts with a keyword
        // therefore counts as well: hreflang="en" yields "en".
        size_t i = pos;
        while (i < text.size() && text[i] != '=' && !IsBlank(text[i]) && !IsLineEnd(text[i]) &&
               text[i] != '"' && text[i] != '\'') {
          ++i;
        }
        bool has_equals = false;
        char quote = 0;
        while (i < text.size() && (text[i] == '=' || IsBlank(text[i]) || IsLineEnd(text[i]) ||
                                   text[i] == '"' || text[i] == '\'')) {
          if (text[i] == '=') has_equals = true;
          // Overwritten on every step, so it is nonzero only when a quote stands directly before
          // the value.
          quote = (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
          ++i;
        }
        size_t value_start = i;
        // An apostrophe ends the value only if one opened it, which keeps "it's.html" whole inside
        // double quotes.
        while (i < text.size() && text[i] != '"' && text[i] != '>' && !IsBlank(text[i]) &&
               !IsLineEnd(text[i]) && !(quote == '\'' && text[i] == '\'')) {
          ++i;
        }
        std::string_view value = text.substr(value_start, i - value_start);
        // The equals sign is required because a keyword may be plain words in another attribute:
        // in title="src is", "is" would otherwise become a link.
        if (has_equals && !value.empty() && !StartsWithIgnoreCase(value, "javascript:")) {
          list.append(1, mark).append(value).append("\n");
          // Continues behind the value so that letters within it are not tested as keywords. A
          // rejected hit moves on by one character instead.
          pos = i;
          continue;
        }
      }
    }
    ++pos;
  }
  return list;
}

bool url_in_bounds(std::string_view url, std::string_view bounds, JobLog* log) {
  size_t i = 0;
  while (i < bounds.size()) {
    while (i < bounds.size() && (bounds[i] == ',' || IsBlank(bounds[i]) || IsLineEnd(bounds[i]))) ++i;
    size_t start = i;
    while (i < bounds.size() && bounds[i] != ',' && !IsBlank(bounds[i]) && !IsLineEnd(bounds[i])) ++i;
    std::string_view entry = bounds.substr(start, i - start);
    // Empty only when separators ran to the end of the list, after which the outer loop stops.
    if (entry.empty()) continue;
    if (entry[0] == '*') {
      if (FindIgnoreCase(url, entry.substr(1)) != std::string_view::npos) return true;
    } else if (StartsWithIgnoreCase(url, entry)) {
      return true;
    }
  }
  // An empty list also gets here and gives false, so callers that treat missing bounds as
  // unlimited must test for that first, as resolve_link does.
  if (log != nullptr) {
    log->Log(JobMessage::kOutsideBounds, {url});
    log->Log(JobMessage::kBounds, {bounds});
  }
  return false;
}

std::optional<ResolvedLink> resolve_link(LinkContext& context, int level, std::string_view referring_url,
                                         std::string_view link) {
  // The flag is taken before any refusal, so a refused redirect target cannot pass its exemption
  // on to the next link.
  const bool was_redirect = context.redirect_flag;
  context.redirect_flag = false;

  for (auto scheme : kRefusedSchemes) {
    if (StartsWithIgnoreCase(link, scheme)) return std::nullopt;
  }
  for (char c : link) {
    // The cast keeps bytes from 0x80 up from being negative where char is signed; they would
    // otherwise be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7f) return std::nullopt;
  }
  // Must come before the tests of link[0] below.
  if (link.empty()) return std::nullopt;

  // The base never carries its query or fragment.
  std::string_view base = referring_url.substr(0, referring_url.find_first_of("#?"));
  // Cuts the base at its first control character, so form data behind a line break never counts as
  // path: "a.org/f\r\nx=1" becomes "a.org/f".
  for (char c : base) {
    if (static_cast<unsigned char>(c) < 0x20) {
      base = base.substr(0, base.find(c));
      break;
    }
  }

  std::string url;
  if (StartsWithIgnoreCase(link, kHttp)) {
    url = std::string(link);
  } else if (link[0] == '#' || link[0] == '?') {
    return std::nullopt;
  } else if (link.starts_with("//")) {
    // Tested before the single '/', which would otherwise treat the other host as a path on this
    // one.
    url = "http:" + std::string(link);
  } else if (link[0] == '.') {
    if (!StartsWithIgnoreCase(base, kHttp)) return std::nullopt;
    std::string joined(base);
    // TidyDotSegments leaves a URL without a path alone, so a bare host gets its slash before the
    // link is added.
    if (HostSlash(joined) == std::string::npos) joined += '/';
    url = TidyDotSegments(joined + std::string(link));
  } else if (link[0] == '/') {
    if (!StartsWithIgnoreCase(base, kHttp)) return std::nullopt;
    // For a bare host slash is npos, and substr then takes the whole base.
    size_t slash = HostSlash(base);
    url = std::string(base.substr(0, slash)) + std::string(link);
  } else {
    size_t last = base.rfind('/');
    if (last == std::string_view::npos) return std::nullopt;
    if (last + 1 == kHttp.size() && StartsWithIgnoreCase(base, kHttp)) {
      url = std::string(base) + "/" + std::string(link);
    } else {
      url = std::string(base.substr(0, last + 1)) + std::string(link);
    }
  }

  if (HostSlash(url) == std::string::npos) {
    size_t end = url.find_first_of("?#", kHttp.size());
    url.insert(end == std::string::npos ? url.size() : end, "/");
  }
  size_t hash = url.rfind('#');
  if (hash != std::string::npos) url.erase(hash);
  if (!StartsWithIgnoreCase(url, kHttp) || url.size() <= kHttp.size() || url[kHttp.size()] == '/') {
    return std::nullopt;
  }

  ResolvedLink resolved{url, url.substr(kHttp.size())};
  // A list of nothing but separators counts as no bounds.
  const bool has_bounds = context.bounds.find_first_not_of(", \t\r\n") != std::string::npos;
  if (was_redirect && has_bounds && context.log != nullptr) {
    context.log->Log(JobMessage::kRedirectBounds, {resolved.url});
  }
  // The bounds test stands last so that its two log lines appear only when the link is really
  // refused.
  if (level < 2 || was_redirect || context.same_level || !has_bounds ||
      url_in_bounds(resolved.url, context.bounds, context.log)) {
    return resolved;
  }
  return std::nullopt;
}

bool fidelity_accepts(char fidelity, std::string_view content_type) {
  // The substitute starts with "text", so 'l' and 'm' accept a reply without a type.
  if (content_type.empty()) content_type = "text/unknown";
  switch (AsciiLower(fidelity)) {
    case 'h':
      return true;
    case 'n':
      return !StartsWithIgnoreCase(content_type, "application/x-java-class");
    case 'm':
      return StartsWithIgnoreCase(content_type, "text") || StartsWithIgnoreCase(content_type, "image");
    case 'l':
      return StartsWithIgnoreCase(content_type, "text");
    default:
      // The letter 's' and a letter of 0 end here and accept no type.
      return false;
  }
}

bool fidelity_skips_url(char fidelity, std::string_view url) {
  char f = AsciiLower(fidelity);
  if (f != 'l' && f != 's') return false;
  // Only the very end of the URL counts, so "a.gif?x=1" is not skipped.
  return EndsWithIgnoreCase(url, ".gif") || EndsWithIgnoreCase(url, ".jpg");
}

}  // namespace webtool
