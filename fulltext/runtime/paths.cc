// Path utilities, whole-file operations, temporary names and directories.
#include "fulltext/runtime/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/wildcard.h"

namespace {

constexpr int kTmpNameTries = 100000;

// A backslash counts as a separator on input, so it cannot be part of a file name here.
bool IsSep(char c) { return c == '/' || c == '\\'; }

// A non-zero yield means the task is to stop; callers ask before they change the file system.
bool Aborted(Gsv* gsv) { return ENG_yield(gsv, kYieldFileChange) != 0; }

int Post(Gsv* gsv, int number, const char* path) { return MSG_push(gsv, kMsgError, number, path); }

}  // namespace

// IO_tmpdir and IO_tmpname read tmplen and seeded without setting them first, so they count on a
// new block being zeroed.
FileLocState* IO_locstate(Gsv* gsv) {
  if (gsv->fileloc == nullptr) {
    gsv->fileloc =
        static_cast<FileLocState*>(HEAP_alloc(gsv, gsv->heap, sizeof(FileLocState), kColourIoBuffer));
  }
  return gsv->fileloc;
}

// A drive prefix is enough: "d:x" counts as absolute even without a separator after the colon.
int IO_isabspath(const char* path) {
  if (path == nullptr || path[0] == 0) return 0;
  if (IsSep(path[0]) || path[0] == ':') return 1;
  return path[1] == ':' ? 1 : 0;
}

int IO_isdir(const char* path) {
  if (path == nullptr || *path == 0) return 0;
  size_t n = std::strlen(path);
  // A bare drive, "c:" or "c:/", is taken as a directory without asking the system; "c:/x" goes on
  // to stat.
  if (n >= 2 && path[1] == ':' && (n == 2 || (n == 3 && IsSep(path[2])))) return 1;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Returns -1 for null or when there is no separator, so the result plus 1 is the length of the
// directory part in both cases. A colon counts too: "d:x" gives 1.
int IO_lastsep(const char* path) {
  int last = -1;
  for (int i = 0; path != nullptr && path[i] != 0; i++) {
    if (IsSep(path[i]) || path[i] == ':') last = i;
  }
  return last;
}

const char* IO_basename(const char* path) {
  if (path == nullptr) return nullptr;
  return path + IO_lastsep(path) + 1;
}

// The extension starts at the first dot of the base name, not the last: "a/x.tar.gz" gives
// ".tar.gz", and ".profile" is all extension. Without a dot the result points at the terminating
// zero, so callers can test the character and still compute a length.
const char* IO_extpos(const char* path) {
  const char* base = IO_basename(path);
  if (base == nullptr) return nullptr;
  const char* dot = std::strchr(base, '.');
  return dot != nullptr ? dot : base + std::strlen(base);
}

const char* IO_rootname(Gsv* gsv, const char* path) {
  FileLocState* loc = IO_locstate(gsv);
  static thread_local char fallback[65];
  char* out = loc != nullptr ? loc->root : fallback;
  const char* base = IO_basename(path);
  if (base == nullptr) base = "";
  size_t n = static_cast<size_t>(IO_extpos(path != nullptr ? path : "") - base);
  // root holds 65 bytes: 64 characters and the terminator.
  if (n > 64) n = 64;
  std::memcpy(out, base, n);
  out[n] = 0;
  return out;
}

char* IO_setext(char* path, const char* ext, int force) {
  char* dot = const_cast<char*>(IO_extpos(path));
  if (*dot != 0 && !force) return path;
  // A null or empty extension with force set strips the existing one.
  if (ext == nullptr) ext = "";
  size_t at = static_cast<size_t>(dot - path);
  // Counts the dot, the extension and the terminator. With the dot at 255 and "txt" the sum is
  // 259, which fits the 260 bytes; one more character leaves the path unchanged.
  if (at + 1 + std::strlen(ext) >= static_cast<size_t>(kPathMax)) return path;
  *dot = 0;
  if (*ext != 0) {
    path[at] = '.';
    std::strcpy(path + at + 1, ext);
  }
  return path;
}

namespace {

// One pass of IO_normpath.
void NormPass(char* path) {
  size_t length = std::strlen(path);
  // The prefix: a drive "X:", then a leading '/' or a leading pair.
  size_t i = 0;
  if (length >= 2 && path[1] == ':') i = 2;
  if (i < length && IsSep(path[i])) {
    i++;
    if (i == 1 && i < length && IsSep(path[i])) i++;
  }
  std::vector<std::pair<size_t, size_t>> parts;  // (start, length) in path
  size_t at = i;
  // The bound includes length so that the last component is handled; a trailing separator yields
  // an empty component there, which is dropped, so "a/b/" becomes "a/b".
  while (at <= length) {
    size_t end = at;
    while (end < length && !IsSep(path[end])) end++;
    size_t n = end - at;
    bool dot = n == 1 && path[at] == '.';
    bool dotdot = n == 2 && path[at] == '.' && path[at + 1] == '.';
    if (n == 0 || dot) {
      // dropped
    } else if (dotdot && !parts.empty() &&
               !(parts.back().second == 2 && path[parts.back().first] == '.' &&
                 path[parts.back().first + 1] == '.')) {
      // A ".." cancels the real component before it. With none left, or after another "..", it is
      // kept instead: "a/../../b" becomes "../b".
      parts.pop_back();
    } else {
      parts.emplace_back(at, n);
    }
    at = end + 1;
  }
  // The result is built apart because parts still refers to positions in path.
  std::vector<char> out(path, path + i);
  // Only the prefix needs its backslashes turned; the separators between components are written
  // anew below.
  for (size_t k = 0; k < i; k++) {
    if (out[k] == '\\') out[k] = '/';
  }
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out.push_back('/');
    out.insert(out.end(), path + parts[k].first, path + parts[k].first + parts[k].second);
  }
  if (out.empty()) out.push_back('.');
  std::memcpy(path, out.data(), out.size());
  path[out.size()] = 0;
}

}  // namespace

