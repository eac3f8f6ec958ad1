// Test support: checks that a story keeps the invariants of its records
// after an operation. Every text test runs it after each step.
#ifndef WORDPROC_TEXT_TESTING_STORY_CHECK_H_
#define WORDPROC_TEXT_TESTING_STORY_CHECK_H_

#include <string>

#include "wordproc/text/text_story.h"

namespace scrivane::testing {

// An empty text when the story holds; else what is broken. An uninitialised
// story holds trivially.
std::string StoryCheck(const TextStory* story);

}  // namespace scrivane::testing

// For tests: EXPECT_STORY_OK(story).
#define EXPECT_STORY_OK(story) EXPECT_EQ(::scrivane::testing::StoryCheck(story), "")

#endif  // WORDPROC_TEXT_TESTING_STORY_CHECK_H_
