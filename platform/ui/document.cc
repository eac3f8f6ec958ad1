// Documents and templates.
#include "platform/ui/document.h"

#include <algorithm>
#include <memory>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/win/prompts.h"
#include "platform/win/string_table.h"

namespace kro::ui {
namespace {

// The prompt text when the program's string table has none of its own.
constexpr const char* kAskToSave = "Save changes to %1?";
// LoadText returns this text when the string table has no entry for the id.
constexpr const char* kFailedToCreateDoc = "Failed to create empty document.";
constexpr const char* kUntitled = "Untitled";
// LoadStringA cuts a longer resource to fit, so this also bounds a template's whole set of
// document strings.
constexpr int kMaxResourceString = 1024;

// The null module means the program's own resources. LoadStringA returns the length without the
// terminator, and 0 when there is no such string, which is when the fallback is used.
std::string LoadText(UINT id, const char* fallback) {
  char buffer[kMaxResourceString];
  const int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(fallback);
}

// Only '/' separates folders here: "/work/a.txt" gives "a.txt", and a name without a slash comes
// back whole.
std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

// Views are not owned, so they are only unhooked, not deleted. Leaving the template's list matters
// as much, since the template would otherwise keep a pointer to a dead document.
CDocument::~CDocument() {
  for (CView* view : m_views) view->m_pDocument = nullptr;
  if (m_pDocTemplate != nullptr) m_pDocTemplate->RemoveDocument(this);
}

// The template pointer is null once the document has been taken off its template, as
// CloseAllDocuments does before closing it.
BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocTemplate != nullptr && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The title is left alone because OpenDocumentFile sets the default one before this call. Clearing
// the path makes the first save ask for a name.
BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The path is not stored here; OpenDocumentFile calls SetPathName after this has returned TRUE.
BOOL CDocument::OnOpenDocument(LPCSTR) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// A derived class that writes data should return FALSE on failure, because DoSave then keeps the
// old path and SaveModified reports that closing must stop.
BOOL CDocument::OnSaveDocument(LPCSTR) {
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  const BOOL auto_delete = m_bAutoDelete;
  m_bAutoDelete = FALSE;  // destroying the frames must not delete the document under us
  // Destroying one frame can remove several views at once, so the loop takes the front view afresh
  // on each pass instead of holding an iterator.
  while (!m_views.empty()) {
    CView* view = m_views.front();
    CFrameWnd* frame = view->GetParentFrame();
    if (frame != nullptr) {
      frame->DestroyWindow();  // deletes the view, which leaves m_views
    } else {
      // A view outside any frame has no window to take it down, so it is only detached; without
      // this the loop would not end.
      RemoveView(view);
    }
  }
  // The saved value has to be back before the test below, which decides whether the document
  // survives being closed.
  m_bAutoDelete = auto_delete;
  DeleteContents();
  // A document with m_bAutoDelete set must come from the heap, and callers must not touch it after
  // OnCloseDocument returns.
  if (m_bAutoDelete) delete this;
}

BOOL CDocument::DoSave(LPCSTR lpszPathName, BOOL bReplace) {
  std::string path = lpszPathName != nullptr ? lpszPathName : "";
  if (path.empty()) {
    // The current path, or else the title, is what the user is offered as a starting name.
    path = m_strPathName.empty() ? m_strTitle : m_strPathName;
    CWinApp* app = AfxGetApp();
    // A cancelled prompt, or no application to show one, ends the save with FALSE before anything
    // is written.
    if (app == nullptr ||
        !app->DoPromptFileName(path, bReplace ? 0xF001 : 0xF004, 0, FALSE, m_pDocTemplate)) {
      return FALSE;
    }
  }
  // The new path is adopted only after a successful save, so a failed Save As leaves the document
  // tied to its old file.
  if (!OnSaveDocument(path.c_str())) return FALSE;
  if (bReplace) SetPathName(path.c_str());
  return TRUE;
}

// OnCloseDocument may delete this object, so it has to be the last thing done here.
void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }

// The null path forces the question even when the document already has a path.
void CDocument::OnFileSaveAs() { DoSave(nullptr); }

BOOL CDocument::DoFileSave() { return DoSave(m_strPathName.empty() ? nullptr : m_strPathName.c_str()); }

// TRUE means the caller may go on and drop the document. Yes therefore passes on the result of the
// save, and a cancelled file prompt or failed write counts as a refusal.
BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  // The file name is preferred, then the title, then the untitled text, so that the question does
  // not show a blank name.
  std::string name = m_strPathName.empty() ? m_strTitle : FileTitle(m_strPathName);
  if (name.empty()) name = LoadText(AFX_IDS_UNTITLED, kUntitled);
  std::string text = LoadText(AFX_IDP_ASK_TO_SAVE, kAskToSave);
  // Only the first "%1" is filled in; a resource text without one is shown as it is.
  if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, name);
  CWinApp* app = AfxGetApp();
  const char* caption = app != nullptr && app->m_pszAppName != nullptr ? app->m_pszAppName : nullptr;
  switch (MessageBoxA(nullptr, text.c_str(), caption, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoFileSave();
    default:  // IDNO: the changes go
      return TRUE;
  }
}

