/*
 * Drives the text commands, key handling and word check of a frame by sending it keys and
 * commands, then compares the paragraphs' text, the caret, run formats and undo steps with what is
 * expected. Input takes three routes: keys through the selection layer, numbered messages straight
 * to the frame, and program commands run by name. The fixture registers the commands and puts a
 * scripted lookup in place of the correction service, and takes both away again afterwards. That
 * lookup answers from one global map and logs its calls in another global, so tests that use them
 * rely on the reset in SetUp.
 */
#include "wordproc/text/text_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/registry.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/testing/editing_fixture.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_frame_key.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

constexpr uint16_t kShift = kKeyShift;
constexpr uint16_t kAlt = kKeyAlt;
constexpr uint16_t kCtrl = kKeyCtrl;

// The correction list and the words looked up, for the word check.
std::map<std::string, std::string> g_corrections;
// Words in the order they were looked up, including those with no correction. SetUp clears it once
// per test, so a test that loops over cases has to clear it itself.
std::vector<std::string> g_looked_up;

// Logs the word before looking at list_a, so a lookup made without a list still shows in
// g_looked_up. On a hit it writes the replacement to out and returns 1; otherwise it returns 0 and
// leaves out untouched.
int32_t ScriptedLookup(void* list_a, void* /*list_b*/, const char* word, char* out) {
  g_looked_up.emplace_back(word);
  if (!list_a) return 0;
  auto it = g_corrections.find(word);
  if (it == g_corrections.end()) return 0;
  std::strcpy(out, it->second.c_str());
  return 1;
}

// Stands for the correction list by its address alone: a non-null pointer is what gets
// ScriptedLookup past its first test, and the value is not read there.
int g_correction_list = 0;

class TextCommandsTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    // A fatal failure or skip in the base SetUp returns from that function alone, so it has to be
    // tested here before going on without a usable world.
    if (HasFatalFailure() || IsSkipped()) return;
    ProgramListsSet(nullptr, 0);
    ASSERT_EQ(ProgramCommandsRegister(), 0);
    ASSERT_EQ(ObjectCommandsRegister(), 0);
    // The current services are copied, two members changed and the whole set back, which keeps the
    // other services as they were. TearDown does the same in reverse.
    TextServices services = TextGetServices();
    services.librarian_lookup = &ScriptedLookup;
    services.correction_list = &g_correction_list;
    TextSetServices(&services);
    g_corrections = {{"teh", "the"}, {"dont", "don't"}};
    g_looked_up.clear();
  }
  void TearDown() override {
    TextServices services = TextGetServices();
    services.librarian_lookup = nullptr;
    services.correction_list = nullptr;
    TextSetServices(&services);
    // A SetUp that stopped early may have left no world. The Undo handler is called before the
    // commands are unregistered, because it is found by name in the command table.
    if (world) {
      if (CommandDef* undo = CommandFindDef("Undo")) undo->msgfunc(world, 55, nullptr, 0);
    }
    ObjectCommandsUnregister();
    ProgramCommandsUnregister();
    EditingTest::TearDown();
  }

  // A key as the view sends it: through the selection layer's key entry to
  // the active frame as object message 2.
  void Key(int32_t code, uint16_t modifiers = 0) {
    // Sends a key code with no text. The check after it does not stop the test, so a broken story
    // is reported at the key that broke it and the test goes on.
    SelectionKeyInput(world, code, modifiers, nullptr, 0);
    EXPECT_STORY_OK(story);
  }
  // Typed characters, one key each.
  void Type(const std::string& text, uint16_t modifiers = 0) {
    // Plain characters go through the selection layer as text with code 0. With modifiers they go
    // straight to the frame in a TextKeyRecord, so such a test does not exercise the selection
    // layer.
    for (char c : text) {
      const char one[2] = {c, 0};
      if (modifiers) {
        TextKeyRecord record{one, 1, modifiers};
        SendFrame(frame, kMsgKey, &record, 0);
      } else {
        SelectionKeyInput(world, 0, 0, one, 1);
      }
      EXPECT_STORY_OK(story);
    }
  }
  // The argument travels in the message's data pointer and the command number in its last
  // parameter, so the same helper passes a number such as 1 or the address of a text.
  void Command(int32_t number, intptr_t argument = 0) {
    SendFrame(frame, KROMsgTextCommand, reinterpret_cast<void*>(argument), number);
    EXPECT_STORY_OK(story);
  }
  // Runs the command by its program name and hands back the result, 0 on success; the caller
  // decides whether to assert it. Unlike Key, Type and Command it does not check the story
  // afterwards.
  int32_t Run(const char* name, intptr_t argument = 0) {
    return DocCommandExecuteByName(world, name, argument);
  }
  int32_t Undo() { return Run("Undo"); }

  // The selection as (start para, offset, end para, offset) and the caret.
  std::vector<int> Selection() {
    // Numbers are taken relative to the first paragraph, so that one is 0 whatever SListNodeNumber
    // starts from. Characters 1 to 4 of the first paragraph give {0, 1, 0, 4}.
    auto number = [&](Paragraph* p) {
      return static_cast<int>(SListNodeNumber(&story->paras, p) - SListNodeNumber(&story->paras, Para(0)));
    };
    return {number(story->sel_start.para), story->sel_start.offset, number(story->sel_end.para),
            story->sel_end.offset};
  }
  int CaretOffset() const { return story->caret.offset; }
  // Copies the spec out of the story's storage before reading it. Sizes are in thousandths of a
  // point: 3500 is 3.5 points, and one step of size up or down is 1000.
  int32_t TypingSize() const {
    GFontSpec spec{};
    std::memcpy(&spec, story->typing_spec, sizeof spec);
    return spec.size;
  }
  // The story's current font when it has one, otherwise the font looked up by the story's font id.
  int32_t CurrentSize() {
    return story->font ? story->font->spec.size : StoryFontOf(story, story->font_id)->spec.size;
  }
  // The undo list hangs in the document's value block at the slot of the "Undo" command; no list
  // gives null. Tests compare the pointer to tell whether a new step was opened and do not look
  // inside it.
  void* NewestStep() {
    CommandDef* undo = CommandFindDef("Undo");
    auto* values = static_cast<intptr_t*>(world->host_blocks[0]);
    auto* list = reinterpret_cast<SList*>(values[undo->varslot]);
    return list ? SListFirst(list) : nullptr;
  }
  // Makes the frame a page frame: the main text (header_footer 0) or a header.
  void PageFrameKind(int32_t header_footer) {
    // Zeroes the whole attribute and writes its first byte, so header_footer must lie within 0 to
    // 255. The flag set here is not cleared again: a test that needs a free frame afterwards must
    // start with a new one.
    frame->flags |= kObjectMasterCopy;
    Attribute* a = FrameSlotAttribute(frame, kSlotHeaderFooter);
    ASSERT_NE(a, nullptr);
    std::memset(a->value, 0, a->def->datasize);
    a->value[0] = static_cast<uint8_t>(header_footer);
  }
};

// --- Keys -------------------------------------------------------------------------

