/*
 * Loads the full-text provider on first use and passes index operations to it. The CairnFt calls
 * first get the process block from CairnFtProvider, which does the load under g_load_lock, and
 * return its status when there is none. They then call a provider slot with the calling thread's
 * block. An index run also needs an index context, which IndexRun builds beforehand and frees
 * afterwards.
 */
#include "platform/cairn/cairn_ftq.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_loader.h"
#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"

namespace {

std::mutex g_load_lock;
FTQContext* g_context = nullptr;
CairnStatus g_load_status = CAIRN_NOERROR;
bool g_loaded = false;

// Each thread's block; its search array is freed with the thread.
struct ThreadSlot {
  FTQThreadBlock block{};
  // Runs at thread exit and frees only the array handle; it makes no call into the provider.
  ~ThreadSlot() {
    if (block.searches) CairnMemFree(block.searches);
  }
};
thread_local ThreadSlot t_slot;

// A fresh index context for one run over `db`, with the item definitions.
struct IndexRun {
  FTQIndexContext* ctx = nullptr;
  explicit IndexRun(CairnDbHandle db) {
    // The parentheses value-initialise the record, so whatever is not set below starts as zero or
    // null.
    ctx = new FTQIndexContext();
    ctx->reader.db = db;
    ctx->db2 = db;
    uint16_t mode = 0;
    // A catalog here catalogues its own notes: it is its own second database.
    if (STODbModeGet(db, &mode) == 0 && mode == CAIRN_DB_MODE_CATALOG) {
      ctx->catalog = 1;
      STODbIDGet(ctx->db2, &ctx->catalog_db_id);
    }
    // Without a definition table item_def_count stays 0 and the run still goes ahead.
    if (STODbItemDefTable(db, &ctx->item_defs) == 0) {
      if (const void* table = CairnMemLock(ctx->item_defs)) {
        ctx->item_def_count = CairnItemDefCount(table);
        CairnMemUnlock(ctx->item_defs);
      }
    }
  }
  ~IndexRun() {
    if (ctx->item_defs) CairnMemFree(ctx->item_defs);
    delete ctx;
  }
};

}  // namespace

FTQContext* CairnFtProvider(CairnStatus* status) {
  std::lock_guard<std::mutex> hold(g_load_lock);
  if (!g_loaded) {
    // Set before the attempt, so a failed load is not tried again: later callers get the status
    // kept in g_load_status.
    g_loaded = true;
    void* entry = nullptr;
    g_load_status = CairnLibraryLoad(CAIRN_LIBRARY_FULLTEXT, "FTQInit", nullptr, &entry);
    if (g_load_status == CAIRN_NOERROR) {
      auto* ctx = new FTQContext();
      ctx->index_size = sizeof(FTQIndexContext);
      ctx->search_size = sizeof(FTQSearchHandle);
      ctx->thread_size = sizeof(FTQThreadBlock);
      ctx->process_size = sizeof(FTQContext);
      g_load_status = reinterpret_cast<FTQInitFn>(entry)(ctx);
      if (g_load_status == CAIRN_NOERROR) {
        // Must be set before the exit handler is registered, because the handler has no captures
        // and reads g_context.
        g_context = ctx;
        // The provider frees its cached engine session before the process ends.
        std::atexit([] { g_context->term(g_context); });
      } else {
        CairnLogPrintf("The full-text provider did not start (0x%04X)", g_load_status);
        delete ctx;
      }
    }
  }
  if (status) *status = g_context ? CAIRN_NOERROR : g_load_status;
  return g_context;
}

FTQThreadBlock* CairnFtThreadBlock(void) {
  FTQContext* ctx = CairnFtProvider(nullptr);
  if (!ctx) return nullptr;
  t_slot.block.context = ctx;
  return &t_slot.block;
}

CairnStatus CairnFtIndex(CairnDbHandle db, uint16_t options, const char* stop_file) {
  CairnStatus status;
  FTQContext* ctx = CairnFtProvider(&status);
  if (!ctx) return status;
  IndexRun run(db);
  // The status is computed before run is destroyed, so the context outlives the provider's call.
  return ctx->index(CairnFtThreadBlock(), run.ctx, options, stop_file);
}

CairnStatus CairnFtLastIndexTime(CairnDbHandle db, CairnTime* time) {
  CairnStatus status;
  FTQContext* ctx = CairnFtProvider(&status);
  if (!ctx) return status;
  if (!time) return CAIRN_ERR_BAD_ARGUMENT;
  return ctx->get_last_index_time(CairnFtThreadBlock(), db, time);
}

CairnStatus CairnFtDeleteIndex(CairnDbHandle db) {
  CairnStatus status;
  FTQContext* ctx = CairnFtProvider(&status);
  if (!ctx) return status;
  return ctx->delete_index(CairnFtThreadBlock(), db);
}