char* IO_normpath(char* path) {
  if (path == nullptr) return path;
  // A pass can bring a component that looks like a drive ("d:") to the
  // front, so passes repeat until nothing changes; each one only shortens.
  std::string before;
  // For example "./d:./x" becomes "d:./x", then "d:x" once "d:" is read as a drive, and the third
  // pass confirms it.
  do {
    before = path;
    NormPass(path);
  } while (before != path);
  return path;
}

char* IO_siblingpath(Gsv*, const char* path, const char* name, char* out) {
  const char* base = path != nullptr ? IO_basename(path) : nullptr;
  std::string joined = base != nullptr ? std::string(path, static_cast<size_t>(base - path)) : std::string();
  joined += name != nullptr ? name : "";
  // The length is tested before normalising, so a text of 260 or more characters is refused even
  // if ".." would have shortened it.
  if (joined.size() >= static_cast<size_t>(kPathMax)) {
    out[0] = 0;
    return nullptr;
  }
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  if (base == path) return out;  // no separator: the name as given
  return IO_normpath(out);
}

char* IO_canonpath(const char* path, char* out) {
  if (path == nullptr) {
    out[0] = 0;
    return out;
  }
  size_t o = 0;
  for (size_t i = 0; path[i] != 0; i++) {
    char c = path[i] == '\\' ? '/' : path[i];
    // Collapses runs of separators but lets a second one stand at the very start: "a//b" becomes
    // "a/b", "///x" becomes "//x".
    if (c == '/' && o > 0 && out[o - 1] == '/' && !(o == 1 && i == 1)) continue;
    out[o++] = c;
  }
  out[o] = 0;
  return IO_normpath(out);
}

char* IO_nativepath(const char* path, char* out) {
  size_t i = 0;
  for (; path != nullptr && path[i] != 0; i++) out[i] = path[i] == '\\' ? '/' : path[i];
  out[i] = 0;
  return out;
}

