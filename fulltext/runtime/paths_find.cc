// File location: the start-up search for the engine's directories, the
// directory lists, IO_findfile and the file-list walker.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/in_stream.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/wildcard.h"

namespace {

constexpr int kShortNameMax = 3;  // modes 4 and 5: such a name is an extension of the engine stem
constexpr int kStreamLineReader = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A directory text in list form: canonical and ending in '/'.
std::string DirForm(const std::string& dir) {
  // An empty text stands for the current directory and comes out as "./". A text too long for a
  // path gives an empty string, which the home and legacy searches skip. The length is tested
  // again further down because the added slash can make a text one character too long.
  std::string text = dir.empty() ? "./" : dir;
  if (text.size() >= static_cast<size_t>(kPathMax)) return {};
  char buf[kPathMax];
  IO_canonpath(text.c_str(), buf);
  std::string out = buf;
  if (out.back() != '/' && out.back() != ':') out += '/';
  if (out.size() >= static_cast<size_t>(kPathMax)) return {};
  return out;
}

std::string DirPart(const char* path) {
  if (path == nullptr) return {};
  // Without a separator IO_lastsep gives -1, so the length is 0 and the result is empty. Otherwise
  // the separator is kept: "base/x.db" gives "base/".
  int n = IO_lastsep(path);
  return std::string(path, static_cast<size_t>(n + 1));
}

bool Exists(Gsv* gsv, const std::string& path) { return !path.empty() && IO_exists(gsv, path.c_str()) != 0; }

// The home test of a candidate directory.
bool IO_ishome(Gsv* gsv, FileLocState* loc, const std::string& dir) {
  char path[kPathMax];
  if (IO_joinpath(dir.c_str(), kHomeMarker, path) != 0 || !IO_access(gsv, path)) return false;
  // The push puts this directory in front of the style entries, while the add appends it to the
  // home list unless it is already there. The language directory is pushed afterwards, so it comes
  // before its home in mode 4 lookups.
  IO_dirlistpush(gsv, &loc->style, dir.c_str());
  IO_dirlistadd(gsv, &loc->home, dir.c_str());
  const char* lang = gsv->lng.name;
  // The language name becomes a path component, so one with a slash or ".." is passed over, as it
  // would lead out of this directory.
  if (lang != nullptr && *lang != 0 && std::strchr(lang, '/') == nullptr && std::strcmp(lang, "..") != 0) {
    char sub[kPathMax];
    std::snprintf(sub, sizeof sub, "%s%s/%s.%s", dir.c_str(), lang, kEngineStem, kResourceExt);
    if (IO_access(gsv, sub)) IO_dirlistpush(gsv, &loc->style, DirForm(dir + lang).c_str());
  }
  return true;
}

bool IO_isstyledir(Gsv* gsv, FileLocState* loc, const std::string& dir) {
  char path[kPathMax];
  if (IO_joinpath(dir.c_str(), kStyleMarker, path) != 0 || !IO_access(gsv, path)) return false;
  IO_dirlistpush(gsv, &loc->style, dir.c_str());
  IO_dirlistadd(gsv, &loc->home, dir.c_str());
  return true;
}

// Stops at the first candidate that passes IO_ishome, which also registers it in the lists. From
// "/opt/app/bin" the order is /opt/app/bin/, /opt/common/, /opt/app/common/, /opt/app/bin/common/
// and /opt/app/bin/srkhome/.
bool IO_findhome(Gsv* gsv, FileLocState* loc, const char* base_text) {
  std::string base = base_text != nullptr && *base_text != 0 ? base_text : "./";
  const std::string candidates[] = {base, base + "/../../common/", base + "/../common/", base + "/common/",
                                    base + "/srkhome/"};
  for (const std::string& c : candidates) {
    std::string dir = DirForm(c);
    if (!dir.empty() && IO_ishome(gsv, loc, dir)) return true;
  }
  ENG_yield(gsv, kYieldHomeSearch);
  return false;
}

// 1 found, 0 not found, -2 aborted.
int IO_findlegacy(Gsv* gsv, FileLocState* loc, const char* base_text) {
  std::string b = base_text != nullptr && *base_text != 0 ? base_text : "./";
  const std::string first[] = {
      b, b + "/../../rlset40/", b + "/../rlset40/", b + "/rlset40/", b + "/legacy/", b + "/srkhome/legacy/"};
  for (const std::string& c : first) {
    std::string dir = DirForm(c);
    if (!dir.empty() && IO_isstyledir(gsv, loc, dir)) return 1;
  }
  // A nonzero yield ends the search before the second group. IO_locinit compares the result with
  // 1, so it treats -2 like a plain miss and goes on.
  if (ENG_yield(gsv, kYieldHomeSearch) != 0) return -2;
  const std::string second[] = {b + "/../srkhome/legacy/", b + "/common/legacy/", b + "/../common/legacy/",
                                b + "/../../common/legacy/"};
  for (const std::string& c : second) {
    std::string dir = DirForm(c);
    if (!dir.empty() && IO_isstyledir(gsv, loc, dir)) return 1;
  }
  ENG_yield(gsv, kYieldHomeSearch);
  return 0;
}

// The directories of the PATH environment variable (':' separated here).
template <typename F>
void ForEachPathDir(Gsv* gsv, F fn) {
  const char* path = UTL_getenv(gsv, "PATH");
  if (path == nullptr) return;
  std::string text = path;
  size_t i = 0;
  // The inclusive bound and the step to j + 1 end the loop one past the text. "a:b" yields "a/"
  // and "b/"; an empty element, as in "a::b", is skipped and does not stand for the current
  // directory. fn returns false to stop the walk.
  while (i <= text.size()) {
    size_t j = text.find(':', i);
    if (j == std::string::npos) j = text.size();
    std::string dir = text.substr(i, j - i);
    if (!dir.empty() && !fn(DirForm(dir))) return;
    i = j + 1;
  }
}

// The style search of mode 2.
int FindStyle(Gsv* gsv, FileLocState* loc, const char* name, char* out) {
  // The directory form: a/b.x is looked for as a/b/b.x.
  std::string root(name, static_cast<size_t>(IO_extpos(name) - name));
  // For "topics/set.tps" root is "topics/set" and this form is "topics/set/set.tps". It comes
  // first in forms, so a file in the style's own directory wins over a plain one beside it.
  std::string dirform = root + "/" + IO_basename(name);
  std::string forms[2] = {dirform, name};
  for (const std::string& f : forms) {
    char joined[kPathMax];
    // A relative form is tried from the current directory; for an absolute one the join does not
    // count and the form itself is tested. A hit returns the form, so a relative name stays
    // relative.
    if (IO_joinpath(nullptr, f.c_str(), joined) == 0 || IO_isabspath(f.c_str())) {
      if (Exists(gsv, IO_isabspath(f.c_str()) ? f : joined)) {
        STR_copy(gsv, out, f.c_str(), kPathMax);
        return 0;
      }
    }
  }
  if (!IO_isabspath(name)) {
    for (DirList* d = loc->search; d != nullptr; d = d->next) {
      // Both forms are tried in one directory before the next, so list order outranks the choice
      // of form.
      for (const std::string& f : forms) {
        char joined[kPathMax];
        if (IO_joinpath(d->dir, f.c_str(), joined) == 0 && Exists(gsv, joined)) {
          STR_copy(gsv, out, joined, kPathMax);
          return 0;
        }
      }
    }
  }
  // A miss still fills out: with the directory form if root is an existing directory, else with
  // the name as given.
  STR_copy(gsv, out, IO_isdir(root.c_str()) ? dirform.c_str() : name, kPathMax);
  return -2;
}

int FindInList(Gsv* gsv, DirList* list, const char* name, char* out) {
  for (DirList* d = list; d != nullptr; d = d->next) {
    if (IO_joinpath(d->dir, name, out) == 0 && Exists(gsv, out)) return 0;
  }
  // The loop leaves its last failed candidate in out. It is replaced by the place the file would
  // have in the first directory, or by the bare name if there is no list or the join is refused.
  if (list == nullptr || IO_joinpath(list->dir, name, out) != 0) STR_copy(gsv, out, name, kPathMax);
  return -2;
}

}  // namespace

