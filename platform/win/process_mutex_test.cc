/*
 * Checks the named mutex calls between real processes and threads, mostly by letting a forked
 * child hold the mutex while the parent waits on it. The fixture points KRO_MUTEX_DIR at a
 * temporary folder for each of its tests, and a forked child inherits that setting. StartHolder
 * and LetHolderGo work as a pair over two pipes: the first returns once the child has reported in,
 * the second tells it to end and reaps it. The last test works without the fixture and sets the
 * variable itself.
 */
#include "platform/win/process_mutex.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win/testutil.h"

namespace kro::win {
namespace {

constexpr const char* kName = "Pagekeep_Process_Mutex";

class ProcessMutexTest : public ::testing::Test {
 protected:
  // Must be set before the fork in StartHolder, so that parent and child look for the name in the
  // same folder.
  void SetUp() override { setenv("KRO_MUTEX_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("KRO_MUTEX_DIR"); }

  // Starts a child that takes the mutex, tells the parent, waits for one byte
  // and then ends: releasing the mutex first when `release` is set, or dying
  // while it holds it.
  pid_t StartHolder(bool release) {
    if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      HANDLE h = CreateMutexA(nullptr, FALSE, kName);
      // Each failing step has its own exit code, 2 to 4, and LetHolderGo accepts only 0. _exit
      // ends the child without running the exit handlers it inherited from the test program.
      if (h == nullptr || WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) _exit(2);
      char c = 'x';
      if (write(to_parent_[1], &c, 1) != 1 || read(to_child_[0], &c, 1) != 1) _exit(3);
      if (release && !ReleaseMutex(h)) _exit(4);
      _exit(0);  // without CloseHandle: the kernel drops the lock
    }
    char c;
    // The child writes this byte only after its wait succeeded, so once it arrives the mutex is
    // held by the other process.
    EXPECT_EQ(read(to_parent_[0], &c, 1), 1);
    return pid;
  }

  void LetHolderGo(pid_t pid) {
    char c = 'g';
    EXPECT_EQ(write(to_child_[1], &c, 1), 1);
    int status = 0;
    // Waiting for the child's end here means that its lock is already settled, released or
    // abandoned, when the caller goes on.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both processes' ends were open in the parent, so all four are closed before another
    // StartHolder overwrites the numbers.
    for (int fd : {to_parent_[0], to_parent_[1], to_child_[0], to_child_[1]}) close(fd);
  }

  testing::TempDir dir_;
  int to_parent_[2] = {-1, -1};
  int to_child_[2] = {-1, -1};
};

TEST_F(ProcessMutexTest, WaiterTimesOutThenGetsMutexWhenHolderDies) {
  const pid_t pid = StartHolder(false);
  ASSERT_GT(pid, 0);
  HANDLE h = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  const auto start = std::chrono::steady_clock::now();
  // The child sits in its read and cannot release, so this wait must use up its full 200 ms; the
  // steady clock keeps clock changes out of the measurement.
  EXPECT_EQ(WaitForSingleObject(h, 200), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  LetHolderGo(pid);
  // WAIT_ABANDONED reports that the former owner died, yet it still makes this thread the owner,
  // which is why a ReleaseMutex must follow.
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(h));
  // Released properly this time: the next wait is a plain one.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ProcessMutexTest, WaiterGetsMutexWhenHolderReleases) {
  const pid_t pid = StartHolder(true);
  ASSERT_GT(pid, 0);
  HANDLE h = CreateMutexA(nullptr, FALSE, kName);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  // The go-ahead comes from a second thread because this one may already be blocked in the endless
  // wait. The child releases before it exits, so the result is WAIT_OBJECT_0 and not
  // WAIT_ABANDONED.
  std::thread releaser([&] { LetHolderGo(pid); });
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ProcessMutexTest, OwnershipBelongsToOneThreadAndNests) {
  HANDLE h = CreateMutexA(nullptr, TRUE, kName);  // created new: owned at once
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);  // second wait of the owner

  // The handle is shared, but ownership is not: another thread can neither take the mutex nor
  // release it.
  std::thread other([h] {
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();

  // Creation and the second wait made two holds. This release leaves one, so another thread still
  // times out; the next release frees the mutex, and a third has nothing to release and fails.
  EXPECT_TRUE(ReleaseMutex(h));
  std::thread still_held([h] { EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT); });
  still_held.join();
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_FALSE(ReleaseMutex(h));

  std::thread taker([h] {
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
  });
  taker.join();
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ProcessMutexTest, OpenFindsOnlyAMutexSomeoneHolds) {
  // Opening must not create the name, so it fails while nobody has the mutex.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kName), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  const pid_t pid = StartHolder(true);
  ASSERT_GT(pid, 0);
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, kName);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  LetHolderGo(pid);
  EXPECT_TRUE(CloseHandle(opened));

  HANDLE a = CreateMutexA(nullptr, FALSE, "Local\\Other");
  HANDLE b = CreateMutexA(nullptr, FALSE, "Local\\Other");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  // With both handles closed the name can no longer be opened, although it was in use a moment
  // ago.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Local\\Other"), nullptr);
}

TEST_F(ProcessMutexTest, NamesStayInsideTheMutexFolder) {
  const std::string names[] = {"../../escape",        "/etc/passwd",        "a/b\\c", ".hidden", "..",
                               std::string(250, 'n'), std::string(300, 'n')};
  for (const std::string& name : names) {
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    // Only the 300-character name is longer than MAX_PATH (260); the one with 250 characters must
    // still work.
    if (name.size() > MAX_PATH) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
      continue;
    }
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_TRUE(CloseHandle(h));
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  // Seven names less the refused one leave six files. The count also shows that no two names share
  // a file and that closing a handle leaves its file in place.
  EXPECT_EQ(files, 6);
  std::error_code ec;
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(dir_.path()).parent_path() / "escape.mutex", ec));
}

TEST_F(ProcessMutexTest, UnnamedMutexAndBadHandles) {
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
  // The closed handle now serves as a bad one: waiting, releasing and closing must each report
  // failure.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(h));
  EXPECT_FALSE(CloseHandle(h));
}

TEST(ProcessMutexDir, RefusesAFolderOfAnotherUser) {
  testing::TempDir dir;
  std::string foreign = "/";  // not this user's, unless this user is root
  // Root owns "/", so for root a folder is made and given to another user id; other users cannot
  // do that and do not need to.
  if (getuid() == 0) {
    foreign = dir.path() + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  setenv("KRO_MUTEX_DIR", foreign.c_str(), 1);
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  unsetenv("KRO_MUTEX_DIR");
}

}  // namespace
}  // namespace kro::win
