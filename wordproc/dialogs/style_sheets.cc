/*
 * Runs the style sheet dialog on a working copy of the document's styles. StyleSheetDataGet makes
 * the copy and three lists of names, the edit calls change both together, StyleSheetDataApply puts
 * the copy back into the document and tells the text frames, and StyleSheetDataFree drops it.
 * Callers pass positions in the working list, counted from 1, while styles refer to one another by
 * number. StyleSetFollowing, StyleSetAppliesTo and StyleBaseOn act on the edited style in the
 * story's dialog state, so StyleSelect has to come first. Marks carry the edits over to the apply
 * step.
 */
#include "wordproc/dialogs/style_sheets.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/events.h"
#include "core/memory.h"
#include "core/units.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/tabs_data.h"
#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_story.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

constexpr uint32_t kEventDocumentActive = KROFourCC("ActD");
constexpr int32_t kMsgRequestFrame = 55;
// Indexes into the dialog state's sheet_names. Only the first of these lists starts with an extra
// row, the "no style" text.
constexpr int kAllNames = 0, kFollowingNames = 1, kBasedOnNames = 2;
constexpr int kValueRoom = 50;
constexpr size_t kTabsLineMax = 100;

const char* Text(uint32_t number) { return DialogProgramText(number); }

// The requester's answers (Yes and OK 1) and the two-choice list of the core
// catalogue that makes it a question.
constexpr int32_t kAnswerYes = 1;
constexpr int32_t kMsgChoiceFormat = 123;

StyleEntry* EntryOf(SListNode* n) { return reinterpret_cast<StyleEntry*>(n); }

// Position 0, the "no style" row, finds nothing here, and neither does a position past the end.
StyleEntry* At(SList* list, int32_t position) {
  if (position < 1 || !list->head) return nullptr;
  int32_t i = 1;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n), ++i)
    if (i == position) return EntryOf(n);
  return nullptr;
}

StyleEntry* Numbered(SList* list, int32_t number) {
  if (!list->head) return nullptr;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n))
    if (EntryOf(n)->number == number) return EntryOf(n);
  return nullptr;
}

int32_t PositionOfNumber(SList* list, int32_t number) {
  int32_t i = 1;
  for (SListNode* n = list->head ? SListFirst(list) : nullptr; n; n = SListNext(n), ++i)
    if (EntryOf(n)->number == number) return i;
  return 0;
}

bool NameUsed(SList* list, const char* name) {
  for (SListNode* n = list->head ? SListFirst(list) : nullptr; n; n = SListNext(n))
    if (std::strcmp(EntryOf(n)->name, name) == 0) return true;
  return false;
}

// Counts from 0, unlike At. The style at position p is therefore row p of all_names, after the "no
// style" row, but row p - 1 of the other two lists.
StringNode* NameAt(SList* list, int32_t index) {
  if (index < 0 || !list || !list->head) return nullptr;
  int32_t i = 0;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n), ++i)
    if (i == index) return reinterpret_cast<StringNode*>(n);
  return nullptr;
}

// SListFreeNodes takes a whole list, so the node is moved into a local list of its own and freed
// there with its text. It must be linked when this is called, because it is unlinked first.
void NameFree(StringNode* node) {
  SListRemove(node);
  SList one;
  SListNew(&one);
  SListAddBefore(node, &one.tail);
  SListFreeNodes(&one);
}

// The story of the current text frame (recorded as its story's current
// frame) and the document record, or null.
TextStory* Story(DocWorld* world, DocRecord** doc, Object** frame = nullptr) {
  TextStory* story = DialogTextStory(world, frame);
  if (!story || !world->owner) return nullptr;
  if (doc) *doc = world->owner;
  return story;
}

// The smallest number from 2 upwards that no working style has.
int32_t NewNumber(SList* list) {
  int32_t n = 2;
  for (SListNode* e = list->head ? SListFirst(list) : nullptr; e;) {
    // The list is not sorted by number, so each hit restarts the scan from the head. With the
    // numbers 3, 2, 5 the 2 is hit first, then the 3, and the third scan meets no 4 and returns
    // it.
    if (EntryOf(e)->number == n) {
      ++n;
      e = SListFirst(list);
      continue;
    }
    e = SListNext(e);
  }
  return n;
}

