// A small stand-in for the program's host and view services, for the core's
// tests. It installs itself in core variables 10 and 0 while alive, records
// every call, and answers the operations the core calls:
//  - host 0: the two per-document memory blocks, kept in a TestDocument;
//  - host 7: a command's state bits, as the program's requester service sets
//    them (disabled, checked; changed when watched);
//  - host 10: page queries over the TestDocument's pages;
//  - host 12: chunk reads and writes into an in-memory byte buffer;
//  - host 19: texts of the core catalogue (the program's own texts for the
//    numbers the core asks for);
//  - host 21: the Undo menu text;
//  - view 1-18: recorded; 7 and 8 answer the handle hit test and square.
#ifndef CORE_TESTING_RECORDING_HOST_H_
#define CORE_TESTING_RECORDING_HOST_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/grect.h"
#include "core/slist.h"

namespace kro::testing {

// A page as the program keeps it: the core walks its object list.
struct TestPage {
  SListNode node{};
  SList objects{};
  SList selected{};
  TestPage() {
    SListNew(&objects);
    SListNew(&selected);
  }
};

// What the core sees as a document: opaque, passed back to the host.
struct TestDocument {
  void* blocks[2] = {nullptr, nullptr};  // size-prefixed blocks of operation 0
  std::vector<TestPage*> pages;          // page 0 first
  GRect page_rect{0, 0, 612000, 792000};
};

struct HostCallRecord {
  void* target;
  int32_t operation;
  intptr_t a;
  intptr_t b;
};

struct ViewCallRecord {
  void* object;
  int32_t operation;
  intptr_t a;
  intptr_t b;
  GRect rect;  // a copy of the rectangle of operations 1, 13 and 16
};

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Every call, oldest first.
  std::vector<HostCallRecord> calls;
  std::vector<ViewCallRecord> view_calls;
  // When set, operation 0 refuses to allocate (answers 0).
  bool refuse_blocks = false;
  // Texts of the core catalogue by number (operation 19); filled with the
  // program's texts for the unit suffixes and the decimal point.
  std::map<int32_t, std::string> catalogue;
  // The last Undo menu text (operation 21), and how often it was passed.
  std::string undo_text;
  int undo_text_calls = 0;
  // The chunk data written (operation 12, sub-operation 7) and the data read
  // from (sub-operation 6, from read_pos on). A read past the end fails (1).
  std::vector<uint8_t> chunk;
  size_t read_pos = 0;
  // Number of host (view) calls with that operation.
  int Count(int32_t operation) const;
  int ViewCount(int32_t operation) const;

 private:
  static intptr_t Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
  static intptr_t View(void* object, int32_t operation, intptr_t a, intptr_t b);
  intptr_t previous_;
  intptr_t previous_view_;
};

}  // namespace kro::testing

#endif  // CORE_TESTING_RECORDING_HOST_H_
