// A story for the text engine's fuzz targets: the core started, a document
// of one A4 page with its fonts and styles, and one free text frame whose
// story the targets paste into. After each input the story is emptied again
// by selecting all and deleting it, so the deletion runs on what the input
// left; the story's invariants are checked after every step and a broken
// one aborts.
#ifndef FUZZ_WORDPROC_TEXT_STORY_HOST_H_
#define FUZZ_WORDPROC_TEXT_STORY_HOST_H_

#include "wordproc/text/text_story.h"

namespace fuzz {

struct TextHost {
  Object* frame;
  TextStory* story;
};

// The story, made on the first call.
TextHost& TextStoryHost();
// Aborts unless the story keeps its invariants.
void CheckStory(const TextStory* story);
// Empties the story (select all, delete) and drops the undo step.
void EmptyStory(TextHost& host);

}  // namespace fuzz

#endif  // FUZZ_WORDPROC_TEXT_STORY_HOST_H_
