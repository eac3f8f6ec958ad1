/*
 * Expands the "$WCTX_" variables in page templates and writes the results as replies. A
 * TemplateContext carries the data of one request, and an Expander walks the text once, copies
 * what lies between the markers and writes the values in their place. An Include is expanded by
 * the same Expander, so the size limit, the include count and the stack of open files hold for the
 * page as a whole. Template files come from the htmdata folders through a cache that the threads
 * share under one lock and that is checked against the disk at each use. The panel functions
 * prefer a text kept in a form's item, or turn to a file in the case of the action panels, and add
 * a reply head where the expansion has none.
 */
#include "webtool/pagekeep/templates.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/proxy.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

constexpr std::string_view kMarker = "$WCTX_";
// What an unknown variable passes over after the marker.
constexpr size_t kUnknownSkip = 12;
// Longest argument that is accepted. ReadArgument keeps one character more, so an argument that is
// too long is still seen as such and refused, not cut down to a different valid name.
constexpr size_t kMostArgument = 255;
// Counted in bytes before the script escaping, which may make the text longer.
constexpr size_t kMostScriptItem = 2048;

enum class Variable {
  kInclude,
  kGeneralArg1,
  kMainTargetFrame,
  kProgramDir,
  kNetState,
  kServerName,
  kDBFileName,
  kDatabaseTitle,
  kActiveWebDatabaseTitle,
  kActiveWebDatabase,
  kWebReplicaContext,
  kViewFolderName,
  kViewFolderAliasName,
  kViewFolderColHeaders,
  kViewFolderID,
  kNextSearchBarState,
  kNextPreviewState,
  kFormName,
  kFormID,
  kDocID,
  kItemInCurrentDoc,
  kJSItemInCurrentDoc,
  kViewFolderLocale,
  kAdverb,
  kKind,
  kRefererURL,
  kSelfURL,
  kWNavigatorID,
  kViewBodyWin,
  kDocBodyWin,
  kWNavigatorName,
  kTickerLoader,
};

// Matched by prefix, in this order.
constexpr struct {
  // Compared with regard to case, and the first hit wins, so a name that begins with another has
  // to stand before it. Were ActiveWebDatabase listed first, "ActiveWebDatabaseTitle" would give
  // the database followed by the word "Title".
  std::string_view name;
  Variable variable;
} kVariables[] = {
    {"Include:", Variable::kInclude},
    {"GeneralArg1", Variable::kGeneralArg1},
    {"MainTargetFrame", Variable::kMainTargetFrame},
    {"ProgramDir", Variable::kProgramDir},
    {"NetState", Variable::kNetState},
    {"ServerName", Variable::kServerName},
    {"DBFileName", Variable::kDBFileName},
    {"DatabaseTitle", Variable::kDatabaseTitle},
    {"ActiveWebDatabaseTitle", Variable::kActiveWebDatabaseTitle},
    {"ActiveWebDatabase", Variable::kActiveWebDatabase},
    {"WebReplicaContext", Variable::kWebReplicaContext},
    {"ViewFolderName", Variable::kViewFolderName},
    {"ViewFolderAliasName", Variable::kViewFolderAliasName},
    {"ViewFolderColHeaders", Variable::kViewFolderColHeaders},
    {"ViewFolderID", Variable::kViewFolderID},
    {"NextSearchBarState", Variable::kNextSearchBarState},
    {"NextPreviewState", Variable::kNextPreviewState},
    {"FormName", Variable::kFormName},
    {"FormID", Variable::kFormID},
    {"DocID", Variable::kDocID},
    {"ItemInCurrentDoc:", Variable::kItemInCurrentDoc},
    {"JSItemInCurrentDoc:", Variable::kJSItemInCurrentDoc},
    {"ViewFolderLocale", Variable::kViewFolderLocale},
    {"Adverb", Variable::kAdverb},
    {"Kind", Variable::kKind},
    {"RefererURL", Variable::kRefererURL},
    {"SelfURL", Variable::kSelfURL},
    {"WNavigatorID", Variable::kWNavigatorID},
    {"ViewBodyWin", Variable::kViewBodyWin},
    {"DocBodyWin", Variable::kDocBodyWin},
    {"WNavigatorName", Variable::kWNavigatorName},
    {"TickerLoader", Variable::kTickerLoader},
};

