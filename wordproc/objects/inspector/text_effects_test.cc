// The text-effects sheet and its five pages, run modal on the headless GUI
// backend over the drawing tools' text-effect type, with the program's host
// and view services and a world with one-inch margins.
#include "wordproc/objects/inspector/text_effects_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/memory.h"
#include "core/units.h"
#include "core/variables.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "platform/plugins/drawing_tools/text_effect.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/inspector/colours_dialog.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/selection.h"

namespace scrivane {
namespace {

using kro::ui::CPropertySheet;
using kro::ui::GuiToolkit;

// The tests fix the scale themselves: with inches as the unit, "2.5" typed as a width is stored as
// 2.5 * 72000 = 180000, and "0.1" as 7200.
constexpr int32_t kInch = 72000;
// Angles are 16.16 fixed point, so 45 degrees is 45 * 65536 = 2949120. Percentages use the same
// form, written as 50 << 16 further down.
constexpr int32_t kDeg = 1 << 16;

// The first object of the world's selection, in page order.
Object* FirstSelected(DocWorld* world) {
  for (SListNode* p = SListFirst(&world->selected_pages); p; p = SListNext(p)) {
    // The cast treats the list node's address as the page's address, so it holds only while the
    // node is the first member of DocPage.
    auto* page = reinterpret_cast<DocPage*>(p);
    // The selection links objects through the hostnode embedded in them, not at their start, so
    // the member's offset is subtracted to get back to the Object. A page with nothing selected is
    // passed over.
    if (SListNode* n = SListFirst(&page->selected))
      return reinterpret_cast<Object*>(reinterpret_cast<char*>(n) - offsetof(Object, hostnode));
  }
  // Null means that no page has a selected object; the Information test loops until it sees this
  // to clear the selection.
  return nullptr;
}

// One shared list, returned by reference. The sheet gets this function as its typeface hook, so a
// test that changes the vector changes what the sheet sees.
std::vector<std::string>& Faces() {
  static std::vector<std::string> faces;
  return faces;
}

// Fixture that lets a test play the user of a modal sheet. The test hands Run a script, Run queues
// it and starts the sheet, and the script clicks and types from inside the modal run. Assertions
// after Run then look at the object's slots.
class TextEffectsTest : public drawing_tools::testing::ShapeTest {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    kro::ui::property_sheet_script::Reset();
    // A failed assertion leaves SetUp here with started_ still false. GoogleTest calls TearDown
    // even so, and the flag keeps it from undoing steps that were never done.
    ASSERT_EQ(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), GuiToolkit::kHeadless);
    started_ = true;
    ShapeTest::SetUp();
    // Numbers typed without a unit are to be read as inches, whatever the unit was before. The
    // former setting is kept so that TearDown can put it back.
    previous_unit_ = KROSetVariable(KROV_NUMBERFORMAT, KROUnitInch);
    // Tests select and expect faces by index, from 0 "Arial" to 4 "Times New Roman", so the order
    // matters. The list is refilled for each test because one of them empties it.
    Faces() = {"Arial", "Arial Black", "Courier New", "Liberation Sans", "Times New Roman"};
    TextEffectsSetHooks(&Faces, nullptr);
  }
  void TearDown() override {
    // What follows undoes SetUp roughly in reverse; the fixture's world goes while the GUI is
    // still running.
    if (!started_) return;
    TextEffectsSetHooks(nullptr, nullptr);
    KROSetVariable(KROV_NUMBERFORMAT, previous_unit_);
    ShapeTest::TearDown();
    kro::ui::StopGui();
    kro::ui::property_sheet_script::Reset();
    kro::win::prompt_script::Reset();
  }

  Object* Effect() { return Add(drawing_tools::kTextEffect, GRect{kInch, kInch, 4 * kInch, 3 * kInch}); }