TEST_F(TextCommandsTest, ShiftArrowsExtendFromTheAnchorAndAPlainArrowCollapses) {
  Build({"hello world"});
  Caret(0, 1);
  // Code 39 is Right and 37 is Left. The anchor stays at 1 while the moving end goes from 1 to 4,
  // and Shift+Left then brings it back to 3.
  for (int i = 0; i < 3; ++i) Key(39, kShift);
  EXPECT_EQ(Selection(), (std::vector<int>{0, 1, 0, 4}));
  Key(37, kShift);
  EXPECT_EQ(Selection(), (std::vector<int>{0, 1, 0, 3}));
  // Shift released: Right only collapses to the selection's end.
  Key(39);
  EXPECT_EQ(Selection(), (std::vector<int>{0, 3, 0, 3}));
  EXPECT_EQ(CaretOffset(), 3);
  EXPECT_EQ(story->mouse_tracking, 0);
  // Shift+Left past the anchor selects backwards.
  Caret(0, 5);
  Key(37, kShift);
  Key(37, kShift);
  // The range is reported in text order, 3 to 5, although it was made backwards from 5; the plain
  // Left that follows therefore collapses to 3.
  EXPECT_EQ(Selection(), (std::vector<int>{0, 3, 0, 5}));
  Key(37);
  EXPECT_EQ(Selection(), (std::vector<int>{0, 3, 0, 3}));
}

// One key per row, on a newly built "one two three". The expected caret is an offset within the
// caret's own paragraph, which is why the Enter rows expect 0: the caret stands at the start of
// the new paragraph. Alt+Backspace at 8 removes "two " with its space and leaves the caret at 4,
// while Alt+Delete at 4 removes just "two" and leaves both spaces.
TEST_F(TextCommandsTest, KeyTable) {
  struct Case {
    const char* name;
    int sel_from, sel_to;  // -1: no selection, the caret at sel_to
    int32_t code;
    uint16_t modifiers;
    std::vector<std::string> texts;
    int caret;
  };
  const std::vector<Case> cases = {
      {"Right with a selection only collapses", 2, 5, 39, 0, {"one two three"}, 5},
      {"Left with a selection only collapses", 2, 5, 37, 0, {"one two three"}, 2},
      {"Ctrl+Backspace at the line start deletes nothing", -1, 0, 8, kCtrl, {"one two three"}, 0},
      {"Ctrl+Backspace deletes to the line start", -1, 4, 8, kCtrl, {"two three"}, 0},
      {"Backspace deletes only the selection", 3, 7, 8, 0, {"one three"}, 3},
      {"Backspace deletes one character", -1, 3, 8, 0, {"on two three"}, 2},
      {"Delete deletes one character", -1, 3, 46, 0, {"onetwo three"}, 3},
      {"Alt+Delete deletes the next word", -1, 4, 46, kAlt, {"one  three"}, 4},
      {"Alt+Backspace deletes the word before", -1, 8, 8, kAlt, {"one three"}, 4},
      {"Ctrl+Delete deletes to the line end", -1, 4, 46, kCtrl, {"one "}, 4},
      {"Tab types a tab", -1, 3, 9, 0, {"one\t two three"}, 4},
      {"Enter splits the paragraph", -1, 4, 68, 0, {"one ", "two three"}, 0},
      {"Enter (67) splits the paragraph", -1, 4, 67, 0, {"one ", "two three"}, 0},
      {"Home goes to the line start", -1, 6, 36, 0, {"one two three"}, 0},
      {"End goes to the line end", -1, 2, 35, 0, {"one two three"}, 13},
      {"Ctrl+Right goes by word", -1, 0, 39, kCtrl, {"one two three"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build({"one two three"});
    if (c.sel_from < 0)
      Caret(0, c.sel_to);
    else
      Select(0, c.sel_from, 0, c.sel_to);
    Key(c.code, c.modifiers);
    EXPECT_EQ(Texts(), c.texts);
    EXPECT_EQ(CaretOffset(), c.caret);
  }
}

TEST_F(TextCommandsTest, TypingThenEditingKeys) {
  Build({""});
  Type("Hello world");
  // Two Backspaces leave "Hello wor" with the caret at 9, two Lefts move it to 7, and the last
  // Backspace removes the "w" at 6.
  Key(8);
  Key(8);
  Key(37);
  Key(37);
  Key(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Hello or"}));
  EXPECT_EQ(CaretOffset(), 6);
}

TEST_F(TextCommandsTest, EnterRunsTheTypingCommandAndUndoesAsOneStep) {
  Build({"one two"});
  Caret(0, 3);
  Key(68);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one", " two"}));
  ASSERT_NE(NewestStep(), nullptr);
  EXPECT_EQ(story->caret.para, Para(1));
  Type("ab");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "ab two"}));
  // The "ab" typed after Enter joined Enter's step, so a single Undo takes back both the letters
  // and the paragraph split.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  EXPECT_STORY_OK(story);
}

