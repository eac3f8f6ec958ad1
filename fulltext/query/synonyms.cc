/*
 * Builds synonym databases from control files, looks words up in them and writes them back as
 * control text. A build stores every list as one row and every word as a row with the packed
 * numbers of the lists that name it. The words are sorted with the session's compare, because the
 * lookup finds them by binary search with the same compare. The lookup runs one search and one
 * expansion routine over either the table on disk or an index in memory. Databases without list
 * numbers are read too: there a word's text sits in the row of the same number.
 */
#include "fulltext/query/synonyms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "platform/win/byte_io.h"

namespace {

constexpr char kSection[] = "synonyms";
constexpr char kProgram[] = "mksyd";
// Size of an item with its zero: SydSplitItem cuts longer ones to 255 bytes, and the build and the
// dump must cut alike for their words to compare equal.
constexpr size_t kItemMax = 256;
// Bytes of one list number in "EXPLIST", so a number can go up to 0xFFFFFF.
constexpr int32_t kExplistEntry = 3;
constexpr OpCode kOpRowSuggestion = 36;  // the Suggest operator

// Column numbers of a table, -1 for one it lacks. The callers differ in what they insist on: a
// build needs all six, a lookup just "WORD" and "SYNONYMS", and a missing "EXPLIST" tells the
// lookup that each word has its own text row.
struct Fields {
  int word = -1;
  int synonyms = -1;
  int explist = -1;
  int explen = -1;
  int qparser = -1;
  int stamp = -1;
};

Fields FindFields(Gsv* gsv, SdbTable* table) {
  Fields f;
  f.word = SdbFieldFind(gsv, table, "WORD");
  f.synonyms = SdbFieldFind(gsv, table, "SYNONYMS");
  f.explist = SdbFieldFind(gsv, table, "EXPLIST");
  f.explen = SdbFieldFind(gsv, table, "EXPLEN");
  f.qparser = SdbFieldFind(gsv, table, "QPARSER");
  f.stamp = SdbFieldFind(gsv, table, "THDSTAMP");
  return f;
}

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Reads a whole value of a row as a string; false on a failed read.
bool ReadValue(Gsv* gsv, SdbTable* table, int field, int32_t row, std::string* out, int32_t limit = 0) {
  out->clear();
  // The row is checked against the column's count before anything is read, so a number taken from
  // a damaged table ends in false here.
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0 || row < 0 || row >= rows) return false;
  const int32_t size = SdbFieldSize(gsv, table, field, row);
  if (size < 0) return false;
  // An empty value is a success with an empty string, not a failure.
  if (size == 0) return true;
  // The read gets one byte more than the value's size, which is cut off again below.
  out->resize(static_cast<size_t>(size) + 1);
  if (SdbFieldRead(gsv, table, field, row, out->data(), size + 1) != 0) return false;
  out->resize(static_cast<size_t>(size));
  // A limit of 0 means the whole value.
  if (limit > 0 && out->size() > static_cast<size_t>(limit)) out->resize(static_cast<size_t>(limit));
  return true;
}

// A text value without the terminating zero it was stored with.
std::string AsText(std::string value) {
  const size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  return value;
}

// A text value (stored with its zero) in one read when it is short, the way
// most keys and lists are; a longer one is read whole.
bool ReadText(Gsv* gsv, SdbTable* table, int field, int32_t row, std::string* out, int32_t limit = 0) {
  char buffer[1024];
  // With the buffer zeroed, a short value that was stored without its zero still ends properly.
  std::memset(buffer, 0, sizeof buffer);
  const int32_t rows = SdbNumRecords(gsv, table, field);
  if (rows < 0 || row < 0 || row >= rows) return false;
  if (SdbFieldRead(gsv, table, field, row, buffer, static_cast<int32_t>(sizeof buffer)) != 0) return false;
  // The last byte is left out of the search. When no zero turns up in the first 1023 bytes the
  // value may go on past the buffer, so it is read again at its full size.
  const void* end = std::memchr(buffer, 0, sizeof buffer - 1);
  if (end == nullptr) {
    if (!ReadValue(gsv, table, field, row, out, limit)) return false;
    *out = AsText(*out);
    return true;
  }
  out->assign(buffer, static_cast<size_t>(static_cast<const char*>(end) - buffer));
  if (limit > 0 && out->size() > static_cast<size_t>(limit)) out->resize(static_cast<size_t>(limit));
  return true;
}

// Writes a text with its terminating zero.
int WriteText(Gsv* gsv, SdbTable* table, int field, int32_t row, const char* text) {
  return SdbFieldWrite(gsv, table, field, row, text, static_cast<int32_t>(std::strlen(text) + 1));
}

bool ReadRows(Gsv* gsv, SdbTable* table, int field, int32_t row, std::vector<int32_t>* rows) {
  std::string bytes;
  rows->clear();
  if (!ReadValue(gsv, table, field, row, &bytes)) return false;
  // A size that is not a multiple of three cannot be a run of list numbers, and the row is refused
  // as a whole.
  if (bytes.size() % kExplistEntry != 0) return false;
  for (size_t i = 0; i + kExplistEntry <= bytes.size(); i += kExplistEntry) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + i);
    // The low byte comes first: 05 01 00 is 5 + 256 = 261.
    rows->push_back(b[0] | (b[1] << 8) | (b[2] << 16));
  }
  return true;
}

