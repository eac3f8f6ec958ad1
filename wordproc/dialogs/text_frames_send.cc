/*
 * Sends a message to a document's text frames and its header and footer frames. Ordinary messages
 * go to the walked text objects first and then to the fixed header and footer order. A merge scan
 * skips that first walk and ends with the text frames sorted by position, passing an argument that
 * can advance from story to story.
 */
#include "wordproc/dialogs/text_frames_send.h"

#include <algorithm>
#include <vector>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

constexpr int32_t kMsgRelayout = 49;
constexpr int32_t kMsgRequest = 55;
// Header and footer frames of the masters: left header, right header, left
// footer, right footer, then the first text frame.
constexpr int32_t kHeaderFooterOrder[] = {13, 5, 14, 6, 0};

int32_t Send(Object* frame, int32_t message, intptr_t argument, int32_t code) {
  return frame->def->msgfunc(frame, message, reinterpret_cast<void*>(argument), code);
}

struct PlacedFrame {
  Object* frame;
  int32_t top;
  int32_t left;
};

}  // namespace

void DocumentTextFramesSend(DocRecord* doc, int32_t message, intptr_t argument, int32_t code,
                            const FrameArgumentAdvance& advance) {
  DocWorld* world = doc ? doc->world : nullptr;
  if (!world) return;
  // This flag goes to the object walk: relayout sets it only with a zero argument and code, so
  // message 49 with argument 3 leaves it off.
  const bool include = (message == kMsgRelayout && argument == 0 && code == 0) ||
                       (message == kMsgRequest && (code == 105 || code == 106));
  const bool scan = message == kMsgRequest && code == kFrameRequestMergeScan;
  if (!scan) {
    for (Object* o = nullptr; DialogNextTextObject(world, &o, include ? 1 : 0) == 0 && o;)
      Send(o, message, argument, code);
  }
  Object* sent[5] = {};
  for (size_t i = 0; i < std::size(kHeaderFooterOrder); ++i) {
    Object* frame = DialogFindFrame(world, kHeaderFooterOrder[i]);
    sent[i] = frame;
    if (!frame) continue;
    // A right frame that is the left one's is not sent twice.
    if ((i == 1 && frame == sent[0]) || (i == 3 && frame == sent[2])) continue;
    Send(frame, message, argument, code);
  }
  if (!scan) return;
  std::vector<PlacedFrame> frames;
  for (Object* o = nullptr; DialogNextTextObject(world, &o, 0) == 0 && o;)
    frames.push_back({o, objects::SlotValue(o, kSlotFromTop), objects::SlotValue(o, kSlotFromLeft)});
  // Frames sort by top, then left: (100, 50), (100, 80), (200, 10). Equal places keep the walk's
  // order.
  std::stable_sort(frames.begin(), frames.end(), [](const PlacedFrame& a, const PlacedFrame& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  std::vector<TextStory*> scanned;
  intptr_t current = argument;
  bool first = true;
  for (const PlacedFrame& placed : frames) {
    TextStory* story = FrameStory(placed.frame);
    // Linked frames share a story, which is scanned once, through its first frame in sorted order.
    // Frames without a story aren't merged.
    if (story && std::find(scanned.begin(), scanned.end(), story) != scanned.end()) continue;
    if (story) scanned.push_back(story);
    // Advancing waits until another frame is really due: if A and B share a story and C has its
    // own, A gets the argument, B is skipped and C gets advance(argument).
    if (!first && advance) current = advance(current);
    first = false;
    Send(placed.frame, message, current, code);
  }
}

}  // namespace scrivane
