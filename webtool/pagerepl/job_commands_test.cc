#include "webtool/pagerepl/job_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pagerepl {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitCommandTest, QuotesGroupAndTheUrlStaysOneArgument) {
  const struct {
    const char* command;
    const char* url;
    std::optional<Args> args;
  } cases[] = {
      {"viewer $WCTX_CurURL --new", "http://h/a b.html", Args{"viewer", "http://h/a b.html", "--new"}},
      {"log url=$WCTX_CurURL;", "http://h/x", Args{"log", "url=http://h/x;"}},
      // Only the first marker is replaced; one that the URL brings stays text.
      {"a $WCTX_CurURL $WCTX_CurURL", "http://h/$WCTX_CurURL\"",
       Args{"a", "http://h/$WCTX_CurURL\"", "$WCTX_CurURL"}},
      {"\"/opt/my tools/pre\" \"page file\" out", "", Args{"/opt/my tools/pre", "page file", "out"}},
      {"  a\t b  ", "", Args{"a", "b"}},
      {"a\"\"b \"\"", "", Args{"ab", ""}},
      {"", "", Args{}},
      {"   ", "", Args{}},
      {"a \"unclosed", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_command(c.command, c.url), c.args) << c.command;
  }
}

TEST(SplitCommandTest, MoreThan256ArgumentsAreRefused) {
  std::string command = "p";
  for (int i = 1; i < 256; ++i) command += " a";
  ASSERT_EQ(split_command(command, "")->size(), 256u);
  EXPECT_EQ(split_command(command + " a", ""), std::nullopt);
  EXPECT_EQ(run_job_command(command + " a", "", true), CommandResult::kRefused);
}

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pagerepl_cmd_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "my tools");
    script_ = (dir_ / "my tools" / "record args").string();
    std::ofstream(script_) << "#!/bin/sh\nout=\"$(dirname \"$0\")/args.txt\"\n: > \"$out\"\n"
                              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\nexit 3\n";
    chmod(script_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Recorded() {
    std::ifstream in(dir_ / "my tools" / "args.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
  std::string script_;
};

TEST_F(RunCommandTest, ArgumentsReachTheProgramWithoutAShell) {
  int code = 0;
  const std::string command = "\"" + script_ + "\" $WCTX_CurURL '$(touch x)'";
  ASSERT_EQ(run_job_command(command, "http://h/a b;rm -rf x", true, &code), CommandResult::kEnded);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Recorded(), "[http://h/a b;rm -rf x]\n['$(touch]\n[x)']\n");
  EXPECT_EQ(run_job_command("", "http://h/", true), CommandResult::kNothingToRun);
  EXPECT_EQ(run_job_command((dir_ / "missing").string(), "", true), CommandResult::kFailed);
}

TEST_F(RunCommandTest, APreProcessorPathWithABlankRuns) {
  // Written as it stands in the job document, without quotes.
  const std::string command = pre_processor_command(script_, "/t/page 1", "/t/out", "/t/url");
  EXPECT_EQ(command, "\"" + script_ + "\" \"/t/page 1\" \"/t/out\" \"/t/url\"");
  ASSERT_EQ(run_job_command(command, "", true), CommandResult::kEnded);
  EXPECT_EQ(Recorded(), "[/t/page 1]\n[/t/out]\n[/t/url]\n");
  // A pre-processor with its own arguments is left as the user wrote it.
  EXPECT_EQ(pre_processor_command("filter -q", "p", "o", "u"), "filter -q \"p\" \"o\" \"u\"");
}

}  // namespace
}  // namespace pagerepl