// The three lists have to grow together and in the order of the working styles, since the edit
// calls find a name by its style's position.
void AppendNames(StyleSheetData* block, const char* name) {
  StringListAppend(block->all_names, name);
  StringListAppend(block->following_names, name);
  StringListAppend(block->based_on_names, name);
}

// Asks through the host requester: OK/Cancel with two empty choices, Yes/No
// with "Yes" and "No". Non-zero when the requester failed.
intptr_t Ask(DocWorld* world, int32_t* answer, const char* text, const char* first, const char* second) {
  auto host = reinterpret_cast<::HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  // Having no host counts as a failed question: StyleDelete then deletes nothing and
  // StyleImportMerge drops the imported style.
  if (!host) return 1;
  return host(world, objects::kHostOpRequester, reinterpret_cast<intptr_t>(answer), 0, text,
              objects::CoreText(kMsgChoiceFormat), first, second);
}

// Sends request code for style to every text frame: true when a frame
// changed a paragraph.
bool SendStyleChange(DocRecord* doc, int32_t code, const StyleEntry* style, const StyleEntry* old_version,
                     const StyleEntry* replacement) {
  // The request goes out by address and its changed field is read after the send, so one struct
  // gathers the answer of all frames.
  TextStyleChange change{style, old_version, replacement, 0};
  DocumentTextFramesSend(doc, kMsgRequestFrame, reinterpret_cast<intptr_t>(&change), code);
  return change.changed != 0;
}

bool NotesWanted(DocRecord* doc) {
  return doc->note_settings[kNotePlacementAt] == kNotesAtFoot && doc->notes.head &&
         !SListIsEmpty(&doc->notes);
}

// A value in the current unit (points for unit 1), or "" when it fails.
const char* Units(char* out, int32_t value, int32_t unit) {
  if (KROFormatUnits(out, value, kValueRoom, unit) != 0) out[0] = '\0';
  return out;
}

// Codes 1 and 2 take texts 99 and 98, so the text number is not simply 97 plus the code. Codes
// from 3 up share text 100.
const char* Justification(uint8_t j) { return Text(j == 0 ? 97 : j == 1 ? 99 : j == 2 ? 98 : 100); }

struct Lines {
  std::string text[4];
  const char* ptr[4] = {};
};
// StyleDescribe hands out pointers into this one static set, so its strings outlive the call but
// change with the next one. A caller that needs them longer must copy them.
Lines& DescriptionLines() {
  static Lines lines;
  return lines;
}

// Line 3's line-height and spacing texts.
void LineHeightTexts(const StyleEntry* s, std::string* height, std::string* spacing) {
  const uint8_t byte = s->spacing[1];
  const uint8_t sp = s->spacing[0];
  *spacing = Text(sp == 0 ? 88 : sp == 8 ? 89 : 90);
  switch (byte & 0x0F) {
    case 4:
      *height = Text(83);
      break;
    case 0:
      *height = Text(84);
      break;
    // In modes 1 and 2 a spacing of 8 gets text 90, not text 89 as in modes 0 and 4.
    case 1:
      *height = Text(85);
      *spacing = Text(sp == 0 ? 88 : 90);
      break;
    case 2:
      *height = Text(86);
      *spacing = Text(sp == 0 ? 88 : 90);
      break;
    case 3: {
      char value[kValueRoom];
      // The height is a 12-bit number of points: the high half of spacing[1] sits above the eight
      // bits of spacing[0]. With spacing[1] = 0x13 and spacing[0] = 44 it is 44 + 256 = 300,
      // passed on as 300000. As spacing[0] is used up by the height, the spacing text is the one
      // for 0.
      const int32_t points = sp + ((byte >> 4) << 8);
      *height = Units(value, points * 1000, 1);
      *spacing = Text(88);
      break;
    }
    default:
      height->clear();
  }
}

// Adds an imported style under a new number; false (and the style freed)
// when no number up to 255 is free.
bool AddImported(DocRecord* doc, StyleSheetData* block, StyleEntry* style) {
  const int32_t n = NewNumber(&doc->working_styles);
  if (n > kStyleNumberMax) {
    DialogStyleFree(style);
    return false;
  }
  style->number = n;
  // A style whose based_on is its own number counts as having no base, so an imported style starts
  // independent of the styles already here.
  style->based_on = n;
  style->mark = 0;
  SListAddBefore(style, &doc->working_styles.tail);
  AppendNames(block, style->name);
  return true;
}