// "bin/prog.x" gives progdir "bin/" and progname "prog". A path without a separator leaves progdir
// empty, which IO_findhome reads as the current directory; a null path keeps the earlier values.
void IO_setprogpath(Gsv* gsv, const char* path) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr || path == nullptr) return;
  std::string dir = DirPart(path);
  STR_copy(gsv, loc->progdir, dir.c_str(), sizeof loc->progdir);
  std::string name(IO_basename(path), static_cast<size_t>(IO_extpos(path) - IO_basename(path)));
  STR_copy(gsv, loc->progname, name.c_str(), sizeof loc->progname);
}

void ENG_setprogname(Gsv* gsv, const char* name) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc != nullptr) STR_copy(gsv, loc->progname, name, sizeof loc->progname);
}

// Rebuilds the home and style lists and leaves the search list alone. The sources are asked in
// order: home, host, the program's directory, PATH. The have_ flags let a later source fill only
// what is still lacking; the program's directory is asked only when no home was found, and PATH
// only when neither kind was.
void IO_locinit(Gsv* gsv, const char* host, const char* program, const char* home) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return;
  IO_dirlistfree(gsv, &loc->home);
  IO_dirlistfree(gsv, &loc->style);
  if (program != nullptr) IO_setprogpath(gsv, program);
  bool have_home = false;
  bool have_legacy = false;
  bool home_in_program = false;
  if (home != nullptr && *home != 0) {
    have_home = IO_findhome(gsv, loc, home);
    // A given directory that fails the home test is still listed, so mode 5 looks there too.
    if (!have_home) IO_dirlistadd(gsv, &loc->home, DirForm(home).c_str());
    // With a home H and a legacy directory L, the style list has L before H, because pushes go in
    // front, while the home list keeps H before L.
    have_legacy = IO_findlegacy(gsv, loc, home) == 1;
  }
  if (host != nullptr && *host != 0) {
    if (!have_home) {
      have_home = IO_findhome(gsv, loc, host);
      if (!have_home) IO_dirlistadd(gsv, &loc->home, DirForm(host).c_str());
    }
    if (!have_legacy) have_legacy = IO_findlegacy(gsv, loc, host) == 1;
  }
  if (!have_home) {
    have_home = home_in_program = IO_findhome(gsv, loc, loc->progdir);
    if (!have_legacy) have_legacy = IO_findlegacy(gsv, loc, loc->progdir) == 1;
    if (!have_home && !have_legacy) {
      ForEachPathDir(gsv, [&](const std::string& dir) {
        if (!have_home) have_home = IO_findhome(gsv, loc, dir.c_str());
        if (!have_legacy) have_legacy = IO_findlegacy(gsv, loc, dir.c_str()) == 1;
        return !(have_home && have_legacy);
      });
      if (!have_legacy) {
        ForEachPathDir(gsv, [&](const std::string& dir) {
          have_legacy = IO_findlegacy(gsv, loc, dir.c_str()) == 1;
          return !have_legacy;
        });
      }
    }
  }
  // The program's directory goes last in the home list, unless the home came from the search that
  // starts there.
  if (!home_in_program) IO_dirlistadd(gsv, &loc->home, DirForm(loc->progdir).c_str());
}

