// The resource compiler's reader of resource files and writer of the C++
// source that registers their tables (see platform/ui/resources.h).
#include "platform/ui/tools/resource_compiler.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/codepage.h"

namespace kro::ui::rescomp {
namespace {

// The largest bitmap or cursor file taken in, bytes.
constexpr size_t kMaxResourceFile = 16u << 20;
// The deepest menu nesting.
constexpr int kMaxMenuDepth = 8;

struct Failure {
  std::string message;
};

struct Token {
  enum Kind { kWord, kNumber, kText, kChar } kind;
  std::string text;  // word, or the text's Windows-1252 bytes
  unsigned long number = 0;
};

struct MenuItem {
  int kind;  // 0 item, 1 popup, 2 separator, 3 end
  unsigned flags;
  unsigned long id;
  std::string text;
};

struct Accel {
  unsigned flags;
  unsigned key;
  unsigned long cmd;
};

struct FileRes {
  unsigned long id;
  std::string bytes;
  long hot_x = 0;
  long hot_y = 0;
};

struct Toolbar {
  unsigned long id;
  long width;
  long height;
  std::vector<unsigned long> ids;
};

struct DialogControl {
  std::string kind;  // the ControlKind enumerator's name
  unsigned long id;
  std::string text;
  unsigned long style = 0;
  unsigned long limit = 0;
  unsigned long help_id = 0;
  unsigned long bitmap = 0;
  std::vector<std::string> items;
  std::string window_class;
};

struct Dialog {
  unsigned long id;
  std::string caption;
  std::string face;
  unsigned long point_size;
  unsigned long cx;
  unsigned long cy;
  unsigned long style = 0;
  unsigned long ex_style = 0;
  std::vector<DialogControl> controls;
  std::map<unsigned long, int> control_lines;  // control id -> line, for duplicates
};

// The control kinds of a dialog template and their enumerators.
const std::map<std::string, std::string> kControlKinds = {
    {"TEXT", "kText"},         {"EDIT", "kEdit"},         {"COMBO", "kCombo"},   {"LIST", "kList"},
    {"CHECK", "kCheck"},       {"RADIO", "kRadio"},       {"BUTTON", "kButton"}, {"DEFBUTTON", "kDefButton"},
    {"LISTVIEW", "kListView"}, {"TRACKBAR", "kTrackBar"}, {"SAMPLE", "kSample"}, {"PICTURE", "kPicture"},
    {"CUSTOM", "kCustom"},
};
// The id of static controls, which may repeat.
constexpr unsigned long kStaticId = 0xFFFF;
// The extended style that puts the question-mark button in the caption.
constexpr unsigned long kExContextHelp = 0x400;

struct Compiled {
  std::vector<Dialog> dialogs;
  std::map<unsigned long, std::string> strings;
  std::vector<std::pair<unsigned long, std::vector<MenuItem>>> menus;
  std::vector<std::pair<unsigned long, std::vector<Accel>>> accels;
  std::vector<Toolbar> toolbars;
  std::vector<FileRes> bitmaps;
  std::vector<FileRes> cursors;
  // Where each (kind, id) was first defined, for duplicate messages.
  std::map<std::pair<std::string, unsigned long>, std::string> defined_at;
};

const std::map<std::string, unsigned> kVirtualKeys = {
    {"VK_BACK", 0x08},     {"VK_TAB", 0x09},      {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B},
    {"VK_SPACE", 0x20},    {"VK_PRIOR", 0x21},    {"VK_NEXT", 0x22},   {"VK_END", 0x23},
    {"VK_HOME", 0x24},     {"VK_LEFT", 0x25},     {"VK_UP", 0x26},     {"VK_RIGHT", 0x27},
    {"VK_DOWN", 0x28},     {"VK_INSERT", 0x2D},   {"VK_DELETE", 0x2E}, {"VK_F1", 0x70},
    {"VK_F2", 0x71},       {"VK_F3", 0x72},       {"VK_F4", 0x73},     {"VK_F5", 0x74},
    {"VK_F6", 0x75},       {"VK_F7", 0x76},       {"VK_F8", 0x77},     {"VK_F9", 0x78},
    {"VK_F10", 0x79},      {"VK_F11", 0x7A},      {"VK_F12", 0x7B},    {"VK_ADD", 0x6B},
    {"VK_SUBTRACT", 0x6D}, {"VK_MULTIPLY", 0x6A}, {"VK_DIVIDE", 0x6F},
};

class Parser {
 public:
  Parser(std::string path, Compiled* out) : path_(std::move(path)), out_(out) {}

