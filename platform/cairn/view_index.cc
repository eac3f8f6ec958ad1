#include "platform/cairn/view_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kvapi45.h"

namespace kvapi {

namespace {

// A formula's view of one scanned note.
class ScanDocument : public FormulaDocument {
 public:
  explicit ScanDocument(const CairnScanNote& n) : n_(n) {}
  bool GetField(std::string_view name, FormulaValue* out) const override {
    for (uint32_t i = 0; i < n_.item_count; ++i) {
      const CairnScanItem& it = n_.items[i];
      if (SameName(std::string_view(it.name, it.name_len), name)) return DecodeValue(it.type, it.value, it.value_len, out);
    }
    return false;
  }
  bool SetField(std::string_view, const FormulaValue&) override { return false; }  // views only read
  CairnTime Created() const override { return n_.created; }
  CairnTime Modified() const override { return n_.modified; }
  bool IsResponse() const override { return Parent(nullptr); }
  bool Parent(CairnUnid* unid) const {
    for (uint32_t i = 0; i < n_.item_count; ++i) {
      const CairnScanItem& it = n_.items[i];
      if (it.type == kCoreTypeRef && it.value_len >= 16 && SameName(std::string_view(it.name, it.name_len), kRefItem)) {
        if (unid) {
          const auto* p = static_cast<const uint8_t*>(it.value);
          uint32_t w[4];
          for (int k = 0; k < 4; ++k) w[k] = uint32_t{p[4 * k]} | uint32_t{p[4 * k + 1]} << 8 | uint32_t{p[4 * k + 2]} << 16 | uint32_t{p[4 * k + 3]} << 24;
          *unid = CairnUnid{{{w[0], w[1]}}, {{w[2], w[3]}}};
        }
        return true;
      }
    }
    return false;
  }

 private:
  const CairnScanNote& n_;
};

struct Key {
  int kind = 3;  // 0 number, 1 time, 2 text, 3 empty
  double number = 0;
  uint64_t time = 0;
  std::string text;  // lower case for comparing
};

int CompareKeys(const Key& a, const Key& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    case 0: return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case 1: return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
    case 2: return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
    default: return 0;
  }
}

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) c = static_cast<char>(u + 32);
  }
  return out;
}

Key KeyOf(const FormulaValue& v, size_t i) {
  Key k;
  if (i >= v.size()) return k;
  switch (v.kind) {
    case FormulaValue::Kind::kNumber: k.kind = 0; k.number = v.numbers[i]; break;
    case FormulaValue::Kind::kTime: k.kind = 1; k.time = uint64_t{v.times[i].w[1]} << 32 | v.times[i].w[0]; break;
    case FormulaValue::Kind::kText: k.kind = 2; k.text = LowerText(v.texts[i]); break;
  }
  return k;
}

std::string EntryText(const FormulaValue& v, size_t i) {
  FormulaValue one;
  one.kind = v.kind;
  if (v.kind == FormulaValue::Kind::kText) one.texts.push_back(v.texts[i]);
  if (v.kind == FormulaValue::Kind::kNumber) one.numbers.push_back(v.numbers[i]);
  if (v.kind == FormulaValue::Kind::kTime) one.times.push_back(v.times[i]);
  return one.ToText();
}

// Appends a key in a byte form whose order is the key's order (reversed for a
// descending column): a kind byte, then a number or time as 8 big-endian
// bytes that sort as the value does, or a text and a 0 byte (platform text
// holds no 0 byte).
void AppendKey(std::string* out, const Key& k, bool descending) {
  size_t start = out->size();
  out->push_back(static_cast<char>(k.kind));
  uint64_t bits = 0;
  if (k.kind == 0) {
    std::memcpy(&bits, &k.number, sizeof bits);
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  } else if (k.kind == 1) {
    bits = k.time;
  }
  if (k.kind == 0 || k.kind == 1) {
    for (int shift = 56; shift >= 0; shift -= 8) out->push_back(static_cast<char>(bits >> shift & 0xFF));
  } else if (k.kind == 2) {
    out->append(k.text);
    out->push_back('\0');
  }
  if (descending) {
    for (size_t i = start; i < out->size(); ++i) (*out)[i] = static_cast<char>(~(*out)[i]);
  }
}