// A paste is one step: Undo removes the pasted text and gives back the
// selection it replaced; Edit > Clear after the Delete key has deleted the
// selection leaves the deletion's undo in place.
TEST_F(TextCommandsTest, PasteAndDeleteUndoWhole) {
  Build({"one two", "three"});
  Select(0, 0, 1, 5);
  ASSERT_EQ(Run("Copy"), 0);
  Caret(1, 5);
  ASSERT_EQ(Run("Paste"), 0);
  // The copied text spans a paragraph end: its first line joins "three" at the caret and its
  // second becomes a paragraph of its own.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "threeone two", "three"}));
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three"}));
  EXPECT_STORY_OK(story);

  // Selects "two", so the paste has a selection to replace and Undo has to bring that word back as
  // well as remove the pasted text.
  Select(0, 4, 0, 7);
  ASSERT_EQ(Run("Paste"), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one one two", "three", "three"}));
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three"}));
  EXPECT_STORY_OK(story);

  Select(0, 0, 1, 5);
  Key(46);
  // The result is left unasserted, since the selection is already gone; what counts is that the
  // text and the undo step survive.
  Run("Erase");  // the Delete key also runs Edit > Clear
  EXPECT_EQ(Texts(), (std::vector<std::string>{""}));
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two", "three"}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextCommandsTest, CtrlCharactersChangeTheTypingSizeOrJustificationAndNothingElse) {
  Build({"one two"});
  Caret(0, 3);
  const int32_t size = CurrentSize();
  // Ctrl with "." enlarges by one point and with "," reduces by one, so two of the first and one
  // of the second leave the size 1000 above the start.
  Type("..", kCtrl);
  EXPECT_EQ(TypingSize(), size + 2000);
  Type(",", kCtrl);
  EXPECT_EQ(TypingSize(), size + 1000);
  // Typed text takes the enlarged typing font.
  Type("X");
  EXPECT_EQ(StoryFontOf(story, ParaFindRun(Para(0), 3)->font)->spec.size, size + 1000);
  // Control characters 12, 18 and 3 are Ctrl+L, Ctrl+R and Ctrl+C. The check follows both keys, so
  // it sees the last one's value, 2 for right.
  Type("\x0C\x12", kCtrl);  // left, then right justified
  EXPECT_EQ(Para(0)->justification, 2);
  Type("\x03", kCtrl);
  EXPECT_EQ(Para(0)->justification, 1);
  // Other Ctrl characters and the no-break space (not allowed) do nothing.
  Type("ab\xA0", kCtrl);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"oneX two"}));
  // With this setting on, the same Ctrl+no-break space that was ignored above is typed.
  record->ctrl_extends = 1;
  Type("\xA0", kCtrl);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"oneX\xA0 two"}));
}

TEST_F(TextCommandsTest, PageKeysAndEscapeDropTheUndoScrapBeforeMoving) {
  for (int32_t code : {33, 34, 27}) {
    SCOPED_TRACE(code);
    Fresh();
    Build({"one two three"});
    Select(0, 0, 0, 4);
    ASSERT_EQ(TextDeleteRange(story, frame), 0);
    // Makes sure the deletion left something to undo; without it the zero expected after the key
    // would prove nothing.
    ASSERT_NE(record->undo_state, 0);
    Key(code);
    EXPECT_EQ(record->undo_state, 0);
    // An undo after the move restores nothing at the wrong place.
    TextUndo(story, 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"two three"}));
  }
}

