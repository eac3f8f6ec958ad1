#include "wordproc/dialogs/spell_check.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/memory.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// Piece codes of the tokenizer that the walk acts on.
constexpr int kPieceNone = 2;
constexpr int kPieceError = 4;
constexpr int kPieceDouble = 5;
constexpr int kPieceUnknown = 10;
constexpr int kPieceUnknown2 = 11;
constexpr int kPieceSkipped = 17;
constexpr int kPieceUnknown3 = 22;
constexpr int kPieceUnknown4 = 23;
// Results of QMSPELL_tokmake.
constexpr int kTokComplete = 1;
constexpr int kTokNothing = 3;
constexpr int kTokError = 4;
// Stepping results.
constexpr int32_t kStepEnd = 0;
constexpr int32_t kStepSameLine = 1;
constexpr int32_t kStepNewPara = 2;
// Tokens of this many characters or fewer (blanks and delimiter included) are not looked at.
constexpr int32_t kShortToken = 2;
constexpr int32_t kPieceBufferSize = 256;
constexpr char kStatusChecking[] = "Spell checking document...";
constexpr char kDoubleQuestion[] = "Delete double word:\n'%s'?";

// The walk's state, kept between calls for the one check of the process.
struct ScanState {
  FindPosition pos{};    // the last character read (or, pending, the next one)
  bool pending = false;  // pos holds a character not read yet
  int32_t count = 0;     // characters read for the current token
  bool started = false;
  int last_token = 0;     // the tokenizer's last answer
  int32_t last_step = 0;  // the last stepping result
  TextPosition token_start{};
  bool found = false;
  char pieces[kPieceBufferSize] = {};
} g_scan;

// The story whose lines the check holds from one stop to the next, so that
// the walks of a stop take the places the last stop checked while no record
// of the text changed. The check lets them go before it edits.
TextStory* g_held = nullptr;
void HoldLines(TextStory* s) {
  if (g_held == s) return;
  if (g_held) TextLinesHold(g_held, 0);
  TextLinesHold(s, 1);
  g_held = s;
}
void LetLinesGo() {
  if (!g_held) return;
  TextLinesHold(g_held, 0);
  g_held = nullptr;
}

// What a story holds for the check: its block and the "limited to the selection" flag.
struct CheckSlot {
  SpellCheckData* block = nullptr;
  uint16_t limited = 0;
};
std::unordered_map<TextStory*, CheckSlot>& Slots() {
  static std::unordered_map<TextStory*, CheckSlot> slots;
  return slots;
}
CheckSlot& SlotOf(TextStory* story) { return Slots()[story]; }

// The pairs of "Replace All" of this check.
struct ReplacePair {
  SListNode node;
  char word[kSpellWordSize];
  char replacement[kSpellWordSize];
};
SList& ReplaceAllList() {
  static SList list = [] {
    SList l;
    SListNew(&l);
    return l;
  }();
  return list;
}
void ReplaceAllClear() {
  while (void* node = SListRemHead(&ReplaceAllList())) _MemDelete(&node, sizeof(ReplacePair));
}

void Busy(TextStory* s, bool on) { SpellBusy(s->document, on); }
void StatusText(const char* text) {
  if (SpellGetHostCalls().status_text) SpellGetHostCalls().status_text(text);
}
void StatusIdle() {
  if (SpellGetHostCalls().status_idle) SpellGetHostCalls().status_idle();
}
void UpdateWindow(DocRecord* doc) {
  if (SpellGetHostCalls().update_window) SpellGetHostCalls().update_window(doc);
}

// The character the tokenizer is given for a text character.
int Mapped(uint8_t c) {
  if (c == 0xA3) return '$';
  if (c == 0xAB || c == 0xBB || c == 5 || c == 6 || c == 0xA0) return ' ';
  if (c < 0x80) return c;
  char one[2] = {static_cast<char>(c), 0};
  SpellToSpellerChars(one, one);
  return static_cast<uint8_t>(one[0]);
}
bool Blank(uint8_t c) { return c == ' ' || c == '\t' || c == 5 || c == 6; }