// These are the names that end in a colon. A new variable with an argument has to be added here,
// or its argument stays in the page as text.
bool TakesArgument(Variable v) {
  return v == Variable::kInclude || v == Variable::kItemInCurrentDoc || v == Variable::kJSItemInCurrentDoc;
}

// Variables that reach a file or a document item, three of them by a name taken from the text
// itself. In data text they are not carried out and stay as they were typed.
bool IsDataOnlyIgnored(Variable v) {
  return v == Variable::kInclude || v == Variable::kItemInCurrentDoc || v == Variable::kJSItemInCurrentDoc ||
         v == Variable::kTickerLoader;
}

// Texts 5189 and 5190, loaded once.
const std::string& NextStateText(bool on) {
  // Set on the first call and kept for the life of the process, so a later change of the text does
  // not show. Each is cut to 39 bytes.
  static const std::string on_text = server_text(webtool::ServerText::kNextStateOn).substr(0, 39);
  static const std::string off_text = server_text(webtool::ServerText::kNextStateOff).substr(0, 39);
  return on ? on_text : off_text;
}

// Drops the characters wherever they stand, not just at the front: "_$A_B" without "_$" becomes
// "AB". Zero bytes go too, because strchr also finds the terminator.
std::string Without(std::string text, const char* characters) {
  std::erase_if(text, [&](char c) { return std::strchr(characters, c) != nullptr; });
  return text;
}

bool IsHttpUrl(std::string_view url) { return webtool::StartsWithIgnoreCase(url, "http://"); }

std::string Decimal(long value) { return std::to_string(value); }

struct TemplateFile {
  std::string text;
  std::string real_path;
};

// Resolves links and ".." steps. The file has to exist, so an empty result also covers a missing
// one.
std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// A template file read before, kept while the file its name reaches is still
// the one read: same device, inode, size and times, and no earlier folder
// has one of that name now. A file written less than kSettledSeconds before
// it was read is read again every time: a second write within the
// granularity of the file times would not show in them.
struct KnownTemplate {
  // Index into the folder list of FindTemplateFile; the folders before it are looked at again on
  // each use.
  size_t folder = 0;
  struct stat info {};
  timespec read_at{};
  TemplateFile file;
};

constexpr time_t kSettledSeconds = 2;
constexpr size_t kMostKnownTemplates = 256;

// Guards the map and its entries. Lookups return copies, so nothing points into an entry once the
// lock is released.
std::mutex g_known_lock;
std::map<std::string, KnownTemplate>& KnownTemplates() {
  // Never destroyed, so a thread still running while the process ends can go on using it.
  static auto* known = new std::map<std::string, KnownTemplate>();
  return *known;
}

// The change time is compared as well as the modification time: setting the latter back after a
// write still moves the former.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool Settled(const KnownTemplate& known) {
  // With a file written at second 100, a copy read at 101 is not used again, while one read at 102
  // is. A file time in the future gives a negative difference and so never settles.
  const time_t newest = std::max(known.info.st_mtim.tv_sec, known.info.st_ctim.tv_sec);
  return known.read_at.tv_sec - newest >= kSettledSeconds;
}