  // Runs the sheet for the object, playing the user through `play`, and
  // answers what TextEffectsSheetRun answers.
  int32_t Run(Object* o, const std::function<void(CPropertySheet*)>& play) {
    // Without this flag a sheet that never opened would go unnoticed, since the expectations
    // inside the script would not run at all. For the same reason Run does not suit calls that are
    // meant to fail before the sheet appears.
    bool played = false;
    // The script must be queued before the sheet is started, because TextEffectsSheetRun does not
    // return until the sheet has closed. It refers to locals of this call, so the queue is reset
    // before returning.
    kro::ui::property_sheet_script::Push([&](CPropertySheet* sheet) {
      played = true;
      play(sheet);
    });
    const int32_t answer = TextEffectsSheetRun(world, o);
    EXPECT_TRUE(played);
    kro::ui::property_sheet_script::Reset();
    return answer;
  }
  // Ok and Cancel have the signature Run expects of a script, so they can be passed to it directly
  // when nothing else is to be done in the sheet.
  static void Ok(CPropertySheet* sheet) { sheet->UserClick(IDOK); }
  static void Cancel(CPropertySheet* sheet) { sheet->UserClick(IDCANCEL); }
  // A failed assertion here, as in Type, ends only the helper; the calling script goes on.
  static void Show(CPropertySheet* sheet, kro::ui::CPropertyPage* page) {
    ASSERT_TRUE(sheet->SetActivePage(page));
  }
  static void Type(kro::ui::CPropertyPage* page, int id, const std::string& text) {
    kro::ui::CDialogItem* item = page->GetDlgItem(id);
    ASSERT_NE(item, nullptr) << id;
    // Typing and leaving are separate steps. It is on leaving that a measure field takes its
    // unit's form or goes back to its former text.
    item->UserType(text);
    item->UserLeave();
  }
  static std::string Field(kro::ui::CPropertyPage* page, int id) { return page->GetDlgItemText(id); }

  static const char* Text(const Object* o, int32_t slot) {
    Attribute* a = plugins::SlotAttribute(o, slot);
    char* text = nullptr;
    // The attribute's value is itself a pointer to the text, so the pointer is copied out, not the
    // characters. The result still belongs to the slot and must not be used after the slot is
    // given another text. It is null when there is no attribute.
    if (a) std::memcpy(&text, a->value, sizeof text);
    return text;
  }
  static void SetText(Object* o, int32_t slot, const char* text) {
    Attribute* a = plugins::SlotAttribute(o, slot);
    void* block = nullptr;
    ASSERT_EQ(_MemAlloc(&block, static_cast<uint32_t>(std::strlen(text) + 1)), 0);
    std::memcpy(block, text, std::strlen(text) + 1);
    // The address of the block pointer is passed, so the pointer may be different afterwards.
    // Whatever the call leaves in it is freed below; null means there is nothing to free.
    ASSERT_EQ(AttributeChange(a, &block, nullptr), 0);
    if (block) _MemFree(&block);
  }
  // Puts all slots into one string so that an object can be compared with its earlier state or
  // with another object.
  static std::string Describe(const Object* o) {
    std::string out;
    for (int32_t slot = 0; slot < drawing_tools::kEffectSlots; ++slot) {
      // These two slots hold pointers. Comparing their raw values would make two objects with
      // equal texts look different, so the characters are used. A null text reads the same as an
      // empty one.
      if (slot == kTeContentsSlot || slot == kTeTypefaceSlot) {
        out += std::string(" '") + (Text(o, slot) ? Text(o, slot) : "") + "'";
      } else {
        out += " " + std::to_string(Get(o, slot));
      }
    }
    return out;
  }

 private:
  bool started_ = false;
  intptr_t previous_unit_ = 0;
};

TEST_F(TextEffectsTest, TheLastPageKindChoosesTheFirstPage) {
  Object* o = Effect();
  // Positions: 0 Position, 1 Effect, 2 Font, 3 Shadows, 4 Text Flow.
  const struct {
    int32_t kind;
    int page;
  } cases[] = {{0, 0}, {1, 0}, {2, 4}, {3, 0}, {4, 0}, {5, 0}, {6, 3}, {7, 2}, {8, 1}, {9, 1}, {42, 0}};
  // The kind is set again before each run because the sheet writes it too: after the last case,
  // 42, which opens page 0, it holds the Position kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    world->last_page_kind = c.kind;
    EXPECT_EQ(Run(o,
                  [&](CPropertySheet* sheet) {
                    EXPECT_EQ(sheet->GetActiveIndex(), c.page);
                    EXPECT_EQ(sheet->GetPageCount(), 5);
                    EXPECT_FALSE(sheet->HasButton(kro::ui::ID_PSHELP));
                    EXPECT_TRUE(sheet->GetExStyle() & kro::ui::WS_EX_CONTEXTHELP);
                    Cancel(sheet);
                  }),
              0);
  }
  // Afterwards nothing runs and the object stays the current one.
  EXPECT_EQ(TextEffectsSheet(), nullptr);
  EXPECT_EQ(TextEffectsPositionPage(), nullptr);
  EXPECT_EQ(TextEffectsCurrentObject(), o);
  EXPECT_EQ(world->last_page_kind, kEffectPageKindPosition);
}