// The "QPARSER" option words in their stored order.
constexpr int kStoredWords[] = {kOptDefLeaf,    kOptDefPhrase, kOptDefComb,    kOptAutoMatch,
                                kOptAutoCreate, kOptAutoWild,  kOptAutoHyphen, kOptAutoOp,
                                kOptForceCase,  kOptForceMany, kOptForceOparg};

// The record is the magic, a word of bits (1 for options, 2 for a default operator), the operator
// if there is one, the eleven option words and the field name without a zero. With both bits set
// the name starts at 8 + 4 + 44 = 56. ThesQparser reads the parts in this order, so both must
// change together.
std::string EncodeQparser(const SydControl* c) {
  std::string out;
  kro::AppendLe32(out, kSydQparserMagic);
  kro::AppendLe32(out, (c->has_options ? 1 : 0) | (c->op_default != 0 ? 2 : 0));
  if (c->op_default != 0) kro::AppendLe32(out, static_cast<int32_t>(c->op_default));
  if (c->has_options) {
    for (int w : kStoredWords) kro::AppendLe32(out, PqOptGet(c->options, w));
    if (c->deffield != nullptr) {
      // The name is cut to what the record limit leaves. Comparing first keeps the unsigned
      // subtraction from wrapping when nothing is left.
      const size_t room = kSydQparserMax > static_cast<int>(out.size()) ? kSydQparserMax - out.size() : 0;
      out.append(c->deffield, std::min(room, std::strlen(c->deffield)));
    }
  }
  return out;
}

// Writes text to path through a temporary name renamed over it.
int WriteReplacing(Gsv* gsv, const char* path, const std::string& text) {
  const std::string temp = std::string(path) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is closed before it is tested, so a failed flush counts as a failed write and the
    // target keeps its old text.
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return MSG_push(gsv, kMsgError, kMsgSydOutput, path), -2;
    }
  }
  std::error_code ec;
  // The target is replaced in this one step, after the whole text has been written.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return MSG_push(gsv, kMsgError, kMsgSydOutput, path), -2;
  }
  return 0;
}

// Puts the text between double quotes with a backslash before inner quotes and backslashes: a"b
// becomes "a\"b".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The head of a dump: comment, header, section and its options.
bool DumpHead(Gsv* gsv, SdbTable* table, const char* path, std::string* out) {
  const std::string name = std::filesystem::path(path).filename().string();
  char when[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  *out = "# " + name + " - created by " + kProgram + " - " + when + "\n$control: 1\nsynonyms:\n";
  PqOptions options{};
  OpCode op = 0;
  int flags = 0;
  // A damaged option record ends the dump before any output file is touched.
  if (ThesQparser(gsv, table, &options, &op, &flags) != 0) return false;
  // Bit 2 of the flags means a default operator was stored, bit 1 a block of options, as
  // EncodeQparser sets them.
  if ((flags & 2) != 0) *out += std::string("  /op_default = ") + OpName(gsv, op, 0) + "\n";
  *out += "{\n";
  if ((flags & 1) != 0) {
    *out += "  qparser:\n  {\n";
    const struct {
      const char* key;
      int word;
    } ops[] = {{"op_defleaf", kOptDefLeaf}, {"op_defphrs", kOptDefPhrase}, {"op_defcomb", kOptDefComb}};
    for (const auto& k : ops) {
      const int32_t v = PqOptGet(options, k.word);
      // Options that are zero are left out, since a key missing from the block reads back as the
      // default.
      if (v != 0) *out += std::string("    ") + k.key + ": " + OpName(gsv, static_cast<OpCode>(v), 0) + "\n";
    }
    const struct {
      const char* key;
      int word;
    } flags_keys[] = {{"automatch", kOptAutoMatch}, {"autocreate", kOptAutoCreate},
                      {"autowild", kOptAutoWild},   {"autohyphen", kOptAutoHyphen},
                      {"autoop", kOptAutoOp},       {"force_case", kOptForceCase},
                      {"force_many", kOptForceMany}};
    for (const auto& k : flags_keys) {
      if (PqOptGet(options, k.word) != 0) *out += std::string("    ") + k.key + ": 1\n";
    }
    if (PqOptGet(options, kOptForceOparg) != 0) {
      *out += "    force_oparg: " + std::to_string(PqOptGet(options, kOptForceOparg)) + "\n";
    }
    if (options.builder_texts[0] != nullptr)
      *out += std::string("    deffield: ") + options.builder_texts[0] + "\n";
    *out += "  }\n";
    // ThesQparser made this copy on the heap and leaves it to its caller, so it is released here
    // after its last use.
    if (options.builder_texts[0] != nullptr)
      HEAP_free(gsv, gsv->heap, const_cast<char*>(options.builder_texts[0]));
  }
  return true;
}

// A child of node by name (unchecked trees: every node counts).
CdbNode* Child(Gsv* gsv, CdbNode* node, const char* name) {
  // The control file is read without key definitions, so nodes are told apart by name, without
  // regard to case. With several of the same name the first one wins.
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (c->name != nullptr && gsv->lng.fold_compare(gsv, c->name, name) == 0) return c;
  }
  return nullptr;
}

// Accepts null, so it can wrap a Child call directly; an absent node and a node without text look
// the same to the caller.
const char* FirstValue(const CdbNode* node) {
  return node != nullptr && node->count > 0 && node->values[0].text != nullptr ? node->values[0].text
                                                                               : nullptr;
}

