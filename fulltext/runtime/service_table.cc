/*
 * Gathers heap, message, string, library and argument operations in one process-wide table of
 * function pointers. ENG_utlfncs hands out its address, so slots filled later by ENG_setutlfile
 * show through pointers given out before. The small wrappers fit engine functions to the slot
 * signatures, supplying the task heap and default colour or casting untyped pointers back.
 */
#include "fulltext/runtime/service_table.h"

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/str_format.h"

namespace {

void* TaskAlloc(Gsv* gsv, size_t size) { return HEAP_alloc(gsv, gsv->heap, size, kColourDefault); }
// The block must come from the task heap, since that is the heap named here.
void* TaskRealloc(Gsv* gsv, void* block, size_t size) {
  return HEAP_realloc(gsv, gsv->heap, block, size, kColourDefault);
}
int TaskFree(Gsv* gsv, void* block) { return HEAP_free(gsv, gsv->heap, block); }
char* TaskStrdup(Gsv* gsv, const char* text) { return HEAP_strdup(gsv, gsv->heap, text, kColourDefault); }
int LibLoad(Gsv* gsv, const char* path, const void* entries, void** handle, void* base) {
  return LIB_load(gsv, path, static_cast<const LibEntry*>(entries), handle, base);
}
// Gives slots 25 and 26 a callable function that returns 0.
int Reserved(Gsv*) { return 0; }
int Args(Gsv* gsv, int* argc, char*** argv, int count, const void* options, void* values) {
  return ArgsParse(gsv, argc, argv, count, static_cast<const ArgsOption*>(options),
                   static_cast<ArgsValue*>(values));
}

// The file slots (0..10) come from the file layer (ENG_setutlfile).
UtlFncs g_utl = {
    nullptr,       nullptr,     nullptr,      nullptr,    nullptr,      nullptr,     nullptr,
    nullptr,       nullptr,     nullptr,      nullptr,    TaskAlloc,    TaskRealloc, TaskFree,
    TaskStrdup,    HEAP_create, HEAP_destroy, HEAP_alloc, HEAP_realloc, HEAP_free,   MSG_push_c,
    STR_sprintf_c, LibLoad,     LIB_free,     LIB_symbol, Reserved,     Reserved,    Args,
};

}  // namespace

const UtlFncs* ENG_utlfncs() { return &g_utl; }

// Reads just the eleven io_ members, so the other members of `file` may be null.
void ENG_setutlfile(const UtlFncs* file) {
  g_utl.io_fopen = file->io_fopen;
  g_utl.io_fclose = file->io_fclose;
  g_utl.io_fread = file->io_fread;
  g_utl.io_fwrite = file->io_fwrite;
  g_utl.io_fseek = file->io_fseek;
  g_utl.io_fsync = file->io_fsync;
  g_utl.io_remove = file->io_remove;
  g_utl.io_tmpdir = file->io_tmpdir;
  g_utl.io_exists = file->io_exists;
  g_utl.io_rename = file->io_rename;
  g_utl.io_fsize = file->io_fsize;
}
