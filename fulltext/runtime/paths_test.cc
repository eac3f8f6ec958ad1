/*
 * Checks path spelling and joining, temporary names, whole-file operations, file lookup with its
 * directory lists, the file-list walker, directory scans, removal by pattern and path values in
 * control files. The two PathForms tests compare strings from tables; the others run on a fixture,
 * most of them with real files under its directory, and compare return codes, output paths and
 * posted messages. The lookup tests set the engine's lists first, because the results depend on
 * that shared state.
 */
#include "fulltext/runtime/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/config_tree.h"

namespace {

using PathsTest = FioTask;

TEST(PathForms, NormalAndCanonical) {
  struct Case {
    const char* in;
    const char* norm;
    const char* canon;
  };
  // A ".." cancels the component before it, and one with nothing left to cancel is kept: in
  // "x/y/../../../z" two of them use up y and x and the third stays, giving "../z". The same holds
  // after a root, so "/a/../../b" is "/../b". A leading double slash survives, while doubled
  // separators further on shrink to one.
  const Case cases[] = {
      {"a/./b/../c/", "a/c", "a/c"},
      {"../x", "../x", "../x"},
      {"//server/./share/../x", "//server/x", "//server/x"},
      {"a\\\\b//c", "a/b/c", "a/b/c"},
      {"\\\\server\\share", "//server/share", "//server/share"},
      {"/a/../../b", "/../b", "/../b"},
      {"C:/dir/../f.txt", "C:/f.txt", "C:/f.txt"},
      {"a/..", ".", "."},
      {"x/y/../../../z", "../z", "../z"},
  };
  for (const Case& c : cases) {
    char buf[kPathMax];
    // IO_normpath works in the buffer it is given, so the literal is copied first; IO_canonpath
    // leaves its input alone and writes to out.
    std::strcpy(buf, c.in);
    EXPECT_STREQ(IO_normpath(buf), c.norm) << c.in;
    char out[kPathMax];
    EXPECT_STREQ(IO_canonpath(c.in, out), c.canon) << c.in;
  }
}

TEST(PathForms, JoinedNamesStayInsideTheirDirectory) {
  struct Case {
    const char* dir;
    const char* name;
    const char* out;  // null: refused
  };
  // What counts is where the name ends up, not whether it has "..": "a/../b" stays inside and is
  // accepted, while "a/../../x" first enters a and then climbs one level too far. Backslashes
  // count as separators, so "..\x" is refused as well. Leading slashes of a name are dropped under
  // a real directory, but with an empty directory an absolute name is refused. "." is refused
  // because it names the directory itself.
  const Case cases[] = {
      {"/base/dir/", "a/./b.txt", "/base/dir/a/b.txt"},
      {"/base/dir", "a/../b", "/base/dir/b"},
      {"/base/dir/", "../x", nullptr},
      {"/base/dir/", "/../x", nullptr},
      {"/base/dir/", "a/../../x", nullptr},
      {"/base/dir/", "..\\x", nullptr},
      {"/base/dir/", "//x", "/base/dir/x"},
      {"/base/dir/", ".", nullptr},
      {"", "x/y", "x/y"},
      {"", "../y", nullptr},
      {"", "/etc/passwd", nullptr},
      {"./", "y", "./y"},
  };
  for (const Case& c : cases) {
    char out[kPathMax];
    int r = IO_joinpath(c.dir, c.name, out);
    if (c.out == nullptr) {
      EXPECT_EQ(r, -2) << c.dir << " " << c.name << " gave " << out;
    } else {
      EXPECT_EQ(r, 0) << c.dir << " " << c.name;
      EXPECT_STREQ(out, c.out);
    }
  }
}

TEST_F(PathsTest, PartsOfAPath) {
  EXPECT_STREQ(IO_rootname(gsv, "dir/name.ext"), "name");
  EXPECT_STREQ(IO_rootname(gsv, "x/abc"), "abc");
  EXPECT_STREQ(IO_basename("a/b\\c"), "c");
  EXPECT_EQ(IO_lastsep("abc"), -1);
  struct Sibling {
    const char* path;
    const char* name;
    const char* out;
  };
  // Unlike a joined name, a sibling may climb: "a/b/c" lies in a/b/, and three steps up from there
  // leave "../x".
  const Sibling siblings[] = {{"/data/coll/index.dat", "style.cfg", "/data/coll/style.cfg"},
                              {"a/./b/file", "../x", "a/x"},
                              {"dir/", "f", "dir/f"},
                              {"plain", "other", "other"},
                              {"a/b/c", "../../../x", "../x"}};
  for (const Sibling& c : siblings) {
    char out[kPathMax];
    EXPECT_STREQ(IO_siblingpath(gsv, c.path, c.name, out), c.out) << c.path;
  }
  // A result that does not fit is refused, never cut.
  char out[kPathMax];
  // The name alone already fills kPathMax, so there is no room for its terminator, whatever the
  // directory.
  std::string long_name(kPathMax, 'n');
  EXPECT_EQ(IO_siblingpath(gsv, "dir/file", long_name.c_str(), out), nullptr);
  EXPECT_STREQ(out, "");
  // The colon of a drive counts as a separator.
  EXPECT_EQ(IO_lastsep("C:abc"), 1);
  struct Ext {
    const char* in;
    const char* ext;
    int force;
    const char* out;
  };
  // Without force an existing extension stays; with it "b" is replaced by "c". The dot in "d.x/a"
  // belongs to the directory, so the file still counts as having no extension.
  const Ext exts[] = {
      {"a.b", "c", 0, "a.b"}, {"a.b", "c", 1, "a.c"}, {"a", "c", 0, "a.c"}, {"d.x/a", "c", 0, "d.x/a.c"}};
  for (const Ext& e : exts) {
    char buf[kPathMax];
    std::strcpy(buf, e.in);
    EXPECT_STREQ(IO_setext(buf, e.ext, e.force), e.out) << e.in;
  }
  EXPECT_TRUE(IO_isabspath("/x"));
  EXPECT_TRUE(IO_isabspath("C:x"));
  EXPECT_FALSE(IO_isabspath("x/y"));
  EXPECT_FALSE(IO_isdir(""));
  EXPECT_TRUE(IO_isdir("/"));
  EXPECT_TRUE(IO_isdir((dir + "/").c_str()));
  WriteFile("f", "x");
  EXPECT_FALSE(IO_isdir(Path("f").c_str()));
}

TEST_F(PathsTest, TemporaryNamesAreTakenExclusively) {
  ASSERT_EQ(IO_settmpdir(gsv, dir.c_str()), 0);
  EXPECT_EQ(IO_tmpdir(gsv), dir + "/");
  std::string a = IO_tmpname_default(gsv);
  std::string b = IO_tmpname_default(gsv);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
  // Only the three-letter name part differs.
  size_t dot = a.rfind('.');
  // The three characters before the dot are the varying part, so the texts before and after them
  // must be equal in both names.
  EXPECT_EQ(a.substr(0, dot - 3), b.substr(0, dot - 3));
  EXPECT_EQ(a.substr(dot), b.substr(dot));
  // The file exists as soon as the name is handed out, which keeps a second caller from getting
  // the same one.
  EXPECT_TRUE(IO_access(gsv, a.c_str()));
  std::string beside = IO_tmpname_beside(gsv, Path("x.txt").c_str());
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(beside.rfind(dir + "/t", 0), 0u);
  char letters[4];
  IO_letters3(0, letters);
  EXPECT_STREQ(letters, "aaa");
  // Three letters give 26 * 26 * 26 = 17576 names, numbered from 0, so 17575 is the last one.
  IO_letters3(17575, letters);
  EXPECT_STREQ(letters, "zzz");
  EXPECT_EQ(IO_settmpdir(gsv, Path("none").c_str()), kMsgNoTmpDir);
  // A temporary file kind opens a fresh name.
  FioHandle h;
  ASSERT_EQ(FIO_openkind(gsv, 1, 0, &h, nullptr, kFioCreate, 0, nullptr), 0);
  EXPECT_EQ(FIO_write(gsv, h, 0, 3, "tmp"), 3);
  EXPECT_EQ(FIO_close(gsv, h, kSyncDelete), 0);
}

TEST_F(PathsTest, WholeFileOperations) {
  // 70000 is more than 65535, so a length cut to 16 bits would show in the comparison.
  WriteFile("a", std::string(70000, 'a'));
  EXPECT_EQ(IO_copy(gsv, Path("b").c_str(), Path("a").c_str()), 0);
  EXPECT_EQ(ReadFile("b"), std::string(70000, 'a'));
  EXPECT_EQ(IO_copy(gsv, Path("c").c_str(), Path("none").c_str()), kMsgCopy);
  // A copy that fails for want of its source must not leave an empty target behind.
  EXPECT_FALSE(IO_access(gsv, Path("c").c_str()));
  EXPECT_EQ(IO_rename(gsv, Path("b").c_str(), Path("c").c_str()), 0);
  EXPECT_EQ(ReadFile("c").size(), 70000u);
  // The rename before moved b away, so this one has no source.
  EXPECT_EQ(IO_rename(gsv, Path("b").c_str(), Path("d").c_str()), kMsgRename);
  msgs.clear();
  // The last argument decides whether a missing file is an error: with 0 the call succeeds without
  // a message, with 1 it returns kMsgRemoveMissing.
  EXPECT_EQ(IO_remove(gsv, Path("b").c_str(), 0), 0);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(IO_remove(gsv, Path("b").c_str(), 1), kMsgRemoveMissing);
  EXPECT_EQ(IO_remove(gsv, Path("c").c_str(), 1), 0);
  uint32_t t;
  EXPECT_EQ(IO_filetime(gsv, Path("a").c_str(), &t), 0);
  EXPECT_GT(t, static_cast<uint32_t>(kEngineEpochOffset));
  EXPECT_EQ(IO_filetime(gsv, Path("none").c_str(), &t), -2);
  // A failed query sets the time to 0 and does not leave the old value.
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(IO_mkdir(gsv, Path("d").c_str()), 0);
  EXPECT_EQ(IO_mkdir(gsv, Path("d").c_str()), kMsgMkdir);
  EXPECT_EQ(IO_rmdir(gsv, Path("d").c_str()), 0);
  char cwd[kPathMax];
  char* p;
  EXPECT_EQ(IO_getcwd(gsv, &p, cwd), 0);
  EXPECT_EQ(p, cwd);
}

TEST_F(PathsTest, FindFileModes) {
  std::filesystem::create_directories(Path("home/lang"));
  std::filesystem::create_directories(Path("data"));
  std::filesystem::create_directories(Path("base"));
  WriteFile(std::string("home/") + kHomeMarker, "");
  WriteFile("home/srk10.ddd", "");
  WriteFile("data/only.txt", "");
  WriteFile("base/near.txt", "");
  WriteFile("secret.txt", "");
  // The program's directory bin/ is not created; it enters the home list without a check for
  // existence.
  IO_locinit(gsv, nullptr, Path("bin/prog").c_str(), Path("home").c_str());
  // The relative element is resolved against dir. The quoted one names a missing directory, which
  // stays in the list and has to be passed over by the lookups.
  ASSERT_EQ(IO_setsearchpath(gsv, ("data \"" + dir + "/none\"").c_str(), dir.c_str()), 0);
  std::string base = Path("base/x.db");
  char out[kPathMax];
  // Mode 0 succeeds although base/y.txt does not exist; mode 1 fails on the same name.
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "y.txt", out, 0), 0);
  EXPECT_EQ(std::string(out), Path("base/y.txt"));
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "y.txt", out, 1), -2);
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "near.txt", out, 1), 0);
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "only.txt", out, 3), 0);
  EXPECT_EQ(std::string(out), Path("data/only.txt"));
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "gone.txt", out, 3), -2);
  // After a miss in both places out names the path beside the base file, not the last directory
  // tried.
  EXPECT_EQ(std::string(out), Path("base/gone.txt"));
  // Mode 4 takes a short name as an extension of the engine stem.
  EXPECT_EQ(IO_findfile(gsv, nullptr, "ddd", out, 4), 0);
  EXPECT_EQ(std::string(out), Path("home/srk10.ddd"));
  EXPECT_EQ(IO_findfile(gsv, nullptr, "ddd", out, 5), 0);
  EXPECT_EQ(IO_findfile(gsv, nullptr, "zzz", out, 5), -2);
  // Names do not climb out of the directory they are resolved in.
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "../secret.txt", out, 1), -2);
  // secret.txt does exist in the fixture's directory, so -2 shows that the climb was refused and
  // not that the file was missing.
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "a/../../secret.txt", out, 3), -2);
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "a/../near.txt", out, 1), 0);
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), Path("secret.txt").c_str(), out, 1), 0);  // absolute: as given
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), nullptr, out, 1), -2);
  EXPECT_EQ(IO_findfile(gsv, base.c_str(), "x", out, 9), -2);
  // The home list holds the home and the program's directory.
  char* joined = IO_dirlistjoin(gsv, IO_homelist(gsv));
  // The home given by argument passed its test and was listed first; the program's directory was
  // added last.
  EXPECT_EQ(std::string(joined), Path("home/") + " " + Path("bin/"));
  // The joined text belongs to the caller.
  HEAP_freeif(gsv, joined);
}

