/*
 * Compiles the rules of a "stemtable" node into a flat array and runs that array over a word. The
 * build counts the rules, fills the array while collecting labels, and then turns label names into
 * rule indexes, so a rule may name a label that stands further down. Applying a table copies the
 * word in upper case into the output buffer and edits it there, with the length carried along from
 * rule to rule. The key numbers in the definitions are what the build tells the nodes apart by.
 */
#include "fulltext/query/stem_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kColour = 0x3E;

enum StemKey : int32_t { kKeyStemTable = 20, kKeyMap, kKeyDoubles, kKeyLabel, kKeyPosition, kKeyMinLen };

const CdbKind kText{0, 0, nullptr};
const CdbKind kNumber{2, 0, nullptr};
// The order is text, replacement, next label, minimum length. StemTableBuild reads them by these
// places, counted from 1.
const CdbKind* const kMapKinds[] = {&kText, &kText, &kText, &kNumber, nullptr};
// The same tail as a map rule without the two texts: next label, then minimum length.
const CdbKind* const kDoublesKinds[] = {&kText, &kNumber, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbKind* const kNumberKinds[] = {&kNumber, nullptr};
const CdbDef kPosition{.name = "position",
                       .key = kKeyPosition,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kNumberKinds,
                       .children = nullptr,
                       .flags = 0,
                       .letter = -1};
const CdbDef kMinLen{.name = "minlen",
                     .key = kKeyMinLen,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kNumberKinds,
                     .children = nullptr,
                     .flags = 0,
                     .letter = -1};
const CdbDef* const kRuleKeys[] = {&kPosition, nullptr};
// Under a label these two set defaults for the rules that follow it, up to the next label.
const CdbDef* const kLabelKeys[] = {&kPosition, &kMinLen, nullptr};
const CdbDef kMap{.name = "map",
                  .key = kKeyMap,
                  .min_values = 2,
                  .max_values = 4,
                  .kinds = kMapKinds,
                  .children = kRuleKeys,
                  .flags = kDefRepeat,
                  .letter = -1};
const CdbDef kDoubles{.name = "doubles",
                      .key = kKeyDoubles,
                      .min_values = 0,
                      .max_values = 2,
                      .kinds = kDoublesKinds,
                      .children = kRuleKeys,
                      .flags = kDefRepeat,
                      .letter = -1};
const CdbDef kLabel{.name = "label",
                    .key = kKeyLabel,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kTextKinds,
                    .children = kLabelKeys,
                    .flags = kDefRepeat,
                    .letter = -1};
const CdbDef* const kTableKeys[] = {&kMap, &kDoubles, &kLabel, &kMinLen, nullptr};

// Values count from 1. An index past the node's count gives null, which is how an optional value
// left out shows.
const char* Text(Gsv* gsv, const CdbNode* n, int index) {
  return index <= n->count ? reinterpret_cast<const char*>(CDB_value(gsv, n, index)) : nullptr;
}

// Leaves *out as it was when the value is absent, so callers store the default there first.
bool Number(Gsv* gsv, const CdbNode* n, int index, int32_t* out) {
  if (index > n->count) return false;
  *out = static_cast<int32_t>(CDB_value(gsv, n, index));
  return true;
}

// A heap copy of the text through the upper-case map.
char* Upper(Gsv* gsv, const char* text) {
  const size_t n = std::strlen(text);
  // Rules are matched byte by byte against an upper-cased word, so their texts go through the same
  // kind of mapping once, at build time.
  auto* out = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, n + 1, kColour));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(gsv->lng.toupper[static_cast<uint8_t>(text[i])]);
  return out;
}

// Removes one letter of every doubled pair (position 0) or of the pair at the
// position; true when a letter went.
bool Doubles(char* word, int* length, int position) {
  const int n = *length;
  if (position == 0) {
    // Letters are taken in pairs, not in runs: "AAAB" keeps the first A, skips the second, keeps
    // the third and ends as "AAB". Writing never gets ahead of reading because w stays at or below
    // r.
    int w = 0;
    bool removed = false;
    for (int r = 0; r < n; r++) {
      word[w++] = word[r];
      if (r + 1 < n && word[r + 1] == word[r]) {
        r++;
        removed = true;
      }
    }
    word[w] = 0;
    *length = w;
    return removed;
  }
  // For "RUNN" (n = 4) position -1 gives 4 - 1 + 1 = 4, the last N, whose neighbour on the left is
  // the other N. Position 1 has no left neighbour and fails the check below.
  const int second = position > 0 ? position : n + position + 1;  // 1-based place of the pair's second letter
  if (second < 2 || second > n || word[second - 1] != word[second - 2]) return false;
  // The count takes in the terminating zero, so the word stays terminated even when its last
  // letter goes.
  std::memmove(word + second - 1, word + second, static_cast<size_t>(n - second + 1));
  *length = n - 1;
  return true;
}

