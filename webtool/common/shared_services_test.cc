#include "webtool/common/shared_services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace webtool {
namespace {

namespace fs = std::filesystem;

class InTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/webtool_shared_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
  fs::path old_;
};

using StatusFileTest = InTempFolder;

TEST_F(StatusFileTest, WritesOneLineInPlace) {
  fs::create_directory("htmdata");
  const struct {
    const char* text;
    StatusStyle style;
    const char* stored;
  } cases[] = {
      {"Fetched 3 pages\nfrom a", StatusStyle::kServer, "Fetched 3 pages from a"},
      {"say \"hi\"\r\nnow", StatusStyle::kServer, "say \"hi\"\r now"},
      {"say \"hi\"\r\nnow", StatusStyle::kJobRunner, "say ''hi'' now"},
      {" ", StatusStyle::kServer, " "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(status_file_write(c.text, c.style));
    EXPECT_EQ(Read(kStatusFile), c.stored) << c.text;
  }
  // Only the status file is left: the temporary file was renamed into place.
  EXPECT_EQ(std::distance(fs::directory_iterator("htmdata"), fs::directory_iterator()), 1);
}

TEST_F(StatusFileTest, MissingFolderWritesNothing) {
  EXPECT_FALSE(status_file_write("text"));
  EXPECT_FALSE(fs::exists(kStatusFile));
}

TEST_F(StatusFileTest, ThrottledWritesNeverLoseTheLatestText) {
  fs::create_directory("htmdata");
  set_status_file_interval_ms(60000);
  // A direct write starts the interval; quick texts after it are held back,
  // each replacing the one before, and the flush writes the newest.
  ASSERT_TRUE(status_file_write("start"));
  for (const char* text : {"page 1", "page 2", "page \"3\""}) {
    ASSERT_TRUE(status_file_write_throttled(text, StatusStyle::kJobRunner));
  }
  EXPECT_EQ(Read(kStatusFile), "start");
  ASSERT_TRUE(status_file_flush());
  EXPECT_EQ(Read(kStatusFile), "page ''3''");
  // A direct write supersedes a held text: a later flush keeps it.
  ASSERT_TRUE(status_file_write_throttled("page 4"));
  ASSERT_TRUE(status_file_write("final"));
  ASSERT_TRUE(status_file_flush());
  EXPECT_EQ(Read(kStatusFile), "final");
  // Without an interval every text is written at once.
  set_status_file_interval_ms(0);
  ASSERT_TRUE(status_file_write_throttled("page 5"));
  EXPECT_EQ(Read(kStatusFile), "page 5");
  set_status_file_interval_ms(500);
}

using SmallFileTest = InTempFolder;

TEST_F(SmallFileTest, TakesUpToTheLimit) {
  for (long size : {0L, 1L, kSmallFileLimit, kSmallFileLimit + 1}) {
    std::string content(static_cast<size_t>(size), 'x');
    if (size > 0) content[0] = '\0';  // binary content comes back whole
    std::ofstream("file", std::ios::binary) << content;
    FILE* file = std::fopen("file", "rb");
    ASSERT_NE(file, nullptr);
    std::fgetc(file);  // read from the start whatever the position
    const auto text = read_small_file(file);
    std::fclose(file);
    if (size > kSmallFileLimit) {
      EXPECT_FALSE(text.has_value());
    } else {
      ASSERT_TRUE(text.has_value()) << size;
      EXPECT_EQ(*text, content);
    }
  }
  EXPECT_FALSE(read_small_file(nullptr).has_value());
}

TEST(FindNoCase, FirstForwardLastBackward) {
  const struct {
    char direction;
    const char* text;
    const char* pattern;
    size_t at;
  } cases[] = {
      {'<', "a HREF x href", "href", 2},
      {'>', "a HREF x href", "HREF", 9},
      {'<', "abc", "abcd", std::string_view::npos},
      {'>', "abc", "", std::string_view::npos},
      {'<', "", "a", std::string_view::npos},
      {'x', "xAbyab", "aB", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_nocase(c.direction, c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
  }
}

TEST(TextInPlace, RemovesAndLowers) {
  std::string text = "A_B_C__";
  remove_char(text, '_');
  EXPECT_EQ(text, "ABC");
  lowercase_in_place(text);
  EXPECT_EQ(text, "abc");
}

// A job runner that holds the mutex keeps a second process from its work.
TEST_F(InTempFolder, MutexLostAfterShortWaitAndRegainedWhenFree) {
  setenv("KRO_MUTEX_DIR", (dir_ / "mutex").c_str(), 1);
  // The holder lets go when the pipe closes: once the second process has
  // given up (or the test has ended early).
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(release[1]);
    if (!process_mutex_lock()) _exit(2);
    std::ofstream("held") << "1";
    char c;
    while (read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    process_mutex_unlock();
    _exit(0);
  }
  close(release[0]);
  while (!fs::exists("held")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  set_process_mutex_wait_ms(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(process_mutex_lock());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  set_process_mutex_wait_ms(5000);
  EXPECT_TRUE(process_mutex_lock());
  process_mutex_unlock();
  set_process_mutex_wait_ms(0);
  EXPECT_EQ(process_mutex_wait_ms(), 60000u);
}

}  // namespace
}  // namespace webtool