TEST_F(TextEffectsTest, TheSheetGivesHelpForEveryControlOfItsPages) {
  Object* o = Effect();
  // Requests accumulate in a record outside the sheet, so it is emptied first; the two clicks
  // below can then be matched by number and order.
  kro::ui::help_record::Reset();
  std::vector<DWORD> pairs;
  Run(o, [&](CPropertySheet* sheet) {
    QmTextEffectsEffectPPage* effect = TextEffectsEffectPage();
    Show(sheet, effect);
    effect->UserHelpClick(kEffectRotateField);
    effect->UserRightClick(kEffectTypeList);
    const std::vector<kro::ui::HelpRequest> requests = kro::ui::help_record::Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, kro::ui::HELP_WM_HELP);
    EXPECT_EQ(requests[1].command, kro::ui::HELP_CONTEXTMENU);
    // Copied out of the script so that the size can be checked after the sheet is gone. The vector
    // alternates control ids and help ids, hence the step of 2 below and the expected 47 * 2 = 94
    // entries.
    pairs = requests[0].pairs;
    // Every control of the table is on one of the five pages.
    for (kro::ui::CPropertyPage* page :
         std::initializer_list<kro::ui::CPropertyPage*>{TextEffectsPositionPage(), TextEffectsFontPage(),
                                                        TextEffectsShadowsPage(), TextEffectsTextflowPage()})
      Show(sheet, page);
    for (size_t i = 0; i < pairs.size(); i += 2) {
      int found = 0;
      for (kro::ui::CPropertyPage* page : std::initializer_list<kro::ui::CPropertyPage*>{
               TextEffectsPositionPage(), TextEffectsEffectPage(), TextEffectsFontPage(),
               TextEffectsShadowsPage(), TextEffectsTextflowPage()})
        found += page->GetDlgItem(static_cast<int>(pairs[i])) != nullptr ? 1 : 0;
      // Counts the pages that have the control. One is enough; an id may occur on several pages.
      EXPECT_GE(found, 1) << pairs[i];
    }
    Cancel(sheet);
  });
  EXPECT_EQ(pairs.size(), 47u * 2);
}

TEST_F(TextEffectsTest, CancelAppliesNothingButKeepsAChosenPreset) {
  Object* o = Effect();
  const std::string before = Describe(o);
  Run(o, [&](CPropertySheet* sheet) {
    // No Show is needed first: the sheet opens on the Position page here, so its fields can be
    // typed into straight away.
    Type(TextEffectsPositionPage(), kEffectWidthField, "1");
    Show(sheet, TextEffectsEffectPage());
    Type(TextEffectsEffectPage(), kEffectContentsField, "Changed");
    Cancel(sheet);
  });
  EXPECT_EQ(Describe(o), before);

  Run(o, [&](CPropertySheet* sheet) {
    Show(sheet, TextEffectsEffectPage());
    TextEffectsEffectPage()->GetDlgItem(kEffectPresetList)->UserSelect(6);  // "Rilo Spiral"
    Cancel(sheet);
  });
  // Choosing a preset writes to the object at once, outside the values that wait for OK, so Cancel
  // does not take it back.
  EXPECT_EQ(Get(o, kTePresetSlot), 6);
  EXPECT_EQ(Get(o, kTeTypeSlot), drawing_tools::kEffectSpiralIn);
}

TEST_F(TextEffectsTest, ConfirmingLeavesUnchangedTextsAndWritesChangedOnes) {
  Object* o = Effect();
  // The stored face must match a list entry exactly. Any other text would be replaced by an
  // entry's name on OK, and the block comparison below would fail.
  SetText(o, kTeTypefaceSlot, "Courier New");
  // These are the slots' own blocks, not copies. Comparing addresses later shows that the slot was
  // not rewritten, even with an equal text.
  const char* contents = Text(o, kTeContentsSlot);
  const char* face = Text(o, kTeTypefaceSlot);
  Run(o, Ok);
  // The same blocks: neither slot was changed.
  EXPECT_EQ(Text(o, kTeContentsSlot), contents);
  EXPECT_EQ(Text(o, kTeTypefaceSlot), face);
  Run(o, [&](CPropertySheet* sheet) {
    Show(sheet, TextEffectsEffectPage());
    Type(TextEffectsEffectPage(), kEffectContentsField, "Spiral of words");
    Show(sheet, TextEffectsFontPage());
    TextEffectsFontPage()->GetDlgItem(kTypefaceList)->UserSelect(4);
    Ok(sheet);
  });
  EXPECT_STREQ(Text(o, kTeContentsSlot), "Spiral of words");
  EXPECT_STREQ(Text(o, kTeTypefaceSlot), "Times New Roman");
}

