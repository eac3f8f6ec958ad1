// The resource libraries as the programs load them, and the ids the code names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/win/resource_library.h"
#include "platform/win/string_table.h"
#include "webtool/common/job_log.h"
#include "webtool/common/resources.h"
#include "webtool/common/server_text.h"

namespace webtool {
namespace {

using kro::win::LoadResourceLibrary;
using kro::win::LookupString;

TEST(ResourceLibraries, LoadByNameOnceWithMenusAndIcons) {
  const HINSTANCE server = LoadResourceLibrary("srvres");
  const HINSTANCE runner = LoadResourceLibrary("runres.dll");
  // Both handles are used in the rest of the test, so a failed load stops it here instead of
  // failing again in later checks.
  ASSERT_NE(server, nullptr);
  ASSERT_NE(runner, nullptr);
  EXPECT_NE(server, runner);
  // Upper case, the .dll ending and the lib….so form must all lead to the handle already held. A
  // second handle would mean that the library was loaded, and its tables registered, under two
  // names.
  EXPECT_EQ(LoadResourceLibrary("SRVRES.DLL"), server);
  EXPECT_EQ(LoadResourceLibrary("librunres.so"), runner);
  EXPECT_EQ(LoadResourceLibrary("nosuchres"), nullptr);

  struct Case {
    HINSTANCE library;
    UINT menu;
    UINT icon;
  };
  for (const Case& c : {Case{server, kServerMenu, kServerIcon}, Case{runner, kJobsMenu, kJobsIcon}}) {
    EXPECT_FALSE(kro::win::LoadResourceMenu(c.library, c.menu).empty());
    const HICON icon = kro::win::LoadResourceIcon(c.library, c.icon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(kro::win::LoadResourceIcon(c.library, c.icon), icon);  // one handle per icon
    EXPECT_NE(kro::win::IconImage(icon), nullptr);
    EXPECT_EQ(kro::win::IconId(icon), c.icon);
    // Unknown numbers give nothing, never a crash.
    EXPECT_TRUE(kro::win::LoadResourceMenu(c.library, 9999).empty());
    EXPECT_EQ(kro::win::LoadResourceIcon(c.library, 9999), nullptr);
    EXPECT_EQ(kro::win::ResourceText(c.library, 9999), "");
  }
  // Without a library the text is empty, even for 5000, which the runner's table does hold.
  EXPECT_EQ(kro::win::ResourceText(nullptr, 5000), "");
}

// The numbered constants of `block` ("namespace JobMessage {" … "}") in every
// source file of the tool outside its resource libraries.
std::set<int> IdsNamedIn(const std::string& block) {
  std::set<int> ids;
  const std::string opening = "namespace " + block + " {";
  const std::string constant = "constexpr int k";
  const std::filesystem::path root = std::filesystem::path(KRO_SOURCE_DIR) / "webtool";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    // Only the direct parent folder is compared, so sources in a folder below res would still be
    // searched.
    if (!entry.is_regular_file() || path.parent_path().filename() == "res") continue;
    if (path.extension() != ".h" && path.extension() != ".cc") continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // One file may open the block more than once; the set merges numbers that repeat within a file
    // or between files.
    for (size_t at = source.find(opening); at != std::string::npos; at = source.find(opening, at + 1)) {
      // The body ends at the first closing brace, so the block may hold plain constants only: a
      // nested brace would hide the constants after it. With no brace at all, substr takes the
      // rest of the file.
      const std::string body = source.substr(at, source.find('}', at) - at);
      for (size_t c = body.find(constant); c != std::string::npos; c = body.find(constant, c + 1)) {
        const size_t equals = body.find(" = ", c);
        // Skipping the three characters of " = " puts atoi on the first digit, and it stops at the
        // semicolon: "constexpr int kA = 5007;" gives 5007. A value that is not a literal number
        // would give 0 and then fail the text check.
        if (equals != std::string::npos) ids.insert(std::atoi(body.c_str() + equals + 3));
      }
    }
  }
  return ids;
}

TEST(ResourceLibraries, EveryIdTheCodeNamesHasAText) {
  const HINSTANCE server = LoadResourceLibrary("srvres");
  const HINSTANCE runner = LoadResourceLibrary("runres");
  struct Case {
    const char* block;
    HINSTANCE library;
  };
  for (const Case& c : {Case{"JobMessage", runner}, Case{"ServerText", server}}) {
    const std::set<int> ids = IdsNamedIn(c.block);
    // If the namespace were renamed or the folder moved, the scan would find nothing and the loop
    // below would pass without checking anything.
    EXPECT_FALSE(ids.empty()) << c.block;
    for (int id : ids) {
      const auto text = LookupString(c.library, static_cast<UINT>(id));
      // A missing text and an empty one both fail; the block's name and the number tell which
      // constant to look at.
      EXPECT_TRUE(text && !text->empty()) << c.block << " " << id;
    }
  }
  // The runner's whole numbered range, and the job kinds the final message tells apart.
  for (UINT id = 5000; id <= 5086; ++id) EXPECT_TRUE(LookupString(runner, id)) << id;
  EXPECT_EQ(LookupString(runner, 5084)->front(), 'N');
  EXPECT_NE(LookupString(runner, 5085)->front(), 'N');
}

TEST(ResourceLibraries, JobLogLinesReadTheRunnerTexts) {
  const HINSTANCE runner = LoadResourceLibrary("runres");
  struct Case {
    int id;
    std::vector<std::string_view> args;
  };
  for (const Case& c : {Case{JobMessage::kConnectFailed, {"example.org"}},
                        Case{JobMessage::kRequest, {"12", "2", "http://example.org/a"}},
                        Case{JobMessage::kTimedOut, {"http://example.org/slow"}},
                        Case{JobMessage::kBadUrl, {"http://exa mple/"}}}) {
    const auto text = LookupString(runner, static_cast<UINT>(c.id));
    ASSERT_TRUE(text) << c.id;
    std::string line;
    // The argument list is written out in braces, so its length is fixed in the source and each
    // length needs its own call. The default branch reads three arguments: a new case must have
    // one or three.
    switch (c.args.size()) {
      case 1:
        line = FormatJobMessage(c.id, {c.args[0]});
        break;
      default:
        line = FormatJobMessage(c.id, {c.args[0], c.args[1], c.args[2]});
        break;
    }
    EXPECT_EQ(line, kro::win::FormatText(*text, c.args));
    // The comparison above would still hold if a text had lost one of its placeholders, since both
    // sides would drop the argument. Looking for the arguments themselves catches that.
    for (std::string_view arg : c.args) EXPECT_NE(line.find(arg), std::string::npos) << line;
  }
  // Arguments are copied, never read as formats; missing ones are empty.
  EXPECT_EQ(FormatJobMessage(JobMessage::kConnectFailed, {"%s%n%1"}), "Could not connect to %s%n%1");
  EXPECT_EQ(FormatJobMessage(JobMessage::kConnectFailed, {}), "Could not connect to ");
  // An id without a text keeps its data.
  EXPECT_EQ(FormatJobMessage(4999, {"a", "b"}), "Message 4999 a b");
}

TEST(ResourceLibrariesDeathTest, MissingLibraryEndsTheProgramWithItsMessage) {
  // In this style the child process starts the test program anew and runs only this test, so it
  // does not inherit threads in an unknown state from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The missing library ends the process with code 0, not an error code, so the message on
  // standard error is what shows the reason. The dots are escaped because the text is matched as a
  // regular expression.
  EXPECT_EXIT(RequireResourceLibrary("nosuchres", kNoResourceLibraryText, kNoResourceLibraryTitle),
              ::testing::ExitedWithCode(0), "Can't find a resource DLL\\. Exiting\\.");
  // With a library that exists the same call returns its handle and the program goes on.
  EXPECT_NE(RequireResourceLibrary("srvres", kNoResourceLibraryText, kNoResourceLibraryTitle), nullptr);
}

}  // namespace
}  // namespace webtool