struct Row {
  uint32_t note_id = 0;
  CairnUnid unid{};
  bool has_parent = false;
  CairnUnid parent{};
  std::vector<FormulaValue> category_values;  // per category column
  std::vector<Key> sort_keys;                 // per sorted non-category column
  std::vector<std::string> cells;
  double key_number = NAN;
};

struct UnidHash {
  size_t operator()(const CairnUnid& u) const {
    return std::hash<uint64_t>()(uint64_t{u.note.w[1]} << 32 | u.note.w[0]) ^ u.file.w[0];
  }
};
struct UnidEq {
  bool operator()(const CairnUnid& a, const CairnUnid& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

}  // namespace

struct ViewBuildState;

namespace {

struct Builder {
  const std::vector<ColumnDesign>* columns = nullptr;
  std::vector<Formula> column_formulas;  // parsed, or empty when the column shows an item
  std::vector<bool> has_formula;
  Formula selection;
  const FormulaEnv* env = nullptr;
  std::vector<Row> rows;
  std::vector<size_t> category_columns;
  std::vector<size_t> sort_columns;
  int key_column = -1;
};

}  // namespace

struct ViewBuildState {
  ViewDesign view;
  FormulaEnv env;
  Builder builder;  // with the rows of the documents the view selects
  CairnTime until{};
};

namespace {

// Runs the view's formulas on one document; false when the selection
// leaves it out.
bool MakeRow(const Builder& b, FormulaDocument& doc, uint32_t note_id, const CairnUnid& unid, bool has_parent,
             const CairnUnid& parent, Row* out) {
  bool selected = false;
  FormulaValue result;
  if (!b.selection.Evaluate(doc, *b.env, &result, &selected, nullptr)) return false;
  if (!b.selection.has_select()) selected = result.IsTrue();
  if (!selected) return false;
  Row& row = *out;
  row.note_id = note_id;
  row.unid = unid;
  row.has_parent = has_parent;
  row.parent = parent;
  const auto& cols = *b.columns;
  row.cells.resize(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    FormulaValue v;
    bool ok = b.has_formula[c] ? b.column_formulas[c].Evaluate(doc, *b.env, &v, nullptr, nullptr)
                               : doc.GetField(cols[c].item, &v);
    if (!ok) v = FormulaValue::Text("");
    std::string text = v.ToText();
    if (text.size() > kMaxCellText) text.resize(kMaxCellText);
    row.cells[c] = std::move(text);
    if (static_cast<int>(c) == b.key_column && v.kind == FormulaValue::Kind::kNumber && v.size())
      row.key_number = v.numbers[0];
    if (cols[c].attributes & KV_COL_CATEGORY) {
      if (v.size() == 0) v = FormulaValue::Text("");
      row.category_values.push_back(std::move(v));
    } else if (cols[c].attributes & KV_COL_SORTED) {
      row.sort_keys.push_back(KeyOf(v, 0));
    }
  }
  return true;
}

int CollectRow(const CairnScanNote* n, void* context) {
  auto* b = static_cast<Builder*>(context);
  ScanDocument doc(*n);
  Row row;
  CairnUnid parent{};
  bool has_parent = doc.Parent(&parent);
  if (MakeRow(*b, doc, n->id, n->oid.unid, has_parent, parent, &row)) b->rows.push_back(std::move(row));
  return 0;
}

// The parent UNID of an open note, from its "$REF" item.
bool NoteParent(CairnNoteHandle note, CairnUnid* unid) {
  uint16_t type = 0;
  const void* value = nullptr;
  uint32_t len = 0;
  if (STOItemInfo(note, kRefItem, 4, nullptr, &type, &value, &len) != 0 || type != kCoreTypeRef || len < 18) return false;
  const auto* p = static_cast<const uint8_t*>(value) + 2;
  uint32_t w[4];
  for (int k = 0; k < 4; ++k) w[k] = uint32_t{p[4 * k]} | uint32_t{p[4 * k + 1]} << 8 | uint32_t{p[4 * k + 2]} << 16 | uint32_t{p[4 * k + 3]} << 24;
  *unid = CairnUnid{{{w[0], w[1]}}, {{w[2], w[3]}}};
  return true;
}

}  // namespace

int ViewIndex::KeyColumn() const {
  for (size_t c = 0; c < design_columns_.size(); ++c) {
    if (design_columns_[c].attributes & KV_COL_SORTED) return static_cast<int>(c);
  }
  return -1;
}

CairnStatus ViewIndex::BuildView(CairnDbHandle db, const ViewDesign& view, const FormulaEnv& env, FormulaError* error) {
  entries_.clear();
  cells_.clear();
  numbers_.clear();
  keys_made_.clear();
  state_.reset();
  design_columns_ = view.columns;
  columns_ = view.columns.size();
  auto state = std::make_shared<ViewBuildState>();
  state->view = view;
  state->env = env;
  Builder& b = state->builder;
  b.columns = &design_columns_;
  b.env = &state->env;
  if (!b.selection.Parse(view.selection.empty() ? "SELECT @All" : view.selection, error)) return CAIRN_ERR_FORMULA_SYNTAX;
  b.key_column = KeyColumn();
  for (size_t c = 0; c < columns_; ++c) {
    const ColumnDesign& col = design_columns_[c];
    b.column_formulas.emplace_back();
    b.has_formula.push_back(!col.formula.empty());
    if (!col.formula.empty() && !b.column_formulas.back().Parse(col.formula, error)) return CAIRN_ERR_FORMULA_SYNTAX;
    if (col.attributes & KV_COL_CATEGORY) b.category_columns.push_back(c);
    else if (col.attributes & KV_COL_SORTED) b.sort_columns.push_back(c);
  }
  // Changes from this time on are read by the next refresh.
  STODbModifiedTime(db, &state->until);
  if (CairnStatus st = STODbScanNotes(db, kClassDocument, 0, 1, CollectRow, &b)) return st;
  state_ = std::move(state);
  Layout();
  return CAIRN_NOERROR;
}

CairnStatus ViewIndex::Refresh(CairnDbHandle db) {
  if (!state_) return CAIRN_ERR_BAD_ARGUMENT;
  ViewBuildState& state = *state_;
  Builder& b = state.builder;
  CairnTime since = state.until, until{};
  CairnMemHandle table = 0;
  CairnStatus st = STODbGetModifiedNoteTable(db, kClassDocument, &since, &until, &table);
  if (st == CAIRN_ERR_NO_MODIFIED_NOTES) return CAIRN_NOERROR;
  if (st) return st;
  std::unordered_map<uint32_t, size_t> row_of;
  for (size_t i = 0; i < b.rows.size(); ++i) row_of.emplace(b.rows[i].note_id, i);
  CairnNoteId id = 0;
  for (int first = 1; CairnIdTableNext(table, first, &id); first = 0) {
    CairnNoteId plain = id & ~CAIRN_NOTE_ID_DELETED;
    auto it = row_of.find(plain);
    if (it != row_of.end()) b.rows[it->second].note_id = 0;  // dropped below
    if (id & CAIRN_NOTE_ID_DELETED) continue;
    CairnNoteHandle note;
    if (STONoteOpen(db, plain, 0, &note) != 0) continue;
    CairnOriginatorId oid{};
    STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
    CairnUnid parent{};
    bool has_parent = NoteParent(note, &parent);
    NoteDocument doc(note);
    Row row;
    if (MakeRow(b, doc, plain, oid.unid, has_parent, parent, &row)) b.rows.push_back(std::move(row));
    STONoteClose(note);
  }
  CairnIdTableFree(table);
  b.rows.erase(std::remove_if(b.rows.begin(), b.rows.end(), [](const Row& r) { return r.note_id == 0; }), b.rows.end());
  std::sort(b.rows.begin(), b.rows.end(), [](const Row& x, const Row& y) { return x.note_id < y.note_id; });
  state.until = until;
  Layout();
  return CAIRN_NOERROR;
}

void ViewIndex::Layout() {
  entries_.clear();
  cells_.clear();
  numbers_.clear();
  keys_made_.clear();
  const ViewDesign& view = state_->view;
  Builder& b = state_->builder;
  // Folders list only their own documents.
  std::vector<bool> in_view(b.rows.size(), true);
  if (view.folder) {
    for (size_t i = 0; i < b.rows.size(); ++i)
      in_view[i] = std::find(view.folder_notes.begin(), view.folder_notes.end(), b.rows[i].note_id) != view.folder_notes.end();
  }

  std::unordered_map<CairnUnid, uint32_t, UnidHash, UnidEq> by_unid;
  for (uint32_t i = 0; i < b.rows.size(); ++i) {
    if (in_view[i]) by_unid.emplace(b.rows[i].unid, i);
  }
  std::unordered_map<uint32_t, std::vector<uint32_t>> responses;
  struct Placement {
    std::vector<Key> category_keys;
    std::vector<std::string> category_texts;
    uint32_t row;
  };
  std::vector<Placement> mains;
  for (uint32_t i = 0; i < b.rows.size(); ++i) {
    if (!in_view[i]) continue;
    Row& r = b.rows[i];
    if (r.has_parent) {
      auto it = by_unid.find(r.parent);
      if (it != by_unid.end() && it->second != i) responses[it->second].push_back(i);
      // A response whose parent is not in the view is not shown.
      continue;
    }
    // One placement per combination of category values.
    std::vector<Placement> out{{{}, {}, i}};
    for (const FormulaValue& v : r.category_values) {
      std::vector<Placement> next;
      for (const Placement& p : out) {
        for (size_t e = 0; e < std::max<size_t>(v.size(), 1); ++e) {
          if (next.size() >= kMaxCategoryExpansion) break;
          Placement q = p;
          q.category_keys.push_back(KeyOf(v, e));
          q.category_texts.push_back(v.size() ? EntryText(v, e) : std::string());
          next.push_back(std::move(q));
        }
      }
      out = std::move(next);
    }
    for (auto& p : out) mains.push_back(std::move(p));
  }
  const auto& cols = design_columns_;
  auto descending = [&](size_t column) { return (cols[column].attributes & KV_COL_DESCENDING) != 0; };
  auto row_less = [&](uint32_t x, uint32_t y) {
    const Row& a = b.rows[x];
    const Row& c = b.rows[y];
    for (size_t k = 0; k < b.sort_columns.size(); ++k) {
      int cmp = CompareKeys(a.sort_keys[k], c.sort_keys[k]);
      if (cmp) return descending(b.sort_columns[k]) ? cmp > 0 : cmp < 0;
    }
    return a.note_id < c.note_id;
  };
  // Each placement's order as one byte string (categories, sorted columns,
  // note id), so that the sort compares flat memory.
  std::vector<std::pair<std::string, uint32_t>> order(mains.size());
  for (size_t i = 0; i < mains.size(); ++i) {
    const Placement& p = mains[i];
    std::string& key = order[i].first;
    for (size_t k = 0; k < p.category_keys.size(); ++k) AppendKey(&key, p.category_keys[k], descending(b.category_columns[k]));
    const Row& r = b.rows[p.row];
    for (size_t k = 0; k < r.sort_keys.size(); ++k) AppendKey(&key, r.sort_keys[k], descending(b.sort_columns[k]));
    for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(r.note_id >> shift & 0xFF));
    order[i].second = static_cast<uint32_t>(i);
  }
  std::sort(order.begin(), order.end());
  for (auto& [parent, list] : responses) std::sort(list.begin(), list.end(), row_less);

