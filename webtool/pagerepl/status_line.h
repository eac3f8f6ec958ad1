// Lines the job runner writes to the status file, which the tool's pages put
// into their HTML as it stands. Page titles and URLs come from crawled sites,
// so every one of them is escaped here before it reaches the file.
#ifndef WEBTOOL_PAGEREPL_STATUS_LINE_H_
#define WEBTOOL_PAGEREPL_STATUS_LINE_H_

#include <string>
#include <string_view>

namespace pagerepl {

// Text made safe between HTML tags and inside a quoted attribute: '&', '<',
// '>', '"' and '\'' become character references.
std::string html_escaped(std::string_view text);

// A URL part made safe inside an attribute quoted with apostrophes: blanks,
// quotes, '<', '>' and control characters are %-encoded, '&' becomes "&amp;".
std::string url_attribute_escaped(std::string_view url);

// The status line of a notification: a link to the page in the repository,
// "<a target=_top href='http://" context path "'>" message "</a>", where path
// is the URL without "http://". A URL holding an apostrophe, or none, links
// to "[wc]" with an empty path instead.
std::string notification_status_line(std::string_view replica_context, std::string_view url,
                                     std::string_view message);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_STATUS_LINE_H_
