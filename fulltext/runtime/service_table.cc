#include "fulltext/runtime/service_table.h"

#include "fulltext/provider/args_parse.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/str_format.h"

namespace {

void* TaskAlloc(Gsv* gsv, size_t size) { return HEAP_alloc(gsv, gsv->heap, size, kColourDefault); }
void* TaskRealloc(Gsv* gsv, void* block, size_t size) {
  return HEAP_realloc(gsv, gsv->heap, block, size, kColourDefault);
}
int TaskFree(Gsv* gsv, void* block) { return HEAP_free(gsv, gsv->heap, block); }
char* TaskStrdup(Gsv* gsv, const char* text) { return HEAP_strdup(gsv, gsv->heap, text, kColourDefault); }
int LibLoad(Gsv* gsv, const char* path, const void* entries, void** handle, void* base) {
  return LIB_load(gsv, path, static_cast<const LibEntry*>(entries), handle, base);
}
int Reserved(Gsv*) { return 0; }
int Args(Gsv* gsv, int* argc, char*** argv, int count, const void* options, void* values) {
  return ArgsParse(gsv, argc, argv, count, static_cast<const ArgsOption*>(options), static_cast<ArgsValue*>(values));
}

const UtlFncs kUtlFncs = {
    IO_fopen, IO_fclose, IO_fread, IO_fwrite, IO_fseek, IO_fsync, IO_remove, IO_tmpdir, IO_exists, IO_rename,
    IO_fsize,
    TaskAlloc, TaskRealloc, TaskFree, TaskStrdup, HEAP_create, HEAP_destroy, HEAP_alloc, HEAP_realloc, HEAP_free,
    MSG_push_c, STR_sprintf_c, LibLoad, LIB_free, LIB_symbol, Reserved, Reserved, Args,
};

}  // namespace

const UtlFncs* ENG_utlfncs() { return &kUtlFncs; }
