// File location, paths and directories.
//
// The engine names files with '/' as separator. It finds its own data in
// directory lists located once at start-up (IO_locinit): the search list (the
// host's data path), the home list and the style list. IO_findfile turns a
// short name into a path in one of six modes. Beside that: path utilities,
// whole-file operations, temporary names, directory scans and the file-list
// walker behind command-style arguments.
//
// Buffers: paths returned in the location state's buffers (IO_rootname,
// IO_tmpname_default, IO_tmpname_beside, IO_tmpname_dir) stay valid until the
// next call of the same function. Out parameters named `out` hold
// kPathMax bytes. Directory lists and scans belong to their caller, who frees
// them with IO_dirlistfree and IO_dirclose.
//
// Relative names are resolved inside the directory they are joined to: a name
// whose normal form climbs above it ("../x") is not found.
#ifndef FULLTEXT_RUNTIME_PATHS_H_
#define FULLTEXT_RUNTIME_PATHS_H_

#include <dirent.h>

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct InStream;

inline constexpr int kPathMax = 260;
inline constexpr int kTmpNameMax = 32;
inline constexpr uint32_t kTmpNameWrap = 17575;  // 26^3 - 1
inline constexpr int kCopyBuffer = 32 * 1024;
// Engine time counts seconds from 1904-01-01; system time from 1970-01-01.
inline constexpr int64_t kEngineEpochOffset = 2082844800;

// Fixed names of the start-up search.
inline constexpr char kHomeMarker[] = "srkhome.id";  // marks a directory as the engine home
inline constexpr char kStyleMarker[] = "rlset31.ddd";
inline constexpr char kEngineStem[] = "srk10";
inline constexpr char kResourceExt[] = "rsd";

// Messages.
inline constexpr int kMsgNotDir = -31922;
inline constexpr int kMsgNoSearchDir = -31926;  // (directory)
inline constexpr int kMsgNoTmpDir = -31927;     // (directory)
inline constexpr int kMsgListFile = -31928;     // (name)
inline constexpr int kMsgRmdir = -31930;
inline constexpr int kMsgMkdir = -31931;
inline constexpr int kMsgChdir = -31932;
inline constexpr int kMsgGetcwd = -31933;
inline constexpr int kMsgRename = -31934;  // (from, to)
inline constexpr int kMsgRemoveMissing = -31935;
inline constexpr int kMsgRemove = -31936;
inline constexpr int kMsgCopy = -32480;  // (source, destination)

struct DirList {
  DirList* next;
  char* dir;  // ends in '/' (or ':'); task heap copy
};

struct FileLocState {
  char progname[32];
  DirList* search;
  DirList* home;
  DirList* style;
  char tmpdir[kPathMax];  // ends in '/' unless empty
  int tmplen;
  uint16_t seed;
  bool seeded;
  uint32_t name_counter;
  uint32_t ext_counter;
  char root[65];
  char work[kPathMax];     // temporary names beside a file or in a directory
  char tmpname[kPathMax];  // IO_tmpname_default
  char progdir[kPathMax];  // directory of the program, ending in '/'
};

struct DirScan {
  DIR* dir;
  char path[kPathMax];
  char pattern[kPathMax];
};

struct DirWalker {
  int kind;
  int count;  // -1: `single` is the one text
  const char* single;
  const char* const* names;
  int position;
  InStream* list;   // an open list file
  bool in_line;     // tokens of the list file's current line remain
  size_t line_pos;  // where they start in the line
  DirScan* scan;    // an open directory scan
  char ext[16];     // default extension, or empty
};

// Location.
void IO_locinit(Gsv* gsv, const char* host, const char* program, const char* home);
// Modes: 0 join with the base's directory (no test); 1 the same, tested; 2
// style search; 3 base then search list; 4 style list; 5 home list. 0 when
// found (mode 0 always), -2 otherwise; `out` is filled in any case.
int IO_findfile(Gsv* gsv, const char* base, const char* name, char* out, int mode);
int IO_findfile_in(Gsv* gsv, const char* base, const char* name, DirList* list, char* out, int mode);
// `path` with `ext` added when it has none, located by the style search
// (IO_findfile mode 2) into `out` (kPathMax bytes): 0; -2 after posting
// -32752 (path, extension) when it carries another extension or -32751 when
// it is not found. The Canon form makes the path canonical first.
inline constexpr int kMsgPathOtherExt = -32752;  // (path, extension)
inline constexpr int kMsgPathNotFound = -32751;  // (path, extension)
int PathWithExt(Gsv* gsv, const char* path, const char* ext, char* out);
int PathWithExtCanon(Gsv* gsv, const char* path, const char* ext, char* out);
int IO_setsearchpath(Gsv* gsv, const char* text, const char* base);
DirList* IO_searchlist(Gsv* gsv);
DirList* IO_homelist(Gsv* gsv);
int IO_sethomelist(Gsv* gsv, const char* text);
void IO_setprogpath(Gsv* gsv, const char* path);
void ENG_setprogname(Gsv* gsv, const char* name);
// The task's location state, made on first use (null only without memory).
FileLocState* IO_locstate(Gsv* gsv);