// Moves a position off the end of a line onto the next line of its paragraph.
void Normalize(FindPosition* at) {
  while (at->offset >= at->line->length) {
    SListNode* next = SListNext(at->line);
    if (!next) return;
    at->line = LineOf(next);
    at->offset = 0;
  }
  at->pointer = at->line->start + at->offset;
}
bool HasChar(FindPosition* at) {
  Normalize(at);
  return at->offset < at->line->length;
}
// Steps to the next character of the story: 1 in the same paragraph, 2 in a
// later one, 0 at the end.
int32_t Step(FindPosition* at, TextStory* s) {
  // Within a line the next character is the one after.
  if (at->offset + 1 < at->line->length) {
    ++at->offset;
    at->pointer = at->line->start + at->offset;
    return kStepSameLine;
  }
  int32_t answer = kStepSameLine;
  for (;;) {
    const int32_t r = TextStepLine(at, s, 0);
    if (r == kStepEnd) return kStepEnd;
    if (r == kStepNewPara) answer = kStepNewPara;
    if (HasChar(at)) return answer;
  }
}
TextPosition PositionOf(const FindPosition& at) {
  return {at.para, at.line, static_cast<uint16_t>(at.offset)};
}
FindPosition FindOf(const TextPosition& at) {
  FindPosition f{at.line, at.para, at.line ? at.line->start + at.offset : nullptr, at.offset};
  return f;
}

// The position n characters after start in its paragraph: an offset that
// reaches its line's length moves on to the next line, except on the last.
TextPosition Advance(TextPosition at, int32_t n) {
  int32_t offset = at.offset + n;
  TextLine* line = at.line;
  while (offset >= line->length) {
    SListNode* next = SListNext(line);
    if (!next) break;
    offset -= line->length;
    line = LineOf(next);
  }
  return {at.para, line, static_cast<uint16_t>(std::min<int32_t>(offset, line->length))};
}
bool SamePlace(TextPosition a, TextPosition b) {
  FindPosition fa = FindOf(a), fb = FindOf(b);
  Normalize(&fa);
  Normalize(&fb);
  return fa.line == fb.line && fa.offset == fb.offset;
}

void SelectRange(TextStory* s, TextPosition start, TextPosition end) {
  s->sel_start = s->sel_anchor = start;
  s->sel_end = end;
}

// Reads one token into the tokenizer: the scan moves over the blanks before
// it, its characters and the delimiter that ends it.
void ReadToken(TextStory* s) {
  ScanState& st = g_scan;
  TOKEN* token = &Speller().token;
  st.token_start = PositionOf(st.pos);
  st.count = 0;
  st.started = false;
  for (bool first = true;; first = false) {
    if (!first) {
      st.last_step = Step(&st.pos, s);
      if (st.last_step != kStepSameLine) {
        st.last_token = QMSPELL_tokmake(' ', 0, token);
        ++st.count;
        st.pending = st.last_step == kStepNewPara;
        return;
      }
    }
    const uint8_t c = st.pos.line->start[st.pos.offset];
    if (!st.started && !Blank(c)) {
      st.started = true;
      st.token_start = PositionOf(st.pos);
    }
    ++st.count;
    if (!st.started) continue;
    st.last_token = QMSPELL_tokmake(Mapped(c), 0, token);
    if (st.last_token == kTokComplete || st.last_token == kTokError) return;
  }
}

// The position one character before at in its paragraph, or at itself at
// the paragraph's start.
TextPosition Back(TextPosition at) {
  if (at.offset > 0) return {at.para, at.line, static_cast<uint16_t>(at.offset - 1)};
  for (SListNode* prev = at.line->node.pred; prev && prev->pred; prev = prev->pred) {
    TextLine* line = LineOf(prev);
    if (line->length > 0) return {at.para, line, static_cast<uint16_t>(line->length - 1)};
  }
  return at;
}