// Mode 0 joins name to base's directory without looking, 1 also wants the file to exist, 2 is the
// style search, 3 tries base's directory and then the search list, 4 and 5 go through the style
// and home lists. Only the directory part of base counts. After a miss out may hold a candidate
// path, so callers must test the result, not out.
int IO_findfile(Gsv* gsv, const char* base, const char* name, char* out, int mode) {
  out[0] = 0;
  FileLocState* loc = IO_locstate(gsv);
  if (name == nullptr || loc == nullptr) return -2;
  if (mode < 0 || mode > 5) {
    IERR_report(gsv, 1, "IO_findfile(gsv, %d)", mode);
    return -2;
  }
  if (std::strlen(name) >= static_cast<size_t>(kPathMax)) return -2;
  // Mode 2 is left out because FindStyle also tries the directory form of an absolute name.
  if (IO_isabspath(name) && mode != 2) {
    STR_copy(gsv, out, name, kPathMax);
    if (mode == 0) return 0;
    return Exists(gsv, out) ? 0 : -2;
  }
  std::string base_dir = DirPart(base);
  switch (mode) {
    case 0:
      return IO_joinpath(base_dir.c_str(), name, out);
    case 1:
      if (IO_joinpath(base_dir.c_str(), name, out) != 0) return -2;
      return Exists(gsv, out) ? 0 : -2;
    case 2:
      return FindStyle(gsv, loc, name, out);
    case 3: {
      char joined[kPathMax];
      // A name that climbs out of base's directory, such as "../x", ends the lookup here, before
      // the search list gets a turn.
      if (IO_joinpath(base_dir.c_str(), name, joined) != 0) return -2;
      if (Exists(gsv, joined)) {
        STR_copy(gsv, out, joined, kPathMax);
        return 0;
      }
      for (DirList* d = loc->search; d != nullptr; d = d->next) {
        if (IO_joinpath(d->dir, name, out) == 0 && Exists(gsv, out)) return 0;
      }
      // The loop wrote its own candidates into out, so the path beside base is put back.
      STR_copy(gsv, out, joined, kPathMax);
      return -2;
    }
    default: {
      char full[kPathMax];
      if (std::strlen(name) <= static_cast<size_t>(kShortNameMax)) {
        std::snprintf(full, sizeof full, "%s.%s", kEngineStem, name);
      } else {
        STR_copy(gsv, full, name, sizeof full);
      }
      return FindInList(gsv, mode == 4 ? loc->style : loc->home, full, out);
    }
  }
}

