// Helpers for the tests of the Win32 layer.
#ifndef PLATFORM_WIN_TESTUTIL_H_
#define PLATFORM_WIN_TESTUTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kro::win::testing {

// A fresh temporary folder, removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kro_win_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the registry at a fresh temporary folder for the life of the object.
class ScopedRegistryDir {
 public:
  ScopedRegistryDir() { setenv("KRO_REGISTRY_DIR", dir_.path().c_str(), 1); }
  ScopedRegistryDir(const ScopedRegistryDir&) = delete;
  ScopedRegistryDir& operator=(const ScopedRegistryDir&) = delete;
  ~ScopedRegistryDir() { unsetenv("KRO_REGISTRY_DIR"); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace kro::win::testing

#endif  // PLATFORM_WIN_TESTUTIL_H_
