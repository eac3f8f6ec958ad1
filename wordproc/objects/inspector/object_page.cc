/*
 * Moves edits between a page's controls and the slots of its object. A unit field's text is
 * parsed, compared with the shown value, freed of its display offset and written through
 * AttributeChange; a change the core accepts is then reported to the object's document. Unreadable
 * text or a refused change puts the object's value back in the field. The same base answers help,
 * context-menu and owner-draw messages, and a single child-finding routine serves every page.
 */
#include "wordproc/objects/inspector/object_page.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/units.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

using kro::ui::HELPINFO;

namespace {

// One pair of AttributeChange's array form.
struct ChangePair {
  void* attribute;
  void* value;
};

ChildAtPointFunc g_child_at_point = nullptr;

// The report word's value while a change report leaves the pending undo step
// open.
constexpr int32_t kReportKeepsStep = -1;

// The string belongs to the application object; callers only borrow it, and they get a non-null
// pointer even without an application.
LPCSTR HelpFile() {
  kro::ui::CWinApp* app = kro::ui::AfxGetApp();
  return app != nullptr && app->m_pszHelpFilePath != nullptr ? app->m_pszHelpFilePath : "";
}

}  // namespace

void InspectorSetChildAtPoint(ChildAtPointFunc find) { g_child_at_point = find; }

HWND InspectorChildAtPoint(HWND parent, int x, int y) {
  return g_child_at_point != nullptr ? g_child_at_point(parent, x, y) : nullptr;
}

bool ReturnBecomesTab(MSG* msg) {
  if (msg == nullptr) return false;
  // Key-down and key-up are both rewritten, so the Tab press is followed by a matching Tab
  // release.
  if (msg->message != kro::ui::WM_KEYDOWN && msg->message != kro::ui::WM_KEYUP) return false;
  if (msg->wParam != static_cast<WPARAM>(kro::ui::VK_RETURN)) return false;
  msg->wParam = static_cast<WPARAM>(kro::ui::VK_TAB);
  return true;
}

std::string FormatLength(int32_t value, int32_t unit) {
  char text[kFieldChars] = {};
  KROFormatUnits(text, value, kFieldChars, unit);
  return text;
}

bool ParseField(const std::string& text, int32_t unit, int32_t* value) {
  bool digit = false;
  // The cast matters: isdigit is undefined for negative char values, which accented letters can
  // have.
  for (char c : text) digit = digit || std::isdigit(static_cast<unsigned char>(c));
  if (!digit) return false;
  int32_t parsed = 0;
  // Parsing goes into a local, so a failure leaves the caller's value alone.
  if (KROParseUnits(text.c_str(), &parsed, unit, nullptr) != 0) return false;
  *value = parsed;
  return true;
}

// Objects keep their coordinates from the page's edge, where the rulers
// count from too: a position shown or typed here is the rulers' reading.
int32_t LeftOffset(const Object*) { return kRulerFrameOffset; }

int32_t TopOffset(const Object*) { return kRulerFrameOffset; }

BEGIN_MESSAGE_MAP(QmObjectPage, kro::ui::CPropertyPage)
ON_MESSAGE(kro::ui::WM_HELP, OnHelpInfo)
ON_MESSAGE(kro::ui::WM_CONTEXTMENU, OnContextMenu)
ON_MESSAGE(kro::ui::WM_DRAWITEM, OnDrawItem)
END_MESSAGE_MAP()

QmObjectPage::QmObjectPage(UINT template_id, PageKind kind, const DWORD* help)
    : kro::ui::CPropertyPage(template_id, 0), m_kind(kind), m_help(help) {}

BOOL QmObjectPage::OnSetActive() {
  if (DocWorld* world = ObjectWorld(m_pObject)) world->last_page_kind = m_kind;
  return kro::ui::CPropertyPage::OnSetActive();
}

BOOL QmObjectPage::PreTranslateMessage(MSG* msg) {
  ReturnBecomesTab(msg);
  // FALSE even after a rewrite: the message must still be dispatched, now as Tab, and TRUE would
  // swallow it.
  return FALSE;
}

LRESULT QmObjectPage::OnHelpInfo(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
  HWND control = info != nullptr ? static_cast<HWND>(info->hItemHandle) : nullptr;
  kro::ui::WinHelp(control, HelpFile(), kro::ui::HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(m_help));
  return 0;
}

LRESULT QmObjectPage::OnContextMenu(WPARAM, LPARAM lParam) {
  // The halves are signed: on a monitor left of the primary one, 0xFFF6 must read as -10, not
  // 65526.
  const int x = static_cast<int16_t>(kro::ui::LOWORD(static_cast<WPARAM>(lParam)));
  const int y = static_cast<int16_t>(kro::ui::HIWORD(static_cast<WPARAM>(lParam)));
  HWND control = g_child_at_point != nullptr ? g_child_at_point(m_hWnd, x, y) : nullptr;
  kro::ui::WinHelp(control, HelpFile(), kro::ui::HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(m_help));
  return 0;
}