// Asks about a word written twice; "yes" deletes the second one with the
// blank before it and without the punctuation after it, so that neither two
// blanks nor a blank before that punctuation remain.
void AskDouble(char* word, int32_t mode, TextStory* s, Object* frame) {
  ScanState& st = g_scan;
  TOKEN* token = &Speller().token;
  const TextPosition start = Advance(st.token_start, QMSPELL_tokspos(token));
  // The punctuation that follows the repeated word stays in the text.
  TextPosition end = Advance(st.token_start, QMSPELL_tokepos(token));
  for (TextPosition before = Back(end); !SamePlace(end, start) && !SamePlace(before, end) &&
                                        std::strchr(".,;:!?\"')", before.line->start[before.offset]);
       before = Back(end))
    end = before;
  SelectRange(s, start, end);
  SpellShowFoundWord(word, s);
  st.found = true;
  StatusIdle();
  char question[kSpellWordSize + sizeof kDoubleQuestion];
  std::snprintf(question, sizeof question, kDoubleQuestion, word);
  const auto& calls = SpellGetHostCalls();
  const int32_t answer = calls.choice ? calls.choice(question, "yes", "no", s->document) : 2;
  if (answer == 1) {
    LetLinesGo();
    const TextPosition before = Back(start);
    if (!SamePlace(before, start) && Blank(before.line->start[before.offset]))
      s->sel_start = s->sel_anchor = before;
    TextReplaceRange("", kReplaceSelectionPlain, s, frame);
    TextChainInvalidate(s, frame, 0);
    // The scan goes on at the text that followed the deleted word.
    st.pos = FindOf({s->caret.para, s->caret.line, s->caret.offset});
    st.pending = true;
    st.last_step = kStepSameLine;
  }
  if (mode != kWalkTyped) StatusText(kStatusChecking);
}

// The pieces of the current token: 1 when the walk stops on an unknown one.
int32_t Pieces(char* word, int32_t mode, TextStory* s, Object* frame) {
  ScanState& st = g_scan;
  TOKEN* token = &Speller().token;
  for (;;) {
    const int code = QMSPELL_tokdesc(token);
    if (code == kPieceNone) return 0;
    if (code == kPieceError) {
      QMSPELL_tokinit(token, 2);
      return 0;
    }
    if (st.count <= kShortToken) continue;
    if (code == kPieceDouble) {
      AskDouble(word, mode, s, frame);
      continue;
    }
    if (code != kPieceUnknown && code != kPieceUnknown2 && code != kPieceSkipped && code != kPieceUnknown3 &&
        code != kPieceUnknown4)
      continue;
    // Showing the word only selects and draws: the walk to it takes the
    // lines the walk to the old selection checked. A stop of the dialog's
    // check keeps them held until the next stop.
    HoldLines(s);
    TextTrackSelection(s, frame, 2, 0);
    SelectRange(s, Advance(st.token_start, QMSPELL_tokspos(token)),
                Advance(st.token_start, QMSPELL_tokepos(token)));
    SpellShowFoundWord(word, s);
    st.found = true;
    if (code == kPieceSkipped) QMSPELL_tokskip(token);
    if (mode != kWalkTyped) {
      Busy(s, false);
      StatusIdle();
      return 1;
    }
    LetLinesGo();
    if (SpellGetHostCalls().alert) SpellGetHostCalls().alert(s->document);
  }
}

// The token loop from its piece step (resume) or from the next token.
int32_t Walk(char* word, int32_t mode, TextStory* s, Object* frame, bool resume) {
  ScanState& st = g_scan;
  TOKEN* token = &Speller().token;
  for (;;) {
    if (!resume) {
      int32_t moved = kStepSameLine;
      if (st.pending) {
        st.pending = false;
        if (!HasChar(&st.pos)) moved = Step(&st.pos, s);
      } else {
        moved = Step(&st.pos, s);
      }
      if (moved == kStepEnd) break;
      // A word at a paragraph's start is never the double of the last one.
      if (moved == kStepNewPara) QMSPELL_tokinit(token, 0);
      ReadToken(s);
    }
    resume = false;
    if (st.last_token != kTokNothing && Pieces(word, mode, s, frame)) return 1;
    if (st.last_step == kStepEnd || mode == kWalkTyped) break;
    if (st.last_step == kStepNewPara) QMSPELL_tokinit(token, 0);
  }
  if (mode != kWalkTyped) Busy(s, false);
  if (mode != kWalkTyped || st.found) TextTrackSelection(s, frame, 2, 0);
  if (mode == kWalkTyped) {
    if (st.found) TextCaretWordRight(s, frame, 0, 0);
    return 0;
  }
  StatusIdle();
  QMSPELL_memfree();
  TextCaretToStoryEnd(s, frame);
  LetLinesGo();
  UpdateWindow(s->document);
  SpellReport(kSpellErrEndOfText, s->document);
  return 0;
}

