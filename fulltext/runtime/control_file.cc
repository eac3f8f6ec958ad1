/*
 * Reads a control file into a tree of nodes under a caller's root, running its directives on the
 * way. Input comes from a stack of frames (files, loop bodies, command output), and Peek and Get
 * present it as one stream of characters. CtlLine turns that stream into line classes, and Run,
 * CtlNode and CtlAttribute consume them by recursive descent, asking PeekClass first and calling
 * Take once a class is accepted. Directives are carried out inside CtlLine, so they can push
 * frames, change defines or switch branches between any two nodes. An error pushes its messages
 * and throws Abort, which Run turns into a return code.
 */
#include "fulltext/runtime/control_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/engine_io.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/str_expand.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"

extern char** environ;

namespace {

// Used twice in Run: appended to "TP" it gives the defined name TP_nti35, and alone it is the
// value of TP_MKENV.
constexpr char kBuildTag[] = "_nti35";
constexpr char kVersion[] = "1.2.0";

// Classes of a line.
enum LineClass : int { kEnd = -1, kDown = -2, kUp = -3, kKey = -4, kAttr = -5 };

// Carries no data, because the messages are already pushed when it is thrown. It unwinds the
// recursive grammar calls up to Run, which catches it.
struct Abort {};

// The whole input of a file; read by one small function that the file layer
// can replace.
bool LoadFile(const std::string& path, std::string* out) {
  struct stat st {};
  // Directories and devices are refused here, and the size is checked before anything is read into
  // memory. The caller gets a plain false for all of these cases and chooses the message.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kCtlInputMax) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// State of a $FOR whose body is being replayed. index is the word now held by var, and first_line
// is where the body starts, so that each pass reports the same line numbers.
struct Loop {
  std::string var;
  std::vector<std::string> words;
  size_t index = 0;
  int first_line = 0;
};

// One source of input with its text held whole in memory. path stays empty for loop bodies and
// command output, and the path lookups then fall through to the file below them on the stack.
struct Frame {
  int kind = kCdbFromFile;
  std::string display;  // display name for messages (tree heap copy below)
  const char* display_in_tree = "";
  std::string path;
  std::string text;
  size_t pos = 0;
  int line = 1;
  std::unique_ptr<Loop> loop;
};

// One open conditional. taking says whether the current branch is read, taken says that no later
// branch may be read any more, and else_seen refuses a further ELSE or ELIF.
struct Cond {
  bool taking;
  bool taken;
  bool else_seen;
};

class Reader {
 public:
  Reader(Gsv* gsv, CdbNode* root, int flags)
      : gsv_(gsv),
        root_(root),
        flags_(flags | (gsv != nullptr && gsv->allow_commands ? kCtlAllowCommands : 0)) {}
  // Closes the echo listing after a failed read. A successful Run has closed it already and set
  // echo_ to null.
  ~Reader() {
    if (echo_ != nullptr) OUT_close(gsv_, echo_);
  }

  int Run(const char* path, int kind_message, const char* const* defines);

 private:
  // --- input ---
  int Peek() {
    // The newline of a frame that has just been popped is delivered before the frame below it is
    // looked at again.
    if (pending_newline_) return '\n';
    while (!frames_.empty()) {
      Frame& f = *frames_.back();
      if (f.pos < f.text.size()) {
        // The unsigned conversion keeps bytes from 128 up positive, so none of them can be
        // mistaken for the -1 that marks the end of input.
        const auto c = static_cast<uint8_t>(f.text[f.pos]);
        return input_map_ != nullptr ? input_map_[c] : c;
      }
      // At the end of a loop body the next word is defined and the same text is read again. With
      // three words, index goes 0, 1, 2 and then the frame is popped.
      if (f.loop != nullptr && f.loop->index + 1 < f.loop->words.size()) {
        // Every pass counts against the input bound, an empty body too, so
        // that nested loops cannot multiply the work past it.
        if (++consumed_ > kCtlInputMax) Fail(kMsgCtlInputLarge, kCtlInputMax);
        f.loop->index++;
        CtlDefine(f.loop->var, f.loop->words[f.loop->index]);
        f.pos = 0;
        f.line = f.loop->first_line;
        continue;
      }
      PopFrame();
      if (!frames_.empty()) {
        // A popped frame stands for a finished line, so an included file whose last line has no
        // newline does not run into the text of the file that included it. The outermost file gets
        // no such newline, only the end of input.
        pending_newline_ = true;
        return '\n';
      }
    }
    return -1;
  }
  // Takes the character that Peek shows. The newline made up for a popped frame moves neither a
  // position nor a line count, as it belongs to no text.
  int Get() {
    const int c = Peek();
    if (c < 0) return c;
    if (pending_newline_) {
      pending_newline_ = false;
      return '\n';
    }
    Frame& f = *frames_.back();
    f.pos++;
    if (c == '\n') f.line++;
    // Loops and repeated includes can multiply the input: it is bounded.
    if (++consumed_ > kCtlInputMax) Fail(kMsgCtlInputLarge, kCtlInputMax);
    return c;
  }
  // Saves the kind, names and line before the frame goes. A last line without a newline ends the
  // input while its values are still being read, and its node or error message asks for them
  // afterwards.
  void PopFrame() {
    const Frame& f = *frames_.back();
    last_kind_ = f.kind;
    last_display_ = f.display;
    last_display_tree_ = f.display_in_tree;
    last_line_ = f.line;
    frames_.pop_back();
  }
  // The current frame's kind and names; the last frame's once the input ended.
  int CurKind() const { return frames_.empty() ? last_kind_ : frames_.back()->kind; }
  const std::string& CurDisplay() const { return frames_.empty() ? last_display_ : frames_.back()->display; }
  const char* CurDisplayTree() const {
    return frames_.empty() ? last_display_tree_ : frames_.back()->display_in_tree;
  }
  // The newline is left out on purpose: it ends a line and is tested for separately.
  bool White(int c) const { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
  void SkipWhite() {
    while (White(Peek())) Get();
  }
  void SkipLine() {
    for (int c = Peek(); c >= 0 && c != '\n'; c = Peek()) Get();
    if (Peek() == '\n') Get();
  }
  // The test for a negative value must come first, since c is then used as an index into the ctype
  // table and Peek returns -1 at the end of input.
  bool NameChar(int c) const {
    if (c < 0) return false;
    return (gsv_->lng.ctype[c] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) != 0 || c == '$' || c == '-' ||
           c == '_';
  }
  Frame& Top() { return *frames_.back(); }
  int Line() const { return frames_.empty() ? last_line_ : frames_.back()->line; }

  // Adds the file, line and kind to whatever was pushed before, then leaves by throwing. It also
  // works after the input has ended, through the saved last_ fields.
  [[noreturn]] void CtlSyntaxError() {
    MSG_push(gsv_, kMsgError, kMsgCtlSyntax, CurDisplay().c_str(), Line(), kind_text_.c_str());
    throw Abort{};
  }
  // Pushes the specific message first and the position second, so a failure gives two messages. It
  // does not return, and callers rely on that by having no code for the case after it.
  template <typename... A>
  [[noreturn]] void Fail(int number, const A&... args) {
    MSG_push(gsv_, kMsgError, number, args...);
    CtlSyntaxError();
  }

  std::string ReadName() {
    std::string name;
    while (NameChar(Peek())) {
      // Checked before the character is added, so a name of exactly kCtlNameMax characters is
      // accepted and the next one fails.
      if (name.size() >= kCtlNameMax) Fail(kMsgCtlNameLong, kCtlNameMax + 1);
      name.push_back(static_cast<char>(Get()));
    }
    return name;
  }

  // A value at the current position; *quote receives the quote character (0).
  std::string ReadValue(int* quote) {
    std::string v;
    const int q = Peek();
    *quote = 0;
    if (q == '"' || q == '\'') {
      *quote = q;
      Get();
      // A quoted value must close on its own line; the end of the line or of the input inside it
      // is an error unless an escape continues the line.
      for (;;) {
        int c = Get();
        if (c < 0 || c == '\n') Fail(kMsgCtlQuoteEnd);
        if (c == q) break;
        if (c == '\\') {
          // To find where an escape ends, STR_escapechar may have to read one character too many,
          // which comes back in next. That character is gone from the input, so it must be handled
          // here: it may be the closing quote, a newline or plain text.
          int next = -2;
          c = STR_escapechar(
              gsv_, [](void* a) { return static_cast<Reader*>(a)->Get(); }, this, &next);
          if (c == 256) continue;  // line continuation
          if (c == -1) Fail(kMsgCtlQuoteEnd);
          if (c < 0) CtlSyntaxError();
          v.push_back(static_cast<char>(c));
          if (next >= 0) {
            if (next == q) break;
            if (next == '\n') Fail(kMsgCtlQuoteEnd);
            v.push_back(static_cast<char>(next));
          }
        } else {
          v.push_back(static_cast<char>(c));
        }
        if (v.size() >= kCtlValueMax) Fail(kMsgCtlValueLong, kCtlValueMax);
      }
    } else {
      // An unquoted value ends at white space, a newline, '#' or the end of input. A '#' directly
      // after text therefore starts a comment: a#b gives the value a.
      while (Peek() >= 0 && !White(Peek()) && Peek() != '\n' && Peek() != '#') {
        v.push_back(static_cast<char>(Get()));
        if (v.size() >= kCtlValueMax) Fail(kMsgCtlValueLong, kCtlValueMax);
      }
    }
    // Expansion applies to quoted and unquoted values alike, but only while kCtlSubst is set. The
    // length limit goes with the fixed output buffer, and when STR_expand returns -2 the value
    // stays as written.
    if ((flags_ & kCtlSubst) && v.size() <= kCtlSubstMax && v.find('$') != std::string::npos) {
      char out[kCtlExpandBuffer];
      if (STR_expand(gsv_, v.c_str(), out, sizeof out, nullptr, nullptr, CtlLookup, this) != -2) v = out;
    }
    return v;
  }

  // Values up to the end of the line (which is consumed).
  std::vector<std::pair<std::string, int>> ReadValues(const std::string& name, size_t max) {
    std::vector<std::pair<std::string, int>> values;
    for (;;) {
      SkipWhite();
      const int c = Peek();
      if (c == '#') {
        SkipLine();
        break;
      }
      if (c == '\n') {
        Get();
        break;
      }
      if (c < 0) break;
      if (values.size() >= max) Fail(kMsgCtlManyValues, name.c_str());
      int quote = 0;
      std::string v = ReadValue(&quote);
      values.emplace_back(std::move(v), quote);
    }
    return values;
  }

  // Callback for STR_expand, with the Reader as its argument. The defines are searched before the
  // preferences, so a define hides a preference of the same name; -1 means that neither has it.
  static int CtlLookup(Gsv* gsv, void* argument, const char* name, char* out, size_t room) {
    auto* r = static_cast<Reader*>(argument);
    for (const auto& d : r->defines_) {
      if (gsv->lng.fold_compare(gsv, d.first.c_str(), name) == 0) {
        STR_copy(gsv, out, d.second.c_str(), room);
        return 0;
      }
    }
    const char* pref = PREF_gettext(gsv, name);
    if (pref != nullptr) {
      STR_copy(gsv, out, pref, room);
      return 0;
    }
    return -1;
  }

  // Names are compared through fold_compare, and an existing entry is changed in place, so a name
  // occurs once in the list. A loop can thus set its variable on each pass without the list
  // growing.
  void CtlDefine(const std::string& name, const std::string& value) {
    for (auto& d : defines_) {
      if (gsv_->lng.fold_compare(gsv_, d.first.c_str(), name.c_str()) == 0) {
        d.second = value;
        return;
      }
    }
    defines_.insert(defines_.begin(), {name, value});
  }
  const std::string* Defined(const std::string& name) {
    for (auto& d : defines_) {
      if (gsv_->lng.fold_compare(gsv_, d.first.c_str(), name.c_str()) == 0) return &d.second;
    }
    return nullptr;
  }

  // One branch not being read is enough to skip all that is nested in it. The conditions belong to
  // the Reader and not to a frame, so they stay in force across includes.
  bool Skipping() const {
    for (const Cond& c : conds_) {
      if (!c.taking) return true;
    }
    return false;
  }

  // --- frames ---
  void PushFile(const std::string& path, int kind, int missing_number, bool at_start);
  std::string FrameDir() const;
  std::string CurPath() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (!(*it)->path.empty()) return (*it)->path;
    }
    return std::string();
  }
  bool ConfinedPath(const std::string& name, std::string* out) const;

  // --- grammar ---
  int CtlLine();
  // Reads a line class only when none is held. The classes are negative, which leaves 0 free to
  // mean "nothing held". Until Take is called, the same class is returned again.
  int PeekClass() {
    if (peeked_ == 0) peeked_ = CtlLine();
    return peeked_;
  }
  void Take() { peeked_ = 0; }
  int Directive();
  // Stars are counted afresh inside a brace, so the outer count is put aside here and restored by
  // CloseBrace.
  int OpenBrace() {
    brace_stars_.push_back(star_depth_);
    star_depth_ = 0;
    return kDown;
  }
  // Closes the star levels opened inside the brace, then the brace itself.
  int CloseBrace() {
    if (brace_stars_.empty()) return kUp;  // unbalanced: the grammar reports it
    // The grammar needs one kUp for each level. With two star levels open inside the brace, this
    // returns one kUp and leaves two more pending, three in all.
    pending_ups_ = star_depth_;
    star_depth_ = brace_stars_.back();
    brace_stars_.pop_back();
    return kUp;
  }
  void Conditional(const std::string& name, const std::vector<std::pair<std::string, int>>& values);
  void ForLoop(const std::vector<std::pair<std::string, int>>& values, const Frame* at);
  void System(const std::string& command);
  void OpenListing(const std::string& directive, const std::string& file, OutWriter** writer);
  void CtlNode(CdbNode* parent);
  void CtlAttribute(CdbNode* parent);
  CdbNode* MakeNode(CdbNode* parent, const std::string& name,
                    const std::vector<std::pair<std::string, int>>& values, int line);
  // The text is written up to its terminating null; without a listing open the call does nothing.
  void Echo(const char* text) {
    if (echo_ != nullptr) OUT_write(gsv_, echo_, text, std::strlen(text));
  }
  void EchoValues(const std::vector<std::pair<std::string, int>>& values) {
    for (const auto& v : values) {
      const bool spaced = v.first.find_first_of(" \t\r\n\v\f") != std::string::npos;
      Echo(spaced ? " '" : " ");
      Echo(v.first.c_str());
      if (spaced) Echo("'");
    }
    Echo("\n");
  }

  Gsv* gsv_;
  CdbNode* root_;
  int flags_;
  // Set by the CONTROL directive and tested once in Run, after the first line class has been
  // found.
  bool header_ = false;
  bool pending_newline_ = false;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::vector<std::pair<std::string, std::string>> defines_;
  std::vector<Cond> conds_;
  std::vector<int> brace_stars_;
  int star_depth_ = 0;
  int pending_ups_ = 0;
  bool pending_key_ = false;
  int peeked_ = 0;
  long consumed_ = 0;
  int nesting_ = 0;  // levels of nodes open below the top
  std::unordered_map<CdbNode*, CdbNode*> last_child_;
  OutWriter* echo_ = nullptr;
  const uint8_t* input_map_ = nullptr;  // CHARMAP table (owned by the language layer), or null
  // Indentation of the echo listing alone; the grammar does not use it.
  int indent_ = 0;
  std::string kind_text_;
  std::string last_display_;
  const char* last_display_tree_ = "";
  int last_kind_ = kCdbFromFile;
  std::string top_dir_;  // the folder of the file read, for what lies beside it
  int last_line_ = 0;
};

std::string Reader::FrameDir() const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    const std::string& p = (*it)->path;
    if (p.empty()) continue;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  }
  // The file's last line may end without a newline; its directive is read
  // after the file's frame has gone.
  return top_dir_;
}