// The option word of a "qparser" key, -1 for an unknown one.
int QparserWord(const std::string& key) {
  const struct {
    const char* key;
    int word;
  } keys[] = {{"op_defleaf", kOptDefLeaf},    {"op_defphrs", kOptDefPhrase},  {"op_defcomb", kOptDefComb},
              {"automatch", kOptAutoMatch},   {"autocreate", kOptAutoCreate}, {"autowild", kOptAutoWild},
              {"autohyphen", kOptAutoHyphen}, {"autoop", kOptAutoOp},         {"force_case", kOptForceCase},
              {"force_many", kOptForceMany},  {"force_oparg", kOptForceOparg}};
  for (const auto& k : keys) {
    if (strcasecmp(k.key, key.c_str()) == 0) return k.word;
  }
  return -1;
}

// Any word outside this list counts as no, a misspelt one too.
int32_t YesNo(const char* value) {
  for (const char* yes : {"1", "yes", "y", "true", "on"}) {
    if (strcasecmp(value, yes) == 0) return 1;
  }
  return 0;
}

}  // namespace

// Takes the next item from text at *pos: 1 with the item in out, 0 at the end, -1 for a refused
// item. *pos has moved past a refused item as well, so a caller can go on after -1. In list mode
// "[n] Big  Dog, cat" gives "big dog" and then "cat".
int SydSplitItem(Gsv* gsv, const char* text, size_t* pos, bool list_mode, bool accept, char* out,
                 size_t size) {
  for (;;) {
    size_t i = *pos;
    while (text[i] == ' ' || text[i] == '\t' || IsQuote(text[i])) i++;
    if (list_mode) {
      // Annotations before an item may follow one another, as in "[a] <b> word", so the check
      // repeats until a pass skips nothing. An opening bracket without its closing one is left in
      // the item.
      for (bool skipped = true; skipped;) {
        skipped = false;
        for (const char* pair : {"[]", "<>"}) {
          if (text[i] == pair[0]) {
            const char* close = std::strchr(text + i, pair[1]);
            if (close != nullptr) {
              i = static_cast<size_t>(close - text) + 1;
              while (text[i] == ' ' || text[i] == '\t' || IsQuote(text[i])) i++;
              skipped = true;
            }
          }
        }
      }
    }
    if (text[i] == 0) {
      *pos = i;
      return 0;
    }
    std::string item;
    while (text[i] != 0 && text[i] != ',') {
      const char c = text[i] == '\t' ? ' ' : text[i];
      // A run of blanks shrinks to one, with tabs counted as blanks, so that spacing does not make
      // two words out of one.
      if (!(c == ' ' && !item.empty() && item.back() == ' ')) {
        item += static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(c)]);
      }
      i++;
    }
    *pos = text[i] == ',' ? i + 1 : i;
    while (!item.empty() && (item.back() == ' ' || IsQuote(item.back()))) item.pop_back();
    // Nothing but blanks or quotes stood between two commas. Such an item is passed over, not
    // returned, because the caller would take 0 for the end of the text.
    if (item.empty()) continue;
    // Brackets inside an item of a list make it unusable as a key. An explicit key list is not
    // held to this, and SydDump passes accept to see such items without a message.
    if (list_mode && !accept && item.find_first_of("[]<>(){}") != std::string::npos) {
      MSG_push(gsv, kMsgStatus, kMsgSydBrackets, item.c_str());
      return -1;
    }
    std::snprintf(out, size, "%s", item.c_str());
    return 1;
  }
}