int IO_joinpath(const char* dir, const char* name, char* out) {
  out[0] = 0;
  if (name == nullptr) return -2;
  std::string base = dir != nullptr ? dir : "";
  std::string joined = base;
  // No '/' goes after a colon, as "d:/x" would name something other than "d:x". An empty directory
  // leaves the name as it is.
  if (!joined.empty() && !IsSep(joined.back()) && joined.back() != ':') joined += '/';
  joined += name;
  if (joined.size() >= static_cast<size_t>(kPathMax) || base.size() >= static_cast<size_t>(kPathMax))
    return -2;
  char result[kPathMax];
  IO_canonpath(joined.c_str(), result);
  // The result must lie inside the directory: under its canonical form, or,
  // for the current directory, neither climbing out nor absolute.
  char root[kPathMax];
  IO_canonpath(base.empty() ? "." : base.c_str(), root);
  size_t n = std::strlen(root);
  bool inside;
  // A canonical relative name does not start with "./", so the current directory cannot be checked
  // by prefix: "x/../../y" becomes "../y" and is refused here.
  if (std::strcmp(root, ".") == 0) {
    inside = !IO_isabspath(result) && std::strcmp(result, "..") != 0 && std::strncmp(result, "../", 3) != 0;
  } else {
    bool ends_sep = n > 0 && (root[n - 1] == '/' || root[n - 1] == ':');
    // A matching prefix alone is not enough: "a/b" with "../bc/x" gives "a/bc/x", which starts
    // with "a/b" but goes on with 'c'. A result equal to the directory itself, as from the name
    // ".", is refused too.
    inside = std::strncmp(result, root, n) == 0 && (ends_sep || result[n] == '/' || result[n] == 0) &&
             std::strcmp(result, root) != 0;
  }
  if (!inside) return -2;
  // Keep the directory text as given (a trailing '/' and all), then the
  // canonical rest.
  std::string rest = result + n + ((std::strcmp(root, ".") != 0 && result[n] == '/') ? 1 : 0);
  if (std::strcmp(root, ".") == 0) rest = result;
  // With "./lib/" and "./x", the canonical result is "lib/x", the rest is "x", and out gets
  // "./lib/x".
  std::string text = base;
  if (!text.empty() && !IsSep(text.back()) && text.back() != ':') text += '/';
  text += rest;
  if (text.size() >= static_cast<size_t>(kPathMax)) return -2;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

int IO_remove(Gsv* gsv, const char* path, int required) {
  if (Aborted(gsv)) return -2;
  if (path != nullptr && unlink(path) == 0) return 0;
  // Null is tested first because unlink was not called then and errno means nothing. A file
  // already gone is success unless required is set.
  if (path == nullptr || errno == ENOENT) return required ? Post(gsv, kMsgRemoveMissing, path) : 0;
  return Post(gsv, kMsgRemove, path);
}

int IO_rename(Gsv* gsv, const char* from, const char* to) {
  // The tests run in order, so rename is reached only when the source is accessible and the task
  // goes on. A stopped task is posted under the same message as a failed rename, and rename cannot
  // cross file systems.
  if (from == nullptr || to == nullptr || !IO_access(gsv, from) || Aborted(gsv) || rename(from, to) != 0) {
    return MSG_push(gsv, kMsgError, kMsgRename, from, to);
  }
  return 0;
}

int IO_copy(Gsv* gsv, const char* destination, const char* source) {
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, kCopyBuffer, kColourIoBuffer));
  if (buffer == nullptr) return MSG_push(gsv, kMsgError, kMsgNoBuffer);
  // The copy goes to a temporary file beside the destination, which it
  // replaces only when whole.
  char temp[kPathMax];
  const char* t = IO_tmpname_beside(gsv, destination);
  bool ok = t != nullptr && *t != 0;
  // The name lies in the location state's work buffer, which the next temporary name overwrites,
  // so it is copied out first.
  if (ok) STR_copy(gsv, temp, t, sizeof temp);
  FioHandle in = 0;
  FioHandle out = 0;
  ok = ok && FIO_openkind(gsv, 3, 0, &in, source, kFioRead, 0, nullptr) == 0;
  ok = ok && FIO_openkind(gsv, 3, 0, &out, temp, kFioCreate, 0, nullptr) == 0;
  int64_t at = 0;
  while (ok) {
    int64_t got = FIO_read(gsv, in, at, kCopyBuffer, buffer);
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (FIO_write(gsv, out, at, got, buffer) != got) ok = false;
    at += got;
    // A short read ends the copy: 70000 bytes take reads of 32768, 32768 and 4464. A file of
    // exactly 32768 bytes needs a second read, which returns 0.
    if (got < kCopyBuffer) break;
  }
  HEAP_free_huge(gsv, gsv->heap, buffer);
  if (in != 0) FIO_close(gsv, in, 0);
  // The close comes before the rename, so a failure that shows up only on closing still keeps the
  // destination from being replaced.
  if (out != 0 && FIO_close(gsv, out, kSyncWrite) < 0) ok = false;
  if (ok && rename(temp, destination) != 0) ok = false;
  if (!ok) {
    // IO_tmpname has already created the file, so it must go even when the output was not opened.
    if (out != 0 || (t != nullptr && *t != 0)) unlink(temp);
    return MSG_push(gsv, kMsgError, kMsgCopy, source, destination);
  }
  return 0;
}

