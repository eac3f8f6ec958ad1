/*
 * Loads a topic definition file into a knowledge base. The file becomes a control tree, is checked
 * against the key tables, and is then walked twice. The first pass makes a node for each entry
 * that has an operator and links it under its parent; the second resolves entries that only name a
 * topic, when every definition in the file has had its turn. Ids from the file are set last,
 * because linking changes a node. One context carries the made nodes, the postponed ids and the
 * failure mark through all of this, and the tree must live as long as the context uses it.
 */
#include "fulltext/query/topic_def.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/query/control_tree.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/phrase_parser.h"
#include "fulltext/query/score.h"
#include "fulltext/query/topic_names.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

// Keys of the file.
enum DefKey : int32_t {
  kKeyEntry = 1,
  kKeyDefinition = 2,
  kKeyIds = 3,
  kKeyReplaces = 4,
  kKeyDeleted = 5,
  kKeyAnnotation = 6,
  kKeyAuthor = 7,
  kKeyDate = 8,
  kKeyWordText = 9,
  kKeyZoneSpec = 10,
  kKeyWordClass = 11,
  kKeyMajor = 12,
  kKeyMinor = 13,
  kKeyIndexed = 14,
  kKeyOpName = 15,
};

// Node attributes the file sets.
constexpr int kAttrAnnotation = 19;
constexpr int kAttrAuthor = 20;
constexpr int kAttrDate = 21;
// One of these two is written to the node's flags when the entry has an "indexed" key: YES gives
// the first, NO the second.
constexpr int32_t kFlagsIndexed = 2;
constexpr int32_t kFlagsNotIndexed = 4;
// Only a knowledge base with this flag gets its highest instance id raised after a read.
constexpr uint32_t kKbWritableInPlace = 0x40;

constexpr int kEntryValuesMax = 6;
// Words of a quoted value past this number are left out of the Phrase.
constexpr int kPhraseWordsMax = 32;
constexpr int kFieldNameMax = 64;
// Counts the characters between the brackets, not the brackets themselves.
constexpr int kWeightInsideMax = 7;
// Entries nest no deeper than this; the control-file reader bounds its own
// nesting as well, this keeps the passes' recursion bounded whatever made
// the tree.
constexpr int kDepthMax = 256;

// The null name ends the table. The numbers are what CDB_value gives back, so YES tests as
// nonzero.
const CdbEnum kYesNoWords[] = {{1, "YES"}, {0, "NO"}, {0, nullptr}};
const CdbKind kText{0, 0, nullptr};
const CdbKind kNumber{2, 0, nullptr};
// The word table travels as an integer in the second member.
const CdbKind kYesNo{3, reinterpret_cast<intptr_t>(kYesNoWords), nullptr};
const CdbKind* const kTexts[] = {&kText, nullptr};
const CdbKind* const kNumbers[] = {&kNumber, nullptr};
const CdbKind* const kYesNos[] = {&kYesNo, nullptr};

const CdbDef kDefinition{.name = "definition",
                         .key = kKeyDefinition,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTexts,
                         .children = nullptr,
                         .flags = kDefUnique,
                         .letter = -1};
const CdbDef kIds{.name = "ids",
                  .key = kKeyIds,
                  .min_values = 1,
                  .max_values = 1,
                  .kinds = kTexts,
                  .children = nullptr,
                  .flags = kDefUnique,
                  .letter = -1};
const CdbDef kReplaces{.name = "replaces",
                       .key = kKeyReplaces,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTexts,
                       .children = nullptr,
                       .flags = kDefUnique,
                       .letter = -1};
const CdbDef kDeleted{.name = "deleted",
                      .key = kKeyDeleted,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kYesNos,
                      .children = nullptr,
                      .flags = kDefUnique,
                      .letter = -1};
const CdbDef kAnnotation{.name = "annotation",
                         .key = kKeyAnnotation,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTexts,
                         .children = nullptr,
                         .flags = kDefUnique,
                         .letter = -1};
const CdbDef kAuthor{.name = "author",
                     .key = kKeyAuthor,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kTexts,
                     .children = nullptr,
                     .flags = kDefUnique,
                     .letter = -1};
const CdbDef kDate{.name = "date",
                   .key = kKeyDate,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kTexts,
                   .children = nullptr,
                   .flags = kDefUnique,
                   .letter = -1};
const CdbDef kWordText{.name = "wordtext",
                       .key = kKeyWordText,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTexts,
                       .children = nullptr,
                       .flags = kDefUnique,
                       .letter = -1};
const CdbDef kZoneSpec{.name = "zonespec",
                       .key = kKeyZoneSpec,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTexts,
                       .children = nullptr,
                       .flags = kDefUnique,
                       .letter = -1};
