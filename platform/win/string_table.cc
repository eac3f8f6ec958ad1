// The process-wide string table registry (libkrouser.so).
#include "platform/win/string_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kro::win {
namespace {

// The address of a Table is the HINSTANCE callers hold, so a Table must never move or be freed.
struct Table {
  std::string module;              // as first registered
  std::vector<StringEntry> by_id;  // sorted by id; the last of equal ids wins
};

bool SameModule(std::string_view a, std::string_view b) {
  // Comparing with both end iterators makes names of different lengths unequal instead of reading
  // past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

class Registry {
 public:
  HINSTANCE Register(std::string_view module, std::span<const StringEntry> entries) {
    // Copied and sorted before the lock is taken, which keeps the locked part short. Only ids and
    // pointers are copied, so the characters must outlive the registry.
    std::vector<StringEntry> sorted(entries.begin(), entries.end());
    // The sort must be stable: Lookup takes the last of equal ids, which is the last one given
    // only if their order is kept.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    std::lock_guard lock(mutex_);
    Table* table = FindLocked(module);
    if (table == nullptr) {
      // Tables are never freed, so their handles and texts stay valid.
      tables_.push_back(std::make_unique<Table>());
      table = tables_.back().get();
      table->module = std::string(module);
    }
    // Replaced in place, so a handle given out earlier stays valid and now reads the new entries.
    // Ids missing from the new table are gone; nothing is merged.
    table->by_id = std::move(sorted);
    return reinterpret_cast<HINSTANCE>(table);
  }

  HINSTANCE Find(std::string_view module) {
    std::lock_guard lock(mutex_);
    return reinterpret_cast<HINSTANCE>(FindLocked(module));
  }

  const char* Lookup(HINSTANCE instance, UINT id, size_t* length) {
    std::lock_guard lock(mutex_);
    // A handle is matched against the known tables before it is dereferenced, so an unknown one
    // finds nothing.
    const Table* table = instance == nullptr ? FindLocked("") : Known(instance);
    if (table == nullptr) return nullptr;
    // Equal ids: the entry given last wins.
    auto it = std::upper_bound(table->by_id.begin(), table->by_id.end(), id,
                               [](UINT value, const StringEntry& e) { return value < e.id; });
    // upper_bound stops just past the last equal id: for ids 1, 1, 2 and a search for 1 it gives
    // index 2, and the entry before it is the answer. The begin test must come first, since
    // nothing precedes begin.
    if (it == table->by_id.begin() || std::prev(it)->id != id || std::prev(it)->text == nullptr)
      return nullptr;
    const char* text = std::prev(it)->text;
    if (length != nullptr) *length = std::strlen(text);
    return text;
  }

 private:
  // The caller must hold mutex_, which is not recursive; this is why Register and Lookup call this
  // and not Find.
  Table* FindLocked(std::string_view module) {
    for (auto& t : tables_) {
      if (SameModule(t->module, module)) return t.get();
    }
    return nullptr;
  }

  // The table behind a handle, or nullptr for a handle that is not one.
  const Table* Known(HINSTANCE instance) {
    for (auto& t : tables_) {
      if (reinterpret_cast<HINSTANCE>(t.get()) == instance) return t.get();
    }
    return nullptr;
  }

  std::mutex mutex_;
  // Growing the vector moves the pointers but not the tables, so handles survive.
  std::vector<std::unique_ptr<Table>> tables_;
};

Registry& TheRegistry() {
  // Built on first use, so static initializers can register tables whatever order they run in.
  static Registry registry;
  return registry;
}

}  // namespace
}  // namespace kro::win

KRO_EXPORT HINSTANCE KroStringTableRegister(const char* module, size_t module_length,
                                            const kro::win::StringEntry* entries, size_t count) {
  return kro::win::TheRegistry().Register(std::string_view(module, module_length),
                                          std::span<const kro::win::StringEntry>(entries, count));
}

KRO_EXPORT HINSTANCE KroStringTableFind(const char* module, size_t module_length) {
  return kro::win::TheRegistry().Find(std::string_view(module, module_length));
}

KRO_EXPORT const char* KroStringTableLookup(HINSTANCE instance, UINT id, size_t* length) {
  return kro::win::TheRegistry().Lookup(instance, id, length);
}

KRO_EXPORT int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size) {
  // With no room even for the zero byte, the buffer is left untouched.
  if (buffer == nullptr || buffer_size <= 0) return 0;
  size_t length = 0;
  const char* text = KroStringTableLookup(instance, id, &length);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  // One byte is kept for the zero: a size of 5 copies at most 4 bytes. The check above ensures the
  // subtraction cannot wrap.
  const size_t n = std::min(length, static_cast<size_t>(buffer_size) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
