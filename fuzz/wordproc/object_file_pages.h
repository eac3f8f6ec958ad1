// A small page host for the object file fuzz targets: a right master and up
// to a bound of numbered pages, appended as the reader places objects on
// them. The chunk operations go through the program's host service.
#ifndef FUZZ_WORDPROC_OBJECT_FILE_PAGES_H_
#define FUZZ_WORDPROC_OBJECT_FILE_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/objects.h"

namespace fuzz {

struct Pages {
  KROPage master;
  std::vector<KROPage*> pages;
};

// Installs the host service that answers for the current Pages. At most
// max_pages numbered pages are made; placed, when given, is called with each
// object once it stands on its page, and its answer is the host's answer.
void InstallPagesHost(int max_pages, intptr_t (*placed)(Object*) = nullptr);

// The pages of one input: made current while it lives, every object and
// page freed again when it ends.
class ScopedPages {
 public:
  ScopedPages();
  ~ScopedPages();
  ScopedPages(const ScopedPages&) = delete;
  ScopedPages& operator=(const ScopedPages&) = delete;

  Pages& pages() { return pages_; }

  // Reads data as a chunk file whose top FORM is the object file group.
  void Load(const uint8_t* data, size_t size);

 private:
  Pages pages_;
};

}  // namespace fuzz

#endif  // FUZZ_WORDPROC_OBJECT_FILE_PAGES_H_