  void Run() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw Failure{path_ + ": error: cannot read the file"};
    std::string line;
    while (std::getline(in, line)) {
      ++line_no_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<Token> tokens = Tokenize(line);
      if (tokens.empty()) continue;
      Statement(tokens);
    }
    if (!block_.empty())
      Fail("the " + block_ + " block that starts at line " + std::to_string(block_line_) + " has no END");
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw Failure{path_ + ":" + std::to_string(line_no_) + ": error: " + message};
  }

  std::string Where() const { return path_ + ":" + std::to_string(line_no_); }

  std::vector<Token> Tokenize(const std::string& line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == ',') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"' || c == '\'') {
        const char quote = c;
        ++i;
        std::string bytes;    // escapes \xHH give bytes directly
        std::string pending;  // UTF-8 not yet converted
        auto flush = [&] {
          bytes += kro::win::Utf8ToCp1252(pending);
          pending.clear();
        };
        bool closed = false;
        while (i < line.size()) {
          const char d = line[i++];
          if (d == quote) {
            closed = true;
            break;
          }
          if (d != '\\') {
            pending += d;
            continue;
          }
          if (i >= line.size()) Fail("a text ends in a backslash");
          const char e = line[i++];
          switch (e) {
            case 't':
              pending += '\t';
              break;
            case 'n':
              pending += '\n';
              break;
            case '\\':
              pending += '\\';
              break;
            case '"':
              pending += '"';
              break;
            case '\'':
              pending += '\'';
              break;
            case 'x': {
              if (i + 2 > line.size() || !isxdigit(static_cast<unsigned char>(line[i])) ||
                  !isxdigit(static_cast<unsigned char>(line[i + 1]))) {
                Fail("\\x needs two hexadecimal digits");
              }
              flush();
              bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
              i += 2;
              break;
            }
            default:
              Fail(std::string("unknown escape \\") + e);
          }
        }
        if (!closed) Fail("a text is not closed");
        flush();
        if (bytes.find('\0') != std::string::npos) Fail("a text holds a zero byte");
        Token t{quote == '"' ? Token::kText : Token::kChar, bytes, 0};
        if (t.kind == Token::kChar && bytes.size() != 1) Fail("a character literal holds one character");
        tokens.push_back(std::move(t));
      } else {
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ',' &&
               line[end] != '#' && line[end] != '"') {
          ++end;
        }
        std::string word = line.substr(i, end - i);
        i = end;
        Token t{Token::kWord, word, 0};
        if (isdigit(static_cast<unsigned char>(word[0])) || (word[0] == '-' && word.size() > 1)) {
          char* rest = nullptr;
          errno = 0;
          const long long value = std::strtoll(word.c_str(), &rest, 0);
          if (*rest != '\0' || errno != 0 || value < -65536 || value > 0xFFFFFFFFLL)
            Fail("'" + word + "' is not a number");
          t.kind = Token::kNumber;
          t.number = static_cast<unsigned long>(value);
        }
        tokens.push_back(std::move(t));
      }
    }
    return tokens;
  }

  unsigned long Id(const std::vector<Token>& t, size_t at, const char* what) const {
    if (at >= t.size() || t[at].kind != Token::kNumber) Fail(std::string("expected ") + what);
    if (t[at].number > 0xFFFF)
      Fail(std::string(what) + " " + std::to_string(t[at].number) + " is over 65535");
    return t[at].number;
  }

  const std::string& Text(const std::vector<Token>& t, size_t at, const char* what) const {
    if (at >= t.size() || t[at].kind != Token::kText)
      Fail(std::string("expected ") + what + " in double quotes");
    return t[at].text;
  }

  void NoMore(const std::vector<Token>& t, size_t at) const {
    if (at < t.size()) Fail("unexpected '" + t[at].text + "'");
  }

  void Define(const std::string& kind, unsigned long id) {
    auto [it, added] = out_->defined_at.emplace(std::make_pair(kind, id), Where());
    if (!added)
      Fail("duplicate " + kind + " id " + std::to_string(id) + " (first defined at " + it->second + ")");
  }

  std::string ReadFile(const std::string& name) const {
    const std::filesystem::path file = std::filesystem::path(path_).parent_path() / name;
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read '" + file.string() + "'");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    if (data.size() > kMaxResourceFile) Fail("'" + name + "' is over 16 MB");
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    if (data.compare(0, 8, kPng, 8) != 0) Fail("'" + name + "' is not a PNG file");
    return data;
  }

  void Statement(const std::vector<Token>& t) {
    const std::string& head = t[0].text;
    if (t[0].kind != Token::kWord && block_ != "STRINGTABLE" && block_ != "ACCELERATORS") {
      Fail("expected a keyword, found '" + head + "'");
    }
    if (block_.empty()) return TopLevel(t);
    if (t[0].kind == Token::kWord && head == "END") {
      NoMore(t, 1);
      if (block_ == "MENU" && depth_ > 0) {
        --depth_;
        out_->menus.back().second.push_back({3, 0, 0, {}});
        return;
      }
      block_.clear();
      return;
    }
    if (block_ == "STRINGTABLE") {
      const unsigned long id = Id(t, 0, "a string id");
      Define("string", id);
      out_->strings[id] = Text(t, 1, "the string");
      NoMore(t, 2);
    } else if (block_ == "MENU") {
      MenuLine(t);
    } else if (block_ == "ACCELERATORS") {
      AccelLine(t);
    } else if (block_ == "DIALOG") {
      DialogLine(t);
    } else if (block_ == "TOOLBAR") {
      if (head == "BUTTON") {
        out_->toolbars.back().ids.push_back(Id(t, 1, "a command id"));
        NoMore(t, 2);
      } else if (head == "SEPARATOR") {
        out_->toolbars.back().ids.push_back(0);
        NoMore(t, 1);
      } else {
        Fail("expected BUTTON, SEPARATOR or END in a TOOLBAR, found '" + head + "'");
      }
    }
  }

  void TopLevel(const std::vector<Token>& t) {
    const std::string& kind = t[0].text;
    block_line_ = line_no_;
    if (kind == "STRINGTABLE") {
      NoMore(t, 1);
      block_ = kind;
    } else if (kind == "MENU") {
      const unsigned long id = Id(t, 1, "a menu id");
      NoMore(t, 2);
      Define(kind, id);
      out_->menus.push_back({id, {}});
      block_ = kind;
      depth_ = 0;
    } else if (kind == "ACCELERATORS") {
      const unsigned long id = Id(t, 1, "an accelerator table id");
      NoMore(t, 2);
      Define(kind, id);
      out_->accels.push_back({id, {}});
      block_ = kind;
    } else if (kind == "TOOLBAR") {
      const unsigned long id = Id(t, 1, "a tool bar id");
      const long width = static_cast<long>(Id(t, 2, "the button width"));
      const long height = static_cast<long>(Id(t, 3, "the button height"));
      NoMore(t, 4);
      if (width == 0 || height == 0) Fail("buttons need a width and a height");
      Define(kind, id);
      out_->toolbars.push_back({id, width, height, {}});
      block_ = kind;
    } else if (kind == "DIALOG") {
      Dialog d;
      d.id = Id(t, 1, "a dialog id");
      d.caption = Text(t, 2, "the caption");
      d.face = Text(t, 3, "the font's face");
      d.point_size = Id(t, 4, "the font's point size");
      d.cx = Id(t, 5, "the width in dialog units");
      d.cy = Id(t, 6, "the height in dialog units");
      for (size_t i = 7; i < t.size(); ++i) {
        const std::string& option = t[i].text;
        if (option == "CONTEXTHELP") {
          d.ex_style |= kExContextHelp;
        } else if (option == "STYLE") {
          d.style = Number(t, ++i, "a style");
        } else if (option == "EXSTYLE") {
          d.ex_style |= Number(t, ++i, "an extended style");
        } else {
          Fail("unknown dialog option '" + option + "'");
        }
      }
      if (d.point_size == 0 || d.cx == 0 || d.cy == 0)
        Fail("a dialog needs a font size, a width and a height");
      Define(kind, d.id);
      out_->dialogs.push_back(std::move(d));
      block_ = kind;
    } else if (kind == "BITMAP") {
      const unsigned long id = Id(t, 1, "a bitmap id");
      const std::string& file = Text(t, 2, "the file name");
      NoMore(t, 3);
      Define(kind, id);
      out_->bitmaps.push_back({id, ReadFile(file)});
    } else if (kind == "CURSOR") {
      const unsigned long id = Id(t, 1, "a cursor id");
      const std::string& file = Text(t, 2, "the file name");
      const long x = static_cast<long>(Id(t, 3, "the hot spot's x"));
      const long y = static_cast<long>(Id(t, 4, "the hot spot's y"));
      NoMore(t, 5);
      Define(kind, id);
      out_->cursors.push_back({id, ReadFile(file), x, y});
    } else if (kind == "END") {
      Fail("END without a block");
    } else {
      Fail("unknown resource kind '" + kind + "'");
    }
  }

  unsigned long Number(const std::vector<Token>& t, size_t at, const char* what) const {
    if (at >= t.size() || t[at].kind != Token::kNumber) Fail(std::string("expected ") + what);
    return t[at].number;
  }

  // A control of a dialog: KIND id "label" [STYLE n] [LIMIT n] [HELP n]
  // [BITMAP n] [ITEMS "text"...].
  void DialogLine(const std::vector<Token>& t) {
    const std::string& head = t[0].text;
    auto kind = kControlKinds.find(head);
    if (kind == kControlKinds.end()) Fail("unknown control kind '" + head + "'");
    DialogControl c;
    c.kind = kind->second;
    c.id = Id(t, 1, "a control id");
    c.text = Text(t, 2, "the control's label");
    for (size_t i = 3; i < t.size(); ++i) {
      const std::string& option = t[i].text;
      if (t[i].kind != Token::kWord) Fail("unexpected '" + option + "'");
      if (option == "STYLE") {
        c.style = Number(t, ++i, "a style");
      } else if (option == "LIMIT") {
        c.limit = Number(t, ++i, "a limit");
      } else if (option == "HELP") {
        c.help_id = Number(t, ++i, "a help id");
      } else if (option == "BITMAP") {
        c.bitmap = Id(t, ++i, "a bitmap id");
      } else if (option == "ITEMS") {
        while (i + 1 < t.size() && t[i + 1].kind == Token::kText) c.items.push_back(t[++i].text);
      } else if (option == "CLASS") {
        c.window_class = Text(t, ++i, "a window class name");
      } else {
        Fail("unknown control option '" + option + "'");
      }
    }
    if ((c.kind == "kCustom") != !c.window_class.empty())
      Fail("a CUSTOM control and only one names its CLASS");
    Dialog& d = out_->dialogs.back();
    if (c.id != kStaticId) {
      auto [it, added] = d.control_lines.emplace(c.id, line_no_);
      if (!added) {
        Fail("duplicate control id " + std::to_string(c.id) + " in dialog " + std::to_string(d.id) +
             " (first at line " + std::to_string(it->second) + ")");
      }
    }
    d.controls.push_back(std::move(c));
  }

  void MenuLine(const std::vector<Token>& t) {
    const std::string& head = t[0].text;
    std::vector<MenuItem>& items = out_->menus.back().second;
    if (head == "SEPARATOR") {
      NoMore(t, 1);
      items.push_back({2, 0, 0, {}});
      return;
    }
    if (head == "POPUP") {
      const std::string& text = Text(t, 1, "the pop-up's text");
      NoMore(t, 2);
      if (++depth_ > kMaxMenuDepth) Fail("menus nest at most 8 deep");
      items.push_back({1, 0, 0, text});
      return;
    }
    if (head != "MENUITEM")
      Fail("expected MENUITEM, POPUP, SEPARATOR or END in a MENU, found '" + head + "'");
    const unsigned long id = Id(t, 1, "a command id");
    const std::string& text = Text(t, 2, "the item's text");
    unsigned flags = 0;
    for (size_t i = 3; i < t.size(); ++i) {
      if (t[i].text == "GRAYED") {
        flags |= 0x0001;
      } else if (t[i].text == "CHECKED") {
        flags |= 0x0008;
      } else {
        Fail("unknown menu item option '" + t[i].text + "'");
      }
    }
    items.push_back({0, flags, id, text});
  }

  void AccelLine(const std::vector<Token>& t) {
    unsigned key = 0;
    bool named_key = false;
    bool character = false;
    if (t[0].kind == Token::kText || t[0].kind == Token::kChar) {
      if (t[0].text.size() != 1) Fail("an accelerator key is one character");
      key = static_cast<unsigned char>(t[0].text[0]);
      character = true;
    } else if (t[0].kind == Token::kNumber) {
      key = static_cast<unsigned>(t[0].number);
    } else {
      auto found = kVirtualKeys.find(t[0].text);
      if (found == kVirtualKeys.end()) Fail("unknown key '" + t[0].text + "'");
      key = found->second;
      named_key = true;
    }
    const unsigned long cmd = Id(t, 1, "a command id");
    unsigned flags = named_key ? 0x01 : 0;
    for (size_t i = 2; i < t.size(); ++i) {
      const std::string& option = t[i].text;
      if (option == "VIRTKEY") {
        flags |= 0x01;
      } else if (option == "SHIFT") {
        flags |= 0x04;
      } else if (option == "CONTROL") {
        flags |= 0x08;
      } else if (option == "ALT") {
        flags |= 0x10;
      } else {
        Fail("unknown accelerator option '" + option + "'");
      }
    }
    // A letter given as a virtual key is its upper case.
    if (character && (flags & 0x01) != 0 && key >= 'a' && key <= 'z') key -= 'a' - 'A';
    out_->accels.back().second.push_back({flags, key, cmd});
  }

  std::string path_;
  Compiled* out_;
  int line_no_ = 0;
  std::string block_;
  int block_line_ = 0;
  int depth_ = 0;
};

