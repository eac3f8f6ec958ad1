// The clipboard scrap, the clipboard protocol and the Cut, Copy and Paste
// commands of a text frame.
#include "wordproc/text/text_clipboard.h"

#include <cstring>

#include "core/host_services.h"
#include "core/variables.h"
#include "platform/ui/clipboard.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_services.h"

namespace {

namespace ui = kro::ui;

// Operation code that Status hands to TextHostCall, with kStatusMain as the argument after the
// text.
constexpr int32_t kHostOpStatus = 11;
constexpr intptr_t kStatusMain = 0;
constexpr int32_t kErrOutOfMemoryCode = 2;
// Program messages.
constexpr uint32_t kMsgCopying = 289;  // "Copying text..."
constexpr uint32_t kMsgCutting = 290;  // "Cutting text..."
constexpr uint32_t kMsgPasting = 292;  // "Pasting text..."
constexpr char kClipFormatName[] = "ScrivaneClip";

struct ClipScrap {
  TextScrap scrap{};
  uint8_t busy = 0;
  // Zero until TextClipFormat has registered the name.
  uint32_t format = 0;
  void (*object_release)() = nullptr;
};

ClipScrap& Clip() {
  static ClipScrap clip;
  // The test runs on each call, so a scrap whose list head is null gets its paragraph list before
  // a caller sees it. All code here reaches the scrap through this function.
  if (!clip.scrap.paras.head) SListNew(&clip.scrap.paras);
  return clip;
}

DocWorld* WorldOf(TextStory* s) { return s && s->document ? s->document->world : nullptr; }

void Status(TextStory* s, uint32_t number) {
  // With number 0 no message is looked up and the host receives a null text, which is how the
  // commands end their status message.
  const char* text = nullptr;
  if (number)
    TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text),
                 KROGetVariable(KROV_CATALOG), number);
  TextHostCall(WorldOf(s), kHostOpStatus, reinterpret_cast<intptr_t>(text), kStatusMain, 0);
}

void WaitCursor(TextStory* s) { TextHostCall(WorldOf(s), kHostOpBusy, 0, 1, 0); }
void WaitCursorOff(TextStory* s) { TextHostCall(WorldOf(s), kHostOpBusy, 0, 0, 0); }

bool SelectionEmpty(const TextStory* s) {
  // Two null ends compare equal too, so a story with no selection set counts as empty.
  return s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
         s->sel_start.offset == s->sel_end.offset;
}

Object* EditFrame(TextStory* s) { return s->current_frame ? s->current_frame : s->message_frame; }

}  // namespace

TextScrap* TextClipScrap() { return &Clip().scrap; }

void TextClipScrapShutdown() { TextScrapFree(&Clip().scrap, nullptr); }

uint32_t TextClipFormat() {
  ClipScrap& clip = Clip();
  // Registration answers 0 on failure, so a failed attempt is not remembered and the next call
  // tries again.
  if (!clip.format) clip.format = ui::RegisterClipboardFormatA(kClipFormatName);
  return clip.format;
}

// A flag, not a count: one unlock clears it however many locks came before. The commands therefore
// test ClipScrapBusy first and lock only when it is clear.
void ClipScrapLock(TextStory*) { Clip().busy = 1; }
void ClipScrapUnlock(TextStory*) { Clip().busy = 0; }
bool ClipScrapBusy() { return Clip().busy != 0; }

void TextScrapRelease(DocRecord*) {
  // The caller is not told that nothing was freed; a scrap being filled or pasted stays whole.
  if (ClipScrapBusy()) return;
  ClipScrapLock(nullptr);
  TextScrapFree(&Clip().scrap, nullptr);
  ClipScrapUnlock(nullptr);
}

void TextClipSetObjectRelease(void (*release)()) { Clip().object_release = release; }

void TextClipBegin(TextClipText* clip) {
  // A failed open is only recorded. The object release below still runs, and TextClipFinish later
  // does nothing.
  clip->open = ui::OpenClipboard(nullptr) != 0;
  if (Clip().object_release) Clip().object_release();
}