const CdbDef kWordClass{.name = "wordclass",
                        .key = kKeyWordClass,
                        .min_values = 1,
                        .max_values = 1,
                        .kinds = kTexts,
                        .children = nullptr,
                        .flags = kDefUnique,
                        .letter = -1};
const CdbDef kIndexed{.name = "indexed",
                      .key = kKeyIndexed,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kYesNos,
                      .children = nullptr,
                      .flags = kDefUnique,
                      .letter = -1};
// Declared ahead because an entry's key list contains the entry itself, which is how entries nest.
extern const CdbDef kEntry;
const CdbDef* const kEntryKeys[] = {&kEntry,      &kDefinition, &kIds,  &kReplaces, &kDeleted,
                                    &kAnnotation, &kAuthor,     &kDate, &kWordText, &kZoneSpec,
                                    &kWordClass,  &kIndexed,    nullptr};
// No value is required here; ReadValues decides which combinations make sense.
const CdbDef kEntry{.name = "",
                    .key = kKeyEntry,
                    .min_values = 0,
                    .max_values = kEntryValuesMax,
                    .kinds = kTexts,
                    .children = kEntryKeys,
                    .flags = kDefRepeat,
                    .letter = -1};
const CdbDef kMajor{.name = "topic-major-id",
                    .key = kKeyMajor,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kNumbers,
                    .children = nullptr,
                    .flags = kDefUnique,
                    .letter = -1};
const CdbDef kMinor{.name = "topic-minor-id",
                    .key = kKeyMinor,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kNumbers,
                    .children = nullptr,
                    .flags = kDefUnique,
                    .letter = -1};
const CdbDef kOpName{.name = "opname",
                     .key = kKeyOpName,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kTexts,
                     .children = nullptr,
                     .flags = kDefRepeat,
                     .letter = -1};

}  // namespace

// The keys allowed at the top of the file. The two stamps may occur once, while operator aliases
// and entries repeat.
const CdbDef* const kTpcDefKeys[] = {&kMajor, &kMinor, &kOpName, &kEntry, nullptr};

// State of one read, shared by both passes. The tree nodes it refers to belong to the control
// tree.
struct TpcDefContext {
  Kb* kb;
  // When nonzero, a node made from an entry must bring its "ids" from the file; when 0, ids in the
  // file are ignored.
  int mode;
  int pass;
  // Set by errors but not by warnings. It does not stop the walk; it only decides the final
  // result.
  int failed;
  int32_t max_iid;                                       // the largest instance id read from "ids"
  std::unordered_map<const CdbNode*, TpcNodeId> nodes;   // made in pass 0
  std::vector<std::pair<TpcNodeId, CdbNode*>> with_ids;  // new nodes whose ids come from the file
};