TEST_F(PathsTest, PathWithExtAddsTheExtensionAndLocatesTheFile) {
  std::filesystem::create_directories(Path("data/sub"));
  WriteFile("data/sub/set.tps", "");
  ASSERT_EQ(IO_setsearchpath(gsv, Path("data").c_str(), nullptr), 0);
  char out[kPathMax];
  EXPECT_EQ(PathWithExt(gsv, "sub/set", "tps", out), 0);
  EXPECT_EQ(std::string(out), Path("data/sub/set.tps"));
  // The wanted "TPS" matches ".tps", and the file is then found under the spelling in the path.
  EXPECT_EQ(PathWithExt(gsv, "sub/set.tps", "TPS", out), 0);  // its own extension, any case
  msgs.clear();
  // The wrong extension is refused before any lookup, hence its own message.
  EXPECT_EQ(PathWithExt(gsv, "sub/set.txt", "tps", out), -2);
  EXPECT_TRUE(Posted(kMsgPathOtherExt));
  msgs.clear();
  EXPECT_EQ(PathWithExt(gsv, "sub/none", "tps", out), -2);
  EXPECT_TRUE(Posted(kMsgPathNotFound));
  // The canonical form first: another spelling of the same path.
  EXPECT_EQ(PathWithExtCanon(gsv, (Path("data") + "//sub/./set").c_str(), "tps", out), 0);
  // This path is absolute, so it is found without the search list and out holds the canonical
  // spelling.
  EXPECT_EQ(std::string(out), Path("data/sub/set.tps"));
}

