// Publishing the typing style to the style buttons and menus.
#include "core/definitions.h"
#include "core/events.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr uint32_t kEvStyle = KROFourCC("Styl");
constexpr uint32_t kEvSmallCaps = KROFourCC("SCap");

}  // namespace

void TextPublishStyle(TextStory* story) {
  if (!story->document) return;
  DocWorld* world = story->document->world;
  // Bold, italic and underline as 1, 2, 4; superscript and subscript as 8, 16.
  int32_t style = (story->style1 & 7) | (story->style2 & 3) << 3;
  EventSetState(world, kEvStyle, &style);
  int32_t caps = (story->style2 >> 2) & 1;
  EventSetState(world, kEvSmallCaps, &caps);
}
