/*
 * Prepares database, resource and request text for the pages the local server writes. The escapers
 * build on one another: html_escape is the base, html_escaped wraps it, and
 * script_attribute_escaped puts the script form through it. strip_passthrough_brackets splits a
 * view cell into plain stretches, which are escaped, and marked ones, which go through
 * AppendMarkup and AllowedTag, where a passing tag is rebuilt from checked parts instead of
 * copied. The error page joins a status line with the database API's text. Only folder_icon_name
 * keeps a result of its own between calls.
 */
#include "webtool/pagekeep/page_conventions.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/win/resource_library.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

constexpr size_t kCellBuffer = 4096;
constexpr size_t kErrorBuffer = 1024;

// Gives 0 to 15, or -1 for any other character, so callers test the sign before they use the
// value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A plain attribute value of a font tag: a colour name or "#hex", or a size
// with an optional sign.
bool PlainColor(std::string_view value) {
  // The limit of 20 includes a leading '#'. Without '#' only letters pass, with it only
  // hexadecimal digits, so no quote or blank can get through; AllowedTag relies on this when it
  // writes the value between quotes without escaping it.
  if (value.empty() || value.size() > 20) return false;
  size_t start = value[0] == '#' ? 1 : 0;
  if (start == value.size()) return false;
  for (size_t i = start; i < value.size(); ++i) {
    const char c = value[i];
    if (start == 1 ? HexValue(c) < 0 : !IsLetter(c)) return false;
  }
  return true;
}

bool PlainSize(std::string_view value) {
  // The view is this function's own copy, so the caller's value keeps its sign: "+1" is checked as
  // "1" but written out as "+1".
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) value.remove_prefix(1);
  if (value.empty() || value.size() > 2) return false;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The tag `tag` ("<…>", brackets included) as it may pass, or none.
std::optional<std::string> AllowedTag(std::string_view tag) {
  // Needs at least the two brackets, or the length would wrap around; AppendMarkup ensures that by
  // cutting from a '<' to a later '>'. For "<>" the inner part and the name are empty, no name
  // matches, and the tag is refused.
  std::string_view inner = tag.substr(1, tag.size() - 2);
  const bool closing = !inner.empty() && inner[0] == '/';
  if (closing) inner.remove_prefix(1);
  size_t name_end = 0;
  while (name_end < inner.size() && IsLetter(inner[name_end])) ++name_end;
  std::string name(inner.substr(0, name_end));
  webtool::LowerSystemText(name);
  std::string_view rest = inner.substr(name_end);
  static constexpr const char* kPlain[] = {"b", "i", "u", "em", "strong", "br", "sub", "sup"};
  for (const char* plain : kPlain) {
    if (name != plain) continue;
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    // The slash of a self-closing br is dropped, with or without blanks before it. It has to be
    // the last character, and a closing br may not have one.
    if (!rest.empty() && rest == "/" && name == "br" && !closing) rest = {};
    // Anything left after the name refuses the whole tag, which is how b with an attribute ends up
    // as escaped text.
    if (!rest.empty()) return std::nullopt;
    return std::string(closing ? "</" : "<") + name + ">";
  }
  if (name != "font") return std::nullopt;
  if (closing) {
    for (char c : rest) {
      if (!IsBlank(c)) return std::nullopt;
    }
    return std::string("</font>");
  }
  std::string out = "<font";
  bool color_seen = false;
  bool size_seen = false;
  // Each round takes one key=value pair off the front of the rest. A bad pair refuses the whole
  // tag instead of being skipped, so a font tag never passes with some attributes missing.
  for (;;) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) break;
    size_t key_end = 0;
    while (key_end < rest.size() && IsLetter(rest[key_end])) ++key_end;
    std::string key(rest.substr(0, key_end));
    webtool::LowerSystemText(key);
    rest.remove_prefix(key_end);
    // Also catches an empty key, for instance when the rest starts with a slash or a digit:
    // key_end is then 0 and the next character is not '='.
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    std::string_view value;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      // The search starts at 1 to step over the opening quote, and the value ends at the next
      // quote of the same kind.
      const size_t close = rest.find(rest.front(), 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      size_t end = 0;
      while (end < rest.size() && !IsBlank(rest[end])) ++end;
      value = rest.substr(0, end);
      rest.remove_prefix(end);
    }
    // The seen flags refuse a repeated attribute, so at most one color and one size are written. A
    // known key with a bad value falls through to the refusal as well.
    if (key == "color" && !color_seen && PlainColor(value)) {
      color_seen = true;
    } else if (key == "size" && !size_seen && PlainSize(value)) {
      size_seen = true;
    } else {
      return std::nullopt;
    }
    out += " " + key + "=\"" + std::string(value) + "\"";
  }
  return out + ">";
}