// Reads the control file into a SydControl that the caller releases with SydControlFree. On
// failure *out stays null and everything built so far is released.
int SydReadControl(Gsv* gsv, const char* path, SydControl** out) {
  *out = nullptr;
  CdbNode* root = nullptr;
  if (CDB_read(gsv, &root, path, kMsgSydKindText, nullptr, nullptr, nullptr) != 0) return -2;
  CdbNode* section = Child(gsv, root, kSection);
  if (section == nullptr) {
    MSG_push(gsv, kMsgError, kMsgNoSection, MSG_text(gsv, kMsgSydKindText), kSection);
    CDB_free(gsv, root);
    return -2;
  }
  auto* c = static_cast<SydControl*>(HEAP_alloc(gsv, gsv->heap, sizeof(SydControl), kColourDefault));
  if (c == nullptr) {
    CDB_free(gsv, root);
    return MSG_push(gsv, kMsgError, kMsgSydMemory), -2;
  }
  // SydControlFree follows the list and name pointers, so they must be null before the first step
  // that can fail.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->options = PqOptions{};
  int status = 0;
  if (CdbNode* block = Child(gsv, section, "qparser"); block != nullptr) {
    // The block as written: operator names, yes/no words and a number.
    c->has_options = true;
    for (CdbNode* k = block->child; k != nullptr && status == 0; k = k->next) {
      const char* value = FirstValue(k);
      if (k->name == nullptr || value == nullptr) continue;
      const std::string key = k->name;
      const int word = QparserWord(key);
      if (key == "deffield") {
        c->deffield = HEAP_strdup(gsv, gsv->heap, value, kColourDefault);
        if (c->deffield == nullptr) {
          MSG_push(gsv, kMsgError, kMsgSydMemory);
          status = -2;
        }
      } else if (word == kOptDefLeaf || word == kOptDefPhrase || word == kOptDefComb) {
        const uint32_t code = PREF_oplookup(gsv, value);
        // An unknown operator inside the block fails the whole read. An unknown "op_default" below
        // just leaves a status message and stays 0, which later means that none is stored.
        if (code == 0) status = -2;
        PqOptSet(&c->options, word, static_cast<int32_t>(code));
      } else if (word == kOptForceOparg) {
        PqOptSet(&c->options, word, static_cast<int32_t>(std::strtol(value, nullptr, 10)));
      } else if (word >= 0) {
        PqOptSet(&c->options, word, YesNo(value));
      }
    }
  }
  if (const char* op = FirstValue(Child(gsv, section, "op_default")); op != nullptr) {
    long distance = 0;
    c->op_default = OpLookup(gsv, op, &distance);
    if (c->op_default == 0) MSG_push(gsv, kMsgStatus, kMsgSydOpDefault, op);
  }
  // Appending at the tail keeps the order of the file, and SydBuild numbers its rows by that
  // order.
  SydList** tail = &c->lists;
  for (CdbNode* n = section->child; n != nullptr && status == 0; n = n->next) {
    if (n->name == nullptr || gsv->lng.fold_compare(gsv, n->name, "list") != 0) continue;
    const char* text = FirstValue(n);
    if (text == nullptr) continue;
    // When given, these words name the list in place of the items of its own text.
    const char* keys = FirstValue(Child(gsv, n, "keys"));
    auto* l = static_cast<SydList*>(HEAP_alloc(gsv, gsv->heap, sizeof(SydList), kColourDefault));
    if (l == nullptr) {
      {
        MSG_push(gsv, kMsgError, kMsgSydMemory);
        status = -2;
      }
      break;
    }
    l->next = nullptr;
    l->text = HEAP_strdup(gsv, gsv->heap, text, kColourDefault);
    l->keys = keys != nullptr ? HEAP_strdup(gsv, gsv->heap, keys, kColourDefault) : nullptr;
    *tail = l;
    tail = &l->next;
    c->count++;
    // The list is already linked at this point, so SydControlFree also releases the copy that did
    // succeed.
    if (l->text == nullptr || (keys != nullptr && l->keys == nullptr)) {
      MSG_push(gsv, kMsgError, kMsgSydMemory);
      status = -2;
    }
  }
  // Everything kept from the tree has been copied, so it can go before the result is handed over.
  CDB_free(gsv, root);
  if (status != 0) {
    SydControlFree(gsv, c);
    return -2;
  }
  *out = c;
  return 0;
}

void SydControlFree(Gsv* gsv, SydControl* c) {
  if (c == nullptr) return;
  for (SydList* l = c->lists; l != nullptr;) {
    // The link is read before the node that holds it is released.
    SydList* next = l->next;
    if (l->text != nullptr) HEAP_free(gsv, gsv->heap, l->text);
    if (l->keys != nullptr) HEAP_free(gsv, gsv->heap, l->keys);
    HEAP_free(gsv, gsv->heap, l);
    l = next;
  }
  if (c->deffield != nullptr) HEAP_free(gsv, gsv->heap, c->deffield);
  HEAP_free(gsv, gsv->heap, c);
}

// Fills a new table: one "SYNONYMS" row per list, then the sorted words with their list numbers,
// then the options and the time stamp. It returns at the first failed write and leaves clearing up
// to its caller.
int SydBuild(Gsv* gsv, SdbTable* table, const SydControl* c) {
  const Fields f = FindFields(gsv, table);
  if (f.word < 0 || f.synonyms < 0 || f.explist < 0 || f.explen < 0 || f.qparser < 0 || f.stamp < 0)
    return -2;
  // The numbers of the lists that name a word, in rising order, and the summed length of their
  // texts, which goes to "EXPLEN".
  struct Entry {
    std::vector<int32_t> rows;
    int32_t length = 0;
  };
  std::unordered_map<std::string, Entry> index;  // the word index
  int32_t row = 0;
  char item[kItemMax];
  for (const SydList* l = c->lists; l != nullptr; l = l->next, row++) {
    if (WriteText(gsv, table, f.synonyms, row, l->text) != 0) return -2;
    const int32_t length = static_cast<int32_t>(std::strlen(l->text));
    const char* keys = l->keys != nullptr ? l->keys : l->text;
    size_t pos = 0;
    // The list's own text is split in list mode, with annotations skipped and bracketed items
    // refused; explicit keys are split as they stand. A refused item costs the list that one key.
    for (int r; (r = SydSplitItem(gsv, keys, &pos, l->keys == nullptr, false, item, sizeof item)) != 0;) {
      if (r < 0) continue;
      Entry& e = index[item];
      // A word that occurs twice in one list must not bring the list's text into its expansion
      // twice.
      if (std::find(e.rows.begin(), e.rows.end(), row) != e.rows.end()) continue;
      // Past the limit the word keeps the lists it already has, and the later ones are dropped
      // with a status message.
      if (static_cast<int>(e.rows.size()) >= kSydRowsMax) {
        MSG_push(gsv, kMsgStatus, kMsgSydTooMany, item, kSydRowsMax + 1);
        continue;
      }
      // The sum counts the list texts alone, without the operators that a lookup puts between
      // them.
      if (e.length + length > kSydTextMax) {
        MSG_push(gsv, kMsgStatus, kMsgSydTooLong, item, kSydTextMax);
        // index[item] has just made this entry. Left without rows it would be stored as a word
        // with no lists, which SydDump refuses.
        if (e.rows.empty()) index.erase(item);
        continue;
      }
      e.rows.push_back(row);
      e.length += length;
    }
  }
  std::vector<std::pair<std::string, Entry*>> sorted;
  sorted.reserve(index.size());
  // The pointers into the map hold because nothing is added to it or removed from it any more.
  for (auto& [word, entry] : index) sorted.emplace_back(word, &entry);
  // Must be the compare that FindKey searches with; in another order the binary search would miss
  // words that are present.
  std::sort(sorted.begin(), sorted.end(), [gsv](const auto& a, const auto& b) {
    return gsv->lng.compare(gsv, a.first.c_str(), b.first.c_str()) < 0;
  });
  int32_t j = 0;
  for (const auto& [word, entry] : sorted) {
    std::string rows;
    for (int32_t r : entry->rows) {
      // Low byte first, as ReadRows puts them together.
      rows.push_back(static_cast<char>(r & 0xFF));
      rows.push_back(static_cast<char>((r >> 8) & 0xFF));
      rows.push_back(static_cast<char>((r >> 16) & 0xFF));
    }
    if (WriteText(gsv, table, f.word, j, word.c_str()) != 0 ||
        SdbFieldWriteInt(gsv, table, f.explen, j, entry->length) != 0 ||
        SdbFieldWrite(gsv, table, f.explist, j, rows.data(), static_cast<int32_t>(rows.size())) != 0) {
      return -2;
    }
    j++;
  }
  // Without options the record is not written at all, and ThesQparser takes a missing record as
  // plain defaults.
  if (c->has_options || c->op_default != 0) {
    const std::string q = EncodeQparser(c);
    if (SdbFieldWrite(gsv, table, f.qparser, 0, q.data(), static_cast<int32_t>(q.size())) != 0) return -2;
  }
  // The mask keeps the stamp within 31 bits, so it is not negative as a 32-bit number.
  return SdbPutLongByName(gsv, table, "THDSTAMP", 0, static_cast<int32_t>(std::time(nullptr) & 0x7FFFFFFF));
}

