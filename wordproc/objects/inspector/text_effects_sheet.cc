/*
 * Runs the text-effects sheet for one object and writes the confirmed values back to it.
 * TextEffectsSheetRun builds the sheet and its pages, FillPages copies the object's slots into
 * them, and the modal loop runs until the sheet closes, after which all are deleted. Confirming
 * calls TextEffectsApply, which parses the page texts into value structs and passes them to three
 * functions that write the slots through Changes. The sheet, pages and object are file-level
 * state, so one sheet exists at a time; a preset calls TextEffectsSheetRun again to refill the
 * open pages.
 */
#include "wordproc/objects/inspector/text_effects_sheet.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/builtin_types.h"
#include "core/memory.h"
#include "core/units.h"
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane {

namespace {

// Label and control help pairs of the five pages, ended by (0, 0).
constexpr DWORD kTextEffectsHelp[] = {
    // Position
    1191, 533, 1124, 532, 1192, 535, 1125, 534, 1199, 541, 1130, 540, 1200, 537, 1131, 536,
    // Effect
    1324, 751, 1323, 750, 1321, 753, 1322, 752, 1319, 755, 1320, 754, 1317, 757, 1318, 756,
    // Font
    1339, 761, 1340, 760, 1341, 763, 1342, 762, 1343, 765, 1344, 764, 1345, 767, 1346, 766, 1347, 769, 1348,
    768, 1349, 770, 1350, 771, 1351, 772,
    // Shadows
    1325, 781, 1326, 780, 1327, 783, 1328, 782, 1329, 785, 1330, 784, 1332, 787, 1331, 786, 1334, 789, 1333,
    788, 1336, 791, 1335, 790, 1338, 793, 1337, 792,
    // Text Flow
    1194, 707, 1128, 706, 1195, 711, 1127, 708, 0, 0};

// Stored flow modes for the list positions 3 and 4, which differ from the modes' own numbers;
// TextEffectsApplyEffect does the mapping.
constexpr int32_t kContourLeft = 5;
constexpr int32_t kContourRight = 6;

// The object of the latest run. It is not cleared when the sheet closes, so g_sheet, not this
// pointer, tells whether a sheet is open.
Object* g_object = nullptr;
std::unique_ptr<QmTextEffectsDialog> g_sheet;
// The pages are owned here, while the sheet just holds pointers to them from AddPage; DeleteAll
// therefore minds the order.
std::unique_ptr<QmTextEffectsPositionPPage> g_position;
std::unique_ptr<QmTextEffectsTextflowPPage> g_textflow;
std::unique_ptr<QmTextEffectsEffectPPage> g_effect;
std::unique_ptr<QmTextEffectsShadowsPPage> g_shadows;
std::unique_ptr<QmTextEffectsFontPPage> g_font;
// Which allocation of the next build fails, counting from 1 in the order sheet, Position, Text
// Flow, Effect, Shadows, Font; 0 lets all succeed.
int g_fail_at = 0;

// Supplies the typeface names; while it is null the list of typefaces is empty.
TypefaceListFunc g_typefaces = nullptr;
ViewUpdateFunc g_update_window = nullptr;

// One pair of AttributeChange's array form.
struct ChangePair {
  // The attribute to change and the address of its new value. A pair of nulls ends the array.
  void* attribute;
  void* value;
};

// An allocation of the build, failing when a test asks.
template <typename T, typename... Args>
std::unique_ptr<T> Make(Args&&... args) {
  // Counts down on each call and fails the one that reaches 0. With 3 set, the sheet and Position
  // succeed and Text Flow gets null. The nothrow form below gives null for a real shortage too, so
  // callers test for one thing.
  if (g_fail_at > 0 && --g_fail_at == 0) return nullptr;
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Gives an empty string where no help file is set, so WinHelp does not receive a null name. The
// text stays the application's.
LPCSTR HelpFile() {
  kro::ui::CWinApp* app = kro::ui::AfxGetApp();
  return app != nullptr && app->m_pszHelpFilePath != nullptr ? app->m_pszHelpFilePath : "";
}

// Returns the attribute's own text, not a copy: it must not be freed, nor used after the slot has
// been changed. Null means that the slot is missing, is not a string, or holds no text.
const char* SlotText(const Object* object, int32_t slot) {
  Attribute* a = objects::SlotAttribute(object, slot);
  if (a == nullptr || a->def->id != kAttrString) return nullptr;
  char* text = nullptr;
  // The value bytes hold a pointer to the text, so the pointer itself is what gets copied out.
  std::memcpy(&text, a->value, sizeof text);
  return text;
}

// Uses the _MemAlloc heap because the block may be handed over to an attribute, and FreeBlock
// releases whatever comes back with _MemFree. A failed allocation gives null, which the apply
// functions read as "text unchanged".
char* CopyBlock(const std::string& text) {
  void* block = nullptr;
  if (_MemAlloc(&block, static_cast<uint32_t>(text.size() + 1)) != 0) return nullptr;
  std::memcpy(block, text.c_str(), text.size() + 1);
  return static_cast<char*>(block);
}

// Nulls the caller's pointer after freeing, so a second call does nothing.
void FreeBlock(char** text) {
  void* block = *text;
  if (block != nullptr) _MemFree(&block);
  *text = nullptr;
}

// Builds the changes of one AttributeChange: four-byte, one-byte and text
// values (a text value's buffer receives the old pointer).
class Changes {
 public:
  explicit Changes(Object* object) : object_(object) {}
  // A slot the object lacks is skipped without an error. Nothing is written to the object until
  // Apply.
  void Number(int32_t slot, int32_t value) {
    Attribute* a = objects::SlotAttribute(object_, slot);
    if (a == nullptr) return;
    // The attribute is added further down in the same call, so attributes_ and buffers_ keep equal
    // lengths and entry i of one belongs to entry i of the other.
    Buffer& b = buffers_.emplace_back();
    // A one-byte attribute takes the low byte of the value; any other is given all four bytes, so
    // Number must not be used for a slot holding a pointer.
    if (a->def->datasize == 1) {
      b.bytes[0] = static_cast<unsigned char>(value);
    } else {
      std::memcpy(b.bytes, &value, 4);
    }
    attributes_.push_back(a);
  }
  // Puts the text in; afterwards *text is the old text (for the caller to
  // free).
  void Text(int32_t slot, char** text) {
    Attribute* a = objects::SlotAttribute(object_, slot);
    if (a == nullptr || a->def->id != kAttrString) return;
    Buffer& b = buffers_.emplace_back();
    // Stores the pointer, not the characters: if the change succeeds, the attribute takes over the
    // caller's block.
    std::memcpy(b.bytes, text, sizeof(char*));
    attributes_.push_back(a);
    // Remembers the buffer by index, because a later emplace_back may move the buffers and leave
    // an address dangling.
    texts_.push_back({buffers_.size() - 1, text});
  }
  // Sends everything collected in one AttributeChange call and returns its error; with nothing
  // collected it returns 0 without calling.
  int32_t Apply() {
    if (attributes_.empty()) return 0;
    std::vector<ChangePair> pairs;
    // Buffer addresses are taken only now, when no more buffers will be added and they can no
    // longer move.
    for (size_t i = 0; i < attributes_.size(); ++i) pairs.push_back({attributes_[i], buffers_[i].bytes});
    pairs.push_back({nullptr, nullptr});
    const int32_t err = AttributeChange(reinterpret_cast<void*>(-1), pairs.data());
    // After a success the buffers hold the old pointers, which go back to the callers. After a
    // failure the callers' pointers are left as they were, so in both cases the caller ends up
    // with exactly the block it has to free.
    if (err == 0)
      for (const auto& [at, text] : texts_) std::memcpy(text, buffers_[at].bytes, sizeof(char*));
    return err;
  }

 private:
  // Eight aligned bytes hold either a number or a text pointer.
  struct Buffer {
    alignas(8) unsigned char bytes[8] = {};
  };
  Object* object_;
  std::vector<Attribute*> attributes_;
  std::vector<Buffer> buffers_;
  std::vector<std::pair<size_t, char**>> texts_;
};

// A field's text read in `unit` (the text copied first: parsing rewrites a
// decimal comma); an unreadable text gives `fallback`.
int32_t ParsedOr(const std::string& field, int32_t unit, int32_t fallback) {
  int32_t value = fallback;
  const std::string copy = field.substr(0, kFieldChars);
  // The fallback is returned explicitly, whatever a failed parse may have left in `value`.
  if (!ParseField(copy, unit, &value)) return fallback;
  return value;
}

// Does nothing without a hook, a world or an owning document, so the apply functions can call it
// unconditionally.
void UpdateWindow(DocWorld* world) {
  if (g_update_window != nullptr && world != nullptr && world->owner != nullptr)
    g_update_window(world->owner);
}

// Deletes the pages and the sheet. A sheet that holds its pages goes first:
// its end lets go of them.
void DeleteAll() {
  // Also clears up a build that stopped halfway: resetting an empty pointer does nothing, and a
  // sheet that has not yet been given pages can go last.
  const bool holds_pages = g_sheet != nullptr && g_sheet->GetPageCount() > 0;
  if (holds_pages) g_sheet.reset();
  g_font.reset();
  g_shadows.reset();
  g_effect.reset();
  g_textflow.reset();
  g_position.reset();
  g_sheet.reset();
}

// With this flag off, the page does not ask for a Help button on the sheet; the context help of
// the single controls is separate.
void ClearHelp(kro::ui::CPropertyPage* page) { page->m_psp.dwFlags &= ~kro::ui::PSP_HASHELP; }

// Sets the page members just before the controls load them. `fresh` is true for a newly built
// sheet and affects nothing but the preset's selection.
void FillPages(Object* object, bool fresh) {
  // The slot holds the position without the offset, the page shows it with the offset added. A
  // slot of 100 with an offset of 20 is shown as 120, and TextEffectsApplyEffect takes the 20 off
  // again.
  const int32_t left = objects::SlotValue(object, kTeLeftSlot) + LeftOffset(object);
  const int32_t top = objects::SlotValue(object, kTeTopSlot) + TopOffset(object);
  const int32_t width = objects::SlotValue(object, kTeWidthSlot);
  const int32_t height = objects::SlotValue(object, kTeHeightSlot);
  const BOOL locked = ObjectIsLocked(object) ? TRUE : FALSE;
  const int32_t flow = objects::SlotValue(object, kTeFlowSlot);
  DocWorld* world = ObjectWorld(object);
  ColourList* colours = world != nullptr ? DocColourList(world, kColourListPlain) : nullptr;

  QmTextEffectsPositionPPage& position = *g_position;
  position.m_pObject = object;
  position.m_bLocked = locked;
  // Cleared so that the next load enables or disables the edit fields according to the lock just
  // read.
  position.m_bEnabledSet = FALSE;
  position.m_strLeft = FormatLength(left);
  position.m_strTop = FormatLength(top);
  position.m_strWidth = FormatLength(width);
  position.m_strHeight = FormatLength(height);

  QmTextEffectsTextflowPPage& textflow = *g_textflow;
  textflow.m_pObject = object;
  textflow.m_strStandOff = FormatLength(objects::SlotValue(object, kTeStandOffSlot));
  textflow.m_nFlow = flow;

  QmTextEffectsEffectPPage& effect = *g_effect;
  effect.m_pObject = object;
  effect.m_nType = objects::SlotValue(object, kTeTypeSlot);
  // On a refill after a preset the index stays, so the list goes on showing the preset that was
  // chosen.
  if (fresh) effect.m_nPreset = 0;
  const char* contents = SlotText(object, kTeContentsSlot);
  effect.m_strContents = contents != nullptr ? contents : "";
  effect.m_strRotate = FormatLength(objects::SlotValue(object, kTeRotationSlot), KROUnitDegree);

  QmTextEffectsShadowsPPage& shadows = *g_shadows;
  shadows.m_pObject = object;
  shadows.m_pColourList = colours;
  // Makes the next load rebuild the colour lists from the palette.
  shadows.m_bListsFilled = FALSE;
  // The number the effect draws with (a file may hold any).
  shadows.m_nShadows =
      static_cast<UINT>(std::clamp<int32_t>(objects::SlotValue(object, kTeShadowsSlot), 0, kMaxShadowCount));
  shadows.m_nFirstColour = ObjectColourIndex(object, kTeFirstShadowColourSlot);
  shadows.m_nLastColour = ObjectColourIndex(object, kTeLastShadowColourSlot);
  shadows.m_strAcross = FormatLength(objects::SlotValue(object, kTeAcrossSlot));
  shadows.m_strDown = FormatLength(objects::SlotValue(object, kTeDownSlot));
  shadows.m_strSize = FormatLength(objects::SlotValue(object, kTeShadowSizeSlot), KROUnitPercent);
  shadows.m_strRotation = FormatLength(objects::SlotValue(object, kTeShadowRotationSlot), KROUnitDegree);

  QmTextEffectsFontPPage& font = *g_font;
  font.m_pObject = object;
  font.m_pColourList = colours;
  font.m_bListsFilled = FALSE;
  font.m_nFirstColour = ObjectColourIndex(object, kTeFirstColourSlot);
  font.m_nLastColour = ObjectColourIndex(object, kTeLastColourSlot);
  font.m_strLastSize = FormatLength(objects::SlotValue(object, kTeLastSizeSlot), KROUnitPercent);
  font.m_strRotate = FormatLength(objects::SlotValue(object, kTeCharRotationSlot), KROUnitDegree);
  const char* face = SlotText(object, kTeTypefaceSlot);
  // A missing face, or one not in the list, selects entry 0, as FontListFind has no separate "not
  // found" result.
  font.m_nTypeface = FontListFind(TextEffectsTypefaces(), face != nullptr ? face : "", nullptr);
  font.m_bBold = objects::SlotValue(object, kTeBoldSlot) != 0 ? 1 : 0;
  // Bit 1 is italic and bit 2 small caps, so 3 means both; TextEffectsApply packs them the same
  // way. Bold has a slot of its own.
  const int32_t style = objects::SlotValue(object, kTeStyleSlot);
  font.m_bItalic = (style & 1) ? 1 : 0;
  font.m_bSmallCaps = (style & 2) ? 1 : 0;

  for (kro::ui::CPropertyPage* page :
       std::initializer_list<kro::ui::CPropertyPage*>{&position, &textflow, &effect, &shadows, &font})
    ClearHelp(page);
}

// The page a sheet opens on after a page kind, as positions in the order
// Position, Effect, Font, Shadows, Text Flow.
int FirstPageOf(int32_t kind) {
  // Takes the kind that OnSetActive stored. The results must match the order of the AddPage calls
  // in TextEffectsSheetRun. Kind 8 opens Effect like 9, and an unknown kind, or 0 for none yet,
  // opens Position.
  switch (kind) {
    case 2:
      return 4;
    case 6:
      return 3;
    case 7:
      return 2;
    case 8:
    case 9:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// --- The sheet ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmTextEffectsDialog, kro::ui::CPropertySheet)
ON_MESSAGE(kro::ui::WM_HELP, OnHelpInfo)
ON_MESSAGE(kro::ui::WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

BOOL QmTextEffectsDialog::OnInitDialog() {
  // The base goes first, so the window is fully set up before the question-mark button is added to
  // its caption.
  kro::ui::CPropertySheet::OnInitDialog();
  ModifyStyleEx(0, kro::ui::WS_EX_CONTEXTHELP);
  return TRUE;
}

LRESULT QmTextEffectsDialog::OnHelpInfo(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const kro::ui::HELPINFO*>(lParam);
  // The help table pairs control ids with help topics, so WinHelp needs the control the request
  // came from. A page control added later needs a pair in kTextEffectsHelp to get help.
  HWND control = info != nullptr ? static_cast<HWND>(info->hItemHandle) : nullptr;
  kro::ui::WinHelp(control, HelpFile(), kro::ui::HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(kTextEffectsHelp));
  return 0;
}

LRESULT QmTextEffectsDialog::OnContextMenu(WPARAM, LPARAM lParam) {
  // The halves are signed screen coordinates: on a monitor left of the main one, 0xFFF6 must be
  // read as -10, not 65526.
  const int x = static_cast<int16_t>(kro::ui::LOWORD(static_cast<WPARAM>(lParam)));
  const int y = static_cast<int16_t>(kro::ui::HIWORD(static_cast<WPARAM>(lParam)));
  HWND control = InspectorChildAtPoint(m_hWnd, x, y);
  kro::ui::WinHelp(control, HelpFile(), kro::ui::HELP_CONTEXTMENU,
                   reinterpret_cast<ULONG_PTR>(kTextEffectsHelp));
  return 0;
}

// --- Running ------------------------------------------------------------------

int32_t TextEffectsSheetRun(DocWorld* world, Object* object) {
  // Returns 1 for a null object, for a second object while a sheet is open, and for a failed
  // build; otherwise 0. Called again for the same object while its sheet is open, it refills the
  // pages and returns at once.
  if (object == nullptr) return 1;
  if (g_sheet != nullptr && g_object != object) return 1;
  g_object = object;
  if (world == nullptr) world = ObjectWorld(object);
  const bool fresh = g_sheet == nullptr;
  if (fresh) {
    // Each step needs the one before it, so a non-null g_font proves that all six allocations
    // succeeded and one test covers them.
    g_sheet = Make<QmTextEffectsDialog>(objects::CoreText(kTextEffectsCaption), kro::ui::AfxGetMainWnd());
    if (g_sheet) g_position = Make<QmTextEffectsPositionPPage>();
    if (g_position) g_textflow = Make<QmTextEffectsTextflowPPage>();
    if (g_textflow) g_effect = Make<QmTextEffectsEffectPPage>();
    if (g_effect) g_shadows = Make<QmTextEffectsShadowsPPage>();
    if (g_shadows) g_font = Make<QmTextEffectsFontPPage>();
    // Cleared on both outcomes, so a requested failure affects a single build.
    g_fail_at = 0;
    if (!g_font) {
      DeleteAll();
      return 1;
    }
  }
  FillPages(object, fresh);
  if (!fresh) {
    for (kro::ui::CPropertyPage* page : std::initializer_list<kro::ui::CPropertyPage*>{
             g_position.get(), g_textflow.get(), g_effect.get(), g_shadows.get(), g_font.get()})
      if (page->GetSafeHwnd() != nullptr) page->UpdateData(FALSE);
    return 0;
  }
  DocRecord* doc = world != nullptr ? world->owner : nullptr;
  // The document's palette_realise is held at 0 while the sheet is up and gets its former value
  // back after the sheet is gone.
  const int32_t realise = doc != nullptr ? doc->palette_realise : 0;
  if (doc != nullptr) doc->palette_realise = 0;
  // This order gives the positions 0 to 4 that FirstPageOf returns; change the two together.
  g_sheet->AddPage(g_position.get());
  g_sheet->AddPage(g_effect.get());
  g_sheet->AddPage(g_font.get());
  g_sheet->AddPage(g_shadows.get());
  g_sheet->AddPage(g_textflow.get());
  g_sheet->m_psh.dwFlags &= ~kro::ui::PSH_HASHELP;
  g_sheet->SetActivePage(FirstPageOf(world != nullptr ? world->last_page_kind : 0));
  // Blocks until the sheet closes. Page handlers, applying and the preset's nested
  // TextEffectsSheetRun call all happen inside this call, so the globals must stay alive until it
  // returns.
  g_sheet->DoModal();
  DeleteAll();
  if (doc != nullptr) doc->palette_realise = realise;
  return 0;
}

// Gives the object, and the objects sharing its left-position attribute, a separate copy of each
// colour attribute, so that a later colour change through one slot does not reach others. Two such
// objects with four colour slots end up with eight clones. An error stops the work, and clones
// connected by then stay in place.
int32_t ObjectUnshareColours(Object* object) {
  if (object == nullptr) return 0;
  Attribute* position = objects::SlotAttribute(object, kTeLeftSlot);
  for (int32_t slot = 0; slot < object->def->attribcount; ++slot) {
    Attribute* own = objects::SlotAttribute(object, slot);
    if (own == nullptr || own->def->id != kAttrColour) continue;
    // The object itself, and every object that shares its position.
    std::vector<Object*> users;
    if (position != nullptr) {
      for (SListNode* n = SListFirst(&position->users); n; n = SListNext(n))
        users.push_back(reinterpret_cast<AttributeUser*>(n)->object);
    }
    // With no position attribute, or none of its users listed, the object alone is treated.
    if (users.empty()) users.push_back(object);
    for (Object* user : users) {
      Attribute* colour = objects::SlotAttribute(user, slot);
      // Another user may be of a different make-up, so its slot is checked for a colour as well.
      if (colour == nullptr || colour->def->id != kAttrColour) continue;
      Attribute* clone = nullptr;
      if (int32_t err = AttributeClone(&clone, colour)) return err;
      if (int32_t err = ObjectConnectAttrib(user, clone, slot, 1)) {
        // A clone that could not be connected belongs to nobody yet and has to be deleted here.
        AttributeDelete(&clone);
        return err;
      }
    }
  }
  return 0;
}

// Works on the object of the current sheet. The colours are unshared first, and if that fails the
// preset is not set; the window update and the end of the wait cursor follow either way.
void TextEffectsApplyPreset(DocWorld* world, int32_t preset) {
  objects::WaitCursor(world, true);
  if (g_object != nullptr && ObjectUnshareColours(g_object) == 0) {
    Changes changes(g_object);
    changes.Number(kTePresetSlot, preset);
    changes.Apply();
    ObjectSnapColours(g_object);
    // With the sheet open this takes the refill path, so the pages show the values the object has
    // now.
    TextEffectsSheetRun(world, g_object);
  }
  UpdateWindow(world);
  objects::WaitCursor(world, false);
}

// --- Applying -----------------------------------------------------------------

void TextEffectsApply(Object* object) {
  // Applies nothing unless all five pages exist, since each stage below reads one or more of them.
  // The stages are separate changes, so an error in one does not hold back the next.
  if (object == nullptr || !g_position || !g_textflow || !g_effect || !g_shadows || !g_font) return;
  DocWorld* world = ObjectWorld(object);
  const int32_t left_offset = LeftOffset(object), top_offset = TopOffset(object);
  // An unreadable field (one never left) keeps the object's value.
  EffectValues effect{};
  effect.object = object;
  // The fallback includes the offset because TextEffectsApplyEffect subtracts it from parsed and
  // kept values alike; without it, an unreadable field would shift the object.
  effect.left =
      ParsedOr(g_position->m_strLeft, KROUnitCurrent, objects::SlotValue(object, kTeLeftSlot) + left_offset);
  effect.top =
      ParsedOr(g_position->m_strTop, KROUnitCurrent, objects::SlotValue(object, kTeTopSlot) + top_offset);
  effect.width = ParsedOr(g_position->m_strWidth, KROUnitCurrent, objects::SlotValue(object, kTeWidthSlot));
  effect.height =
      ParsedOr(g_position->m_strHeight, KROUnitCurrent, objects::SlotValue(object, kTeHeightSlot));
  effect.stand_off =
      ParsedOr(g_textflow->m_strStandOff, KROUnitCurrent, objects::SlotValue(object, kTeStandOffSlot));
  effect.rotation =
      ParsedOr(g_effect->m_strRotate, KROUnitDegree, objects::SlotValue(object, kTeRotationSlot));
  // The block passes to TextEffectsApplyEffect, which frees it or the old text it was exchanged
  // for.
  effect.contents = CopyBlock(g_effect->m_strContents);
  effect.effect_type = static_cast<int16_t>(g_effect->m_nType);
  effect.flow_mode = static_cast<int16_t>(g_textflow->m_nFlow);
  TextEffectsApplyEffect(world, &effect);

  ShadowValues shadows{};
  shadows.object = object;
  shadows.shadows = static_cast<int32_t>(std::min(g_shadows->m_nShadows, kMaxShadowCount));
  shadows.across =
      ParsedOr(g_shadows->m_strAcross, KROUnitCurrent, objects::SlotValue(object, kTeAcrossSlot));
  shadows.down = ParsedOr(g_shadows->m_strDown, KROUnitCurrent, objects::SlotValue(object, kTeDownSlot));
  shadows.size =
      ParsedOr(g_shadows->m_strSize, KROUnitPercent, objects::SlotValue(object, kTeShadowSizeSlot));
  shadows.rotation =
      ParsedOr(g_shadows->m_strRotation, KROUnitDegree, objects::SlotValue(object, kTeShadowRotationSlot));
  shadows.first_colour = static_cast<int16_t>(g_shadows->m_nFirstColour);
  shadows.last_colour = static_cast<int16_t>(g_shadows->m_nLastColour);
  TextEffectsApplyShadows(world, &shadows);

  // This change neither redraws nor counts an update; it relies on TextEffectsApplyFont further
  // down to do both.
  Changes style(object);
  style.Number(kTeBoldSlot, g_font->m_bBold ? 1 : 0);
  style.Number(kTeStyleSlot, (g_font->m_bItalic ? 1 : 0) | (g_font->m_bSmallCaps ? 2 : 0));
  style.Apply();

  CharacterValues characters{};
  characters.object = object;
  const std::vector<std::string>& faces = TextEffectsTypefaces();
  // Without a valid choice the typeface stays null from the initialisation, and the stored face is
  // kept.
  if (g_font->m_nTypeface >= 0 && static_cast<size_t>(g_font->m_nTypeface) < faces.size())
    characters.typeface = CopyBlock(faces[static_cast<size_t>(g_font->m_nTypeface)]);
  characters.last_size =
      ParsedOr(g_font->m_strLastSize, KROUnitPercent, objects::SlotValue(object, kTeLastSizeSlot));
  characters.rotation =
      ParsedOr(g_font->m_strRotate, KROUnitDegree, objects::SlotValue(object, kTeCharRotationSlot));
  characters.first_colour = static_cast<int16_t>(g_font->m_nFirstColour);
  characters.last_colour = static_cast<int16_t>(g_font->m_nLastColour);
  TextEffectsApplyFont(world, &characters);
}

// Takes ownership of values->contents and leaves it null. Positions come in with the offset and
// are stored without it. The return value is 0 in all cases.
int32_t TextEffectsApplyEffect(DocWorld* world, EffectValues* values) {
  Object* object = values->object;
  const int32_t left = values->left - LeftOffset(object);
  const int32_t top = values->top - TopOffset(object);
  int32_t flow = values->flow_mode;
  // List positions 0 to 2 are stored as they are, 3 becomes 5 and 4 becomes 6. A stored mode that
  // arrives unchanged, such as 5, passes through as itself.
  if (flow == 3) flow = kContourLeft;
  if (flow == 4) flow = kContourRight;
  const char* stored = SlotText(object, kTeContentsSlot);
  // Null contents mean "no change", while an empty text does replace a stored one. A slot without
  // text compares as empty.
  const bool contents_changed =
      values->contents != nullptr && std::strcmp(values->contents, stored != nullptr ? stored : "") != 0;
  Changes changes(object);
  changes.Number(kTeLeftSlot, left);
  changes.Number(kTeTopSlot, top);
  changes.Number(kTeWidthSlot, values->width);
  changes.Number(kTeHeightSlot, values->height);
  changes.Number(kTeStandOffSlot, values->stand_off);
  // No entry chosen (a stored contour mode): the mode stays.
  if (flow >= 0) changes.Number(kTeFlowSlot, flow);
  if (values->effect_type >= 0) changes.Number(kTeTypeSlot, values->effect_type);
  changes.Number(kTeRotationSlot, values->rotation);
  if (contents_changed) changes.Text(kTeContentsSlot, &values->contents);
  changes.Apply();
  // Frees the old text after a successful exchange, or the new copy if it was equal to the stored
  // text or the change failed.
  FreeBlock(&values->contents);
  UpdateWindow(world);
  objects::CountUpdate(world, objects::kUpdateMade);
  return 0;
}

int32_t TextEffectsApplyShadows(DocWorld* world, ShadowValues* values) {
  Object* object = values->object;
  // The colours are set one by one, outside the common change below. An index of -1 or "Define..."
  // leaves its slot alone.
  ObjectSetColourFromList(object, kTeFirstShadowColourSlot, values->first_colour);
  ObjectSetColourFromList(object, kTeLastShadowColourSlot, values->last_colour);
  Changes changes(object);
  // Written as given; TextEffectsApply has already limited the count to 99.
  changes.Number(kTeShadowsSlot, values->shadows);
  changes.Number(kTeAcrossSlot, values->across);
  changes.Number(kTeDownSlot, values->down);
  changes.Number(kTeShadowSizeSlot, values->size);
  changes.Number(kTeShadowRotationSlot, values->rotation);
  changes.Apply();
  UpdateWindow(world);
  objects::CountUpdate(world, objects::kUpdateMade);
  return 0;
}

// Takes over values->typeface in the same way as TextEffectsApplyEffect does the contents. The
// face is compared with case, so a name differing just in capitals counts as changed.
int32_t TextEffectsApplyFont(DocWorld* world, CharacterValues* values) {
  Object* object = values->object;
  const char* stored = SlotText(object, kTeTypefaceSlot);
  const bool face_changed =
      values->typeface != nullptr && std::strcmp(values->typeface, stored != nullptr ? stored : "") != 0;
  ObjectSetColourFromList(object, kTeFirstColourSlot, values->first_colour);
  ObjectSetColourFromList(object, kTeLastColourSlot, values->last_colour);
  Changes changes(object);
  changes.Number(kTeLastSizeSlot, values->last_size);
  changes.Number(kTeCharRotationSlot, values->rotation);
  if (face_changed) changes.Text(kTeTypefaceSlot, &values->typeface);
  changes.Apply();
  FreeBlock(&values->typeface);
  UpdateWindow(world);
  objects::CountUpdate(world, objects::kUpdateMade);
  return 0;
}

// Sets a colour by its list position, skipping what is not a colour. In a list of 17 entries, 0 to
// 15 are set, while 16 is ignored and so does not open the Colours dialog during applying. An
// ignored index returns 0, the same as a success.
int32_t ObjectSetColourFromList(Object* object, int32_t slot, int32_t index) {
  DocWorld* world = ObjectWorld(object);
  ColourList* list = world != nullptr ? DocColourList(world, kColourListPlain) : nullptr;
  if (list == nullptr || index < 0) return 0;
  int32_t count = 0;
  for (SListNode* n = SListFirst(&list->items); n; n = SListNext(n)) ++count;
  // The last entry is "Define...".
  if (index >= count - 1) return 0;
  return ObjectSetColourIndex(object, slot, index);
}

// Finds the first entry that begins with `name`, ignoring case: "cour" finds "Courier". The first
// match wins, so list order matters. A null or empty name matches the first entry, and no match
// also gives 0, so the result alone does not prove a find.
int32_t FontListFind(const std::vector<std::string>& list, const char* name, std::string* out) {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  int32_t found = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (strncasecmp(list[i].c_str(), name != nullptr ? name : "", length) == 0) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  // `out` receives the entry's full spelling, and stays untouched when the list is empty.
  if (out != nullptr && static_cast<size_t>(found) < list.size()) *out = list[static_cast<size_t>(found)];
  return found;
}

// Either hook may be null; the typeface list is then empty, or the redraw is left out.
void TextEffectsSetHooks(TypefaceListFunc typefaces, ViewUpdateFunc update_window) {
  g_typefaces = typefaces;
  g_update_window = update_window;
}

const std::vector<std::string>& TextEffectsTypefaces() {
  // Static, because the function returns a reference that has to outlive the call.
  static const std::vector<std::string> kNone;
  return g_typefaces != nullptr ? g_typefaces() : kNone;
}

Object* TextEffectsCurrentObject() { return g_object; }
// This and the page getters below return borrowed pointers, null while no sheet is open and
// invalid once the run ends.
QmTextEffectsDialog* TextEffectsSheet() { return g_sheet.get(); }
QmTextEffectsPositionPPage* TextEffectsPositionPage() { return g_position.get(); }
QmTextEffectsEffectPPage* TextEffectsEffectPage() { return g_effect.get(); }
QmTextEffectsFontPPage* TextEffectsFontPage() { return g_font.get(); }
QmTextEffectsShadowsPPage* TextEffectsShadowsPage() { return g_shadows.get(); }
QmTextEffectsTextflowPPage* TextEffectsTextflowPage() { return g_textflow.get(); }
void TextEffectsFailBuildAt(int n) { g_fail_at = n; }

}  // namespace scrivane