std::string CString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ByteArray(const std::string& name, const std::string& bytes) {
  std::string out = "const unsigned char " + name + "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out += "\n ";
    out += std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
  }
  return out + "\n};\n";
}

std::string Emit(const std::string& module, const Compiled& c, bool program) {
  std::ostringstream o;
  o << "// Generated by rescomp from the resource files of module \"" << module << "\". Do not edit.\n"
    << "#include \"platform/ui/resources.h\"\n#include \"platform/win/string_table.h\"\n\n"
    << "namespace {\nusing namespace kro::ui;\n\n";
  o << "const kro::win::StringEntry kStrings[] = {\n";
  for (const auto& [id, text] : c.strings) o << "  {" << id << "u, " << CString(text) << "},\n";
  o << "  {0u, \"\"},  // keeps the array non-empty\n};\n";
  o << "const kro::win::StringTableRegistration kStringRegistration(" << CString(module)
    << ", std::span<const kro::win::StringEntry>(kStrings, " << c.strings.size() << "));\n";
  if (program && !module.empty()) {
    o << "const kro::win::StringTableRegistration kProgramStringRegistration(\"\", "
      << "std::span<const kro::win::StringEntry>(kStrings, " << c.strings.size() << "));\n";
  }
  o << "\n";
  const char* kinds[] = {"ResMenuItem::kItem", "ResMenuItem::kPopup", "ResMenuItem::kSeparator",
                         "ResMenuItem::kEnd"};
  for (size_t m = 0; m < c.menus.size(); ++m) {
    o << "const ResMenuItem kMenu" << m << "[] = {\n";
    for (const MenuItem& item : c.menus[m].second) {
      o << "  {" << kinds[item.kind] << ", " << item.flags << "u, " << item.id << "u, " << CString(item.text)
        << "},\n";
    }
    o << "  {ResMenuItem::kEnd, 0u, 0u, \"\"},\n};\n";
  }
  o << "const ResMenu kMenus[] = {\n";
  for (size_t m = 0; m < c.menus.size(); ++m) {
    o << "  {" << c.menus[m].first << "u, kMenu" << m << ", " << c.menus[m].second.size() + 1 << "},\n";
  }
  o << "  {0u, nullptr, 0},\n};\n";
  for (size_t a = 0; a < c.accels.size(); ++a) {
    o << "const ACCEL kAccel" << a << "[] = {\n";
    for (const Accel& e : c.accels[a].second)
      o << "  {" << e.flags << ", " << e.key << ", " << e.cmd << "},\n";
    o << "  {0, 0, 0},\n};\n";
  }
  o << "const ResAccelTable kAccels[] = {\n";
  for (size_t a = 0; a < c.accels.size(); ++a) {
    o << "  {" << c.accels[a].first << "u, kAccel" << a << ", " << c.accels[a].second.size() << "},\n";
  }
  o << "  {0u, nullptr, 0},\n};\n";
  for (size_t b = 0; b < c.toolbars.size(); ++b) {
    o << "const UINT kButtons" << b << "[] = {";
    for (unsigned long id : c.toolbars[b].ids) o << id << "u, ";
    o << "0u};\n";
  }
  o << "const ResToolbar kToolbars[] = {\n";
  for (size_t b = 0; b < c.toolbars.size(); ++b) {
    const Toolbar& t = c.toolbars[b];
    o << "  {" << t.id << "u, " << t.width << ", " << t.height << ", kButtons" << b << ", " << t.ids.size()
      << "},\n";
  }
  o << "  {0u, 0, 0, nullptr, 0},\n};\n";
  auto files = [&](const char* prefix, const std::vector<FileRes>& list) {
    for (size_t i = 0; i < list.size(); ++i)
      o << ByteArray(std::string(prefix) + std::to_string(i), list[i].bytes);
    o << "const ResFile " << prefix << "s[] = {\n";
    for (size_t i = 0; i < list.size(); ++i) {
      o << "  {" << list[i].id << "u, " << prefix << i << ", " << list[i].bytes.size() << ", "
        << list[i].hot_x << ", " << list[i].hot_y << "},\n";
    }
    o << "  {0u, nullptr, 0, 0, 0},\n};\n";
  };
  files("kBitmap", c.bitmaps);
  files("kCursor", c.cursors);
  for (size_t d = 0; d < c.dialogs.size(); ++d) {
    const Dialog& dialog = c.dialogs[d];
    for (size_t k = 0; k < dialog.controls.size(); ++k) {
      o << "const char* const kItems" << d << "_" << k << "[] = {";
      for (const std::string& item : dialog.controls[k].items) o << CString(item) << ", ";
      o << "nullptr};\n";
    }
    o << "const ResDialogControl kControls" << d << "[] = {\n";
    for (size_t k = 0; k < dialog.controls.size(); ++k) {
      const DialogControl& ctl = dialog.controls[k];
      o << "  {ControlKind::" << ctl.kind << ", " << ctl.id << "u, " << CString(ctl.text) << ", " << ctl.style
        << "u, " << ctl.limit << "u, " << ctl.help_id << "u, " << ctl.bitmap << "u, kItems" << d << "_" << k
        << ", " << ctl.items.size() << ", "
        << (ctl.window_class.empty() ? std::string("nullptr") : CString(ctl.window_class)) << "},\n";
    }
    o << "  {ControlKind::kText, 0u, \"\", 0u, 0u, 0u, 0u, nullptr, 0, nullptr},\n};\n";
  }
  o << "const ResDialog kDialogs[] = {\n";
  for (size_t d = 0; d < c.dialogs.size(); ++d) {
    const Dialog& g = c.dialogs[d];
    o << "  {" << g.id << "u, " << CString(g.caption) << ", " << CString(g.face) << ", " << g.point_size
      << ", " << g.cx << ", " << g.cy << ", " << g.style << "u, " << g.ex_style << "u, kControls" << d << ", "
      << g.controls.size() << "},\n";
  }
  o << "  {0u, \"\", \"\", 0, 0, 0, 0u, 0u, nullptr, 0},\n};\n";
  o << "\nconst ResourceModule kModule = {" << CString(module) << ", kMenus, " << c.menus.size()
    << ", kAccels, " << c.accels.size() << ", kToolbars, " << c.toolbars.size() << ", kBitmaps, "
    << c.bitmaps.size() << ", kCursors, " << c.cursors.size() << ", kDialogs, " << c.dialogs.size() << "};\n"
    << "const ResourceModuleRegistration kRegistration(&kModule);\n\n}  // namespace\n";
  return o.str();
}

}  // namespace

bool Compile(const std::string& module, const std::vector<std::string>& files, std::string* source,
             std::string* error, bool program) {
  Compiled compiled;
  try {
    for (const std::string& file : files) Parser(file, &compiled).Run();
  } catch (const Failure& failure) {
    *error = failure.message;
    return false;
  }
  *source = Emit(module, compiled, program);
  return true;
}

}  // namespace kro::ui::rescomp