int SydBuildFile(Gsv* gsv, const char* path, const SydControl* c) {
  const std::string temp = std::string(path) + ".new";
  std::error_code ec;
  // A file left under this name by an earlier run is removed before the table is created.
  std::filesystem::remove(temp, ec);
  SdbTable* table = nullptr;
  if (SdbCreate(gsv, &table, temp.c_str(), 0, kSdbUpdate, "syd") != 0) return -2;
  int status = SydBuild(gsv, table, c);
  // The table has to be closed before the rename, and a failed close counts as a failed build.
  if (SdbClose(gsv, table) != 0) status = -2;
  if (status == 0) {
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      MSG_push(gsv, kMsgError, kMsgSydOutput, path);
      status = -2;
    }
  }
  // After any failure the unfinished file goes, and a database already at path stays as it was.
  if (status != 0) std::filesystem::remove(temp, ec);
  return status;
}

// Reads what EncodeQparser wrote. A missing column, row or value is a success with defaults and no
// flags; a record that is too short or has another magic gives -2. The flags are set last, so they
// stay 0 when the record turns out to be damaged.
int ThesQparser(Gsv* gsv, SdbTable* table, PqOptions* options, OpCode* op, int* flags) {
  *options = PqOptions{};
  *op = 0;
  *flags = 0;
  const int field = SdbFieldFind(gsv, table, "QPARSER");
  if (field < 0 || SdbNumRecords(gsv, table, field) <= 0) return 0;
  std::string value;
  if (!ReadValue(gsv, table, field, 0, &value, kSydQparserRead)) return -2;
  if (value.empty()) return 0;
  // The magic and the word of bits take the first 8 bytes, so both can be read after this check.
  if (value.size() < 8 || static_cast<int32_t>(kro::GetLe32(value.data() + 0)) != kSydQparserMagic) return -2;
  const int32_t bits = static_cast<int32_t>(kro::GetLe32(value.data() + 4));
  size_t at = 8;
  if ((bits & 2) != 0) {
    if (value.size() < at + 4) return -2;
    const int32_t code = static_cast<int32_t>(kro::GetLe32(value.data() + at));
    // The low byte is a row of the operator table and is checked before anyone looks up its name.
    if ((code & 0xFF) >= kOpRows) return -2;
    *op = static_cast<OpCode>(code);
    at += 4;
  }
  if ((bits & 1) != 0) {
    // All eleven words, 44 bytes, must be there, or none is taken.
    if (value.size() < at + 4 * std::size(kStoredWords)) return -2;
    for (int w : kStoredWords) {
      PqOptSet(options, w, static_cast<int32_t>(kro::GetLe32(value.data() + at)));
      at += 4;
    }
    // What is left after the words is the field name; its length follows from the size of the
    // record.
    if (at < value.size()) {
      const std::string field_name = AsText(value.substr(at));
      if (!field_name.empty()) {
        char* copy = HEAP_strdup(gsv, gsv->heap, field_name.c_str(), kColourDefault);
        if (copy == nullptr) return MSG_push(gsv, kMsgError, kMsgThesMemory), -2;
        options->builder_texts[0] = copy;  // the caller frees it with HEAP_free
      }
    }
  }
  *flags = bits & 3;
  return 0;
}

// ---- Lookup ----------------------------------------------------------------