// Has to run before the style is freed, or the dialog state would keep a pointer to released
// memory.
void ClearEditedIf(TextStory* story, const StyleEntry* freed) {
  StoryDialogState* state = StoryDialogs(story);
  if (state->edited_style == freed) StoryEditedStyleSet(story, nullptr);
}

}  // namespace

StyleEntry* StyleWorkingAt(DocRecord* doc, int32_t position) { return At(&doc->working_styles, position); }

StyleEntry* StyleEdited(DocWorld* world) {
  TextStory* story = DialogTextStory(world, nullptr);
  return story ? StoryDialogs(story)->edited_style : nullptr;
}

int32_t StyleSheetDataGet(DocWorld* world, StyleSheetData** out) {
  if (out) *out = nullptr;
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  if (!story || !out) return 1;
  Paragraph* para = TextSelectionStartPara(story);
  // While one block is live a second is refused, because the copy below would disturb the working
  // list that the first is editing.
  if (StoryBlockLive(world, StoryBlock::kStyleSheet)) return 1;
  if (!doc->working_styles.head) SListNew(&doc->working_styles);
  if (!DialogStyleListCopy(&doc->working_styles, &doc->styles)) return 1;
  void* raw = nullptr;
  if (StoryBlockGet(world, StoryBlock::kStyleSheet, sizeof(StyleSheetData), &raw, nullptr) != 0) {
    // The working copy is meant to live only as long as the block, so it goes again when no block
    // can be had.
    DialogStyleListClear(&doc->working_styles);
    return 1;
  }
  auto* block = static_cast<StyleSheetData*>(raw);
  std::memset(block, 0, sizeof *block);
  block->one = 1;
  StoryDialogState* state = StoryDialogs(story);
  block->all_names = &state->sheet_names[kAllNames];
  block->following_names = &state->sheet_names[kFollowingNames];
  block->based_on_names = &state->sheet_names[kBasedOnNames];
  // The lists belong to the dialog state and the block only points at them. They are emptied first
  // so that names from an earlier opening do not show up twice.
  for (SList& names : state->sheet_names) SListFreeNodes(&names);
  // For a paragraph whose style is third in the working list this gives 3, which is also its row
  // in all_names. Without a paragraph, or with a number that no style has, it is 0 and the "no
  // style" row becomes the current name.
  block->current = para ? PositionOfNumber(&doc->working_styles, para->style) : 0;
  StringListAppend(block->all_names, Text(kMsgSheetNoStyle));
  for (SListNode* n = SListFirst(&doc->working_styles); n; n = SListNext(n)) {
    StringListAppend(block->all_names, EntryOf(n)->name);
    StringListAppend(block->following_names, EntryOf(n)->name);
    StringListAppend(block->based_on_names, EntryOf(n)->name);
  }
  if (StringNode* name = NameAt(block->all_names, block->current))
    std::snprintf(block->name, sizeof block->name, "%.19s", name->text);
  *out = block;
  return 0;
}

int32_t StyleSheetDataFree(DocWorld* world, StyleSheetData* block) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  if (!story) return 1;
  StoryDialogState* state = StoryDialogs(story);
  for (SList& names : state->sheet_names) SListFreeNodes(&names);
  // The edited style and the old version point into lists about to go.
  state->edited_style = nullptr;
  state->old_version = nullptr;
  StoryBlockFree(world, StoryBlock::kStyleSheet, block);
  DialogStyleListClear(&doc->working_styles);
  // StyleDelete marks entries in the document's own list. If the dialog closes without applying,
  // those marks must go, or a later apply would treat the styles as deleted.
  for (SListNode* n = doc->styles.head ? SListFirst(&doc->styles) : nullptr; n; n = SListNext(n))
    EntryOf(n)->mark = 0;
  StoryEditedStyleSet(story, nullptr);
  return 0;
}

