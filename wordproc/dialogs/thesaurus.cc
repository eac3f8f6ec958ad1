#include "wordproc/dialogs/thesaurus.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "core/memory.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

constexpr uint32_t kNotFoundMessage = 276;
// The library writes each meaning line into a buffer of the caller's (its
// namer's record and the shown word: 400 bytes at most).
constexpr size_t kMeaningLine = 400;
// Synonym groups of a meaning: the library hands back one list per group.
constexpr int kSynonymGroups = 5;

// The thesaurus's own lexicon file while the thesaurus is open. Its words
// hold the thesaurus's phrases, so it is opened off the search path: the
// speller never verifies or suggests from it. Without one, the main lexicon
// is asked for its thesaurus.
LEX* g_thesaurus_lexicon = nullptr;

LEX* ThesaurusLexiconOpen() {
  char path[kSpellPathMax + 1];
  if (!g_thesaurus_lexicon && SpellFilePath(kSpellThesaurus, path) && std::filesystem::exists(path))
    g_thesaurus_lexicon = QMSPELL_lexopen(0, 0, path, 0);
  return g_thesaurus_lexicon ? g_thesaurus_lexicon : Speller().lexicon;
}

void ThesaurusLexiconClose() {
  if (g_thesaurus_lexicon) QMSPELL_lexclose(g_thesaurus_lexicon);
  g_thesaurus_lexicon = nullptr;
}

// The language's thesaurus routines, by speller language code.
void SetThesaurusLanguage(int32_t language) {
  switch (language) {
    case 2:
    case 14:
      QMSPELL_grmsetths();
      break;
    case 3:
    case 13:
      QMSPELL_frnsetths();
      break;
    case 4:
      QMSPELL_spnsetths();
      break;
    case 5:
      QMSPELL_itlsetths();
      break;
    case 6:
      QMSPELL_brtsetths();
      break;
    case 7:
      QMSPELL_swdsetths();
      break;
    case 8:
      QMSPELL_dansetths();
      break;
    case 9:
    case 15:
      QMSPELL_nrwsetths();
      break;
    case 10:
      QMSPELL_dutsetths();
      break;
    default:
      QMSPELL_engsetths();
      break;
  }
}

// The story's own copy of the dialog's block, and whether the run is open.
struct ThesaurusSlot {
  ThesaurusData* block = nullptr;
  ThesaurusData copy{};
};
std::unordered_map<TextStory*, ThesaurusSlot>& Slots() {
  static std::unordered_map<TextStory*, ThesaurusSlot> slots;
  return slots;
}

// Fills a string list with texts from the library in order, as freeing it
// and appending each would, but through the nodes it already has: a look-up
// refills the meaning and synonym lists, and a node takes the new text in
// its text block, grown where it is too small.
class ListRefill {
 public:
  explicit ListRefill(SList* list) : list_(list), next_(SListFirst(list)) {}
  ListRefill(const ListRefill&) = delete;
  ListRefill& operator=(const ListRefill&) = delete;
  ~ListRefill() {
    // The nodes not taken go, as a fresh list would not have them.
    while (next_) {
      auto* node = reinterpret_cast<StringNode*>(next_);
      next_ = SListNext(next_);
      SListRemove(node);
      if (node->text) {
        void* text = node->text;
        _MemFree(&text);
      }
      void* block = node;
      _MemDelete(&block, sizeof(StringNode));
    }
  }
  void Add(const char* library_text) {
    if (!next_) {
      SpellListAppend(list_, library_text);
      return;
    }
    char text[kSpellTextMax + 1] = {};
    const size_t length = strnlen(library_text, kSpellTextMax);
    std::memcpy(text, library_text, length);
    SpellFromSpellerChars(text, text);
    auto* node = reinterpret_cast<StringNode*>(next_);
    if (node->text && _MemSize(node->text) >= length + 1) {
      std::memcpy(node->text, text, length + 1);
      next_ = SListNext(next_);
      return;
    }
    // A text that does not fit grows the node's text block; where that
    // fails, the node goes, as a fresh node for the text would.
    void* grown = node->text;
    if (grown && _MemRealloc(&grown, static_cast<uint32_t>(length + 1)) == 0) {
      node->text = static_cast<char*>(grown);
      std::memcpy(node->text, text, length + 1);
      next_ = SListNext(next_);
      return;
    }
    SListNode* const after = SListNext(next_);
    StringNode* const fresh = grown ? nullptr : StringNodeNew(text);
    if (fresh) SListAddBefore(fresh, node);
    SListRemove(node);
    if (node->text) {
      void* old = node->text;
      _MemFree(&old);
    }
    void* block = node;
    _MemDelete(&block, sizeof(StringNode));
    next_ = after;
  }

 private:
  SList* list_;
  SListNode* next_;
};

}  // namespace

int32_t ThesaurusListFill(SList* list, char** array, int32_t count) {
  ListRefill fill(list);
  for (int32_t i = 0; i < count && array && array[i]; ++i) fill.Add(array[i]);
  return 1;
}

void ThesaurusMeaning(DocRecord* doc, int32_t meaning, char* info) {
  SpellBusy(doc, true);
  {
    ListRefill synonyms(&SpellDoc(doc)->synonyms);
    if (meaning != 0) {
      char** groups[kSynonymGroups] = {};
      const char* text = QMSPELL_thesinfo(meaning, groups);
      // The synonym list shows every group's words, the first group first.
      bool any = false;
      for (char** group : groups) any = any || (group && group[0]);
      if (text && any) {
        const size_t length = strnlen(text, kThesaurusText - 1);
        std::memcpy(info, text, length);
        info[length] = 0;
        SpellFromSpellerChars(info, info);
        int32_t room = kThesaurusSynonymsMax;
        for (char** group : groups) {
          for (int32_t i = 0; group && group[i] && room > 0; ++i, --room) synonyms.Add(group[i]);
        }
      }
    }
  }
  SpellBusy(doc, false);
}

