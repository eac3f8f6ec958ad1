// Paths, the file search, folder removal and files by handle.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

using PathTest = DataDirTest;

// Checks the calls that work on path text. The join cases cover a trailing '/' in dir, a leading
// '/' in name, an empty dir, and the root, where no second '/' may appear.
TEST_F(PathTest, JoinExtensionAndFileName) {
  char out[64];
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } const joins[] = {{"/data", "srkhome", "/data/srkhome"},
                     {"/data/", "srkhome", "/data/srkhome"},
                     {"/data", "/x", "/data/x"},
                     {"", "x", "x"},
                     {"/", "x", "/x"}};
  for (const Case& c : joins) {
    ASSERT_EQ(CairnPathJoin(c.dir, c.name, out, sizeof out), 0);
    EXPECT_STREQ(out, c.joined);
  }
  // The joined text has 17 characters and needs 18 bytes with its NUL, so 8 are too few.
  EXPECT_EQ(CairnPathJoin("/data", "a-long-name", out, 8), CAIRN_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CairnPathExtension("/d/web.nsf"), 6);
  EXPECT_EQ(CairnPathExtension("/d.x/web"), 8) << "a dot in a folder is no extension";
  // A dot at the start of the name is part of the name, so the offset is the whole length, 10.
  EXPECT_EQ(CairnPathExtension("/d/.hidden"), 10);
  EXPECT_EQ(CairnPathFileName("/d/web.nsf"), 3);
  EXPECT_EQ(CairnPathFileName("web.nsf"), 0);
  // A relative path starts from the data folder, which is dir_ here; "x/.." cancels out.
  ASSERT_EQ(CairnPathNormalize("sub/./x/../web.nsf", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir_ + "/sub/web.nsf");
  ASSERT_EQ(CairnPathNormalize("/a//b/../c", out, sizeof out), 0);
  EXPECT_STREQ(out, "/a/c");
}

// Tries names against the rules for text, with no links involved. A missing file is no error:
// "web.nsf" and "a/b.nsf" pass though this test creates neither.
TEST_F(PathTest, DataFolderConfinement) {
  char out[CAIRN_MAX_PATH];
  struct Case {
    const char* name;
    CairnStatus status;
  } const cases[] = {{"web.nsf", 0},
                     {"a/b.nsf", 0},
                     {"./web.nsf", 0},
                     {"..", CAIRN_ERR_PATH_REFUSED},
                     {"a/../../b", CAIRN_ERR_PATH_REFUSED},
                     {"/tmp/x.nsf", CAIRN_ERR_PATH_REFUSED},
                     {"", CAIRN_ERR_PATH_REFUSED},
                     {".", CAIRN_ERR_PATH_REFUSED}};
  for (const Case& c : cases) EXPECT_EQ(CairnPathInDataDir(c.name, out, sizeof out), c.status) << c.name;
  std::string sibling = dir_ + "x/web.nsf";  // shares the folder's name as a prefix
  EXPECT_EQ(CairnPathInDataDir(sibling.c_str(), out, sizeof out), CAIRN_ERR_PATH_REFUSED);
}

