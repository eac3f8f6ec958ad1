// The task start's link to the file layer. The file layer (a library of its
// own, over the storage kernel's containers) installs these hooks when it is
// part of the program; without it a task starts with no I/O state.
#ifndef FULLTEXT_RUNTIME_ENGINE_IO_H_
#define FULLTEXT_RUNTIME_ENGINE_IO_H_

#include "fulltext/runtime/gsv.h"

struct EngIoHooks {
  // The I/O state, block cache and file pool; 0 or -2.
  int (*init)(Gsv* gsv, int max_files, int cache_blocks);
  void (*exit)(Gsv* gsv);
  // The file-location layer: host directory, program path, explicit home
  // (each may be null).
  void (*locinit)(Gsv* gsv, const char* host, const char* program, const char* home);
  // The one-handle open cache on or off; the previous setting.
  int (*keepopen)(Gsv* gsv, int on);
  // A task option of the file layer changed ("data_path" with the preference
  // file as base, "tmp_dir"); 0 or -2.
  int (*option)(Gsv* gsv, const char* name, const char* value, const char* base);
  // Finds a file next to `base`, then along the search path; 0 with `out`
  // (kPathMax bytes) filled, or -2.
  int (*find)(Gsv* gsv, const char* base, const char* name, char* out);
};

// Process-wide; the hooks must outlive every task.
void ENG_setiohooks(const EngIoHooks* hooks);
const EngIoHooks* ENG_iohooks();

#endif  // FULLTEXT_RUNTIME_ENGINE_IO_H_