void ThesaurusLookup(DocRecord* doc, const char* word, int32_t meaning, char* info) {
  SpellBusy(doc, true);
  char converted[kThesaurusWordMax + 1] = {};
  std::memcpy(converted, word, strnlen(word, kThesaurusWordMax));
  SpellToSpellerChars(converted, converted);
  static char buffers[kThesaurusMeaningsMax][kMeaningLine];
  char* lines[kThesaurusMeaningsMax];
  for (int32_t i = 0; i < kThesaurusMeaningsMax; ++i) {
    buffers[i][0] = 0;
    lines[i] = buffers[i];
  }
  const int count = QMSPELL_thesword(converted, 1, kThesaurusMeaningsMax, lines);
  // The meaning list holds this look-up's meanings alone, none when it found none.
  ThesaurusListFill(&SpellDoc(doc)->meanings, lines, count > 0 ? count : 0);
  if (count <= 0) {
    std::snprintf(info, kThesaurusText, "%s", DialogProgramText(kNotFoundMessage));
    meaning = 0;
  }
  ThesaurusMeaning(doc, meaning, info);
  SpellBusy(doc, false);
}

int32_t ThesaurusHistoryAdd(DocRecord*, SList* list, const char* word) {
  for (SListNode* n = SListFirst(list); n; n = SListNext(n))
    if (std::strcmp(reinterpret_cast<StringNode*>(n)->text, word) == 0) return 0;
  if (StringNode* node = StringNodeNew(word)) SListAddAfter(node, list);
  return 0;
}

int32_t ThesaurusDataGet(DocWorld* world, ThesaurusData** out) {
  *out = nullptr;
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s || !s->document) return 1;
  ThesaurusSlot& slot = Slots()[s];
  if (slot.block) return 1;
  DocRecord* doc = s->document;
  if (SpellLock() != 0) {
    SpellReport(kSpellErrInUse, doc);
    Slots().erase(s);
    return kSpellErrInUse;
  }
  QMSPELL_FreeSpeller();
  if (!scrivane::SpellerOpen(kSpellerFull, doc)) {
    SpellReport(kSpellErrThesaurusInit, doc);
    Slots().erase(s);
    return kSpellErrThesaurusInit;
  }
  if (QMSPELL_thesopen(ThesaurusLexiconOpen()) != 1) {
    SpellReport(kSpellErrThesaurusOpen, doc);
    ThesaurusLexiconClose();
    scrivane::SpellerClose(kSpellerFull, doc);
    Slots().erase(s);
    return kSpellErrThesaurusOpen;
  }
  SetThesaurusLanguage(SpellDoc(doc)->language);
  void* memory = nullptr;
  void* history = nullptr;
  if (_MemNew(&memory, sizeof(ThesaurusData)) != 0 || !memory || _MemNew(&history, sizeof(SList)) != 0 ||
      !history) {
    if (memory) _MemDelete(&memory, sizeof(ThesaurusData));
    QMSPELL_thesclose();
    ThesaurusLexiconClose();
    scrivane::SpellerClose(kSpellerFull, doc);
    Slots().erase(s);
    return 1;
  }
  auto* block = static_cast<ThesaurusData*>(memory);
  std::memset(block, 0, sizeof *block);
  block->history = static_cast<SList*>(history);
  SListNew(block->history);
  block->synonyms = &SpellDoc(doc)->synonyms;
  block->meanings = &SpellDoc(doc)->meanings;
  block->meaning = 1;
  // Without a selection the word at the caret is the selected word.
  if (SpellSelectionEmpty(s) && s->caret.line) TextSelectWord(1, s, frame);
  TextGetSelection(block->word, kThesaurusText, 1, kSelectionRaw, s);
  block->word[kThesaurusText - 1] = 0;
  for (size_t n = std::strlen(block->word); n > 0 && block->word[n - 1] == ' ';) block->word[--n] = 0;
  slot.block = block;
  *out = block;
  return 0;
}

int32_t ThesaurusDataApply(DocWorld* world, ThesaurusData* block) {
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s || !block) return 1;
  ThesaurusData& copy = Slots()[s].copy;
  copy.synonyms = block->synonyms;
  copy.meanings = block->meanings;
  copy.history = block->history;
  copy.meaning = block->meaning;
  std::memcpy(copy.word, block->word, sizeof copy.word);
  std::memcpy(copy.info, block->info, sizeof copy.info);
  return 0;
}

int32_t ThesaurusDataLookup(DocWorld* world, const char* word, ThesaurusData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc || !block) return 0;
  ThesaurusLookup(doc, word, block->meaning, block->info);
  return 0;
}

int32_t ThesaurusDataFree(DocWorld* world, ThesaurusData*) {
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s) return 1;
  auto it = Slots().find(s);
  if (it == Slots().end() || !it->second.block) return 1;
  ThesaurusData* block = it->second.block;
  Slots().erase(it);
  SListFreeNodes(block->history);
  void* history = block->history;
  _MemDelete(&history, sizeof(SList));
  void* memory = block;
  _MemDelete(&memory, sizeof(ThesaurusData));
  QMSPELL_thesclose();
  ThesaurusLexiconClose();
  scrivane::SpellerClose(kSpellerFull, s->document);
  SListFreeNodes(&SpellDoc(s->document)->meanings);
  SListFreeNodes(&SpellDoc(s->document)->synonyms);
  return 0;
}

}  // namespace scrivane
