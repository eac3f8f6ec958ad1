// Paths, the file search, folder removal and files by handle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

using PathTest = DataDirTest;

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
  EXPECT_EQ(CairnPathJoin("/data", "a-long-name", out, 8), CAIRN_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CairnPathExtension("/d/web.nsf"), 6);
  EXPECT_EQ(CairnPathExtension("/d.x/web"), 8) << "a dot in a folder is no extension";
  EXPECT_EQ(CairnPathExtension("/d/.hidden"), 10);
  EXPECT_EQ(CairnPathFileName("/d/web.nsf"), 3);
  EXPECT_EQ(CairnPathFileName("web.nsf"), 0);
  ASSERT_EQ(CairnPathNormalize("sub/./x/../web.nsf", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir_ + "/sub/web.nsf");
  ASSERT_EQ(CairnPathNormalize("/a//b/../c", out, sizeof out), 0);
  EXPECT_STREQ(out, "/a/c");
}

TEST_F(PathTest, DataFolderConfinement) {
  char out[CAIRN_MAX_PATH];
  struct Case {
    const char* name;
    CairnStatus status;
  } const cases[] = {{"web.nsf", 0},         {"a/b.nsf", 0},   {"./web.nsf", 0},
                     {"..", CAIRN_ERR_PATH_REFUSED}, {"a/../../b", CAIRN_ERR_PATH_REFUSED},
                     {"/tmp/x.nsf", CAIRN_ERR_PATH_REFUSED}, {"", CAIRN_ERR_PATH_REFUSED},
                     {".", CAIRN_ERR_PATH_REFUSED}};
  for (const Case& c : cases) EXPECT_EQ(CairnPathInDataDir(c.name, out, sizeof out), c.status) << c.name;
  std::string sibling = dir_ + "x/web.nsf";  // shares the folder's name as a prefix
  EXPECT_EQ(CairnPathInDataDir(sibling.c_str(), out, sizeof out), CAIRN_ERR_PATH_REFUSED);
}

TEST_F(PathTest, SearchFindsNamesInTheDataFolderAndSearchPath) {
  char out[CAIRN_MAX_PATH];
  std::filesystem::create_directory(Path("srkhome"));
  ASSERT_EQ(CairnPathSearch("srkhome", 0, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("srkhome"));
  EXPECT_EQ(CairnPathSearch("stop.stp", 0, out, sizeof out), CAIRN_ERR_NO_SUCH_FILE);
  std::filesystem::create_directory(Path("extra"));
  std::ofstream(Path("extra/stop.stp")) << "the\n";
  setenv("CAIRN_SEARCH_PATH", (Path("none") + ":" + Path("extra")).c_str(), 1);
  ASSERT_EQ(CairnPathSearch("stop.stp", 0, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), Path("extra/stop.stp"));
  unsetenv("CAIRN_SEARCH_PATH");
  EXPECT_EQ(CairnPathSearch("extra/stop.stp", 0, out, sizeof out), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnPathSearch("..", 0, out, sizeof out), CAIRN_ERR_BAD_ARGUMENT);
}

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

TEST_F(PathTest, FilesByHandle) {
  std::string path = Path("out.TIF");
  CairnFileHandle f;
  ASSERT_EQ(CairnFileOpen(path.c_str(), CAIRN_FILE_READWRITE, &f), CAIRN_ERR_NO_SUCH_FILE);
  ASSERT_EQ(CairnFileCreate(path.c_str(), "TIFF", &f), 0);
  ASSERT_EQ(CairnFileWrite(f, "12345678", 8), 0);
  ASSERT_EQ(CairnFileWrite(f, "abc", 3), 0);
  uint32_t at = 0;
  ASSERT_EQ(CairnFileTell(f, &at), 0);
  EXPECT_EQ(at, 11u);
  ASSERT_EQ(CairnFileSeek(f, 0), 0);
  ASSERT_EQ(CairnFileWrite(f, "II", 2), 0);
  ASSERT_EQ(CairnFileClose(f), 0);
  EXPECT_EQ(CairnFileClose(f), CAIRN_ERR_BAD_HANDLE);
  ASSERT_EQ(CairnFileOpen(path.c_str(), CAIRN_FILE_READ, &f), 0);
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
