// The clipboard over wx's (the X clipboard) or a headless store.
#include "platform/ui/clipboard.h"

#include <strings.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/ui/clipboard_script.h"
#include "platform/ui/wx_start.h"
#include "platform/win/codepage.h"

namespace kro::ui {
namespace {

// What an HGLOBAL points to. The handle is the address of this struct, not of the bytes, so
// callers reach the data through GlobalLock.
struct Block {
  std::vector<char> bytes;
  int locks = 0;
};

Block* BlockOf(HGLOBAL h) { return static_cast<Block*>(h); }

// Registered formats are numbered from here up; a lower number is a predefined format such as
// CF_TEXT and has no entry in the name table.
constexpr UINT kFirstClipboardFormat = 0xC000;

// Registered format names by number, and numbers by lower-case name.
struct Formats {
  std::map<UINT, std::string> names;
  std::map<std::string, UINT> numbers;
};

Formats& RegisteredFormats() {
  // Allocated once and never deleted, so it stays usable while other static objects are destroyed
  // at exit.
  static auto* formats = new Formats;
  return *formats;
}

// What one owner put on the clipboard: bytes by format, and the formats only
// announced (no data).
struct Content {
  std::map<UINT, std::vector<char>> data;
  std::vector<UINT> announced;
};

struct ClipboardState {
  bool open = false;
  bool emptied = false;             // this process emptied it while open: it sets the content
  Content pending;                  // what is being set
  std::vector<HGLOBAL> handed_out;  // blocks GetClipboardData returned, freed at close
  Content headless;                 // the headless desktop's clipboard
  bool headless_ours = false;       // the headless content came from this process
  std::string marker;               // this process's marker text
};

ClipboardState& State() {
  static auto* state = new ClipboardState;
  return *state;
}

// Stands in on the X clipboard for the data of a format that was only announced. The process id in
// it, as in "kro-clipboard-owner:4711", lets a process tell its own announcement from that of
// another one.
const std::string& Marker() {
  ClipboardState& s = State();
  if (s.marker.empty()) s.marker = "kro-clipboard-owner:" + std::to_string(getpid());
  return s.marker;
}

bool UseWx() { return CurrentToolkit() == GuiToolkit::kWx && wxTheClipboard != nullptr; }

// Empty for a format that was never registered, which callers treat as one they cannot carry over
// wx.
std::string FormatName(UINT format) {
  auto found = RegisteredFormats().names.find(format);
  return found == RegisteredFormats().names.end() ? std::string() : found->second;
}

// Text from the desktop as the system's text: at most the cap, NUL-free.
std::string BoundedText(std::string_view utf8) {
  // A UTF-8 character takes at most four bytes, so input cut at four times the cap still holds a
  // full cap of characters, while the conversion stays bounded.
  std::string text = win::Utf8ToCp1252(utf8.substr(0, std::min(utf8.size(), kMaxClipboardText * 4)));
  // One byte below the cap, leaving room for the NUL that BlockFrom adds.
  if (text.size() >= kMaxClipboardText) text.resize(kMaxClipboardText - 1);
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The block is one byte longer than the content, for a closing NUL: "abc" gives a GlobalSize of 4.
// It is recorded in handed_out and freed by CloseClipboard, so the caller must not free it.
HGLOBAL BlockFrom(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
  if (h == nullptr) return nullptr;
  std::memcpy(BlockOf(h)->bytes.data(), bytes.data(), bytes.size());
  BlockOf(h)->bytes[bytes.size()] = '\0';
  State().handed_out.push_back(h);
  return h;
}

void PublishToWx(const Content& content) {
  auto* all = new wxDataObjectComposite;
  for (const auto& [format, bytes] : content.data) {
    if (format == CF_TEXT) {
      // The block may run on past its NUL or have none at all, so the text ends at whichever comes
      // first, the NUL or the block's end.
      const std::string text(bytes.data(), strnlen(bytes.data(), bytes.size()));
      all->Add(new wxTextDataObject(wxString::FromUTF8(win::Cp1252ToUtf8(text))), true);
    } else if (const std::string name = FormatName(format); !name.empty()) {
      auto* custom = new wxCustomDataObject(wxDataFormat(name));
      custom->SetData(bytes.size(), bytes.data());
      all->Add(custom);
    }
  }
  for (UINT format : content.announced) {
    // Formats travel under their names, since the numbers are given out separately in each
    // process.
    const std::string name = FormatName(format);
    if (name.empty()) continue;
    auto* custom = new wxCustomDataObject(wxDataFormat(name));
    custom->SetData(Marker().size(), Marker().data());
    all->Add(custom);
  }
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(all);  // the clipboard owns it now
    wxTheClipboard->Close();
  } else {
    // SetData was not reached, so the composite, with the objects added to it, still belongs to
    // this function.
    delete all;
  }
}

// The bytes of a registered format on the X clipboard; false when absent.
bool WxCustomData(const std::string& name, std::string* bytes) {
  const wxDataFormat format(name);
  // Opens and closes wx's clipboard around this one read; OpenClipboard does not hold it open in
  // between.
  if (!wxTheClipboard->Open()) return false;
  bool got = false;
  if (wxTheClipboard->IsSupported(format)) {
    wxCustomDataObject custom(format);
    if (wxTheClipboard->GetData(custom)) {
      const size_t size = std::min(custom.GetSize(), kMaxClipboardText);
      bytes->assign(static_cast<const char*>(custom.GetData()), size);
      got = true;
    }
  }
  wxTheClipboard->Close();
  return got;
}

bool WxText(std::string* text) {
  if (!wxTheClipboard->Open()) return false;
  bool got = false;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) {
      const wxString got_text = data.GetText();
      const std::string utf8 = got_text.utf8_string();
      *text = BoundedText(utf8);
      got = true;
    }
  }
  wxTheClipboard->Close();
  return got;
}

}  // namespace