// The markup between a "[<" and its ']': allowed tags pass, the rest is
// escaped.
void AppendMarkup(std::string_view markup, std::string& out) {
  while (!markup.empty()) {
    const size_t open = markup.find('<');
    out += html_escaped(markup.substr(0, open));
    if (open == std::string_view::npos) return;
    markup.remove_prefix(open);
    // The text now starts with '<', so the '>' found lies at 1 or later and the cut below holds
    // both brackets. A '>' inside a quoted value ends the tag too.
    const size_t close = markup.find('>');
    if (close == std::string_view::npos) {
      out += html_escaped(markup);
      return;
    }
    const std::string_view tag = markup.substr(0, close + 1);
    if (auto allowed = AllowedTag(tag)) {
      out += *allowed;
    } else {
      out += html_escaped(tag);
    }
    markup.remove_prefix(close + 1);
  }
}

}  // namespace

size_t html_escape(std::string_view text, std::string* out) {
  // The output is emptied before the input is read, so `text` must not be a view into *out.
  out->clear();
  out->reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        *out += "&quot;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '&':
        *out += "&amp;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default:
        *out += c;
    }
  }
  return out->size();
}

std::string html_escaped(std::string_view text) {
  std::string out;
  html_escape(text, &out);
  return out;
}

std::string script_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A carriage return is dropped before a quote or a backslash too, not just before a line feed.
    // Elsewhere it falls to the default case and becomes a blank.
    if (c == '\r' && i + 1 < text.size() &&
        (text[i + 1] == '\n' || text[i + 1] == '\'' || text[i + 1] == '"' || text[i + 1] == '\\')) {
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "<br>";
        break;
      case '<':
        out += "\\x3c";
        break;
      case '>':
        out += "\\x3e";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

// The order matters: a browser decodes the entities of an attribute before it runs the script, so
// the backslashes must already be there. The other way round, a quote would come back from its
// entity without a backslash and end the string.
std::string script_attribute_escaped(std::string_view text) { return html_escaped(script_escaped(text)); }

std::string url_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the list below, so a backslash is never written as "%5C". The byte is taken as
    // unsigned so that values from 0x80 up land in the escaped range: 0xE9 gives the high digit E
    // and the low digit 9.
    if (c == '\\') {
      out += '/';
    } else if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"'<>#?%&{}|^`[]", c) != nullptr) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

size_t form_url_decode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Looks at the input, not the output, so only a backslash typed as such protects the next
    // character; one decoded from "%5C" does not.
    const bool escaped = i > 0 && text[i - 1] == '\\';
    if (c == '+' && !escaped) {
      *out += ' ';
    } else if (c == '%' && !escaped && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0 && (text[i + 1] != '0' || text[i + 2] != '0')) {
      *out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Steps over the two digits; the loop adds the third step. "%41%42c" thus reads 0x41 at
      // index 0, continues at 3 with 0x42, and copies the 'c' at 6.
      i += 2;
    } else {
      *out += c;
    }
  }
  return out->size();
}

