/*
 * Extracts links from bookmark files and from shortcut texts that hold "URL=". Text is cut into
 * bounded lines; the bookmark reader takes them one at a time and must get them in file order,
 * because the open folders and the category path carry over from line to line. It returns a record
 * for a link line and none for lines that merely open or close a folder. Separate helpers decode
 * entities, decide whether a URL may be imported and limit the category's length.
 */
#include "webtool/pageimport/bookmark_reader.h"

#include <algorithm>

#include "webtool/common/text_util.h"

namespace pageimport {

namespace {

// The text without blanks, tabs, carriage returns and line feeds at its ends.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of the HREF attribute that starts at `at` (just after "HREF"):
// quoted, or up to a blank or '>' when written without quotes.
std::optional<std::string_view> HrefValue(std::string_view line, size_t at, size_t* end) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != '=') return std::nullopt;
  ++at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size()) return std::nullopt;
  if (line[at] == '"' || line[at] == '\'') {
    // The closing quote must be of the same kind as the opening one, so a value in double quotes
    // may contain an apostrophe. Without it there is no value.
    const size_t close = line.find(line[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    *end = close + 1;
    return line.substr(at + 1, close - at - 1);
  }
  // The end stops on the '>' rather than after it, because the caller looks for that '>' from
  // there to find the title. "HREF=>" gives an empty value, not none.
  size_t stop = at;
  while (stop < line.size() && line[stop] != ' ' && line[stop] != '\t' && line[stop] != '>' &&
         line[stop] != '\r' && line[stop] != '\n') {
    ++stop;
  }
  *end = stop;
  return line.substr(at, stop - at);
}

}  // namespace

// A line keeps its line feed. One longer than kLineBuffer - 1 bytes is delivered in pieces, and
// the following call goes on where the piece ended. At the end of the text the line argument is
// left as it was.
bool next_line(std::string_view text, size_t* at, std::string_view* line) {
  if (*at >= text.size()) return false;
  const size_t most = std::min(kLineBuffer - 1, text.size() - *at);
  const std::string_view window = text.substr(*at, most);
  const size_t feed = window.find('\n');
  *line = feed == std::string_view::npos ? window : window.substr(0, feed + 1);
  *at += line->size();
  return true;
}

// The first line containing "URL=" in capitals decides. Nothing after the '=' gives an empty text,
// which differs from none.
std::optional<std::string> url_file_url(std::string_view contents) {
  size_t at = 0;
  std::string_view line;
  while (next_line(contents, &at, &line)) {
    const size_t found = line.find("URL=");
    if (found == std::string_view::npos) continue;
    std::string_view url = line.substr(found + 4);
    url = url.substr(0, url.find_first_of("\r\n"));
    return std::string(url);
  }
  return std::nullopt;
}

BookmarkFileReader::BookmarkFileReader(std::string root) : category_(std::move(root)) {}

std::optional<Bookmark> BookmarkFileReader::Line(std::string_view line) {
  // With no folder open a "</DL>" removes nothing, so the root given to the constructor stays in
  // the category.
  if (line.find("</DL>") != std::string_view::npos && !folders_.empty()) {
    category_.resize(folders_.back());
    folders_.pop_back();
    return std::nullopt;
  }
  const size_t dt = webtool::FindIgnoreCase(line, "<DT>");
  if (dt == std::string_view::npos) return std::nullopt;
  const std::string_view entry = line.substr(dt);
  if (!webtool::StartsWithIgnoreCase(entry, "<DT><A HREF")) {
    // A folder: the name between the '>' after "<H3" and the next '<'.
    const size_t h3 = webtool::FindIgnoreCase(entry, "<H3");
    if (h3 == std::string_view::npos) return std::nullopt;
    const size_t open = entry.find('>', h3);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = entry.find('<', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = decode_entities(entry.substr(open + 1, close - open - 1));
    // The length is noted before the separator is added, so closing the folder removes both. With
    // "Web" as category, folder "News" stores 3 and makes "Web\News"; its "</DL>" cuts back to 3
    // characters.
    folders_.push_back(category_.size());
    if (!category_.empty()) category_ += '\\';
    category_ += name;
    return std::nullopt;
  }
  size_t end = 0;
  // 11 is the length of "<DT><A HREF", matched above; the two must change together.
  const auto href = HrefValue(entry, 11, &end);
  if (!href) return std::nullopt;
  Bookmark bookmark;
  bookmark.url = decode_entities(*href);
  bookmark.category = category_;
  const size_t open = entry.find('>', end);
  // A link whose tag is never closed is still returned, with an empty title.
  if (open != std::string_view::npos) {
    std::string_view title = entry.substr(open + 1);
    const size_t close = webtool::FindIgnoreCase(title, "</A>");
    // An unclosed title runs to the line's end.
    title = title.substr(0, close);
    // Trimming comes before decoding, so a blank written as "&#32;" at either end is kept.
    bookmark.title = decode_entities(Trim(title));
  }
  return bookmark;
}

// Decodes in one pass, so the result is not decoded again: "&amp;lt;" becomes "&lt;". Whatever is
// not recognised is copied as it stands.
std::string decode_entities(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char character;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    bool done = false;
    for (const auto& named : kNamed) {
      if (webtool::StartsWithIgnoreCase(text.substr(i), named.name)) {
        out += named.character;
        i += named.name.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    // Accepts one to four digits followed by ';' with a value from 1 to 255, stored as a single
    // byte: "&#233;" becomes byte 233. "&#0;" and "&#8217;" are out of range and stay as written.
    if (i + 2 < text.size() && text[i + 1] == '#') {
      size_t j = i + 2;
      unsigned value = 0;
      while (j < text.size() && j < i + 6 && text[j] >= '0' && text[j] <= '9')
        value = value * 10 + (text[j++] - '0');
      if (j > i + 2 && j < text.size() && text[j] == ';' && value > 0 && value < 256) {
        out += static_cast<char>(value);
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool importable_url(std::string_view url, std::string_view client_alias) {
  if (webtool::FindIgnoreCase(url, "http://") == std::string_view::npos) return false;
  const std::string alias = "http://" + std::string(client_alias.substr(0, 13));
  for (std::string_view own : {std::string_view("http://[wr"), std::string_view("http://[wx"),
                               std::string_view("http://[wc"), std::string_view(alias)}) {
    if (webtool::FindIgnoreCase(url, own) != std::string_view::npos) return false;
  }
  return true;
}

// A category within the limit is returned whole; a longer one loses its end, that is, its
// innermost folders.
std::string stored_category(std::string_view category) {
  return std::string(category.substr(0, kMostCategory));
}

}  // namespace pageimport