TEST_F(TextEffectsTest, TheTypefaceIsFoundByItsBeginningInAnyCase) {
  const struct {
    const char* stored;
    int index;
    const char* confirmed;
  } cases[] = {
      {"ARIAL", 0, "ARIAL"},          // entry 0 is "Arial": the stored name stays
      {"arial b", 1, "Arial Black"},  // confirming writes the entry's name
      {"Zapf Chancery", 0, "Arial"},  // absent: entry 0, whose name is written
      {"times", 4, "Times New Roman"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Object* o = Effect();
    SetText(o, kTeTypefaceSlot, c.stored);
    Run(o, [&](CPropertySheet* sheet) {
      // The member already holds the index before the Font page has been shown; the list control
      // is checked after showing it.
      EXPECT_EQ(TextEffectsFontPage()->m_nTypeface, c.index);
      Show(sheet, TextEffectsFontPage());
      EXPECT_EQ(TextEffectsFontPage()->GetDlgItem(kTypefaceList)->GetCurSel(), c.index);
      Ok(sheet);
    });
    // "ARIAL" against "Arial": a different text, so entry 0's name is written.
    EXPECT_STREQ(Text(o, kTeTypefaceSlot), std::strcmp(c.stored, "ARIAL") == 0 ? "Arial" : c.confirmed);
  }
  std::string name = "unchanged";
  // The beginning "Cour" fits entry 2 only, and the out string receives the full name. The next
  // lookup, in the emptied list, must leave that string as it is.
  EXPECT_EQ(FontListFind(Faces(), "Cour", &name), 2);
  EXPECT_EQ(name, "Courier New");
  // An empty list: entry 0 without a name, and confirming leaves slot 19.
  Faces().clear();
  EXPECT_EQ(FontListFind(Faces(), "Arial", &name), 0);
  EXPECT_EQ(name, "Courier New");
  Object* o = Effect();
  // This face is not in the usual list either. With entries present, OK would have written "Arial"
  // as for "Zapf Chancery"; with none there is no name to write and the slot stays.
  SetText(o, kTeTypefaceSlot, "Liberation Serif");
  Run(o, Ok);
  EXPECT_STREQ(Text(o, kTeTypefaceSlot), "Liberation Serif");
}

TEST_F(TextEffectsTest, FlowModesAndCharacterStylesAreStoredAsTheListsAndBoxesSay) {
  Object* o = Effect();
  // Stored contour modes show no entry and stay; entries 0-2 store 0-2.
  for (int32_t mode : {5, 6}) {
    Set(o, kTeFlowSlot, mode);
    Run(o, [&](CPropertySheet* sheet) {
      Show(sheet, TextEffectsTextflowPage());
      EXPECT_EQ(TextEffectsTextflowPage()->GetDlgItem(kEffectFlowList)->GetCurSel(), -1);
      Ok(sheet);
    });
    EXPECT_EQ(Get(o, kTeFlowSlot), mode);
  }
  for (int entry : {0, 1, 2}) {
    Run(o, [&](CPropertySheet* sheet) {
      Show(sheet, TextEffectsTextflowPage());
      TextEffectsTextflowPage()->GetDlgItem(kEffectFlowList)->UserSelect(entry);
      Ok(sheet);
    });
    EXPECT_EQ(Get(o, kTeFlowSlot), entry);
  }
  // Bold has its own slot; italic and small caps share the style slot as bits 1 and 2, so both
  // together give 1 + 2 = 3. The rows run on the same object, so each starts from the former row's
  // state and boxes must clear as well as set.
  const struct {
    int bold, italic, small_caps;
    int32_t bold_slot, style_slot;
  } styles[] = {{0, 1, 1, 0, 3}, {1, 1, 0, 1, 1}, {0, 0, 1, 0, 2}, {1, 0, 0, 1, 0}};
  for (const auto& s : styles) {
    Run(o, [&](CPropertySheet* sheet) {
      Show(sheet, TextEffectsFontPage());
      TextEffectsFontPage()->GetDlgItem(kBoldCheck)->UserCheck(s.bold);
      TextEffectsFontPage()->GetDlgItem(kItalicCheck)->UserCheck(s.italic);
      TextEffectsFontPage()->GetDlgItem(kSmallCapsCheck)->UserCheck(s.small_caps);
      Ok(sheet);
    });
    EXPECT_EQ(Get(o, kTeBoldSlot), s.bold_slot);
    EXPECT_EQ(Get(o, kTeStyleSlot), s.style_slot);
  }
}

TEST_F(TextEffectsTest, AStoredNumberOfShadowsShowsAsTheNumberDrawn) {
  Object* o = Effect();
  // The stored 2147483647 is shown as 99, and OK writes the shown number back, so confirming
  // without an edit still changes this slot.
  drawing_tools::testing::ShapeTest::Poke(o, kTeShadowsSlot, INT32_MAX);
  Run(o, [&](CPropertySheet* sheet) {
    Show(sheet, TextEffectsShadowsPage());
    EXPECT_EQ(Field(TextEffectsShadowsPage(), kShadowCountField), "99");
    Ok(sheet);
  });
  EXPECT_EQ(Get(o, kTeShadowsSlot), 99);
}

TEST_F(TextEffectsTest, ASecondEffectWhileTheSheetRunsAnswersOne) {
  Object* o = Effect();
  Object* other = Effect();
  DocRecord* doc = world->owner;
  ASSERT_NE(doc, nullptr);
  // Set to a nonzero value so that both the clearing during the run and the restoring afterwards
  // can be seen.
  doc->palette_realise = 1;
  Run(o, [&](CPropertySheet* sheet) {
    EXPECT_EQ(doc->palette_realise, 0);  // cleared while the sheet runs
    // The calls come from inside the running sheet's script and return at once without a modal run
    // of their own, so the one queued script is enough.
    EXPECT_EQ(TextEffectsSheetRun(world, other), 1);
    EXPECT_EQ(TextEffectsCurrentObject(), o);
    // The same object only refills the pages.
    EXPECT_EQ(TextEffectsSheetRun(world, o), 0);
    EXPECT_EQ(TextEffectsSheet(), sheet);
    Cancel(sheet);
  });
  EXPECT_EQ(doc->palette_realise, 1);
}

TEST_F(TextEffectsTest, AnAllocationFailureWhileBuildingDeletesEverythingBuilt) {
  Object* o = Effect();
  // Six allocations make up a build: the sheet and its five pages. Each n lets n - 1 of them
  // succeed, so the cleanup is tried at every stage.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    TextEffectsFailBuildAt(n);
    // Called directly and not through Run, which expects its script to be played; here no sheet
    // gets that far.
    EXPECT_EQ(TextEffectsSheetRun(world, o), 1);
    EXPECT_EQ(TextEffectsSheet(), nullptr);
    EXPECT_EQ(TextEffectsPositionPage(), nullptr);
    EXPECT_EQ(TextEffectsTextflowPage(), nullptr);
    EXPECT_EQ(TextEffectsEffectPage(), nullptr);
    EXPECT_EQ(TextEffectsShadowsPage(), nullptr);
    EXPECT_EQ(TextEffectsFontPage(), nullptr);
  }
  // A seventh allocation does not occur in a build, so this one succeeds. The count is
  // program-wide and is set back to 0 for the tests that follow.
  TextEffectsFailBuildAt(7);
  EXPECT_EQ(Run(o, Cancel), 0);
  TextEffectsFailBuildAt(0);
}