std::string strip_passthrough_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  while (!text.empty()) {
    // Every pass removes at least the '[' or leaves the loop, so the loop ends for any input.
    const size_t open = text.find("[<");
    std::string_view plain = text.substr(0, open);
    // A ">]" outside markup loses its ']'.
    for (size_t at; (at = plain.find(">]")) != std::string_view::npos;) {
      // Keeps the '>' in escaped form and puts a blank for the ']': "x >] y" ends with two blanks
      // before the y, one of them from the text.
      out += html_escaped(plain.substr(0, at + 1));
      out += ' ';
      plain.remove_prefix(at + 2);
    }
    out += html_escaped(plain);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open + 1);  // the '[' goes
    out += ' ';
    // The first ']' closes the stretch, even one inside an attribute value. Without any, the whole
    // rest is escaped, so markup that was never closed cannot pass.
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      out += html_escaped(text);
      break;
    }
    AppendMarkup(text.substr(0, close), out);
    out += ' ';  // the ']' is blanked
    text.remove_prefix(close + 1);
  }
  return out;
}

KVSTATUS viewcell_fetch_html(KVHANDLE index, uint32_t column, uint32_t* type, std::string* html) {
  std::vector<char> buffer(kCellBuffer + 1, '\0');
  uint32_t length = 0;
  uint32_t kind = 0;
  const KVSTATUS status = tr_KVViewcellFetch(index, column, &kind, &length, buffer.data());
  // Set before the status check, so the caller gets a type on failure too, 0 unless the fetch
  // wrote one.
  if (type != nullptr) *type = kind;
  if (status != KV_OK) return status;
  *html = strip_passthrough_brackets(std::string_view(buffer.data(), strnlen(buffer.data(), kCellBuffer)));
  return status;
}

std::string api_error_text(KVSTATUS status) {
  char text[kErrorBuffer] = {};
  tr_KVErrorFetch(status, sizeof text, text);
  // Ends the text within the buffer whatever the fetch wrote.
  text[sizeof text - 1] = '\0';
  return text[0] != '\0' ? std::string(text) : std::string(kNoErrorText);
}

void send_error_page(FILE* reply, ThreadHandle* handle, int status) {
  if (reply == nullptr) return;
  const ServerState* state = handle != nullptr ? handle->state : nullptr;
  // Any status other than kErrorNotFound is reported as 500.
  const char* line =
      status == kErrorNotFound ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 500 Internal Server Error";
  reply_write(reply, reply_head(state, line, true), state);
  reply_write(reply, "<html><DT><H2>Cairn Error:</H2><DT><DT>" + html_escaped(api_error_text()) + "<DT>",
              state);
}

void send_error_page(const char* path, ThreadHandle* handle, int status) {
  // Opening with "wb" empties an existing file, so the page replaces what was there. When the file
  // can't be opened, the caller is not told.
  FILE* reply = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (reply == nullptr) return;
  send_error_page(reply, handle, status);
  std::fclose(reply);
}

const char* folder_icon_name(uint16_t folder_class, char letter) {
  static char name[32];
  static constexpr const char* kIcons[] = {"inbox", "drafts", "sent", "all", "todo", "trash"};
  // Classes 1 to 6 pick entries 0 to 5, so 3 gives "sent"; 0 and everything above 6 give "magnif".
  const char* icon = folder_class >= 1 && folder_class <= 6 ? kIcons[folder_class - 1] : "magnif";
  std::snprintf(name, sizeof name, "%c_%s.gif", letter, icon);
  return name;
}

std::string server_html(int id, std::initializer_list<std::string_view> args) {
  std::vector<std::string> escaped;
  escaped.reserve(args.size());
  for (std::string_view arg : args) escaped.push_back(html_escaped(arg));
  // The views point into the strings of `escaped`, so they are taken once that vector is complete,
  // and it has to outlive the FormatText call.
  std::vector<std::string_view> views(escaped.begin(), escaped.end());
  return kro::win::FormatText(server_text(id), views);
}

std::string server_format(int id, std::initializer_list<std::string_view> args) {
  return kro::win::FormatText(server_text(id), std::vector<std::string_view>(args));
}

}  // namespace pagekeep
