// The dynamic splitter: one view of a frame split into up to 2 x 2 panes, each
// a view of the first pane's class on the same document with its own scroll
// bars. Panes are at least 10 x 10 pixels; pane ids count from 59648
// (row * 16 + column added).
#ifndef PLATFORM_UI_SPLITTER_H_
#define PLATFORM_UI_SPLITTER_H_

#include "platform/ui/frame_wnd.h"

namespace kro::ui {

class CView;

constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;  // 59648

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)

 public:
  ~CSplitterWnd() override;
  // A splitter in `pParent` around the frame's current view (which becomes
  // pane 0, 0). At most 2 x 2 panes; `sizeMin` is the smallest pane.
  BOOL Create(CFrameWnd* pParent, int nMaxRows = 2, int nMaxCols = 2, SIZE sizeMin = {10, 10});

  // Splits at `cyBefore` (`cxBefore`) pixels from the top (left); FALSE when
  // already split or when either part would be under the minimum.
  BOOL SplitRow(int cyBefore);
  BOOL SplitColumn(int cxBefore);
  // Removes the second row (column) and its views.
  void DeleteRow(int row);
  void DeleteColumn(int col);

  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return cols_; }
  CView* GetPane(int row, int col) const;
  static UINT IdFromRowCol(int row, int col) {
    return AFX_IDW_PANE_FIRST + static_cast<UINT>(row * 16 + col);
  }
  // Makes a pane the frame's active view (commands go to it).
  void SetActivePane(int row, int col);

  // Lays the panes out in `width` x `height` pixels (the frame calls it on resize).
  void RecalcLayout(int width, int height);
  int row_split() const { return split_y_; }
  // The frame is going (with the panes): the splitter forgets both.
  void OnFrameDestroyed();
  int column_split() const { return split_x_; }

 private:
  CView* NewPane(int row, int col);

  CFrameWnd* frame_ = nullptr;
  int max_rows_ = 2;
  int max_cols_ = 2;
  SIZE min_{10, 10};
  int rows_ = 1;
  int cols_ = 1;
  int split_x_ = 0;
  int split_y_ = 0;
  int width_ = 0;
  int height_ = 0;
  CView* panes_[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_SPLITTER_H_