// The database held in memory: the keys in their stored order and, for each
// key, its list rows (or its own row) into the synonym texts.
struct ThesIndex {
  // False for a database in which key n has its own text in row n; rows and rows_at then hold no
  // lists.
  bool explist = false;
  std::string keys;               // each key with its zero
  // Key n starts at key_at[n], and the next offset lies just past its zero: the keys "ab" and "c"
  // give 0, 3, 5.
  std::vector<uint32_t> key_at;   // count + 1 offsets
  std::vector<int32_t> rows;      // list rows of every key
  // The lists of key n are rows[rows_at[n]] up to, but without, rows[rows_at[n + 1]]; equal
  // offsets mean no lists.
  std::vector<uint32_t> rows_at;  // count + 1 offsets into rows
  std::string texts;              // synonym texts, each with its zero
  std::vector<uint32_t> text_at;  // offsets of the "SYNONYMS" rows
};

namespace {

// Where a lookup reads the database: the disk table row by row, or the
// index. Both give the same rows and texts.
class DiskSource {
 public:
  DiskSource(Gsv* gsv, SdbTable* table, const Fields& f) : gsv_(gsv), table_(table), f_(f) {}
  int32_t Count() const { return SdbNumRecords(gsv_, table_, f_.word); }
  // The probe against the key of row (stemmed when stem is given): false
  // on a failed read.
  template <class Stem>
  bool Compare(const std::string& probe, int32_t row, const Stem* stem, int* cmp) {
    // key_ is a member so that its storage is used again from one probe of the search to the next.
    if (!ReadText(gsv_, table_, f_.word, row, &key_)) return false;
    *cmp = gsv_->lng.compare(gsv_, probe.c_str(), stem != nullptr ? (*stem)(key_).c_str() : key_.c_str());
    return true;
  }
  bool HasLists() const { return f_.explist >= 0; }
  bool Lists(int32_t row, std::vector<int32_t>* out) const {
    return ReadRows(gsv_, table_, f_.explist, row, out);
  }
  int32_t Texts() const { return SdbNumRecords(gsv_, table_, f_.synonyms); }
  bool ListText(int32_t row, std::string* out) const {
    return ReadText(gsv_, table_, f_.synonyms, row, out, kSydTextMax);
  }
  bool OwnText(int32_t row, std::string* out) const {
    // Cut at kThesRowText, where a list text is cut at kSydTextMax; IndexSource keeps to the same
    // two limits.
    if (!ReadValue(gsv_, table_, f_.synonyms, row, out, kThesRowText)) return false;
    *out = AsText(*out);
    return true;
  }

 private:
  Gsv* gsv_;
  SdbTable* table_;
  Fields f_;
  std::string key_;
};

class IndexSource {
 public:
  IndexSource(Gsv* gsv, const ThesIndex& index) : gsv_(gsv), x_(index) {}
  // The offsets start with a 0 of their own, so there is one more of them than there are keys.
  int32_t Count() const { return static_cast<int32_t>(x_.key_at.size()) - 1; }
  // The stem function is ignored because ThesLookup does not use the index for a stemmed search;
  // the parameter is there to let FindKey serve both sources.
  template <class Stem>
  bool Compare(const std::string& probe, int32_t row, const Stem* /*unstemmed*/, int* cmp) const {
    *cmp = gsv_->lng.compare(gsv_, probe.c_str(), x_.keys.data() + x_.key_at[static_cast<size_t>(row)]);
    return true;
  }
  bool HasLists() const { return x_.explist; }
  bool Lists(int32_t row, std::vector<int32_t>* out) const {
    const auto r = static_cast<size_t>(row);
    out->assign(x_.rows.begin() + x_.rows_at[r], x_.rows.begin() + x_.rows_at[r + 1]);
    return true;
  }
  int32_t Texts() const { return static_cast<int32_t>(x_.text_at.size()) - 1; }
  bool ListText(int32_t row, std::string* out) const {
    const auto r = static_cast<size_t>(row);
    // The distance between two offsets includes the zero, hence the 1 taken off.
    out->assign(x_.texts.data() + x_.text_at[r], x_.text_at[r + 1] - x_.text_at[r] - 1);
    if (out->size() > static_cast<size_t>(kSydTextMax)) out->resize(kSydTextMax);
    return true;
  }
  bool OwnText(int32_t row, std::string* out) const {
    if (!ListText(row, out)) return false;
    if (out->size() > static_cast<size_t>(kThesRowText)) out->resize(kThesRowText);
    return true;
  }

