// Renaming every file of a table database to a new base name, all or nothing.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"

namespace {

constexpr int kRenameClose = 5;

std::string WithExt(const std::string& path, const char* ext) {
  char buffer[kPathMax];
  std::strcpy(buffer, path.c_str());
  IO_setext(buffer, ext, 1);
  return buffer;
}

}  // namespace

// Gives up the caller's reference on every path once the table is not null, so it must not be used
// afterwards, whatever the result.
int SdbRename(Gsv* gsv, SdbTable* table, const char* new_name) {
  if (table == nullptr) return -2;
  const std::string old_path = table->path;
  // name points into path, so the difference is the length of the folder part, its slash included.
  const std::string dir(table->path, static_cast<size_t>(table->name - table->path));
  const std::string new_path = dir + (new_name != nullptr ? new_name : "");
  if (new_name == nullptr || *new_name == 0 || new_path.size() + 5 >= kPathMax) {
    MSG_push(gsv, kMsgError, kMsgRename, old_path.c_str(), new_path.c_str());
    SdbClose(gsv, table);
    return -2;
  }
  // Renames done so far, undone in reverse order when a later one fails.
  std::vector<std::pair<std::string, std::string>> done;
  bool failed = false;
  auto move = [&](FioHandle* handle, const char* ext) {
    if (*handle == 0) return;
    // Must be asked before the close ends the handle. A container member has no file of its own,
    // and a file others still hold open is not renamed.
    const bool own_file = !(*handle & kFioVdirBit) && FIO_refcount(gsv, *handle) == 1;
    if (FIO_close(gsv, *handle, kRenameClose) < 0) failed = true;
    *handle = 0;
    // After a failure the remaining handles are still closed, but nothing more is renamed.
    if (!own_file || failed) return;
    std::string from = WithExt(old_path, ext), to = WithExt(new_path, ext);
    if (IO_rename(gsv, from.c_str(), to.c_str()) != 0) {
      failed = true;
    } else {
      done.emplace_back(from, to);
    }
  };
  if (!(table->flags & kSdbDescOnly) && table->slots != nullptr) {
    for (SdbDataTable* dt = table->desc->tables; dt != nullptr; dt = dt->next) {
      move(&table->slots[dt->number].handle, dt->name);
    }
    for (int32_t i = 0; i < table->desc->field_count; i++) {
      const SdbField* f = table->desc->slots[i].field;
      if ((f->type & 0x0F) == kSdbVarwidth) move(&table->var_handles[f->var_file], f->file);
    }
  }
  if (table->container != 0) {
    // Closed after its members and before its own file is renamed below.
    if (FIO_close(gsv, table->container, kRenameClose) < 0) failed = true;
    table->container = 0;
  }
  if (!failed) {
    // The main file moves last, once every data file has its new name.
    if (IO_rename(gsv, old_path.c_str(), new_path.c_str()) != 0) {
      failed = true;
    } else {
      done.emplace_back(old_path, new_path);
    }
  }
  if (failed) {
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      IO_rename(gsv, it->second.c_str(), it->first.c_str());
  }
  // Runs after success and failure alike; a failing close turns the result into -2 without undoing
  // the renames.
  if (SdbClose(gsv, table) != 0) failed = true;
  return failed ? -2 : 0;
}
