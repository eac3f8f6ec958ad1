// A small stand-in for the program's host service, for the core's tests: it
// keeps the two per-document memory blocks of operation 0 in a TestDocument
// and records every call. It installs itself in core variable 10 while alive.
#ifndef CORE_TESTING_RECORDING_HOST_H_
#define CORE_TESTING_RECORDING_HOST_H_

#include <cstdint>
#include <vector>

namespace kro::testing {

// What the core sees as a document: opaque, passed back to the host.
struct TestDocument {
  void* blocks[2] = {nullptr, nullptr};  // size-prefixed blocks of operation 0
};

struct HostCallRecord {
  void* target;
  int32_t operation;
  intptr_t a;
  intptr_t b;
};

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Every call, oldest first.
  std::vector<HostCallRecord> calls;
  // When set, operation 0 refuses to allocate (answers 0).
  bool refuse_blocks = false;

 private:
  static intptr_t Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
  intptr_t previous_;
};

}  // namespace kro::testing

#endif  // CORE_TESTING_RECORDING_HOST_H_