// The sum is taken in 64 bits and cut to 32: system time 0 becomes 2082844800, and the largest
// system time that fits is 2212122495.
int IO_filetime(Gsv*, const char* path, uint32_t* out) {
  struct stat st;
  *out = 0;
  if (path == nullptr || stat(path, &st) != 0) return -2;
  *out = static_cast<uint32_t>(static_cast<int64_t>(st.st_mtime) + kEngineEpochOffset);
  return 0;
}

int IO_filetime_ns(Gsv*, const char* path, int64_t* out) {
  struct stat st;
  *out = 0;
  if (path == nullptr || stat(path, &st) != 0) return -2;
  *out = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int IO_makewritable(Gsv* gsv, const char* path) {
  if (Aborted(gsv)) return -2;
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return -1;
  // Adds write permission for the owner only and keeps the other bits. Nothing is posted here: -1
  // covers a missing file and a failed change, -2 a stopped task.
  return chmod(path, st.st_mode | S_IWUSR) == 0 ? 0 : -1;
}

int IO_settmpdir(Gsv* gsv, const char* dir) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return -2;
  // The test precedes any change, so a refused directory leaves the earlier one in force.
  if (dir == nullptr || !IO_isdir(dir)) return Post(gsv, kMsgNoTmpDir, dir);
  size_t n = std::strlen(dir);
  // 258 characters leave room for the added '/' and the terminator.
  if (n > static_cast<size_t>(kPathMax - 2)) n = kPathMax - 2;
  std::memcpy(loc->tmpdir, dir, n);
  if (n > 0 && !IsSep(loc->tmpdir[n - 1])) loc->tmpdir[n++] = '/';
  loc->tmpdir[n] = 0;
  loc->tmplen = static_cast<int>(n);
  return 0;
}

const char* IO_tmpdir(Gsv* gsv) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return nullptr;
  // Chosen on first use: TMPDIR when it names a directory, else /tmp. If that fails as well,
  // tmplen stays 0, null is returned and the next call tries again.
  if (loc->tmplen == 0) {
    const char* env = UTL_getenv(gsv, "TMPDIR");
    if (env == nullptr || !IO_isdir(env)) env = "/tmp";
    uint16_t mask = gsv->level_mask;
    gsv->level_mask = kMsgFatalOnlyMask;
    IO_settmpdir(gsv, env);
    // The caller's message mask is put back at once, so later messages are filtered as before.
    gsv->level_mask = mask;
  }
  return loc->tmplen > 0 ? loc->tmpdir : nullptr;
}

// Writes n in base 26, highest letter first: 0 is "aaa", 27 is "abb", 17575 is "zzz", and 17576
// starts over at "aaa".
void IO_letters3(uint32_t n, char* out) {
  out[0] = static_cast<char>('a' + n / 676 % 26);
  out[1] = static_cast<char>('a' + n / 26 % 26);
  out[2] = static_cast<char>('a' + n % 26);
  out[3] = 0;
}