// With views in frames A and B, closing A returns TRUE without a question, and closing B
// afterwards asks. Several views inside one frame count as that frame alone.
BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame) {
  for (CView* view : m_views) {
    if (view->GetParentFrame() != pFrame) return TRUE;  // another frame still shows it
  }
  return SaveModified();
}

// Frames are reached through the views, so a frame holding two views of this document is refreshed
// twice. Null is taken as an empty title.
void CDocument::SetTitle(LPCSTR lpszTitle) {
  m_strTitle = lpszTitle != nullptr ? lpszTitle : "";
  for (CView* view : m_views) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
  }
}

// "/work/a.txt" gives the title "a.txt". A null or empty path clears both path and title and adds
// nothing to the recent files.
void CDocument::SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU) {
  m_strPathName = lpszPathName != nullptr ? lpszPathName : "";
  SetTitle(FileTitle(m_strPathName).c_str());
  if (bAddToMRU && !m_strPathName.empty()) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName.c_str());
  }
}

// Null and a view already in the list are ignored, so each view appears once and gets one update
// per change.
void CDocument::AddView(CView* pView) {
  if (pView == nullptr || std::find(m_views.begin(), m_views.end(), pView) != m_views.end()) return;
  m_views.push_back(pView);
  pView->m_pDocument = this;
  OnChangedViewList();
}

// The view is unhooked before OnChangedViewList runs, because removing the last view can delete
// this document. Nothing here may use a member after that call.
void CDocument::RemoveView(CView* pView) {
  auto found = std::find(m_views.begin(), m_views.end(), pView);
  if (found == m_views.end()) return;
  m_views.erase(found);
  pView->m_pDocument = nullptr;
  OnChangedViewList();
}

// Runs after each change to the list. OnCloseDocument holds m_bAutoDelete at FALSE while it
// empties the list, which keeps this from starting a second close inside the first.
void CDocument::OnChangedViewList() {
  // A document whose last view went closes, as its frame would have closed it.
  if (m_views.empty() && m_bAutoDelete) OnCloseDocument();
}

// A null pSender skips no view, which suits a change that did not come from one of them.
void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
  // A copy: an update may close a view.
  for (CView* view : std::vector<CView*>(m_views)) {
    if (view != pSender) view->OnUpdate(pSender, lHint, pHint);
  }
}

// ---- templates ----

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource),
      m_pDocClass(pDocClass),
      m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass) {}

// Documents can outlive the template. Clearing their pointer stops their destructor from calling
// RemoveDocument on a template that is gone.
CDocTemplate::~CDocTemplate() {
  for (CDocument* doc : m_docs) doc->m_pDocTemplate = nullptr;
}

// Fields count from 0. For "Win\nDoc\nNew" and index 1, start moves to 4, end is 7, and the result
// is "Doc". Too few fields give FALSE and an empty rString.
BOOL CDocTemplate::GetDocString(std::string& rString, DocStringIndex index) const {
  const std::string all = LoadText(m_nIDResource, "");
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) {
      rString.clear();
      return FALSE;
    }
    ++start;
  }
  // The last field has no newline after it and runs to the end of the string.
  const size_t end = all.find('\n', start);
  rString = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // A field that is present but empty is reported like a missing one, so callers can use their
  // fallback.
  return !rString.empty();
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
  m_docs.push_back(pDoc);
  pDoc->m_pDocTemplate = this;
}