TEST_F(TextEffectsTest, ConfirmingAfterAllFivePagesEqualsConfirmingAfterOne) {
  const auto edit = [&](CPropertySheet* sheet, bool visit_all) {
    // Relies on the Position page being the active one, which is why last_page_kind is set to 0
    // before both runs.
    Type(TextEffectsPositionPage(), kEffectWidthField, "2.5");
    QmTextEffectsShadowsPPage* shadows = TextEffectsShadowsPage();
    // The page's members are set directly because its controls are not on show yet. If the page is
    // visited, the values must survive the way into its controls and back; if not, OK must take
    // them from the members.
    shadows->m_nShadows = 3;
    shadows->m_strAcross = "0.1";
    if (visit_all) {
      for (kro::ui::CPropertyPage* page : std::initializer_list<kro::ui::CPropertyPage*>{
               TextEffectsEffectPage(), TextEffectsFontPage(), TextEffectsShadowsPage(),
               TextEffectsTextflowPage(), TextEffectsPositionPage()})
        Show(sheet, page);
    }
    Ok(sheet);
  };
  Object* one = Effect();
  Object* all = Effect();
  world->last_page_kind = 0;
  Run(one, [&](CPropertySheet* sheet) { edit(sheet, false); });
  world->last_page_kind = 0;
  // Read after the first run, so that only changes reported from here on count for the second
  // object.
  const int32_t reports = world->change_counter;
  Run(all, [&](CPropertySheet* sheet) { edit(sheet, true); });
  EXPECT_GT(world->change_counter, reports);
  // Both objects were created with the same rectangle and given the same edits, so any difference
  // would come from visiting the pages.
  EXPECT_EQ(Describe(all), Describe(one));
  EXPECT_EQ(Get(one, kTeWidthSlot), 180000);
  EXPECT_EQ(Get(one, kTeShadowsSlot), 3);
  EXPECT_EQ(Get(one, kTeAcrossSlot), 7200);
}