int32_t StyleListFind(DocWorld* world, StyleSheetData* block, int32_t position, char* name, int16_t* based_on,
                      int16_t* following, int32_t* applies_to) {
  DocRecord* doc = nullptr;
  if (!Story(world, &doc) || !block) return 1;
  // From here on the outputs hold defaults, even when a lookup below fails. The name buffer needs
  // room for kStyleNameMax + 1 bytes.
  name[0] = '\0';
  *based_on = 1;
  *following = 1;
  *applies_to = 0;
  StringNode* entry = NameAt(block->all_names, position);
  if (!entry) return 1;
  std::snprintf(name, kStyleNameMax + 1, "%s", entry->text);
  // Row 0 has a name but no style behind it, so the defaults stand.
  if (position == 0) return 0;
  StyleEntry* s = At(&doc->working_styles, position);
  if (!s) return 1;
  *applies_to = s->kind;
  // Stored numbers are turned into positions for the caller. In a working list with the numbers 1,
  // 4, 2 a base number of 4 comes back as position 2, and a number missing from the list comes
  // back as 1.
  const int32_t b = PositionOfNumber(&doc->working_styles, s->based_on);
  const int32_t f = PositionOfNumber(&doc->working_styles, s->following);
  *based_on = static_cast<int16_t>(b ? b : 1);
  *following = static_cast<int16_t>(f ? f : 1);
  return 0;
}

int32_t StyleDescribe(DocWorld* world, StyleSheetData* block, int32_t position, const char* lines[4]) {
  Lines& out = DescriptionLines();
  // Done before the checks, so the caller gets four valid empty strings even when the result is 1.
  for (int i = 0; i < 4; ++i) {
    out.text[i].clear();
    lines[i] = out.text[i].c_str();
  }
  DocRecord* doc = nullptr;
  if (!Story(world, &doc) || !block) return 1;
  if (position == 0) {
    out.text[0] = Text(kMsgRemovesAll);
    lines[0] = out.text[0].c_str();
    return 0;
  }
  const StyleEntry* s = At(&doc->working_styles, position);
  if (!s) return 1;
  // With no base b is null and every value is written out. With one, a value equal to the base's
  // is shown as the "same" sign.
  const StyleEntry* b = s->based_on == s->number ? nullptr : Numbered(&doc->working_styles, s->based_on);
  char buffer[256];
  const char* same = "~~~";
  if (s->kind == kStyleAny || s->kind == kStyleCharacters) {
    std::string& line = out.text[0];
    // Face and size count as one item: if only the size differs, both are written again.
    if (b && std::strcmp(b->face, s->face) == 0 && b->size == s->size) {
      std::snprintf(buffer, sizeof buffer, "%s: %s", Text(49), same);
    } else {
      std::snprintf(buffer, sizeof buffer, "%s: %s %d%s", Text(49), s->face, static_cast<int>(s->size),
                    Text(kMsgPoints));
    }
    line = buffer;
    // The three low bits are compared as a group. With 5 here and 1 in the base, both the bold and
    // the underlined names are added, though only underlining differs. If the groups are equal,
    // none is named.
    if (!b || (s->char_bytes[0] & 7) != (b->char_bytes[0] & 7)) {
      const uint32_t names[3] = {kMsgBold, kMsgItalic, kMsgUnderlined};
      for (int bit = 0; bit < 3; ++bit)
        if (s->char_bytes[0] & (1 << bit)) line += std::string(", ") + Text(names[bit]);
    }
    line += ".";
  }
  if (s->kind == kStyleAny || s->kind == kStyleParagraphs) {
    char left[kValueRoom], right[kValueRoom], first[kValueRoom];
    const bool same_left = b && b->indents[0] == s->indents[0];
    const bool same_right = b && b->indents[2] == s->indents[2];
    // The first line is shown and compared relative to the left indent. Indents of 1000 left and
    // 1500 first give 500, which equals a base with 0 and 500, although the stored values differ.
    const bool same_first = b && b->indents[1] - b->indents[0] == s->indents[1] - s->indents[0];
    std::snprintf(buffer, sizeof buffer, "%s %s  %s %s  %s %s.", Text(kMsgLeft),
                  same_left ? same : Units(left, s->indents[0], 0), Text(kMsgRight),
                  same_right ? same : Units(right, s->indents[2], 0), Text(kMsgFirstLine),
                  same_first ? same : Units(first, s->indents[1] - s->indents[0], 0));
    out.text[1] = buffer;
    std::string height, spacing;
    LineHeightTexts(s, &height, &spacing);
    std::snprintf(buffer, sizeof buffer, "%s %s, %s %s, %s %s", Text(kMsgJustification),
                  b && b->para_bytes[0] == s->para_bytes[0] ? same : Justification(s->para_bytes[0]),
                  Text(kMsgLineHeight), b && b->spacing[1] == s->spacing[1] ? same : height.c_str(),
                  Text(kMsgSpacing), b && b->spacing[0] == s->spacing[0] ? same : spacing.c_str());
    out.text[2] = buffer;
    if (s->tabs.head && !SListIsEmpty(&s->tabs)) {
      std::string& line = out.text[3];
      line = std::string(Text(kMsgTabs)) + " ";
      int index = 0;
      bool any = false;
      for (SListNode* n = SListFirst(const_cast<SList*>(&s->tabs)); n; n = SListNext(n), ++index) {
        const auto* tab = reinterpret_cast<const StyleTab*>(n);
        char text[kTabItemPositionRoom + 20];
        // Stored kinds count from 1 but the formatter is given kinds from 0. A stored 0 or less
        // also becomes 0.
        const uint16_t kind = static_cast<uint16_t>(tab->kind > 0 ? tab->kind - 1 : 0);
        if (TabItemFormat(world, tab->position, kind, text) != 0) continue;
        if (index == 3) {
          line += "...";
          break;
        }
        // The 2 is room for the separator. With 80 characters in the line a text of 17 still fits
        // and one of 18 is left out, and the loop goes on, as a later tab may be shorter.
        if (line.size() + std::strlen(text) + 2 >= kTabsLineMax) continue;
        if (any) line += ", ";
        line += text;
        any = true;
      }
    }
  }
  // Assigning to a string can move its storage, so the pointers taken at the start may no longer
  // be valid and are all fetched again.
  for (int i = 0; i < 4; ++i) lines[i] = out.text[i].c_str();
  return 0;
}

