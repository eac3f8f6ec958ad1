// The file dialog, answered by script or by the desktop's dialog.
#include "platform/ui/file_dialog.h"

#include <gtk/gtk.h>
#include <wx/filedlg.h>

#include <strings.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "platform/ui/answer_queue.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"
#include "platform/win/prompts.h"

namespace kro::ui {
namespace {

// Bounds on what a filter list may hold, so a damaged one cannot run on.
constexpr size_t kMaxFilterBytes = 64 * 1024;
// Format fills the single "%s" in each of these patterns with the path.
constexpr const char* kFileNotFound = "%s\nFile not found.\nPlease verify the correct file name was given.";
constexpr const char* kPathNotFound = "%s\nPath does not exist.\nPlease verify the correct path was given.";
constexpr const char* kReplace = "%s already exists.\nDo you want to replace it?";

// A filter_index of 0 leaves the choice to the dialog's own current filter. When cancel is set the
// other fields are not read.
struct Answer {
  bool cancel = false;
  std::string path;
  DWORD filter_index = 0;
};

struct Script {
  AnswerQueue<Answer> answers;
  std::mutex mutex;  // guards shown
  std::vector<std::string> shown;
};

// Created on first use and not deleted, so it stays usable while other static objects are torn
// down at exit.
Script& TheScript() {
  static auto* script = new Script;
  return *script;
}

// Takes the next answer off the queue; false tells DoModal that none is left.
bool NextAnswer(Answer* answer) { return TheScript().answers.Next(answer); }

// The pattern must contain "%s", since replace throws when find fails. The path is inserted as
// plain text, so a percent sign inside it has no effect.
std::string Format(const char* pattern, const std::string& path) {
  std::string text(pattern);
  text.replace(text.find("%s"), 2, path);
  return text;
}

// Paths and texts in the dialog record are in code page 1252, while the toolkit and the file
// system calls here take UTF-8.
std::string ToUtf8(const std::string& text) { return win::Cp1252ToUtf8(text); }

// The extension a pattern gives ("*.qmd" gives "qmd"); empty for wildcards.
std::string PatternExtension(const std::string& pattern) {
  // Only the first alternative counts: "*.qmd;*.bak" gives "qmd".
  const std::string first = pattern.substr(0, pattern.find(';'));
  if (first.rfind("*.", 0) != 0) return "";
  const std::string ext = first.substr(2);
  // "*.*" leaves "*", which cannot be an extension, so it gives an empty string.
  return ext.find_first_of("*?") == std::string::npos ? ext : "";
}

// The desktop's save dialog: picking a type gives the name in the name field
// that type's extension (`data` is the dialog's filter pairs).
void FollowChosenType(GObject* object, GParamSpec*, gpointer data) {
  const auto* filters = static_cast<const std::vector<std::pair<std::string, std::string>>*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
  GSList* list = gtk_file_chooser_list_filters(chooser);
  // The position in the chooser's list stands for the position in `filters`, so both must hold the
  // types in the same order. It is -1 when no filter is chosen.
  const int index = g_slist_index(list, gtk_file_chooser_get_filter(chooser));
  // Frees the list's nodes only; the filters still belong to the chooser.
  g_slist_free(list);
  if (index < 0) return;
  // The chooser returns a new string, which has to be freed with g_free once it is converted.
  gchar* shown = gtk_file_chooser_get_current_name(chooser);
  if (shown == nullptr) return;
  const std::string name = win::Utf8ToCp1252(shown);
  g_free(shown);
  const std::string renamed = NameForFilter(name, *filters, static_cast<DWORD>(index) + 1);
  // The field is written only on a real change, so a name that already fits is not disturbed.
  if (renamed != name) gtk_file_chooser_set_current_name(chooser, ToUtf8(renamed).c_str());
}

}  // namespace

// filter_index counts from 1. With "*.txt" and "*.qmd" and index 2, "a.txt" becomes "a.qmd", while
// "v1.2" becomes "v1.2.qmd" because no type gives "2". An index out of range or a wildcard type
// returns the name unchanged.
std::string NameForFilter(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& filters,
                          DWORD filter_index) {
  if (name.empty() || filter_index < 1 || filter_index > filters.size()) return name;
  const std::string ext = PatternExtension(filters[filter_index - 1].second);
  if (ext.empty()) return name;
  const size_t dot = name.find_last_of('.');
  std::string stem = name;
  // A dot in first place starts the name and is not an extension; cutting there would leave an
  // empty stem.
  if (dot != std::string::npos && dot > 0) {
    // Only an extension one of the types gives is replaced; any other stays
    // part of the name.
    const std::string current = name.substr(dot + 1);
    for (const auto& [description, pattern] : filters) {
      const std::string known = PatternExtension(pattern);
      // Case is ignored, so "A.TXT" also loses its old extension.
      if (!known.empty() && strcasecmp(known.c_str(), current.c_str()) == 0) {
        stem = name.substr(0, dot);
        break;
      }
    }
  }
  return stem + "." + ext;
}

// The list is description, null, pattern, null, and so on, with an extra null at the end. For
// "Text\0*.txt\0\0" used goes from 0 to 5 to 11, and the empty description there ends the loop
// with one pair.
std::vector<std::pair<std::string, std::string>> ParseFilterList(LPCSTR list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (list == nullptr) return pairs;
  const char* p = list;
  size_t used = 0;
  while (*p != '\0' && used < kMaxFilterBytes) {
    // strnlen keeps the read within what is left of the bound even when the terminator is missing.
    const std::string description(p, strnlen(p, kMaxFilterBytes - used));
    p += description.size() + 1;
    used += description.size() + 1;
    // A description that reaches the bound has no pattern that may still be read, so it is
    // dropped.
    if (used >= kMaxFilterBytes) break;
    const std::string pattern(p, strnlen(p, kMaxFilterBytes - used));
    pairs.emplace_back(description, pattern);
    // The null just read may be the last one of the list, so stepping past it could leave the
    // buffer. The pair itself is kept.
    if (pattern.empty()) break;
    p += pattern.size() + 1;
    used += pattern.size() + 1;
  }
  return pairs;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : open_(bOpenFileDialog) {
  if (lpszFilter != nullptr) {
    filter_ = lpszFilter;
    for (char& c : filter_) {
      // Callers pass "Text|*.txt"; the record wants nulls between the parts.
      if (c == '|') c = '\0';
    }
    // This null ends the last pattern, and the one c_str() supplies after it ends the list.
    filter_.push_back('\0');
  }
  if (lpszDefExt != nullptr) def_ext_ = lpszDefExt;
  // A longer name is cut so that it leaves the last byte of file_ untouched.
  if (lpszFileName != nullptr) std::strncpy(file_, lpszFileName, sizeof file_ - 1);
  m_ofn.hwndOwner = pParentWnd != nullptr ? pParentWnd->GetSafeHwnd() : nullptr;
  m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
  // The record points into this object's own file_, filter_ and def_ext_, so it must not be used
  // after the dialog is gone, and those strings must not change while it is in use.
  m_ofn.lpstrFile = file_;
  m_ofn.nMaxFile = sizeof file_;
  m_ofn.Flags = dwFlags;
  m_ofn.lpstrDefExt = def_ext_.empty() ? nullptr : def_ext_.c_str();
}

// The terminator has to fit as well: a buffer of 260 takes at most 259 characters. A path that is
// too long is refused, not cut, and DoModal then tries again.
bool CFileDialog::Store(const std::string& path) {
  if (m_ofn.lpstrFile == nullptr || m_ofn.nMaxFile == 0 || path.size() >= m_ofn.nMaxFile) return false;
  std::memcpy(m_ofn.lpstrFile, path.c_str(), path.size() + 1);
  return true;
}

// Completes and checks a chosen path; false means the user was told or declined, and DoModal
// should go on. With the filter "*.qmd", "plan" becomes "plan.qmd"; with "*.*" and a default of
// ".txt" it becomes "plan.txt". Without lpstrDefExt nothing is appended, whatever the filter says.
bool CFileDialog::Accept(std::string& path, DWORD filter_index) {
  namespace fs = std::filesystem;
  const auto filters = ParseFilterList(m_ofn.lpstrFilter);
  // The default extension: the chosen filter's own when it names one, else lpstrDefExt.
  if (m_ofn.lpstrDefExt != nullptr && *m_ofn.lpstrDefExt != '\0' && fs::path(path).extension().empty()) {
    std::string ext;
    if (filter_index >= 1 && filter_index <= filters.size())
      ext = PatternExtension(filters[filter_index - 1].second);
    if (ext.empty()) {
      ext = m_ofn.lpstrDefExt;
      // The default may be written "*.txt", ".txt" or "txt"; these two steps reduce each form to
      // "txt".
      if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
      if (ext.rfind('.', 0) == 0) ext = ext.substr(1);
    }
    if (!ext.empty() && ext.find_first_of("*?") == std::string::npos) path += "." + ext;
  }
  // With an error code the file system checks answer false on failure instead of throwing.
  std::error_code ec;
  // Only the file system sees the UTF-8 form; path stays in code page 1252 for the messages and
  // for Store.
  const fs::path chosen(ToUtf8(path));
  // A bare file name has no parent, so the current directory is checked for it.
  const fs::path folder = chosen.has_parent_path() ? chosen.parent_path() : fs::path(".");
  // Checked before the file itself, so a file in a missing folder is reported as a bad path and
  // gives one message only.
  if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0 && !fs::is_directory(folder, ec)) {
    MessageBoxA(m_ofn.hwndOwner, Format(kPathNotFound, path).c_str(), m_ofn.lpstrTitle,
                MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // A directory of that name does not count as an existing file.
  const bool exists = fs::is_regular_file(chosen, ec);
  if ((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 && !exists) {
    MessageBoxA(m_ofn.hwndOwner, Format(kFileNotFound, path).c_str(), m_ofn.lpstrTitle,
                MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Any reply but Yes keeps the existing file and sends the user back to choose again.
  if (!open_ && (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0 && exists &&
      MessageBoxA(m_ofn.hwndOwner, Format(kReplace, path).c_str(), m_ofn.lpstrTitle,
                  MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
    return false;
  }
  return true;
}

// Returns IDOK only after Accept and Store have both succeeded, so the record then holds a checked
// path and the filter index that went with it.
int CFileDialog::DoModal() {
  {
    Script& s = TheScript();
    // The block releases the lock before any dialog or message box opens, so Shown can be called
    // while one is up.
    std::lock_guard lock(s.mutex);
    s.shown.push_back(m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : (open_ ? "Open" : "Save As"));
  }
  const auto filters = ParseFilterList(m_ofn.lpstrFilter);
  // Filter indexes in the record count from 1, and 0 is taken as the first filter.
  DWORD index = m_ofn.nFilterIndex == 0 ? 1 : m_ofn.nFilterIndex;
  const std::string initial_dir = m_ofn.lpstrInitialDir != nullptr ? m_ofn.lpstrInitialDir : "";

  // Waiting answers win even when a desktop is there. Without the wx toolkit the script is the
  // only source, and an empty queue acts as a cancel.
  if (file_dialog_script::Pending() > 0 || CurrentToolkit() != GuiToolkit::kWx) {
    Answer answer;
    while (NextAnswer(&answer)) {
      if (answer.cancel) return IDCANCEL;
      const DWORD chosen_index = answer.filter_index != 0 ? answer.filter_index : index;
      std::string path = answer.path;
      // A relative answer is placed under the initial folder, as a name typed into a dialog would
      // be.
      if (!path.empty() && path[0] != '/' && !initial_dir.empty()) path = initial_dir + "/" + path;
      // A refused answer is used up and the next one is tried, like a user choosing again: a
      // missing file followed by a good one ends in IDOK.
      if (!Accept(path, chosen_index) || !Store(path)) continue;
      m_ofn.nFilterIndex = chosen_index;
      return IDOK;
    }
    return IDCANCEL;
  }

  // The desktop's dialog.
  wxString wildcard;
  for (const auto& [description, pattern] : filters) {
    if (!wildcard.empty()) wildcard += "|";
    // wx wants the pairs as "Text|*.txt" joined by further bars, in the same order as `filters`,
    // so the indexes match.
    wildcard += wxString::FromUTF8(ToUtf8(description)) + "|" + wxString::FromUTF8(ToUtf8(pattern));
  }
  const std::filesystem::path initial_name(ToUtf8(file_));
  long style = open_ ? wxFD_OPEN : wxFD_SAVE;
  if (open_ && (m_ofn.Flags & OFN_FILEMUSTEXIST) != 0) style |= wxFD_FILE_MUST_EXIST;
  wxWindow* parent = WxWindowFromHandle(m_ofn.hwndOwner);
  // A refused choice opens a fresh dialog with the same starting values; only a cancel or an
  // accepted path leaves the loop.
  for (;;) {
    wxFileDialog dialog(parent,
                        wxString::FromUTF8(ToUtf8(m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : "")),
                        wxString::FromUTF8(initial_dir), wxString::FromUTF8(initial_name.filename().string()),
                        wildcard.empty() ? wxString("*") : wildcard, style);
    // wx counts filters from 0 and the record from 1, hence the shift here and the opposite one
    // after the dialog closes.
    if (!filters.empty()) dialog.SetFilterIndex(static_cast<int>(index) - 1);
    if (!open_) {
      // The proposed name shows the extension the type will give it, and
      // follows the type the user picks.
      const std::string proposed = std::filesystem::path(file_).filename().string();
      const std::string shown = NameForFilter(proposed, filters, index);
      if (shown != proposed) dialog.SetFilename(wxString::FromUTF8(ToUtf8(shown)));
      // The handler gets a bare pointer to `filters`, which is declared outside the loop and so
      // outlives each dialog that can emit the signal.
      if (GtkWidget* widget = dialog.GetHandle(); widget != nullptr && GTK_IS_FILE_CHOOSER(widget))
        g_signal_connect(widget, "notify::filter", G_CALLBACK(FollowChosenType),
                         const_cast<void*>(static_cast<const void*>(&filters)));
    }
    if (dialog.ShowModal() != wxID_OK) return IDCANCEL;
    // Back to code page 1252, the form in which Accept and the caller's buffer hold paths.
    std::string path = win::Utf8ToCp1252(dialog.GetPath().utf8_string());
    const DWORD chosen_index = static_cast<DWORD>(dialog.GetFilterIndex() + 1);
    if (!Accept(path, chosen_index) || !Store(path)) continue;
    m_ofn.nFilterIndex = chosen_index;
    return IDOK;
  }
}

// Reads the record's buffer, not file_, so it also works when lpstrFile was pointed at a caller's
// buffer.
std::string CFileDialog::GetPathName() const { return m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : ""; }

std::string CFileDialog::GetFileName() const {
  const std::string path = GetPathName();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the part after the last dot counts: "a.tar.gz" gives "gz" here and "a.tar" from
// GetFileTitle.
std::string CFileDialog::GetFileExt() const {
  const std::string name = GetFileName();
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// A name without a dot is its own title, matching the empty extension GetFileExt gives for it.
std::string CFileDialog::GetFileTitle() const {
  const std::string name = GetFileName();
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

namespace {

// The process's GetOpenFileNameA: this dialog over the caller's record.
class OpenFileBackend : public win::FileDialogBackend {
 public:
  BOOL GetOpenFileName(OPENFILENAME* ofn) override {
    CFileDialog dialog(TRUE, ofn->lpstrDefExt, ofn->lpstrFile, ofn->Flags);
    dialog.m_ofn.hwndOwner = ofn->hwndOwner;
    // Set directly because the caller's list is already separated by nulls; the constructor reads
    // its filter as a C string and would stop at the first one.
    dialog.m_ofn.lpstrFilter = ofn->lpstrFilter;
    dialog.m_ofn.nFilterIndex = ofn->nFilterIndex;
    dialog.m_ofn.lpstrInitialDir = ofn->lpstrInitialDir;
    dialog.m_ofn.lpstrTitle = ofn->lpstrTitle;
    dialog.m_ofn.lpstrFile = ofn->lpstrFile;  // the chosen path goes straight to the caller
    // Without a buffer the size is 0, so Store refuses each path and the call cannot report
    // success.
    dialog.m_ofn.nMaxFile = ofn->lpstrFile != nullptr ? ofn->nMaxFile : 0;
    // On a cancel the caller's buffer and filter index are left as they were.
    if (dialog.DoModal() != IDOK) return FALSE;
    ofn->nFilterIndex = dialog.m_ofn.nFilterIndex;
    return TRUE;
  }
};

// Installed for the life of the process (plug-ins may call it until the end).
[[maybe_unused]] const bool g_open_file_installed = [] {
  // Runs during static initialisation, so the backend is in place without an explicit setup call.
  static auto* backend = new OpenFileBackend;
  KroFileDialogSetBackend(backend);
  return true;
}();

}  // namespace

namespace file_dialog_script {

// The path is not checked here; DoModal completes and judges it when a dialog takes the answer.
void PushFile(const std::string& path, DWORD filter_index) {
  TheScript().answers.Push({false, path, filter_index});
}

void PushCancel() { TheScript().answers.Push({true, {}, 0}); }

// The queue is cleared outside the lock because the mutex covers only the list of titles.
void Reset() {
  Script& s = TheScript();
  s.answers.Clear();
  std::lock_guard lock(s.mutex);
  s.shown.clear();
}

size_t Pending() { return TheScript().answers.Pending(); }

// Returns a copy made under the lock. It holds one title per DoModal call, in order, with
// cancelled dialogs included and repeated tries not counted.
std::vector<std::string> Shown() {
  Script& s = TheScript();
  std::lock_guard lock(s.mutex);
  return s.shown;
}

}  // namespace file_dialog_script

}  // namespace kro::ui
