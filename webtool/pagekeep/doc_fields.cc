/*
 * Turns a document's field into the HTML input that edits it, and converts universal ids to and
 * from the text used in URLs and hidden inputs. field_html looks the field up in its form, reads
 * the stored value with item_text and picks an input by the field's input kind, using
 * value_in_list to decide which keywords start out selected. Fields that are unknown or not
 * editable come out as escaped text through shown_value. The column count and the narrow flag are
 * shared by the whole process, so a caller sets them just before the field they are meant for.
 */
#include "webtool/pagekeep/doc_fields.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <string_view>

#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

// Used up by the next checkbox or radio group, which sets it back to 1. set_field_columns keeps it
// between 1 and 8, so the modulo in field_html never divides by 0.
uint32_t g_columns = 1;
bool g_narrow = false;

constexpr size_t kKeywordBuffer = 1024;

bool IsPasswordName(std::string_view name) { return webtool::EqualsIgnoreCase(name, "password"); }

// Keeps the box between 25 and 80 characters: a length of 10 gives 25, 40 gives 40 and 200 gives
// 80.
int InputSize(size_t length) {
  if (length < 25) return 25;
  if (length > 80) return 80;
  return static_cast<int>(length);
}

// The display text of a keyword: the part before its first '|'.
std::string DisplayText(const std::string& keyword) { return keyword.substr(0, keyword.find('|')); }

// The index counts from 1, as the loops in field_html do. The buffer starts zeroed, so a fetch
// that writes nothing gives an empty keyword, and strnlen bounds the read when the buffer is full.
std::string Keyword(const void* list, int32_t index) {
  char buffer[kKeywordBuffer] = {};
  tr_KVTextListFetch(list, static_cast<uint32_t>(index), sizeof buffer, buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Formats twice: once to measure, once into a string of that size. The second call's extra byte is
// the terminating zero, which lands on the string's own. Strings have to be passed as c_str(),
// because the arguments go on to a C variadic call.
std::string Format(const char* format, auto... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace

void unid_text(const KVUNID& unid, char* out, size_t size) {
  // Words are written without leading zeros, so 0x1a, 0, 0xff and 0x10 give "1ag0gffg10g".
  std::snprintf(out, size, "%lxg%lxg%lxg%lxg", static_cast<unsigned long>(unid.file[0]),
                static_cast<unsigned long>(unid.file[1]), static_cast<unsigned long>(unid.note[0]),
                static_cast<unsigned long>(unid.note[1]));
}

std::string unid_text(const KVUNID& unid) {
  // Four words of at most eight digits, each with its 'g', and the final zero need 37 bytes.
  char buffer[40] = {};
  unid_text(unid, buffer, sizeof buffer);
  return buffer;
}

bool unid_parse(const char* text, KVUNID* out) {
  *out = KVUNID{};
  if (text == nullptr) return false;
  uint32_t words[4] = {};
  const char* p = text;
  // Each word needs one to eight digits and its closing 'g', in either case. As 'g' is no
  // hexadecimal digit, it ends the digit loop by itself. The words are collected aside and copied
  // out only once the whole text has passed.
  for (uint32_t& word : words) {
    uint64_t value = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
      value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(*p))
                                                     ? *p - '0'
                                                     : (*p | 0x20) - 'a' + 10);
      // The count rises after the body, so this turns away a ninth digit; eight digits always fit
      // the word.
      if (digits >= 8) return false;
    }
    if (digits == 0 || (*p != 'g' && *p != 'G')) return false;
    ++p;
    word = static_cast<uint32_t>(value);
  }
  // Anything after the fourth 'g' makes the text invalid.
  if (*p != '\0') return false;
  out->file[0] = words[0];
  out->file[1] = words[1];
  out->note[0] = words[2];
  out->note[1] = words[3];
  return true;
}

uint32_t note_id_of_unid(const KVUNID& unid, uint32_t* note_id, KVHANDLE database) {
  uint32_t found = 0;
  // Whatever a failed lookup may have stored is dropped, so callers can rely on 0 meaning no
  // document.
  if (KVDocumentLocateByUnid(database, &unid, &found) != KV_OK) found = 0;
  if (note_id != nullptr) *note_id = found;
  return found;
}

bool unid_of_note(uint32_t note_id, KVUNID* out, KVHANDLE database) {
  *out = KVUNID{};
  KVHANDLE document = 0;
  if (KVDocumentOpen(database, note_id, 1, &document) != KV_OK) return false;
  const bool read = KVDocumentGetProperty(document, KV_DOCPROP_UNID, out) == KV_OK;
  // Closed whether or not the id could be read, so the caller has nothing to release.
  KVDocumentClose(document, KV_DOC_DISCARD);
  return read;
}

