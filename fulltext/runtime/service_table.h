// The table of service entry points that drivers receive from the task
// (gsv->utl). Every entry takes the task first and forwards to the engine
// operation it names. The file entries (slots 0..10) are filled by the I/O
// layer; until it is part of the task they are null.
#ifndef FULLTEXT_RUNTIME_SERVICE_TABLE_H_
#define FULLTEXT_RUNTIME_SERVICE_TABLE_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

struct UtlFncs {
  void* (*io_fopen)(Gsv*, const char* path, int mode);
  int (*io_fclose)(Gsv*, void* handle);
  long (*io_fread)(Gsv*, void* handle, void* buffer, long count);
  long (*io_fwrite)(Gsv*, void* handle, const void* buffer, long count);
  long (*io_fseek)(Gsv*, void* handle, long offset, int origin);
  int (*io_fsync)(Gsv*, void* handle);
  int (*io_remove)(Gsv*, const char* path, int required);
  const char* (*io_tmpdir)(Gsv*);
  int (*io_exists)(Gsv*, const char* path);
  int (*io_rename)(Gsv*, const char* from, const char* to);
  long (*io_fsize)(Gsv*, void* handle);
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

#endif  // FULLTEXT_RUNTIME_SERVICE_TABLE_H_
