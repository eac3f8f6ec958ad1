// Test helper: a work-test collection that the session's service step can
// run: default styles, the document readers, the collection lock's session
// services, additions and deletions allowed and no waits between checks.
#ifndef FULLTEXT_PROVIDER_SERVICED_WORK_TEST_UTIL_H_
#define FULLTEXT_PROVIDER_SERVICED_WORK_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <filesystem>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/session.h"

// Undoes a fixture's own services and hooks: what the engine interface had
// installed for the process before (`previous`) is put back, since later
// sessions of the same process need it; without it they are cleared.
inline void RestoreEngineServices(const SessionServices* previous) {
  ENG_setservices(previous);
  if (previous != nullptr) {
    DocReaderInstall(nullptr);
  } else {
    WexSetStyleHooks(nullptr);
    PartIndexSetHook(nullptr);
  }
}

class ServicedWorkTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    ASSERT_EQ(StyleDefaults(gsv), 0);
    DocReaderInstall(nullptr);
    previous_services = ENG_getservices();
    CollLockFillSessionServices(&services);
    ENG_setservices(&services);
    c->service_mode = kWorkAllowAdd | kWorkAllowDelete;
    c->eng.check_interval = 0;
    c->eng.service_interval = 0;
    std::filesystem::create_directories(Path("c/in"));
  }

  SessionServices services{};
  const SessionServices* previous_services = nullptr;
};

#endif  // FULLTEXT_PROVIDER_SERVICED_WORK_TEST_UTIL_H_