// Mode 1: the unknown pieces of the buffer's text; 0 when there are none.
int32_t CountUnknown(char* text) {
  ScanState& st = g_scan;
  TOKEN* token = &Speller().token;
  int result = 0;
  for (size_t i = 0;; ++i) {
    result = QMSPELL_tokmake(Mapped(static_cast<uint8_t>(text[i])), 0, token);
    if (result == kTokComplete || result == kTokNothing || result == kTokError || text[i] == 0) break;
  }
  if (result != kTokComplete) return 0;
  int32_t unknown = 0;
  for (int code = QMSPELL_tokdesc(token); code != kPieceNone && code != kPieceError;
       code = QMSPELL_tokdesc(token)) {
    if (code == kPieceUnknown || code == kPieceUnknown2) {
      ++unknown;
      const int start = QMSPELL_tokspos(token), end = QMSPELL_tokepos(token);
      if (end - start < kPieceBufferSize && end >= start) {
        std::memcpy(st.pieces, token->text + start, static_cast<size_t>(std::min(end - start, 79)));
        st.pieces[std::min(end - start, 79)] = 0;
      }
    } else if (code == kPieceSkipped) {
      ++unknown;
      QMSPELL_tokskip(token);
    }
  }
  return unknown;
}

TextStory* StoryOf(DocWorld* world, Object** frame) {
  TextStory* s = DialogTextStory(world, frame);
  if (s && frame && *frame) s->current_frame = *frame;
  return s;
}

}  // namespace

int32_t SpellCheckRun(char* word, int32_t mode, TextStory* story, Object* frame) {
  TextStory* s = story;
  ScanState& st = g_scan;
  if (mode != kWalkTyped) {
    StatusText(kStatusChecking);
    TextHideSelection(nullptr, s, frame);
  }
  if (mode == kWalkLearn) {
    SpellLearnWord(word, &Speller().user, Speller().ignored, s->document);
    mode = kWalkContinue;
  }
  if (mode == kWalkContinue) {
    if (SlotOf(s).limited) return 0;
    Busy(s, true);
    return Walk(word, mode, s, frame, true);
  }
  LetLinesGo();
  st.found = false;
  st.pos = FindOf({s->caret.para, s->caret.line, s->caret.offset});
  st.pending = true;
  st.last_step = kStepSameLine;
  if (mode == kWalkText) {
    const int32_t unknown = CountUnknown(word);
    StatusIdle();
    if (unknown == 0) {
      QMSPELL_memfree();
      return 0;
    }
    TextTrackSelection(s, frame, 2, 0);
    QMSPELL_tokinit(&Speller().token, 0);
    return SpellCheckRun(word, kWalkFromCaret, s, frame);
  }
  if (mode == kWalkFromCaret) {
    Busy(s, true);
    uint8_t before = TextCharAtCaret(-1, s);
    if (s->caret.offset == 0) {
      SListNode* prev = s->caret.line ? s->caret.line->node.pred : nullptr;
      before = prev && prev->pred && LineOf(prev)->length > 0 ? LineOf(prev)->start[LineOf(prev)->length - 1]
                                                              : ' ';
    }
    if (before != ' ' && before != '\t') TextCaretWordLeft(s, frame);
    st.pos = FindOf({s->caret.para, s->caret.line, s->caret.offset});
  } else if (mode == kWalkTyped) {
    st.pos = FindOf(s->sel_start.para ? s->sel_start
                                      : TextPosition{s->caret.para, s->caret.line, s->caret.offset});
  }
  st.token_start = PositionOf(st.pos);
  return Walk(word, mode, s, frame, false);
}

void SpellCheckTyped(const char* word, int32_t mode, TextStory* story, Object* frame) {
  char buffer[kSpellWordSize] = {};
  if (word) std::snprintf(buffer, sizeof buffer, "%s", word);
  SpellCheckRun(buffer, mode, story, frame);
}

void SpellShowFoundWord(char* word, TextStory* story) {
  TextStory* s = story;
  word[0] = 0;
  TextGetSelection(word, kSpellWordSize, 0, kSelectionRaw, s);
  word[kSpellWordSize - 1] = 0;
  const size_t n = std::strlen(word);
  if (n > 0 && word[n - 1] == ' ') word[n - 1] = 0;
  Object* frame = s->current_frame;
  const TextPosition start = s->sel_start, end = s->sel_end;
  if (frame) TextSetCaretAt(end.para, end.line, end.offset, 0, s, frame);
  s->caret.para = end.para;
  s->caret.line = end.line;
  s->caret.offset = end.offset;
  TextCaretRefresh(s);
  SelectRange(s, start, end);
  if (frame) {
    if (start.line != end.line)
      TextChainInvalidate(s, frame, 0);
    else
      TextDrawCaret(s, frame);
  }
  UpdateWindow(s->document);
  TextCaretReveal(s);
  UpdateWindow(s->document);
}