  // Lay the entries out in view order.
  auto add_entry = [&](uint32_t note_id, uint16_t level, uint16_t depth, int32_t parent) {
    ViewEntry e;
    e.note_id = note_id;
    e.level = level;
    e.depth = depth;
    e.parent = parent;
    entries_.push_back(e);
    cells_.resize(cells_.size() + columns_);
    numbers_.push_back(NAN);
    return static_cast<int32_t>(entries_.size() - 1);
  };
  auto add_doc = [&](auto& self, uint32_t row, uint16_t level, uint16_t depth, int32_t parent, int guard) -> void {
    int32_t at = add_entry(b.rows[row].note_id, level, depth, parent);
    for (size_t c = 0; c < columns_; ++c) cells_[at * columns_ + c] = b.rows[row].cells[c];
    numbers_[at] = b.rows[row].key_number;
    auto it = responses.find(row);
    if (it == responses.end() || guard > 64) return;
    for (uint32_t child : it->second) self(self, child, static_cast<uint16_t>(level + 1), static_cast<uint16_t>(depth + 1), at, guard + 1);
  };
  std::vector<int32_t> category_stack;  // entry index per category depth
  std::vector<const Key*> open_keys;
  for (const auto& [unused_key, index] : order) {
    const Placement& p = mains[index];
    size_t same = 0;
    while (same < open_keys.size() && same < p.category_keys.size() && CompareKeys(*open_keys[same], p.category_keys[same]) == 0)
      ++same;
    category_stack.resize(same);
    open_keys.resize(same);
    for (size_t d = same; d < p.category_keys.size(); ++d) {
      int32_t parent = d ? category_stack[d - 1] : -1;
      int32_t at = add_entry(KV_CATEGORY_NOTE_ID, static_cast<uint16_t>(d), static_cast<uint16_t>(d), parent);
      cells_[at * columns_ + b.category_columns[d]] = p.category_texts[d];
      category_stack.push_back(at);
      open_keys.push_back(&p.category_keys[d]);
    }
    int32_t parent = category_stack.empty() ? -1 : category_stack.back();
    add_doc(add_doc, p.row, 0, static_cast<uint16_t>(p.category_keys.size()), parent, 0);
  }
  Link();
}