void TextClipFinish(TextClipText* clip) {
  if (!clip->open) return;
  // Cleared first, so a second call with the same record returns at the test above.
  clip->open = false;
  ui::EmptyClipboard();
  // A null handle announces the format without data. This has to follow EmptyClipboard, which
  // would wipe the announcement.
  ui::SetClipboardData(TextClipFormat(), nullptr);
  // CF_TEXT is NUL-terminated, hence the extra byte: "one" takes a block of 4.
  if (ui::HGLOBAL block = ui::GlobalAlloc(ui::GMEM_DDESHARE, clip->text.size() + 1)) {
    auto* bytes = static_cast<char*>(ui::GlobalLock(block));
    std::memcpy(bytes, clip->text.c_str(), clip->text.size() + 1);
    ui::GlobalUnlock(block);
    // Once accepted, the block belongs to the clipboard and must not be freed here; only a refused
    // one is still ours.
    if (!ui::SetClipboardData(ui::CF_TEXT, block)) ui::GlobalFree(block);
  }
  ui::CloseClipboard();
}

bool TextClipPasteForeign(TextStory* story, Object* frame, int32_t* answer) {
  // The program's own copies put CF_TEXT beside the private format, so the private one is tested
  // first; otherwise an own copy would come back as plain text without its formats.
  if (ui::IsClipboardFormatAvailable(TextClipFormat()) || !ui::IsClipboardFormatAvailable(ui::CF_TEXT))
    return false;
  if (!ui::OpenClipboard(nullptr)) return false;
  HANDLE handle = ui::GetClipboardData(ui::CF_TEXT);
  if (!handle) {
    ui::CloseClipboard();
    return false;
  }
  const auto* bytes = static_cast<const char*>(ui::GlobalLock(handle));
  // The block may be larger than the text in it, so its size goes along as the limit. The result
  // is a separate string, usable after the unlock.
  const std::string plain = TextForeignToPlain(bytes, ui::GlobalSize(handle));
  ui::GlobalUnlock(handle);
  TextInsertPlain(plain.c_str(), story, frame, 0);
  ui::CloseClipboard();
  *answer = 0;
  return true;
}

void TextCopyCommand(int32_t cut, TextStory* story, Object* frame) {
  TextStory* s = story;
  if (ClipScrapBusy()) return;  // a copy, paste or release is under way
  ClipScrapLock(s);
  // Tested after the lock is taken, so this early exit has to unlock as well, or later copies and
  // pastes would be refused.
  if (SelectionEmpty(s)) {
    TextSignalErrorBeep(s);
    ClipScrapUnlock(s);
    return;
  }
  WaitCursor(s);
  Status(s, cut ? kMsgCutting : kMsgCopying);
  const int32_t failed = TextCopyToScrap(&Clip().scrap, s, frame, 0);
  Status(s, 0);
  // Reported after the copying message is cleared, while the scrap is still locked.
  if (failed) TextReportError(kErrOutOfMemoryCode, s->document);
  WaitCursorOff(s);
  ClipScrapUnlock(s);
}

void TextCutCommand(TextStory* story, Object* frame) {
  WaitCursor(story);
  TextCopyCommand(1, story, frame);
  if (!SelectionEmpty(story)) TextDeleteSelection(1, story);
  WaitCursorOff(story);
}

void TextPasteCommand(TextStory* story) {
  TextStory* s = story;
  if (ClipScrapBusy()) return;  // a copy, paste or release is under way
  Object* frame = EditFrame(s);
  WaitCursor(s);
  TextTrackSelection(s, frame, 1, 0);
  // While the paste reads the scrap, a copy or a TextScrapRelease reached from it returns at once
  // instead of changing the paragraphs under it.
  ClipScrapLock(s);
  Status(s, kMsgPasting);
  TextPasteScrap(&Clip().scrap, s, frame, 0);
  Status(s, 0);
  ClipScrapUnlock(s);
  WaitCursorOff(s);
}