TEST_F(TextEffectsTest, LeavingAMeasureShowsItsUnitsFormAndRefusesUnreadableText) {
  Object* o = Effect();
  Run(o, [&](CPropertySheet* sheet) {
    QmTextEffectsEffectPPage* effect = TextEffectsEffectPage();
    Show(sheet, effect);
    Type(effect, kEffectRotateField, "90");
    // A bare number takes the field's own unit: "90" is read as degrees and "50" below as percent,
    // and the field then shows the formatted value.
    EXPECT_EQ(Field(effect, kEffectRotateField), FormatLength(90 * kDeg, KROUnitDegree));
    QmTextEffectsShadowsPPage* shadows = TextEffectsShadowsPage();
    Show(sheet, shadows);
    Type(shadows, kShadowSizeField, "50");
    EXPECT_EQ(Field(shadows, kShadowSizeField), FormatLength(50 << 16, KROUnitPercent));
    const std::string across = Field(shadows, kShadowAcrossField);
    // Text that is no number, an unknown unit and an empty field are all refused in the same way:
    // on leaving, the field shows its former text again.
    for (const char* bad : {"abc", "3 parsecs", ""}) {
      SCOPED_TRACE(bad);
      Type(shadows, kShadowAcrossField, bad);
      EXPECT_EQ(Field(shadows, kShadowAcrossField), across);
    }
    Show(sheet, TextEffectsPositionPage());
    Type(TextEffectsPositionPage(), kEffectLeftField, "abc");
    EXPECT_EQ(Field(TextEffectsPositionPage(), kEffectLeftField), FormatLength(kInch));
    Ok(sheet);
  });
  EXPECT_EQ(Get(o, kTeRotationSlot), 90 * kDeg);
  EXPECT_EQ(Get(o, kTeShadowSizeSlot), 50 << 16);
  EXPECT_EQ(Get(o, kTeLeftSlot), kInch);
  // The untouched distance as its field shows it.
  int32_t across = 0;
  // OK reads the distance back from the field's text, which may be rounded: 2000 is 0.02777...
  // inch. The expected value therefore goes through the same formatting and parsing instead of
  // being 2000.
  ASSERT_TRUE(ParseField(FormatLength(2000), KROUnitCurrent, &across));
  EXPECT_EQ(Get(o, kTeAcrossSlot), across);
}

