// Work logs damaged by someone else: the input is read as data.trn. A log
// that reads must write back to a text that reads to the same state.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fulltext/collection/work_log.h"
#include "fuzz/fulltext/work_fuzz_setup.h"

namespace {

int ReadFrom(Coll* c, const std::string& path, TransLog* log) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -2;
  const int rc = TransLogRead(c, fd, log, 0);
  TransFileClose(c->task, fd);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static WorkFuzzSetup* s = WorkFuzzMake(gsv, "/tmp/work_log_fuzz_XXXXXX");
  if (s == nullptr) return 0;
  const std::string path = s->dir + "/c/trans/fuzz.trn";
  if (!WriteFuzzInput(path, data, size)) return 0;
  TransLog log{};
  if (ReadFrom(s->coll, path, &log) == 0) {
    std::string text;
    if (TransLogText(gsv, &log, &text) != 0) std::abort();
    WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    TransLog again{};
    if (ReadFrom(s->coll, path, &again) != 0 || again.pending_count != log.pending_count) std::abort();
    int n1 = 0;
    int n2 = 0;
    for (TransNode* t = log.trans; t != nullptr; t = t->next) n1++;
    for (TransNode* t = again.trans; t != nullptr; t = t->next) n2++;
    if (n1 != n2) std::abort();
    TransLogFree(&again);
  }
  TransLogFree(&log);
  return 0;
}
