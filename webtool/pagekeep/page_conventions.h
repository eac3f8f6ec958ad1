// What every page builder of the local server shares: escaping data for the
// place it goes (HTML text and attributes, script strings, URL segments),
// form decoding, the pass-through markers of view cells, the error page and
// the folder icons.
//
// Every text that comes from a database, a crawl or a request is data and is
// escaped where it meets a page; templates and resource texts are not.
#ifndef WEBTOOL_PAGEKEEP_PAGE_CONVENTIONS_H_
#define WEBTOOL_PAGEKEEP_PAGE_CONVENTIONS_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The text shown by the error page when the database API has none.
inline constexpr char kNoErrorText[] = "Could not perform requested action.";

// Copies `text` into `out` with '"', '<', '>', '&' and '\'' written as
// entities, so that it is safe as HTML text and inside a quoted attribute.
// Returns the length of `out`.
size_t html_escape(std::string_view text, std::string* out);
std::string html_escaped(std::string_view text);

// A text made safe inside a script string (either quote): '\'', '"' and
// '\\' get a backslash, '<' and '>' become "\x3c" and "\x3e", a line feed
// becomes "<br>" (a carriage return before it is dropped), other control
// characters become blanks. For a script string inside an attribute, the
// result is then escaped for HTML too (script_attribute_escaped).
std::string script_escaped(std::string_view text);
std::string script_attribute_escaped(std::string_view text);

// A server, database or other segment of an internal URL: every byte that
// could end the segment or the URL, or that is not printable ASCII, as
// "%hh"; '\' becomes '/'. The result still needs html_escaped in an
// attribute.
std::string url_segment(std::string_view text);

// Decodes a form value: "%hh" becomes its byte, '+' a blank, except that a
// '%' or '+' right after a backslash is kept (with the backslash). A '%'
// without two hexadecimal digits after it stays as it is; "%00" too.
// Returns the length of `out`.
size_t form_url_decode(std::string_view text, std::string* out);

// Turns the pass-through markers of a view cell into blanks around the
// markup they hold: "[<" loses its '[' and the next ']' after it is blanked;
// every ">]" loses its ']'. Only b, i, u, em, strong, br, sub and sup tags
// without attributes, and font tags whose only attributes are a plain color
// and size, pass as markup; every other character of the text is escaped.
// The result is HTML text.
std::string strip_passthrough_brackets(std::string_view text);

// Reads one view cell at the index's position and gives it as HTML text (its
// pass-through markup kept). Returns the KVViewcellFetch status; *html is
// set only on success.
KVSTATUS viewcell_fetch_html(KVHANDLE index, uint32_t column, uint32_t* type, std::string* html);

// The error page's statuses.
inline constexpr int kErrorNotFound = 404;
inline constexpr int kErrorFailed = 500;

// Writes the error page into an open reply that holds nothing yet: the
// status line `status`, the content type, and the page with the database
// API's last error text (or kNoErrorText), escaped. Nothing without a reply.
void send_error_page(FILE* reply, ThreadHandle* handle, int status = kErrorFailed);
// The same into the reply file `path` (created).
void send_error_page(const char* path, ThreadHandle* handle, int status = kErrorFailed);

// The icon file of a special-folder kind: "%c_inbox.gif" … "%c_magnif.gif"
// with `letter`. The text lives in a static buffer the next call overwrites.
const char* folder_icon_name(uint16_t folder_class, char letter);

// Resource text `id` of "srvres" with each argument escaped for HTML.
std::string server_html(int id, std::initializer_list<std::string_view> args = {});
// Resource text `id` with its arguments as they are (message boxes).
std::string server_format(int id, std::initializer_list<std::string_view> args = {});

// The database API's last error text, or kNoErrorText.
std::string api_error_text(KVSTATUS status = 0);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PAGE_CONVENTIONS_H_
