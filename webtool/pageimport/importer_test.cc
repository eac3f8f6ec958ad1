// The real pageimport program, its answers scripted through a pipe, over a
// private registry, data folder and Favorites tree or bookmark file.
#include "webtool/pageimport/importer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairn/kvapi45.h"
#include "platform/win/registry.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/stored_pages.h"
#include "webtool/common/tr_kvapi.h"

namespace pageimport {
namespace {

namespace fs = std::filesystem;

// One repository document as read back by Listed. The order looks at the URL alone, so
// expectations can be written in URL order whatever view supplied the documents.
struct Stored {
  std::string title, url, key, category;
  bool operator<(const Stored& other) const { return url < other.url; }
};

// Gives each test its own folder under /tmp and points the data, registry and mutex folders there
// through the environment. The program started by Run inherits that environment, so it sees the
// same private registry and repository as the test.
class ImporterProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pageimport_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("CAIRN_DATA_DIR", (root_ + "/data").c_str(), 1);
    setenv("KRO_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    // The importer opens the repository but does not create it, so the databases must exist before
    // the first run. The API session is ended again before the program starts its own.
    ASSERT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    KVTerm(1);
  }
  void TearDown() override {
    std::error_code error;
    // With an error code passed in, a failed removal does not throw out of the teardown.
    fs::remove_all(root_, error);
  }

  static void SetText(HKEY hive, const std::string& key_path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, key_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  // Decides which way the program goes: a path with "iexplore" in it leads to the Favorites, an
  // empty one to no import at all, any other to the bookmark file.
  static void SetBrowser(const std::string& path) {
    SetText(HKEY_CURRENT_USER, "Software\\Meridia\\Pagekeep\\Proxy Information", "Preferred Browser", path);
  }
  static void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Runs the program with `input` on its standard input; its output.
  std::string Run(const std::string& input, int* code = nullptr) {
    const std::string in_path = root_ + "/input.txt";
    const std::string out_path = root_ + "/output.txt";
    Write(in_path, input);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen(in_path.c_str(), "rb", stdin) || !std::freopen(out_path.c_str(), "wb", stdout))
        _exit(126);
      // If redirecting or starting the program fails, the child leaves through _exit, so it
      // neither goes on running the tests nor flushes buffers copied from the parent. The codes
      // 126 and 127 then tell the two failures apart.
      const std::string program = std::string(KRO_BIN_DIR) + "/pageimport";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and is reported as -1.
    if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream out(out_path, std::ios::binary);
    std::stringstream text;
    text << out.rdbuf();
    return text.str();
  }

  // A missing item reads as an empty string. The length is held to the buffer in case the item is
  // longer than what was fetched.
  static std::string Item(KVHANDLE doc, const char* name) {
    char buffer[4096] = {};
    uint32_t length = 0, type = KV_TYPE_TEXT;
    if (tr_KVItemFetch(doc, name, sizeof buffer - 1, &length, &type, buffer) != KV_OK) return {};
    return std::string(buffer, std::min<size_t>(length, sizeof buffer - 1));
  }

  // The repository's documents listed by the view `view`, in URL order.
  static std::vector<Stored> Listed(const char* view) {
    std::vector<Stored> listed;
    EXPECT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    KVHANDLE db = 0, index = 0;
    EXPECT_EQ(tr_KVDatabaseOpen("Local", webtool::kRepositoryDatabase, 0, &db), KV_OK);
    EXPECT_EQ(KVIndexOpen(db, &index), KV_OK);
    EXPECT_EQ(KVIndexOpenView(index, 0, tr_KVViewLocateByName(db, view), 0), KV_OK);
    uint32_t note = 0, level = 0;
    // The first call places the index at its start, each further one moves on, and the first
    // status other than KV_OK ends the loop.
    for (KVSTATUS at = KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note, &level); at == KV_OK;
         at = KVIndexNavigate(index, KV_NAV_NEXT, 0, &note, &level)) {
      KVHANDLE doc = 0;
      // Rows that stand for a category have no document behind them and are passed over.
      if (note == KV_CATEGORY_NOTE_ID || note == 0 || KVDocumentOpen(db, note, 0, &doc) != KV_OK) continue;
      listed.push_back(
          {Item(doc, "Title"), Item(doc, "Supports"), Item(doc, "KeyURLC"), Item(doc, "Categories")});
      EXPECT_EQ(Item(doc, "UserTitle"), listed.back().title);
      uint32_t type = 0, length = 0, flags = 0;
      EXPECT_EQ(tr_KVItemGetInfo(doc, "DateDownloaded", &type, &length, &flags), KV_OK);
      // Only the type of the date is compared, since its value depends on when the test runs.
      EXPECT_EQ(type, static_cast<uint32_t>(KV_TYPE_DATETIME));
      KVDocumentClose(doc, KV_DOC_DISCARD);
    }
    KVIndexClose(index);
    KVDatabaseClose(db, 0);
    KVTerm(1);
    std::sort(listed.begin(), listed.end());
    return listed;
  }

  std::string root_;
};