TEST_F(TextCommandsTest, TheFormatPainterTakesOnlyEscape) {
  Build({"one"});
  Caret(0, 3);
  Command(kCmdFastFormat);
  EXPECT_EQ(story->format_painter, 1);
  EXPECT_EQ(world->fast_format, 1);
  // Swallowed while the painter is on. The same key is typed after Escape, which shows that the
  // painter was what held it back.
  Type("x");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one"}));
  Key(27);
  EXPECT_EQ(story->format_painter, 0);
  EXPECT_EQ(world->fast_format, 0);
  Type("x");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"onex"}));
}

// Random keys over laid-out text that spans several blocks: the story
// keeps its invariants after every key, and typing at block ends moves
// whole lines between blocks.
TEST_F(TextCommandsTest, RandomKeysKeepTheStorySound) {
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) {
    std::string t;
    // Each paragraph has 14 words whose lengths run twice through 1 to 7, so 56 letters and 14
    // spaces make 70 characters, and the twelve paragraphs start with 840.
    for (int w = 0; w < 14; ++w)
      t += std::string(1 + (i + w) % 7, static_cast<char>('a' + (i + w) % 26)) + " ";
    texts.push_back(t);
  }
  Build(texts);
  // The fixed seed lets a failing run be repeated, and the trace names the step that broke.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  static const int32_t kMoves[] = {37, 38, 39, 40, 35, 36};
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    // Out of 20 draws, 12 type a letter or space, 3 move the caret by key, and one each goes to
    // Enter, Backspace, Delete, placing the caret and a tab. Typing outweighs deleting, so the
    // text tends to grow.
    const int op = pick(20);
    if (op < 12) {
      const char c = pick(5) == 0 ? ' ' : static_cast<char>('a' + pick(26));
      const char one[2] = {c, 0};
      SelectionKeyInput(world, 0, 0, one, 1);
    } else if (op < 13) {
      SelectionKeyInput(world, 68, 0, nullptr, 0);
    } else if (op < 14) {
      SelectionKeyInput(world, 8, pick(4) == 0 ? kCtrl : 0, nullptr, 0);
    } else if (op < 15) {
      SelectionKeyInput(world, 46, pick(4) == 0 ? kAlt : 0, nullptr, 0);
    } else if (op < 18) {
      SelectionKeyInput(world, kMoves[pick(6)], pick(3) == 0 ? kShift : 0, nullptr, 0);
    } else if (op < 19) {
      Caret(pick(SListLength(&story->paras)), pick(40));
    } else {
      SelectionKeyInput(world, 0, 0, "\t", 1);
    }
    const std::string broken = StoryCheck(story);
    // Stops at the first broken step, because later keys would run on a damaged story and hide the
    // cause.
    ASSERT_EQ(broken, "");
  }
  // Proves that the text did reach a second block; otherwise moves of lines between blocks would
  // not have been tried.
  EXPECT_NE(story->block_start[1], nullptr);
}

// --- Typing and commands --------------------------------------------------------------------

TEST_F(TextCommandsTest, TypingOverASelectionTakesTheFormatOfItsFirstCharacter) {
  Build({"bold plain"});
  Select(0, 0, 0, 4);
  Command(77, 1);  // bold
  ASSERT_EQ(FirstRun(Para(0))->style1 & 1, 1);
  // Clears the current style so that bold on the typed "X" can come from the deleted text alone.
  // The selection "ld pl" begins with a bold "l" and ends in plain text, so the first character
  // decides.
  story->style1 = 0;
  Select(0, 2, 0, 7);
  Type("X");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"boXain"}));
  EXPECT_EQ(ParaFindRun(Para(0), 2)->style1 & 1, 1);
}