// A document not in the list does no harm to it, but pDoc must not be null.
void CDocTemplate::RemoveDocument(CDocument* pDoc) {
  m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), pDoc), m_docs.end());
  pDoc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
  if (m_pDocClass == nullptr) return nullptr;
  CObject* object = m_pDocClass->CreateObject();
  if (object == nullptr) return nullptr;
  // The class is only known at run time, so the kind is checked before the cast; an object of
  // another kind is deleted here.
  if (!object->IsKindOf(RUNTIME_CLASS(CDocument))) {
    delete object;
    return nullptr;
  }
  auto* doc = static_cast<CDocument*>(object);
  // From here the document's destructor takes it off the list, so a caller can simply delete it on
  // failure.
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*) {
  if (m_pFrameClass == nullptr || m_pViewClass == nullptr) return nullptr;
  // Both objects are held by unique_ptr until both have passed the checks, so a failure of one
  // frees the other too.
  std::unique_ptr<CObject> frame_object(m_pFrameClass->CreateObject());
  std::unique_ptr<CObject> view_object(m_pViewClass->CreateObject());
  if (!frame_object || !view_object || !frame_object->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ||
      !view_object->IsKindOf(RUNTIME_CLASS(CView))) {
    return nullptr;
  }
  auto* frame = static_cast<CFrameWnd*>(frame_object.release());
  auto* view = static_cast<CView*>(view_object.release());
  // A child frame is handed to the main frame before Create, which takes its parent from the frame
  // itself.
  if (frame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) {
    CWinApp* app = AfxGetApp();
    CWnd* main = app != nullptr ? app->m_pMainWnd : nullptr;
    if (main != nullptr && main->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) {
      static_cast<CMDIFrameWnd*>(main)->AddChild(static_cast<CMDIChildWnd*>(frame));
    }
  }
  frame->Create(nullptr, frame->GetParent());
  frame->AddView(view);
  view->Create(frame);
  // The view joins the document only after its window exists, since AddView calls the virtual
  // OnChangedViewList.
  if (pDoc != nullptr) pDoc->AddView(view);
  return frame;
}

CDocument* CDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* doc = CreateNewDocument();
  if (doc == nullptr) {
    MessageBoxA(nullptr, LoadText(AFX_IDP_FAILED_TO_CREATE_DOC, kFailedToCreateDoc).c_str(), nullptr, MB_OK);
    return nullptr;
  }
  const BOOL auto_delete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;  // a failed frame must not take the document with it
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = auto_delete;
  if (frame == nullptr) {
    MessageBoxA(nullptr, LoadText(AFX_IDP_FAILED_TO_CREATE_DOC, kFailedToCreateDoc).c_str(), nullptr, MB_OK);
    // No frame owns the document yet, so it is deleted directly.
    delete doc;
    return nullptr;
  }
  if (lpszPathName == nullptr) {
    // The title is set first so that an OnNewDocument override can already see or replace it.
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      // Destroying the frame takes the last view away, and with m_bAutoDelete restored the
      // document then closes and deletes itself. A delete here would be a second one.
      frame->DestroyWindow();
      return nullptr;
    }
    // Counted only on success, so a failed attempt does not use up a number.
    ++m_nUntitledCount;
  } else {
    CCmdTarget waiter;
    waiter.BeginWaitCursor();
    const BOOL opened = doc->OnOpenDocument(lpszPathName);
    // The wait cursor ends before the result is looked at, so both outcomes restore it.
    waiter.EndWaitCursor();
    if (!opened) {
      frame->DestroyWindow();
      return nullptr;
    }
    doc->SetPathName(lpszPathName);
  }
  InitialUpdateFrame(frame, doc, bMakeVisible);
  return doc;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
  pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
  if (pFrame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) static_cast<CMDIChildWnd*>(pFrame)->MDIActivate();
}

// With the document name "Doc" and a count of 0 the title is "Doc1"; after one success the next is
// "Doc2".
void CDocTemplate::SetDefaultTitle(CDocument* pDocument) {
  std::string name;
  if (!GetDocString(name, docName) || name.empty()) name = LoadText(AFX_IDS_UNTITLED, kUntitled);
  pDocument->SetTitle((name + std::to_string(m_nUntitledCount + 1)).c_str());
}

// Works on a copy because SaveModified is virtual and shows prompts, during which the list may
// change. Documents saved before a refusal stay saved.
BOOL CDocTemplate::SaveAllModified() {
  for (CDocument* doc : std::vector<CDocument*>(m_docs)) {
    if (!doc->SaveModified()) return FALSE;
  }
  return TRUE;
}

// Asks nothing about unsaved changes, so SaveAllModified has to come first where they matter.
void CDocTemplate::CloseAllDocuments(BOOL) {
  while (!m_docs.empty()) {
    CDocument* doc = m_docs.front();
    // Taking the document off the list first makes each pass shorten it, even when m_bAutoDelete
    // is FALSE and the document lives on.
    RemoveDocument(doc);
    doc->OnCloseDocument();  // deletes it unless its owner keeps it
  }
}

}  // namespace kro::ui
