/*
 * Checks where the conversion library is found and how the "auto" filter rewrites a stream's
 * filter text. The fixture sets up two search directories and a test entry name; PlaceLibrary
 * copies a test driver under the library's default base name, and Found turns the search's answer
 * into a canonical path or "none". The search test adds places step by step, each found place
 * ranking before the one added earlier, so its order matters.
 */
#include "fulltext/collection/conv_filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"

namespace fs = std::filesystem;

namespace {

class ConvFilterTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    ConvLibSettings s;
    s.entry = "TestFilter";
    ConvLibConfigure(s);
    ConvFilterInstall();
    for (const char* d : {"a/data", "b/data"}) fs::create_directories(Path(d));
    ASSERT_EQ(IO_setsearchpath(gsv, (Path("a/data") + ";" + Path("b/data")).c_str(), nullptr), 0);
  }
  void TearDown() override {
    // The settings outlive the test, so the defaults are put back for later ones.
    ConvLibConfigure(ConvLibSettings{});
    FioTask::TearDown();
  }
  // Places the test conversion library in `dir`.
  void PlaceLibrary(const std::string& dir) {
    fs::create_directories(Path(dir));
    fs::copy_file(KRO_TESTDRV_PATH, Path(dir + "/kcvtfilt.so"), fs::copy_options::overwrite_existing);
  }
  std::string Found() {
    char dir[kPathMax];
    return ConvLibFind(gsv, dir) == 0 ? fs::weakly_canonical(dir).string() : "none";
  }
  std::string Canon(const std::string& name) { return fs::weakly_canonical(Path(name)).string(); }
};

TEST_F(ConvFilterTest, TheLibraryIsFoundOnlyInTheEnginesPlaces) {
  EXPECT_EQ(Found(), "none");
  // On PATH only: not found.
  PlaceLibrary("onpath");
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (Path("onpath") + ":" + old_path).c_str(), 1);
  EXPECT_EQ(Found(), "none");
  setenv("PATH", old_path.c_str(), 1);
  // Beside the second directory of the search list.
  PlaceLibrary("b/filters");
  EXPECT_EQ(Found(), Canon("b/filters"));
  PlaceLibrary("b/kcvtlibs");
  EXPECT_EQ(Found(), Canon("b/kcvtlibs"));  // the family's directory before "filters"
  // A "_nti35" directory of the name beside the first is taken at once.
  fs::create_directories(Path("a/_nti35/filters"));
  // The first search directory wins over the second, although only the second has a library file
  // beside it.
  EXPECT_EQ(Found(), Canon("a/_nti35/filters"));
  EXPECT_EQ(ConvLibPresent(gsv, Path("a/_nti35/filters").c_str()), 0);
  EXPECT_EQ(ConvLibPresent(gsv, (Path("a/data") + "/../../b/kcvtlibs").c_str()), 1);
}

TEST_F(ConvFilterTest, AutoKeepsItsOptionsBehindTheLibrarySpecification) {
  struct Source {
    CharStream cs{};
    std::string text = "hello";
    size_t at = 0;
  } source;
  source.cs.data = &source;
  // Hands out one character per call and -1 at the end; the unsigned cast keeps a byte above 127
  // from looking like the end.
  source.cs.next = [](Gsv*, CharStream* s) {
    auto* self = static_cast<Source*>(s->data);
    return self->at < self->text.size() ? static_cast<unsigned char>(self->text[self->at++]) : -1;
  };
  CharStream stream{};
  stream.source = &source.cs;
  stream.filter = HEAP_strdup(gsv, gsv->heap, "auto 0", kColourDefault);
  // The failure leaves "auto 0" in the stream, so the same stream can be selected again below.
  EXPECT_EQ(FilterSelect(gsv, &stream), -2);  // no library yet
  EXPECT_TRUE(Posted(kMsgConvNotFound));
  PlaceLibrary("b/kcvtlibs");
  ASSERT_EQ(FilterSelect(gsv, &stream), 0);
  EXPECT_STREQ(stream.filter, "DLL:@1:TestFilter 0");
  std::string out;
  for (int c; out.size() < 100 && (c = stream.next(gsv, &stream)) >= 0;) out += static_cast<char>(c);
  EXPECT_EQ(out, "HELLO");
  stream.close(gsv, &stream);
  // This is the text AutoFilterStart allocated; "auto 0" was freed when it was replaced.
  HEAP_free(gsv, gsv->heap, stream.filter);
}

}  // namespace
