/*
 * Runs pandoc on an RTF file and reduces its JSON output to paragraphs of code points, each with a
 * set of style bits. StyledFromStory brings a story's own text and style bytes to the same form,
 * so a test can compare the two directly. The path runs from RunProgram, which captures the
 * output, through JsonParser, which builds a tree, to Inlines, which flattens the nested styling.
 */
#include "wordproc/app/testing/pandoc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace scrivane::testing {
namespace {

// Just enough JSON for pandoc's document tree.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  // Holds a string's content or a number's spelling; true, false and null leave it empty.
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
};

// A recursive descent parser: each step starts at at_, moves it past what it accepts and returns
// false at the first mismatch. It keeps a reference to the input, which must outlive it.
class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  bool Parse(Json* out) {
    if (!Value(out)) return false;
    Blank();
    // Blanks may follow the value, but anything else left over fails the parse.
    return at_ == s_.size();
  }

 private:
  void Blank() {
    while (at_ < s_.size() && std::strchr(" \t\r\n", s_[at_])) ++at_;
  }
  bool Value(Json* v) {
    Blank();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      v->kind = Json::kObject;
      ++at_;
      Blank();
      // The empty object is handled here because the loop below insists on a key.
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      for (;;) {
        Json key;
        Blank();
        if (!String(&key)) return false;
        Blank();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        if (!Value(&v->fields[key.text])) return false;
        Blank();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        // After a member only a comma or the closing brace is accepted.
        return s_[at_++] == '}';
      }
    }
    if (c == '[') {
      v->kind = Json::kArray;
      ++at_;
      Blank();
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      for (;;) {
        // The element is added first and parsed in place. Nested values grow their own vectors, so
        // the reference stays valid meanwhile.
        v->items.emplace_back();
        if (!Value(&v->items.back())) return false;
        Blank();
        if (at_ >= s_.size()) return false;
        if (s_[at_] == ',') {
          ++at_;
          continue;
        }
        return s_[at_++] == ']';
      }
    }
    if (c == '"') return String(v);
    for (const char* word : {"true", "false", "null"})
      if (s_.compare(at_, std::strlen(word), word) == 0) {
        v->kind = word[0] == 'n' ? Json::kNull : Json::kBool;
        at_ += std::strlen(word);
        return true;
      }
    // Whatever is left is taken as a number. Its characters are gathered without checking their
    // order, and finding none fails the parse, which is how a stray letter is caught.
    v->kind = Json::kNumber;
    const size_t start = at_;
    while (at_ < s_.size() && std::strchr("-+.eE0123456789", s_[at_])) ++at_;
    v->text = s_.substr(start, at_ - start);
    return at_ > start;
  }
  // For example, 0xE9 takes the two-byte branch and becomes C3 A9.
  static void Utf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Also used for object keys, whose text the caller then takes from the Json it passed in.
  bool String(Json* v) {
    v->kind = Json::kString;
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c != '\\') {
        v->text += c;
        continue;
      }
      if (at_ >= s_.size()) return false;
      c = s_[at_++];
      switch (c) {
        case 'n':
          v->text += '\n';
          break;
        case 't':
          v->text += '\t';
          break;
        case 'r':
          v->text += '\r';
          break;
        case 'b':
          v->text += '\b';
          break;
        case 'f':
          v->text += '\f';
          break;
        case 'u':
          if (at_ + 4 > s_.size()) return false;
          Utf8(static_cast<uint32_t>(std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16)), &v->text);
          at_ += 4;
          break;
        // A quote, backslash or slash after a backslash stands for itself.
        default:
          v->text += c;
      }
    }
    if (at_ >= s_.size()) return false;
    ++at_;
    return true;
  }

  const std::string& s_;
  size_t at_ = 0;
};

// UTF-8 text as code points.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The lead byte's length marks are masked off. E2 82 AC has two extra bytes, so the mask is
    // 0x0F and the code grows from 2 to 0x82 to 0x20AC.
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    ++i;
    // A sequence cut off by the end of the string stops there and yields the bits read so far.
    for (; extra > 0 && i < s.size(); --extra, ++i) code = (code << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
    out.push_back(code);
  }
  return out;
}

