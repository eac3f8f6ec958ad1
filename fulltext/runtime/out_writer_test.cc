/*
 * Drives the writers against real files and compares the bytes left on disk. The fixture adds a
 * scratch directory to the task that TaskTest sets up; tests open a writer there through gsv, put
 * text, and read the file back with Read before or after the close. Counting the files in that
 * directory shows whether a temporary was left behind. The last two tests cover a failed open and
 * two display channels that share one writer.
 */
#include "fulltext/runtime/out_writer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

class OutWriterTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The process id and the test's name keep runs side by side from sharing a directory.
    dir = fs::temp_directory_path() / ("ftq_out_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    TaskTest::TearDown();
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(OutWriterTest, WritesLinesAndReplacesTheFileOnClose) {
  fs::path file = dir / "out.txt";
  std::ofstream(file) << "old contents\n";
  OutWriter* w = nullptr;
  ASSERT_EQ(IO_openout(gsv, &w, file.c_str(), 0), 0);
  EXPECT_EQ(Read(file), "old contents\n");  // untouched until the close
  EXPECT_EQ(OUT_puts(gsv, w, "first"), 0);
  // OUT_putline adds no line end to text that lacks one, so the printf output continues the same
  // line: "no line end 7-x".
  EXPECT_EQ(OUT_putline(gsv, w, "no line end "), 0);
  EXPECT_EQ(OUT_printf(gsv, w, "%d-%s\n", 7, "x"), 0);
  // Asks for 40 blanks and gets 32, the cap of one call.
  EXPECT_EQ(OUT_spaces(gsv, w, 40), 0);
  EXPECT_EQ(OUT_puts(gsv, w, nullptr), 0);
  // 300 letters and a line end come out as 255 letters and a line end.
  std::string long_line(300, 'a');
  long_line += '\n';
  EXPECT_EQ(OUT_putline(gsv, w, long_line.c_str()), 0);
  EXPECT_EQ(OUT_close(gsv, w), 0);
  std::string want = "first\nno line end 7-x\n" + std::string(32, ' ') + "\n" + std::string(255, 'a') + "\n";
  EXPECT_EQ(Read(file), want);
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary left behind
}

TEST_F(OutWriterTest, AppendsWithLineHeads) {
  fs::path file = dir / "log.txt";
  std::ofstream(file) << "line0\n";
  OutWriter* w = nullptr;
  ASSERT_EQ(IO_openout(gsv, &w, file.c_str(), kOutAppend | kOutLineHead), 0);
  // The write position starts at the old length: "line0" and its line end are 6 bytes.
  EXPECT_EQ(w->position, 6);
  OUT_puts(gsv, w, "one");
  OUT_puts(gsv, w, "two");
  EXPECT_EQ(OUT_close(gsv, w), 0);
  std::string text = Read(file);
  EXPECT_EQ(text.rfind("line0\n", 0), 0u);
  EXPECT_NE(text.find("): one\n"), std::string::npos);
  EXPECT_NE(text.find("): two\n"), std::string::npos);
}

// A log (flags 6) is truncated and written in place: each line is in the file
// under its own name as soon as it is put, with no close needed.
TEST_F(OutWriterTest, ASyncedLogHoldsEveryLineBeforeItCloses) {
  fs::path file = dir / "session.log";
  std::ofstream(file) << "an older session\n";
  OutWriter* w = nullptr;
  ASSERT_EQ(IO_openout(gsv, &w, file.c_str(), kOutSync | kOutLineHead), 0);
  EXPECT_EQ(Read(file), "");
  OUT_puts(gsv, w, "first");
  EXPECT_NE(Read(file).find("): first\n"), std::string::npos);
  OUT_puts(gsv, w, "second");
  EXPECT_NE(Read(file).find("): second\n"), std::string::npos);
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary beside it
  EXPECT_EQ(OUT_close(gsv, w), 0);
}

TEST_F(OutWriterTest, OpenFailurePostsThePath) {
  // A non-null start value makes the null check below prove that a failed open stores null.
  OutWriter* w = reinterpret_cast<OutWriter*>(1);
  std::string bad = (dir / "missing" / "x.txt").string();
  EXPECT_EQ(IO_openout(gsv, &w, bad.c_str(), 0), -2);
  EXPECT_EQ(w, nullptr);
  EXPECT_TRUE(Posted(kMsgOutOpen));
}

TEST_F(OutWriterTest, DisplayChannelsUseTheirWriters) {
  fs::path file = dir / "display.txt";
  OutWriter* w = nullptr;
  ASSERT_EQ(IO_openout(gsv, &w, file.c_str(), kOutAppend), 0);
  gsv->display[0] = gsv->display[2] = w;  // one writer on two channels
  EXPECT_EQ(MSG_display(gsv, "hello\n", 1), 0);
  EXPECT_EQ(MSG_displaychan(gsv, 3, "n=%d\n", 3), 0);
  // Slots 0 and 2 hold the same pointer and OUT_close frees its writer, so closing once per slot
  // would free it twice.
  OUT_displayrelease(gsv);  // closes it once
  EXPECT_EQ(gsv->display[0], nullptr);
  EXPECT_EQ(gsv->display[2], nullptr);
  EXPECT_EQ(Read(file), "hello\nn=3\n");
}

}  // namespace
