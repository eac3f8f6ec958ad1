// The table of service entry points that drivers receive from the task
// (gsv->utl). Every entry takes the task first and forwards to the engine
// operation it names. The file slots (0..10) belong to the file layer, which
// fills them when it is part of the program (ENG_setutlfile); with it, every
// slot is filled.
#ifndef FULLTEXT_RUNTIME_SERVICE_TABLE_H_
#define FULLTEXT_RUNTIME_SERVICE_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"

struct UtlFncs {
  FioHandle (*io_fopen)(Gsv*, const char* path, int access);
  int (*io_fclose)(Gsv*, FioHandle handle);
  int64_t (*io_fread)(Gsv*, FioHandle handle, void* buffer, int64_t count);
  int64_t (*io_fwrite)(Gsv*, FioHandle handle, const void* buffer, int64_t count);
  int64_t (*io_fseek)(Gsv*, FioHandle handle, int64_t offset, int origin);
  int (*io_fsync)(Gsv*, FioHandle handle);
  int (*io_remove)(Gsv*, const char* path, int required);
  const char* (*io_tmpdir)(Gsv*);  // null when none is set
  int (*io_exists)(Gsv*, const char* path);
  int (*io_rename)(Gsv*, const char* from, const char* to);
  int64_t (*io_fsize)(Gsv*, FioHandle handle);
  void* (*heap_alloc)(Gsv*, size_t size);
  void* (*heap_realloc)(Gsv*, void* block, size_t size);
  int (*heap_free)(Gsv*, void* block);
  char* (*heap_strdup)(Gsv*, const char* text);
  Heap* (*heap_create)(Gsv*, unsigned first_kb, unsigned growth_kb, const char* name);
  int (*heap_destroy)(Gsv*, Heap* heap);
  void* (*heap_alloc_in)(Gsv*, Heap* heap, size_t size, int colour);
  void* (*heap_realloc_in)(Gsv*, Heap* heap, void* block, size_t size, int colour);
  int (*heap_free_in)(Gsv*, Heap* heap, void* block);
  int (*msg_push)(Gsv*, int level, int number, ...);
  int (*str_sprintf)(Gsv*, char* buffer, long size, const char* format, ...);
  int (*lib_load)(Gsv*, const char* path, const void* entries, void** handle, void* base);
  int (*lib_free)(Gsv*, void* handle);
  int (*lib_symbol)(Gsv*, void* handle, const char* name, void** address, int post);
  int (*reserved25)(Gsv*);
  int (*reserved26)(Gsv*);
  int (*args_parse)(Gsv*, int* argc, char*** argv, int count, const void* options, void* values);
};

const UtlFncs* ENG_utlfncs();
// Takes slots 0..10 of `file` into the table; process-wide.
void ENG_setutlfile(const UtlFncs* file);

#endif  // FULLTEXT_RUNTIME_SERVICE_TABLE_H_