// IO_findfile reads the search list from the shared state, so list is swapped in for the first try
// and the own list put back before the second. list stays the caller's, and out reflects the last
// try.
int IO_findfile_in(Gsv* gsv, const char* base, const char* name, DirList* list, char* out, int mode) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return -2;
  DirList* own = loc->search;
  loc->search = list;
  int r = IO_findfile(gsv, base, name, out, mode);
  loc->search = own;
  if (r != 0) r = IO_findfile(gsv, base, name, out, mode);
  return r;
}

DirList* IO_searchlist(Gsv* gsv) {
  FileLocState* loc = IO_locstate(gsv);
  return loc != nullptr ? loc->search : nullptr;
}
DirList* IO_homelist(Gsv* gsv) {
  FileLocState* loc = IO_locstate(gsv);
  return loc != nullptr ? loc->home : nullptr;
}

int IO_setsearchpath(Gsv* gsv, const char* text, const char* base) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return -2;
  // The old list is freed before text is read, so text must not point into one of its entries.
  // With existing_only at 0, missing directories are kept in the new list.
  IO_dirlistfree(gsv, &loc->search);
  DirListBuild build{text, base, &loc->search, 0};
  return IO_dirlistbuild(gsv, &build);
}

int IO_sethomelist(Gsv* gsv, const char* text) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return -2;
  IO_dirlistfree(gsv, &loc->home);
  DirListBuild build{text, nullptr, &loc->home, 0};
  IO_dirlistbuild(gsv, &build);
  return 0;
}

// Moves the cursor past one element. Blanks and ';' separate elements in any mix, and quotes keep
// both inside one. A missing closing quote takes the rest of the text, and a quoted empty element
// becomes "./". The result is -2 at the end or for an element too long for a path.
int IO_pathnext(Gsv*, const char** cursor, char* out) {
  out[0] = 0;
  const char* p = *cursor;
  if (p == nullptr) return -2;
  while (*p != 0 && (IsBlank(*p) || *p == ';')) p++;
  if (*p == 0) {
    *cursor = p;
    return -2;
  }
  std::string element;
  if (*p == '"' || *p == '\'') {
    char quote = *p++;
    while (*p != 0 && *p != quote) element += *p++;
    if (*p != 0) p++;
  } else {
    while (*p != 0 && !IsBlank(*p) && *p != ';') element += *p++;
  }
  *cursor = p;
  std::string dir = DirForm(element);
  if (dir.empty()) return -2;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return 0;
}

int IO_dirlistbuild(Gsv* gsv, const DirListBuild* build) {
  int result = 0;
  const char* cursor = build->text;
  char dir[kPathMax];
  while (IO_pathnext(gsv, &cursor, dir) == 0) {
    std::string full = dir;
    if (!IO_isabspath(dir) && build->base != nullptr && *build->base != 0) {
      // Base and element are joined as text and made canonical again, so ".." in an element can
      // climb out of base, which IO_joinpath would refuse.
      full = DirForm(std::string(build->base) + "/" + dir);
    }
    if (full.empty()) continue;
    // A missing directory is reported and left out while the loop goes on, so a result of 1 means
    // an incomplete list, not an empty one.
    if (build->existing_only && !IO_isdir(full.c_str())) {
      MSG_push(gsv, kMsgError, kMsgNoSearchDir, full.c_str());
      result = 1;
      continue;
    }
    IO_dirlistadd(gsv, build->out, full.c_str());
  }
  return result;
}