// Appends a name to the first length characters of buffer, which hold the directory with its
// separator. On failure the name part is left empty, so buffer[length] is 0 when length was in
// range.
char* IO_tmpname(Gsv* gsv, char* buffer, int length) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr || length < 0 || length + kTmpNameMax >= kPathMax) {
    buffer[length > 0 && length < kPathMax ? length : 0] = 0;
    return buffer;
  }
  if (!loc->seeded) {
    uint32_t now = static_cast<uint32_t>(static_cast<int64_t>(time(nullptr)) + kEngineEpochOffset);
    // Time and process id make clashes between processes rare; the exclusive create below settles
    // those that remain.
    loc->seed = static_cast<uint16_t>((now ^ (static_cast<uint32_t>(getpid()) * 4)) & 0xFFFF);
    loc->seeded = true;
  }
  // Each name is taken by creating it exclusively.
  for (int tries = 0; tries < kTmpNameTries; tries++) {
    char name3[4];
    char ext3[4];
    IO_letters3(loc->name_counter, name3);
    IO_letters3(loc->ext_counter, ext3);
    std::snprintf(buffer + length, kTmpNameMax, "t%x%s.%s", loc->seed, name3, ext3);
    // The counters move on before the file is created, so a name found taken is not tried again
    // and the next call starts with a new one. After "zzz" the name part restarts and the
    // extension takes a step.
    if (++loc->name_counter > kTmpNameWrap) {
      loc->name_counter = 0;
      loc->ext_counter = (loc->ext_counter + 1) % (kTmpNameWrap + 1);
    }
    int fd = open(buffer, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Only the name is wanted; the empty file stays behind to hold it.
      close(fd);
      return buffer;
    }
    // Only a name already taken is worth another try; a missing or read-only directory would
    // refuse the next name as well.
    if (errno != EEXIST) break;
  }
  buffer[length] = 0;
  return buffer;
}

const char* IO_tmpname_default(Gsv* gsv) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return nullptr;
  const char* dir = IO_tmpdir(gsv);
  int n = 0;
  if (dir != nullptr) {
    n = static_cast<int>(std::strlen(dir));
    std::memcpy(loc->tmpname, dir, static_cast<size_t>(n));
  }
  // Without a temporary directory n is 0 and the file is made in the current directory.
  return IO_tmpname(gsv, loc->tmpname, n);
}

const char* IO_tmpname_beside(Gsv* gsv, const char* path) {
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return nullptr;
  int n = path != nullptr ? IO_lastsep(path) + 1 : 0;
  // A directory part too long to take a name is dropped, which puts the file in the current
  // directory.
  if (n >= kPathMax - kTmpNameMax) n = 0;
  std::memcpy(loc->work, path, static_cast<size_t>(n));
  return IO_tmpname(gsv, loc->work, n);
}

const char* IO_tmpname_dir(Gsv* gsv, const char* dir) {
  if (dir == nullptr || *dir == 0) return IO_tmpname_default(gsv);
  FileLocState* loc = IO_locstate(gsv);
  if (loc == nullptr) return nullptr;
  size_t n = std::strlen(dir);
  if (n >= static_cast<size_t>(kPathMax - kTmpNameMax - 1)) return nullptr;
  // This is the buffer IO_tmpname_beside uses, so a call of either overwrites the other's last
  // result.
  std::memcpy(loc->work, dir, n);
  if (!IsSep(loc->work[n - 1])) loc->work[n++] = '/';
  return IO_tmpname(gsv, loc->work, static_cast<int>(n));
}

int IO_mkdir(Gsv* gsv, const char* path) {
  if (Aborted(gsv)) return -2;
  // Parents are not created, and a directory that already exists is a failure.
  return path != nullptr && mkdir(path, 0777) == 0 ? 0 : Post(gsv, kMsgMkdir, path);
}

