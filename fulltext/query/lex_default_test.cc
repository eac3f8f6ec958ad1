/*
 * Checks that the first request for a task's lexer state yields an empty one, and that a second
 * request returns the same state with an added definition intact.
 */
#include "fulltext/query/lex_default.h"

#include <gtest/gtest.h>

#include "fulltext/runtime/test_task.h"

namespace {

class LexDefaultTest : public TaskTest {};

TEST_F(LexDefaultTest, OneStateATaskMadeOnFirstUse) {
  LexState* s = LexDefaultState(gsv);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->defines, nullptr);
  EXPECT_EQ(s->scanner, nullptr);  // the built-in tokenizer
  ASSERT_EQ(LexDefineAdd(gsv, s, "[0-9]+", "digits"), 0);
  EXPECT_EQ(LexDefaultState(gsv), s);
  ASSERT_NE(s->defines, nullptr);
  EXPECT_STREQ(s->defines->name, "digits");
}

}  // namespace
