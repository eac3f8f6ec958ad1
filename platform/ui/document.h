// Documents and document templates: a document's life (new, open, save,
// close), its modified flag and the question to save it, and the views that
// show it; a template creates a document with its frame and view from their
// run-time classes.
#ifndef PLATFORM_UI_DOCUMENT_H_
#define PLATFORM_UI_DOCUMENT_H_

#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"

namespace kro::ui {

class CView;
class CFrameWnd;
class CDocTemplate;

// "Save changes to %1?" (the string of MFC's id 61725, AFX_IDP_ASK_TO_SAVE).
constexpr UINT AFX_IDP_ASK_TO_SAVE = 0xF11D;
constexpr UINT AFX_IDP_FAILED_TO_CREATE_DOC = 61700;
constexpr UINT AFX_IDS_UNTITLED = 0xEF01;

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)

 public:
  CDocument();
  ~CDocument() override;

  // Document commands go to the document, then to its template.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  // Life cycle. The defaults empty the document (DeleteContents) and clear the
  // modified flag; derived classes read and write their data.
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCSTR lpszPathName);
  virtual BOOL OnSaveDocument(LPCSTR lpszPathName);
  // Destroys every frame showing the document, then the document itself when
  // m_bAutoDelete is set.
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}

  // Saves to `lpszPathName`; with none, asks for a name (the application's
  // file dialog) first. `bReplace`: the saved path becomes the document's.
  virtual BOOL DoSave(LPCSTR lpszPathName, BOOL bReplace = TRUE);
  // Save: to the document's path, or Save As when it has none.
  virtual BOOL DoFileSave();
  // Asks "Save changes to <title>?" when the document is modified: Yes saves
  // (FALSE when saving fails), No discards, Cancel returns FALSE.
  virtual BOOL SaveModified();
  // Whether the frame may close: only the last frame of a document asks SaveModified.
  virtual BOOL CanCloseFrame(CFrameWnd* pFrame);

  // The File menu's document commands (ID_FILE_CLOSE, ID_FILE_SAVE,
  // ID_FILE_SAVE_AS), in the document's message map: Close asks SaveModified
  // and closes the document; Save is DoFileSave; Save As asks for a name.
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();

  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

  const std::string& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCSTR lpszTitle);
  const std::string& GetPathName() const { return m_strPathName; }
  // Sets the path and the title (the file's name); adds it to the recent files.
  virtual void SetPathName(LPCSTR lpszPathName, BOOL bAddToMRU = TRUE);

  void AddView(CView* pView);
  void RemoveView(CView* pView);
  const std::vector<CView*>& views() const { return m_views; }
  // Calls OnUpdate of every view but `pSender`.
  void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);
  virtual void OnChangedViewList();

  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  BOOL m_bAutoDelete = TRUE;
  CDocTemplate* m_pDocTemplate = nullptr;

 protected:
  std::string m_strTitle;
  std::string m_strPathName;
  BOOL m_bModified = FALSE;
  std::vector<CView*> m_views;

  DECLARE_MESSAGE_MAP()
};

// Creates documents of one kind with their frames and views. The resource
// string `nIDResource` holds the document strings, '\n' separated: window
// title, document name, new-file name, filter name, filter extension.
class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)

 public:
  enum DocStringIndex {
    windowTitle,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName
  };

  CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
               const CRuntimeClass* pViewClass);
  ~CDocTemplate() override;

  virtual CDocument* CreateNewDocument();
  // A frame of the template's class with one view of its view class on `pDoc`.
  virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
  // A new document (no path) or the file at `lpszPathName`, in a new frame;
  // null when either fails (the failure is reported).
  virtual CDocument* OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible = TRUE);
  virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);
  // The default title of a new document: the document name and a number.
  virtual void SetDefaultTitle(CDocument* pDocument);

  BOOL GetDocString(std::string& rString, DocStringIndex index) const;
  void AddDocument(CDocument* pDoc);
  void RemoveDocument(CDocument* pDoc);
  const std::vector<CDocument*>& documents() const { return m_docs; }
  // Asks each modified document; FALSE as soon as one refuses.
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL bEndSession);

  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  UINT m_nUntitledCount = 0;

 protected:
  std::vector<CDocument*> m_docs;
};

// Many documents open at once, each in a child frame of the main frame.
class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)

 public:
  using CDocTemplate::CDocTemplate;
};

}  // namespace kro::ui

#endif  // PLATFORM_UI_DOCUMENT_H_