bool ReplaceAt(char* word, int* length, int size, int at, const StemRule& r) {
  const int grown = *length - r.text_length + r.replacement_length;
  // The new length must stay below size to leave a byte for the zero; a rule that would not fit
  // counts as not matched and leaves the word alone.
  if (grown >= size) return false;
  // The tail moves, with its zero, before the replacement is written, since a longer replacement
  // would otherwise overwrite it.
  std::memmove(word + at + r.replacement_length, word + at + r.text_length,
               static_cast<size_t>(*length - at - r.text_length + 1));
  std::memcpy(word + at, r.replacement, static_cast<size_t>(r.replacement_length));
  *length = grown;
  return true;
}

bool Replace(char* word, int* length, int size, const StemRule& r) {
  const int n = *length;
  // An empty text would match everywhere without moving the loop below forward.
  if (r.text_length == 0 || r.text_length > n) return false;
  if (r.position != 0) {
    // A negative position says where the last letter of the match falls. "ING" at -1 in "RUNNING"
    // starts at 7 - 1 + 1 - 3 = 4.
    const int at = r.position > 0 ? r.position - 1 : n + r.position + 1 - r.text_length;
    if (at < 0 || at + r.text_length > n ||
        std::memcmp(word + at, r.text, static_cast<size_t>(r.text_length)) != 0) {
      return false;
    }
    return ReplaceAt(word, length, size, at, r);
  }
  // Every occurrence, provided the whole result fits.
  std::string result;
  bool any = false;
  // The scan reads the old word while the result grows apart from it, so replaced letters are not
  // matched again: A to AA turns "BA" into "BAA" and ends.
  for (int i = 0; i < n;) {
    if (i + r.text_length <= n && std::memcmp(word + i, r.text, static_cast<size_t>(r.text_length)) == 0) {
      result.append(r.replacement, static_cast<size_t>(r.replacement_length));
      i += r.text_length;
      any = true;
    } else {
      result.push_back(word[i++]);
    }
  }
  if (!any || result.size() >= static_cast<size_t>(size)) return false;
  std::memcpy(word, result.c_str(), result.size() + 1);
  *length = static_cast<int>(result.size());
  return true;
}

}  // namespace

const CdbDef kStemTableDef{.name = "stemtable",
                           .key = kKeyStemTable,
                           .min_values = 0,
                           .max_values = 0,
                           .kinds = nullptr,
                           .children = kTableKeys,
                           .flags = 0,
                           .letter = -1};

void StemTableFree(Gsv* gsv, StemTable* t) {
  if (t == nullptr) return;
  // Also releases a half-built table: count takes in a rule whose copies may have failed.
  for (int i = 0; i < t->count; i++) {
    HEAP_freeif(gsv, t->rules[i].text);
    HEAP_freeif(gsv, t->rules[i].replacement);
  }
  if (t->rules != nullptr) HEAP_free_huge(gsv, gsv->heap, t->rules);
  HEAP_free(gsv, gsv->heap, t);
}