// Tests whole components between slashes, so "a/../b" is refused while "a..b" passes. An accepted
// name is joined to the folder of the innermost frame that has a path.
bool Reader::ConfinedPath(const std::string& name, std::string* out) const {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  *out = FrameDir() + name;
  return true;
}

void Reader::PushFile(const std::string& path, int kind, int missing_number, bool at_start) {
  auto f = std::make_unique<Frame>();
  if (!LoadFile(path, &f->text)) {
    // No frame exists yet for the first file, so there is no position to report. One message is
    // pushed and Abort is thrown directly.
    if (at_start) {
      MSG_push(gsv_, kMsgError, kMsgCtlOpen, kind_text_.c_str());
      throw Abort{};
    }
    Fail(missing_number, path.c_str());
  }
  f->kind = kind;
  f->path = path;
  const size_t slash = path.rfind('/');
  f->display = slash == std::string::npos ? path : path.substr(slash + 1);
  // Nodes point to this copy as their source name. It is allocated with the tree because the
  // frame, and display with it, is gone long before the nodes are.
  f->display_in_tree = CDB_strdup(gsv_, root_, f->display.c_str());
  if (f->display_in_tree == nullptr) CtlSyntaxError();
  frames_.push_back(std::move(f));
}

// Returns 0 when the file was read, 1 when the header is missing and kCtlHeaderOptional allows
// that, and -2 after an error. Nodes linked before an error are not taken out of the tree.
int Reader::Run(const char* path, int kind_message, const char* const* defines) {
  try {
    char text[256];
    MSG_textbuf(gsv_, kind_message != 0 ? kind_message : kMsgCtlDefaultKind, text);
    kind_text_ = text;
    // The cast requires root to be the start of a CdbRoot. The first read into a root sets the
    // kind text, and later reads leave it alone.
    auto* r = reinterpret_cast<CdbRoot*>(root_);
    if (r->kind_text == nullptr) r->kind_text = CDB_strdup(gsv_, root_, text);
    CtlDefine("TP_NTOS", "");
    CtlDefine("TP_OS", "NTOS");
    CtlDefine("TP_PROG", ENG_progname(gsv_));
    CtlDefine(std::string("TP") + kBuildTag, "");
    CtlDefine("TP_MKENV", kBuildTag);
    CtlDefine("TP_VERSION", kVersion);
    if (gsv_->value_kinds != nullptr) {
      for (int i = 0; i < gsv_->value_kinds->driver_define_count; i++) {
        CtlDefine(gsv_->value_kinds->driver_defines[i], "");
      }
    }
    // These come after the built-in defines and so can replace them. A name alone gets the value
    // "-", and the split is at the first '=': "A=b=c" defines A as "b=c".
    for (const char* const* d = defines; d != nullptr && *d != nullptr; d++) {
      const char* eq = std::strchr(*d, '=');
      if (eq == nullptr) {
        CtlDefine(*d, "-");
      } else {
        CtlDefine(std::string(*d, static_cast<size_t>(eq - *d)), eq + 1);
      }
    }
    const std::string top = path != nullptr ? path : "";
    // Keeps the final slash: "a/b" gives "a/". Without a slash, rfind returns npos, adding 1 wraps
    // it to 0, and the folder is empty.
    top_dir_ = top.substr(0, top.rfind('/') + 1);
    PushFile(top, kCdbFromFile, kMsgCtlOpen, true);
    // Looking for the first class runs the directives that stand before the first node, the
    // CONTROL header among them. The test of header_ must follow this call.
    PeekClass();
    if (!header_ && !(flags_ & kCtlListMode)) {
      if (flags_ & kCtlHeaderOptional) {
        frames_.clear();
        return 1;
      }
      Fail(kMsgCtlNoHeader);
    }
    if (flags_ & kCtlListMode) {
      while (PeekClass() == kAttr) {
        Take();
        CtlAttribute(root_);
      }
    }
    while (PeekClass() == kKey) {
      Take();
      CtlNode(root_);
    }
    if (PeekClass() != kEnd) Fail(kMsgCtlTrailing);
    // Reported only here, because a conditional may be opened in one frame and closed in another.
    if (!conds_.empty()) Fail(kMsgCtlCondOpen);
    if (echo_ != nullptr) {
      // Ends the listing with the same "$$" that Directive takes as the end of an input. Clearing
      // echo_ afterwards keeps the destructor from closing it twice.
      OUT_write(gsv_, echo_, "$$\n", 3);
      OUT_close(gsv_, echo_);
      echo_ = nullptr;
    }
    return 0;
  } catch (const Abort&) {
    frames_.clear();
    return -2;
  } catch (const std::bad_alloc&) {
    MSG_push(gsv_, kMsgError, kMsgCdbNoMemory);
    frames_.clear();
    return -2;
  }
}

