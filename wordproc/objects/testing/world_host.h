// A host service for tests of code that works on a DocWorld: it stands in
// front of the core's recording host (core/testing/recording_host.h) and
// answers the operations that need the world itself:
//  - 0: the two per-document blocks, kept in the world's host_blocks;
//  - 9: the requester, handed to a hook (the program's requester service in
//    the shell's tests), answered 0 without one;
//  - 1: a catalogue opened or closed, handed to a hook (the program's
//    catalogue service in the shell's tests), recorded without one;
//  - 10: query 1 (page count) and 2 (page record) from the world's pages.
// Every other operation goes to the recording host, which records it and
// answers the chunk and catalogue operations (12 and 19).
#ifndef WORDPROC_OBJECTS_TESTING_WORLD_HOST_H_
#define WORDPROC_OBJECTS_TESTING_WORLD_HOST_H_

#include <cstdint>
#include <memory>

#include "core/testing/recording_host.h"

namespace scrivane::testing {

// Host operation 9 with its first four further arguments.
typedef intptr_t (*RequesterHook)(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t text,
                                  intptr_t choices, intptr_t first, intptr_t second);

// Host operation 1: a = out handle, b = message count, c = name.
typedef intptr_t (*CatalogueHook)(intptr_t handle, intptr_t count, intptr_t name);

class WorldHost {
 public:
  WorldHost();
  ~WorldHost();
  WorldHost(const WorldHost&) = delete;
  WorldHost& operator=(const WorldHost&) = delete;

  kro::testing::RecordingHost& recording() { return *recording_; }
  RequesterHook requester = nullptr;
  CatalogueHook catalogue = nullptr;
  int requests = 0;  // operation 9 calls

 private:
  static intptr_t Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
  std::unique_ptr<kro::testing::RecordingHost> recording_;
  intptr_t previous_;
  intptr_t recording_service_;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_OBJECTS_TESTING_WORLD_HOST_H_
