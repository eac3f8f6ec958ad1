// The document window: a child frame of the main window with its view in a
// splitter, opened maximised as the first one was or as the active one is.
#include "wordproc/app/shell.h"

namespace scrivane {

using namespace kro::ui;

bool ChildFrameOpensMaximised(bool first_view_done, const CMDIChildWnd* active) {
  if (!first_view_done) return true;
  return active == nullptr || active->show_state() == SW_SHOWMAXIMIZED;
}

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

CChildFrame::~CChildFrame() {
  if (has_splitter_) splitter_.OnFrameDestroyed();
}

BOOL CChildFrame::Create(LPCSTR name, CWnd* parent) {
  CMDIFrameWnd* main = GetMDIFrame();
  maximise_ = ChildFrameOpensMaximised(FirstViewDone(), main != nullptr ? main->MDIGetActive() : nullptr);
  m_show = maximise_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  return CMDIChildWnd::Create(name, parent);
}

void CChildFrame::InitialUpdateFrame(CDocument* doc, BOOL visible) {
  if (GetActiveView() == nullptr && !views().empty()) SetActiveView(views().front(), FALSE);
  if (!has_splitter_ && GetActiveView() != nullptr)
    has_splitter_ = splitter_.Create(this, 2, 2, {10, 10}) != FALSE;
  CMDIChildWnd::InitialUpdateFrame(doc, visible);
  if (maximise_)
    MDIMaximize();
  else
    MDIActivate();
}

}  // namespace scrivane