// Texts are compared character by character, so "one" and "one/" would count as two; canonical
// texts from DirForm avoid that. p ends on the last link or on the head itself, so an empty list
// needs no special case. If memory runs out the list stays as it was.
void IO_dirlistadd(Gsv* gsv, DirList** list, const char* dir) {
  DirList** p = list;
  for (; *p != nullptr; p = &(*p)->next) {
    if (std::strcmp((*p)->dir, dir) == 0) return;
  }
  auto* e = static_cast<DirList*>(HEAP_alloc(gsv, gsv->heap, sizeof(DirList), kColourDefault));
  if (e == nullptr) return;
  e->dir = HEAP_strdup(gsv, gsv->heap, dir, kColourDefault);
  if (e->dir == nullptr) {
    HEAP_free(gsv, gsv->heap, e);
    return;
  }
  *p = e;
}

// Duplicates are not checked, and the newest directory is searched first.
void IO_dirlistpush(Gsv* gsv, DirList** list, const char* dir) {
  auto* e = static_cast<DirList*>(HEAP_alloc(gsv, gsv->heap, sizeof(DirList), kColourDefault));
  if (e == nullptr) return;
  e->dir = HEAP_strdup(gsv, gsv->heap, dir, kColourDefault);
  if (e->dir == nullptr) {
    HEAP_free(gsv, gsv->heap, e);
    return;
  }
  e->next = *list;
  *list = e;
}

// Nothing is removed or freed; only the cursor moves. Pass a copy of the list head, or the entries
// passed over can no longer be freed. The cursor also moves when the join is refused, so -2 does
// not always mean the end.
int IO_dirlistpop(Gsv* gsv, DirList** cursor, const char* name, char* out) {
  out[0] = 0;
  if (*cursor == nullptr) return -2;
  DirList* e = *cursor;
  *cursor = e->next;
  if (name == nullptr) {
    STR_copy(gsv, out, e->dir, kPathMax);
    return 0;
  }
  return IO_joinpath(e->dir, name, out) == 0 ? 0 : -2;
}

int IO_dirlistsearch(Gsv* gsv, DirList* list, const char* name, char* out) {
  out[0] = 0;
  for (DirList* d = list; d != nullptr; d = d->next) {
    if (IO_joinpath(d->dir, name, out) == 0 && Exists(gsv, out)) return 0;
  }
  // Unlike FindInList, a miss leaves out empty.
  out[0] = 0;
  return -2;
}

void IO_dirlistfree(Gsv* gsv, DirList** list) {
  while (*list != nullptr) {
    DirList* e = *list;
    *list = e->next;
    HEAP_free(gsv, gsv->heap, e->dir);
    HEAP_free(gsv, gsv->heap, e);
  }
}

