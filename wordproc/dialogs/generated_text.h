// What the index and list generators share: the generated text they build in
// memory and hand to TextInsertPlain in one piece, the text marks of a story
// read in text order, and the page on which each line of a story stands.
//
// Generated text is a plain string: byte 0xB6 ends a paragraph, backslash,
// caret and a byte n at a paragraph's start give it the n-th style of the
// document's list (from 1); everything else is text. Texts that come from
// entries, titles and prefixes are literal: their backslashes and 0xB6 bytes
// are escaped, so they print as typed.
#ifndef WORDPROC_DIALOGS_GENERATED_TEXT_H_
#define WORDPROC_DIALOGS_GENERATED_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct Object;
struct Paragraph;
struct TextLine;
struct TextRun;
struct TextStory;

namespace scrivane {

// The paragraph end of generated text.
inline constexpr char kGeneratedParaEnd = '\xB6';

// A generated text bounded by its block: a line is added whole or not at
// all, and once a line did not fit nothing more is added.
class GeneratedText {
 public:
  // block: the bytes of the block, the terminating zero included.
  explicit GeneratedText(size_t block) : block_(block) {}

  // The line being built.
  GeneratedText& Literal(std::string_view text);
  GeneratedText& Raw(std::string_view bytes);
  // The style code of 0-based style index (the document style index + 1).
  GeneratedText& StyleCode(int32_t index);
  // A paragraph end followed by a style code.
  GeneratedText& ParaEnd(int32_t style) {
    return Raw(std::string_view(&kGeneratedParaEnd, 1)).StyleCode(style);
  }
  // Adds the line built so far when it fits; false (and full) otherwise.
  bool Commit();
  // Drops the line being built.
  void Drop() { line_.clear(); }
  // Length of the line being built.
  size_t LineLength() const { return line_.size(); }

  // True once the block is full: nothing more is added.
  bool full() const { return full_; }
  // Marks the block full (a generator's own margin reached).
  void SetFull() { full_ = true; }
  size_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }

 private:
  size_t block_;
  std::string text_;
  std::string line_;
  bool full_ = false;
};

// A text mark of a story: its paragraph and line, its character index in the
// paragraph, its offset in the line, and its kind and id.
struct StoryMark {
  Paragraph* para;
  TextLine* line;
  int32_t index;
  uint16_t offset;
  uint8_t kind;
  uint16_t id;
};
// Calls visit for every mark character (5) of the story whose run carries a
// mark, in text order; visit answers false to stop.
void StoryMarksVisit(TextStory* story, const std::function<bool(const StoryMark&)>& visit);

// The chain index (the page's position from 0 in a page's main text) of every
// line of the story as laid out now.
class StoryPages {
 public:
  StoryPages(TextStory* story, Object* frame);
  // The page index of the line; 0 for a line the walk did not reach.
  uint16_t Of(const TextLine* line) const;

 private:
  std::unordered_map<const TextLine*, uint16_t> pages_;
};

// A place in a story that survives re-layout: the paragraph's number from
// the story's first (0) and the character index in it.
struct StoryPlace {
  int32_t para = 0;
  int32_t index = 0;
};
StoryPlace PlaceOf(TextStory* story, Paragraph* paragraph, TextLine* line, int32_t offset);
// The caret's place.
StoryPlace CaretPlace(TextStory* story);
// The paragraph, line and offset of a place (clamped to the story).
void PlacePosition(TextStory* story, StoryPlace place, Paragraph** paragraph, TextLine** line,
                   uint16_t* offset);
// Puts the caret at the place, without a selection.
void CaretToPlace(TextStory* story, Object* frame, StoryPlace place);

// Puts a mark character (5) of the kind and id into the text. Without a
// selection it goes in at the caret and the caret steps over it; with one,
// it goes in front of the selection, which keeps covering the same text.
// The document's fast formatting is off meanwhile. 0, or -1 when the text
// has no room.
int32_t StoryMarkInsert(TextStory* story, Object* frame, uint8_t kind, uint16_t id);
// True when the story has a selection.
bool StoryHasSelection(const TextStory* story);

// The whole text of a paragraph.
std::string ParaString(const Paragraph* paragraph);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_GENERATED_TEXT_H_
