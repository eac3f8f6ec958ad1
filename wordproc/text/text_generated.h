// Generated text of the main story (page references, note texts) that a
// merge record refreshes.
#ifndef WORDPROC_TEXT_TEXT_GENERATED_H_
#define WORDPROC_TEXT_TEXT_GENERATED_H_

struct Object;
struct TextStory;

// Inserts the document's generated texts into the story afresh.
void GeneratedTextInsert(TextStory* story, Object* frame);

#endif  // WORDPROC_TEXT_TEXT_GENERATED_H_