void SpellReplaceSelection(DocWorld* world, TextStory* story, Object* frame, const char* replacement) {
  TextStory* s = story;
  Busy(s, true);
  if (!SpellSelectionEmpty(s)) {
    LetLinesGo();
    TextReplaceRange(replacement, kReplaceSelectionPlain, s, frame);
    TextChainInvalidate(s, frame, 0);
    QMSPELL_tokinit(&Speller().token, 1);
    const TextPosition behind =
        SpellSelectionEmpty(s) ? TextPosition{s->caret.para, s->caret.line, s->caret.offset} : s->sel_end;
    g_scan.pos = FindOf(behind);
    g_scan.pending = false;
    g_scan.last_step = kStepSameLine;
  }
  Busy(s, false);
  ReportChange(world);
}

int32_t SpellCheckReplaceSelection(DocWorld* world, void*, const char* replacement) {
  Object* frame = nullptr;
  TextStory* s = StoryOf(world, &frame);
  if (!s) return 1;
  SpellReplaceSelection(world, s, frame, replacement);
  return 0;
}

int32_t SpellCheckDataGet(DocWorld* world, SpellCheckData** out) {
  *out = nullptr;
  Object* frame = nullptr;
  TextStory* s = StoryOf(world, &frame);
  if (!s || !s->document) return 1;
  CheckSlot& slot = SlotOf(s);
  if (slot.block) return 1;
  LetLinesGo();
  DocRecord* doc = s->document;
  ReplaceAllClear();
  if (!scrivane::SpellerOpen(kSpellerFull, doc)) return 1;
  char word[kSpellWordSize] = {};
  slot.limited = 0;
  const bool selection = !SpellSelectionEmpty(s);
  int32_t found = 0;
  if (!selection) {
    found = SpellCheckRun(word, kWalkFromCaret, s, frame);
  } else {
    TextTrackSelection(s, frame, 2, 2);
    UpdateWindow(doc);
    TextSelectWord(0, s, frame);
    if (!SpellSelectionEmpty(s)) {
      TextGetSelection(word, kSpellWordSize, 0, kSelectionRaw, s);
      word[kSpellWordSize - 1] = 0;
      const size_t n = std::strlen(word);
      if (n > 0 && word[n - 1] == ' ') {
        word[n - 1] = 0;
        if (s->sel_end.offset != 0) {
          --s->sel_end.offset;
          TextSaveSelection(s);
          TextSetCaretAt(s->sel_end.para, s->sel_end.line, s->sel_end.offset, 0, s, frame);
        }
      }
    }
    slot.limited = 1;
    found = word[0] ? SpellCheckRun(word, kWalkText, s, frame) : 0;
  }
  if (!found) {
    LetLinesGo();
    scrivane::SpellerClose(kSpellerFull, doc);
    return 1;
  }
  void* memory = nullptr;
  if (_MemNew(&memory, sizeof(SpellCheckData)) != 0 || !memory) {
    LetLinesGo();
    scrivane::SpellerClose(kSpellerFull, doc);
    return 1;
  }
  auto* block = static_cast<SpellCheckData*>(memory);
  std::memset(block, 0, sizeof *block);
  SList* list = SpellSuggestionList(s);
  SListFreeNodes(list);
  block->suggestions = list;
  std::snprintf(block->word, sizeof block->word, "%s", word);
  block->make_suggestions = SpellDoc(doc)->make_suggestions;
  if (block->make_suggestions) SpellMakeSuggestions(block->word, &Speller().user, Speller().ignored, s);
  slot.block = block;
  *out = block;
  return 0;
}

