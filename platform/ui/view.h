// Views: the window that shows a document inside a frame. Commands the view
// does not handle go on to its document.
#ifndef PLATFORM_UI_VIEW_H_
#define PLATFORM_UI_VIEW_H_

#include "platform/ui/frame_wnd.h"

namespace kro::ui {

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  ~CView() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  CDocument* GetDocument() const { return m_pDocument; }

  // The first update after the view joins its document.
  virtual void OnInitialUpdate();
  // The document changed; `pSender` is the view that changed it (never this one).
  virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);

  // Marks the client area for repainting (the repaint does not erase).
  virtual void Invalidate(BOOL bErase = TRUE);
  int invalidations() const { return m_invalidations; }

  CDocument* m_pDocument = nullptr;

 protected:
  int m_invalidations = 0;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_VIEW_H_