// Returns the next line class, leaving the input at the name of a key or the slash of an
// attribute. One line may stand for several classes, so owed kUps go out first, then a held-back
// key, and only then is new input read.
int Reader::CtlLine() {
  if (pending_ups_ > 0) {
    pending_ups_--;
    return kUp;
  }
  if (pending_key_) {
    pending_key_ = false;
    return kKey;
  }
  for (;;) {
    SkipWhite();
    int c = Peek();
    if (c == '#') {
      SkipLine();
      continue;
    }
    if (c == '\n') {
      Get();
      continue;
    }
    if (c < 0) {
      // Star levels have no closing mark, so the end of input closes them one per call. An open
      // brace is not closed this way, and CtlNode then meets kEnd where it wants kUp.
      if (star_depth_ > 0) {
        star_depth_--;
        return kUp;
      }
      return kEnd;
    }
    // Directives are looked at even in a skipped branch, since the ENDIF or ELSE that ends the
    // skipping is one itself. A result of 0 means handled; BEGIN and END return a class.
    if (c == '$') {
      Get();
      const int cls = Directive();
      if (cls != 0) return cls;
      continue;
    }
    if (Skipping()) {
      SkipLine();
      continue;
    }
    if (c == '/') return kAttr;
    if (c == '{' || c == '}') {
      Get();
      SkipWhite();
      if (Peek() == '#')
        SkipLine();
      else if (Peek() == '\n')
        Get();
      else if (Peek() >= 0)
        Fail(c == '{' ? kMsgCtlAfterOpen : kMsgCtlAfterClose);
      if (c == '{') return OpenBrace();
      return CloseBrace();
    }
    int stars = 0;
    while (Peek() == '*') {
      Get();
      stars++;
    }
    // A key may be nameless (": values"): outlines of entries use it.
    if (!NameChar(Peek()) && Peek() != ':' && !(flags_ & kCtlListMode)) {
      char ch[2] = {static_cast<char>(Peek() < 0 ? ' ' : Peek()), 0};
      Fail(kMsgCtlBadChar, ch);
    }
    // A key may go down by one level at a time: after "*a:" a line "**b:" is accepted and "***b:"
    // is not. Going up may cross several levels at once.
    if (stars > star_depth_ + 1) Fail(kMsgCtlTooDeep);
    if (stars > star_depth_) {
      star_depth_ = stars;
      pending_key_ = true;
      return kDown;
    }
    if (stars < star_depth_) {
      // Going from three stars to one takes two kUps: this one is returned now and 3 - 1 - 1 = 1
      // stays pending. The key itself follows after them.
      pending_ups_ = star_depth_ - stars - 1;
      star_depth_ = stars;
      pending_key_ = true;
      return kUp;
    }
    return kKey;
  }
}