namespace {

// Gives the first value of the first such key, or null when the key is absent or has no value.
// CDB_value counts values from 1, while ValueText below counts from 0.
const char* SubText(Gsv* gsv, CdbNode* entry, int32_t key) {
  CdbNode* n = CDB_nth(gsv, entry, key, 0);
  return n != nullptr && n->count > 0 ? reinterpret_cast<const char*>(CDB_value(gsv, n, 1)) : nullptr;
}

bool HasSub(Gsv* gsv, CdbNode* entry, int32_t key) { return CDB_nth(gsv, entry, key, 0) != nullptr; }

// Null past the last value lets ReadValues step forward without checking the count each time.
const char* ValueText(const CdbNode* entry, int i) {
  return i < entry->count && entry->values[i].text != nullptr ? entry->values[i].text : nullptr;
}

// Accepts "~" or the name of the Not operator in any case, with or without angle brackets. Both
// sides lose their brackets before the comparison, so it does not matter which form OpName gives.
bool IsNotMark(Gsv* gsv, const char* text) {
  if (std::strcmp(text, "~") == 0) return true;
  std::string bare = text;
  if (bare.size() > 2 && bare.front() == '<' && bare.back() == '>') bare = bare.substr(1, bare.size() - 2);
  std::string name = OpName(gsv, kOpRowNot, 0);
  if (name.size() > 2 && name.front() == '<' && name.back() == '>') name = name.substr(1, name.size() - 2);
  return strcasecmp(bare.c_str(), name.c_str()) == 0;
}

// A weight value: "[x]" with at most seven characters inside, or a bare
// score text; -1 when the text is not one.
int WeightOf(Gsv* gsv, const char* text) {
  std::string inside = text;
  if (!inside.empty() && inside.front() == '[') {
    // The length test comes first, so a lone "[" is refused before the subtraction could wrap
    // around. "[]" passes here and is refused as empty below.
    if (inside.size() < 2 || inside.back() != ']' || inside.size() - 2 > kWeightInsideMax) return -1;
    inside = inside.substr(1, inside.size() - 2);
  }
  if (inside.empty()) return -1;
  const int w = ScoreParse(gsv, inside.c_str());
  return w >= 0 && w <= 100 ? w : -1;
}

// Needs the same mark at both ends and at least two characters, so a single quote mark is plain
// text, while two together are an empty quoted name.
char QuoteOf(const char* text) {
  const size_t n = std::strlen(text);
  if (n < 2) return 0;
  for (char q : {'"', '\'', '@'}) {
    if (text[0] == q && text[n - 1] == q) return q;
  }
  return 0;
}

// The mark chooses how the words inside match. 0 means the text was not quoted.
OpCode QuoteOp(char quote) {
  switch (quote) {
    case '"':
      return kOpRowWord;
    case '\'':
      return kOpRowStem;
    case '@':
      return kOpRowSoundex;
    default:
      return 0;
  }
}

bool IsOperatorWord(Gsv* gsv, const char* text, OpCode* op, long* distance) {
  *op = OpLookup(gsv, text, distance);
  return *op != 0;
}

bool WordOp(Gsv* gsv, OpCode op) { return OpClass(gsv, op) == kOpClassWord; }

// Reads the values of an entry into the record; false when they do not read.
bool ReadValues(Gsv* gsv, CdbNode* entry, TpcDefRecord* r) {
  *r = TpcDefRecord{};
  r->weight = kPqNoWeight;
  // The order is an optional Not mark and an optional weight, either one first, then a name, then
  // an operator. With the values ~ and 'run', the mark moves i to 1, the quoted text is not tried
  // as a weight, and the name becomes run with its quote kept apart.
  int i = 0;
  const char* v = ValueText(entry, i);
  if (v != nullptr && IsNotMark(gsv, v)) {
    r->not_flag = 1;
    v = ValueText(entry, ++i);
  }
  // Quoted text is never a weight, so "50" in quotes stays a word to search for.
  if (v != nullptr && QuoteOf(v) == 0) {
    const int w = WeightOf(gsv, v);
    if (w >= 0) {
      r->weight = w;
      v = ValueText(entry, ++i);
    }
  }
  if (v != nullptr && r->not_flag == 0 && IsNotMark(gsv, v)) {
    r->not_flag = 1;
    v = ValueText(entry, ++i);
  }
  // A mark or weight alone still reads; the caller warns about the empty entry.
  if (v == nullptr) return true;
  const char quote = QuoteOf(v);
  const bool last = i + 1 >= entry->count;
  OpCode op = 0;
  long distance = 0;
  // An unquoted last value that names an operator makes an entry without a name. Topic is excepted
  // and is kept as a name.
  if (quote == 0 && last && IsOperatorWord(gsv, v, &op, &distance) && (op & 0xFF) != kOpRowTopic) {
    r->op = op;
    r->distance = distance;
    return true;
  }
  if (quote != 0) {
    const size_t n = std::strlen(v);
    // QuoteOf has ensured n is at least 2. The name without its marks must leave room for the
    // terminating zero.
    if (n - 2 >= sizeof r->name) return false;
    std::memcpy(r->name, v + 1, n - 2);
    r->name[n - 2] = 0;
    r->quote = quote;
  } else {
    if (std::strlen(v) >= sizeof r->name) return false;
    std::snprintf(r->name, sizeof r->name, "%s", v);
  }
  v = ValueText(entry, ++i);
  if (v == nullptr) return true;
  // After the name only an operator may follow, and the return below refuses anything after that.
  if (QuoteOf(v) != 0 || !IsOperatorWord(gsv, v, &op, &distance)) return false;
  if ((op & 0xFF) == kOpRowTopic) {
    r->op = op;  // refused when the node is made
  } else {
    r->op = op;
    r->distance = distance;
  }
  return ValueText(entry, i + 1) == nullptr;
}

// What a message calls the entry: its own name, else its operator's, else an empty text, which
// selects the unnamed wrapper.
const char* EntryName(Gsv* gsv, const TpcDefRecord* r) {
  if (r == nullptr) return "";
  if (r->name[0] != 0) return r->name;
  return r->op != 0 ? OpName(gsv, r->op, 0) : "";
}

// A grade below 0 is a warning and leaves the read successful; 0 is an error, and 1 is an error
// that also dumps the message stack. The result is -2 even for a warning, so callers that only
// warn ignore it.
int Fail(Gsv* gsv, TpcDefContext* c, int grade, CdbNode* entry, int number, const TpcDefRecord* r) {
  if (grade >= 0) c->failed = 1;
  return TpcDefMessage(gsv, grade, entry, number, r);
}

// Splits "field op value" of a Field entry.
bool SplitDefinition(Gsv* gsv, const char* text, std::string* field, OpCode* op, std::string* value) {
  // Cuts at blanks and tabs: the first run is the field, the second the operator, and the rest is
  // the value, which may itself hold blanks or be empty.
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  const char* start = p;
  while (*p != 0 && *p != ' ' && *p != '\t') p++;
  if (p == start || p - start > kFieldNameMax) return false;
  field->assign(start, static_cast<size_t>(p - start));
  while (*p == ' ' || *p == '\t') p++;
  start = p;
  while (*p != 0 && *p != ' ' && *p != '\t') p++;
  const std::string op_text(start, static_cast<size_t>(p - start));
  long distance = 0;
  *op = op_text.empty() ? 0 : OpLookup(gsv, op_text.c_str(), &distance);
  // Only a relational operator fits between field and value; the distance OpLookup gives is not
  // used.
  if (*op == 0 || OpClass(gsv, *op) != kOpClassRelational) return false;
  while (*p == ' ' || *p == '\t') p++;
  std::string v = p;
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  // One matching pair of backquotes or double quotes is dropped, which lets a value keep blanks at
  // its ends.
  if (v.size() >= 2 && (v.front() == '`' || v.front() == '"') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

// "ids", "indexed" and the three texts of a node.
int ApplyAttributes(Gsv* gsv, TpcDefContext* c, TpcNodeId node, CdbNode* entry, bool use_ids) {
  if (use_ids) {
    const char* ids = SubText(gsv, entry, kKeyIds);
    int a = 0, b = 0, d = 0;
    // All three numbers are required. "12 3 2" gives serial 12, revision 3 and base revision 2.
    if (ids == nullptr || std::sscanf(ids, "%d %d %d", &a, &b, &d) != 3) return -2;
    if (TpcNodeSet(gsv, node, kTpcSerial, a) != 0 || TpcNodeSet(gsv, node, kTpcRevision, b) != 0 ||
        TpcNodeSet(gsv, node, kTpcBaseRevision, d) != 0) {
      return -2;
    }
    // Remembered so that TpcDefRead can lift the id counter above it.
    if (a > c->max_iid) c->max_iid = a;
  } else if (CdbNode* indexed = CDB_nth(gsv, entry, kKeyIndexed, 0); indexed != nullptr) {
    // Without the key the node's flags stay as they were.
    const int32_t flags = CDB_value(gsv, indexed, 1) != 0 ? kFlagsIndexed : kFlagsNotIndexed;
    if (TpcNodeSet(gsv, node, kTpcFlags, flags) != 0) return -2;
  }
  const struct {
    int32_t key;
    int attribute;
  } texts[] = {{kKeyAnnotation, kAttrAnnotation}, {kKeyAuthor, kAttrAuthor}, {kKeyDate, kAttrDate}};
  for (const auto& t : texts) {
    const char* text = SubText(gsv, entry, t.key);
    // An absent text leaves the attribute alone. The length passed includes the terminating zero.
    if (text != nullptr &&
        TpcNodeSetText(gsv, node, t.attribute, text, static_cast<int32_t>(std::strlen(text) + 1)) != 0) {
      return -2;
    }
  }
  return 0;
}

// An empty name and a failed lookup both give 0, so callers read 0 as "no such topic".
TpcNodeId NamedNode(Gsv* gsv, Kb* kb, const char* name) {
  intptr_t n = 0;
  if (name == nullptr || *name == 0) return 0;
  return TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &n) == 0 ? static_cast<TpcNodeId>(n)
                                                                               : 0;
}

int AddLink(Gsv* gsv, TpcNodeId parent, TpcNodeId child, int position, const TpcDefRecord* r) {
  TpcLinkId link = 0;
  // The Not mark and the weight belong to the link, not the node, so one topic can count
  // differently under different parents.
  const TpcLinkWeightRecord w{static_cast<uint8_t>(r->not_flag), static_cast<uint8_t>(r->weight), 0};
  return TpcLinkAdd(gsv, &link, parent, child, position, &w);
}

}  // namespace

int TpcDefMessage(Gsv* gsv, int grade, CdbNode* entry, int number, const TpcDefRecord* record) {
  char text[256];
  MSG_textbuf(gsv, number, text);
  const char* name = EntryName(gsv, record);
  const bool named = *name != 0;
  int wrapper = 0;
  if (grade < 0) {
    wrapper = named ? kMsgDefWarnNamed : kMsgDefWarnUnnamed;
  } else {
    wrapper = named ? kMsgDefErrorNamed : kMsgDefErrorUnnamed;
  }
  MSG_push(gsv, kMsgStatus, wrapper, static_cast<int>(entry != nullptr ? entry->line : 0), name, text);
  if (grade == 1) MSG_dumpstack(gsv);
  return -2;
}

// Finds or makes the node for one entry with an operator. The low byte of the operator picks the
// branch, and the bits above it are modifiers. Each branch settles whether the node is fresh,
// which decides at the end whether its ids are needed. The parent link is left to the caller.
int TpcDefMakeNode(Gsv* gsv, TpcDefContext* c, TpcNodeId* node, CdbNode* entry, TpcDefRecord* r) {
  *node = 0;
  Kb* kb = c->kb;
  const OpCode row = r->op & 0xFF;
  bool fresh = true;  // a node made here, not found
  if (row == kOpRowField) {
    const char* definition = SubText(gsv, entry, kKeyDefinition);
    if (definition == nullptr) return Fail(gsv, c, 0, entry, kMsgDefNoDefinition, r);
    std::string field;
    std::string value;
    OpCode op = 0;
    if (!SplitDefinition(gsv, definition, &field, &op, &value))
      return Fail(gsv, c, 0, entry, kMsgDefBadDefinition, r);
    // The relation comes from the definition and the modifiers from the entry's own operator. A
    // negative result is a failure, 0 a new node, and anything above 0 one that existed.
    const int found = TpcRelFindOrMake(gsv, kb, node, r->name[0] != 0 ? r->name : nullptr, field.c_str(),
                                       op | (r->op & kOpModMask), value.c_str(), 1);
    if (found < 0) return Fail(gsv, c, 1, entry, kMsgDefNode, r);
    fresh = found == 0;
  } else if (row == kOpRowTopic) {
    return Fail(gsv, c, 0, entry, kMsgDefTopicOp, r);
  } else if (row == kOpRowIn) {
    const char* zones = SubText(gsv, entry, kKeyZoneSpec);
    if (zones == nullptr) return Fail(gsv, c, 0, entry, kMsgDefNoZonespec, r);
    char** values = nullptr;
    int count = 0;
    if (TpcListSplit(gsv, zones, &values, &count) != 0) return Fail(gsv, c, 0, entry, kMsgDefBadZonespec, r);
    const int made = TpcListNodeNew(gsv, kb, node, r->name[0] != 0 ? r->name : nullptr, r->op, values, count);
    // Freed before the result is tested, so the failure path releases the list too.
    TpcListFree(gsv, values, count);
    if (made != 0) return Fail(gsv, c, 1, entry, kMsgDefNode, r);
  } else if (r->quote != 0) {
    // Cut the quoted text into words; one word is a leaf, more a Phrase.
    std::vector<std::string> words;
    std::string word;
    for (const char* p = r->name;; p++) {
      // The end of the text counts as a separator, so the last word is stored before the loop
      // stops. Quote marks separate as well: dog's gives dog and s.
      if (*p == 0 || std::strchr(" \t\r\n'\"@", *p) != nullptr) {
        if (!word.empty() && words.size() < kPhraseWordsMax) words.push_back(word);
        word.clear();
        if (*p == 0) break;
      } else {
        word += *p;
      }
    }
    if (words.empty()) return Fail(gsv, c, 0, entry, kMsgDefValues, r);
    // The operator of the words, not of the whole: 'big dog' has Phrase in op but Stem here, so
    // both leaves are stems.
    const OpCode leaf_op = r->quote_op;
    std::vector<TpcNodeId> leaves;
    for (const std::string& w : words) {
      TpcNodeId leaf = 0;
      if (TpcNodeFindOrMake(gsv, kb, &leaf, nullptr, w.c_str(), leaf_op, 0, 1) < 0) {
        return Fail(gsv, c, 1, entry, kMsgDefNode, r);
      }
      leaves.push_back(leaf);
    }
    if (leaves.size() == 1) {
      *node = leaves[0];
      // A single word uses the leaf itself and is treated as found, so no ids are asked for even
      // if it was just made.
      fresh = false;
    } else {
      if (TpcNodeNew(gsv, kb, node, nullptr, kOpRowPhrase) != 0)
        return Fail(gsv, c, 1, entry, kMsgDefNode, r);
      // Appended one by one, since a Phrase depends on the order of its words.
      for (TpcNodeId leaf : leaves) {
        TpcLinkId link = 0;
        if (TpcLinkAdd(gsv, &link, *node, leaf, -1, nullptr) != 0)
          return Fail(gsv, c, 1, entry, kMsgDefLink, r);
      }
    }
  } else if (WordOp(gsv, r->op)) {
    const char* word = SubText(gsv, entry, kKeyWordText);
    // "wordtext" takes precedence; otherwise the entry's name is the word. No node name is passed
    // below.
    if (word == nullptr) word = r->name;
    const char* word_class = SubText(gsv, entry, kKeyWordClass);
    const int32_t argument = word_class != nullptr ? static_cast<int32_t>(TpcWeightParse(word_class)) : 0;
    const int found = TpcNodeFindOrMake(gsv, kb, node, nullptr, word, r->op, argument, 1);
    if (found < 0) return Fail(gsv, c, 1, entry, kMsgDefNode, r);
    fresh = found == 0;
  } else {
    // The remaining operators combine children, so their nodes are known by topic name.
    const TpcNodeId known = NamedNode(gsv, kb, r->name);
    if (known == 0) {
      if (TpcNodeNew(gsv, kb, node, r->name, r->op) != 0) return Fail(gsv, c, 1, entry, kMsgDefNode, r);
      // The 2 selects the distance alone; the operator was already given when the node was made.
      if (r->distance != 0 && TpcNodeSetOp(gsv, *node, 2, 0, static_cast<int32_t>(r->distance), 0) != 0) {
        return Fail(gsv, c, 1, entry, kMsgDefDistance, r);
      }
    } else {
      // Redefined: its children go and it takes the entry's operator.
      *node = known;
      fresh = false;
      // Takes the first link each time, because removal brings the next one to the front. The
      // bound ends the loop even if the list should fail to shrink.
      for (int guard = 0; guard < (1 << 20); guard++) {
        const TpcLinkId link = TpcNthChildLink(gsv, known, 0);
        if (link == 0) break;
        // Read before the link goes, since the link is the only way to the child here.
        const TpcNodeId child = static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkChild));
        if (TpcLinkRemove(gsv, link) != 0) return Fail(gsv, c, 1, entry, kMsgDefRedefine, r);
        const OpCode child_op = static_cast<OpCode>(TpcNodeGet(gsv, child, kTpcOperator));
        const char* child_name = TpcNodeGetText(gsv, child, kTpcName);
        // The child is freed only if nothing else holds it, it has no name, and its operator takes
        // no text. Named topics and word leaves stay, as other entries may find them again.
        if (TpcParentCount(gsv, child) == 0 && (child_name == nullptr || *child_name == 0) &&
            !OpHasTextArg(gsv, child_op)) {
          TpcNodeFree(gsv, child, 1);
        }
      }
      // Bit 1 replaces the operator. Bit 2 is added only when the entry gave a distance.
      if (TpcNodeSetOp(gsv, known, 1 | (r->distance != 0 ? 2 : 0), r->op, static_cast<int32_t>(r->distance),
                       0) != 0) {
        return Fail(gsv, c, 1, entry, kMsgDefRedefine, r);
      }
    }
    fresh = known == 0;
  }
  if (fresh && c->mode != 0) {
    // The ids go on once every link is made: linking counts as a change.
    if (!HasSub(gsv, entry, kKeyIds)) return Fail(gsv, c, 0, entry, kMsgDefNoIds, r);
    // Kept for the end of TpcDefRead, where ApplyAttributes sets the ids and texts together.
    c->with_ids.emplace_back(*node, entry);
  } else if (ApplyAttributes(gsv, c, *node, entry, false) != 0) {
    return Fail(gsv, c, 1, entry, kMsgDefApply, r);
  }
  return 0;
}