TEST_F(TextCommandsTest, TypingRefusesCharactersOutsideTheStoryAlphabet) {
  Build({"one"});
  Caret(0, 3);
  Type("ab");
  // Kept to show that a refused key opens no step: the newest step must be the same object
  // afterwards.
  void* step = NewestStep();
  Type("\x80\x93");  // euro sign, curly quote
  EXPECT_EQ(Texts(), (std::vector<std::string>{"oneab"}));
  EXPECT_EQ(NewestStep(), step);
  // Typed text with such a character is refused whole, and its undo takes
  // nothing away.
  Command(kTypingNewStep, reinterpret_cast<intptr_t>("x\x80y"));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"oneab"}));
  // Reaches back to the "ab" typed earlier and leaves "one".
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one"}));
  // Nor does a refused key end a deletion's step.
  Select(0, 0, 0, 1);
  Key(46);
  ASSERT_NE(record->undo_state, 0);
  Type("\x80");
  EXPECT_NE(record->undo_state, 0);
  TextUndo(story, 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one"}));
}

TEST_F(TextCommandsTest, TypingJoinsStepsUpTo199Characters) {
  Build({""});
  // The first step holds 199 characters and the 200th opens a second, which takes the remaining
  // 101. Undo removes those 101 and leaves 199.
  const std::string text(300, 'a');
  for (char c : text) {
    const char one[2] = {c, 0};
    SelectionKeyInput(world, 0, 0, one, 1);
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>{text}));
  EXPECT_STORY_OK(story);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(199, 'a')}));
  EXPECT_STORY_OK(story);
}

TEST_F(TextCommandsTest, SizeDownStopsAtThreePoints) {
  Build({"small"});
  Caret(0, 2);
  std::memset(story->typing_spec, 0, sizeof story->typing_spec);
  GFontSpec spec = StoryFontOf(story, FirstRun(Para(0))->font)->spec;
  // One point less than 3500 would be 2500, below the floor, so the first SizeDown gives 3000 and
  // the second changes nothing. SizeUp then counts from the stored 3000 and gives 4000, not 4500.
  spec.size = 3500;
  std::memcpy(story->typing_spec, &spec, sizeof spec);
  story->typing_pending = 1;
  Run("SizeDown");
  EXPECT_EQ(TypingSize(), 3000);
  Run("SizeDown");
  EXPECT_EQ(TypingSize(), 3000);
  EXPECT_EQ(record->repeat.kind, kRepeatChar);
  Run("SizeUp");
  EXPECT_EQ(TypingSize(), 4000);
}

TEST_F(TextCommandsTest, TheWordCheckReplacesCorrectedWordsAndKeepsWhatEndsThem) {
  record->autocorrect = 1;
  record->capitalise_days = 0;
  record->spell_as_you_type = 0;
  struct Case {
    const char* typed;
    const char* text;
    std::vector<std::string> looked_up;
  };
  // The word is looked up without the punctuation after it, and the punctuation is kept: "teh, "
  // looks up "teh" and becomes "the, ". The lookup takes the whole word, so "xteh" is not
  // corrected for the "teh" inside it.
  const std::vector<Case> cases = {
      {"teh ", "the ", {"teh"}},    {"I dont ", "I don't ", {"I", "dont"}},
      {"teh, ", "the, ", {"teh"}},  {"teh.\t", "the.\t", {"teh"}},
      {"a  ", "a  ", {"a"}},  // a space after a space looks nothing up
      {"xteh ", "xteh ", {"xteh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fresh();
    Build({""});
    g_looked_up.clear();
    Type(c.typed);
    EXPECT_EQ(Texts(), (std::vector<std::string>{c.text}));
    EXPECT_EQ(g_looked_up, c.looked_up);
    EXPECT_EQ(CaretOffset(), static_cast<int>(std::strlen(c.text)));
  }
}

TEST_F(TextCommandsTest, ACorrectionEndsTheTypingStep) {
  record->autocorrect = 1;
  Build({""});
  Type("teh ");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"the "}));
  // "AutoCorrection" stands between the typing before and after it: the
  // step that typed "teh " is gone, and Undo removes only what follows.
  EXPECT_EQ(NewestStep(), nullptr);
  Type("cat");
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"the "}));
}