int value_in_list(uint32_t separator_kind, const char* keyword, const char* value) {
  if (keyword == nullptr || value == nullptr || *keyword == '\0' || *value == '\0') return 0;
  // For any other kind the separator stays zero, and a token then matches only at the very end of
  // the value.
  char separator = '\0';
  if (separator_kind == 1) separator = ' ';
  if (separator_kind == 2) separator = ',';
  if (separator_kind >= 3 && separator_kind <= 5) separator = ';';
  const std::string_view haystack(value);
  std::string_view rest(keyword);
  while (true) {
    const size_t bar = rest.find('|');
    std::string_view token = rest.substr(0, bar);
    // One blank is trimmed on each side, so "High | h" gives the tokens "High" and "h".
    if (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (!token.empty()) {
      // A hit with the wrong follower does not end the search. For token "a" in "ab;a" with kind
      // 3, the hit at 0 is followed by 'b', but the one at 3 ends the value and gives 1.
      for (size_t at = haystack.find(token); at != std::string_view::npos;
           at = haystack.find(token, at + 1)) {
        const size_t end = at + token.size();
        // The end of the value is tested first, which keeps the index in range.
        if (end == haystack.size() || (separator != '\0' && haystack[end] == separator)) return 1;
      }
    }
    if (bar == std::string_view::npos) return 0;
    rest.remove_prefix(bar + 1);
  }
}

void set_field_columns(uint32_t columns) { g_columns = columns < 1 ? 1 : (columns > 8 ? 8 : columns); }

void set_narrow_mode(bool narrow) { g_narrow = narrow; }

std::string item_text(KVHANDLE document, const char* name) {
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  const char* value = nullptr;
  if (tr_KVItemGetPointer(document, name, 0, &length, &type, &value) != KV_OK || value == nullptr) return {};
  // The text runs to its first zero byte; the length that came back is not used.
  return std::string(value, std::strlen(value));
}

std::string shown_value(std::string_view field_name, const std::string& value) {
  if (!IsPasswordName(field_name)) return value;
  // The fixed eight stars do not give away the length of the password.
  return value.empty() ? std::string() : std::string("********");
}

std::string field_html(KVHANDLE document, const char* field_name, const ServerState* state, uint32_t form) {
  KVHANDLE database = 0;
  KVDocumentGetProperty(document, KV_DOCPROP_DATABASE, &database);
  // A caller that passes a form overrides the document's own, which is needed when that form no
  // longer exists.
  if (form == 0) tr_KVDocumentGetProperty(document, KV_DOCPROP_FORM, &form);
  KVFIELDREC field{};
  const bool known = tr_KVFieldFetch(database, form, field_name, &field) == KV_OK;
  std::string value = item_text(document, field_name);
  const std::string escaped = html_escaped(value);
  const std::string name = html_escaped(field_name);
  // A value shown as text is data like any other: escaped.
  if (!known || (field.flags & 2u) == 0) return html_escaped(shown_value(field_name, value));

  std::string out;
  if (field.help != nullptr && *field.help != '\0') {
    const std::string images = state != nullptr ? state->program_dir_url : std::string();
    // The help text stands in a quoted script string inside an HTML attribute, so it needs the
    // escaping for both. The ALT text below is a plain attribute and takes html_escaped.
    const std::string help = script_attribute_escaped(field.help);
    out += "<A HREF=\"#FieldHelp_" + name + "\" NAME=\"FieldHelp_" + name +
           "\" onMouseOver=\"window.status='" + help +
           "';return true\" onMouseOut=\"window.status='';return true;\"><img border=0 SRC=\"" +
           html_escaped(images) + "/images/c_11.gif\" ALT=\"" + html_escaped(field.help) + "\"></A>\n";
  }
  const int cols = g_narrow ? 40 : 80;
  switch (field.input_kind) {
    case 0: {
      std::string area = escaped;
      // Carriage returns become blanks, one for one; the line feeds stay and break the lines.
      for (char& c : area) c = c == '\r' ? ' ' : c;
      if (field.data_type == KV_TYPE_RICH_TEXT) {
        out += Format("<TEXTAREA WRAP=VIRTUAL NAME=\"wxField_%s\" COLS=%d ROWS=10 MAXLENGTH=4096>",
                      name.c_str(), cols) +
               area + "</TEXTAREA>";
      } else if (value.find('\n') == std::string::npos) {
        if (IsPasswordName(field_name)) {
          // The stored password never goes to the page; an empty post keeps it.
          out += Format("<INPUT TYPE=\"password\" NAME=\"wxField_%s\" VALUE=\"\" size=%d MAXLENGTH=4096 >",
                        name.c_str(), 25);
        } else {
          out += Format("<INPUT NAME=\"wxField_%s\" VALUE=\"%s\" size=%d MAXLENGTH=4096 >", name.c_str(),
                        escaped.c_str(), InputSize(escaped.size()));
        }
      } else {
        out += Format("<TEXTAREA WRAP=VIRTUAL NAME=\"wxField_%s\" COLS=%d ROWS=2 MAXLENGTH=4096>",
                      name.c_str(), cols) +
               area + "</TEXTAREA>";
      }
      break;
    }
    case 3:
    case 4: {
      const int32_t count = field.keywords != nullptr ? KVTextListGetCount(field.keywords) : 0;
      const int32_t columns = static_cast<int32_t>(g_columns);
      // A table is needed only when the group does not fit in one row.
      const bool table = count > columns;
      if (table) out += "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0><TR><TD>";
      for (int32_t i = 1; i <= count; ++i) {
        const std::string keyword = Keyword(field.keywords, i);
        // Matching uses the whole keyword with its synonyms, while the input carries only the
        // display text. With "High|h", a stored "h" checks the box and the box posts "High".
        const char* mark =
            value_in_list(field.separator_kind, keyword.c_str(), value.c_str()) ? "CHECKED" : "";
        const std::string text = html_escaped(DisplayText(keyword));
        if (field.input_kind == 3) {
          out += Format("<INPUT TYPE=\"checkbox\" NAME=\"wxField_WXCHECKBOX_%s:%s\" %s>%s ", name.c_str(),
                        text.c_str(), mark, text.c_str());
        } else {
          out += Format("<INPUT TYPE=\"radio\" NAME=\"wxField_%s\" VALUE=\"%s\" %s>%s", name.c_str(),
                        text.c_str(), mark, text.c_str());
        }
        // Ends the cell after each item and the row after every full set of columns. With 2
        // columns and 3 items, the row ends after item 2 and item 3 stands in a new one.
        if (table) out += i % columns != 0 ? "</TD><TD>\n" : "</TD></TR><TR><TD>\n";
      }
      if (table) out += "</TD></TR></TABLE>\n";
      // The next group starts from one column unless its caller asks for more.
      g_columns = 1;
      break;
    }
    case 1:
    case 2:
    default: {
      // Kind 1 is a list with a text box below it for a value of one's own; the table keeps the
      // two together.
      if (field.input_kind == 1) out += "\n<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD>";
      const bool multiple = field.data_type >= 4 && field.data_type <= 6;
      const std::string select = multiple
                                     ? Format("<SELECT MULTIPLE SIZE=5 NAME=\"wxField_%s\">", name.c_str())
                                     : Format("<SELECT NAME=\"wxField_%s\">", name.c_str());
      size_t width = 8;
      const int32_t count = field.keywords != nullptr ? KVTextListGetCount(field.keywords) : 0;
      // A working copy of the value. Each selected keyword is blanked out in it, so what remains
      // are the values that no keyword covers.
      std::string rest = value;
      if (count > 0) {
        out += select;
        for (int32_t i = 1; i <= count; ++i) {
          const std::string keyword = Keyword(field.keywords, i);
          const std::string display = DisplayText(keyword);
          const bool selected = value_in_list(field.separator_kind, keyword.c_str(), value.c_str()) != 0;
          out += Format("\n<OPTION %s>", selected ? "SELECTED" : "") + html_escaped(display);
          width = std::max(width, display.size() + 3);
          if (selected && !display.empty()) {
            for (size_t at = rest.find(display); at != std::string::npos; at = rest.find(display, at + 1)) {
              // Blanks of the same length keep every other position in the text unchanged.
              rest.replace(at, display.size(), display.size(), ' ');
            }
          }
        }
      } else if (field.input_kind != 1) {
        out += Format("<INPUT NAME=\"wxField_%s\" size=%d VALUE=\"%s\" MAXLENGTH=4096>", name.c_str(), 8,
                      escaped.c_str());
      }
      // The other kinds are complete here; what follows is for kind 1 alone.
      if (field.input_kind != 1) {
        if (count > 0) out += "</SELECT>\n";
        break;
      }
      // Without keywords the list has not been opened yet. Opened here for a value that is not
      // empty, it is closed below under the matching condition.
      if (count == 0 && !value.empty()) out += select;
      // What is left of the value: pieces not among the keywords.
      std::vector<std::string> pieces;
      size_t start = 0;
      while (start <= rest.size()) {
        const size_t comma = rest.find(',', start);
        pieces.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        // Steps over the comma and the character after it. If the comma was the last character,
        // start is now one past the size and the loop ends, where substr would throw.
        start = comma + 2;
      }
      for (size_t i = 0; i < pieces.size(); ++i) {
        std::string piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (last && pieces.size() > 1 && !piece.empty() && piece.front() == ' ') piece.erase(0, 1);
        // A piece that starts with a blank is a keyword blanked out above. For "Red, Blue" with
        // the keyword "Red", the pieces are three blanks and "Blue", and only "Blue" is added.
        if (piece.empty() || piece.front() == ' ') continue;
        if (last && piece.back() == ' ') continue;
        out += "\n<OPTION SELECTED>" + html_escaped(piece);
        width = std::max(width, piece.size() + 3);
      }
      if (count > 0 || !value.empty()) out += "</SELECT><BR>\n";
      // The box has the same name as the list, so a post can carry values from both. It is as wide
      // as the widest option plus 3, but between 8 and 80.
      out += Format("<INPUT NAME=\"wxField_%s\" size=%d VALUE=\"\" MAXLENGTH=4096>", name.c_str(),
                    static_cast<int>(std::min<size_t>(width, 80)));
      out += "</TD></TR></TABLE>";
      break;
    }
  }
  return out;
}

void field_to_html(KVHANDLE document, const char* field_name, FILE* reply, ServerState* state) {
  reply_write(reply, field_html(document, field_name, state), state);
}

}  // namespace pagekeep