int32_t SpellCheckDataApply(DocWorld* world, SpellCheckData* block) {
  TextStory* s = StoryOf(world, nullptr);
  if (!s || !block) return 1;
  ReportChange(world);
  CheckSlot& slot = SlotOf(s);
  if (slot.block && slot.block != block) *slot.block = *block;
  DocRecord* doc = s->document;
  SpellDoc(doc)->make_suggestions = block->make_suggestions;
  if (AppPrefs* prefs = SpellGetHostCalls().app_prefs ? SpellGetHostCalls().app_prefs() : nullptr)
    prefs->bytes_r[9] = block->make_suggestions;
  if (SpellGetHostCalls().prefs_touch) SpellGetHostCalls().prefs_touch();
  return 0;
}

int32_t SpellCheckDataFree(DocWorld* world, SpellCheckData*) {
  TextStory* s = StoryOf(world, nullptr);
  if (!s) return 1;
  auto it = Slots().find(s);
  if (it == Slots().end() || !it->second.block) return 1;
  LetLinesGo();
  void* memory = it->second.block;
  _MemDelete(&memory, sizeof(SpellCheckData));
  Slots().erase(it);
  SListFreeNodes(SpellSuggestionList(s));
  scrivane::SpellerClose(kSpellerFull, s->document);
  ReplaceAllClear();
  return 0;
}

int32_t SpellCheckContinue(DocWorld* world, SpellContinuePair* pair, int32_t mode) {
  Object* frame = nullptr;
  TextStory* s = StoryOf(world, &frame);
  if (!s) return 1;
  for (int32_t walk = mode;; walk = kWalkContinue) {
    if (!SpellCheckRun(pair->word, walk, s, frame)) {
      pair->end = 1;
      return 0;
    }
    pair->end = 0;
    const ReplacePair* covered = nullptr;
    for (SListNode* n = SListFirst(&ReplaceAllList()); n && !covered; n = SListNext(n)) {
      const auto* p = reinterpret_cast<const ReplacePair*>(n);
      if (strcasecmp(p->word, pair->word) == 0) covered = p;
    }
    if (!covered) return 0;
    char replacement[kSpellWordSize];
    std::memcpy(replacement, covered->replacement, sizeof replacement);
    SpellCheckReplaceSelection(world, nullptr, replacement);
  }
}

namespace {
// Continues and answers 952 with an emptied word once the text is exhausted.
int32_t ContinueOrEnd(DocWorld* world, char* word, int32_t mode) {
  SpellContinuePair pair{word, 0};
  if (SpellCheckContinue(world, &pair, mode) != 0) return 1;
  if (!pair.end) return 0;
  word[0] = 0;
  return kSpellTextExhausted;
}
}  // namespace

int32_t SpellCheckReplace(DocWorld* world, int32_t mode, char* word, const char* replacement) {
  if (!StoryOf(world, nullptr)) return 1;
  ReportChange(world);
  char kept[kSpellWordSize];
  std::snprintf(kept, sizeof kept, "%s", replacement ? replacement : "");
  SpellCheckReplaceSelection(world, nullptr, kept);
  if (mode == kReplaceAll) {
    void* memory = nullptr;
    if (_MemNew(&memory, sizeof(ReplacePair)) == 0 && memory) {
      auto* p = static_cast<ReplacePair*>(memory);
      std::memset(p, 0, sizeof *p);
      std::snprintf(p->word, sizeof p->word, "%s", word);
      std::snprintf(p->replacement, sizeof p->replacement, "%s", kept);
      SListAddBefore(p, &ReplaceAllList().tail);
    }
  }
  return ContinueOrEnd(world, word, kWalkContinue);
}

int32_t SpellCheckIgnore(DocWorld* world, int32_t mode, char* word) {
  TextStory* s = StoryOf(world, nullptr);
  if (!s) return 1;
  if (mode == kIgnoreAll) SpellIgnoreAllWord(word, nullptr, &Speller().user, Speller().ignored, s);
  return ContinueOrEnd(world, word, kWalkContinue);
}

int32_t SpellCheckLearn(DocWorld* world, char* word) {
  if (!StoryOf(world, nullptr)) return 1;
  ReportChange(world);
  return ContinueOrEnd(world, word, kWalkLearn);
}

int32_t SpellCheckSuggest(DocWorld* world, SList*, const char* word) {
  TextStory* s = StoryOf(world, nullptr);
  if (!s) return 1;
  SpellMakeSuggestions(word, &Speller().user, Speller().ignored, s);
  return 0;
}

}  // namespace scrivane