std::optional<TemplateFile> KnownTemplateFile(const std::string& key, const std::string* folders,
                                              const std::string& relative) {
  std::lock_guard lock(g_known_lock);
  const auto found = KnownTemplates().find(key);
  if (found == KnownTemplates().end() || !Settled(found->second)) return std::nullopt;
  const KnownTemplate& known = found->second;
  struct stat info {};
  // A file that has since appeared in an earlier folder takes precedence over the cached one, so
  // the full search has to run again.
  for (size_t i = 0; i < known.folder; ++i) {
    if (stat((folders[i] + "/htmdata/" + relative).c_str(), &info) == 0) return std::nullopt;
  }
  if (stat((folders[known.folder] + "/htmdata/" + relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !SameFile(info, known.info)) {
    return std::nullopt;
  }
  return known.file;
}

// Looks in the program folder of the state, or the current folder without one, and then in
// program_folder(). A folder where any step fails is passed over in favour of the next, and the
// result is empty only when neither has a usable file.
std::optional<TemplateFile> FindTemplateFile(ThreadHandle* handle, std::string_view name) {
  if (webtool::StartsWithIgnoreCase(name, "htmdata/") || webtool::StartsWithIgnoreCase(name, "htmdata\\")) {
    name.remove_prefix(8);
  }
  if (name.empty() || name.size() > kMostArgument || !webtool::is_confined_path(name)) return std::nullopt;
  // The C file functions stop at a zero byte, so the path they open would differ from the name
  // checked here.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string relative(name);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::string folders[] = {
      handle != nullptr && handle->state != nullptr ? handle->state->program_dir : ".", program_folder()};
  // Both folders are part of the key, because the same relative name can reach another file when
  // the program folder differs.
  const std::string key = folders[0] + '\n' + folders[1] + '\n' + relative;
  if (auto known = KnownTemplateFile(key, folders, relative)) return known;
  for (size_t at = 0; at < std::size(folders); ++at) {
    const std::string& base = folders[at];
    const auto folder = RealPath(base + "/htmdata");
    if (!folder) continue;
    const auto file = RealPath(*folder + "/" + relative);
    // Compared after links are resolved and with the slash included: for "/p/htmdata", the file
    // "/p/htmdata/a.pro" passes, while "/p/htmdata2/a.pro" and a link that leads outside do not.
    if (!file || file->compare(0, folder->size() + 1, *folder + "/") != 0) continue;
    struct stat info {};
    // Tested before the open, because opening a pipe for reading would wait for a writer.
    if (stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    FILE* in = std::fopen(file->c_str(), "rb");
    if (in == nullptr) continue;
    KnownTemplate known;
    known.folder = at;
    // Taken from the open stream, so it describes the very file being read even if the path has
    // been given another one since the stat above.
    const bool described = fstat(fileno(in), &known.info) == 0;
    // The clock is read before the text, so a write that happens during the reading counts as
    // recent and keeps the entry from settling.
    clock_gettime(CLOCK_REALTIME, &known.read_at);
    auto text = webtool::read_small_file(in);
    std::fclose(in);
    if (!text) continue;
    known.file = TemplateFile{std::move(*text), *file};
    // Without a description there is nothing to compare later, so the text is returned but not
    // kept.
    if (described) {
      std::lock_guard lock(g_known_lock);
      // A full cache is emptied as a whole; the entries come back as their templates are next
      // asked for.
      if (KnownTemplates().size() >= kMostKnownTemplates) KnownTemplates().clear();
      KnownTemplates()[key] = known;
    }
    return std::move(known.file);
  }
  return std::nullopt;
}

// Holds the output and the include bookkeeping of one expansion. It is meant for a single use,
// since Take moves the output away.
class Expander {
 public:
  Expander(TemplateContext* context, bool data_only) : context_(context), data_only_(data_only) {}

  // Calls itself through Write for an Include, with `depth` one higher. Values go straight to the
  // output and are not scanned again, so a marker inside a title or a document item stays plain
  // text.
  void Expand(std::string_view text, int depth) {
    size_t at = 0;
    while (at < text.size() && !Full()) {
      const size_t marker = text.find(kMarker, at);
      if (marker == std::string_view::npos) break;
      Append(text.substr(at, marker - at));
      const size_t name_at = marker + kMarker.size();
      const std::string_view rest = text.substr(name_at);
      bool matched = false;
      for (const auto& entry : kVariables) {
        if (rest.substr(0, entry.name.size()) != entry.name) continue;
        // Leaves `matched` false, so the branch for unknown names below writes the marker, and the
        // name after it follows as ordinary text.
        if (data_only_ && IsDataOnlyIgnored(entry.variable)) break;
        matched = true;
        size_t next = name_at + entry.name.size();
        std::string argument;
        if (TakesArgument(entry.variable)) next = ReadArgument(text, next, &argument);
        Write(entry.variable, argument, depth);
        at = next;
        break;
      }
      if (!matched) {
        if (data_only_) {
          // Left as text: the marker goes out as it stands.
          Append(kMarker);
          at = name_at;
        } else {
          // Skips a fixed length, whatever the name: in "$WCTX_Unknown_1234 x" the twelve
          // characters "Unknown_1234" go and " x" remains. The minimum keeps the position inside a
          // text that ends sooner.
          at = std::min(text.size(), name_at + kUnknownSkip);
        }
      }
    }
    // Copies the tail after the last marker; a text without any marker goes out here in one piece.
    if (at < text.size() && !Full()) Append(text.substr(at));
  }

  std::string Take() { return std::move(out_); }

 private:
  bool Full() const { return out_.size() >= kMostExpansion; }

  void Append(std::string_view text) {
    // The inner minimum keeps the subtraction of unsigned numbers from wrapping round.
    const size_t room = kMostExpansion - std::min(kMostExpansion, out_.size());
    out_.append(text.substr(0, room));
  }

  // The way out for text from the context. Append alone serves template text, numbers, fixed words
  // and values that already have an escape of their own.
  void Value(std::string_view value) { Append(html_escaped(value)); }

  static bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_.$-/\\", c) != nullptr;
  }

  // An argument in double quotes, or a word of letters, digits and "_.$-/\"
  // (up to the next variable).
  static size_t ReadArgument(std::string_view text, size_t at, std::string* argument) {
    // From "a b.pro" in quotes the argument is a b.pro, and expansion goes on after the closing
    // quote. When that quote is missing, the whole rest of the text is taken as the argument and
    // does not appear in the page.
    if (at < text.size() && text[at] == '"') {
      const size_t close = text.find('"', at + 1);
      const size_t end = close == std::string_view::npos ? text.size() : close;
      *argument = std::string(text.substr(at + 1, std::min(end - at - 1, kMostArgument + 1)));
      return close == std::string_view::npos ? text.size() : close + 1;
    }
    size_t end = at;
    // The marker consists of word characters itself, so it has to be looked for at each step:
    // "left$WCTX_Kind" ends the word at "left".
    while (end < text.size() && IsWordCharacter(text[end]) && text.substr(end, kMarker.size()) != kMarker)
      ++end;
    *argument = std::string(text.substr(at, std::min(end - at, kMostArgument + 1)));
    return end;
  }

  // Zero stands for no database, and callers test for it before they use the handle.
  KVHANDLE DatabaseHandle() const { return context_->database != nullptr ? context_->database->handle : 0; }

  // The item of the context's document, as text; `most` bytes at most.
  std::optional<std::string> DocumentItem(const std::string& name, size_t most) {
    if (name.empty() || name.size() > kMostArgument || DatabaseHandle() == 0 || context_->document_id == 0) {
      return std::nullopt;
    }
    KVHANDLE doc = 0;
    // From here to the close there must be no early return, or the document stays open.
    if (KVDocumentOpen(DatabaseHandle(), context_->document_id, 0, &doc) != KV_OK) return std::nullopt;
    std::optional<std::string> value;
    uint32_t type = 0;
    uint32_t length = 0;
    uint32_t flags = 0;
    if (tr_KVItemGetInfo(doc, name.c_str(), &type, &length, &flags) == KV_OK) {
      // Room for the text once translated (at most three bytes a byte).
      const size_t size = std::min<size_t>(most, static_cast<size_t>(length) * 3 + 16);
      std::vector<char> buffer(size + 1, '\0');
      // Until now `type` holds the item's own type; it is set anew so that the fetch is asked for
      // text.
      type = KV_TYPE_TEXT;
      if (tr_KVItemFetch(doc, name.c_str(), static_cast<uint32_t>(size), &length, &type, buffer.data()) ==
          KV_OK) {
        value = std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(length, size)));
      }
    }
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return value;
  }

  // A variable whose source is absent from the context writes nothing, so a template can be used
  // where there is no view, database or document.
  void Write(Variable variable, const std::string& argument, int depth) {
    TemplateContext& c = *context_;
    ServerState* state = c.state;
    DbCacheEntry* db = c.database;
    ViewCacheEntry* view = c.view;
    const webtool::DbUrl* url = c.url;
    // Loaded once, so that the null tests and the reads below see the same pointer even if another
    // thread replaces it meanwhile.
    DbCacheEntry* repository = state != nullptr ? state->repository_db.load() : nullptr;
    switch (variable) {
      case Variable::kInclude: {
        // The page itself has depth 0, so with a limit of 8 the eighth nested file is still read
        // and a ninth is not. The count over the whole page also stops templates that stay shallow
        // but include very many files.
        if (depth + 1 > (state != nullptr ? state->include_depth_limit : 8) || includes_ >= kMostIncludes)
          return;
        auto file = FindTemplateFile(c.handle, argument);
        if (!file) return;
        // Compares resolved paths, so a file that includes itself under another name is caught
        // too. Only files still open are on the stack; the same file may be included twice in
        // succession.
        if (std::find(stack_.begin(), stack_.end(), file->real_path) != stack_.end()) return;
        ++includes_;
        stack_.push_back(file->real_path);
        // Works on a view of file->text, so `file` has to live until the call returns.
        Expand(file->text, depth + 1);
        stack_.pop_back();
        return;
      }
      case Variable::kGeneralArg1:
        if (c.general_argument) Value(*c.general_argument);
        return;
      case Variable::kMainTargetFrame:
        if (state != nullptr) Value(state->startup_target);
        return;
      case Variable::kProgramDir:
        if (state != nullptr) {
          std::string dir = state->program_dir;
          std::replace(dir.begin(), dir.end(), '\\', '/');
          Value(dir);
        }
        return;
      case Variable::kNetState:
        // "off" while the user works offline (the switch file exists).
        Append(std::filesystem::exists(kShuntFile) ? "off" : "on");
        return;
      case Variable::kServerName:
        if (db != nullptr) Value(db->server);
        return;
      case Variable::kDBFileName:
        if (db != nullptr) Value(db->path);
        return;
      case Variable::kDatabaseTitle:
        if (db != nullptr) {
          char title[KV_MAX_PATH] = {};
          // The open database is asked first; the title kept in the cache entry serves when there
          // is no handle or the call fails.
          if (db->handle != 0 && tr_KVDatabaseGetProperty(db->handle, KV_DBPROP_TITLE, title) == KV_OK) {
            Value(std::string_view(title, strnlen(title, sizeof title)));
          } else {
            Value(db->title);
          }
        }
        return;
      case Variable::kActiveWebDatabaseTitle:
        Value(repository != nullptr ? repository->title : "My Favorites");
        return;
      case Variable::kActiveWebDatabase:
        if (repository != nullptr) {
          Value(repository->server + ":/" + repository->path + ":");
        } else {
          Value("Local:/Replicas.Web/wxwebrs.sto:");
        }
        return;
      case Variable::kWebReplicaContext:
        if (repository != nullptr) {
          std::string path = repository->path;
          std::replace(path.begin(), path.end(), '\\', ';');
          std::replace(path.begin(), path.end(), '/', ';');
          // The server is cut at its first slash and the path's separators become semicolons:
          // "Srv/Org" with "Replicas.Web/wxwebrs.sto" gives "Srv;Replicas.Web;wxwebrs.sto".
          Value(repository->server.substr(0, repository->server.find('/')) + ";" + path);
        }
        return;
      case Variable::kViewFolderName:
        if (view != nullptr) Value(view->name);
        return;
      case Variable::kViewFolderAliasName:
        if (view != nullptr) Value(view->short_name);
        return;
      case Variable::kViewFolderColHeaders:
        if (view != nullptr) Value(view->header);
        return;
      case Variable::kViewFolderID:
        if (view != nullptr) Append(Decimal(view->view_id));
        return;
      case Variable::kNextSearchBarState:
        // Gives the state a click would lead to, not the present one: a hidden bar (0) yields the
        // "on" text.
        if (view != nullptr) Value(NextStateText(view->search_bar == 0));
        return;
      case Variable::kNextPreviewState:
        if (view != nullptr) Value(NextStateText(view->preview == 0));
        return;
      case Variable::kFormName:
        if (c.form_id != 0 && DatabaseHandle() != 0) {
          Value(Without(form_display_name(DatabaseHandle(), c.form_id), "_$"));
        }
        return;
      case Variable::kFormID:
        Append(Decimal(c.form_id));
        return;
      case Variable::kDocID:
        Append(Decimal(c.document_id));
        return;
      case Variable::kItemInCurrentDoc:
        if (auto value = DocumentItem(argument, kMostExpansion)) Value(*value);
        return;
      case Variable::kJSItemInCurrentDoc:
        // Not passed through Value, which would escape the text a second time.
        if (auto value = DocumentItem(argument, kMostScriptItem)) Append(script_attribute_escaped(*value));
        return;
      case Variable::kViewFolderLocale:
        Value(c.position);
        return;
      case Variable::kAdverb:
        if (url != nullptr && url->adverb) Value(*url->adverb);
        return;
      case Variable::kKind:
        if (url != nullptr && url->kind) Value(*url->kind);
        return;
      case Variable::kRefererURL:
        if (url != nullptr && url->context && IsHttpUrl(*url->context)) Value(*url->context);
        return;
      case Variable::kSelfURL: {
        // An address given to the context takes precedence over the request line, and the scheme
        // test applies to either.
        const std::string* self = c.self_url ? &*c.self_url : url != nullptr ? &url->request_line : nullptr;
        if (self != nullptr && IsHttpUrl(*self)) Value(*self);
        return;
      }
      case Variable::kWNavigatorID:
        Append(Decimal(c.navigator_id));
        return;
      case Variable::kViewBodyWin:
        Value(c.body_frame);
        return;
      case Variable::kDocBodyWin:
        Value(c.document_target);
        return;
      case Variable::kWNavigatorName:
        if (c.navigator_id > 0 && DatabaseHandle() != 0) {
          const std::string name =
              Without(form_display_name(DatabaseHandle(), static_cast<uint32_t>(c.navigator_id)), "_$");
          const size_t colon = name.find(':');
          // Takes what follows the colon and one more character: "Nav: Main" gives "Main". The
          // length test covers a name that ends in the colon, where substr would start past the
          // end and throw.
          if (colon != std::string::npos && colon + 2 <= name.size()) Value(name.substr(colon + 2));
        }
        return;
      case Variable::kTickerLoader:
        if (state == nullptr) return;
        // Style 3 gets the htmdata folder as a file address. The other styles get an address on
        // this server, built around the content of applin.pro, which is read anew each time.
        if (state->dashboard_style != 3) {
          FILE* in = std::fopen((state->program_dir + "/htmdata/applin.pro").c_str(), "rb");
          if (in == nullptr) return;
          const auto target = webtool::read_small_file(in);
          std::fclose(in);
          if (!target) return;
          Value("http://" + state->aliases.client + "/Local:/wxconfig.sto:/A/" + *target + "/ds/0/");
        } else {
          std::string dir = state->program_dir;
          std::replace(dir.begin(), dir.end(), '\\', '/');
          Value("file://" + dir + "/htmdata/");
        }
        return;
    }
  }

  TemplateContext* context_;
  bool data_only_;
  std::string out_;
  // Real paths of the includes being expanded now, innermost last.
  std::vector<std::string> stack_;
  // Counts every include carried out on the page and never goes down, unlike the stack.
  int includes_ = 0;
};