TEST_F(PathsTest, StyleSearchTriesTheDirectoryForm) {
  std::filesystem::create_directories(Path("data/topics/set"));
  WriteFile("data/topics/set/set.tps", "");
  ASSERT_EQ(IO_setsearchpath(gsv, Path("data").c_str(), nullptr), 0);
  char out[kPathMax];
  EXPECT_EQ(IO_findfile(gsv, nullptr, "topics/set.tps", out, 2), 0);
  // Only the directory form exists here: topics/set.tps was looked for as topics/set/set.tps.
  EXPECT_EQ(std::string(out), Path("data/topics/set/set.tps"));
  EXPECT_EQ(IO_findfile(gsv, nullptr, "topics/none.tps", out, 2), -2);
  // topics/none is not a directory, so the miss gives the name back unchanged.
  EXPECT_STREQ(out, "topics/none.tps");
}

TEST_F(PathsTest, SearchPathTexts) {
  const char* text = "  one ;\"two words\"; /abs/./dir ";
  const char* cursor = text;
  char out[kPathMax];
  std::vector<std::string> got;
  while (IO_pathnext(gsv, &cursor, out) == 0) got.push_back(out);
  // Blanks and ';' in a row make no empty elements, the quoted blank stays, and each result is
  // canonical with a slash at its end.
  EXPECT_EQ(got, (std::vector<std::string>{"one/", "two words/", "/abs/dir/"}));
  DirList* list = nullptr;
  std::filesystem::create_directories(Path("one"));
  // The last field asks for existing directories only. "two" is missing, so the build returns 1
  // and posts a message but still keeps "one".
  DirListBuild build{"one two", dir.c_str(), &list, 1};
  EXPECT_EQ(IO_dirlistbuild(gsv, &build), 1);
  EXPECT_TRUE(Posted(kMsgNoSearchDir));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->dir), Path("one/"));
  EXPECT_EQ(list->next, nullptr);
  IO_dirlistadd(gsv, &list, Path("one/").c_str());  // no duplicate
  IO_dirlistpush(gsv, &list, "/first/");
  // Popping moves this copy; list itself must stay whole for the search and the final free.
  DirList* cursor_list = list;
  EXPECT_EQ(IO_dirlistpop(gsv, &cursor_list, "n", out), 0);
  EXPECT_STREQ(out, "/first/n");
  EXPECT_EQ(IO_dirlistpop(gsv, &cursor_list, nullptr, out), 0);
  // The end comes after two entries, which also shows that the repeated add put nothing in.
  EXPECT_EQ(IO_dirlistpop(gsv, &cursor_list, nullptr, out), -2);
  WriteFile("one/f", "");
  EXPECT_EQ(IO_dirlistsearch(gsv, list, "f", out), 0);
  EXPECT_EQ(std::string(out), Path("one/f"));
  IO_dirlistfree(gsv, &list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(PathsTest, FileListWalker) {
  std::filesystem::create_directories(Path("d"));
  WriteFile("d/a.txt", "");
  WriteFile("d/b.txt", "");
  WriteFile("d/c.dat", "");
  // Every token of a line counts, quoted or not.
  WriteFile("list", "# comment\n\n\"" + Path("q name") + "\" " + Path("trailing") + "\n" + Path("plain") +
                        " '" + Path("b c.txt") + "'\n");
  std::string pattern = Path("d/*.txt");
  std::string at = "@" + Path("list");
  std::string bare = Path("noext");
  const char* names[] = {pattern.c_str(), at.c_str(), bare.c_str()};
  DirWalker w;
  IO_dirlistinit(gsv, &w, 0, 3, names, "ext");
  // Scan order is up to the file system, so the results are compared as a set.
  std::set<std::string> got;
  char out[kPathMax];
  while (IO_dirlistnext(gsv, &w, out) == 0) got.insert(out);
  IO_dirlistend(gsv, &w);
  // The pattern gives a.txt and b.txt, the list file four names from two lines, and the last
  // argument itself. Its comment line and blank line give nothing. "ext" is added only where no
  // extension was present, so "b c.txt" stays as it is.
  EXPECT_EQ(got,
            (std::set<std::string>{Path("d/a.txt"), Path("d/b.txt"), Path("q name.ext"), Path("trailing.ext"),
                                   Path("plain.ext"), Path("b c.txt"), Path("noext.ext")}));
  std::string missing = "@" + Path("nolist");
  // A count of -1 passes one argument. Its list file cannot be opened, so the first step already
  // ends with -3.
  const char* one[] = {missing.c_str()};
  IO_dirlistinit(gsv, &w, 0, -1, one, nullptr);
  EXPECT_EQ(IO_dirlistnext(gsv, &w, out), -3);
  EXPECT_TRUE(Posted(kMsgListFile));
  IO_dirlistend(gsv, &w);
}

TEST_F(PathsTest, DirectoryScans) {
  WriteFile("x.a", "");
  WriteFile("y.b", "");
  DirScan* scan;
  ASSERT_EQ(IO_diropen(gsv, &scan, dir.c_str(), "*.a", 0), 0);
  char out[kPathMax];
  EXPECT_EQ(IO_dirnext(gsv, scan, out), 0);
  EXPECT_EQ(std::string(out), Path("x.a"));
  // The end of a scan is -1 with an empty out, apart from the -2 of a failed open.
  EXPECT_EQ(IO_dirnext(gsv, scan, out), -1);
  EXPECT_STREQ(out, "");
  IO_dirclose(gsv, scan);
  EXPECT_EQ(IO_diropen(gsv, &scan, Path("x.a").c_str(), nullptr, 0), -2);
  EXPECT_TRUE(Posted(kMsgNotDir));
  int count = 0;
  // The callback returns 1 and then 2; neither value stops the walk.
  EXPECT_EQ(IO_dirwalk(
                gsv, dir.c_str(), "*.*", 0,
                [](Gsv*, void* arg, const char*, DirScan*) { return ++*static_cast<int*>(arg); }, &count),
            2);
  EXPECT_EQ(count, 2);
}

TEST_F(PathsTest, RemoveFilesByPattern) {
  namespace fs = std::filesystem;
  // A tree with a planted link to a folder outside it.
  fs::create_directories(Path("tree/sub/deep"));
  fs::create_directories(Path("outside"));
  WriteFile("outside/keep", "k");
  WriteFile("tree/a.tmp", "1");
  WriteFile("tree/b.tmp", "2");
  WriteFile("tree/c.dat", "3");
  WriteFile("tree/sub/deep/d.tmp", "4");
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/link"));

  // Files by pattern; a directory without `recursive` is left, quietly.
  std::string pattern = Path("tree/*.tmp");
  const char* one[] = {pattern.c_str()};
  // The last two arguments are quiet and recursive.
  EXPECT_EQ(IO_removefiles(gsv, 1, one, 0, 0), 0);
  EXPECT_FALSE(fs::exists(Path("tree/a.tmp")));
  EXPECT_TRUE(fs::exists(Path("tree/c.dat")));
  std::string all = Path("tree/*");
  const char* every[] = {all.c_str()};
  msgs.clear();
  EXPECT_EQ(IO_removefiles(gsv, 1, every, 0, 0), 0);
  // The pattern also matches the directory sub, which stays with its contents and causes neither
  // an error nor a message.
  EXPECT_TRUE(fs::exists(Path("tree/sub/deep/d.tmp")));
  EXPECT_TRUE(msgs.empty());

  // Recursive: the link goes, what it pointed at stays.
  EXPECT_EQ(IO_removefiles(gsv, 1, every, 0, 1), 0);
  EXPECT_FALSE(fs::exists(Path("tree/sub")));
  // The pattern matches what lies inside tree, so tree itself stays.
  EXPECT_TRUE(fs::exists(Path("tree")));
  // Following the link during the recursive removal would have deleted this file.
  EXPECT_EQ(ReadFile("outside/keep"), "k");

  // A directory that cannot be removed is reported unless quiet.
  fs::create_directories(Path("locked/inner"));
  WriteFile("locked/inner/f", "x");
  // Without write permission the directory can be listed, but f in it cannot be deleted, so
  // removing the directory fails as well.
  fs::permissions(Path("locked/inner"), fs::perms::owner_read | fs::perms::owner_exec);
  std::string locked = Path("locked/*");
  const char* l[] = {locked.c_str()};
  msgs.clear();
  int r = IO_removefiles(gsv, 1, l, 1, 1);
  // Root is not held back by the permission bits, so the failures are expected for other users
  // only.
  if (geteuid() != 0) {
    EXPECT_EQ(r, -2);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(IO_removefiles(gsv, 1, l, 0, 1), -2);
    EXPECT_TRUE(Posted(kMsgRemoveFile));
    EXPECT_TRUE(Posted(kMsgRemoveDir));
  }
  std::error_code ignored;
  // Write permission is given back so that the tree can be deleted afterwards. As root the
  // directory may be gone already, which is why the error is ignored.
  fs::permissions(Path("locked/inner"), fs::perms::owner_all, ignored);
}

TEST_F(PathsTest, PathValuesReadBackCanonical) {
  static const CdbKind kPath{0, 1, nullptr};
  static const CdbKind* const kPathKinds[] = {&kPath, nullptr};
  static const CdbDef kFile{.name = "file",
                            .key = 1,
                            .min_values = 1,
                            .max_values = 1,
                            .kinds = kPathKinds,
                            .children = nullptr,
                            .flags = 0,
                            .letter = -1};
  static const CdbDef* const kDefs[] = {&kFile, nullptr};
  WriteFile("p.ctl", "$control: 1\nfile: \"a/../b//c\"\n$$\n");
  CdbNode* root = nullptr;
  ASSERT_EQ(CDB_read(gsv, &root, Path("p.ctl").c_str(), 0, kDefs, nullptr, nullptr), 0);
  CdbNode* node = CDB_find(gsv, root, "file", 0);
  ASSERT_NE(node, nullptr);
  // In "a/../b//c" the ".." cancels a and the double slash shrinks to one, so the stored value is
  // "b/c" and not the text of the file.
  EXPECT_STREQ(reinterpret_cast<const char*>(CDB_value(gsv, node, 1)), "b/c");
  CDB_free(gsv, root);
  // A path longer than the buffers is refused, never cut.
  WriteFile("p.ctl", "$control: 1\nfile: " + std::string(300, 'p') + "\n$$\n");
  EXPECT_NE(CDB_read(gsv, &root, Path("p.ctl").c_str(), 0, kDefs, nullptr, nullptr), 0);
}

}  // namespace