TEST_F(TextCommandsTest, EnterChecksTheWordBeforeTheParagraphEnd) {
  record->autocorrect = 1;
  Build({""});
  // No space follows the word, so the correction must come from Enter itself.
  Type("teh");
  Key(68);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"the", ""}));
}

TEST_F(TextCommandsTest, ALongReplacementIsNotMade) {
  record->autocorrect = 1;
  // The lookup does find this entry, but 255 characters together with the two commas make 257, and
  // the typed text stays. SetUp assigns the map anew, so the entry does not reach later tests.
  g_corrections["teh"] = std::string(255, 'x');
  Build({""});
  Type("teh,, ");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"teh,, "}));
}

TEST_F(TextCommandsTest, BulletPointTwiceRestoresTextAndIndentsAndUndoes) {
  record->bullet_char = 0xB7;
  Build({"first", "second"});
  Caret(0, 2);
  const int32_t first = Para(0)->first_indent, left = Para(0)->left_indent;
  // Counted so that a tab stop added with the bullet and left behind when it is switched off would
  // show.
  const int32_t tabs = static_cast<int32_t>(SListLength(&Para(0)->tabs));
  Run("BulletPoint");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\xB7\tfirst", "second"}));
  EXPECT_EQ(Para(0)->left_indent, left + Para(0)->tab_interval);
  // The bullet and its tab are two characters put in before the caret, which moves from 2 to 4;
  // switching off brings it back to 2.
  EXPECT_EQ(CaretOffset(), 4);
  Run("BulletPoint");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Para(0)->first_indent, first);
  EXPECT_EQ(Para(0)->left_indent, left);
  EXPECT_EQ(static_cast<int32_t>(SListLength(&Para(0)->tabs)), tabs);
  EXPECT_EQ(CaretOffset(), 2);
  // Undo of one bullet puts text and indent back.
  Select(0, 0, 1, 3);
  Run("BulletPoint");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\xB7\tfirst", "\xB7\tsecond"}));
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Para(0)->left_indent, left);
  EXPECT_EQ(Para(1)->left_indent, left);
  EXPECT_STORY_OK(story);
}

TEST_F(TextCommandsTest, ScrapOnlyCommandsOnlyDropTheScrap) {
  for (int32_t command : {51, 160, 161, 162, 163, 164}) {
    SCOPED_TRACE(command);
    Fresh();
    Build({"one two"});
    Select(0, 0, 0, 4);
    // Removes "one " and leaves its undo pending. The command then has to drop that undo without
    // touching "two" or moving the caret from 1.
    ASSERT_EQ(TextDeleteRange(story, frame), 0);
    Caret(0, 1);
    Command(command);
    EXPECT_EQ(record->undo_state, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"two"}));
    EXPECT_EQ(CaretOffset(), 1);
  }
}

TEST_F(TextCommandsTest, RepeatAppliesTheLastSizeChangeOrBeeps) {
  Build({"one two"});
  // Empties the memory of the last change, so that the first Repeat really has nothing to apply.
  record->repeat = RepeatMemory{};
  Select(0, 0, 0, 3);
  Run("Repeat");  // nothing to repeat
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  const int32_t size = StoryFontOf(story, FirstRun(Para(0))->font)->spec.size;
  Run("SizeUp");
  EXPECT_EQ(StoryFontOf(story, FirstRun(Para(0))->font)->spec.size, size + 1000);
  Select(0, 4, 0, 7);
  Run("Repeat");
  // Offset 5 lies inside "two". Both words began at the same size, so this shows that the change
  // was applied, not whether it is remembered as a step or as a final size.
  EXPECT_EQ(StoryFontOf(story, ParaFindRun(Para(0), 5)->font)->spec.size, size + 1000);
}

