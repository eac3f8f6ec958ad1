/*
 * Hands out one block per document, turns a page number into a zero-based page index, and moves
 * the view and the caret there. GoToDataGet builds the bookmark names and registers the block,
 * GoToDataApply does the moving, and GoToDataFree must run before the same document can get a
 * block again. The scrolling calls are one set shared by all documents, while the dialog class
 * only carries the number.
 */
#include "wordproc/dialogs/go_to.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_relayout.h"

namespace scrivane {
namespace {

GoToViewCalls g_view;

// The document's Go To block while the dialog runs.
std::unordered_map<const DocRecord*, GoToData*>& Blocks() {
  static std::unordered_map<const DocRecord*, GoToData*> blocks;
  return blocks;
}

// The page frames of master pages carry these numbers.
constexpr uint16_t kFirstMasterPage = 65534;

}  // namespace

void GoToSetViewCalls(const GoToViewCalls* calls) { g_view = calls ? *calls : GoToViewCalls{}; }

int32_t GoToDataGet(DocWorld* world, GoToData** out) {
  if (out) *out = nullptr;
  if (!world || !world->owner || !out) return 1;
  DocRecord* doc = world->owner;
  if (Blocks().count(doc)) return 1;
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (story) story->current_frame = frame;
  // Nothing is registered yet, so a failure here or in the allocation below leaves the document
  // free for another try.
  if (BookmarkNamesBuild(doc) == 0) return 1;
  auto* block = new (std::nothrow) GoToData{};
  if (!block) {
    SListFreeNodes(&doc->bookmark_names);
    return 1;
  }
  // The page index is added to the number of the first page: index 0 in a document that starts at
  // 7 shows 7. A text frame on an ordinary page overrides the view's answer.
  int32_t page = doc->first_page_number +
                 static_cast<int32_t>(objects::HostCall(world, objects::kHostOpFirstVisible, 0, 0, 0));
  if (frame && frame->page < kFirstMasterPage) page = doc->first_page_number + frame->page;
  block->page = static_cast<uint32_t>(std::max(page, 0));
  block->bookmarks = &doc->bookmark_names;
  Blocks()[doc] = block;
  *out = block;
  return 0;
}

int32_t GoToDataApply(DocWorld* world, uint32_t page) {
  if (!world || !world->owner) return 0;
  DocRecord* doc = world->owner;
  const int32_t count = std::max<int32_t>(doc->page_count, 1);
  // With a first page of 10, page 12 gives index 2, and page 3 gives -7, which is raised to 0.
  // That happens before the range test, so only numbers past the end count as out of range.
  int32_t index = std::max<int32_t>(static_cast<int32_t>(page) - doc->first_page_number, 0);
  const bool out_of_range = index >= count;
  if (out_of_range) index = count - 1;

  if (g_view.page_spread && g_view.scroll_to_rect) {
    int32_t spread = 0, side = 0;
    g_view.page_spread(doc, index, &spread, &side);
    const int32_t left = side ? doc->page_width : 0;
    const GRect top{left, 0, left + doc->page_width, kGoToTopHeight};
    g_view.scroll_to_rect(doc, spread, &top);
  }

  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (story && frame && frame->page < kFirstMasterPage) {
    story->current_frame = frame;
    TextGoToPosition(index, story, frame);
    if (out_of_range) TextSignalErrorBeep(story);
  }
  return 0;
}

int32_t GoToDataFree(DocWorld* world, GoToData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  auto it = doc ? Blocks().find(doc) : Blocks().end();
  // Only the entry that holds this very block is erased.
  if (it != Blocks().end() && it->second == block) Blocks().erase(it);
  if (doc) SListFreeNodes(&doc->bookmark_names);
  delete block;
  return 0;
}

QmGoToDialog::QmGoToDialog(kro::ui::CWnd* parent) : QmHelpDialog(kGoToTemplate, parent) {}

void QmGoToDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::DDX_Text(pDX, kGoToPage, number);
  kro::ui::DDV_MinMaxUInt(pDX, number, 0, kGoToPageMax);
}

BOOL QmGoToDialog::OnInitDialog() {
  QmHelpDialog::OnInitDialog();
  if (kro::ui::CWnd* page = GetDlgItem(kGoToPage)) GotoDlgCtrl(page);
  return FALSE;  // the focus is set
}

}  // namespace scrivane
