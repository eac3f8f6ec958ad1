// Command targets and message maps: how a window message, a command or an
// update-UI request finds the member function that handles it.
//
// A class that handles messages declares DECLARE_MESSAGE_MAP() and defines its
// table between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(); a lookup
// searches the class's table, then its base's, up to CCmdTarget. Commands are
// routed further by the classes that own others (a view hands a command it
// does not handle to its document, a frame to its active view first); see
// OnCmdMsg of each class.
#ifndef PLATFORM_UI_CMD_TARGET_H_
#define PLATFORM_UI_CMD_TARGET_H_

#include <string>
#include <string_view>

#include "platform/ui/runtime_class.h"
#include "platform/win/win32.h"

namespace kro::ui {

// Window messages that reach message maps.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_USER = 0x0400;
// Registered messages (RegisterWindowMessageA) take numbers from here up.
constexpr UINT kFirstRegisteredMessage = 0xC000;

// Notification codes of a command: a command proper, or the request for its
// enable, check and text state.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;
// The message code that routes a WM_NOTIFY through OnCmdMsg: (WM_NOTIFY << 16) | code.
constexpr int kNotifyRoute = 0x4E;

// A message on its way to a window, before it is dispatched.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The header every WM_NOTIFY message starts with.
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  int code = 0;
};

class CCmdTarget;
class CCmdUI;

// The handler of a table entry: one member pointer of the entry's signature
// (the others null).
struct AFX_PMSG {
  void (CCmdTarget::*pfnVoid)() = nullptr;
  void (CCmdTarget::*pfnCmdUI)(CCmdUI*) = nullptr;
  void (CCmdTarget::*pfnCmdRange)(UINT) = nullptr;
  LRESULT (CCmdTarget::*pfnLwl)(WPARAM, LPARAM) = nullptr;
  void (CCmdTarget::*pfnNotify)(struct NMHDR*, LRESULT*) = nullptr;
  BOOL (CCmdTarget::*pfnBoolRange)(UINT) = nullptr;
  bool empty() const {
    return !pfnVoid && !pfnCmdUI && !pfnCmdRange && !pfnLwl && !pfnNotify && !pfnBoolRange;
  }
};

enum class MsgSig {
  kVoid,       // void ()                   commands, and window messages without data
  kCmdUI,      // void (CCmdUI*)           update-UI
  kCmdRange,   // void (UINT id)           a command range
  kLwl,        // LRESULT (WPARAM, LPARAM) ON_MESSAGE and registered messages
  kNotify,     // void (NMHDR*, LRESULT*)   WM_NOTIFY
  kBoolRange,  // BOOL (UINT id)           an extended command range: FALSE passes it on
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;             // WM_COMMAND, WM_NOTIFY, a window message; 0xC000 up for a registered one
  int nCode;                 // CN_COMMAND, CN_UPDATE_COMMAND_UI, or a WM_NOTIFY code
  UINT nID;                  // first command or control id
  UINT nLastID;              // last id of a range (nID for a single one)
  const UINT* pnRegistered;  // the number of a registered message, read when dispatching
  MsgSig nSig;
  AFX_PMSG pfn;  // empty ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// How OnCmdMsg reports the handler it found without calling it.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
  const AFX_PMSG* pmf = nullptr;
};

// A table entry's handler from a member function of a class derived from
// CCmdTarget.
template <class C>
AFX_PMSG ToPmsg(void (C::*member)()) {
  AFX_PMSG h;
  h.pfnVoid = static_cast<void (CCmdTarget::*)()>(member);
  return h;
}
template <class C>
AFX_PMSG ToPmsg(void (C::*member)(CCmdUI*)) {
  AFX_PMSG h;
  h.pfnCmdUI = static_cast<void (CCmdTarget::*)(CCmdUI*)>(member);
  return h;
}
template <class C>
AFX_PMSG ToPmsg(void (C::*member)(UINT)) {
  AFX_PMSG h;
  h.pfnCmdRange = static_cast<void (CCmdTarget::*)(UINT)>(member);
  return h;
}
template <class C>
AFX_PMSG ToPmsg(LRESULT (C::*member)(WPARAM, LPARAM)) {
  AFX_PMSG h;
  h.pfnLwl = static_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(member);
  return h;
}
template <class C>
AFX_PMSG ToPmsg(void (C::*member)(NMHDR*, LRESULT*)) {
  AFX_PMSG h;
  h.pfnNotify = static_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(member);
  return h;
}
template <class C>
AFX_PMSG ToPmsg(BOOL (C::*member)(UINT)) {
  AFX_PMSG h;
  h.pfnBoolRange = static_cast<BOOL (CCmdTarget::*)(UINT)>(member);
  return h;
}

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Handles command `nID` with `nCode` (CN_COMMAND, CN_UPDATE_COMMAND_UI with
  // `pExtra` the CCmdUI, or a WM_NOTIFY route with `pExtra` an AFX_NOTIFY).
  // Returns TRUE when a handler took it. With `pHandlerInfo` the handler is
  // only looked up and reported, not called. Derived classes route on.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // Runs the handler of window message `message` from this object's map;
  // FALSE when it has none (`*result` is then untouched).
  BOOL DispatchWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The wait cursor, counted: shown while any BeginWaitCursor is not yet ended.
  void BeginWaitCursor();
  void EndWaitCursor();

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// Data of a WM_NOTIFY routed through OnCmdMsg.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Number of BeginWaitCursor calls not yet ended, for the process.
int WaitCursorDepth();

// The state a command's user interface (menu item, tool bar button, status
// pane) should take, filled by update-UI handlers. The element kinds keep
// their own copy; this base records what the handler asked.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL bOn = TRUE);
  virtual void SetCheck(int nCheck = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL bOn = TRUE);
  virtual void SetText(LPCSTR lpszText);

  // Routes the update request through `pTarget`; when no handler takes it and
  // `bDisableIfNoHndler`, the element is disabled unless a command handler
  // exists for the id.
  void DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // What the handlers asked, for elements and tests.
  BOOL enabled = TRUE;
  int check = 0;
  bool check_set = false;  // a handler set the check: the element shows one
  bool text_set = false;
  std::string text;
};