 private:
  Gsv* gsv_;
  const ThesIndex& x_;
};

// Appends a value with its zero to a blob; false when the blob would pass
// what 32-bit offsets reach.
bool Append(std::string* blob, std::vector<uint32_t>* at, const std::string& value) {
  // The offset pushed below is the blob's new size, so this is checked before the value is added.
  if (blob->size() + value.size() + 1 > UINT32_MAX) return false;
  blob->append(value);
  blob->push_back('\0');
  at->push_back(static_cast<uint32_t>(blob->size()));
  return true;
}

// The row of "WORD" that equals probe (binary search with the session's
// compare, the entries stemmed the same way when stem is given); -1 when
// none, -2 on a failed read.
template <class Source, class Stem>
int32_t FindKey(Source& source, const std::string& probe, const Stem* stem) {
  // Searches the half-open range from lo to hi. With 5 keys the first probe is row 2; a word that
  // sorts after it leaves rows 3 and 4, and row 4 comes next.
  const int32_t count = source.Count();
  if (count < 0) return -2;
  int32_t lo = 0;
  int32_t hi = count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int cmp = 0;
    if (!source.Compare(probe, mid, stem, &cmp)) return -2;
    if (cmp == 0) return mid;
    if (cmp < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

// The expansion text of the key in row found: 0 with *out (empty when the
// key names no list), or -2.
template <class Source>
int ExpansionText(Gsv* gsv, const Source& source, const char* word, int32_t found, std::string* out) {
  out->clear();
  // Without list numbers the text is the word itself followed by its own row.
  if (!source.HasLists()) {
    std::string row;
    if (!source.OwnText(found, &row)) return -2;
    // Annotations between brackets are dropped.
    std::string clean;
    int depth = 0;
    for (char ch : row) {
      // The depth rises before the copy and falls after it, so both brackets are dropped with what
      // they enclose. A closing bracket with no opening one is kept as text.
      if (ch == '[') depth++;
      if (depth == 0) clean += ch;
      if (ch == ']' && depth > 0) depth--;
    }
    *out = std::string(word) + ", " + clean;
    return 0;
  }
  std::vector<int32_t> rows;
  if (!source.Lists(found, &rows)) return -2;
  // With X for the operator's name, two lists come out as "(a, b) X (c, d)".
  const std::string separator = std::string(") ") + OpName(gsv, kOpRowOr, 0) + " (";
  const int32_t synonyms = source.Texts();
  std::string part;
  for (int32_t r : rows) {
    if (r < 0 || r >= synonyms) return -2;
    if (!source.ListText(r, &part)) return -2;
    // Counts the opening bracket or the separator, the text, and the closing bracket added after
    // the loop, so the finished text keeps to the limit.
    const size_t extra = (out->empty() ? 1 : separator.size()) + part.size() + 1;
    // The expansion ends before the first list that does not fit, so that no list is cut in the
    // middle.
    if (out->size() + extra > static_cast<size_t>(kSydTextMax)) break;
    *out += out->empty() ? "(" : separator;
    *out += part;
  }
  if (!out->empty()) *out += ")";
  return 0;
}

}  // namespace

// Reads the whole database into a ThesIndex that the caller releases with ThesIndexFree. The
// unique_ptr drops the partial index on each early return, and ownership passes on with release()
// at the end.
int ThesIndexLoad(Gsv* gsv, SdbTable* table, ThesIndex** out) {
  *out = nullptr;
  const Fields f = FindFields(gsv, table);
  if (f.word < 0 || f.synonyms < 0) return -2;
  auto index = std::make_unique<ThesIndex>();
  ThesIndex& x = *index;
  x.explist = f.explist >= 0;
  const int32_t words = SdbNumRecords(gsv, table, f.word);
  const int32_t texts = SdbNumRecords(gsv, table, f.synonyms);
  if (words < 0 || texts < 0) return -2;
  x.key_at.reserve(static_cast<size_t>(words) + 1);
  x.key_at.push_back(0);
  x.text_at.reserve(static_cast<size_t>(texts) + 1);
  x.text_at.push_back(0);
  x.rows_at.push_back(0);
  std::string value;
  std::vector<int32_t> rows;
  for (int32_t row = 0; row < words; row++) {
    if (!ReadText(gsv, table, f.word, row, &value) || !Append(&x.keys, &x.key_at, value)) return -2;
    if (x.explist) {
      if (!ReadRows(gsv, table, f.explist, row, &rows)) return -2;
      x.rows.insert(x.rows.end(), rows.begin(), rows.end());
      // The end of this key's lists is the start of the next key's; a key without lists repeats
      // the offset.
      x.rows_at.push_back(static_cast<uint32_t>(x.rows.size()));
    }
  }
  for (int32_t row = 0; row < texts; row++) {
    if (!ReadValue(gsv, table, f.synonyms, row, &value) || !Append(&x.texts, &x.text_at, AsText(value)))
      return -2;
  }
  // Every list row names a synonym text, and without lists every key has
  // its own row.
  for (int32_t r : x.rows) {
    if (r < 0 || r >= texts) return -2;
  }
  // OwnText reads the text row with the key's own number, so a shorter text column would leave
  // some keys pointing past the end.
  if (!x.explist && texts < words) return -2;
  *out = index.release();
  return 0;
}

void ThesIndexFree(ThesIndex* index) { delete index; }

// Returns 0 with *text null when the word is unknown or its expansion is empty, and -2 for a
// failure. A text that is returned is a heap copy which the caller releases.
int ThesLookup(Gsv* gsv, OpCode op, const char* word, SdbTable* table, char** text) {
  *text = nullptr;
  // A suggestion table is searched by stems: the word's and each entry's.
  const bool stemmed = (op & 0xFF) == kOpRowSuggestion && gsv->lng.stem != nullptr;
  auto stem = [gsv](const std::string& in) {
    char out[kItemMax];
    // When stemming fails the word is used as it stands.
    if (gsv->lng.stem(gsv, out, in.c_str(), static_cast<int>(sizeof out)) < 0) return in;
    out[sizeof out - 1] = 0;
    return std::string(out);
  };
  const std::string probe = stemmed ? stem(word) : std::string(word);
  std::string out;
  int status = 0;
  // The index compares keys as stored, so a stemmed search goes to the table, where each key it
  // probes is stemmed first.
  const ThesIndex* index = stemmed ? nullptr : ThesIndexOf(gsv, op, table);
  if (index != nullptr) {
    IndexSource source(gsv, *index);
    // The null pointer is cast to give the template its Stem type, which a bare nullptr would not.
    const int32_t found = FindKey(source, probe, static_cast<const decltype(stem)*>(nullptr));
    // -1 is a plain miss and leaves *text null; the other negative result is a failed read.
    if (found == -1) return 0;
    status = found < 0 ? -2 : ExpansionText(gsv, source, word, found, &out);
  } else {
    const Fields f = FindFields(gsv, table);
    if (f.word < 0 || f.synonyms < 0) return -2;
    DiskSource source(gsv, table, f);
    const int32_t found = FindKey(source, probe, stemmed ? &stem : nullptr);
    if (found == -1) return 0;
    status = found < 0 ? -2 : ExpansionText(gsv, source, word, found, &out);
  }
  if (status != 0) return -2;
  if (out.empty()) return 0;
  *text = HEAP_strdup(gsv, gsv->heap, out.c_str(), kColourDefault);
  if (*text == nullptr) return MSG_push(gsv, kMsgError, kMsgThesMemory), -2;
  return 0;
}

// Writes a database with list numbers as a control file. All of the text is built in memory first,
// so a damaged table leaves the output file as it was.
int SydDump(Gsv* gsv, SdbTable* table, const char* path) {
  const Fields f = FindFields(gsv, table);
  if (f.word < 0 || f.synonyms < 0 || f.explist < 0) return -2;
  std::string out;
  if (!DumpHead(gsv, table, path, &out)) return -2;
  const int32_t words = SdbNumRecords(gsv, table, f.word);
  const int32_t lists = SdbNumRecords(gsv, table, f.synonyms);
  if (words < 0 || lists < 0) return -2;
  // Which words name each list.
  std::map<int32_t, std::vector<std::string>> named;
  std::string word;
  std::vector<int32_t> rows;
  // Turns the table around, from the lists of each word to the words of each list. The map goes
  // through the lists by row number, which keeps their order in a rebuild; a list that no word
  // names is not written.
  for (int32_t w = 0; w < words; w++) {
    if (!ReadValue(gsv, table, f.word, w, &word) || !ReadRows(gsv, table, f.explist, w, &rows) ||
        rows.empty()) {
      return -2;
    }
    for (int32_t r : rows) {
      if (r < 0 || r >= lists) return -2;
      named[r].push_back(AsText(word));
    }
  }
  std::string text;
  char item[kItemMax];
  for (auto& [row, keys] : named) {
    if (!ReadValue(gsv, table, f.synonyms, row, &text)) return -2;
    text = AsText(text);
    out += "  list: " + Quoted(text) + "\n";
    std::vector<std::string> own;
    size_t pos = 0;
    // Collects the items that the list's text holds by itself, to see below whether they already
    // explain the stored words.
    for (int r; (r = SydSplitItem(gsv, text.c_str(), &pos, true, true, item, sizeof item)) != 0;) {
      if (r > 0) own.emplace_back(item);
    }
    // Sorted and without repeats, the two sets can be compared whatever order the words came in.
    auto tidy = [](std::vector<std::string>* v) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    };
    tidy(&own);
    tidy(&keys);
    // The keys are written when the text alone would not give them. The list "car, auto (uk)"
    // yields two items but only "car" was stored, as the build refuses brackets, so /keys = "car"
    // is added.
    if (own != keys) {
      std::string joined;
      for (const std::string& k : keys) joined += (joined.empty() ? "" : ",") + k;
      out += "    /keys = " + Quoted(joined) + "\n";
    }
  }
  out += "}\n$$\n";
  return WriteReplacing(gsv, path, out);
}

// Writes a database in which each word has its own text row, turning each row into a list of its
// own.
int ThdDump(Gsv* gsv, SdbTable* table, const char* path) {
  const Fields f = FindFields(gsv, table);
  if (f.word < 0 || f.synonyms < 0) return -2;
  std::string out;
  if (!DumpHead(gsv, table, path, &out)) return -2;
  const int32_t words = SdbNumRecords(gsv, table, f.word);
  if (words < 0) return -2;
  std::string word;
  std::string text;
  for (int32_t w = 0; w < words; w++) {
    if (!ReadValue(gsv, table, f.word, w, &word) || !ReadValue(gsv, table, f.synonyms, w, &text)) return -2;
    word = AsText(word);
    text = AsText(text);
    // Text in front of the first bracket is dropped, and after it just the parts outside brackets
    // are kept. For the word "walk" the row "n. (verb) run, [x]go" keeps " run, go" and gives the
    // list "walk, run, go". A row without brackets keeps nothing beyond the word.
    const size_t from = text.find_first_of("([");
    std::string kept;
    int depth = 0;
    for (size_t i = from == std::string::npos ? text.size() : from; i < text.size(); i++) {
      const char ch = text[i];
      // Both kinds of bracket share one depth, so either closing bracket ends the innermost open
      // one.
      if (ch == '(' || ch == '[') {
        depth++;
      } else if ((ch == ')' || ch == ']') && depth > 0) {
        depth--;
      } else if (depth == 0) {
        kept += ch;
      }
    }
    out += "  list: " + Quoted(word + "," + kept) + "\n";
    // Naming the word as the sole key keeps the direction: the word leads to its synonyms, but
    // they do not lead back to it.
    out += "    /keys = " + Quoted(word) + "\n";
  }
  out += "}\n$$\n";
  return WriteReplacing(gsv, path, out);
}

// Names the argument types -6 to -2; any other number gives null, which the caller has to expect.
const char* ArgTypeName(Gsv*, int type) {
  switch (type) {
    case -6:
      return "opt";
    case -5:
      return "fname";
    case -4:
      return "str";
    case -3:
      return "long";
    case -2:
      return "int";
    default:
      return nullptr;
  }
}