CairnStatus ViewIndex::BuildSearch(CairnDbHandle db, std::string_view formula, uint16_t class_mask,
                                   const FormulaEnv& env, FormulaError* error) {
  entries_.clear();
  cells_.clear();
  numbers_.clear();
  keys_made_.clear();
  state_.reset();
  design_columns_.clear();
  columns_ = 0;
  Builder b;
  std::vector<ColumnDesign> none;
  b.columns = &none;
  b.env = &env;
  if (!b.selection.Parse(formula, error)) return CAIRN_ERR_FORMULA_SYNTAX;
  if (CairnStatus st = STODbScanNotes(db, class_mask, 0, 1, CollectRow, &b)) return st;
  for (const Row& r : b.rows) {
    ViewEntry e;
    e.note_id = r.note_id;
    entries_.push_back(e);
    numbers_.push_back(NAN);
  }
  Link();
  return CAIRN_NOERROR;
}

void ViewIndex::RestrictTo(const std::vector<std::pair<uint32_t, uint32_t>>& hits) {
  std::unordered_map<uint32_t, uint32_t> first;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].note_id != KV_CATEGORY_NOTE_ID) first.emplace(entries_[i].note_id, i);
  }
  std::vector<ViewEntry> entries;
  std::vector<std::string> cells;
  std::vector<double> numbers;
  for (const auto& [note, score] : hits) {
    auto it = first.find(note);
    if (it == first.end()) continue;
    ViewEntry e;
    e.note_id = note;
    e.score = score;
    entries.push_back(e);
    for (size_t c = 0; c < columns_; ++c) cells.push_back(cells_[it->second * columns_ + c]);
    numbers.push_back(numbers_[it->second]);
  }
  entries_ = std::move(entries);
  keys_made_.clear();
  cells_ = std::move(cells);
  numbers_ = std::move(numbers);
  Link();
}