void WritePanel(FILE* out, TemplateContext* context, std::string_view text) {
  const ServerState* state = context->state;
  const std::string expansion = expand_template_text(context, text);
  // Tested on the expanded text, so a head that comes from an included file counts as well. A text
  // that brings its own status line is sent as it is.
  if (!expansion.starts_with("HTTP/")) reply_write(out, reply_head(state, kReplyOk, true), state);
  reply_write(out, expansion, state);
}

}  // namespace

std::unique_ptr<TemplateContext> template_context_new(ThreadHandle* handle, DbCacheEntry* database,
                                                      ViewCacheEntry* view, const webtool::DbUrl* url,
                                                      uint32_t form_id, uint32_t document_id,
                                                      int32_t navigator_id, uint32_t spare,
                                                      const char* general_argument, const char* self_url,
                                                      const char* position, const char* body_frame,
                                                      const char* document_target) {
  // The handle, database, view and url are kept as pointers, so they have to outlive the context.
  // A null string leaves its field as the context was built with, which differs from an empty
  // string for the fields tested for presence.
  auto context = std::make_unique<TemplateContext>();
  context->handle = handle;
  context->state = handle != nullptr ? handle->state : nullptr;
  context->database = database;
  context->view = view;
  context->url = url;
  context->form_id = form_id;
  context->document_id = document_id;
  context->navigator_id = navigator_id;
  context->spare = spare;
  if (general_argument != nullptr) context->general_argument = general_argument;
  if (self_url != nullptr) context->self_url = self_url;
  if (position != nullptr) context->position = position;
  if (body_frame != nullptr) context->body_frame = body_frame;
  if (document_target != nullptr) context->document_target = document_target;
  return context;
}