// Path utilities.
int IO_isabspath(const char* path);
int IO_isdir(const char* path);
int IO_lastsep(const char* path);
const char* IO_basename(const char* path);
const char* IO_extpos(const char* path);
const char* IO_rootname(Gsv* gsv, const char* path);
// Sets the extension in place (the buffer holds kPathMax bytes) unless one
// exists and force is 0. Returns path.
char* IO_setext(char* path, const char* ext, int force);
// Canonical form into `out` (at least strlen(path) + 1 bytes); returns out.
char* IO_canonpath(const char* path, char* out);
// Removes "." and resolves ".." in place; returns path.
char* IO_normpath(char* path);
// The directory part of path (through its last separator) followed by name,
// normalised, into out (kPathMax bytes); name alone when path has no
// separator. Returns out, or null (out empty) when the result does not fit.
char* IO_siblingpath(Gsv* gsv, const char* path, const char* name, char* out);
// The system form of a path (here '/' throughout); returns out.
char* IO_nativepath(const char* path, char* out);
// Joins a directory and a name into out (kPathMax), confined to the
// directory: -2 when the name climbs out of it or the result is too long.
int IO_joinpath(const char* dir, const char* name, char* out);

// Whole files.
int IO_remove(Gsv* gsv, const char* path, int required);
int IO_rename(Gsv* gsv, const char* from, const char* to);
int IO_copy(Gsv* gsv, const char* destination, const char* source);
int IO_filetime(Gsv* gsv, const char* path, uint32_t* out);
// The modification time at full resolution (nanoseconds since the system
// epoch), so two changes within one second differ; 0, or -2 with *out 0.
int IO_filetime_ns(Gsv* gsv, const char* path, int64_t* out);
int IO_makewritable(Gsv* gsv, const char* path);

// Temporary names. Each name returned has been created as an empty file,
// exclusively, so no other process can take it; the caller opens it with
// create access (or removes it).
int IO_settmpdir(Gsv* gsv, const char* dir);
const char* IO_tmpdir(Gsv* gsv);
char* IO_tmpname(Gsv* gsv, char* buffer, int length);
const char* IO_tmpname_default(Gsv* gsv);
const char* IO_tmpname_beside(Gsv* gsv, const char* path);
const char* IO_tmpname_dir(Gsv* gsv, const char* dir);
void IO_letters3(uint32_t n, char* out);

// Directories.
int IO_mkdir(Gsv* gsv, const char* path);
int IO_rmdir(Gsv* gsv, const char* path);
int IO_chdir(Gsv* gsv, const char* path);
int IO_getcwd(Gsv* gsv, char** out, char* buffer);
int IO_diropen(Gsv* gsv, DirScan** out, const char* dir, const char* pattern, int flag);
int IO_dirnext(Gsv* gsv, DirScan* scan, char* out);
int IO_dirclose(Gsv* gsv, DirScan* scan);
using DirWalkFn = int (*)(Gsv* gsv, void* argument, const char* path, DirScan* scan);
int IO_dirwalk(Gsv* gsv, const char* dir, const char* pattern, int flag, DirWalkFn fn, void* argument);

// The file-list walker: names as given, wildcard patterns expanded, and "@"
// list files read.
int IO_dirlistinit(Gsv* gsv, DirWalker* walker, int kind, int count, const char* const* names,
                   const char* ext);
int IO_dirlistnext(Gsv* gsv, DirWalker* walker, char* out);
void IO_dirlistend(Gsv* gsv, DirWalker* walker);

// Search-path texts and directory lists.
int IO_pathnext(Gsv* gsv, const char** cursor, char* out);
struct DirListBuild {
  const char* text;
  const char* base;
  DirList** out;
  int existing_only;
};
int IO_dirlistbuild(Gsv* gsv, const DirListBuild* build);
void IO_dirlistadd(Gsv* gsv, DirList** list, const char* dir);
void IO_dirlistpush(Gsv* gsv, DirList** list, const char* dir);
int IO_dirlistpop(Gsv* gsv, DirList** cursor, const char* name, char* out);
int IO_dirlistsearch(Gsv* gsv, DirList* list, const char* name, char* out);
void IO_dirlistfree(Gsv* gsv, DirList** list);
// A task heap copy of the list, blank-separated (caller frees), or null.
char* IO_dirlistjoin(Gsv* gsv, DirList* list);

// A task heap copy of the canonical form of path (free it with HEAP_free),
// or null when memory runs out or path is null.
char* IO_canondup(Gsv* gsv, const char* path);

// Messages of IO_removefiles.
inline constexpr int kMsgRemoveDir = -31925;   // (path)
inline constexpr int kMsgRemoveGone = -31924;  // (path)
inline constexpr int kMsgRemoveFile = -31923;  // (path)

// Removes what matches each of `count` path patterns (a directory part and a
// wildcard name). Directories only when `recursive`, with everything in them;
// a symbolic link is removed as a link, never followed. Failures are posted
// unless `quiet` and the walk goes on. 0, or -2 when any removal failed.
int IO_removefiles(Gsv* gsv, int count, const char* const* paths, int quiet, int recursive);

#endif  // FULLTEXT_RUNTIME_PATHS_H_