// The flags have no effect: a block is always zero-filled and reached through its handle.
HGLOBAL GlobalAlloc(UINT, size_t dwBytes) {
  try {
    auto* block = new Block;
    block->bytes.assign(dwBytes, 0);
    return block;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LPVOID GlobalLock(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  Block* b = BlockOf(hMem);
  ++b->locks;
  // The address stays valid until the block is freed, because the bytes are not resized after
  // allocation. The lock count does not hold off GlobalFree.
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  if (hMem == nullptr) return FALSE;
  Block* b = BlockOf(hMem);
  if (b->locks > 0) --b->locks;
  // TRUE means that locks remain: after two locks the first unlock answers TRUE and the second
  // FALSE. FALSE is therefore also the normal answer for the last unlock.
  return b->locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL hMem) { return hMem != nullptr ? BlockOf(hMem)->bytes.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL hMem) {
  delete BlockOf(hMem);
  return nullptr;
}

UINT RegisterClipboardFormatA(LPCSTR lpszFormat) {
  if (lpszFormat == nullptr || *lpszFormat == '\0') return 0;
  Formats& f = RegisteredFormats();
  std::string key(lpszFormat);
  // Names match regardless of case, so "Foo" and "FOO" share a number; names keeps the spelling
  // registered first.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto found = f.numbers.find(key);
  if (found != f.numbers.end()) return found->second;
  // Entries are never removed, so the map's size yields the next unused number: 0xC000, then
  // 0xC001.
  const UINT number = kFirstClipboardFormat + static_cast<UINT>(f.numbers.size());
  f.numbers[key] = number;
  f.names[number] = lpszFormat;
  return number;
}

BOOL OpenClipboard(HWND) {
  ClipboardState& s = State();
  // There is one open state for the whole process, so a nested open is refused too.
  if (s.open) return FALSE;
  s.open = true;
  s.emptied = false;
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  if (!s.open) return FALSE;
  // Content is published here in one step, and only if EmptyClipboard was called; a session that
  // only read leaves the clipboard as it was.
  if (s.emptied) {
    if (UseWx()) {
      PublishToWx(s.pending);
    } else {
      s.headless = s.pending;
      s.headless_ours = true;
    }
    s.pending = Content();
  }
  // Every block from GetClipboardData ends here, so callers must copy what they need before
  // closing.
  for (HGLOBAL h : s.handed_out) GlobalFree(h);
  s.handed_out.clear();
  s.open = false;
  s.emptied = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  if (!s.open) return FALSE;
  // Only starts a new pending content; what is already published is replaced at CloseClipboard.
  s.emptied = true;
  s.pending = Content();
  return TRUE;
}

// Needs OpenClipboard and then EmptyClipboard first. On a null answer the caller still owns hMem.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  ClipboardState& s = State();
  if (!s.open || !s.emptied || uFormat == 0) return nullptr;
  if (hMem == nullptr) {
    if (uFormat < kFirstClipboardFormat) return nullptr;  // only registered formats can be announced
    s.pending.announced.push_back(uFormat);
    // The format number only serves as a non-null sign of success; it is not a block and must not
    // be locked.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(uFormat));
  }
  Block* b = BlockOf(hMem);
  // Setting the same format again replaces the earlier bytes.
  s.pending.data[uFormat] = b->bytes;
  GlobalFree(hMem);  // the clipboard took it over
  // The block is already freed, so this value only tells success and must not be used as a handle.
  return hMem;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipboardState& s = State();
  if (!UseWx()) {
    if (s.headless.data.count(format) != 0) return TRUE;
    const bool announced = std::find(s.headless.announced.begin(), s.headless.announced.end(), format) !=
                           s.headless.announced.end();
    // An announced format has no bytes to offer, so it counts only while the content is this
    // process's own.
    return announced && s.headless_ours ? TRUE : FALSE;
  }
  if (format == CF_TEXT) {
    if (!wxTheClipboard->Open()) return FALSE;
    const bool has = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
    wxTheClipboard->Close();
    return has ? TRUE : FALSE;
  }
  const std::string name = FormatName(format);
  std::string bytes;
  if (name.empty() || !WxCustomData(name, &bytes)) return FALSE;
  // A marker counts only when this process put it there.
  if (bytes.rfind("kro-clipboard-owner:", 0) == 0) return bytes == Marker() ? TRUE : FALSE;
  return TRUE;
}

HANDLE GetClipboardData(UINT uFormat) {
  ClipboardState& s = State();
  if (!s.open) return nullptr;
  if (!UseWx()) {
    auto found = s.headless.data.find(uFormat);
    if (found == s.headless.data.end()) return nullptr;
    const std::vector<char>& bytes = found->second;
    // Foreign text is stored as UTF-8 and converted here; text this process set is already in the
    // system's code page and is returned unchanged.
    if (uFormat == CF_TEXT && !s.headless_ours) {
      return BlockFrom(BoundedText(std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size()))));
    }
    return BlockFrom(std::string(bytes.data(), bytes.size()));
  }
  std::string bytes;
  if (uFormat == CF_TEXT) {
    if (!WxText(&bytes)) return nullptr;
    return BlockFrom(bytes);
  }
  const std::string name = FormatName(uFormat);
  // A marker is no data, so an announced format answers null here even when
  // IsClipboardFormatAvailable answers TRUE for it.
  if (name.empty() || !WxCustomData(name, &bytes) || bytes.rfind("kro-clipboard-owner:", 0) == 0)
    return nullptr;
  return BlockFrom(bytes);
}

namespace clipboard_script {

// Takes effect at once, without OpenClipboard or the pending content.
void SetForeignText(std::string_view utf8) {
  ClipboardState& s = State();
  if (UseWx()) {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.data(), utf8.size())));
      wxTheClipboard->Close();
    }
    return;
  }
  // Another program's text: kept as it came (UTF-8); converted and cut when read.
  s.headless = Content();
  s.headless.data[CF_TEXT] = std::vector<char>(utf8.begin(), utf8.end());
  s.headless.data[CF_TEXT].push_back('\0');
  // Makes GetClipboardData convert the text: the UTF-8 bytes C3 A9 come back as the single byte
  // E9.
  s.headless_ours = false;
}

}  // namespace clipboard_script

}  // namespace kro::ui
