// Test helper: what of a file the page cache holds, and dropping files from
// it, for tests of reads that must find their bytes out of memory.
#ifndef FULLTEXT_RUNTIME_PAGE_CACHE_TEST_UTIL_H_
#define FULLTEXT_RUNTIME_PAGE_CACHE_TEST_UTIL_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The pages of a file from `from` on in the page cache.
inline int64_t ResidentPages(const std::string& path, int64_t from) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  fstat(fd, &st);
  const auto size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((size + page - 1) / page);
  mincore(map, size, pages.data());
  munmap(map, size);
  int64_t n = 0;
  for (size_t p = static_cast<size_t>(from) / page; p < pages.size(); p++) n += pages[p] & 1;
  return n;
}

// The pages of a file in [from, to) in the page cache.
inline int64_t ResidentBetween(const std::string& path, int64_t from, int64_t to) {
  return ResidentPages(path, from) - ResidentPages(path, to);
}

inline void DropFromCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Whether the system answers what of a file the page cache holds
// (cachestat), as a probe asks it.
inline bool PageCacheCanBeAsked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct {
    uint64_t off, len;
  } range{0, 4096};
  uint64_t stat[5] = {};
  const bool asked = fd >= 0 && syscall(451, fd, &range, stat, 0) == 0;
  if (fd >= 0) close(fd);
  return asked;
}

// Drops every file under `folder` from the page cache.
inline void DropFolderFromCache(const std::string& folder) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) DropFromCache(e.path().string());
  }
}

#endif  // FULLTEXT_RUNTIME_PAGE_CACHE_TEST_UTIL_H_
