/*
 * Checks that the service table is complete and usable by a driver. One test looks at the raw
 * slots; the other takes a file through its whole life using the table's file entries. Each run
 * works in a folder named after the process id.
 */
#include "fulltext/runtime/service_table.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

class ServiceTableTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    dir = fs::temp_directory_path() / ("ftq_utl_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    TaskTest::TearDown();
  }
  fs::path dir;
};

TEST_F(ServiceTableTest, EverySlotIsFilled) {
  const UtlFncs* utl = ENG_utlfncs();
  ASSERT_EQ(utl, gsv->utl);
  static_assert(sizeof(UtlFncs) == 28 * sizeof(void*));
  // Copying the table into an array lets a loop visit the slots; the size check above guarantees
  // 28 pointers without padding.
  void* slots[28];
  std::memcpy(slots, utl, sizeof slots);
  for (int i = 0; i < 28; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

// A driver works a file through the table alone.
TEST_F(ServiceTableTest, ADriverWorksAFileThroughTheFileSlots) {
  const UtlFncs* utl = gsv->utl;
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  FioHandle h = utl->io_fopen(gsv, a.c_str(), kFioCreate);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(utl->io_fwrite(gsv, h, "hello world", 11), 11);
  EXPECT_EQ(utl->io_fsync(gsv, h), 0);
  EXPECT_EQ(utl->io_fsize(gsv, h), 11);
  // Offset 6 skips "hello ", so the five bytes read next are "world".
  EXPECT_EQ(utl->io_fseek(gsv, h, 6, 0), 6);
  // The zeroed buffer supplies the NUL that the read does not write.
  char text[8] = {};
  EXPECT_EQ(utl->io_fread(gsv, h, text, 5), 5);
  EXPECT_STREQ(text, "world");
  EXPECT_EQ(utl->io_fclose(gsv, h), 0);
  EXPECT_EQ(utl->io_rename(gsv, a.c_str(), b.c_str()), 0);
  EXPECT_EQ(utl->io_exists(gsv, a.c_str()), 0);
  EXPECT_EQ(utl->io_exists(gsv, b.c_str()), 1);
  EXPECT_EQ(utl->io_remove(gsv, b.c_str(), 1), 0);
  EXPECT_FALSE(fs::exists(b));
}

}  // namespace
