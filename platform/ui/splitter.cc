// The dynamic splitter.
#include "platform/ui/splitter.h"

#include <wx/window.h>

#include <algorithm>
#include <memory>

#include "platform/ui/document.h"
#include "platform/ui/view.h"

namespace kro::ui {

// Divides a frame's client area among up to 2 x 2 views of one document. Create adopts the active
// view as pane 0, 0, and that pane is the model from which NewPane makes the others when a row or
// column is split. Splitting and deleting both end in RecalcLayout, which clamps the cuts and
// places the windows. Frame and splitter point at each other, so whichever goes first has to clear
// the link.
IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

CSplitterWnd::~CSplitterWnd() {
  // The frame may have been given another splitter since, and that link must stay.
  if (frame_ != nullptr && frame_->m_pSplitter == this) frame_->m_pSplitter = nullptr;
}

BOOL CSplitterWnd::Create(CFrameWnd* pParent, int nMaxRows, int nMaxCols, SIZE sizeMin) {
  if (pParent == nullptr || pParent->GetActiveView() == nullptr || nMaxRows < 1 || nMaxRows > 2 ||
      nMaxCols < 1 || nMaxCols > 2) {
    return FALSE;
  }
  frame_ = pParent;
  SetParent(pParent);
  max_rows_ = nMaxRows;
  max_cols_ = nMaxCols;
  min_ = sizeMin;
  panes_[0][0] = pParent->GetActiveView();
  panes_[0][0]->SetDlgCtrlID(IdFromRowCol(0, 0));
  frame_->m_pSplitter = this;
  if (wxWindow* w = frame_->GetWxWindow()) {
    const wxSize size = w->GetClientSize();
    RecalcLayout(size.x, size.y);
  }
  return TRUE;
}

void CSplitterWnd::OnFrameDestroyed() {
  frame_ = nullptr;
  SetParent(nullptr);
  rows_ = 1;
  cols_ = 1;
  // The pointers are dropped without delete because the panes go with the frame.
  panes_[0][0] = panes_[0][1] = panes_[1][0] = panes_[1][1] = nullptr;
}

CView* CSplitterWnd::GetPane(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return nullptr;
  return panes_[row][col];
}

CView* CSplitterWnd::NewPane(int row, int col) {
  CView* first = panes_[0][0];
  // Holds the object until its type is known, so one that is not a CView is freed on the early
  // return. A first pane whose class has no creator function cannot be split.
  std::unique_ptr<CObject> object(first->GetRuntimeClass()->CreateObject());
  if (!object || !object->IsKindOf(RUNTIME_CLASS(CView))) return nullptr;
  auto* view = static_cast<CView*>(object.release());
  view->SetDlgCtrlID(IdFromRowCol(row, col));
  frame_->AddView(view);
  view->Create(frame_);
  if (CDocument* doc = first->GetDocument()) doc->AddView(view);
  // Comes after the window and the document are attached, since a view's initial update usually
  // reads both.
  view->OnInitialUpdate();
  panes_[row][col] = view;
  return view;
}

// A height of 0 means no layout yet, so only the upper part is checked. With a minimum of 10 and a
// height of 100, cuts from 10 to 90 pass.
BOOL CSplitterWnd::SplitRow(int cyBefore) {
  if (frame_ == nullptr || rows_ >= max_rows_ || cyBefore < min_.cy ||
      (height_ > 0 && height_ - cyBefore < min_.cy)) {
    return FALSE;
  }
  rows_ = 2;
  split_y_ = cyBefore;
  for (int col = 0; col < cols_; ++col) {
    if (NewPane(1, col) == nullptr) {
      // Undoes a half-made row: if the second column fails, the pane already created in the first
      // is deleted and the row count returns to 1.
      DeleteRow(1);
      return FALSE;
    }
  }
  RecalcLayout(width_, height_);
  return TRUE;
}

BOOL CSplitterWnd::SplitColumn(int cxBefore) {
  if (frame_ == nullptr || cols_ >= max_cols_ || cxBefore < min_.cx ||
      (width_ > 0 && width_ - cxBefore < min_.cx)) {
    return FALSE;
  }
  cols_ = 2;
  split_x_ = cxBefore;
  for (int row = 0; row < rows_; ++row) {
    if (NewPane(row, 1) == nullptr) {
      DeleteColumn(1);
      return FALSE;
    }
  }
  RecalcLayout(width_, height_);
  return TRUE;
}

// Row 0 cannot be removed, because pane 0, 0 supplies the class and document for later splits.
void CSplitterWnd::DeleteRow(int row) {
  if (row != 1 || frame_ == nullptr) return;
  for (int col = 0; col < 2; ++col) {
    CView* view = panes_[1][col];
    panes_[1][col] = nullptr;
    if (view == nullptr) continue;
    // The active view moves to pane 0, 0 before the delete, so the frame is not left pointing at a
    // destroyed view.
    if (frame_->GetActiveView() == view) frame_->SetActiveView(panes_[0][0]);
    delete view;  // leaves its frame and document
  }
  rows_ = 1;
  split_y_ = 0;
  RecalcLayout(width_, height_);
}

void CSplitterWnd::DeleteColumn(int col) {
  if (col != 1 || frame_ == nullptr) return;
  for (int row = 0; row < 2; ++row) {
    CView* view = panes_[row][1];
    panes_[row][1] = nullptr;
    if (view == nullptr) continue;
    if (frame_->GetActiveView() == view) frame_->SetActiveView(panes_[0][0]);
    delete view;
  }
  cols_ = 1;
  split_x_ = 0;
  RecalcLayout(width_, height_);
}

void CSplitterWnd::SetActivePane(int row, int col) {
  // After OnFrameDestroyed every pane is null, so the null frame is not reached here.
  if (CView* view = GetPane(row, col)) frame_->SetActiveView(view);
}

void CSplitterWnd::RecalcLayout(int width, int height) {
  width_ = width;
  height_ = height;
  // Each cut keeps both parts at the minimum where the frame is big enough.
  if (cols_ == 2 && width > 0) split_x_ = std::max<int>(min_.cx, std::min<int>(split_x_, width - min_.cx));
  // The minimum of the upper part wins when both do not fit: height 15 with a minimum of 10 puts
  // the cut at 10 and leaves 5 below.
  if (rows_ == 2 && height > 0) split_y_ = std::max<int>(min_.cy, std::min<int>(split_y_, height - min_.cy));
  for (int row = 0; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      CView* view = panes_[row][col];
      if (view == nullptr || view->GetWxWindow() == nullptr) continue;
      const int x = col == 0 ? 0 : split_x_;
      const int y = row == 0 ? 0 : split_y_;
      const int w = cols_ == 1 ? width : (col == 0 ? split_x_ : width - split_x_);
      const int h = rows_ == 1 ? height : (row == 0 ? split_y_ : height - split_y_);
      // A width of 9 with the cut at 10 leaves -1, which wx would read as "keep the default"
      // rather than as a size, so negatives become 0.
      view->GetWxWindow()->SetSize(x, y, std::max(0, w), std::max(0, h));
    }
  }
}

}  // namespace kro::ui