int32_t StyleSelect(DocWorld* world, StyleSheetData* block, int32_t position) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  if (!story || !block || position < 1) return 1;
  StyleEntry* s = At(&doc->working_styles, position);
  if (!s) return 1;
  StoryEditedStyleSet(story, s);
  return 0;
}

int32_t StyleDuplicate(DocWorld* world, StyleSheetData* block, int32_t source, int16_t* position) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  // StyleSelect checks the source position and also makes that style the edited one, which is what
  // gets copied below.
  if (!story || StyleSelect(world, block, source) != 0) return 1;
  const int32_t n = NewNumber(&doc->working_styles);
  if (n > kStyleNumberMax) return 1;  // paragraphs keep 8-bit numbers
  // Read before the new name is added. With 4 styles all_names has 5 rows, counting "no style",
  // and 5 is the position of a copy placed at the end.
  const int32_t at = static_cast<int32_t>(SListLength(block->all_names));
  StyleEntry* copy = DialogStyleUniqueName(doc, StoryDialogs(story)->edited_style, n);
  if (!copy) return 1;
  copy->mark = 0;
  AppendNames(block, copy->name);
  if (position) *position = static_cast<int16_t>(at);
  return 0;
}

int32_t StyleCreate(DocWorld* world, StyleSheetData* block, int16_t* position) {
  // A new style starts as a copy of the first one, so this fails when the working list is empty.
  return StyleDuplicate(world, block, 1, position);
}

int32_t StyleRename(DocWorld* world, StyleSheetData* block, int32_t position, const char* name) {
  DocRecord* doc = nullptr;
  if (!Story(world, &doc) || !block || !name) return 1;
  // The search includes the "no style" row and the style's own row, so giving a style the name it
  // already has is refused too.
  for (SListNode* n = SListFirst(block->all_names); n; n = SListNext(n))
    if (std::strcmp(reinterpret_cast<StringNode*>(n)->text, name) == 0) return 1;
  StyleEntry* s = At(&doc->working_styles, position);
  StringNode* all = NameAt(block->all_names, position);
  StringNode* following = NameAt(block->following_names, position - 1);
  StringNode* based_on = NameAt(block->based_on_names, position - 1);
  if (!s || !all || !following || !based_on) return 1;
  // All three nodes are made before anything is changed, so running out of memory leaves the style
  // and the lists as they were.
  StringNode* fresh[3] = {StringNodeNew(name), StringNodeNew(name), StringNodeNew(name)};
  if (!fresh[0] || !fresh[1] || !fresh[2]) {
    for (StringNode* f : fresh)
      if (f) {
        SList one;
        SListNew(&one);
        SListAddBefore(f, &one.tail);
        SListFreeNodes(&one);
      }
    return 1;
  }
  std::snprintf(s->name, sizeof s->name, "%.19s", name);
  StringNode* old[3] = {all, following, based_on};
  for (int i = 0; i < 3; ++i) {
    // The new node is linked behind the old one before that is freed, which keeps the row in its
    // place and positions valid.
    SListAddAfter(fresh[i], old[i]);
    NameFree(old[i]);
  }
  return 0;
}

