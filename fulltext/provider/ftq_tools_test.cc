// The tool entries: mksyd building and writing back synonym databases, and
// didump listing a partition of an index the provider built.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Runs a tool entry on an argument vector and gives what it printed.
std::string RunTool(int (*tool)(int, char**), const std::vector<std::string>& args) {
  // The tools take char**, so the arguments are copied into writable strings that live until the
  // call returns. Pointers are taken only once the copy is complete, since growing the vector
  // afterwards could leave them dangling.
  std::vector<std::string> texts = args;
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  // The closing null follows the convention of main and is not counted in argc. An empty vector
  // therefore gives argc 0 and a null argv[0].
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int rc = tool(static_cast<int>(texts.size()), argv.data());
  std::string out = ::testing::internal::GetCapturedStdout();
  // Standard error is appended after all of standard output, so the order between the two streams
  // is lost. Tests can search the result for fragments but not rely on how the streams
  // interleaved.
  out += ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0);  // the status goes out through the end messages only
  return out;
}

// Reads in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string, which shows up as a failed search in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The engine home beside the libraries, as the provider finds it.
std::string EngineHome() { return std::string(KRO_BIN_DIR) + "/srkhome"; }

// Where the engine's descriptors are found (a preference of the command line).
constexpr char kDescriptors[] = KRO_SOURCE_DIR "/fulltext/query/data";

// Searched for verbatim in the tool's output, so a change to the usage text, even in its blanks,
// has to be made here too.
constexpr char kMkSydUsage[] =
    "Usage: mksyd -f <control_file> -syd <synonym db>\n"
    " or\n"
    "Usage: mksyd -dump -syd <synonym db> -f <control_file>\n"
    " or\n"
    "Usage: mksyd -dump -thd <thesaurus db> -f <control_file>\n";

constexpr char kDidumpUsage[] = "Usage: didump [-v] [-pattern <word pattern>] <partition name>\n";

// Gives each test an empty directory of its own, so a check that a file does not exist cannot be
// upset by another test's output.
class MkSydTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/mksydtestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed removal cannot turn into a test failure.
    // If SetUp stopped early, dir is still empty and nothing is removed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Mksyd(std::vector<std::string> args) {
    // The preferences go in front of the test's own arguments. An empty argument list therefore
    // still reaches the tool as a program name and two preferences.
    args.insert(args.begin(), {"mksyd", "-srkhome", EngineHome(), "-data_path", kDescriptors});
    return RunTool(FTQMkSyd, args);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(Path(name), std::ios::binary);
    out << text;
  }
  std::string dir;
};

// A task of the test's own reads the database the tool made.
class SydReader {
 public:
  explicit SydReader(const std::string& path) {
    SrkEngineInstall();
    const std::string home = EngineHome();
    EngOptions options{};
    options.home = home.c_str();
    options.debug = kDebugQuiet;
    // A failed start clears gsv_, so the steps below and the destructor skip the engine.
    if (ENG_start(&gsv_, nullptr, nullptr, 0, &options) != 0) gsv_ = nullptr;
    // The search path is set before the table is opened, and either failure leaves table_ null,
    // which ok() reports. gsv_ stays set in that case so that the destructor still ends the task.
    if (gsv_ != nullptr && (IO_setsearchpath(gsv_, kDescriptors, nullptr) != 0 ||
                            SdbOpen(gsv_, &table_, path.c_str(), 0) != 0)) {
      table_ = nullptr;
    }
  }
  ~SydReader() {
    // The table is closed while its task still exists, because SdbClose needs gsv_.
    if (table_ != nullptr) SdbClose(gsv_, table_);
    if (gsv_ != nullptr) ENG_end(gsv_, 1);
  }
  bool ok() const { return table_ != nullptr; }
  int32_t Stamp() {
    int32_t stamp = 0;
    EXPECT_EQ(SdbFieldReadInt(gsv_, table_, SdbFieldFind(gsv_, table_, "THDSTAMP"), 0, &stamp), 0);
    return stamp;
  }
  std::string Lookup(const char* word) {
    char* text = nullptr;
    EXPECT_EQ(ThesLookup(gsv_, 0, word, table_, &text), 0);
    // The result is copied into a string before the engine's text goes back to the task's heap.
    // "-" stands for no entry and cannot be mistaken for a found list, which the tests expect in
    // parentheses.
    const std::string out = text != nullptr ? text : "-";
    if (text != nullptr) HEAP_free(gsv_, gsv_->heap, text);
    return out;
  }