int StemTableBuild(Gsv* gsv, CdbNode* node, StemTable** out) {
  *out = nullptr;
  int rules = 0;
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (c->key == kKeyMap || c->key == kKeyDoubles) rules++;
  }
  if (rules > kStemTableMaxRules) {
    MSG_push(gsv, kMsgError, kMsgStemTooMany);
    return -2;
  }
  auto* t = static_cast<StemTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(StemTable), kColour));
  if (t == nullptr) {
    MSG_push(gsv, kMsgError, kMsgStemNoMemory);
    return -2;
  }
  // A table without rules still asks for room for one, so that a null result means a failed
  // allocation.
  t->rules = static_cast<StemRule*>(HEAP_alloc_huge(
      gsv, gsv->heap, sizeof(StemRule) * static_cast<size_t>(rules > 0 ? rules : 1), kColour));
  if (t->rules == nullptr) {
    HEAP_free(gsv, gsv->heap, t);
    MSG_push(gsv, kMsgError, kMsgStemNoMemory);
    return -2;
  }
  // The index is the number of rules read before the label, which makes it the index of the first
  // rule after it. A label behind the last rule gets the count itself, and jumping there ends the
  // run.
  struct Label {
    std::string name;
    int index;
  };
  std::vector<Label> labels;
  // These point into the node's values or are null; they are used up before the build returns, so
  // nothing is copied.
  std::vector<const char*> next_names(static_cast<size_t>(rules), nullptr);
  int32_t default_position = -1;
  int32_t default_min = 0;
  // Releases the table along with the rules filled so far; *out is still null at this point.
  auto fail = [&](int number, const char* arg) {
    if (arg != nullptr) {
      MSG_push(gsv, kMsgError, number, arg);
    } else {
      MSG_push(gsv, kMsgError, number);
    }
    StemTableFree(gsv, t);
    return -2;
  };
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (c->key == kKeyMinLen) {
      Number(gsv, c, 1, &t->min_length);
    } else if (c->key == kKeyLabel) {
      const char* name = Text(gsv, c, 1);
      if (name == nullptr || *name == 0) return fail(kMsgStemLabelEmpty, nullptr);
      for (const Label& l : labels) {
        if (gsv->lng.compare(gsv, l.name.c_str(), name) == 0) return fail(kMsgStemLabelTwice, name);
      }
      labels.push_back({name, t->count});
      // A label does not inherit from the one before it: without its own keys it goes back to the
      // word's end (-1) and no minimum length.
      default_position = -1;
      default_min = 0;
      if (CdbNode* p = CDB_nth(gsv, c, kKeyPosition, 0)) Number(gsv, p, 1, &default_position);
      if (CdbNode* m = CDB_nth(gsv, c, kKeyMinLen, 0)) Number(gsv, m, 1, &default_min);
    } else if (c->key == kKeyMap || c->key == kKeyDoubles) {
      StemRule& r = t->rules[t->count];
      r = StemRule{};
      r.position = default_position;
      r.min_length = default_min;
      const bool map = c->key == kKeyMap;
      const char* text = map ? Text(gsv, c, 1) : "";
      const char* replacement = map ? Text(gsv, c, 2) : "";
      r.text = Upper(gsv, text != nullptr ? text : "");
      r.replacement = Upper(gsv, replacement != nullptr ? replacement : "");
      // Counted before the copies are checked, so that StemTableFree reaches the one that
      // succeeded.
      t->count++;
      if (r.text == nullptr || r.replacement == nullptr) return fail(kMsgStemNoMemory, nullptr);
      r.text_length = static_cast<int32_t>(std::strlen(r.text));
      r.replacement_length = static_cast<int32_t>(std::strlen(r.replacement));
      // A map with an empty text has nothing to replace and becomes a jump, which matches any word
      // that is long enough.
      r.kind = !map ? kStemDoubles : r.text_length == 0 ? kStemJump : kStemReplace;
      const int label_at = map ? 3 : 1;
      const char* next = Text(gsv, c, label_at);
      next_names[static_cast<size_t>(t->count - 1)] = next != nullptr && *next != 0 ? next : nullptr;
      Number(gsv, c, label_at + 1, &r.min_length);
      // The rule's own position wins over the label's default stored above.
      if (CdbNode* p = CDB_nth(gsv, c, kKeyPosition, 0)) Number(gsv, p, 1, &r.position);
    }
  }
  for (int i = 0; i < t->count; i++) {
    const char* name = next_names[static_cast<size_t>(i)];
    if (name == nullptr) {
      // Without a label a match goes on at the following rule, as a failure does; for the last
      // rule that is count, which stops the run.
      t->rules[i].next = i + 1;
      continue;
    }
    int found = -1;
    for (const Label& l : labels) {
      if (gsv->lng.compare(gsv, l.name.c_str(), name) == 0) found = l.index;
    }
    if (found < 0) return fail(kMsgStemLabelUnknown, name);
    t->rules[i].next = found;
  }
  *out = t;
  return 0;
}

int StemTableApply(Gsv* gsv, const StemTable* t, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int length = gsv->lng.uppercpy(gsv, out, in, size);
  if (length < t->min_length) return length;
  int i = 0;
  // Labels may lead backwards, so rules can form a loop; the step limit ends it with the word as
  // it then stands.
  for (int steps = 0; i >= 0 && i < t->count && steps < kStemTableMaxSteps; steps++) {
    const StemRule& r = t->rules[i];
    bool matched = false;
    // A word that is too short for the rule counts as a failed match, for jumps too, and goes on
    // to the following rule.
    if (length >= r.min_length) {
      switch (r.kind) {
        case kStemJump:
          matched = true;
          break;
        case kStemDoubles:
          matched = Doubles(out, &length, r.position);
          break;
        default:
          matched = Replace(out, &length, size, r);
          break;
      }
    }
    i = matched ? r.next : i + 1;
  }
  return length;
}
