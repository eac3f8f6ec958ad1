// Test support: fills an initialised story with paragraphs of given lines,
// through ParaNew for every paragraph after the first (the one StoryInit
// made). Each line's characters are appended to the block it names; blocks
// must not go back, and blocks beyond 0 are allocated as needed.
#ifndef WORDPROC_TEXT_TESTING_STORY_BUILDER_H_
#define WORDPROC_TEXT_TESTING_STORY_BUILDER_H_

#include <random>
#include <string>
#include <vector>

#include "wordproc/text/text_story.h"

namespace scrivane::testing {

struct LineSpec {
  std::string text;
  int32_t block = 0;
};

struct ParaSpec {
  std::vector<LineSpec> lines;
};

// 0, or 2 when memory runs out (the story is then left as it was built so
// far, still whole).
int32_t StoryBuild(TextStory* story, Object* frame, const std::vector<ParaSpec>& paras);
// A paragraph of one line in block 0 per text.
std::vector<ParaSpec> Paras(const std::vector<std::string>& texts);
// Paragraphs as one unbroken line each, filling blocks in order.
std::vector<ParaSpec> InBlocks(const std::vector<std::string>& texts);
// Fills the story of frame with one unbroken line per text, each block
// filled to nine tenths, the block arrays grown as needed and every
// paragraph's indents at the frame's margins (the benchmarks' long stories);
// 0 or 2.
int32_t StoryFillParagraphs(TextStory* story, Object* frame, const std::vector<std::string>& texts);
// count words of a fixed list, picked by rng, joined by spaces.
std::string Words(std::mt19937& rng, int count);

}  // namespace scrivane::testing

#endif  // WORDPROC_TEXT_TESTING_STORY_BUILDER_H_