// Registers a window message by name: the same name gives the same number for
// the process, from 0xC000 up; names compare without case. 0 for an empty name.
UINT RegisterWindowMessageA(LPCSTR lpString);

}  // namespace kro::ui

// Message map declarations, written inside a class derived from CCmdTarget.
#define DECLARE_MESSAGE_MAP()                              \
 protected:                                                \
  static const ::kro::ui::AFX_MSGMAP* GetThisMessageMap(); \
  const ::kro::ui::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                 \
  const ::kro::ui::AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::kro::ui::AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                                \
    using TheBaseClass = baseClass;                                                            \
    static const ::kro::ui::AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                  \
  {                                                                                                        \
    0, 0, 0, 0, nullptr, ::kro::ui::MsgSig::kVoid, {}                                                      \
  }                                                                                                        \
  }                                                                                                        \
  ;                                                                                                        \
  static const ::kro::ui::AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                                      \
  }

#define ON_COMMAND(id, memberFxn) \
  {::kro::ui::WM_COMMAND,         \
   ::kro::ui::CN_COMMAND,         \
   static_cast<UINT>(id),         \
   static_cast<UINT>(id),         \
   nullptr,                       \
   ::kro::ui::MsgSig::kVoid,      \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)()>(&ThisClass::memberFxn))},
// A control's notification `wNotifyCode` (CBN_SELCHANGE…) from control `id`.
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
  {::kro::ui::WM_COMMAND,                      \
   static_cast<int>(wNotifyCode),              \
   static_cast<UINT>(id),                      \
   static_cast<UINT>(id),                      \
   nullptr,                                    \
   ::kro::ui::MsgSig::kVoid,                   \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)()>(&ThisClass::memberFxn))},
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(1, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(5, id, memberFxn)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {::kro::ui::WM_COMMAND,                       \
   ::kro::ui::CN_COMMAND,                       \
   static_cast<UINT>(id),                       \
   static_cast<UINT>(idLast),                   \
   nullptr,                                     \
   ::kro::ui::MsgSig::kCmdRange,                \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)(UINT)>(&ThisClass::memberFxn))},
#define ON_COMMAND_EX(id, memberFxn) \
  {::kro::ui::WM_COMMAND,            \
   ::kro::ui::CN_COMMAND,            \
   static_cast<UINT>(id),            \
   static_cast<UINT>(id),            \
   nullptr,                          \
   ::kro::ui::MsgSig::kBoolRange,    \
   ::kro::ui::ToPmsg(static_cast<BOOL (ThisClass::*)(UINT)>(&ThisClass::memberFxn))},
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
  {::kro::ui::WM_COMMAND,                   \
   ::kro::ui::CN_UPDATE_COMMAND_UI,         \
   static_cast<UINT>(id),                   \
   static_cast<UINT>(id),                   \
   nullptr,                                 \
   ::kro::ui::MsgSig::kCmdUI,               \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)(::kro::ui::CCmdUI*)>(&ThisClass::memberFxn))},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) \
  {::kro::ui::WM_COMMAND,                                 \
   ::kro::ui::CN_UPDATE_COMMAND_UI,                       \
   static_cast<UINT>(id),                                 \
   static_cast<UINT>(idLast),                             \
   nullptr,                                               \
   ::kro::ui::MsgSig::kCmdUI,                             \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)(::kro::ui::CCmdUI*)>(&ThisClass::memberFxn))},
#define ON_NOTIFY(code, id, memberFxn) \
  {::kro::ui::WM_NOTIFY,               \
   static_cast<int>(code),             \
   static_cast<UINT>(id),              \
   static_cast<UINT>(id),              \
   nullptr,                            \
   ::kro::ui::MsgSig::kNotify,         \
   ::kro::ui::ToPmsg(static_cast<void (ThisClass::*)(::kro::ui::NMHDR*, LRESULT*)>(&ThisClass::memberFxn))},
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message),         \
   0,                                  \
   0,                                  \
   0,                                  \
   nullptr,                            \
   ::kro::ui::MsgSig::kLwl,            \
   ::kro::ui::ToPmsg(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {::kro::ui::kFirstRegisteredMessage,                     \
   0,                                                      \
   0,                                                      \
   0,                                                      \
   &(nMessageVariable),                                    \
   ::kro::ui::MsgSig::kLwl,                                \
   ::kro::ui::ToPmsg(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},

#endif  // PLATFORM_UI_CMD_TARGET_H_