CdbNode* Reader::MakeNode(CdbNode* parent, const std::string& name,
                          const std::vector<std::pair<std::string, int>>& values, int line) {
  char* n = CDB_strdup(gsv_, root_, name.c_str());
  // Appended after the parent's last child, which the reader remembers, so
  // that a file of many keys reads in linear time. A parent seen for the
  // first time (the root, holding nodes of earlier reads) is walked once.
  CdbNode*& last = last_child_[parent];
  if (last == nullptr)
    for (CdbNode* c = parent->child; c != nullptr; c = c->next) last = c;
  auto* node = n != nullptr ? static_cast<CdbNode*>(CDB_alloc(gsv_, root_, sizeof(CdbNode))) : nullptr;
  if (node == nullptr) Fail(kMsgCdbNoMemory);
  node->name = n;
  (last == nullptr ? parent->child : last->next) = node;
  last = node;
  node->source = CurKind();
  node->source_name = CurDisplayTree();
  node->line = static_cast<uint16_t>(line);
  if (!values.empty()) {
    if (CDB_setcount(gsv_, root_, node, static_cast<int>(values.size()) + 1) != 0) Fail(kMsgCdbNoMemory);
    for (size_t i = 0; i < values.size(); i++) {
      node->values[i].text = CDB_strndup(gsv_, root_, values[i].first.data(), values[i].first.size());
      if (node->values[i].text == nullptr) Fail(kMsgCdbNoMemory);
      // In list mode a nameless node keeps the quote character of each value in length, 0 for an
      // unquoted one, instead of the size of its text.
      node->values[i].length = static_cast<int16_t>((flags_ & kCtlListMode) && name.empty()
                                                        ? values[i].second
                                                        : static_cast<int>(values[i].first.size()));
    }
  }
  return node;
}