int IO_rmdir(Gsv* gsv, const char* path) {
  if (Aborted(gsv)) return -2;
  return path != nullptr && rmdir(path) == 0 ? 0 : Post(gsv, kMsgRmdir, path);
}

int IO_chdir(Gsv* gsv, const char* path) {
  // The working directory belongs to the whole process, so relative paths in other threads shift
  // with it.
  return path != nullptr && chdir(path) == 0 ? 0 : Post(gsv, kMsgChdir, path);
}

int IO_getcwd(Gsv* gsv, char** out, char* buffer) {
  if (getcwd(buffer, kPathMax) == nullptr) {
    buffer[0] = 0;
    if (out != nullptr) *out = buffer;
    return MSG_error(gsv, kMsgGetcwd);
  }
  if (out != nullptr) *out = buffer;
  return 0;
}

int IO_diropen(Gsv* gsv, DirScan** out, const char* dir, const char* pattern, int) {
  *out = nullptr;
  if (dir == nullptr || *dir == 0) dir = ".";
  // "*.*" is widened to "*" so that names without a dot match too.
  if (pattern == nullptr || *pattern == 0 || std::strcmp(pattern, "*.*") == 0) pattern = "*";
  if (!IO_isdir(dir)) return Post(gsv, kMsgNotDir, dir), -2;
  if (std::strlen(dir) >= static_cast<size_t>(kPathMax) ||
      std::strlen(pattern) >= static_cast<size_t>(kPathMax)) {
    return -2;
  }
  auto* scan = static_cast<DirScan*>(HEAP_alloc(gsv, gsv->heap, sizeof(DirScan), kColourIoBuffer));
  if (scan == nullptr) return -2;
  scan->dir = opendir(dir);
  if (scan->dir == nullptr) {
    HEAP_free(gsv, gsv->heap, scan);
    return Post(gsv, kMsgNotDir, dir), -2;
  }
  std::strcpy(scan->path, dir);
  size_t n = std::strlen(scan->path);
  // IO_dirnext puts its own '/' before each name, so a trailing one is dropped here; a lone "/"
  // stays.
  if (n > 1 && IsSep(scan->path[n - 1])) scan->path[n - 1] = 0;
  std::strcpy(scan->pattern, pattern);
  *out = scan;
  return 0;
}

// The end of the directory and a stopped task both give -1 with out empty, so a caller cannot tell
// them apart by the result. Names too long for out are passed over without a message.
int IO_dirnext(Gsv* gsv, DirScan* scan, char* out) {
  out[0] = 0;
  if (scan == nullptr || scan->dir == nullptr) return -1;
  while (ENG_yield(gsv, kYieldDirScan) == 0) {
    dirent* e = readdir(scan->dir);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (STR_wildmatch(gsv, scan->pattern, e->d_name, -1, 0) != 1) continue;
    if (std::strlen(scan->path) + 1 + std::strlen(e->d_name) >= static_cast<size_t>(kPathMax)) continue;
    size_t n = std::strlen(scan->path);
    std::memcpy(out, scan->path, n);
    out[n] = '/';
    std::strcpy(out + n + 1, e->d_name);
    return 0;
  }
  out[0] = 0;
  return -1;
}

int IO_dirclose(Gsv* gsv, DirScan* scan) {
  if (scan == nullptr) return 0;
  if (scan->dir != nullptr) closedir(scan->dir);
  HEAP_free(gsv, gsv->heap, scan);
  return 0;
}

// A negative result from fn ends the walk and is returned; otherwise the result is that of the
// last call, or 0 when nothing matched. The path buffer is reused for each entry, so fn must copy
// what it keeps.
int IO_dirwalk(Gsv* gsv, const char* dir, const char* pattern, int flag, DirWalkFn fn, void* argument) {
  DirScan* scan;
  if (IO_diropen(gsv, &scan, dir, pattern, flag) != 0) return -2;
  int result = 0;
  char path[kPathMax];
  while (IO_dirnext(gsv, scan, path) == 0) {
    result = fn(gsv, argument, path, scan);
    if (result < 0) break;
  }
  IO_dirclose(gsv, scan);
  return result;
}
