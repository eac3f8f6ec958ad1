// Reading bookmarks: the ".URL" files of an Internet Explorer Favorites tree
// and the HTML bookmark file of Netscape Navigator 3 and 4, where folders are
// categories. Both are outside input: every reader is bounded by its line
// and takes what it can.
#ifndef WEBTOOL_PAGEIMPORT_BOOKMARK_READER_H_
#define WEBTOOL_PAGEIMPORT_BOOKMARK_READER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pageimport {

// A line of a bookmark file is read into this many bytes (with its end); a
// longer line is read as several.
inline constexpr size_t kLineBuffer = 1000;
// A stored category is cut to this many characters.
inline constexpr size_t kMostCategory = 128;

// The next line of `text` from `*at` as a line buffer of kLineBuffer bytes
// reads it (its line feed kept); false at the end.
bool next_line(std::string_view text, size_t* at, std::string_view* line);

// The URL of a ".URL" file: what follows "URL=" on the first line that holds
// it, up to the line end; none when no line holds it.
std::optional<std::string> url_file_url(std::string_view contents);

struct Bookmark {
  std::string title;
  std::string url;
  std::string category;
};

// The Netscape bookmark file, line by line: "<DT><H3 …>name<" opens a
// folder, "</DL>" closes it, "<DT><A HREF=…>title</A>" is a bookmark.
class BookmarkFileReader {
 public:
  // `root`: the category of the file's top level (may be empty).
  explicit BookmarkFileReader(std::string root);
  // Reads one line; the bookmark it holds, if any.
  std::optional<Bookmark> Line(std::string_view line);
  const std::string& category() const { return category_; }

 private:
  std::string category_;
  std::vector<size_t> folders_;  // the category's length before each open folder
};

// Character references "&amp;", "&lt;", "&gt;", "&quot;", "&#39;" and "&#N;"
// (N below 256) made characters; others stay as written.
std::string decode_entities(std::string_view text);

// Whether a bookmark's URL is taken: a web URL ("http://" somewhere), but
// none of the tool's own pages ("http://[wr", "http://[wx", "http://[wc", or
// "http://" followed by the first 13 characters of `client_alias`).
bool importable_url(std::string_view url, std::string_view client_alias);

// The category as it is stored: its first kMostCategory characters.
std::string stored_category(std::string_view category);

}  // namespace pageimport

#endif  // WEBTOOL_PAGEIMPORT_BOOKMARK_READER_H_
