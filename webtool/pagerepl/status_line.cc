/*
 * Builds the HTML link line for a notification out of text that may hold markup.
 * notification_status_line picks the host and path, passes both through the URL escaping and the
 * message through the HTML escaping, and joins the parts.
 */
#include "webtool/pagerepl/status_line.h"

#include <cstdio>

namespace pagerepl {

// Works in one pass, so text already escaped is escaped again: "&lt;" becomes "&amp;lt;".
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string url_attribute_escaped(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // as unsigned they pass through unchanged. So does '%', which leaves existing escapes such as
    // "%20" intact.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (u <= 0x20 || u == 0x7f || c == '\'' || c == '"' || c == '<' || c == '>' || c == '`') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string notification_status_line(std::string_view replica_context, std::string_view url,
                                     std::string_view message) {
  std::string_view host = replica_context;
  std::string_view path;
  constexpr std::string_view kScheme = "http://";
  if (url.empty() || url.find('\'') != std::string_view::npos) {
    host = "[wc]";
  } else {
    path = url.substr(0, kScheme.size()) == kScheme ? url.substr(kScheme.size()) : url;
  }
  std::string line = "<a target=_top href='http://";
  line += url_attribute_escaped(host);
  line += url_attribute_escaped(path);
  line += "'>";
  line += html_escaped(message);
  line += "</a>";
  return line;
}

}  // namespace pagerepl
