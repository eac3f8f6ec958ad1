// Sending one object message to every text frame of a document: the page
// frames in page order, then the masters' header and footer frames, each
// shared frame once, then the first text frame. The merge scan (message 55,
// code 103) instead goes to the page frames ordered by their place, top
// first, one frame per story.
#ifndef WORDPROC_DIALOGS_TEXT_FRAMES_SEND_H_
#define WORDPROC_DIALOGS_TEXT_FRAMES_SEND_H_

#include <cstdint>
#include <functional>

struct DocRecord;
struct Object;

namespace scrivane {

// The merge scan's request code of message 55.
inline constexpr int32_t kFrameRequestMergeScan = 103;

// For the merge scan, the argument each later listed frame receives (given
// the previous argument); without it every frame gets the call's argument.
using FrameArgumentAdvance = std::function<intptr_t(intptr_t previous)>;

void DocumentTextFramesSend(DocRecord* doc, int32_t message, intptr_t argument, int32_t code,
                            const FrameArgumentAdvance& advance = nullptr);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_TEXT_FRAMES_SEND_H_