// Walks nested inlines, adding each wrapper's bit to those inherited, so Strong inside Emph yields
// characters with both bits. Kinds not named here are dropped together with their text.
void Inlines(const Json& list, unsigned styles, StyledPara* out) {
  static const std::map<std::string, unsigned> kStyles = {
      {"Strong", kStyledBold},         {"Emph", kStyledItalic},      {"Underline", kStyledUnderline},
      {"SmallCaps", kStyledSmallCaps}, {"Strikeout", kStyledStrike}, {"Superscript", kStyledSuperscript},
      {"Subscript", kStyledSubscript}};
  for (const Json& item : list.items) {
    auto t = item.fields.find("t");
    if (t == item.fields.end()) continue;
    const std::string& kind = t->second.text;
    // Not dereferenced yet, because Space and SoftBreak carry no content.
    auto c = item.fields.find("c");
    if (kind == "Str") {
      for (uint32_t code : CodePoints(c->second.text)) out->push_back({code, styles});
    } else if (kind == "Space" || kind == "SoftBreak") {
      out->push_back({' ', styles});
    } else if (auto s = kStyles.find(kind); s != kStyles.end()) {
      Inlines(c->second, styles | s->second, out);
    } else if (kind == "Span") {
      // A Span's content is a pair, attributes first and then the inlines.
      Inlines(c->second.items.at(1), styles, out);
    }
  }
}

}  // namespace

bool PandocAvailable() {
  int status = -1;
  RunProgram({"pandoc", "--version"}, &status);
  // When pandoc cannot be started, the child exits with 127 and this is false.
  return status == 0;
}

// Returns the program's standard output; its error output is not captured. The status is the exit
// code, or -1 if the program could not be forked or did not exit normally.
std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  *status = -1;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return {};
  }
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the test program.
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see the end of the output.
  close(pipe_fds[1]);
  std::string out;
  char chunk[65536];
  // The output is drained before waiting, since a child that fills the pipe would block and never
  // exit.
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return out;
}

std::vector<StyledPara> PandocParagraphs(const std::string& path, bool* ok) {
  int status = -1;
  const std::string json = RunProgram({"pandoc", "-f", "rtf", "-t", "json", path}, &status);
  Json doc;
  *ok = status == 0 && JsonParser(json).Parse(&doc);
  std::vector<StyledPara> out;
  if (!*ok) return out;
  // Only top-level paragraphs are taken, so text inside lists or tables is left out. A tree
  // without blocks gives no paragraphs.
  for (const Json& block : doc.fields["blocks"].items) {
    const std::string& kind = block.fields.at("t").text;
    if (kind != "Para" && kind != "Plain") continue;
    // Added before its inlines are read, so an empty paragraph still holds its place.
    out.emplace_back();
    Inlines(block.fields.at("c"), 0, &out.back());
  }
  return out;
}

// The styles must hold a pair for each byte of the text, as they are indexed without a check. A
// pair of (3, 1) gives bold, italic and superscript.
StyledPara StyledFromStory(const std::string& text, const std::vector<std::pair<uint8_t, uint8_t>>& styles) {
  StyledPara out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto [s1, s2] = styles[i];
    unsigned bits = 0;
    if (s1 & 1) bits |= kStyledBold;
    if (s1 & 2) bits |= kStyledItalic;
    if (s1 & 4) bits |= kStyledUnderline;
    if (s2 & 4) bits |= kStyledSmallCaps;
    if (s2 & 8) bits |= kStyledStrike;
    if (s2 & 1) bits |= kStyledSuperscript;
    if (s2 & 2) bits |= kStyledSubscript;
    // The text is Windows-1252; the tests use its Latin-1 part.
    out.push_back({static_cast<uint8_t>(text[i]), bits});
  }
  return out;
}

}  // namespace scrivane::testing