TEST_F(TextCommandsTest, IndentsAndSpacingAreParagraphSteps) {
  Build({"one", "two"});
  Caret(0, 1);
  const int32_t left = Para(0)->left_indent;
  Run("IndentRight");
  EXPECT_EQ(Para(0)->left_indent, left + Para(0)->tab_interval);
  // With no selection, the caret's paragraph alone is indented.
  EXPECT_EQ(Para(1)->left_indent, left);
  Run("IndentLeft");
  EXPECT_EQ(Para(0)->left_indent, left);
  Run("DoubleSpace");
  EXPECT_EQ(Para(0)->spacing, 16);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Para(0)->spacing, 0);
}

// --- Fields and breaks ------------------------------------------------------------------

void NineOFive(FieldTime* out) { *out = FieldTime{2024, 1, 5, 9, 5, 7}; }

TEST_F(TextCommandsTest, InsertingTheTimeWithASelectionDeletesNothing) {
  // A fixed clock makes the inserted text predictable. It outlives the test, so the last line puts
  // the default back.
  FieldSetClock(&NineOFive);
  Build({"one two"});
  Select(0, 0, 0, 3);
  Run("InsertTime");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one9:05 AM two"}));
  EXPECT_TRUE(story->sel_start.para == nullptr || Selection()[1] == Selection()[3]);
  Run("InsertUpdatingDate");
  // The updating date is stored as the single character \x02, unlike the time above, which went in
  // as ordinary text.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one9:05 AM\x02 two"}));
  FieldSetClock(nullptr);
}

TEST_F(TextCommandsTest, PageFieldsOnlyInHeadersAndFooters) {
  Build({"page "});
  Caret(0, 5);
  Run("InsertPageNumber");  // a free frame
  EXPECT_EQ(Texts(), (std::vector<std::string>{"page "}));
  PageFrameKind(0);  // the main text
  Run("InsertPageNumber");
  Run("InsertPageCount");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"page "}));
  PageFrameKind(1);  // a header
  Run("InsertPageNumber");
  Run("InsertPageCount");
  // Each field is one character in the story, \x01 for the page number and \x04 for the page
  // count. The refused attempts before it left nothing behind.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"page \x01\x04"}));
}

TEST_F(TextCommandsTest, BreaksWhereTheFrameAllowsThem) {
  Build({"one two"});
  Caret(0, 4);
  PageFrameKind(1);  // a header: neither break
  Run("InsertPageBreak");
  Run("InsertColumnBreak");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  // PageFrameKind marked the old frame as a page frame for good, so the free-frame case needs a
  // new one.
  Fresh();
  Build({"one two"});
  Caret(0, 4);
  Run("InsertPageBreak");  // a free frame: no page break
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one two"}));
  PageFrameKind(0);
  Run("InsertPageBreak");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one ", "two"}));
  // The break belongs to the paragraph before it: 1 marks a page break there, and the paragraph
  // after it has none.
  EXPECT_EQ(Para(0)->break_after, 1);
  EXPECT_EQ(Para(1)->break_after, 0);
}

TEST_F(TextCommandsTest, AColumnBreakMovesTheTextToTheNextColumn) {
  FrameGeometry g;
  g.columns = 2;
  // The fixture's frame is replaced by one with two columns. Story, current frame and active frame
  // must all follow it, or the helpers and the command would work on the old one.
  frame = NewFrame(g);
  ASSERT_NE(frame, nullptr);
  story = FrameStory(frame);
  story->current_frame = frame;
  world->active = frame;
  Build({"one two"});
  Caret(0, 4);
  Run("InsertColumnBreak");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"one ", "two"}));
  // A column break is 3 here, where a page break is 1.
  EXPECT_EQ(Para(0)->break_after, 3);
  // The first column ends after the break: its last line keeps the rest of
  // the column's height as space left.
  EXPECT_GT(LineOf(Para(0)->lines.tailpred)->space_left, 0);
}

}  // namespace
}  // namespace scrivane::testing
