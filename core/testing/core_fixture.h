// A fixture for tests of the core: starts the core before each test, shuts it
// down after it and checks that nothing the core allocated is left over.
#ifndef CORE_TESTING_CORE_FIXTURE_H_
#define CORE_TESTING_CORE_FIXTURE_H_

#include <gtest/gtest.h>

#include "core/core_startup.h"
#include "core/definitions.h"
#include "core/error_state.h"
#include "core/memory.h"
#include "core/tag_list.h"

namespace kro::testing {

// Data words of variadic tag lists: pointers and message functions.
template <typename T>
TagData D(T* p) {
  return reinterpret_cast<TagData>(p);
}
inline TagData F(MsgFunc f) { return reinterpret_cast<TagData>(f); }

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = MemLiveBlocks();
    ASSERT_EQ(CoreStartup(), 0);
    ErrClear();
  }
  void TearDown() override {
    MemFailAt(0);
    CoreShutdown();
    ErrClear();
    EXPECT_EQ(MemLiveBlocks(), live_) << "blocks left allocated";
  }

  // The pending error code and its text.
  static std::pair<int32_t, std::string> Error() {
    char text[kErrTextBytes];
    int32_t code = ErrGetText(text, sizeof text);
    return {code, text};
  }

 private:
  long live_ = 0;
};

}  // namespace kro::testing

#endif  // CORE_TESTING_CORE_FIXTURE_H_
