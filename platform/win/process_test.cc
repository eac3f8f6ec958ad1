/*
 * Starts real programs, mostly small shell commands, and checks what comes back through their exit
 * codes, their signals or a file they write. A Process goes through Start, then Wait, and its exit
 * code is read once the wait reports the end. StartDetached gives no object to wait on, so its
 * test watches for a file instead. The last test covers finding programs in the folder of the
 * running one.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win/testutil.h"

namespace kro::win {
namespace {

TEST(Process, ArgumentsReachTheProgramUnread) {
  // The shell here is the program started, and its arguments are only
  // compared: the metacharacters must arrive as they were given.
  const std::string tricky = "a b;c $(rm -rf /) `x` \"q\" 'r' *";
  Process p;
  // After the script, "sh" becomes $0 and the two copies become $1 and $2. Code 7 appears only
  // when they compare equal, since a failed test would end with 1.
  ASSERT_EQ(p.Start("sh", {"-c", "test \"$1\" = \"$2\" && exit 7", "sh", tricky, tricky}), ERROR_SUCCESS);
  EXPECT_EQ(p.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(p.ended());
  EXPECT_EQ(p.exit_code(), 7);
}

TEST(Process, ExitCodesAndWorkingFolder) {
  testing::TempDir dir;
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int code;
  };
  // Bare names are looked up, while "/bin/sh" is given as a path. The last case gives 0 only if
  // the child's own pwd equals the folder passed to Start.
  const Case cases[] = {
      {"true", {}, 0},
      {"false", {}, 1},
      {"/bin/sh", {"-c", "exit 42"}, 42},
      {"sh", {"-c", "test \"$(pwd)\" = \"$1\"", "sh", dir.path()}, 0},
  };
  for (const Case& c : cases) {
    Process p;
    ASSERT_EQ(p.Start(c.program, c.args, dir.path()), ERROR_SUCCESS) << c.program;
    EXPECT_EQ(p.Wait(10000), WAIT_OBJECT_0);
    EXPECT_EQ(p.exit_code(), c.code) << c.program;
  }
}

TEST(Process, WaitTimesOutAndSignalsShowInTheExitCode) {
  Process p;
  ASSERT_EQ(p.Start("sleep", {"30"}), ERROR_SUCCESS);
  // A timeout leaves the program running, so it can still be signalled and waited for again.
  EXPECT_EQ(p.Wait(100), WAIT_TIMEOUT);
  EXPECT_FALSE(p.ended());
  ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
  EXPECT_EQ(p.Wait(10000), WAIT_OBJECT_0);
  // Death by a signal shows as 128 plus its number, so SIGTERM (15) gives 143.
  EXPECT_EQ(p.exit_code(), 128 + SIGTERM);
  // Moving keeps the ended state.
  Process moved = std::move(p);
  EXPECT_TRUE(moved.ended());
  // The moved-from object counts as never started, so waiting on it fails at once.
  EXPECT_FALSE(p.started());
  EXPECT_EQ(p.Wait(0), WAIT_FAILED);
}

TEST(Process, StartFailuresAreReported) {
  Process p;
  // The same object is used for three failing starts, and none may leave it marked as started.
  EXPECT_EQ(p.Start("no-such-program-anywhere", {}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.Start("/no/such/program", {}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.Start("", {}), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(p.started());
}

TEST(Process, DetachedProgramRunsOnItsOwn) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/done";
  ASSERT_EQ(StartDetached("sh", {"-c", "echo x > \"$1\"", "sh", file}), ERROR_SUCCESS);
  // Polls up to 500 times with 10 ms pauses, about five seconds, and stops as soon as the file
  // exists.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(StartDetached("no-such-program-anywhere", {}), ERROR_FILE_NOT_FOUND);
}

TEST(Process, FindsProgramsBesideTheRunningOne) {
  EXPECT_EQ(ProgramDir(), std::filesystem::path(KRO_BIN_DIR).lexically_normal().string());
  const std::string self = ProgramDir() + "/kro_win_tests";
  EXPECT_EQ(ProgramBeside("kro_win_tests"), self);
  // The ".EXE" ending is dropped whatever its case. Names with a folder part, ".." and the empty
  // name give an empty result.
  EXPECT_EQ(ProgramBeside("kro_win_tests.EXE"), self);
  EXPECT_EQ(ProgramBeside("no_such_program.exe"), "");
  EXPECT_EQ(ProgramBeside("../bin/kro_win_tests"), "");
  EXPECT_EQ(ProgramBeside(".."), "");
  EXPECT_EQ(ProgramBeside(""), "");
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
}  // namespace kro::win