void ViewIndex::Link() {
  top_.clear();
  children_.assign(entries_.size(), 0);
  std::vector<uint32_t> counts(entries_.size(), 0);
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    int32_t p = entries_[i].parent;
    if (p < 0) {
      top_.push_back(i);
      entries_[i].ordinal = static_cast<uint32_t>(top_.size());
    } else {
      entries_[i].ordinal = ++counts[p];
    }
  }
  uint32_t at = 0;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    entries_[i].child_begin = at;
    entries_[i].child_count = 0;
    at += counts[i];
  }
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    int32_t p = entries_[i].parent;
    if (p >= 0) children_[entries_[p].child_begin + entries_[p].child_count++] = i;
  }
}

std::string_view ViewIndex::Cell(size_t entry, size_t column) const {
  if (entry >= entries_.size() || column >= columns_) return {};
  return cells_[entry * columns_ + column];
}

int ViewIndex::NextSibling(int i) const {
  if (i < 0) return -1;
  const ViewEntry& e = entries_[i];
  if (e.parent < 0) return e.ordinal < top_.size() ? static_cast<int>(top_[e.ordinal]) : -1;
  const ViewEntry& p = entries_[e.parent];
  return e.ordinal < p.child_count ? static_cast<int>(children_[p.child_begin + e.ordinal]) : -1;
}

