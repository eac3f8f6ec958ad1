// Windows, frames and the multi-document frames: message delivery and command routing.
#include "platform/ui/frame_wnd.h"

#include <algorithm>
#include <unordered_map>

#include "platform/ui/document.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wx_start.h"

namespace kro::ui {
namespace {

std::unordered_map<HWND, CWnd*>& Windows() {
  static auto* windows = new std::unordered_map<HWND, CWnd*>;
  return *windows;
}

template <class T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)
IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)

CWnd::CWnd() {
  m_hWnd = RegisterWindowHandle(nullptr);
  Windows()[m_hWnd] = this;
}

CWnd::~CWnd() {
  Windows().erase(m_hWnd);
  UnregisterWindowHandle(m_hWnd);
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  auto found = Windows().find(hWnd);
  return found == Windows().end() ? nullptr : found->second;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->PreTranslateMessage(message, wParam, lParam)) return 0;
  LRESULT result = 0;
  switch (message) {
    case WM_COMMAND:
      return OnCommand(wParam, lParam) ? 0 : 1;
    case WM_NOTIFY:
      OnNotify(wParam, lParam, &result);
      return result;
    case WM_CLOSE:
      if (!DispatchWindowMessage(message, wParam, lParam, &result) && IsFrameWnd()) {
        static_cast<CFrameWnd*>(this)->OnClose();
      }
      return 0;
    default:
      DispatchWindowMessage(message, wParam, lParam, &result);
      return result;
  }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND handle = m_hWnd;
  return PostToGuiThread([handle, message, wParam, lParam] {
           if (CWnd* wnd = CWnd::FromHandle(handle)) wnd->SendMessage(message, wParam, lParam);
         })
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr, nullptr); }

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr) return FALSE;
  AFX_NOTIFY notify{pResult, header};
  const int code = static_cast<int>((static_cast<UINT>(kNotifyRoute) << 16) | (static_cast<UINT>(header->code) & 0xFFFF));
  return OnCmdMsg(static_cast<UINT>(header->idFrom), code, &notify, nullptr);
}

CFrameWnd* CWnd::GetParentFrame() const {
  for (CWnd* w = m_pParent; w != nullptr; w = w->m_pParent) {
    if (w->IsFrameWnd()) return static_cast<CFrameWnd*>(w);
  }
  return nullptr;
}

void CWnd::SetWindowText(LPCSTR text) { m_text = text != nullptr ? text : ""; }

// ---- CFrameWnd ----

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (RoutesToApp()) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  }
  return FALSE;
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* old = m_pViewActive;
  if (pViewNew == old) return;
  m_pViewActive = pViewNew;
  if (!bNotify) return;
  if (old != nullptr) old->OnActivateView(FALSE, pViewNew, old);
  if (pViewNew != nullptr) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
  return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::AddView(CView* view) {
  view->SetParent(this);
  m_views.push_back(view);
  if (m_pViewActive == nullptr) SetActiveView(view);
}

void CFrameWnd::RemoveView(CView* view) {
  Erase(m_views, view);
  if (m_pViewActive == view) m_pViewActive = m_views.empty() ? nullptr : m_views.front();
}

void CFrameWnd::OnClose() {
  CDocument* doc = GetActiveDocument();
  if (doc != nullptr && !doc->CanCloseFrame(this)) return;
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd == this) {
    if (!app->SaveAllModified()) return;
    app->CloseAllDocuments(FALSE);
    DestroyWindow();
    app->m_pMainWnd = nullptr;
    QuitGuiLoop(0);
    return;
  }
  // The last frame of a document closes the document (which destroys this frame).
  if (doc != nullptr) {
    int frames = 0;
    for (CView* v : doc->views()) {
      if (v->GetParentFrame() != this) ++frames;
    }
    if (frames == 0) {
      doc->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::DestroyWindow() {
  m_pViewActive = nullptr;
  std::vector<CView*> views;
  views.swap(m_views);
  for (CView* view : views) delete view;  // a view leaves its document as it goes
  delete this;
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CDocument* doc = GetActiveDocument();
  if (bAddToTitle && doc != nullptr) SetWindowText(doc->GetTitle().c_str());
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL) {
  for (CView* view : std::vector<CView*>(m_views)) view->OnInitialUpdate();
  OnUpdateFrameTitle(TRUE);
}

// ---- CMDIChildWnd ----

CMDIChildWnd::~CMDIChildWnd() = default;

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  for (CWnd* w = m_pParent; w != nullptr; w = w->GetParent()) {
    if (w->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return static_cast<CMDIFrameWnd*>(w);
  }
  return nullptr;
}

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIActivate(this);
}

void CMDIChildWnd::DestroyWindow() {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->RemoveChild(this);
  CFrameWnd::DestroyWindow();
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CFrameWnd::OnUpdateFrameTitle(bAddToTitle);
  if (CMDIFrameWnd* main = GetMDIFrame(); main != nullptr && main->MDIGetActive() == this) {
    main->OnUpdateFrameTitle(bAddToTitle);
  }
}

// ---- CMDIFrameWnd ----

CMDIFrameWnd::~CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (m_pActiveChild != nullptr && m_pActiveChild->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  return m_pActiveChild != nullptr ? m_pActiveChild->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  return m_pActiveChild != nullptr ? static_cast<CFrameWnd*>(m_pActiveChild) : this;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) {
  if (child == m_pActiveChild) return;
  CMDIChildWnd* old = m_pActiveChild;
  m_pActiveChild = child;
  if (old != nullptr && old->GetActiveView() != nullptr) {
    old->GetActiveView()->OnActivateView(FALSE, child != nullptr ? child->GetActiveView() : nullptr,
                                         old->GetActiveView());
  }
  if (child != nullptr && child->GetActiveView() != nullptr) {
    child->GetActiveView()->OnActivateView(TRUE, child->GetActiveView(),
                                           old != nullptr ? old->GetActiveView() : nullptr);
  }
  OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::MDINext() {
  if (m_children.empty()) return;
  auto it = std::find(m_children.begin(), m_children.end(), m_pActiveChild);
  if (it == m_children.end() || ++it == m_children.end()) it = m_children.begin();
  MDIActivate(*it);
}

void CMDIFrameWnd::AddChild(CMDIChildWnd* child) {
  child->SetParent(this);
  m_children.push_back(child);
}

void CMDIFrameWnd::RemoveChild(CMDIChildWnd* child) {
  Erase(m_children, child);
  if (m_pActiveChild == child) {
    m_pActiveChild = nullptr;
    MDIActivate(m_children.empty() ? nullptr : m_children.back());
  }
}

void CMDIFrameWnd::OnClose() { CFrameWnd::OnClose(); }

void CMDIFrameWnd::DestroyWindow() {
  std::vector<CMDIChildWnd*> children;
  children.swap(m_children);
  m_pActiveChild = nullptr;
  for (CMDIChildWnd* child : children) {
    child->SetParent(nullptr);
    child->DestroyWindow();
  }
  CFrameWnd::DestroyWindow();
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  CWinApp* app = AfxGetApp();
  std::string title = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : "";
  CDocument* doc = GetActiveDocument();
  if (bAddToTitle && doc != nullptr) {
    title += title.empty() ? "" : " - ";
    title += doc->GetTitle();
  }
  SetWindowText(title.c_str());
}

}  // namespace kro::ui