int32_t StyleDelete(DocWorld* world, StyleSheetData* block, int32_t position) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  if (!story || !block) return 1;
  int32_t answer = 0;
  if (Ask(world, &answer, Text(kMsgDeleteStyle), "", "") != 0 || answer != kAnswerYes) return 1;
  // Row 0 is no style, and the first style has to stay because StyleSheetDataApply offers it as
  // the replacement for deleted ones.
  if (position < 2) return 1;
  StyleEntry* w = At(&doc->working_styles, position);
  StringNode* all = NameAt(block->all_names, position);
  if (!w || !all) return 1;
  NameFree(all);
  if (StringNode* f = NameAt(block->following_names, position - 1)) NameFree(f);
  if (StringNode* b = NameAt(block->based_on_names, position - 1)) NameFree(b);
  SListRemove(w);
  // Kept in a local because the last loop still needs the number after w has been freed.
  const int32_t number = w->number;
  // Styles based on the deleted one become their own base. They lose no formatting, as each entry
  // stores its values in full.
  for (SListNode* n = SListFirst(&doc->working_styles); n; n = SListNext(n))
    if (EntryOf(n)->based_on == number) EntryOf(n)->based_on = EntryOf(n)->number;
  // In the document's list a changed mark means "deleted", while in the working list it means
  // "edited". StyleSheetDataApply reads the two lists in separate passes for that reason.
  if (StyleEntry* d = Numbered(&doc->styles, number)) d->mark = kStyleMarkChanged;
  ClearEditedIf(story, w);
  DialogStyleFree(w);
  for (SListNode* n = SListFirst(&doc->working_styles); n; n = SListNext(n))
    if (EntryOf(n)->following == number) EntryOf(n)->following = 1;
  return 0;
}

int32_t StyleSetFollowing(DocWorld* world, StyleSheetData* block, int32_t position) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  StyleEntry* e = story ? StoryDialogs(story)->edited_style : nullptr;
  StyleEntry* to = story ? At(&doc->working_styles, position) : nullptr;
  if (!block || !e || !to) return 1;
  // The number is stored, not the position, because positions shift when a style further up is
  // deleted.
  e->following = to->number;
  return 0;
}

int32_t StyleSetAppliesTo(DocWorld* world, StyleSheetData* block, int32_t value) {
  TextStory* story = Story(world, nullptr);
  StyleEntry* e = story ? StoryDialogs(story)->edited_style : nullptr;
  if (!block || !e || value < kStyleAny || value > kStyleParagraphs) return 1;
  e->kind = value;
  return 0;
}

int32_t StyleBaseOn(DocWorld* world, StyleSheetData* block, int32_t position) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  StyleEntry* e = story ? StoryDialogs(story)->edited_style : nullptr;
  StyleEntry* b = story ? At(&doc->working_styles, position) : nullptr;
  if (!block || !e || !b) return 1;
  // A style based on itself has nothing to copy; the lines after this block then just cut its tie
  // to an earlier base.
  if (e != b) {
    // The base's tabs are first copied into a local list. If memory runs out halfway, that part is
    // freed and the edited style still has its own tabs.
    SList tabs;
    SListNew(&tabs);
    for (SListNode* n = b->tabs.head ? SListFirst(&b->tabs) : nullptr; n; n = SListNext(n)) {
      void* raw = nullptr;
      if (_MemNew(&raw, sizeof(StyleTab)) != 0) {
        while (void* t = SListRemHead(&tabs)) _MemDelete(&t, sizeof(StyleTab));
        return 1;
      }
      auto* tab = static_cast<StyleTab*>(raw);
      std::memset(tab, 0, sizeof *tab);
      tab->kind = reinterpret_cast<StyleTab*>(n)->kind;
      tab->position = reinterpret_cast<StyleTab*>(n)->position;
      SListAddBefore(tab, &tabs.tail);
    }
    while (void* t = SListRemHead(&e->tabs)) _MemDelete(&t, sizeof(StyleTab));
    while (void* t = SListRemHead(&tabs)) SListAddBefore(t, &e->tabs.tail);
    // The edited style takes over the base's formatting completely and keeps only its identity,
    // that is its name and number.
    std::memcpy(e->indents, b->indents, sizeof e->indents);
    std::memcpy(e->para_bytes, b->para_bytes, sizeof e->para_bytes);
    std::memcpy(e->spacing, b->spacing, sizeof e->spacing);
    std::memcpy(e->char_bytes, b->char_bytes, sizeof e->char_bytes);
    std::memcpy(e->face, b->face, sizeof e->face);
    e->size = b->size;
    e->font_value = b->font_value;
    e->scales[0] = b->scales[0];
    e->scales[1] = b->scales[1];
    e->following = b->following;
  }
  e->mark = kStyleMarkChanged;
  e->based_on = b->number;
  e->kind = b->kind;
  return 0;
}