int ViewIndex::PrevSibling(int i) const {
  if (i < 0 || entries_[i].ordinal <= 1) return -1;
  const ViewEntry& e = entries_[i];
  if (e.parent < 0) return static_cast<int>(top_[e.ordinal - 2]);
  return static_cast<int>(children_[entries_[e.parent].child_begin + e.ordinal - 2]);
}

int ViewIndex::FirstChild(int i) const {
  if (i < 0 || entries_[i].child_count == 0) return -1;
  return static_cast<int>(children_[entries_[i].child_begin]);
}

int ViewIndex::Top(uint32_t number) const {
  return number >= 1 && number <= top_.size() ? static_cast<int>(top_[number - 1]) : -1;
}

std::string ViewIndex::Position(int i) const {
  std::vector<uint32_t> parts;
  for (int at = i; at >= 0; at = entries_[at].parent) parts.push_back(entries_[at].ordinal);
  std::string out;
  for (size_t k = parts.size(); k-- > 0;) {
    out += std::to_string(parts[k]);
    if (k) out.push_back('.');
  }
  return out;
}

int ViewIndex::FindPosition(std::string_view text) const {
  int at = -1;
  size_t pos = 0;
  if (text.empty()) return -1;
  while (pos <= text.size()) {
    size_t dot = text.find('.', pos);
    std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty() || part.size() > 9) return -1;
    uint32_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n == 0) return -1;
    if (at < 0) {
      at = Top(n);
    } else {
      const ViewEntry& e = entries_[at];
      at = n <= e.child_count ? static_cast<int>(children_[e.child_begin + n - 1]) : -1;
    }
    if (at < 0) return -1;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return at;
}

const std::vector<std::pair<std::string, uint32_t>>& ViewIndex::Keys(size_t column) const {
  if (keys_made_.size() != columns_) {
    keys_.assign(columns_, {});
    keys_made_.assign(columns_, false);
  }
  if (!keys_made_[column]) {
    bool category = design_columns_[column].attributes & KV_COL_CATEGORY;
    auto& keys = keys_[column];
    for (size_t i = 0; i < entries_.size(); ++i) {
      const ViewEntry& e = entries_[i];
      bool is_category = e.note_id == KV_CATEGORY_NOTE_ID;
      if (category != is_category || (!category && e.level != 0)) continue;
      keys.emplace_back(LowerText(cells_[i * columns_ + column]), static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    keys_made_[column] = true;
  }
  return keys_[column];
}

int ViewIndex::FindText(int column, std::string_view key, bool prefix, uint32_t* count) const {
  if (column < 0) column = KeyColumn();
  if (count) *count = 0;
  if (column < 0 || static_cast<size_t>(column) >= columns_) return -1;
  std::string want = LowerText(key);
  const auto& keys = Keys(static_cast<size_t>(column));
  auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(want, uint32_t{0}));
  int found = -1;
  for (; it != keys.end(); ++it) {
    bool match = prefix ? it->first.compare(0, want.size(), want) == 0 : it->first == want;
    if (!match) break;
    // Equal keys are in entry order, so the first is the first in the view.
    if (found < 0 || static_cast<int>(it->second) < found) found = static_cast<int>(it->second);
    if (count) ++*count;
  }
  return found;
}

int ViewIndex::FindNumber(int column, double key, uint32_t* count) const {
  if (column < 0) column = KeyColumn();
  if (count) *count = 0;
  if (column < 0 || column != KeyColumn()) return -1;
  int found = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].note_id == KV_CATEGORY_NOTE_ID || entries_[i].level != 0 || numbers_[i] != key) continue;
    if (found < 0) found = static_cast<int>(i);
    if (count) ++*count;
  }
  return found;
}

}  // namespace kvapi
