/*
 * Opens shared libraries with the POSIX loader and runs external programs, reporting failures
 * through MSG_push and a result of -2. LIB_load checks the path, opens the library, has LIB_symbol
 * resolve each table entry into the caller's record, and hands out the handle once all entries are
 * found. ENG_system turns command text into an argument vector; ENG_systemv spawns that program
 * and waits for it.
 */
#include "fulltext/runtime/shared_lib.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"

extern char** environ;

namespace {
constexpr size_t kMaxPath = 256;
constexpr size_t kMaxCommand = 4096;
}  // namespace

int LIB_load(Gsv* gsv, const char* path, const LibEntry* entries, void** handle, void* base) {
  *handle = nullptr;
  char native[kMaxPath + 1];
  size_t len = path != nullptr ? std::strlen(path) : 0;
  // A path of 256 characters still fits with its closing null; a null path is reported with the
  // same error code as one that is too long.
  if (path == nullptr || len > kMaxPath) {
    MSG_push(gsv, kMsgError, kMsgLibLoadCall, "LoadLibrary", "", ENAMETOOLONG);
    MSG_push(gsv, kMsgError, kMsgLibLoadPath, path != nullptr ? path : "");
    return -2;
  }
  std::memcpy(native, path, len + 1);  // paths already use '/', the native form here
  void* h = dlopen(native, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // errno is saved first, since dlerror and the message calls may change it.
    int code = errno;
    // The loader's own text is kept as the task's last system-error text.
    const char* why = dlerror();
    MSG_lasterror(gsv, why);
    MSG_push(gsv, kMsgError, kMsgLibLoadCall, "LoadLibrary", "", code);
    MSG_push(gsv, kMsgError, kMsgLibLoadPath, path);
    return -2;
  }
  for (const LibEntry* e = entries; e != nullptr && e->name != nullptr; e++) {
    void* address;
    if (LIB_symbol(gsv, h, e->name, &address, 1) != 0) {
      // The caller's handle stays null, and the record must not be used after -2: slots filled
      // before the missing entry point into the library closed here.
      dlclose(h);
      MSG_push(gsv, kMsgError, kMsgLibLoadPath, path);
      return -2;
    }
    std::memcpy(static_cast<char*>(base) + e->offset, &address, sizeof address);
  }
  *handle = h;
  return 0;
}

int LIB_symbol(Gsv* gsv, void* handle, const char* name, void** address, int post) {
  *address = handle != nullptr && name != nullptr ? dlsym(handle, name) : nullptr;
  if (*address != nullptr) return 0;
  if (post) {
    MSG_push(gsv, kMsgError, kMsgLibSymbolCall, "GetProcAddress", "NULL");
    MSG_push(gsv, kMsgError, kMsgLibSymbolName, name != nullptr ? name : "");
  }
  return -2;
}

int LIB_free(Gsv*, void* handle) {
  if (handle != nullptr) dlclose(handle);
  return 0;
}

const char* LIB_suffix(Gsv*) { return ".so"; }

int RT_true(Gsv*) { return 1; }

int ENG_system(Gsv* gsv, const char* command, int reserve) {
  if (command == nullptr || std::strlen(command) > kMaxCommand) {
    MSG_push(gsv, kMsgError, kMsgSystemStatus, "system", -1);
    return -2;
  }
  // Commands come from configuration: they are split into words and run from
  // that argument vector, never handed to a shell.
  std::vector<char> text(command, command + std::strlen(command) + 1);
  // One slot more than the limit given to ENG_splitargs, for the null that ends the vector.
  char* argv[kEngMaxArgs + 1];
  if (ENG_splitargs(text.data(), argv, kEngMaxArgs) <= 0) {
    MSG_push(gsv, kMsgError, kMsgSystemStatus, "system", 127);
    return -2;
  }
  return ENG_systemv(gsv, argv, reserve);
}

int ENG_systemv(Gsv* gsv, char* const* argv, int reserve) {
  if (reserve < 0) reserve = gsv->free_files;
  // Pooled files are released around the command by the file pool when it is
  // present; without one there is nothing to release.
  (void)reserve;
  // 127 stands when there is no program name or the spawn fails, the status a shell gives for a
  // command it cannot find.
  int status = 127;
  if (argv != nullptr && argv[0] != nullptr) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
      // A signal that interrupts the wait must not leave the child uncollected, so EINTR repeats
      // the call.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // An exit code of 3 stays 3, while death by signal 9 becomes 128 + 9 = 137, so a killed
      // program also counts as failed.
      status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
  }
  if (status != 0) {
    MSG_push(gsv, kMsgError, kMsgSystemStatus, "system", status);
    return -2;
  }
  return 0;
}

int ENG_nice(Gsv* gsv, int value) { return MSG_push(gsv, kMsgError, kMsgNiceUnsupported, value); }
