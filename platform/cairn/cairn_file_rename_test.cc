// Replacing a file whole by renaming a temporary file over it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/cairn/cairn_file_rename.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

class FileRenameTest : public DataDirTest {
 protected:
  void Write(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the rename.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(FileRenameTest, RenameReplacesTheTargetWhole) {
  Write(Path("new.tmp"), "new");
  // The old content is longer than the new on purpose: overwriting in place would leave its tail
  // behind, and the comparison would fail.
  Write(Path("target"), "the old, longer content");
  ASSERT_EQ(CairnFileRename(Path("new.tmp").c_str(), Path("target").c_str()), CAIRN_NOERROR);
  EXPECT_EQ(Read(Path("target")), "new");
  EXPECT_FALSE(CairnPathExists(Path("new.tmp").c_str()));
}

TEST_F(FileRenameTest, FailuresLeaveBothFilesAsTheyWere) {
  Write(Path("target"), "old");
  EXPECT_EQ(CairnFileRename(Path("missing").c_str(), Path("target").c_str()), CAIRN_ERR_NO_SUCH_FILE);
  Write(Path("new.tmp"), "new");
  // A plain file cannot be renamed over a folder, which gives a failure other than a missing
  // source.
  EXPECT_EQ(CairnFileRename(Path("new.tmp").c_str(), dir_.c_str()), CAIRN_ERR_FILE_IO);
  EXPECT_EQ(CairnFileRename(nullptr, Path("target").c_str()), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnFileRename(Path("new.tmp").c_str(), ""), CAIRN_ERR_BAD_ARGUMENT);
  // Checked after all the refused calls, so one that had touched either file would show here.
  EXPECT_EQ(Read(Path("target")), "old");
  EXPECT_EQ(Read(Path("new.tmp")), "new");
}

}  // namespace
}  // namespace cairn
