/*
 * Runs the registry calls against real hive files in a folder that belongs to the test, and checks
 * both what the calls answer and what the files hold. The fixture supplies the folder and short
 * helpers to create keys and to set and query text. Most tests work in one process, opening
 * handles and passing them to later calls; two others fork children to show that concurrent
 * writers keep each other's values and that a writer's death leaves the old hive. Where a refusal
 * is expected, the file is often compared byte for byte before and after. Handles are closed
 * explicitly, as no helper does it.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/registry_store.h"
#include "platform/win/testutil.h"

namespace kro::win {
namespace {

// Binary mode keeps the bytes as they are, so contents can be compared exactly. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RegistryTest : public ::testing::Test {
 protected:
  // Opens the key if it exists and creates it otherwise; the caller must close the handle. It uses
  // EXPECT because ASSERT cannot be used in a function that returns a value, so a test carries on
  // after a failure here.
  HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              disposition),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  // The size includes the ending zero byte: "1" is passed as 2 bytes.
  static LONG SetText(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
  }

  // Any failing answer becomes "<missing>", not just an absent value, so tests that care about the
  // reason call the query directly. A text longer than 999 characters would also end up there, as
  // it does not fit the buffer.
  static std::string QueryText(HKEY key, const char* name) {
    char buffer[1000] = "";
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
      return "<missing>";
    }
    return buffer;
  }

  // GoogleTest builds a new fixture for each test, so tests do not share this object.
  // RegistryDir() gives its path while it is in force.
  testing::ScopedRegistryDir dir_;
};

TEST_F(RegistryTest, CreatedKeysHoldTextNumbersAndBytes) {
  DWORD disposition = 0;
  // One call creates the missing levels on the way, and the backslash at the end adds no level.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Meridia\\Pagekeep\\Proxy Information\\", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The same path in other case must find the first key rather than make a second one. Values are
  // then set through one handle and read through the other.
  HKEY again = Create(HKEY_CURRENT_USER, "SOFTWARE\\meridia\\Pagekeep\\Proxy Information", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // A text set without its zero byte is stored with one.
  const char* browser = "/usr/bin/firefox";
  ASSERT_EQ(RegSetValueExA(key, "Preferred Browser", 0, REG_SZ, reinterpret_cast<const BYTE*>(browser),
                           static_cast<DWORD>(std::strlen(browser))),
            ERROR_SUCCESS);
  const DWORD number = 0x01020304;
  ASSERT_EQ(RegSetValueExA(key, "SyncMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  const BYTE bytes[] = {1, 0, 0, 0, 0xff};
  ASSERT_EQ(RegSetValueExA(key, "ProxyEnable", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
  // A null name and an empty name both mean the key's default value: it is set here with one and
  // queried below with the other.
  ASSERT_EQ(SetText(key, nullptr, "default"), ERROR_SUCCESS);

  EXPECT_EQ(QueryText(again, "preferred browser"), browser);
  EXPECT_EQ(QueryText(again, ""), "default");

  DWORD type = 0, size = 0;
  // Without a buffer the call reports just type and size. The browser path has 16 characters, so
  // the size is 17 with the added zero byte.
  ASSERT_EQ(RegQueryValueExA(again, "Preferred Browser", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, std::strlen(browser) + 1);

  DWORD read_number = 0;
  size = sizeof read_number;
  ASSERT_EQ(RegQueryValueExA(again, "SyncMode", nullptr, &type, reinterpret_cast<BYTE*>(&read_number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(read_number, number);

  BYTE small[4];
  size = sizeof small;
  // Five bytes do not fit into four: the call fails but still reports the size needed, so a caller
  // can retry with a larger buffer.
  EXPECT_EQ(RegQueryValueExA(again, "ProxyEnable", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof bytes);
  BYTE read_bytes[8];
  size = sizeof read_bytes;
  ASSERT_EQ(RegQueryValueExA(again, "ProxyEnable", nullptr, &type, read_bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::memcmp(read_bytes, bytes, sizeof bytes), 0);

  EXPECT_EQ(RegQueryValueExA(again, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without its size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueExA(again, "SyncMode", nullptr, &type, read_bytes, nullptr),
            ERROR_INVALID_PARAMETER);

  // Another hive does not see these keys.
  HKEY machine = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Meridia", 0, KEY_READ, &machine),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

  // The hive is a readable text file in the registry folder.
  const std::string text = ReadFile(dir_.path() + "/HKEY_CURRENT_USER.reg");
  // The header keeps the spelling from the first creation, not the capitals used when the key was
  // opened again.
  EXPECT_NE(text.find("[Software\\Meridia\\Pagekeep\\Proxy Information]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Preferred Browser\"=\"/usr/bin/firefox\"\n"), std::string::npos) << text;
  // A dword is written as a number, highest digits first, whereas the binary value below lists its
  // bytes in stored order.
  EXPECT_NE(text.find("\"SyncMode\"=dword:01020304\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ProxyEnable\"=hex:01,00,00,00,ff\n"), std::string::npos) << text;
}

TEST_F(RegistryTest, OpenAndHandleErrors) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // The store has hives for the current user and the local machine; this root has none behind it,
  // so it is no valid handle.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "http", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // One byte over the 255 allowed for a single path component.
  const std::string long_name = "Software\\" + std::string(256, 'x');
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, long_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_INVALID_PARAMETER);

  key = Create(HKEY_CURRENT_USER, "Software\\Meridia");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle must be recognised as such, both by a second close and by a later set.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetText(key, "x", "y"), ERROR_INVALID_HANDLE);
  // Closing a predefined root is accepted and leaves it usable, as the next call shows.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  // An empty sub-key opens the key itself.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, EnumeratesSubkeysByNameAndValuesInOrderSet) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator\\Users");
  // Created out of order, so the sorted result below cannot come from the order of creation.
  for (const char* name : {"zeta", "Alpha", "beta"}) RegCloseKey(Create(key, name));
  ASSERT_EQ(SetText(key, "CurrentUser", "default"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "Another", "x"), ERROR_SUCCESS);

  std::vector<std::string> names;
  char name[64];
  DWORD size = sizeof name;
  // The size goes in as the buffer's capacity and comes out as the name's length without the zero
  // byte. It must be reset on each round, or after "beta" the call would be told that 4 bytes are
  // available.
  for (DWORD i = 0; RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, size = sizeof name) {
    EXPECT_EQ(size, std::strlen(name));
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  size = 5;  // "Alpha" needs 6 bytes with its zero byte
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  names.clear();
  BYTE data[32];
  DWORD type = 0, data_size = sizeof data;
  // Both sizes are reset inside the arguments, for the same reason as above. Unlike sub-keys,
  // values come in the order they were set, so CurrentUser stays ahead of Another.
  for (DWORD i = 0; RegEnumValueA(key, i, name, &(size = sizeof name), nullptr, &type, data,
                                  &(data_size = sizeof data)) == ERROR_SUCCESS;
       ++i) {
    names.emplace_back(name);
    EXPECT_EQ(type, REG_SZ);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CurrentUser", "Another"}));
  size = sizeof name;
  // Two values have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(RegEnumValueA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletesValuesAndLeafKeys) {
  HKEY saved = Create(HKEY_CURRENT_USER, "Software\\Meridia\\Pagekeep\\Proxy Information\\Internet Explorer");
  ASSERT_EQ(SetText(saved, "ProxyServer", "http=proxy:80"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(saved, "proxyserver"), ERROR_SUCCESS);
  // The deletion above used another case, so this spelling must be gone as well.
  EXPECT_EQ(RegDeleteValueA(saved, "ProxyServer"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryText(saved, "ProxyServer"), "<missing>");

  HKEY info = Create(HKEY_CURRENT_USER, "Software\\Meridia\\Pagekeep\\Proxy Information");
  // Deleting does not take a whole tree along: a key must have lost its sub-keys first.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Meridia"), ERROR_ACCESS_DENIED);  // has sub-keys
  ASSERT_EQ(RegDeleteKeyA(info, "Internet Explorer"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(info, "Internet Explorer"), ERROR_FILE_NOT_FOUND);
  // The handle of the deleted key now answers that its key is gone.
  EXPECT_EQ(SetText(saved, "ProxyServer", "x"), ERROR_KEY_DELETED);
  EXPECT_EQ(QueryText(saved, "ProxyServer"), "<missing>");
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegFlushKey(info), ERROR_SUCCESS);
  RegCloseKey(saved);
  RegCloseKey(info);
}

TEST_F(RegistryTest, MalformedHiveIsNeitherReadNorOverwritten) {
  const std::string path = dir_.path() + "/HKEY_CURRENT_USER.reg";
  // The third line is broken because zz is no hexadecimal byte. The key opened below stands in the
  // well-formed lines before it, which shows that one bad line makes the whole hive unreadable.
  const std::string damaged = "[Software\\Meridia]\n\"DashboardState\"=\"1\"\n\"Broken\"=hex:zz\n";
  // The temporary stream is closed at the end of this statement, so the text is complete on disk
  // before the registry reads it.
  std::ofstream(path) << damaged;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Meridia", 0, KEY_READ, &key), ERROR_BADDB);
  // A change has to load the hive first, so creating a key or setting a value fails in the same
  // way as opening one, and nothing is stored.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(SetText(HKEY_CURRENT_USER, "Root", "x"), ERROR_BADDB);
  EXPECT_EQ(ReadFile(path), damaged);
  // The other hive is not affected.
  EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "Root", "x"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, FolderComesFromTheEnvironment) {
  EXPECT_EQ(RegistryDir(), dir_.path());
  const char* saved_xdg = getenv("XDG_CONFIG_HOME");
  // Copied because the pointer from getenv may no longer hold the old text once setenv has run;
  // afterwards the pointer serves just to tell set from unset.
  const std::string restore = saved_xdg != nullptr ? saved_xdg : "";
  // This variable takes precedence, so it must be out of the way before the other sources can be
  // seen.
  unsetenv("KRO_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(RegistryDir(), "/somewhere/config/kro/registry");
  EXPECT_EQ(HiveFilePath(Hive::kLocalMachine), "/somewhere/config/kro/registry/HKEY_LOCAL_MACHINE.reg");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  // Gives HOME a value if it has none, so the expected path below can be built from it.
  setenv("HOME", getenv("HOME") != nullptr ? getenv("HOME") : "/home/x", 1);
  EXPECT_EQ(RegistryDir(), std::string(getenv("HOME")) + "/.config/kro/registry");
  if (saved_xdg != nullptr) {
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // Puts the fixture's folder back in force before the fixture is torn down.
  setenv("KRO_REGISTRY_DIR", dir_.path().c_str(), 1);
}

// Processes that change values of one key at the same time lose none of them.
TEST_F(RegistryTest, ConcurrentProcessesLoseNoWrite) {
  // Four processes with 30 values each make 120 changes to one hive file. If two of them loaded
  // the same state, the later rename would drop the other's value.
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 30;
  // The key is made before the fork, so the children just open it and compete on setting values.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Shared");
  RegCloseKey(key);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY k = nullptr;
      int failures = 0;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
        _exit(2);
      for (int i = 0; i < kValuesEach; ++i) {
        const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
        // The value tells who wrote it: process 2 writes 2007 as its value 7.
        const DWORD value = static_cast<DWORD>(p * 1000 + i);
        if (RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
            ERROR_SUCCESS) {
          ++failures;
        }
      }
      // The child leaves through _exit, so it neither runs the rest of the test nor flushes output
      // buffers copied from the parent. Status 2 means the key could not be opened, 1 that a value
      // could not be set.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Each child must have ended before the hive is read back, or values still being written would
  // look lost.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      DWORD value = 0, size = 4;
      ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(value, static_cast<DWORD>(p * 1000 + i));
    }
  }
  RegCloseKey(key);
}

// A writer that dies while writing leaves the old hive whole and readable.
TEST_F(RegistryTest, CrashMidWriteLeavesTheOldHive) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Tarrow International\\Scrivane\\Settings");
  ASSERT_EQ(SetText(key, "VRuler", "1"), ERROR_SUCCESS);
  const std::string path = dir_.path() + "/HKEY_CURRENT_USER.reg";
  const std::string before = ReadFile(path);

  // Stage 1 dies with half of the temporary file written, stage 2 with a complete one that has not
  // been renamed. In both cases the hive file itself is still the old one.
  for (int stage : {1, 2}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The hook is a plain function pointer, so the lambda may capture nothing; a static variable
      // can be used without capture.
      static int crash_stage;
      crash_stage = stage;
      // Set after the fork, so the hook exists in the child's memory and the parent's later writes
      // run without it.
      SetHiveWriteHookForTesting([](int reached) {
        // Ends the process at once, with no clean-up: the temporary file stays behind, and the
        // system drops the lock along with the descriptor.
        if (reached == crash_stage) _exit(42);
      });
      SetText(key, "VRuler", "0");
      // Reached when the hook did not fire; status 0 then fails the check for 42 below.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "stage " << stage;
    EXPECT_EQ(ReadFile(path), before) << "stage " << stage;
    // Also shows that the dead writer's lock and its leftover file do not hinder a reader.
    EXPECT_EQ(QueryText(key, "VRuler"), "1") << "stage " << stage;
  }
  // The next writer replaces the temporary file left behind.
  ASSERT_EQ(SetText(key, "VRuler", "0"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(key, "VRuler"), "0");
  RegCloseKey(key);
}

// A change the hive could not hold is refused before anything is written:
// too deep a key, or a hive too large to be read back. Every setting stays.
TEST_F(RegistryTest, ChangesThatWouldBreakTheHiveAreRefused) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Keep");
  ASSERT_EQ(SetText(key, "Kept", "yes"), ERROR_SUCCESS);
  // 9000 components, far beyond the 512 levels allowed.
  std::string path = "Deep";
  for (int i = 1; i < 9000; ++i) path += "\\Deep";
  HKEY deep = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &deep, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(deep, nullptr);
  // A key below an open key counts its whole depth.
  HKEY half = Create(HKEY_CURRENT_USER, path.substr(0, 5 * 300 - 1).c_str());
  EXPECT_EQ(RegCreateKeyExA(half, path.substr(0, 5 * 300 - 1).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &deep, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(half);
  const std::string file = HiveFilePath(Hive::kCurrentUser);
  // Taken after the keys above were created, since those changes did alter the file.
  const std::string before = ReadFile(file);

  // The raw bytes, 23 MiB, would be under the 64 MiB limit; it is their text form, two digits and
  // a comma for each byte, that goes over it.
  const std::string big(23 << 20, '\x5a');  // 69 MB as hexadecimal text
  EXPECT_EQ(RegSetValueExA(key, "Big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()),
                           static_cast<DWORD>(big.size())),
            ERROR_CANTWRITE);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(QueryText(key, "Kept"), "yes");
  // The refused value was set in a tree that lived for that one call, so the next query reads the
  // unchanged file and does not find it.
  EXPECT_EQ(RegQueryValueExA(key, "Big", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\Keep");
  EXPECT_EQ(QueryText(again, "Kept"), "yes");
  RegCloseKey(again);
}

}  // namespace
}  // namespace kro::win