int32_t StyleApplyToSelection(DocWorld* world, int32_t position) {
  if (!DialogTextStory(world, nullptr)) return 1;
  return DialogStyleApply(world, position, 4);
}

int32_t StyleSheetDataApply(DocWorld* world) {
  DocRecord* doc = nullptr;
  Object* frame = nullptr;
  TextStory* story = Story(world, &doc, &frame);
  if (!story) return 1;
  StoryDialogState* state = StoryDialogs(story);
  SList scratch;
  SListNew(&scratch);
  // The new document list is built whole before the old one goes (it is
  // also the trial that memory suffices), so running out of memory leaves
  // the old list in place.
  SList fresh;
  SListNew(&fresh);
  if (!DialogStyleListCopy(&fresh, &doc->working_styles)) return 1;
  // Keeps the styles as they were before this call, so that the second pass can still hand out old
  // versions once the document's list has been replaced.
  if (!DialogStyleListCopy(&scratch, &doc->styles)) {
    DialogStyleListClear(&fresh);
    return 1;
  }
  bool refresh = false, notes = false;
  // The loops set edited_style to each style in turn before sending it, so the caller's choice is
  // saved here and put back afterwards.
  StyleEntry* edited = state->edited_style;
  const StyleEntry* first = At(&doc->styles, 1);
  // The first pass handles deletions. It has to run while the old list still exists, since the
  // frames are sent the deleted entry together with the first style as its replacement.
  for (SListNode* n = SListFirst(&doc->styles); n; n = SListNext(n)) {
    StyleEntry* d = EntryOf(n);
    if (d->mark != kStyleMarkChanged) continue;
    d->mark = 0;
    state->edited_style = d;
    if (first && SendStyleChange(doc, kRequestStyleChangedAgain, d, nullptr, first)) refresh = true;
    if (doc->note_settings[kNoteStyleAt] == (d->number & 0xFF)) {
      // The notes' own style was deleted, so they fall back to style number 1.
      doc->note_settings[kNoteStyleAt] = 1;
      if (NotesWanted(doc)) notes = true;
    }
  }
  // The old entries are no longer needed. The new ones are moved over node by node, not copied, so
  // this step cannot run out of memory.
  DialogStyleListClear(&doc->styles);
  while (void* e = SListRemHead(&fresh)) SListAddBefore(e, &doc->styles.tail);
  // The second pass handles edits. The new document list was copied from the working list, so both
  // can be walked in step and the mark cleared in both; left in the working list, it would send
  // the same edit again at the next apply.
  for (SListNode *n = SListFirst(&doc->styles), *w = SListFirst(&doc->working_styles); n && w;
       n = SListNext(n), w = SListNext(w)) {
    StyleEntry* d = EntryOf(n);
    if (d->mark != kStyleMarkChanged) continue;
    d->mark = 0;
    EntryOf(w)->mark = 0;
    state->edited_style = d;
    StyleEntry* old = Numbered(&scratch, d->number);
    // A marked old entry was deleted and its number has since been given to another style, as
    // NewNumber reuses free numbers. It is therefore not an earlier version of this one.
    if (old && old->mark == kStyleMarkChanged) old = nullptr;
    state->old_version = old;
    if (SendStyleChange(doc, kRequestStyleChanged, d, old, nullptr)) refresh = true;
    if (doc->note_settings[kNoteStyleAt] == (d->number & 0xFF) && NotesWanted(doc)) notes = true;
  }
  state->old_version = nullptr;
  state->edited_style = edited;
  DialogStyleListClear(&scratch);
  if (refresh) {
    if (notes) {
      // The notes are rebuilt from the frame found for 0, or from the current frame when that one
      // is missing or has no story.
      Object* body = DialogFindFrame(world, 0);
      TextStory* main = body ? FrameStory(body) : nullptr;
      NoteTextsRebuild(main ? body : frame, main ? main : story);
      DialogUpdateScrollBars(doc);
    }
    TextReflowAtCaret(story);
    TextSetRulerSource(story, frame);
    objects::HostCall(world, kHostOpUpdateViews, 0, 0, 0);
  }
  // Raised even when no paragraph changed, since the style list itself has been replaced.
  EventsRaise(world, kEventDocumentActive, 0);
  return 0;
}

