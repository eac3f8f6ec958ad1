// Message map lookup and dispatch, update-UI, registered messages, the wait cursor.
#include "platform/ui/cmd_target.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/ui/wx_start.h"

#include <wx/utils.h>

namespace kro::ui {
namespace {

// Finds the member function for a message, command or update request by walking tables from the
// most derived class to the root, then calls it by its recorded signature. OnCmdMsg and
// DispatchWindowMessage share the search in FindEntry, and DispatchCommand runs what OnCmdMsg
// found. CCmdUI::DoUpdate sends itself through OnCmdMsg and may ask a second time whether a
// command handler exists.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr, MsgSig::kVoid, {}}};
const AFX_MSGMAP kRootMap = {nullptr, kNoEntries};

// The message number an entry stands for.
UINT EntryMessage(const AFX_MSGMAP_ENTRY& entry) {
  // ON_REGISTERED_MESSAGE puts the same 0xC000 in nMessage for each entry, so the real number has
  // to be read through the pointer at lookup.
  return entry.pnRegistered != nullptr ? *entry.pnRegistered : entry.nMessage;
}

// The first entry of the map chain for (message, code, id).
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, int code, UINT id) {
  for (; map != nullptr; map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    // The empty handler ends a table, not a zero message; an entry with a null member pointer
    // would hide those after it.
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; !entry->pfn.empty(); ++entry) {
      if (EntryMessage(*entry) != message || entry->nCode != code) continue;
      if (message == WM_COMMAND || message == WM_NOTIFY) {
        // Both ends count: a range of 100 to 110 takes 100 and 110.
        if (id < entry->nID || id > entry->nLastID) continue;
      }
      return entry;
    }
  }
  return nullptr;
}

// Runs a command or notification entry; FALSE when the handler passed it on.
BOOL DispatchCommand(CCmdTarget* target, const AFX_MSGMAP_ENTRY& entry, UINT id, int code, void* extra) {
  switch (entry.nSig) {
    case MsgSig::kVoid:
      (target->*entry.pfn.pfnVoid)();
      return TRUE;
    case MsgSig::kCmdRange:
      (target->*entry.pfn.pfnCmdRange)(id);
      return TRUE;
    case MsgSig::kBoolRange:
      return (target->*entry.pfn.pfnBoolRange)(id);
    case MsgSig::kCmdUI: {
      auto* cmd_ui = static_cast<CCmdUI*>(extra);
      // Cleared before the call so that only this handler's ContinueRouting makes the result
      // FALSE, even when the object is used again.
      cmd_ui->m_bContinueRouting = FALSE;
      (target->*entry.pfn.pfnCmdUI)(cmd_ui);
      return !cmd_ui->m_bContinueRouting;
    }
    case MsgSig::kNotify: {
      auto* notify = static_cast<AFX_NOTIFY*>(extra);
      (target->*entry.pfn.pfnNotify)(notify->pNMHDR, notify->pResult);
      return TRUE;
    }
    case MsgSig::kLwl:
      break;
  }
  (void)code;
  return FALSE;
}

std::atomic<int> g_wait_cursor_depth{0};

}  // namespace

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return &kRootMap; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  UINT message = WM_COMMAND;
  int code = nCode;
  // A notification arrives as (WM_NOTIFY << 16) | its code, as a 16-bit code.
  if (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI &&
      (static_cast<UINT>(nCode) >> 16) == kNotifyRoute) {
    message = WM_NOTIFY;
    // Code -2 arrives as 0x004EFFFE; its low half 0xFFFE turns back into -2 through int16_t and so
    // equals the table's int.
    code = static_cast<int>(static_cast<int16_t>(nCode & 0xFFFF));
  }
  const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, code, nID);
  if (entry == nullptr) return FALSE;
  if (pHandlerInfo != nullptr) {
    pHandlerInfo->pTarget = this;
    pHandlerInfo->pmf = &entry->pfn;
    return TRUE;
  }
  return DispatchCommand(this, *entry, nID, code, pExtra);
}

BOOL CCmdTarget::DispatchWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, 0, 0);
  if (entry == nullptr || entry->nSig != MsgSig::kLwl) {
    if (entry != nullptr && entry->nSig == MsgSig::kVoid) {
      (this->*entry->pfn.pfnVoid)();
      if (result != nullptr) *result = 0;
      return TRUE;
    }
    return FALSE;
  }
  const LRESULT r = (this->*entry->pfn.pfnLwl)(wParam, lParam);
  if (result != nullptr) *result = r;
  return TRUE;
}

// The desktop shows the busy cursor while the count is above zero (wx counts too).
void CCmdTarget::BeginWaitCursor() {
  ++g_wait_cursor_depth;
  if (CurrentToolkit() == GuiToolkit::kWx && OnGuiThread()) wxBeginBusyCursor();
}

void CCmdTarget::EndWaitCursor() {
  // Takes one off but never goes below zero; a failed exchange reloads depth. After the loop depth
  // is the count before this call, so above zero means there was one to end.
  int depth = g_wait_cursor_depth.load();
  while (depth > 0 && !g_wait_cursor_depth.compare_exchange_weak(depth, depth - 1)) {
  }
  // wxIsBusy covers a begin made off the GUI thread, which raised our count but not the toolkit's.
  if (depth > 0 && CurrentToolkit() == GuiToolkit::kWx && OnGuiThread() && wxIsBusy()) wxEndBusyCursor();
}

int WaitCursorDepth() { return g_wait_cursor_depth.load(); }

void CCmdUI::Enable(BOOL bOn) {
  enabled = bOn;
  m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int nCheck) {
  check = nCheck;
  check_set = true;
}
void CCmdUI::SetRadio(BOOL bOn) {
  check = bOn ? 1 : 0;
  check_set = true;
}
void CCmdUI::SetText(LPCSTR lpszText) {
  text_set = true;
  text = lpszText != nullptr ? lpszText : "";
}

void CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  if (m_nID == 0 || pTarget == nullptr) return;
  m_bEnableChanged = FALSE;
  const BOOL handled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  // A handler that calls Enable and then ContinueRouting counts as not handled, yet its choice
  // stands because m_bEnableChanged is set.
  if (!handled && bDisableIfNoHndler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info;
    // Passing info makes this a lookup only, so the command does not run.
    Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
}

UINT RegisterWindowMessageA(LPCSTR lpString) {
  if (lpString == nullptr || *lpString == '\0') return 0;
  static std::mutex mutex;
  static std::map<std::string, UINT> numbers;
  std::string key(lpString);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard lock(mutex);
  // size() is read before the insert: the first name gets 0xC000, the second 0xC001. A known name
  // inserts nothing and yields its old number.
  auto [it, added] = numbers.emplace(key, kFirstRegisteredMessage + static_cast<UINT>(numbers.size()));
  return it->second;
}

}  // namespace kro::ui