void Reader::CtlNode(CdbNode* parent) {
  // Taken before the values are read, since reading them consumes the newline and moves the count
  // to the next line.
  const int line = Line();
  std::string name;
  if (!(flags_ & kCtlListMode)) {
    name = ReadName();
    SkipWhite();
    if (Peek() != ':') Fail(kMsgCtlNoColon, name.c_str());
    Get();
  }
  auto values = ReadValues(name, kCtlMaxValues);
  CdbNode* node = MakeNode(parent, name, values, line);
  if (echo_ != nullptr) {
    OUT_spaces(gsv_, echo_, indent_);
    if (!(flags_ & kCtlListMode)) OUT_printf(gsv_, echo_, "%s:", name.c_str());
    EchoValues(values);
  }
  // Attributes must come before the children. One that follows the children's level directly ends
  // the loop over keys below and is reported as a missing close.
  while (PeekClass() == kAttr) {
    Take();
    CtlAttribute(node);
  }
  if (PeekClass() == kDown) {
    Take();
    // Each level is a call here: the depth is bounded, braces and stars alike.
    if (++nesting_ > kCtlMaxNesting) Fail(kMsgCtlTooDeep);
    if (echo_ != nullptr) {
      OUT_spaces(gsv_, echo_, indent_);
      Echo("{\n");
    }
    indent_ += 2;
    while (PeekClass() == kKey) {
      Take();
      CtlNode(node);
    }
    if (PeekClass() != kUp) Fail(kMsgCtlNoClose);
    Take();
    --nesting_;
    indent_ -= 2;
    if (echo_ != nullptr) {
      OUT_spaces(gsv_, echo_, indent_);
      Echo("}\n");
    }
  }
}

void Reader::CtlAttribute(CdbNode* parent) {
  const int line = Line();
  Get();  // '/'
  std::string name = ReadName();
  SkipWhite();
  std::vector<std::pair<std::string, int>> values;
  int c = Peek();
  if (c == '=') {
    Get();
    SkipWhite();
    // An equals sign promises a value, so a line that stops after it is an error. Without the sign
    // the attribute is made with no values.
    if (Peek() < 0 || Peek() == '\n' || Peek() == '#') Fail(kMsgCtlAttribute, name.c_str());
    int quote = 0;
    values.emplace_back(ReadValue(&quote), quote);
    SkipWhite();
    c = Peek();
  }
  if (c == '#') {
    SkipLine();
  } else if (c == '\n') {
    Get();
  } else if (c >= 0 || name.empty()) {
    Fail(kMsgCtlAttribute, name.c_str());
  }
  MakeNode(parent, name, values, line);
  if (echo_ != nullptr) {
    OUT_spaces(gsv_, echo_, indent_ + 2);
    if (values.empty()) {
      OUT_printf(gsv_, echo_, "/%s\n", name.c_str());
    } else {
      OUT_printf(gsv_, echo_, "/%s =", name.c_str());
      EchoValues(values);
    }
  }
}

