// Request files written by other processes: the input is one file of the
// work folder, read by the queue scan twice (an unfinished file is withheld,
// then moved to the morgue). Whatever it holds, the requests taken from it
// must survive a trip through the log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fuzz/fulltext/work_fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static WorkFuzzSetup* s = WorkFuzzMake(gsv, "/tmp/work_file_fuzz_XXXXXX");
  if (s == nullptr) return 0;
  Coll* c = s->coll;
  std::error_code ec;
  for (const char* d : {"/c/work", "/c/morgue"}) {
    for (const auto& e : std::filesystem::directory_iterator(s->dir + d, ec))
      std::filesystem::remove(e.path(), ec);
  }
  if (!WriteFuzzInput(s->dir + "/c/work/t0000001.wrk", data, size)) return 0;
  TransLog log{};
  for (int pass = 0; pass < 2; pass++) {
    TransLogReset(&log);
    if (WorkQueueScan(gsv, c, &log) != 0) break;
  }
  std::string text;
  if (TransLogText(gsv, &log, &text) == 0) {
    const std::string back = s->dir + "/c/trans/fuzz.trn";
    FILE* f = std::fopen(back.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      const int fd = open(back.c_str(), O_RDONLY);
      TransLog again{};
      const int rc = TransLogRead(c, fd, &again, 0);
      TransFileClose(gsv, fd);
      // Every request the scan accepted reads back from the log it made.
      if (rc != 0 || again.pending_count != log.pending_count) std::abort();
      TransLogFree(&again);
    }
  }
  TransLogFree(&log);
  return 0;
}