void StyleImportName(const char* name, char out[20]) {
  // The result must fit 19 characters and the closing zero, so the longer the name, the shorter
  // the addition. A name of 17 gets just a tilde in front and becomes 18 long, while one of 25
  // keeps its first 18 characters and ends in a tilde.
  const size_t n = std::strlen(name);
  if (n <= 12) {
    std::snprintf(out, 20, Text(kMsgImportName), name);
  } else if (n <= 15) {
    std::snprintf(out, 20, Text(kMsgImpName), name);
  } else if (n <= 18) {
    std::snprintf(out, 20, "~%s", name);
  } else {
    std::snprintf(out, 20, "%.19s", name);
    out[18] = '~';
  }
}

int32_t StyleImportMerge(DocWorld* world, StyleSheetData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc || !block || !doc->import_styles.head) return 0;
  TextStory* story = DialogTextStory(world, nullptr);
  // Each style leaves the import list first and is then either linked into the working list or
  // freed, so the import list ends up empty on every path.
  while (auto* style = static_cast<StyleEntry*>(SListRemHead(&doc->import_styles))) {
    StyleEntry* w = nullptr;
    for (SListNode* n = SListFirst(&doc->working_styles); n; n = SListNext(n))
      if (std::strcmp(EntryOf(n)->name, style->name) == 0) {
        w = EntryOf(n);
        break;
      }
    if (!w) {
      AddImported(doc, block, style);
      continue;
    }
    char question[512];
    std::snprintf(question, sizeof question, Text(kMsgReplaceStyle), style->name, style->name);
    int32_t answer = 0;
    if (Ask(world, &answer, question, "Yes", "No") != 0) {
      DialogStyleFree(style);
      continue;
    }
    if (answer == kAnswerYes) {
      // Taking over the old number keeps paragraphs and other styles that refer to it attached to
      // the replacement. The changed mark makes the next apply send it to the frames.
      style->number = w->number;
      style->based_on = w->number;
      style->mark = kStyleMarkChanged;
      // Linked behind the old style before that is removed, so the position stays the same. The
      // name is the same too, so the name lists need no change.
      SListAddAfter(style, w);
      SListRemove(w);
      if (story) ClearEditedIf(story, w);
      DialogStyleFree(w);
      continue;
    }
    char renamed[20];
    StyleImportName(style->name, renamed);
    // Just one new name is tried; if that is taken as well, the imported style is dropped.
    if (NameUsed(&doc->working_styles, renamed)) {
      DialogStyleFree(style);
      continue;
    }
    std::memcpy(style->name, renamed, sizeof renamed);
    AddImported(doc, block, style);
  }
  return 0;
}

// The result is 0 in every case, so what came in shows only in the working styles and the name
// lists.
int32_t StyleImport(DocWorld* world, StyleSheetData* block) {
  DocRecord* doc = nullptr;
  TextStory* story = Story(world, &doc);
  if (!story || !block) return 0;
  // A first byte of 1 is not part of the path and is stepped over.
  const char* path = doc->file_name[0] == 1 ? doc->file_name + 1 : doc->file_name;
  objects::WaitCursor(world, true);
  // Read-only: a document that may not be written still gives its styles.
  if (DialogImportStyles(doc, path) > 0) StyleImportMerge(world, block);
  objects::WaitCursor(world, false);
  return 0;
}

}  // namespace scrivane