TEST_F(TextEffectsTest, DefineInTheFirstColourListChangesTheSlotAtOnceAndConfirmingAppliesTheFormerEntry) {
  Object* o = Effect();
  ASSERT_EQ(ObjectSetColourIndex(o, kTeFirstColourSlot, 2), 0);
  ASSERT_EQ(ObjectSetColourIndex(o, kTeLastColourSlot, 4), 0);
  const int32_t last = Get(o, kTeLastColourSlot);
  Run(o, [&](CPropertySheet* sheet) {
    QmTextEffectsFontPPage* font = TextEffectsFontPage();
    Show(sheet, font);
    kro::ui::CDialogItem* first = font->GetDlgItem(kFirstCharColourList);
    // One entry more than the palette has: "Define..." comes last, so its index equals the palette
    // count.
    EXPECT_EQ(first->GetCount(), PaletteCount(world) + 1);
    EXPECT_EQ(first->GetCurSel(), 2);
    // Queued before the selection below, because choosing "Define..." runs the colours dialog
    // inside UserSelect.
    kro::ui::dialog_script::Push([](kro::ui::CDialog* d) {
      auto* colours = dynamic_cast<QmColoursDialog*>(d);
      ASSERT_NE(colours, nullptr);
      colours->GetDlgItem(kColoursList)->UserSelect(7);
      colours->GetDlgItem(IDOK)->UserClick();
    });
    first->UserSelect(first->GetCount() - 1);  // "Define..."
    EXPECT_EQ(ObjectColourIndex(o, kTeFirstColourSlot), 7);
    EXPECT_EQ(Get(o, kTeLastColourSlot), last);  // no other slot
    // The slot now has colour 7 while the list is back at entry 2. OK applies the list's entry, so
    // the slot ends at 2 again.
    EXPECT_EQ(first->GetCurSel(), 2);            // the former entry
    Ok(sheet);
  });
  EXPECT_EQ(ObjectColourIndex(o, kTeFirstColourSlot), 2);
  EXPECT_EQ(ObjectColourIndex(o, kTeLastColourSlot), 4);
  // "Define..." and indexes beyond the list change nothing.
  EXPECT_EQ(ObjectSetColourFromList(o, kTeFirstColourSlot, PaletteCount(world)), 0);
  EXPECT_EQ(ObjectSetColourFromList(o, kTeFirstColourSlot, 500), 0);
  EXPECT_EQ(ObjectColourIndex(o, kTeFirstColourSlot), 2);
}

TEST_F(TextEffectsTest, APresetRefillsEveryPageAndKeepsThePresetList) {
  Object* o = Effect();
  // The object's first colour is set to palette entry 0, so a preset that wrote through to a
  // shared colour would change this value. It is compared again at the end.
  const int32_t palette_first = PaletteColourValue(world, 0);
  ASSERT_EQ(ObjectSetColourIndex(o, kTeFirstColourSlot, 0), 0);
  Run(o, [&](CPropertySheet* sheet) {
    // All other pages are shown once so that their controls exist and the refill can be read from
    // them. The Effect page comes last because the preset list is on it.
    for (kro::ui::CPropertyPage* page :
         std::initializer_list<kro::ui::CPropertyPage*>{TextEffectsFontPage(), TextEffectsShadowsPage(),
                                                        TextEffectsTextflowPage(), TextEffectsEffectPage()})
      Show(sheet, page);
    QmTextEffectsEffectPPage* effect = TextEffectsEffectPage();
    effect->GetDlgItem(kEffectPresetList)->UserSelect(4);  // "Larrow Cross"
    EXPECT_EQ(effect->GetDlgItem(kEffectPresetList)->GetCurSel(), 4);
    EXPECT_EQ(effect->GetDlgItem(kEffectTypeList)->GetCurSel(), drawing_tools::kEffectLine);
    EXPECT_EQ(Field(effect, kEffectRotateField), FormatLength(45 * kDeg, KROUnitDegree));
    EXPECT_EQ(Field(TextEffectsShadowsPage(), kShadowCountField), "3");
    EXPECT_EQ(TextEffectsFontPage()->GetDlgItem(kBoldCheck)->GetCheck(), 1);
    EXPECT_EQ(TextEffectsFontPage()->GetDlgItem(kFirstCharColourList)->GetCurSel(),
              ObjectColourIndex(o, kTeFirstColourSlot));
    Ok(sheet);
  });
  EXPECT_EQ(Get(o, kTeRotationSlot), 45 * kDeg);
  EXPECT_EQ(Get(o, kTeShadowsSlot), 3);
  // The preset's colours did not change the palette.
  EXPECT_EQ(PaletteColourValue(world, 0), palette_first);
}

TEST_F(TextEffectsTest, ALockedObjectShowsItsPositionFieldsDisabled) {
  Object* o = Effect();
  for (int32_t lock : {1, 0}) {
    // Slots 0 to 3 are left, top, width and height, the four fields checked below. The second pass
    // unlocks them to show that the fields become usable again.
    ObjectLockAttributes(o, 0, 3, lock);
    Run(o, [&](CPropertySheet* sheet) {
      for (int id : {kEffectLeftField, kEffectTopField, kEffectWidthField, kEffectHeightField})
        EXPECT_EQ(TextEffectsPositionPage()->GetDlgItem(id)->IsWindowEnabled(), lock ? FALSE : TRUE) << id;
      Cancel(sheet);
    });
  }
}

