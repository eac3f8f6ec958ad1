// The shell's tests link the core statically: it is started once for the
// whole program, as loading the core library starts it for the program; the
// dialogs reach the document's lists as they do in the program.
#include <gtest/gtest.h>

#include "core/core_startup.h"
#include "wordproc/app/program_commands.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(kro::CoreStartup(), 0);
    scrivane::DialogRecordCallsInstall();
  }
  void TearDown() override { kro::CoreShutdown(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
