// Views: the window that shows a document inside a frame. Commands the view
// does not handle go on to its document. A view paints through the drawing
// layer: OnDraw gets a device context on the toolkit's own paint surface, and
// the view is a gdi::Window for code that measures on it.
#ifndef PLATFORM_UI_VIEW_H_
#define PLATFORM_UI_VIEW_H_

#include <memory>

#include "platform/gdi/window.h"
#include "platform/ui/frame_wnd.h"

typedef struct _cairo cairo_t;

namespace kro::ui {

// Scroll bar kinds and the codes of WM_HSCROLL and WM_VSCROLL (low word of wParam).
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;

class CPrintInfo;

class CView : public CWnd, public gdi::Window {
  DECLARE_DYNAMIC(CView)

 public:
  ~CView() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // Creates the view's window inside `pParent`'s (wx); nothing headless.
  virtual BOOL Create(CWnd* pParent);

  CDocument* GetDocument() const { return m_pDocument; }

  // The first update after the view joins its document.
  virtual void OnInitialUpdate();
  // The document changed; `pSender` is the view that changed it (never this one).
  virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
  // Paints the view's content; `pDC` is in client pixels, clipped to what needs painting.
  virtual void OnDraw(gdi::Dc* pDC);

  // Paints into a cairo context of the toolkit (its paint handler, or a test's
  // surface): a device context on the context's target for the view's client
  // rectangle, then OnDraw.
  void PaintOnCairo(cairo_t* cr, int width, int height);

  // Marks the client area for repainting (the repaint does not erase).
  virtual void Invalidate(BOOL bErase = TRUE);
  int invalidations() const { return m_invalidations; }

  // Scroll bars: range, position, page size (the thumb), per bar.
  void SetScrollRange(int nBar, int nMinPos, int nMaxPos, int nPage);
  int SetScrollPos(int nBar, int nPos);
  int GetScrollPos(int nBar) const { return m_scroll[nBar].pos; }
  // Moves the client content by (dx, dy) pixels and invalidates what is uncovered.
  void ScrollWindow(int xAmount, int yAmount);
  // WM_HSCROLL and WM_VSCROLL; the defaults move by a line (16 pixels) or a
  // page and scroll the window.
  virtual void OnHScroll(UINT nSBCode, UINT nPos);
  virtual void OnVScroll(UINT nSBCode, UINT nPos);

  // Printing (printing.h): the print loop calls these in MFC's order.
  virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
  virtual void OnBeginPrinting(gdi::Dc* pDC, CPrintInfo* pInfo);
  virtual void OnPrepareDC(gdi::Dc* pDC, CPrintInfo* pInfo);
  virtual void OnPrint(gdi::Dc* pDC, CPrintInfo* pInfo);  // OnDraw by default
  virtual void OnEndPrinting(gdi::Dc* pDC, CPrintInfo* pInfo);
  // Runs the print dialog (not for a direct print or a preview); FALSE when cancelled.
  BOOL DoPreparePrinting(CPrintInfo* pInfo);
  // The print loop into the PDF file chosen in the print dialog (`bDirect`:
  // the default file, no dialog). FALSE when cancelled or the file failed.
  BOOL PrintDocument(BOOL bDirect);
  // Command handlers for the program's message map: File Print
  // (ID_FILE_PRINT), the command line's print (ID_FILE_PRINT_DIRECT) and
  // File Print Preview: the same pages drawn as pictures and shown in a window.
  void OnFilePrint() { PrintDocument(FALSE); }
  void OnFilePrintDirect() { PrintDocument(TRUE); }
  void OnFilePrintPreview();

  // gdi::Window: a context for measuring (an image context at the screen's
  // resolution, 96 pixels per inch).
  std::unique_ptr<gdi::Dc> GetDc() override;

  CDocument* m_pDocument = nullptr;

 protected:
  struct ScrollBar {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
  };
  void Scroll(int nBar, UINT nSBCode, UINT nPos);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  int m_invalidations = 0;
  ScrollBar m_scroll[2];
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_VIEW_H_