// Handles one entry and then its children. Depth 0 is the tree's root, which has no values or node
// of its own and only leads to the top entries. Position is the entry's place among its siblings
// and matters only for links made in the second pass.
int TpcDefEntry(Gsv* gsv, TpcDefContext* c, CdbNode* entry, TpcNodeId parent, int depth, int position,
                TpcDefRecord* r) {
  if (depth > kDepthMax) return Fail(gsv, c, 0, entry, kMsgDefValues, nullptr);
  const bool root = depth == 0;
  const bool has_children = CDB_nth(gsv, entry, kKeyEntry, 0) != nullptr;
  if (!root) {
    // Both passes read the values anew, because the record lasts for one call only.
    if (!ReadValues(gsv, entry, r)) return Fail(gsv, c, 0, entry, kMsgDefValues, r);
    if (r->quote != 0) {
      // The quote gives the leaf operator; a named operator may only be the
      // same one or a modifier, whose bits join it.
      OpCode quote_op = QuoteOp(r->quote);
      if (r->op != 0) {
        const OpCode row = r->op & 0xFF;
        // Nonzero when the named operator is a modifier. With 'run', Stem merges its own
        // modifiers, a modifier adds its bit, and another operator is refused.
        const OpCode bit = OpModBit(gsv, static_cast<int>(row));
        if (row == quote_op) {
          quote_op = OpModMerge(gsv, quote_op, r->op);
        } else if (bit != 0) {
          quote_op = OpModMerge(gsv, quote_op, bit | (r->op & kOpModMask));
        } else {
          return Fail(gsv, c, 0, entry, kMsgDefOperator, r);
        }
      }
      r->quote_op = quote_op;
      // Blanks inside make it a Phrase: "big dog" becomes Phrase over Word leaves, while "dog"
      // keeps the Word operator.
      r->op = std::strpbrk(r->name, " \t") != nullptr ? kOpRowPhrase : quote_op;
    }
    // After this step an entry without an operator has no children, so it can only be a reference
    // to a topic.
    if (r->op == 0 && has_children) r->op = kOpRowAccrue;
    // An operator that works on children has none here. This only warns, and the node is still
    // made.
    if (!has_children && r->op != 0 && r->quote == 0 && !WordOp(gsv, r->op) &&
        (r->op & 0xFF) != kOpRowField && !OpHasTextArg(gsv, r->op)) {
      Fail(gsv, c, -1, entry, kMsgDefOperator, r);
    }
    if (!has_children && r->name[0] == 0) Fail(gsv, c, -1, entry, kMsgDefEmpty, r);
  }
  TpcNodeId node = 0;
  bool walk_children = root;
  if (c->pass == 0) {
    if (!root && r->op != 0) {
      if (TpcDefMakeNode(gsv, c, &node, entry, r) != 0) return -2;
      // Stored before linking, so the second pass can find the node and reach references below it.
      c->nodes[entry] = node;
      // Top entries have parent 0 and stay unlinked. The -1 names no position, as references still
      // missing between siblings are placed later.
      if (parent != 0 && AddLink(gsv, parent, node, -1, r) != 0)
        return Fail(gsv, c, 1, entry, kMsgDefLink, r);
      walk_children = true;
    }
  } else if (root || r->op != 0) {
    if (!root) {
      // Nodes are not made twice; the second pass only needs this one as the parent of its
      // children.
      auto it = c->nodes.find(entry);
      if (it == c->nodes.end()) return -2;  // failed in pass 0, reported there
      node = it->second;
    }
    walk_children = true;
  } else if (depth >= 1) {
    // A reference to a topic defined elsewhere (or nowhere yet).
    TpcNodeId known = NamedNode(gsv, c->kb, r->name);
    if (known == 0) {
      // An unknown name gets a node with its parent's operator, modifiers removed, or Accrue at
      // the top. An unknown name under an Accrue topic thus becomes an empty Accrue topic.
      const OpCode op =
          parent != 0 ? static_cast<OpCode>(TpcNodeGet(gsv, parent, kTpcOperator)) & 0xFF : kOpRowAccrue;
      if (r->name[0] == 0 || TpcNodeNew(gsv, c->kb, &known, r->name, op) != 0) {
        return Fail(gsv, c, 1, entry, kMsgDefNode, r);
      }
      if (!WordOp(gsv, op)) Fail(gsv, c, -1, entry, kMsgDefUnknown, r);
    } else if (c->mode != 0 && HasSub(gsv, entry, kKeyIds)) {
      c->with_ids.emplace_back(known, entry);
    } else if (ApplyAttributes(gsv, c, known, entry, false) != 0) {
      return Fail(gsv, c, 1, entry, kMsgDefApply, r);
    }
    // Uses the place from the file. For children A, b, C where only b is a reference, the first
    // pass links A and C, and this asks for position 1, between them.
    if (parent != 0 && AddLink(gsv, parent, known, position, r) != 0)
      return Fail(gsv, c, 1, entry, kMsgDefLink, r);
  }
  if (!walk_children) return 0;
  int status = 0;
  int child_position = 0;
  for (CdbNode* child = CDB_nth(gsv, entry, kKeyEntry, 0); child != nullptr;
       child = CDB_findnext(gsv, entry, child, kKeyEntry)) {
    TpcDefRecord record{};
    // A failed child does not stop its siblings, so one read reports errors from the whole file.
    if (TpcDefEntry(gsv, c, child, node, depth + 1, child_position, &record) != 0) status = -2;
    // Advances for every entry, whichever pass links it, so that positions match the file.
    child_position++;
  }
  return status;
}