std::string expand_template_text(TemplateContext* context, std::string_view text) {
  Expander expander(context, false);
  expander.Expand(text, 0);
  return expander.Take();
}

void expand_template(TemplateContext* context, FILE* out, std::string_view text) {
  if (out == nullptr || context == nullptr) return;
  reply_write(out, expand_template_text(context, text), context->state);
}

std::string expand_data_template(TemplateContext* context, std::string_view text) {
  Expander expander(context, true);
  // Escaped before the expansion, so markup in the data shows as text while the values, which
  // Value escapes, are not escaped twice. The cut comes first and bounds the work of escaping.
  expander.Expand(html_escaped(text.substr(0, kMostExpansion)), 0);
  return expander.Take();
}

std::optional<std::string> read_template_file(ThreadHandle* handle, std::string_view name) {
  auto file = FindTemplateFile(handle, name);
  if (!file) return std::nullopt;
  return std::move(file->text);
}

// Creates a document from the form, reads the item in it and discards the document, so nothing is
// stored. An item that is there but empty gives an empty string, not an empty optional, and the
// callers rely on the difference.
std::optional<std::string> scratch_item(KVHANDLE database, uint32_t form_id, const char* item) {
  if (database == 0 || form_id == 0) return std::nullopt;
  KVHANDLE doc = 0;
  if (KVDocumentCreate(database, form_id, &doc) != KV_OK) return std::nullopt;
  std::optional<std::string> value;
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  // Other types are not converted here, unlike in DocumentItem; they count as absent.
  if (tr_KVItemGetInfo(doc, item, &type, &length, &flags) == KV_OK && type == KV_TYPE_TEXT) {
    const size_t most = static_cast<size_t>(webtool::kSmallFileLimit);
    std::vector<char> buffer(most + 1, '\0');
    uint32_t got = 0;
    type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(most), &got, &type, buffer.data()) == KV_OK) {
      value = std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(got, most)));
    }
  }
  KVDocumentClose(doc, KV_DOC_DISCARD);
  return value;
}