// A data folder given as the relative name "data" must keep meaning the one below dir_ after the
// process changes its working folder. If it were worked out anew on each call, STODbOpen would
// look under "elsewhere" and find nothing.
TEST_F(PathTest, ARelativeDataFolderIsTakenAgainstTheWorkingFolderOnce) {
  char old_cwd[PATH_MAX];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv(CAIRN_ENV_DATA_DIR, "data", 1);
  // EXPECT lets the test go on after a failure here, so that it can still restore the old working
  // folder, which belongs to the whole process.
  EXPECT_EQ(STODbCreate("r.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  char data[CAIRN_MAX_PATH];
  EXPECT_EQ(CairnDataDirGet(data, sizeof data), 0);
  // Moving elsewhere leaves the databases where they were made.
  std::filesystem::create_directory(Path("elsewhere"));
  ASSERT_EQ(chdir(Path("elsewhere").c_str()), 0);
  CairnDbHandle db = 0;
  EXPECT_EQ(STODbOpen("r.sto", &db), 0);
  STODbClose(db);
  char full[CAIRN_MAX_PATH];
  EXPECT_EQ(CairnPathInDataDir("r.sto", full, sizeof full), 0);
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_EQ(std::string(data), Path("data"));
  EXPECT_EQ(std::string(full), Path("data/r.sto"));
  EXPECT_TRUE(std::filesystem::exists(Path("data/r.sto")));
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/data")));
}

// As text, the names tried here all lie below the data folder, so only following the links can
// tell them apart. A link is refused for where it leads, not for being a link: "alias" points to a
// folder inside and is accepted, even though fine.sto does not exist yet.
TEST_F(PathTest, SymbolicLinksCannotLeadOutOfTheDataFolder) {
  std::string outside = dir_ + "_outside";
  std::filesystem::create_directories(outside + "/sub");
  std::ofstream(outside + "/victim.sto") << "x";
  std::filesystem::create_directory_symlink(outside, Path("link"));
  std::filesystem::create_symlink(outside + "/victim.sto", Path("leaf.sto"));
  // The target would lie inside the data folder, yet as it does not exist, realpath fails and the
  // name is refused.
  std::filesystem::create_symlink(Path("nowhere"), Path("dangling.sto"));
  std::filesystem::create_directory(Path("inner"));
  std::filesystem::create_directory_symlink(Path("inner"), Path("alias"));
  char out[CAIRN_MAX_PATH];
  struct Case {
    const char* name;
    CairnStatus status;
  } const cases[] = {{"link/evil.sto", CAIRN_ERR_PATH_REFUSED},
                     {"link/sub/deep/evil.sto", CAIRN_ERR_PATH_REFUSED},
                     {"leaf.sto", CAIRN_ERR_PATH_REFUSED},
                     {"dangling.sto", CAIRN_ERR_PATH_REFUSED},
                     {"alias/fine.sto", 0}};
  for (const Case& c : cases) EXPECT_EQ(CairnPathInDataDir(c.name, out, sizeof out), c.status) << c.name;
  // The database calls must refuse the same names, and the checks after them confirm that nothing
  // was made or deleted outside.
  EXPECT_EQ(STODbCreate("link/evil.sto", CAIRN_DB_MODE_SINGLE, 0), CAIRN_ERR_PATH_REFUSED);
  EXPECT_EQ(STODbCreate("link/sub/evil.sto", CAIRN_DB_MODE_SINGLE, 1), CAIRN_ERR_PATH_REFUSED);
  CairnDbHandle db = 0;
  EXPECT_EQ(STODbOpen("leaf.sto", &db), CAIRN_ERR_PATH_REFUSED);
  EXPECT_EQ(STODbDelete("leaf.sto"), CAIRN_ERR_PATH_REFUSED);
  EXPECT_FALSE(std::filesystem::exists(outside + "/evil.sto"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/sub/evil.sto"));
  EXPECT_TRUE(std::filesystem::exists(outside + "/victim.sto"));
  EXPECT_EQ(STODbCreate("alias/fine.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  std::error_code ec;
  // `outside` lies beside dir_, not in it, so the test removes it itself; the error code keeps a
  // failure from throwing.
  std::filesystem::remove_all(outside, ec);
}

// Creates one database in mixed case and then reaches it under other spellings. It needs a file
// system that tells case apart, since Other.sto and other.sto must exist side by side.
TEST_F(PathTest, DatabaseAndFolderNamesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(STODbCreate("Replicas.Web/WxWebRS.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  char out[CAIRN_MAX_PATH];
  for (const char* name :
       {"replicas.web/wxwebrs.sto", "REPLICAS.WEB/WXWEBRS.STO", "Replicas.Web/WxWebRS.sto"}) {
    ASSERT_EQ(CairnPathInDataDir(name, out, sizeof out), 0) << name;
    EXPECT_EQ(std::string(out), Path("Replicas.Web/WxWebRS.sto")) << name;
  }
  CairnDbHandle db = 0;
  ASSERT_EQ(STODbOpen("replicas.web/wxwebrs.sto", &db), 0);
  STODbClose(db);
  // A second name that differs only in case is the same database.
  EXPECT_EQ(STODbCreate("replicas.web/WXWEBRS.sto", CAIRN_DB_MODE_SINGLE, 0), CAIRN_ERR_DB_EXISTS);
  // New files go into the folder that exists under its own case.
  ASSERT_EQ(STODbCreate("REPLICAS.WEB/Other.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(Path("Replicas.Web/Other.sto")));
  EXPECT_FALSE(std::filesystem::exists(Path("REPLICAS.WEB")));
  // An exact name wins over one that differs in case.
  std::ofstream(Path("Replicas.Web/other.sto")) << "";
  ASSERT_EQ(CairnPathInDataDir("replicas.web/other.sto", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("Replicas.Web/other.sto"));
  // "missing" matches no entry, so it and the part after it keep the spelling given, while the
  // folder before them still takes its own case.
  EXPECT_EQ(CairnPathInDataDir("replicas.web/missing/x.sto", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("Replicas.Web/missing/x.sto"));
}

// Walks the search order: a hit in the data folder, a miss everywhere, then a hit through
// CAIRN_SEARCH_PATH.
TEST_F(PathTest, SearchFindsNamesInTheDataFolderAndSearchPath) {
  char out[CAIRN_MAX_PATH];
  std::filesystem::create_directory(Path("srkhome"));
  ASSERT_EQ(CairnPathSearch("srkhome", 0, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("srkhome"));
  EXPECT_EQ(CairnPathSearch("stop.stp", 0, out, sizeof out), CAIRN_ERR_NO_SUCH_FILE);
  std::filesystem::create_directory(Path("extra"));
  std::ofstream(Path("extra/stop.stp")) << "the\n";
  // The first folder listed does not exist, which shows that the search goes on to the next entry.
  setenv("CAIRN_SEARCH_PATH", (Path("none") + ":" + Path("extra")).c_str(), 1);
  ASSERT_EQ(CairnPathSearch("stop.stp", 0, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("extra/stop.stp"));
  unsetenv("CAIRN_SEARCH_PATH");
  EXPECT_EQ(CairnPathSearch("extra/stop.stp", 0, out, sizeof out), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnPathSearch("..", 0, out, sizeof out), CAIRN_ERR_BAD_ARGUMENT);
}

// The tree holds a link to "keep"; following it would delete "precious".
TEST_F(PathTest, RemoveTreeRemovesLinksNotTheirTargets) {
  std::filesystem::create_directories(Path("web.ft/style"));
  std::ofstream(Path("web.ft/style/style.prf")) << "x";
  std::filesystem::create_directory(Path("keep"));
  std::ofstream(Path("keep/precious")) << "x";
  std::filesystem::create_directory_symlink(Path("keep"), Path("web.ft/link"));
  ASSERT_EQ(CairnPathRemoveTree(Path("web.ft").c_str()), 0);
  EXPECT_FALSE(CairnPathExists(Path("web.ft").c_str()));
  EXPECT_TRUE(CairnPathExists(Path("keep/precious").c_str()));
  EXPECT_EQ(CairnPathRemoveTree(Path("web.ft").c_str()), CAIRN_ERR_NO_SUCH_FILE);
}

// Takes one file through create, write, seek, reopen, read and delete; each step relies on the
// bytes or the handle state left by the one before.
TEST_F(PathTest, FilesByHandle) {
  std::string path = Path("out.TIF");
  CairnFileHandle f;
  // Opening for reading and writing does not create a missing file; CairnFileCreate does.
  ASSERT_EQ(CairnFileOpen(path.c_str(), CAIRN_FILE_READWRITE, &f), CAIRN_ERR_NO_SUCH_FILE);
  ASSERT_EQ(CairnFileCreate(path.c_str(), "TIFF", &f), 0);
  ASSERT_EQ(CairnFileWrite(f, "12345678", 8), 0);
  ASSERT_EQ(CairnFileWrite(f, "abc", 3), 0);
  uint32_t at = 0;
  ASSERT_EQ(CairnFileTell(f, &at), 0);
  EXPECT_EQ(at, 11u);
  ASSERT_EQ(CairnFileSeek(f, 0), 0);
  // Writing at offset 0 overwrites two bytes and inserts nothing, so "12345678abc" becomes
  // "II345678abc", still 11 bytes long.
  ASSERT_EQ(CairnFileWrite(f, "II", 2), 0);
  ASSERT_EQ(CairnFileClose(f), 0);
  EXPECT_EQ(CairnFileClose(f), CAIRN_ERR_BAD_HANDLE);
  ASSERT_EQ(CairnFileOpen(path.c_str(), CAIRN_FILE_READ, &f), 0);
  // Zeroed so that a NUL follows the 11 bytes read, which EXPECT_STREQ needs.
  char buf[32] = {};
  uint32_t done = 0;
  ASSERT_EQ(CairnFileRead(f, buf, sizeof buf, &done), 0);
  EXPECT_EQ(done, 11u) << "a short read at the end";
  EXPECT_STREQ(buf, "II345678abc");
  EXPECT_EQ(CairnFileWrite(f, "x", 1), CAIRN_ERR_FILE_IO) << "opened for reading";
  CairnFileClose(f);
  EXPECT_EQ(CairnFileDelete(path.c_str()), 0);
  EXPECT_EQ(CairnFileDelete(path.c_str()), CAIRN_ERR_NO_SUCH_FILE);
  EXPECT_EQ(CairnFileRead(0, buf, 1, &done), CAIRN_ERR_BAD_HANDLE);
}

}  // namespace
}  // namespace cairn