int TpcDefRead(Gsv* gsv, Kb* kb, const char* path, Kb* system, int* stamps_match, int mode, int verbose) {
  // Cleared first, so a read that fails early reports no match.
  if (stamps_match != nullptr) *stamps_match = 0;
  kb = KbDefault(gsv, kb);
  if (kb == nullptr || path == nullptr) return -2;
  if (verbose != 0) MSG_push(gsv, kMsgStatus, kMsgDefReading, path);
  CdbNode* tree = nullptr;
  if (CDB_read(gsv, &tree, path, 0, nullptr, nullptr, nullptr) != 0) return -2;
  // The tree must pass the key tables before anything is looked up by key or converted by kind.
  if (CdbCheckKeys(gsv, tree, tree, kTpcDefKeys) != 0) {
    CDB_free(gsv, tree);
    return -2;
  }
  if (verbose != 0) MSG_push(gsv, kMsgStatus, kMsgDefRead, path);
  CdbNode* major = CDB_nth(gsv, tree, kKeyMajor, 0);
  CdbNode* minor = CDB_nth(gsv, tree, kKeyMinor, 0);
  // Without a system knowledge base, having both stamps is enough. With one, they must also equal
  // the stamps stored in kb.
  if (stamps_match != nullptr && major != nullptr && minor != nullptr) {
    *stamps_match = 1;
    if (system != nullptr) {
      intptr_t a = 0;
      intptr_t b = 0;
      if (KbInfoGet(gsv, kb, kKbInfoStampMajor, &a) != 0 || KbInfoGet(gsv, kb, kKbInfoStampMinor, &b) != 0 ||
          a != CDB_value(gsv, major, 1) || b != CDB_value(gsv, minor, 1)) {
        *stamps_match = 0;
      }
    }
  }
  // Aliases must be in place before the entries, whose operator words are looked up while they are
  // read. Starting empty keeps out those of an earlier file.
  OpAliasesReset(gsv);
  for (CdbNode* n = CDB_nth(gsv, tree, kKeyOpName, 0); n != nullptr;
       n = CDB_findnext(gsv, tree, n, kKeyOpName)) {
    const std::string text = reinterpret_cast<const char*>(CDB_value(gsv, n, 1));
    // The part before the first blank is the first argument and all the rest the second: "A B C"
    // gives A and "B C". Text without a blank is skipped.
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) continue;
    OpAliasSet(gsv, text.substr(0, blank).c_str(), text.substr(blank + 1).c_str());
  }
  TpcDefContext context;
  context.kb = kb;
  context.mode = mode;
  context.failed = 0;
  context.max_iid = 0;
  if (CDB_nth(gsv, tree, kKeyEntry, 0) != nullptr) {
    // The second pass runs even if the first failed, so its errors are reported too.
    for (int pass = 0; pass < 2; pass++) {
      context.pass = pass;
      if (verbose != 0) MSG_push(gsv, kMsgStatus, kMsgDefPass, pass + 1);
      TpcDefRecord record{};
      if (TpcDefEntry(gsv, &context, tree, 0, 0, 0, &record) != 0) context.failed = 1;
    }
  }
  // All links exist now, so no later change disturbs the revisions set here.
  for (const auto& [node, entry] : context.with_ids) {
    if (ApplyAttributes(gsv, &context, node, entry, true) != 0) {
      context.failed = 1;
      TpcDefMessage(gsv, 1, entry, kMsgDefApply, nullptr);
    }
  }
  if ((kb->flags & kKbWritableInPlace) != 0) {
    // New nodes are numbered above every instance id the file brought.
    if (verbose != 0) MSG_push(gsv, kMsgStatus, kMsgDefIds);
    intptr_t counter = 0;
    // The counter is raised but never lowered: with 57 as the largest id read, 40 becomes 57 and
    // 90 stays.
    if (KbInfoGet(gsv, kb, kKbInfoMaxIid, &counter) == 0 && counter < context.max_iid) {
      KbInfoSet(gsv, kb, kKbInfoMaxIid, context.max_iid);
    }
  }
  // The aliases hold for this file only. The returns above come before they are set, so they need
  // no clearing.
  OpAliasesClear(gsv);
  // Freed last, since the postponed ids point at its entries.
  CDB_free(gsv, tree);
  return context.failed != 0 ? -2 : 0;
}

// Reads with mode 1, so new nodes must carry ids from the file, and without progress messages;
// errors and warnings still appear.
int TpcDefUpgradeReader(Gsv* gsv, Kb* kb, const char* path, Kb* system) {
  int match = 0;
  return TpcDefRead(gsv, kb, path, system, &match, 1, 0);
}