int Reader::Directive() {
  if (Peek() == '$') {  // "$$": the end of this input
    // Dropping the loop as well keeps Peek from starting the next pass. Only the top frame ends,
    // so after "$$" in an included file reading goes on in the file that included it.
    Top().loop.reset();
    Top().pos = Top().text.size();
    return 0;
  }
  // Remembered before the line is read. If reading it uses up the frame, ForLoop sees the
  // difference and reports that the body is missing.
  const Frame* at = frames_.empty() ? nullptr : frames_.back().get();
  std::string name = ReadName();
  SkipWhite();
  if (Peek() == ':') Get();
  // A FOR body is read raw; everything else takes its values from the line.
  auto values = ReadValues(name, 64);
  // Written as a comment, because the listing already holds the effect of the directive, such as
  // the nodes of an included file, and must not repeat it when read.
  if (echo_ != nullptr && !Skipping()) {
    OUT_printf(gsv_, echo_, "#$%s:", name.c_str());
    EchoValues(values);
  }
  auto is = [&](const char* word) { return gsv_->lng.fold_compare(gsv_, name.c_str(), word) == 0; };
  if (is("IFDEF") || is("IFNDEF") || is("IF") || is("ELIF") || is("ELIFDEF") || is("ELIFNDEF") ||
      is("ELSE") || is("ENDIF")) {
    // Must come before the test for skipping, or nested conditionals would not be counted and a
    // skipped branch could not end.
    Conditional(name, values);
    return 0;
  }
  if (Skipping()) {
    // A loop inside a skipped branch still has to be stepped over whole.
    if (is("FOR")) ForLoop({}, at);
    return 0;
  }
  if (is("BEGIN") || is("END")) {
    if (!values.empty()) Fail(kMsgCtlCondValues);
    // Acts as a brace on a line of its own.
    return is("BEGIN") ? OpenBrace() : CloseBrace();
  }
  if (is("DEFINE")) {
    if (values.empty() || values.size() > 2) Fail(kMsgCtlArgCount);
    CtlDefine(values[0].first, values.size() > 1 ? values[1].first : "");
    return 0;
  }
  if (is("FOR")) {
    ForLoop(values, at);
    return 0;
  }
  if (is("DONE")) return 0;
  const bool listing = is("USAGE") || is("_USAGE") || is("CPP");
  std::string arg;
  if (values.size() == 1) {
    arg = values[0].first;
  } else if (values.empty() && listing) {
    // Default file name: the directive's name with the current file's extension, in lower case.
    // "$USAGE" in "Main.CTL" gives "usage.ctl".
    std::string lower;
    for (char ch : name) lower.push_back(static_cast<char>(gsv_->lng.tolower[static_cast<uint8_t>(ch)]));
    const std::string& cur = CurDisplay();
    const size_t dot = cur.rfind('.');
    arg = lower + (dot == std::string::npos ? std::string() : cur.substr(dot));
    for (char& ch : arg) ch = static_cast<char>(gsv_->lng.tolower[static_cast<uint8_t>(ch)]);
  } else if (!is("SYSTEM") || values.empty()) {
    Fail(kMsgCtlArgCount);
  } else {
    // Several values of SYSTEM are joined with single blanks into one command, which System splits
    // into arguments again.
    for (size_t i = 0; i < values.size(); i++) arg += (i > 0 ? " " : "") + values[i].first;
  }
  if (is("INCLUDE")) {
    std::string found = arg;
    if (!arg.empty() && arg[0] != '/') {
      // A relative name is tried beside the including file first, then through the find hook. If
      // both fail it is used as written, and PushFile reports it if it cannot be read.
      const std::string beside = FrameDir() + arg;
      const EngIoHooks* io = ENG_iohooks();
      char path[kCtlPathMax];
      if (access(beside.c_str(), R_OK) == 0) {
        found = beside;
      } else if (io != nullptr && io->find != nullptr && arg.size() < kCtlPathMax &&
                 io->find(gsv_, CurPath().c_str(), arg.c_str(), path) == 0) {
        found = path;
      }
    }
    char canon[4096];
    // Resolved paths are compared, so a file is recognised through a link or another spelling of
    // its path. Frames without a path, such as loops, are passed over.
    if (realpath(found.c_str(), canon) != nullptr) {
      for (const auto& f : frames_) {
        char other[4096];
        if (!f->path.empty() && realpath(f->path.c_str(), other) != nullptr &&
            std::strcmp(other, canon) == 0) {
          Fail(kMsgCtlIncludeCycle, arg.c_str());
        }
      }
    }
    // Loop and command frames count towards this depth too, since they lie on the same stack.
    if (frames_.size() >= kCtlMaxIncludeDepth) Fail(kMsgCtlIncludeCycle, arg.c_str());
    PushFile(found, kCdbFromInclude, kMsgCtlIncludeOpen, false);
  } else if (is("SYSTEM")) {
    System(arg);
  } else if (is("CONTROL")) {
    if (arg != "1") Fail(kMsgCtlHeaderValue);
    header_ = true;
  } else if (is("SUBST")) {
    if (arg == "1" || gsv_->lng.fold_compare(gsv_, arg.c_str(), "YES") == 0 ||
        gsv_->lng.fold_compare(gsv_, arg.c_str(), "TRUE") == 0) {
      // Takes effect from the next line on, as the values of this one have been read already.
      flags_ |= kCtlSubst;
    } else if (arg == "0" || gsv_->lng.fold_compare(gsv_, arg.c_str(), "NO") == 0 ||
               gsv_->lng.fold_compare(gsv_, arg.c_str(), "FALSE") == 0) {
      flags_ &= ~kCtlSubst;
    }
  } else if (is("USAGE") || is("_USAGE")) {
    auto* r = reinterpret_cast<CdbRoot*>(root_);
    // The first usage listing for a root is kept, and its writer stays with the root when the
    // Reader is gone.
    if (r->usage == nullptr) OpenListing(name, arg, &r->usage);
    if (is("_USAGE")) r->usage_flag = 1;
  } else if (is("CPP")) {
    if (echo_ == nullptr) OpenListing(name, arg, &echo_);
  } else if (is("UNDEF")) {
    std::string* v = const_cast<std::string*>(Defined(arg));
    if (v == nullptr) Fail(kMsgCtlUndef, arg.c_str());
    v->clear();
  } else if (is("CHARMAP")) {
    // The bytes after this line are read through the named table.
    const LngServices* lng = LngGetServices();
    const uint8_t* map =
        lng != nullptr && lng->table_get != nullptr ? lng->table_get(gsv_, arg.c_str()) : nullptr;
    if (map == nullptr) {
      if (lng == nullptr || lng->table_get == nullptr)
        MSG_push(gsv_, kMsgError, kMsgCharmapTable, arg.c_str());
      CtlSyntaxError();
    }
    input_map_ = map;
  } else {
    Fail(kMsgCtlDirective, name.c_str());
  }
  return 0;
}

