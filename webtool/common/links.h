// The web job's rules for links: which links of a page are followed and
// with which mark, how a link becomes an absolute URL and a repository key
// (and when it is refused), and which content types a fidelity accepts.
#ifndef WEBTOOL_COMMON_LINKS_H_
#define WEBTOOL_COMMON_LINKS_H_

#include <optional>
#include <string>
#include <string_view>

#include "webtool/common/job_log.h"

namespace webtool {

// Marks of a link list line.
inline constexpr char kPageLinkMark = '+';     // href: one level deeper
inline constexpr char kElementLinkMark = '-';  // src, background, lowsrc, redirect: same level

// Scans a reply (headers and body) for links and returns the link list:
// one line per link, a mark then the link as written, each ended by "\n".
// For a 301 or 302 reply the "Location:" header ends the scan with its
// target. While do_not_store is set only href links are taken. Links inside
// <xmp> blocks and HTML comments, and attributes outside tags, are skipped.
// Runs in time proportional to the reply's length.
std::string extract_links(std::string_view reply, int status, bool do_not_store);

// The job-wide state that URL resolution reads.
struct LinkContext {
  bool redirect_flag = false;  // set by a redirect; every resolution reads and clears it
  bool same_level = true;      // off only while a '+' link is fetched
  std::string bounds;          // BoundingURLs: prefixes and "*" patterns
  JobLog* log = nullptr;       // may be null
};

struct ResolvedLink {
  std::string url;  // absolute, "http://" host "/" path, without fragment
  std::string key;  // the URL without "http://"
};

// Resolves link against the page it was found on (empty for the starting
// URL). None when the link is refused: another scheme, a bare fragment or
// query, no base to resolve against, a control character or blank in the
// URL, or a level-2-or-deeper page outside the bounds.
std::optional<ResolvedLink> resolve_link(LinkContext& context, int level, std::string_view referring_url,
                                         std::string_view link);

// True when url lies inside the bounds: an entry is a prefix of it, or an
// entry "*text" has text somewhere in it (case-blind). Logs the two outside
// lines when it is not inside and a log is given.
bool url_in_bounds(std::string_view url, std::string_view bounds, JobLog* log);

// True when the fidelity letter accepts the content type for storing and
// fetching. An empty type counts as "text/unknown".
bool fidelity_accepts(char fidelity, std::string_view content_type);

// True when a URL is not fetched at all under the fidelity: 'L' and 'S' skip
// URLs ending ".gif" or ".jpg".
bool fidelity_skips_url(char fidelity, std::string_view url);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_LINKS_H_
