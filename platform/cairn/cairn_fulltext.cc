#include "platform/cairn/cairn_fulltext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/note_store.h"

namespace cairn {

Database::~Database() {
  if (ft_section_fd >= 0) ::close(ft_section_fd);
  if (ft_index_fd >= 0) ::close(ft_index_fd);
  sqlite3_close_v2(db);
}

}  // namespace cairn

namespace {

int OpenLockFile(const cairn::Database& d, const char* suffix) {
  std::string path = d.expanded + suffix;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

// Index runs in progress on the database in all processes, seen from a
// handle: its own run, plus one when any other open file description holds
// the run lock. flock locks belong to open file descriptions, so another
// handle of this process counts as another run, as it should.
uint32_t RunsInProgress(cairn::Database& d) {
  uint32_t runs = d.ft_index_fd >= 0 ? 1 : 0;
  int fd = OpenLockFile(d, "-ftindex");
  if (fd < 0) return runs;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else {
    // Someone holds it: us alone when we run, else another run.
    if (d.ft_index_fd < 0) ++runs;
  }
  ::close(fd);
  return runs;
}

}  // namespace

CairnStatus CairnDbFullTextControl(CairnDbHandle db, uint16_t code, uint32_t /*reserved*/, uint32_t* value) {
  cairn::Database* d = cairn::Databases().Get(db);
  if (!d) return CAIRN_ERR_BAD_HANDLE;
  switch (code) {
    case CAIRN_FT_CHECK:
    case CAIRN_FT_TOUCH:
    case 5:
    case 6:
      return CAIRN_NOERROR;
    case CAIRN_FT_BEGIN: {
      if (d->ft_section_fd >= 0) return CAIRN_NOERROR;
      int fd = OpenLockFile(*d, "-ftlock");
      if (fd < 0) return CAIRN_ERR_FILE_IO;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CAIRN_DB_BUSY_MS);
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::close(fd);
          return CAIRN_ERR_DB_BUSY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      d->ft_section_fd = fd;
      return CAIRN_NOERROR;
    }
    case CAIRN_FT_END:
      if (d->ft_section_fd >= 0) {
        ::close(d->ft_section_fd);  // closing drops the lock
        d->ft_section_fd = -1;
      }
      return CAIRN_NOERROR;
    case CAIRN_FT_INDEXERS: {
      if (!value) return CAIRN_ERR_BAD_ARGUMENT;
      if (d->ft_index_fd < 0) {
        uint32_t others = RunsInProgress(*d);
        int fd = OpenLockFile(*d, "-ftindex");
        if (fd < 0) return CAIRN_ERR_FILE_IO;
        // Shared, so that several runs can register and count one another.
        ::flock(fd, LOCK_SH);
        d->ft_index_fd = fd;
        *value = others + 1;
        return CAIRN_NOERROR;
      }
      *value = RunsInProgress(*d);
      return CAIRN_NOERROR;
    }
    case CAIRN_FT_DONE:
      if (d->ft_index_fd >= 0) {
        ::close(d->ft_index_fd);
        d->ft_index_fd = -1;
      }
      return CAIRN_NOERROR;
    case CAIRN_FT_USERS:
      if (!value) return CAIRN_ERR_BAD_ARGUMENT;
      *value = RunsInProgress(*d);
      return CAIRN_NOERROR;
    case CAIRN_FT_BATCH:
      if (!value) return CAIRN_ERR_BAD_ARGUMENT;
      *value = 0;
      return CAIRN_NOERROR;
    default:
      return CAIRN_ERR_BAD_ARGUMENT;
  }
}

int CairnDbIsCatalog(CairnDbHandle db) {
  uint16_t mode = 0;
  return STODbModeGet(db, &mode) == 0 && mode == CAIRN_DB_MODE_CATALOG ? 1 : 0;
}