// Four of the files should arrive: Top, In A, Twice and Deep. Own is refused for its URL, Binary
// has no URL line, notes.txt has the wrong extension, and the link Loop must not be followed, or
// the same files would be added again.
TEST_F(ImporterProgramTest, FavoritesTreeIsImportedWithItsFoldersAsCategories) {
  const fs::path favorites = root_ + "/Favorites";
  Write(favorites / "Top.url", "[InternetShortcut]\r\nURL=http://top.example/\r\n");
  Write(favorites / "A" / "In A.URL", "[InternetShortcut]\nURL=http://a.example/\n");
  Write(favorites / "A" / "B" / "Twice.url",
        "[InternetShortcut]\nURL=http://first.example/\nURL=http://second.example/\n");
  Write(favorites / "A" / "B" / "Own.url", "[InternetShortcut]\nURL=http://[wx]/Local:/wxhelp.sto:/\n");
  Write(favorites / "A" / "B" / "Binary.url", std::string("\x00\x01\xfe garbage\n\xff", 14));
  Write(favorites / "A" / "notes.txt", "URL=http://not-a-favorite.example/\n");
  const std::string long_name(200, 'L');
  Write(favorites / long_name / "Deep.url", "URL=http://deep.example/\n");
  fs::create_directory_symlink(favorites, favorites / "Loop");
  SetBrowser("/opt/Plus/IEXPLORE.EXE");
  SetText(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
          "Favorites", favorites.string());

  int code = -1;
  // The three lines answer whether to name a root, the name itself and whether to import; "yes"
  // counts by its first letter.
  const std::string out = Run("yes\nMy R\xc3\xb6ot\ny\n", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("version 1.03"), std::string::npos) << out;
  EXPECT_NE(out.find("Skipped: http://[wx]/Local:/wxhelp.sto:/"), std::string::npos) << out;
  EXPECT_NE(out.find("Done: 4 favorites were added."), std::string::npos) << out;
  // The category typed in UTF-8 is shown in UTF-8 and stored in the
  // system's 8-bit text.
  EXPECT_NE(out.find("\"My R\xc3\xb6ot\""), std::string::npos) << out;
  const std::string root = "My R\xf6ot";
  const std::vector<std::vector<std::string>> expected = {
      {"In A", "http://a.example/", "a.example/", root + "\\A"},
      {"Deep", "http://deep.example/", "deep.example/", (root + "\\" + long_name).substr(0, 128)},
      {"Twice", "http://first.example/", "first.example/", root + "\\A\\B"},
      {"Top", "http://top.example/", "top.example/", root},
  };
  const auto listed = Listed("by Category");
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].title, expected[i][0]);
    EXPECT_EQ(listed[i].url, expected[i][1]);
    EXPECT_EQ(listed[i].key, expected[i][2]);
    EXPECT_EQ(listed[i].category, expected[i][3]);
  }
}

// Runs the program twice over one repository. Both bookmark files are in place from the start, so
// only the library added between the runs can change which one is read.
TEST_F(ImporterProgramTest, NetscapeVersionPicksTheBookmarkFile) {
  const fs::path program = root_ + "/Netscape/Program";
  const fs::path profile = root_ + "/Users/alice";
  Write(program / "netscape.exe", "");
  Write(profile / "bookmark.htm", "<DL><p>\n<DT><A HREF=\"http://four.example/\">Four</A>\n</DL>\n");
  Write(root_ + "/bookmark3.htm", "<DL><p>\n<DT><A HREF=\"http://three.example/\">Three</A>\n</DL>\n");
  // CurrentUser names the subkey below Users, and the DirRoot of that subkey is the folder in
  // which version 4 looks for bookmark.htm.
  SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator\\Users", "CurrentUser", "alice");
  SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator\\Users\\alice", "DirRoot",
          profile.string());
  SetText(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Bookmark List", "File Location",
          root_ + "/bookmark3.htm");
  SetBrowser((program / "netscape.exe").string());

  // Without "pr324*.dll" beside the program it is version 3.
  std::string out = Run("n\ny\n");
  EXPECT_NE(out.find("Adding http://three.example/ \"Three\" in Bookmarks"), std::string::npos) << out;
  EXPECT_NE(out.find("Done: 1 bookmarks were added."), std::string::npos) << out;
  // The upper-case name also shows that the pattern is matched without regard to case. File
  // Location is still set, but version 4 does not use it.
  Write(program / "PR32432.DLL", "");
  out = Run("n\ny\n");
  EXPECT_NE(out.find("Adding http://four.example/ \"Four\" in Bookmarks"), std::string::npos) << out;
  const auto listed = Listed(webtool::kElementKeyView);
  // The second run adds to the first, so both bookmarks are there.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].url, "http://four.example/");
  EXPECT_EQ(listed[1].url, "http://three.example/");
}

// The cases share one registry, so their order matters: the one that sets File Location comes
// last, because the case before it needs the value to be absent. There the program asks for a
// file, meets the end of the input and takes it as an empty path. The third case likewise answers
// its second question by running out of input.
TEST_F(ImporterProgramTest, DeclinedMissingOrUnreadableImportsNothing) {
  const struct {
    const char* browser;
    const char* bookmark_file;
    const char* input;
    const char* said;
  } kCases[] = {
      {"", nullptr, "", "No preferred browser is set."},
      {"/opt/netscape/netscape.exe", nullptr, "n\nn\n", "Nothing was imported."},
      {"/opt/ie/iexplore.exe", nullptr, "n\n", "Nothing was imported."},
      {"/opt/ie/iexplore.exe", nullptr, "n\ny\n", "No Favorites folder was found."},
      {"/opt/netscape/netscape.exe", nullptr, "n\ny\n", "No bookmark file was found."},
      {"/opt/netscape/netscape.exe", "/nonexistent/bookmark.htm", "n\ny\n",
       "The bookmark file /nonexistent/bookmark.htm cannot be opened."},
  };
  for (const auto& c : kCases) {
    SetBrowser(c.browser);
    if (c.bookmark_file != nullptr) {
      SetText(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Bookmark List", "File Location",
              c.bookmark_file);
    }
    int code = -1;
    const std::string out = Run(c.input, &code);
    // Importing nothing is no error for the exit code.
    EXPECT_EQ(code, 0) << c.input;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
  EXPECT_TRUE(Listed(webtool::kElementKeyView).empty());
}

}  // namespace
}  // namespace pageimport