TEST_F(TextEffectsTest, ReturnInAFieldConfirmsTheSheet) {
  Object* o = Effect();
  Run(o, [&](CPropertySheet*) {
    QmTextEffectsPositionPPage* position = TextEffectsPositionPage();
    kro::ui::CDialogItem* width = position->GetDlgItem(kEffectWidthField);
    width->SetFocus();
    width->UserType("2");
    // The page must neither consume nor alter the Return key: false with wParam unchanged lets it
    // go on to confirm the sheet. This message is only a probe; the key press below is what closes
    // the sheet.
    MSG msg{nullptr, kro::ui::WM_KEYDOWN, kro::ui::VK_RETURN, 0};
    EXPECT_FALSE(position->PreTranslateMessage(&msg));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(kro::ui::VK_RETURN));
    // The script has no OK click and never leaves the field, so the width just typed must still be
    // read on confirming: 2 * 72000 = 144000.
    position->UserPressKey(kro::ui::VK_RETURN);
  });
  EXPECT_EQ(Get(o, kTeWidthSlot), 2 * kInch);
}

TEST_F(TextEffectsTest, InformationOpensAFirstTextEffectAndSkipsTheRestOfItsPage) {
  Object* effect = Effect();
  Object* circle = Add(drawing_tools::kCircle, GRect{0, 0, kInch, kInch});
  // The new document's body frame is selected: nothing else is.
  while (Object* selected = FirstSelected(world)) ObjectSetSelected(selected, kSelectNone);
  // The effect first on its page: its sheet runs and the circle is not offered.
  ObjectSetSelected(circle, kSelectOn);
  ObjectSetSelected(effect, kSelectOn);
  // Whether a newly selected object goes to the front or the back of its page's list is not taken
  // for granted. If the wrong one is first, both are deselected and selected in the opposite
  // order.
  if (FirstSelected(world) != effect) {
    ObjectSetSelected(effect, kSelectNone);
    ObjectSetSelected(circle, kSelectNone);
    ObjectSetSelected(effect, kSelectOn);
    ObjectSetSelected(circle, kSelectOn);
  }
  ASSERT_EQ(FirstSelected(world), effect);
  int sheets = 0;
  kro::ui::property_sheet_script::Push([&](CPropertySheet* sheet) {
    ++sheets;
    EXPECT_EQ(TextEffectsCurrentObject(), effect);
    Cancel(sheet);
  });
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(sheets, 1);
  // No inspector for the circle: once a text effect leads its page's selection, the other selected
  // objects there are not opened.
  EXPECT_EQ(InspectorFind(world, circle), nullptr);
  // The circle first: its inspector opens and the effect is skipped.
  ObjectSetSelected(effect, kSelectNone);
  ObjectSetSelected(circle, kSelectNone);
  ObjectSetSelected(effect, kSelectOn);
  ObjectSetSelected(circle, kSelectOn);
  if (FirstSelected(world) != circle) {
    ObjectSetSelected(effect, kSelectNone);
    ObjectSetSelected(circle, kSelectNone);
    ObjectSetSelected(circle, kSelectOn);
    ObjectSetSelected(effect, kSelectOn);
  }
  ASSERT_EQ(FirstSelected(world), circle);
  kro::ui::property_sheet_script::Reset();
  // Queued only to notice a sheet that should not open; the counter must stay at 1 from the first
  // half.
  kro::ui::property_sheet_script::Push([&](CPropertySheet* sheet) {
    ++sheets;
    Cancel(sheet);
  });
  EXPECT_EQ(InformationMsgFunc(world, KROMsgCommandExecute, nullptr, 0), 0);
  EXPECT_EQ(sheets, 1);
  EXPECT_NE(InspectorFind(world, circle), nullptr);
  ObjectInspectorsCloseAll(world);
  // The condition is never true, so the wait runs its full length and the GUI can deal with the
  // closed inspectors before the fixture is torn down.
  kro::ui::WaitServingGui([] { return false; }, 20);
}

}  // namespace
}  // namespace scrivane