void Reader::Conditional(const std::string& name, const std::vector<std::pair<std::string, int>>& values) {
  auto is = [&](const char* word) { return gsv_->lng.fold_compare(gsv_, name.c_str(), word) == 0; };
  // Runs for each IF and ELIF, even where the branch cannot be taken, so a wrong number of values
  // or an unknown operator is reported in skipped text as well.
  auto test = [&]() -> bool {
    if (is("IFDEF") || is("IFNDEF") || is("ELIFDEF") || is("ELIFNDEF")) {
      if (values.size() != 1) Fail(kMsgCtlArgCount);
      const bool defined = Defined(values[0].first) != nullptr;
      return (is("IFDEF") || is("ELIFDEF")) ? defined : !defined;
    }
    if (values.size() != 3) Fail(kMsgCtlIfValues);
    const std::string& op = values[1].first;
    const int cmp = gsv_->lng.compare(gsv_, values[0].first.c_str(), values[2].first.c_str());
    if (op == "=") return cmp == 0;
    if (op == "!=") return cmp != 0;
    if (op == "<") return cmp < 0;
    if (op == "<=") return cmp <= 0;
    if (op == ">") return cmp > 0;
    if (op == ">=") return cmp >= 0;
    Fail(kMsgCtlIfOp);
  };
  if (is("IF") || is("IFDEF") || is("IFNDEF")) {
    if (static_cast<int>(conds_.size()) >= kCtlMaxCond) Fail(kMsgCtlCondDepth, kCtlMaxCond + 1);
    const bool outer = !Skipping();
    const bool t = test();
    // Inside a skipped branch taken starts as true, so no later ELIF or ELSE can switch reading
    // on. Otherwise a false IF gives {false, false}, and a true ELIF then makes both true, which
    // leaves the ELSE unread.
    conds_.push_back(Cond{outer && t, !outer || t, false});
    return;
  }
  if (conds_.empty()) Fail(kMsgCtlCondOutside);
  Cond& c = conds_.back();
  if (is("ENDIF")) {
    if (!values.empty()) Fail(kMsgCtlCondValues);
    conds_.pop_back();
    return;
  }
  if (c.else_seen) Fail(kMsgCtlCondOutside);
  if (is("ELSE")) {
    if (!values.empty()) Fail(kMsgCtlCondValues);
    c.else_seen = true;
    c.taking = !c.taken;
    c.taken = true;
    return;
  }
  const bool t = test();  // ELIF, ELIFDEF, ELIFNDEF
  c.taking = !c.taken && t;
  if (t) c.taken = true;
}

