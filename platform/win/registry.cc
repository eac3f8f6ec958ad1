/*
 * Implements the Win32 registry calls on a stored tree of keys. A handle stands only for a hive
 * and a key path. The calls that read or change a key look the handle up, then pass a lambda to
 * ReadHive or ChangeHive, which walks the path from the root again and does its work there. So a
 * handle whose key was deleted gets ERROR_KEY_DELETED, and it works again once a key exists at the
 * same path. The table of open handles is shared between calls and guarded by a mutex.
 */
#include "platform/win/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/registry_file.h"
#include "platform/win/registry_store.h"

namespace kro::win {
namespace {

// What an opened key handle names: a hive and the path of the key in it.
struct OpenKey {
  Hive hive = Hive::kCurrentUser;
  std::vector<std::string> path;
};

// Owns the OpenKey objects behind the handles. A handle is the address of its object, so it is
// unique while open, but the address may come back for a later key once it is closed.
class HandleTable {
 public:
  HKEY Add(OpenKey key) {
    auto owned = std::make_unique<OpenKey>(std::move(key));
    // Taken before the move below, which leaves `owned` empty.
    HKEY handle = reinterpret_cast<HKEY>(owned.get());
    std::lock_guard lock(mutex_);
    keys_.emplace(handle, std::move(owned));
    return handle;
  }

  // Copies out what `handle` names; false for a handle that is not open.
  bool Get(HKEY handle, OpenKey& out) {
    // The two roots have no entry in the table. They stand for an empty path, which Walk resolves
    // to the root of the hive.
    if (handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE) {
      out.hive = handle == HKEY_CURRENT_USER ? Hive::kCurrentUser : Hive::kLocalMachine;
      out.path.clear();
      return true;
    }
    std::lock_guard lock(mutex_);
    auto it = keys_.find(handle);
    if (it == keys_.end()) return false;
    // Copied while the lock is held, because another thread may close the handle and destroy the
    // entry as soon as it is released.
    out = *it->second;
    return true;
  }

  bool Remove(HKEY handle) {
    std::lock_guard lock(mutex_);
    return keys_.erase(handle) == 1;
  }