 private:
  Gsv* gsv_ = nullptr;
  SdbTable* table_ = nullptr;
};

// The first list has no /keys, so any of its words should find it. The second names "self" as its
// key, so "auto" should find nothing.
constexpr char kCars[] =
    "$control: 1\n"
    "synonyms:\n"
    "{\n"
    "  list: \"car, automobile, motor car\"\n"
    "  list: \"auto, self\"\n"
    "    /keys = \"self\"\n"
    "}\n"
    "$$\n";

TEST_F(MkSydTest, BuildsASynonymDatabaseWithItsStampAndWritesItBack) {
  Write("cars.ctl", kCars);
  // Taken before the build, so the stamp must lie between this time and the one read after it,
  // both ends included.
  const std::time_t before = std::time(nullptr);
  const std::string built = Mksyd({"-f", Path("cars.ctl"), "-syd", Path("cars")});
  EXPECT_EQ(built.find("Usage"), std::string::npos) << built;
  ASSERT_TRUE(std::filesystem::exists(Path("cars.syd"))) << built;
  {
    // The inner block ends the reader, closing its table and task, before the tool runs on the
    // same database again.
    SydReader reader(Path("cars.syd"));
    ASSERT_TRUE(reader.ok());
    EXPECT_GE(reader.Stamp(), static_cast<int32_t>(before));
    EXPECT_LE(reader.Stamp(), static_cast<int32_t>(std::time(nullptr)));
    EXPECT_EQ(reader.Lookup("motor car"), "(car, automobile, motor car)");
    EXPECT_EQ(reader.Lookup("self"), "(auto, self)");
    EXPECT_EQ(reader.Lookup("auto"), "-");  // the second list is keyed by "self" only
  }
  // Written back, the control file builds the same database again.
  const std::string dumped = Mksyd({"-dump", "-syd", Path("cars.syd"), "-f", Path("back.ctl")});
  EXPECT_EQ(dumped.find("Usage"), std::string::npos) << dumped;
  const std::string back = ReadText(Path("back.ctl"));
  EXPECT_NE(back.find("  list: \"car, automobile, motor car\"\n"), std::string::npos) << back;
  EXPECT_NE(back.find("  list: \"auto, self\"\n    /keys = \"self\"\n"), std::string::npos) << back;
  // The name already ends in .syd here, while the first build passed plain "cars". Both forms must
  // lead to a file with a single extension.
  Mksyd({"-f", Path("back.ctl"), "-syd", Path("again.syd")});
  SydReader again(Path("again.syd"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.Lookup("automobile"), "(car, automobile, motor car)");
  EXPECT_EQ(again.Lookup("self"), "(auto, self)");
}

TEST_F(MkSydTest, EveryIncompleteOrContradictoryCommandPrintsTheUsageAndMakesNothing) {
  Write("cars.ctl", kCars);
  const std::string ctl = Path("cars.ctl");
  const std::string db = Path("db");
  const std::vector<std::vector<std::string>> cases = {
      {},                                   // nothing to do
      {"-syd", db},                         // no control file
      {"-f", ctl},                          // a build names no database
      {"-dump", "-f", ctl},                 // a dump names no database
      {"-f", ctl, "-syd", db, "-thd", db},  // a synonym and a thesaurus database
      {"-dump", "-f", ctl, "-syd", db, "-thd", db},
      {"-f", ctl, "-syd", db, "extra"},     // an argument left over
      {"-f", "-syd", db},                   // a value that is an option
      {"-f", ctl, "-syd", db, "-syd", db},  // an option given twice
  };
  for (const auto& args : cases) {
    const std::string out = Mksyd(args);
    EXPECT_NE(out.find(kMkSydUsage), std::string::npos) << ::testing::PrintToString(args) << "\n" << out;
  }
  // The cases name db under both -syd and -thd, so both extensions are checked.
  EXPECT_FALSE(std::filesystem::exists(Path("db.syd")));
  EXPECT_FALSE(std::filesystem::exists(Path("db.thd")));
}

TEST_F(MkSydTest, ABadControlFileOrAMissingDatabaseFailsWithoutAFile) {
  Write("bad.ctl", "$control: 1\nnot-synonyms:\n{\n}\n$$\n");
  const std::string bad = Mksyd({"-f", Path("bad.ctl"), "-syd", Path("bad")});
  EXPECT_EQ(bad.find("Usage"), std::string::npos) << bad;
  EXPECT_FALSE(std::filesystem::exists(Path("bad.syd")));
  // Neither the final name nor the .new name may remain after a failed build.
  EXPECT_FALSE(std::filesystem::exists(Path("bad.syd.new")));
  for (const char* kind : {"-syd", "-thd"}) {
    const std::string out = Mksyd({"-dump", kind, Path("none"), "-f", Path("none.ctl")});
    // kind + 1 skips the dash, so "-syd" expects "none.syd not found" after the directory.
    EXPECT_NE(out.find(Path("none.") + (kind + 1) + " not found"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(Path("none.ctl")));
  }
}

class DidumpTest : public FtqTest {};

TEST_F(DidumpTest, ListsTheWordsOfAPartitionOnlyThoseMatchingThePattern) {
  CairnDbHandle db = NewDb("words.sto");
  AddNote(db, "apple harvest", "apricot jam");
  AddNote(db, "banana split", "apple pie");
  ASSERT_EQ(Index("words.sto"), KV_OK) << Error();
  std::string partition;
  // The partition name didump takes is the path of the .did file without its extension. If the
  // index held several, the last one visited would be used.
  for (const auto& e : std::filesystem::recursive_directory_iterator(Path("words.ft"))) {
    if (e.path().extension() == ".did") partition = e.path().parent_path() / e.path().stem();
  }
  ASSERT_FALSE(partition.empty());

  const std::string all = RunTool(FTQDidump, {"didump", partition});
  EXPECT_NE(all.find("2 Documents\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Word                        \tSize\t"), std::string::npos) << all;
  for (const char* word : {"apple", "apricot", "banana", "harvest"}) {
    // The word column is 28 wide: "apple" is followed by 23 blanks and a tab. The newline in front
    // and the padding behind make this match a whole entry and not part of a longer word.
    EXPECT_NE(all.find("\n" + (word + std::string(28 - std::strlen(word), ' ')) + "\t"), std::string::npos)
        << word << "\n"
        << all;
  }

  // "-v" is didump's own (verbose) although the task's start has a "-v" of
  // its own; the start's options still apply.
  const std::string some =
      RunTool(FTQDidump, {"didump", "-v", "-pattern", "ap*", "-srkhome", EngineHome(), partition});
  // "ap*" must keep apple and apricot and drop banana and harvest. The leading newline ties each
  // search to the start of a row.
  EXPECT_NE(some.find("\napple"), std::string::npos) << some;
  EXPECT_NE(some.find("   0: <0> "), std::string::npos) << some;  // the occurrences, listed with -v
  EXPECT_EQ(some.find("Missing"), std::string::npos) << some;     // the home's message texts are found
  EXPECT_NE(some.find("\napricot"), std::string::npos) << some;
  EXPECT_EQ(some.find("\nbanana"), std::string::npos) << some;
  EXPECT_EQ(some.find("\nharvest"), std::string::npos) << some;
  EXPECT_EQ(some.find("Usage"), std::string::npos) << some;
}

TEST_F(DidumpTest, UsageForAMissingOrExtraPartitionOrABadOption) {
  // In the fifth case "-v" follows "-pattern" and must not be taken as its value, although a
  // partition name comes after it.
  const std::vector<std::vector<std::string>> cases = {
      {},  // not even a program name
      {"didump"},
      {"didump", "one", "two"},
      {"didump", "-pattern"},
      {"didump", "-pattern", "-v", "part"},
      {"didump", "-unknown"},
  };
  for (const auto& args : cases) {
    const std::string out = RunTool(FTQDidump, args);
    EXPECT_NE(out.find(kDidumpUsage), std::string::npos) << ::testing::PrintToString(args) << "\n" << out;
  }
  // The command is well formed and only the partition is absent, so neither the usage nor a
  // document count may appear. RunTool still expects status 0.
  const std::string missing = RunTool(FTQDidump, {"didump", Path("nowhere")});
  EXPECT_EQ(missing.find("Usage"), std::string::npos) << missing;
  EXPECT_EQ(missing.find("Documents"), std::string::npos) << missing;
}

}  // namespace
