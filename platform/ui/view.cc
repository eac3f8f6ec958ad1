// Views.
#include "platform/ui/view.h"

#include "platform/ui/document.h"

namespace kro::ui {

IMPLEMENT_DYNAMIC(CView, CWnd)

CView::~CView() {
  if (CFrameWnd* frame = GetParentFrame()) frame->RemoveView(this);
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL, CView*, CView*) {}

void CView::Invalidate(BOOL) { ++m_invalidations; }

}  // namespace kro::ui