// Walks the form list from its start at each call. With "Main" in text2 and "Topic" in text3 the
// result is "Main/Topic"; with both empty it is the form's name, and for an unknown id an empty
// string.
std::string form_display_name(KVHANDLE database, uint32_t form_id) {
  KVFORMLISTREC rec{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVFormList(database, mode, &rec) == KV_OK; mode = KV_LIST_NEXT) {
    if (rec.note_id != form_id) continue;
    if (rec.text3[0] != '\0') return std::string(rec.text2) + "/" + rec.text3;
    if (rec.text2[0] != '\0') return rec.text2;
    return rec.name;
  }
  return {};
}

// Returns 1 once a reply has been written. On 0 nothing has gone to `out`, so the caller can still
// answer in another way.
int command_panel(FILE* out, TemplateContext* context) {
  DbCacheEntry* db = context->database;
  // Both 0 and -1 mean that the database has no navigator.
  if (db == nullptr || db->navigator_id == -1 || db->navigator_id == 0) return 0;
  auto text = scratch_item(db->handle, static_cast<uint32_t>(db->navigator_id), "CommandPanel");
  if (!text || text->empty()) return 0;
  WritePanel(out, context, *text);
  return 1;
}

int view_actions_panel(FILE* out, TemplateContext* context, char letter) {
  DbCacheEntry* db = context->database;
  std::optional<std::string> text;
  if (db != nullptr && db->navigator_id != 0 && db->navigator_id != -1) {
    const std::string item = std::string("$Pagekeep_ViewActions_") + letter;
    text = scratch_item(db->handle, static_cast<uint32_t>(db->navigator_id), item.c_str());
  }
  // The file serves only when the item is absent: for the letter 'a', "$Pagekeep_ViewActions_a"
  // comes first and then "vact_a.pro". An item that is present but empty therefore keeps the file
  // from being used.
  if (!text) text = read_template_file(context->handle, std::string("vact_") + letter + ".pro");
  if (!text) return 0;
  WritePanel(out, context, *text);
  return 1;
}

int doc_actions_panel(FILE* out, TemplateContext* context, const char* panel) {
  // The name becomes part of a file name below, so one with a path separator is refused before
  // either source is tried.
  if (panel == nullptr || std::strpbrk(panel, "/\\") != nullptr) return 0;
  std::optional<std::string> text;
  if (context->form_id != 0 && context->database != nullptr) {
    const std::string item = std::string("$Pagekeep_DocActions_") + panel;
    text = scratch_item(context->database->handle, context->form_id, item.c_str());
  }
  // Reached without a form or database as well, so the file is the common panel for documents
  // whose form has none of its own.
  if (!text) text = read_template_file(context->handle, std::string("dact_") + panel + ".pro");
  if (!text) return 0;
  WritePanel(out, context, *text);
  return 1;
}

}  // namespace pagekeep