// The caller owns the returned heap string.
char* IO_dirlistjoin(Gsv* gsv, DirList* list) {
  std::string text;
  for (DirList* d = list; d != nullptr; d = d->next) {
    if (!text.empty()) text += ' ';
    text += d->dir;
  }
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

// The names are kept by pointer, so they must outlive the walk. A count of -1 means that names[0]
// is the one argument.
int IO_dirlistinit(Gsv*, DirWalker* walker, int kind, int count, const char* const* names, const char* ext) {
  *walker = DirWalker{};
  walker->kind = kind;
  walker->count = count;
  if (count == -1) {
    walker->single = names != nullptr ? names[0] : nullptr;
  } else {
    walker->names = names;
  }
  if (ext != nullptr) {
    std::strncpy(walker->ext, ext, sizeof walker->ext - 1);
  }
  return 0;
}

namespace {

// 0 with a path, 1 to go on, -2 at the end, -3 on error.
int IO_walkstep(Gsv* gsv, DirWalker* w, char* out) {
  // The walker asks an open directory scan first, then an open list file, then the next argument.
  // A source that runs out is closed and 1 returned, so the following step falls through to the
  // next source.
  if (w->scan != nullptr) {
    if (IO_dirnext(gsv, w->scan, out) == 0) return 0;
    IO_dirclose(gsv, w->scan);
    w->scan = nullptr;
    return 1;
  }
  if (w->list != nullptr) {
    // The rest of the current line, else the next line.
    const char* p = w->in_line ? w->list->line + w->line_pos : nullptr;
    // The comment test applies to a freshly read line only; a '#' at a later token belongs to that
    // token.
    if (p == nullptr) {
      if (STR_readline(gsv, w->list) != kReadLine) {
        InStreamFree(gsv, w->list);
        w->list = nullptr;
        return 1;
      }
      p = w->list->line;
      while (IsBlank(*p)) p++;
      if (*p == '#') return 1;  // a comment line
    }
    while (IsBlank(*p)) p++;
    if (*p == 0) {
      w->in_line = false;
      return 1;
    }
    std::string token;
    if (*p == '"' || *p == '\'') {
      char quote = *p++;
      while (*p != 0 && *p != quote) token += *p++;
      if (*p == quote) p++;
    } else {
      while (*p != 0 && !IsBlank(*p)) token += *p++;
    }
    w->in_line = true;
    // The next step resumes at this offset: for the line "a b" the first step gives a and stores
    // 1, the second gives b.
    w->line_pos = static_cast<size_t>(p - w->list->line);
    if (token.empty()) return 1;  // ""
    if (token.size() > 255) token.resize(255);
    // Tokens go straight to the output, so a '*' or a leading '@' inside a list file is not
    // expanded.
    IO_canonpath(token.c_str(), out);
    return 0;
  }
  const char* arg = nullptr;
  if (w->count == -1) {
    if (w->position == 0) arg = w->single;
    w->position = 1;
  } else if (w->names != nullptr && w->position < w->count) {
    arg = w->names[w->position++];
  }
  if (arg == nullptr) return -2;
  if (std::strlen(arg) >= static_cast<size_t>(kPathMax)) return -3;
  if (arg[0] == '@') {
    w->in_line = false;
    if (InStreamOpen(gsv, &w->list, arg + 1, kStreamLineReader, 0, kInStreamNoLimit) != 0) {
      w->list = nullptr;
      MSG_push(gsv, kMsgError, kMsgListFile, arg + 1);
      return -3;
    }
    return 1;
  }
  const char* last = IO_basename(arg);
  if (STR_wildcheck(gsv, last, 0, 0) == 0) {
    char dir[kPathMax];
    size_t n = static_cast<size_t>(last - arg);
    std::memcpy(dir, arg, n);
    dir[n] = 0;
    if (IO_diropen(gsv, &w->scan, n > 0 ? dir : ".", last, 0) != 0) {
      w->scan = nullptr;
      return -3;
    }
    return 1;
  }
  IO_canonpath(arg, out);
  return 0;
}

}  // namespace

int IO_dirlistnext(Gsv* gsv, DirWalker* walker, char* out) {
  for (;;) {
    int r = IO_walkstep(gsv, walker, out);
    if (r == 1) continue;
    // With force 0 only a path without an extension gets one: for "ext", "noext" becomes
    // "noext.ext" and "b.txt" stays.
    if (r == 0 && walker->ext[0] != 0) IO_setext(out, walker->ext, 0);
    return r;
  }
}

// A walk that was left early can still hold an open scan or list file. The cleared pointers make a
// second call do nothing.
void IO_dirlistend(Gsv* gsv, DirWalker* walker) {
  if (walker->scan != nullptr) IO_dirclose(gsv, walker->scan);
  if (walker->list != nullptr) InStreamFree(gsv, walker->list);
  walker->scan = nullptr;
  walker->list = nullptr;
}

int PathWithExt(Gsv* gsv, const char* path, const char* ext, char* out) {
  out[0] = 0;
  const char* given = path != nullptr ? path : "";
  const char* wanted = ext != nullptr ? ext : "";
  // The 2 covers the dot and the terminator: "sub/set" with "tps" needs 7 + 3 + 2 = 12 characters.
  if (std::strlen(given) + std::strlen(wanted) + 2 > static_cast<size_t>(kPathMax)) {
    MSG_push(gsv, kMsgError, kMsgPathNotFound, given, wanted);
    return -2;
  }
  char name[kPathMax];
  std::snprintf(name, sizeof name, "%s", given);
  const char* dot = IO_extpos(name);
  if (dot != nullptr && *dot == '.') {
    // An extension already in the path must match the wanted one in any letter case, and the file
    // is looked up under the spelling given.
    if (strcasecmp(dot + 1, wanted) != 0) {
      MSG_push(gsv, kMsgError, kMsgPathOtherExt, given, wanted);
      return -2;
    }
  } else {
    IO_setext(name, wanted, 0);
  }
  if (IO_findfile(gsv, nullptr, name, out, 2) != 0) {
    MSG_push(gsv, kMsgError, kMsgPathNotFound, given, wanted);
    return -2;
  }
  return 0;
}

int PathWithExtCanon(Gsv* gsv, const char* path, const char* ext, char* out) {
  const char* given = path != nullptr ? path : "";
  std::string canonical(std::strlen(given) + 1, '\0');
  // Working on the canonical form means that the length test and the messages in PathWithExt see
  // that form, not the caller's spelling.
  IO_canonpath(given, canonical.data());
  return PathWithExt(gsv, canonical.c_str(), ext, out);
}
