/*
 * Checks the option parser on small argument vectors: removal of recognised options, the hidden
 * mark, refused forms and the environment fallback. The fixture's Parse rebuilds the vector from
 * literals and fills values in the order of kOptions; the tests then look at values and at Left,
 * the arguments that remain. Expecting an option to be unset assumes that the environment holds no
 * SRK10 variable for it.
 */
#include "fulltext/runtime/args_parse.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

// The tests address values by these positions, so a new entry belongs at the end and kCount must
// follow it.
const ArgsOption kOptions[] = {
    {'v', "VERBOSE", kArgFlag}, {'z', "ZONES", kArgFlag},    {0, "PATTERN", kArgText},
    {'n', "COUNT", kArgNumber}, {'d', "_DEBUG", kArgNumber},
};
constexpr int kCount = 5;

class ArgsTest : public TaskTest {
 protected:
  int Parse(std::initializer_list<const char*> list) {
    texts.assign(list.begin(), list.end());
    ptrs.clear();
    for (auto& t : texts) ptrs.push_back(t.data());
    // ArgsParse moves this closing null down with the tail when it removes an option.
    ptrs.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    argv = ptrs.data();
    return ArgsParse(gsv, &argc, &argv, kCount, kOptions, values);
  }
  std::vector<std::string> Left() const { return std::vector<std::string>(argv + 1, argv + argc); }
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
  int argc = 0;
  char** argv = nullptr;
  ArgsValue values[kCount];
};

TEST_F(ArgsTest, RecognisedOptionsAreRemoved) {
  ASSERT_EQ(Parse({"didump", "-v", "-pattern", "ab*", "-N", "0x10", "part1"}), 0);
  EXPECT_TRUE(values[0].set);
  EXPECT_FALSE(values[1].set);
  EXPECT_STREQ(values[2].text(), "ab*");
  EXPECT_EQ(values[3].value, 16);
  EXPECT_EQ(Left(), std::vector<std::string>{"part1"});
  ASSERT_EQ(Parse({"tool", "/verbose", "/COUNT=5", "/PATTERN=", "rest"}), 0);
  EXPECT_TRUE(values[0].set);
  EXPECT_EQ(values[3].value, 5);
  EXPECT_FALSE(values[2].set);  // an empty value does not set the option
  EXPECT_EQ(Left(), (std::vector<std::string>{"/PATTERN=", "rest"}));
}

TEST_F(ArgsTest, HiddenOptionsNeedTheirMark) {
  // "-d" is unknown here because _DEBUG is hidden, and "3" is passed over as its possible value.
  ASSERT_EQ(Parse({"tool", "-d", "3"}), 0);
  EXPECT_FALSE(values[4].set);
  ASSERT_EQ(Parse({"tool", "-_d", "3"}), 0);
  EXPECT_EQ(values[4].value, 3);
  ASSERT_EQ(Parse({"tool", "-_DEBUG", "4"}), 0);
  EXPECT_EQ(values[4].value, 4);
}

TEST_F(ArgsTest, RefusedForms) {
  EXPECT_EQ(Parse({"tool", "-pattern", "-x"}), -2);  // value starting with '-'
  EXPECT_EQ(Parse({"tool", "-pattern"}), -2);        // missing value
  EXPECT_EQ(Parse({"tool", "-v", "-verbose"}), -2);  // given twice
  // "value" is skipped once on behalf of "-unknown"; -v is then taken, and "plain" stops the walk
  // before -z.
  ASSERT_EQ(Parse({"tool", "-unknown", "value", "-v", "plain", "-z"}), 0);
  EXPECT_TRUE(values[0].set);
  EXPECT_FALSE(values[1].set);  // the walk ends at "plain"
  EXPECT_EQ(Left(), (std::vector<std::string>{"-unknown", "value", "plain", "-z"}));
}

TEST_F(ArgsTest, EnvironmentFillsUnsetOptions) {
  setenv("SRK10PATTERN", "env*", 1);
  setenv("SRK10COUNT", "9", 1);
  ASSERT_EQ(Parse({"tool", "-count", "2"}), 0);
  EXPECT_STREQ(values[2].text(), "env*");
  EXPECT_EQ(values[3].value, 2);
  unsetenv("SRK10PATTERN");
  unsetenv("SRK10COUNT");
  EXPECT_EQ(ArgsIsOption("-x"), 1);
  EXPECT_EQ(ArgsIsOption("-"), 0);
  EXPECT_EQ(ArgsIsOption("/?"), 1);
  EXPECT_EQ(ArgsIsOption("/x"), 0);
}

}  // namespace