 private:
  std::mutex mutex_;
  std::map<HKEY, std::unique_ptr<OpenKey>> keys_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Covers the whole predefined range, not just the two keys that Get serves, so RegCloseKey accepts
// the others although Lookup refuses them.
bool IsPredefined(HKEY key) {
  const auto value = reinterpret_cast<uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x80000006u;
}

// Splits a sub-key path; false when a component is not a valid key name.
bool SplitPath(LPCSTR subkey, std::vector<std::string>& parts) {
  parts.clear();
  // A null sub-key names the handle's own key, just as an empty one does.
  if (subkey == nullptr) return true;
  std::string_view rest(subkey);
  while (!rest.empty()) {
    const size_t slash = rest.find('\\');
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty()) {
      if (!IsValidKeyName(name)) return false;
      parts.emplace_back(name);
    }
    // Needed to end the loop: npos + 1 wraps to 0, so nothing would be removed from `rest`.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

// An empty path gives the root itself, and a missing component gives null. The result points into
// the tree, so use it only inside the callback that supplied the root.
const RegKey* Walk(const RegKey& root, const std::vector<std::string>& path) {
  const RegKey* key = &root;
  for (const std::string& name : path) {
    key = key->Find(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

RegKey* Walk(RegKey& root, const std::vector<std::string>& path) {
  return const_cast<RegKey*>(Walk(static_cast<const RegKey&>(root), path));
}

// Tells only whether the handle is open. Whether its key still exists is seen later, when the path
// is walked inside the callback.
LONG Lookup(HKEY handle, OpenKey& key) {
  if (!Handles().Get(handle, key)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

std::vector<std::string> Join(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

// Copies value bytes to a caller's buffer as RegQueryValueExA does.
LONG CopyData(const RegValue& value, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
  if (type != nullptr) *type = value.type;
  if (data_size == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(value.data.size());
  if (data != nullptr) {
    // Nothing is copied into a short buffer, but the type and the needed size are still returned.
    // With 10 bytes of data and room for 4, the caller gets ERROR_MORE_DATA and 10, and can try
    // again.
    if (*data_size < needed) {
      *data_size = needed;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), needed);
  }
  *data_size = needed;
  return ERROR_SUCCESS;
}

// Copies a name to a caller's buffer with its zero byte; `size` holds the
// buffer size in bytes on entry and the name's length on return.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  // A name of 5 bytes needs a buffer of 6 because of the zero byte, hence <= and not <. On failure
  // `*size` stays as the caller set it.
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG OpenOrCreate(HKEY key, LPCSTR subkey, bool create, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  if (LONG error = Lookup(key, base); error != ERROR_SUCCESS) return error;
  std::vector<std::string> parts;
  if (!SplitPath(subkey, parts)) return ERROR_INVALID_PARAMETER;
  const std::vector<std::string> path = Join(base.path, parts);
  // The depth counts from the hive's root, including the part the handle already covers. ParseHive
  // refuses deeper keys, so one stored here would make the file unreadable.
  if (path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;

  // Opening an existing key needs no lock and no write.
  LONG found = ReadHive(base.hive, [&](const RegKey& root) -> LONG {
    // Separates a deleted base key from a missing sub-key, since only the latter may be created
    // below.
    if (Walk(root, base.path) == nullptr) return ERROR_KEY_DELETED;
    return Walk(root, path) != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  DWORD how = REG_OPENED_EXISTING_KEY;
  if (found == ERROR_FILE_NOT_FOUND && create) {
    // Walks from the base again because the tree may have changed since the read. If someone else
    // has made the whole path meanwhile, nothing is added and the key is reported as opened.
    found = ChangeHive(base.hive, [&](RegKey& root, bool& changed) -> LONG {
      RegKey* k = Walk(root, base.path);
      if (k == nullptr) return ERROR_KEY_DELETED;
      // Makes only the missing levels. For A\B with A present, just B is added, and that one new
      // key is enough for REG_CREATED_NEW_KEY.
      for (const std::string& name : parts) {
        RegKey* next = k->Find(name);
        if (next == nullptr) {
          auto made = std::make_unique<RegKey>();
          made->name = name;
          // Keeps a plain pointer for the next step, as the map takes ownership below.
          next = made.get();
          k->subkeys.emplace(name, std::move(made));
          changed = true;
          how = REG_CREATED_NEW_KEY;
        }
        k = next;
      }
      return ERROR_SUCCESS;
    });
  }
  if (found != ERROR_SUCCESS) return found;
  if (disposition != nullptr) *disposition = how;
  *result = Handles().Add(OpenKey{base.hive, path});
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kro::win

using kro::win::ChangeHive;
using kro::win::OpenKey;
using kro::win::ReadHive;
using kro::win::RegKey;
using kro::win::RegValue;

LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD, LPSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                     PHKEY result, LPDWORD disposition) {
  return kro::win::OpenOrCreate(key, subkey, true, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM, PHKEY result) {
  return kro::win::OpenOrCreate(key, subkey, false, result, nullptr);
}

LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD data_size) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  const std::string_view name = value_name != nullptr ? value_name : "";
  return ReadHive(open.hive, [&](const RegKey& root) -> LONG {
    const RegKey* k = kro::win::Walk(root, open.path);
    if (k == nullptr) return ERROR_KEY_DELETED;
    const RegValue* v = k->FindValue(name);
    // A default value that was never set ends here too.
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    return kro::win::CopyData(*v, type, data, data_size);
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD data_size) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  const std::string_view name = value_name != nullptr ? value_name : "";
  // ParseHive rejects a file with a longer value name, so none may be stored.
  if (name.size() > kro::win::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  if (data == nullptr && data_size != 0) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : data_size);
  // "abc" given as 3 bytes is stored as 4, and empty data becomes a single zero byte. Other types
  // are stored as given.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != '\0')) bytes += '\0';
  return ChangeHive(open.hive, [&](RegKey& root, bool& changed) -> LONG {
    RegKey* k = kro::win::Walk(root, open.path);
    if (k == nullptr) return ERROR_KEY_DELETED;
    const RegValue* v = k->FindValue(name);
    // Setting the same type and bytes again reports no change.
    changed = v == nullptr || v->type != type || v->data != bytes;
    if (changed) k->SetValue(RegValue{std::string(name), type, bytes});
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR key_class,
                   LPDWORD class_size, PFILETIME last_write) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  return ReadHive(open.hive, [&](const RegKey& root) -> LONG {
    const RegKey* k = kro::win::Walk(root, open.path);
    if (k == nullptr) return ERROR_KEY_DELETED;
    // The index applies to the tree as it is at this call. After deleting the key at index 0, the
    // next one is found at 0 again, not at 1.
    if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->subkeys.begin();
    std::advance(it, index);
    if (LONG error = kro::win::CopyName(it->second->name, name, name_size); error != ERROR_SUCCESS)
      return error;
    // Key classes and write times are not kept, so callers get an empty class and a zero time.
    if (key_class != nullptr && class_size != nullptr && *class_size > 0) key_class[0] = '\0';
    if (class_size != nullptr) *class_size = 0;
    if (last_write != nullptr) *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR value_name, LPDWORD value_name_size, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD data_size) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  return ReadHive(open.hive, [&](const RegKey& root) -> LONG {
    const RegKey* k = kro::win::Walk(root, open.path);
    if (k == nullptr) return ERROR_KEY_DELETED;
    if (index >= k->values().size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = k->values()[index];
    // The name is returned before the data is tried. If the data buffer is then too small,
    // `*value_name_size` already holds the bare length, so the caller must set it back to the
    // buffer size before trying again.
    if (LONG error = kro::win::CopyName(v.name, value_name, value_name_size); error != ERROR_SUCCESS) {
      return error;
    }
    return kro::win::CopyData(v, type, data, data_size);
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR value_name) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  const std::string_view name = value_name != nullptr ? value_name : "";
  return ChangeHive(open.hive, [&](RegKey& root, bool& changed) -> LONG {
    RegKey* k = kro::win::Walk(root, open.path);
    if (k == nullptr) return ERROR_KEY_DELETED;
    if (!k->EraseValue(name)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  std::vector<std::string> parts;
  if (!kro::win::SplitPath(subkey, parts)) return ERROR_INVALID_PARAMETER;
  const std::vector<std::string> path = kro::win::Join(open.path, parts);
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
  return ChangeHive(open.hive, [&](RegKey& root, bool& changed) -> LONG {
    // Checked first so that a deleted base key is not reported as a missing sub-key.
    if (kro::win::Walk(root, open.path) == nullptr) return ERROR_KEY_DELETED;
    RegKey* parent = kro::win::Walk(root, std::vector<std::string>(path.begin(), path.end() - 1));
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
    auto it = parent->subkeys.find(path.back());
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    // Only sub-keys block the deletion; the key's values go with it.
    if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegFlushKey(HKEY key) {
  OpenKey open;
  if (LONG error = kro::win::Lookup(key, open); error != ERROR_SUCCESS) return error;
  // Takes no hive or path, so the handle matters only for the check above, and even one whose key
  // was deleted passes.
  return kro::win::FlushHiveDir();
}

LONG RegCloseKey(HKEY key) {
  if (kro::win::IsPredefined(key)) return ERROR_SUCCESS;
  return kro::win::Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