// Copies the body out of the frame's text and pushes it as a frame of its own, which Peek replays
// once per word. Working on the raw text leaves directives inside the body unexecuted until the
// replay.
void Reader::ForLoop(const std::vector<std::pair<std::string, int>>& values, const Frame* at) {
  if (!Skipping() && values.size() < 2) Fail(kMsgCtlArgCount);
  // The body follows in the FOR's own input; one that ended with the line has none.
  if (frames_.empty() || frames_.back().get() != at || pending_newline_) Fail(kMsgCtlForBody);
  Frame& f = Top();
  const int first_line = f.line;
  // Collect the body up to the matching "$DONE".
  std::string body;
  // Counts inner loops, so that their $DONE stays in the body and the inner loop is found again on
  // each pass.
  int depth = 0;
  bool at_line_start = true;
  for (;;) {
    if (f.pos >= f.text.size()) Fail(kMsgCtlForBody);
    if (at_line_start) {
      size_t p = f.pos;
      while (p < f.text.size() && White(static_cast<uint8_t>(f.text[p]))) p++;
      auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        return p + 1 + n <= f.text.size() && f.text[p] == '$' &&
               gsv_->lng.fold_compare_n(gsv_, f.text.c_str() + p + 1, w, n) == 0;
      };
      if (word("FOR")) depth++;
      if (word("DONE")) {
        if (depth == 0) {
          // Steps over "$DONE", five characters. The rest of that line stays in the outer frame
          // and is read after the last pass.
          f.pos = p + 5;
          break;
        }
        depth--;
      }
    }
    const char ch = f.text[f.pos++];
    if (ch == '\n') f.line++;
    at_line_start = ch == '\n';
    body.push_back(ch);
    if (body.size() > kCtlValueMax) Fail(kMsgCtlForBody);
  }
  // In a skipped branch the body has now been stepped over, and that is all that was needed.
  if (Skipping()) return;
  std::vector<std::string> words;
  for (size_t i = 1; i < values.size(); i++) {
    std::string list = values[i].first;
    // STR_splitargs gets a writable copy and vec points into it, so the words are copied to
    // strings before buf goes out of scope.
    std::vector<char> buf(list.begin(), list.end());
    buf.push_back(0);
    char* vec[kCtlForWords + 1];
    int count = 0;
    STR_splitargs(gsv_, buf.data(), vec, &count, kCtlForWords);
    for (int k = 0; k < count && words.size() < kCtlForWords; k++) words.emplace_back(vec[k]);
  }
  // An empty list means no pass at all, with the body already consumed.
  if (words.empty()) return;
  auto loop = std::make_unique<Frame>();
  loop->kind = f.kind;
  loop->display = f.display;
  loop->display_in_tree = f.display_in_tree;
  loop->text = std::move(body);
  loop->line = first_line;
  loop->loop = std::make_unique<Loop>();
  loop->loop->var = values[0].first;
  loop->loop->words = std::move(words);
  loop->loop->first_line = first_line;
  // The first word is set here because Peek defines words only from the second on.
  CtlDefine(loop->loop->var, loop->loop->words[0]);
  frames_.push_back(std::move(loop));
}

// Runs a command with its standard output sent to a temporary file, then pushes that output as a
// frame, so that the nodes it prints are read in place of the directive.
void Reader::System(const std::string& command) {
  if (!(flags_ & kCtlAllowCommands)) Fail(kMsgCtlCommandsOff, command.c_str());
  char tmpl[] = "/tmp/ctlXXXXXX";
  std::string tmpdir = UTL_getenv(gsv_, "TMPDIR") != nullptr ? UTL_getenv(gsv_, "TMPDIR") : "/tmp";
  std::string pattern = tmpdir + "/ctlXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::memcpy(name.data(), tmpl, sizeof tmpl);
    fd = mkstemp(name.data());
  }
  if (fd < 0) Fail(kMsgCtlCommandOutput);
  const std::string out_path = name.data();
  char expanded[kCtlExpandBuffer];
  STR_expand(gsv_, command.c_str(), expanded, sizeof expanded, out_path.c_str(), nullptr, CtlLookup, this);
  char* argv[kEngMaxArgs + 1];
  int argc = 0;
  // A second copy is split, since expanded is needed whole for the display name below.
  std::vector<char> split(expanded, expanded + std::strlen(expanded) + 1);
  STR_splitargs(gsv_, split.data(), argv, &argc, kEngMaxArgs);
  argv[argc] = nullptr;
  if (argc > 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0) {
      MSG_syserror(gsv_, "system", std::strerror(rc));
    } else if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      MSG_push(gsv_, kMsgError, kMsgSystemStatus, "system", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
  }
  close(fd);
  auto frame = std::make_unique<Frame>();
  const bool loaded = LoadFile(out_path, &frame->text);
  // Removed before the result of loading is tested, so the file is gone on both paths.
  unlink(out_path.c_str());
  if (!loaded) Fail(kMsgCtlCommandOutput);
  frame->kind = kCdbFromCommand;
  std::string shown = expanded;
  if (shown.size() > kCtlDisplayCommand) shown = shown.substr(0, kCtlDisplayCommand) + "...";
  frame->display = shown;
  frame->display_in_tree = CDB_strdup(gsv_, root_, shown.c_str());
  if (frame->display_in_tree == nullptr) Fail(kMsgCdbNoMemory);
  frames_.push_back(std::move(frame));
}

void Reader::OpenListing(const std::string& directive, const std::string& file, OutWriter** writer) {
  std::string path;
  if (!ConfinedPath(file, &path)) Fail(kMsgCtlOutsideFolder, file.c_str());
  if (IO_openout(gsv_, writer, path.c_str(), 0) != 0) CtlSyntaxError();
  OUT_printf(gsv_, *writer, "# %s for %s - written by %s - %s\n", directive.c_str(), CurDisplay().c_str(),
             ENG_progname(gsv_), DATE_nowtext(gsv_) != nullptr ? DATE_nowtext(gsv_) : "");
  // The listing is a control text itself and needs this header to be read again. The count of 12
  // is the eleven characters and the newline.
  OUT_write(gsv_, *writer, "$control: 1\n", 12);
}

}  // namespace

// The Reader lives for this one call, so defines and switches do not carry over to the next read.
// What lasts is what was added to root.
int CtlRead(Gsv* gsv, CdbNode* root, const char* path, int kind_message, int flags,
            const char* const* defines) {
  Reader reader(gsv, root, flags);
  return reader.Run(path, kind_message, defines);
}

// Accepts a number or a date and returns 0, or -2 for null and for text that DATE_parse refuses;
// *out is then 0.
int CtlParseNumber(Gsv* gsv, int64_t* out, const char* text) {
  *out = 0;
  if (text == nullptr) return -2;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The second character is looked at to let a sign through: "-5" goes to STR_atol. Text with no
  // digit in its first two places is tried as a date.
  if (digit(text[0]) || (text[0] != 0 && digit(text[1]))) {
    *out = STR_atol(text);
    return 0;
  }
  EngTime time = 0;
  if (DATE_parse(gsv, text, &time) != 0) return -2;
  *out = time;
  return 0;
}