bool QmObjectPage::SampleOf(UINT, int, SampleItem*) { return false; }

LRESULT QmObjectPage::OnDrawItem(WPARAM wParam, LPARAM lParam) {
  const auto* draw = reinterpret_cast<const kro::ui::DRAWITEMSTRUCT*>(lParam);
  if (draw == nullptr) return FALSE;
  SampleItem sample;
  const int item = static_cast<int>(draw->itemID);
  if (!SampleOf(static_cast<UINT>(wParam), item, &sample)) return FALSE;
  // An empty combo sends item id 0xFFFFFFFF, which is -1 here, so no text is asked for. The text
  // is set after SampleOf, so overrides need not supply it.
  if (kro::ui::CDialogItem* combo = GetDlgItem(static_cast<int>(wParam)); combo != nullptr && item >= 0)
    sample.text = combo->GetText(item);
  DrawSampleItem(*draw, sample);
  return TRUE;
}

// ShownValue adds this offset and CommitUnitField takes it off, so both must use the same one.
// Were it 100, a stored 500 would show as 600, and a typed 700 would be stored as 600.
int32_t QmObjectPage::DisplayOffset(int32_t slot) const {
  if (slot == kSlotFromLeft) return LeftOffset(m_pObject);
  if (slot == kSlotFromLeft + 1) return TopOffset(m_pObject);
  return 0;
}

int32_t QmObjectPage::ShownValue(int32_t slot) const {
  return objects::SlotValue(m_pObject, slot) + DisplayOffset(slot);
}

// UpdateData(FALSE) refreshes every exchanged control, not just this one, so the page's other
// members must be current before the call.
void QmObjectPage::RestoreField(std::string& field, int32_t slot, int32_t unit) {
  field = FormatLength(ShownValue(slot), unit);
  UpdateData(FALSE);
}

bool QmObjectPage::CommitUnitField(std::string& field, int32_t slot, int32_t unit, bool rewrite_equal) {
  if (m_pObject == nullptr) return false;
  int32_t value = 0;
  if (!ParseField(field.substr(0, kFieldChars), unit, &value)) {
    RestoreField(field, slot, unit);
    return false;
  }
  // Compared as numbers, not as text, so leaving a field unchanged or retyping its value in
  // another form writes nothing and adds no undo step.
  if (value == ShownValue(slot)) {
    if (rewrite_equal) RestoreField(field, slot, unit);
    return false;
  }
  if (WriteSlots({{slot, value - DisplayOffset(slot)}}) != 0) {
    RestoreField(field, slot, unit);
    return false;
  }
  return true;
}

int32_t QmObjectPage::WriteSlots(std::initializer_list<std::pair<int32_t, int32_t>> changes) {
  if (m_pObject == nullptr) return 0;
  // Pairs of attribute and value buffer (each receives the old value).
  std::vector<ChangePair> pairs;
  // Sized once for all changes: the pairs point into these buffers, so the vector must not grow
  // while they are in use.
  std::vector<std::array<unsigned char, 8>> buffers(changes.size());
  size_t i = 0;
  for (const auto& [slot, value] : changes) {
    Attribute* attribute = objects::SlotAttribute(m_pObject, slot);
    if (attribute == nullptr) continue;
    auto& buffer = buffers[i++];
    buffer.fill(0);
    // The value is cut to the attribute's own size: 300 in a one-byte attribute becomes 44, so
    // callers must pass values that fit.
    if (attribute->def->datasize == 1) {
      buffer[0] = static_cast<unsigned char>(value);
    } else if (attribute->def->datasize == 2) {
      const auto half = static_cast<int16_t>(value);
      std::memcpy(buffer.data(), &half, 2);
    } else {
      std::memcpy(buffer.data(), &value, 4);
    }
    pairs.push_back(ChangePair{attribute, buffer.data()});
  }
  if (pairs.empty()) return 0;
  // The null pair ends the list for AttributeChange.
  pairs.push_back(ChangePair{nullptr, nullptr});
  const int32_t err = AttributeChange(reinterpret_cast<void*>(-1), pairs.data());
  if (err == 0) ReportChange();
  return err;
}

void QmObjectPage::ReportChange() {
  DocWorld* world = ObjectWorld(m_pObject);
  if (world == nullptr) return;
  // The earlier word is kept and put back, not reset to a constant, so a report made while it
  // already holds something leaves it as found.
  const int32_t held = world->undo_replay;
  world->undo_replay = kReportKeepsStep;
  objects::CountUpdate(world, objects::kUpdateMade);
  world->undo_replay = held;
}

void QmObjectPage::ReportClosingChange() {
  objects::CountUpdate(ObjectWorld(m_pObject), objects::kUpdateMade);
}

void QmObjectPage::EnableControls(std::initializer_list<int> ids, bool enable) {
  for (int id : ids) {
    // An id without a control on this page is passed over.
    if (kro::ui::CDialogItem* item = GetDlgItem(id)) item->EnableWindow(enable ? TRUE : FALSE);
  }
}

}  // namespace scrivane
