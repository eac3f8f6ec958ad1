#include "platform/cairn/view_index.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_set>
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
      if (SameName(std::string_view(it.name, it.name_len), name))
        return DecodeValue(it.type, it.value, it.value_len, out);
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
      if (it.type == kCoreTypeRef && it.value_len >= 16 &&
          SameName(std::string_view(it.name, it.name_len), kRefItem)) {
        if (unid) {
          const auto* p = static_cast<const uint8_t*>(it.value);
          uint32_t w[4];
          for (int k = 0; k < 4; ++k)
            w[k] = uint32_t{p[4 * k]} | uint32_t{p[4 * k + 1]} << 8 | uint32_t{p[4 * k + 2]} << 16 |
                   uint32_t{p[4 * k + 3]} << 24;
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
    case 0:
      return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case 1:
      return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
    case 2:
      return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
    default:
      return 0;
  }
}

unsigned char LowerByte(unsigned char u) {
  return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) ? static_cast<unsigned char>(u + 32)
                                                                         : u;
}

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(LowerByte(static_cast<unsigned char>(c)));
  return out;
}

// Compares `a` without case against `b`, which is already in lower case, as
// LowerText(a).compare(b) would; with `prefix` only b's length of a counts.
int CompareLowered(std::string_view a, std::string_view b, bool prefix = false) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = LowerByte(static_cast<unsigned char>(a[i]));
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (prefix && a.size() >= b.size()) return 0;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Compares two texts without case.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = LowerByte(static_cast<unsigned char>(a[i]));
    const unsigned char y = LowerByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

Key KeyOf(const FormulaValue& v, size_t i) {
  Key k;
  if (i >= v.size()) return k;
  switch (v.kind) {
    case FormulaValue::Kind::kNumber:
      k.kind = 0;
      k.number = v.numbers[i];
      break;
    case FormulaValue::Kind::kTime:
      k.kind = 1;
      k.time = uint64_t{v.times[i].w[1]} << 32 | v.times[i].w[0];
      break;
    case FormulaValue::Kind::kText:
      k.kind = 2;
      k.text = LowerText(v.texts[i]);
      break;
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
  if (STOItemInfo(note, kRefItem, 4, nullptr, &type, &value, &len) != 0 || type != kCoreTypeRef || len < 18)
    return false;
  const auto* p = static_cast<const uint8_t*>(value) + 2;
  uint32_t w[4];
  for (int k = 0; k < 4; ++k)
    w[k] = uint32_t{p[4 * k]} | uint32_t{p[4 * k + 1]} << 8 | uint32_t{p[4 * k + 2]} << 16 |
           uint32_t{p[4 * k + 3]} << 24;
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

// More changed documents than this lay the whole view out again.
constexpr size_t kMaxSplicedChanges = 256;

// What keeping a view's index needs: the view's formulas, a row per
// document the view selects, and the documents' places in view order.
struct ViewBuildState {
  // One place of a main document in the view: under one combination of its
  // category values.
  struct Placed {
    std::string key;  // categories, sorted columns, note id, in ordered bytes
    const Row* row = nullptr;
    std::vector<uint32_t> category_ends;  // where each category's bytes end in key
    std::vector<std::string> category_texts;
  };

  ViewDesign view;
  FormulaEnv env;
  Builder builder;
  std::unordered_map<uint32_t, Row> rows;                               // by note id; a row never moves
  std::vector<std::unique_ptr<Placed>> order;                           // sorted by key
  std::unordered_map<CairnUnid, const Row*, UnidHash, UnidEq> by_unid;  // the rows in the view
  std::unordered_map<CairnUnid, std::vector<const Row*>, UnidHash, UnidEq> responses_of;  // by parent
  std::unordered_set<uint32_t> folder;  // a folder's documents
  CairnTime until{};                    // documents changed at or after this are read by the next refresh
  CairnTime seen{};                     // the database's change time the index shows
  size_t reread = 0;                    // documents read again since the index was saved
  std::shared_ptr<const ViewIndex> current;

  // Parses the view's formulas.
  CairnStatus Prepare(FormulaError* error);
  CairnStatus Build(CairnDbHandle db);
  // Writes the rows to `path`, or reads them back (false when the file is
  // missing, damaged or of another index); `key` names the index.
  void Save(const std::string& path, const std::string& key) const;
  bool Load(const std::string& path, const std::string& key);
  CairnStatus Refresh(CairnDbHandle db);
  void Add(Row&& row, std::vector<std::unique_ptr<Placed>>* placed);
  void Place(const Row& row, std::vector<std::unique_ptr<Placed>>* placed) const;
  bool Remove(uint32_t note_id, std::vector<size_t>* emptied);
  std::shared_ptr<const ViewIndex> Layout() const;
  std::shared_ptr<const ViewIndex> Splice(std::vector<size_t> emptied,
                                          std::vector<std::unique_ptr<Placed>> placed);
  // How many leading category values two places share.
  static size_t SharedCategories(const Placed* a, const Placed* b);
  bool Descending(size_t column) const { return (view.columns[column].attributes & KV_COL_DESCENDING) != 0; }
};

CairnStatus ViewBuildState::Prepare(FormulaError* error) {
  Builder& b = builder;
  b.columns = &view.columns;
  b.env = &env;
  if (!b.selection.Parse(view.selection.empty() ? "SELECT @All" : view.selection, error))
    return CAIRN_ERR_FORMULA_SYNTAX;
  for (size_t c = 0; c < view.columns.size(); ++c) {
    if (view.columns[c].attributes & KV_COL_SORTED) {
      b.key_column = static_cast<int>(c);
      break;
    }
  }
  for (size_t c = 0; c < view.columns.size(); ++c) {
    const ColumnDesign& col = view.columns[c];
    b.column_formulas.emplace_back();
    b.has_formula.push_back(!col.formula.empty());
    if (!col.formula.empty() && !b.column_formulas.back().Parse(col.formula, error))
      return CAIRN_ERR_FORMULA_SYNTAX;
    if (col.attributes & KV_COL_CATEGORY)
      b.category_columns.push_back(c);
    else if (col.attributes & KV_COL_SORTED)
      b.sort_columns.push_back(c);
  }
  if (view.folder) folder.insert(view.folder_notes.begin(), view.folder_notes.end());
  return CAIRN_NOERROR;
}

CairnStatus ViewBuildState::Build(CairnDbHandle db) {
  Builder& b = builder;
  // Changes from this time on are read by the next refresh.
  STODbModifiedTime(db, &until);
  seen = until;
  if (CairnStatus st = STODbScanNotes(db, kClassDocument, 0, 1, CollectRow, &b)) return st;
  rows.reserve(b.rows.size());
  std::vector<std::unique_ptr<Placed>> placed;
  placed.reserve(b.rows.size());
  for (Row& row : b.rows) Add(std::move(row), &placed);
  std::vector<Row>().swap(b.rows);
  order = std::move(placed);
  std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x->key < y->key; });
  current = Layout();
  return CAIRN_NOERROR;
}

namespace {

// The saved form of a kept index: little-endian fields, texts with a 32-bit
// length before them.
class SaveWriter {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Bytes(v, 2); }
  void U32(uint32_t v) { Bytes(v, 4); }
  void U64(uint64_t v) { Bytes(v, 8); }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Text(std::string_view t) {
    U32(static_cast<uint32_t>(t.size()));
    out_.append(t);
  }
  void Time(const CairnTime& t) {
    U32(t.w[0]);
    U32(t.w[1]);
  }
  void Unid(const CairnUnid& u) {
    for (uint32_t w : {u.file.w[0], u.file.w[1], u.note.w[0], u.note.w[1]}) U32(w);
  }
  std::string& out() { return out_; }

 private:
  void Bytes(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  }
  std::string out_;
};

// Reads what SaveWriter wrote; every read is bounded by the data, and any
// read past its end leaves the reader failed.
class SaveReader {
 public:
  explicit SaveReader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == data_.size(); }
  size_t left() const { return data_.size() - pos_; }
  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Bytes(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Bytes(4)); }
  uint64_t U64() { return Bytes(8); }
  double F64() {
    uint64_t bits = U64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Text() {
    uint32_t n = U32();
    if (!ok_ || n > left()) {
      ok_ = false;
      return {};
    }
    std::string t(data_.substr(pos_, n));
    pos_ += n;
    return t;
  }
  CairnTime Time() {
    CairnTime t{};
    t.w[0] = U32();
    t.w[1] = U32();
    return t;
  }
  CairnUnid Unid() {
    CairnUnid u{};
    u.file.w[0] = U32();
    u.file.w[1] = U32();
    u.note.w[0] = U32();
    u.note.w[1] = U32();
    return u;
  }
  void Fail() { ok_ = false; }

 private:
  uint64_t Bytes(int n) {
    if (!ok_ || static_cast<size_t>(n) > left()) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(data_[pos_ + i])} << (8 * i);
    pos_ += n;
    return v;
  }
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

constexpr char kSaveMagic[] = "KVVIEWIX1";

uint64_t Checksum(std::string_view data) {
  uint64_t h = 1469598103934665603ull;
  for (char c : data) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

void WriteValue(SaveWriter& w, const FormulaValue& v) {
  w.U8(static_cast<uint8_t>(v.kind));
  w.U32(static_cast<uint32_t>(v.size()));
  for (const std::string& t : v.texts) w.Text(t);
  for (double n : v.numbers) w.F64(n);
  for (const CairnTime& t : v.times) w.Time(t);
}

bool ReadValue(SaveReader& r, FormulaValue* v) {
  uint8_t kind = r.U8();
  uint32_t n = r.U32();
  if (!r.ok() || kind > 2 || n > r.left()) return false;
  v->kind = static_cast<FormulaValue::Kind>(kind);
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    if (kind == 0) v->texts.push_back(r.Text());
    if (kind == 1) v->numbers.push_back(r.F64());
    if (kind == 2) v->times.push_back(r.Time());
  }
  return r.ok();
}

}  // namespace

// The saved form: a head naming the index (its key and the database file's
// id) and the change times it shows, then its rows.
void ViewBuildState::Save(const std::string& path, const std::string& key) const {
  SaveWriter w;
  w.out().append(kSaveMagic, sizeof kSaveMagic);
  w.Text(key);
  w.Time(until);
  w.Time(seen);
  w.U32(static_cast<uint32_t>(rows.size()));
  for (const auto& [id, row] : rows) {
    w.U32(row.note_id);
    w.Unid(row.unid);
    w.U8(row.has_parent ? 1 : 0);
    w.Unid(row.parent);
    w.F64(row.key_number);
    w.U32(static_cast<uint32_t>(row.cells.size()));
    for (const std::string& c : row.cells) w.Text(c);
    w.U32(static_cast<uint32_t>(row.category_values.size()));
    for (const FormulaValue& v : row.category_values) WriteValue(w, v);
    w.U32(static_cast<uint32_t>(row.sort_keys.size()));
    for (const Key& k : row.sort_keys) {
      w.U8(static_cast<uint8_t>(k.kind));
      w.F64(k.number);
      w.U64(k.time);
      w.Text(k.text);
    }
  }
  w.U64(Checksum(w.out()));
  // Replaced whole: written beside it, then renamed over it. A failure
  // leaves the old file or none; either only costs a later build.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(w.out().data(), static_cast<std::streamsize>(w.out().size()));
    if (!out.flush()) {
      std::remove(temp.c_str());
      return;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

bool ViewBuildState::Load(const std::string& path, const std::string& key) {
  std::string data;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    data = text.str();
  }
  // A damaged file is of no use (its last 8 bytes check the rest).
  if (data.size() < sizeof kSaveMagic + 8) return false;
  SaveReader check(std::string_view(data).substr(data.size() - 8));
  if (check.U64() != Checksum(std::string_view(data).substr(0, data.size() - 8))) return false;
  data.resize(data.size() - 8);
  SaveReader r(data);
  if (data.compare(0, sizeof kSaveMagic, std::string_view(kSaveMagic, sizeof kSaveMagic)) != 0) return false;
  for (size_t i = 0; i < sizeof kSaveMagic; ++i) r.U8();
  if (r.Text() != key) return false;
  until = r.Time();
  seen = r.Time();
  uint32_t count = r.U32();
  if (!r.ok() || count > r.left()) return false;
  std::vector<Row> loaded;
  loaded.reserve(count);
  for (uint32_t i = 0; i < count && r.ok(); ++i) {
    Row row;
    row.note_id = r.U32();
    row.unid = r.Unid();
    row.has_parent = r.U8() != 0;
    row.parent = r.Unid();
    row.key_number = r.F64();
    // The counts must be the view's, as the layout relies on them.
    if (r.U32() != view.columns.size()) return false;
    for (size_t c = 0; c < view.columns.size() && r.ok(); ++c) row.cells.push_back(r.Text());
    if (r.U32() != builder.category_columns.size()) return false;
    for (size_t c = 0; c < builder.category_columns.size() && r.ok(); ++c) {
      row.category_values.emplace_back();
      if (!ReadValue(r, &row.category_values.back())) return false;
    }
    if (r.U32() != builder.sort_columns.size()) return false;
    for (size_t c = 0; c < builder.sort_columns.size() && r.ok(); ++c) {
      Key k;
      k.kind = r.U8();
      k.number = r.F64();
      k.time = r.U64();
      k.text = r.Text();
      if (k.kind < 0 || k.kind > 3) return false;
      row.sort_keys.push_back(std::move(k));
    }
    loaded.push_back(std::move(row));
  }
  if (!r.ok() || !r.at_end()) return false;
  std::vector<std::unique_ptr<Placed>> placed;
  placed.reserve(loaded.size());
  for (Row& row : loaded) Add(std::move(row), &placed);
  order = std::move(placed);
  std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x->key < y->key; });
  return true;
}

// Takes a row in: files it by note id and UNID, and places it (a main
// document) or hangs it under its parent (a response).
void ViewBuildState::Add(Row&& in, std::vector<std::unique_ptr<Placed>>* placed) {
  auto [it, added] = rows.emplace(in.note_id, std::move(in));
  if (!added) return;
  const Row& r = it->second;
  if (view.folder && !folder.count(r.note_id)) return;  // folders list only their own documents
  by_unid.emplace(r.unid, &r);
  if (r.has_parent) {
    // Shown only under its parent, and only while the parent is in the view.
    responses_of[r.parent].push_back(&r);
    return;
  }
  Place(r, placed);
}

// The places of a main document: one per combination of its category
// values.
void ViewBuildState::Place(const Row& r, std::vector<std::unique_ptr<Placed>>* placed) const {
  std::vector<std::unique_ptr<Placed>> out;
  out.push_back(std::make_unique<Placed>());
  out.back()->row = &r;
  for (size_t k = 0; k < r.category_values.size(); ++k) {
    const FormulaValue& v = r.category_values[k];
    std::vector<std::unique_ptr<Placed>> next;
    for (const auto& p : out) {
      for (size_t e = 0; e < std::max<size_t>(v.size(), 1); ++e) {
        if (next.size() >= kMaxCategoryExpansion) break;
        auto q = std::make_unique<Placed>(*p);
        AppendKey(&q->key, KeyOf(v, e), Descending(builder.category_columns[k]));
        q->category_ends.push_back(static_cast<uint32_t>(q->key.size()));
        q->category_texts.push_back(v.size() ? EntryText(v, e) : std::string());
        next.push_back(std::move(q));
      }
    }
    out = std::move(next);
  }
  for (auto& p : out) {
    for (size_t k = 0; k < r.sort_keys.size(); ++k)
      AppendKey(&p->key, r.sort_keys[k], Descending(builder.sort_columns[k]));
    for (int shift = 24; shift >= 0; shift -= 8)
      p->key.push_back(static_cast<char>(r.note_id >> shift & 0xFF));
    placed->push_back(std::move(p));
  }
}

// Takes a row out, with its places; the places are left empty (row null)
// for the caller to sweep, and their indexes in the order noted in
// *emptied. False when the row is a response or has responses in the view.
bool ViewBuildState::Remove(uint32_t note_id, std::vector<size_t>* emptied) {
  auto it = rows.find(note_id);
  if (it == rows.end()) return true;
  const Row* r = &it->second;
  const bool plain = !r->has_parent && !responses_of.count(r->unid);
  auto by = by_unid.find(r->unid);
  if (by != by_unid.end() && by->second == r) by_unid.erase(by);
  if (r->has_parent) {
    auto list = responses_of.find(r->parent);
    if (list != responses_of.end()) {
      std::erase(list->second, r);
      if (list->second.empty()) responses_of.erase(list);
    }
  } else {
    // Its places hold keys that end in its note id; each is found by a
    // binary search on the key.
    std::vector<std::unique_ptr<Placed>> mine;
    Place(*r, &mine);
    for (const auto& p : mine) {
      auto at = std::lower_bound(
          order.begin(), order.end(), p->key,
          [](const std::unique_ptr<Placed>& x, const std::string& key) { return x->key < key; });
      for (; at != order.end() && (*at)->key == p->key; ++at) {
        if ((*at)->row != r) continue;
        (*at)->row = nullptr;
        emptied->push_back(static_cast<size_t>(at - order.begin()));
      }
    }
  }
  rows.erase(it);
  return plain;
}

CairnStatus ViewBuildState::Refresh(CairnDbHandle db) {
  CairnTime modified{};
  if (CairnStatus st = STODbModifiedTime(db, &modified)) return st;
  if (CairnTimeCompare(&modified, &seen) == 0) return CAIRN_NOERROR;
  CairnTime since = until, next{};
  CairnMemHandle table = 0;
  CairnStatus st = STODbGetModifiedNoteTable(db, kClassDocument, &since, &next, &table);
  if (st == CAIRN_ERR_NO_MODIFIED_NOTES) {
    seen = modified;
    return CAIRN_NOERROR;
  }
  if (st) return st;
  std::vector<std::unique_ptr<Placed>> placed;
  std::vector<size_t> emptied;
  // Few changes to main documents without responses are spliced into the
  // index as it stands; anything else lays the whole view out again.
  bool splice = current != nullptr;
  size_t changes = 0;
  CairnNoteId id = 0;
  for (int first = 1; CairnIdTableNext(table, first, &id); first = 0) {
    CairnNoteId plain = id & ~CAIRN_NOTE_ID_DELETED;
    if (++changes > kMaxSplicedChanges) splice = false;
    ++reread;
    if (!Remove(plain, &emptied)) splice = false;
    if (id & CAIRN_NOTE_ID_DELETED) continue;
    CairnNoteHandle note;
    if (STONoteOpen(db, plain, 0, &note) != 0) continue;
    CairnOriginatorId oid{};
    STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
    CairnUnid parent{};
    bool has_parent = NoteParent(note, &parent);
    NoteDocument doc(note);
    Row row;
    if (MakeRow(builder, doc, plain, oid.unid, has_parent, parent, &row)) {
      if (row.has_parent || responses_of.count(row.unid)) splice = false;
      Add(std::move(row), &placed);
    }
    STONoteClose(note);
  }
  CairnIdTableFree(table);
  until = next;
  seen = modified;
  if (splice) {
    current = Splice(std::move(emptied), std::move(placed));
    return CAIRN_NOERROR;
  }
  if (!emptied.empty())
    std::erase_if(order, [](const std::unique_ptr<Placed>& p) { return p->row == nullptr; });
  for (auto& p : placed) order.push_back(std::move(p));
  std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x->key < y->key; });
  current = Layout();
  return CAIRN_NOERROR;
}

size_t ViewBuildState::SharedCategories(const Placed* a, const Placed* b) {
  size_t same = 0;
  if (!a || !b) return 0;
  size_t n = std::min(a->category_ends.size(), b->category_ends.size());
  while (same < n && a->category_ends[same] == b->category_ends[same] &&
         std::memcmp(a->key.data(), b->key.data(), b->category_ends[same]) == 0) {
    ++same;
  }
  return same;
}

// Gives `next` the key searches `old` had made: the entries copied over keep
// their order (copies run in view order), and the entries laid out anew are
// sorted and merged in.
void ViewIndex::CarryKeys(const ViewIndex& old, ViewIndex& next, const std::vector<int32_t>& moved) {
  std::vector<bool> copied(next.entries_.size(), false);
  for (int32_t to : moved) {
    if (to >= 0) copied[static_cast<size_t>(to)] = true;
  }
  std::lock_guard<std::mutex> guard(old.keys_mutex_);
  next.keys_.assign(next.columns_, {});
  next.keys_made_.assign(next.columns_, false);
  for (size_t c = 0; c < old.keys_made_.size() && c < next.columns_; ++c) {
    if (!old.keys_made_[c]) continue;
    std::vector<uint32_t> kept;
    kept.reserve(old.keys_[c].size());
    for (uint32_t e : old.keys_[c]) {
      if (moved[e] >= 0) kept.push_back(static_cast<uint32_t>(moved[e]));
    }
    std::vector<uint32_t> fresh;
    for (size_t e = 0; e < next.entries_.size(); ++e) {
      if (!copied[e] && next.Keyed(e, c)) fresh.push_back(static_cast<uint32_t>(e));
    }
    auto less = [&](uint32_t a, uint32_t b) { return next.KeyLess(c, a, b); };
    std::sort(fresh.begin(), fresh.end(), less);
    // Few entries are new: each finds its place by halving instead of
    // comparing every kept entry's cell.
    auto& keys = next.keys_[c];
    keys.reserve(kept.size() + fresh.size());
    auto from = kept.begin();
    for (uint32_t e : fresh) {
      auto at = std::lower_bound(from, kept.end(), e, less);
      keys.insert(keys.end(), from, at);
      keys.push_back(e);
      from = at;
    }
    keys.insert(keys.end(), from, kept.end());
    next.keys_made_[c] = true;
  }
}

// Makes the next snapshot from the current one: the entries of places that
// did not move are copied over in runs, and only the places removed, the
// places added and the first place after each change are laid out anew.
std::shared_ptr<const ViewIndex> ViewBuildState::Splice(std::vector<size_t> emptied,
                                                        std::vector<std::unique_ptr<Placed>> placed) {
  const ViewIndex& old = *current;
  const size_t n = order.size();
  auto less = [](const std::unique_ptr<Placed>& x, const std::unique_ptr<Placed>& y) {
    return x->key < y->key;
  };
  std::sort(emptied.begin(), emptied.end());
  std::sort(placed.begin(), placed.end(), less);
  std::vector<size_t> insert_at(placed.size());
  for (size_t k = 0; k < placed.size(); ++k)
    insert_at[k] =
        static_cast<size_t>(std::upper_bound(order.begin(), order.end(), placed[k], less) - order.begin());

  auto index = std::make_shared<ViewIndex>();
  ViewIndex& v = *index;
  v.design_columns_ = view.columns;
  v.columns_ = view.columns.size();
  const size_t columns = v.columns_;
  v.entries_.reserve(old.entries_.size() + placed.size() * 2);
  v.cell_end_.reserve(old.cell_end_.size() + placed.size() * 2 * columns);
  v.cell_text_.reserve(old.cell_text_.size() + 256);
  v.numbers_.reserve(old.numbers_.size() + placed.size() * 2);
  v.unit_start_.reserve(n + placed.size());
  std::vector<std::unique_ptr<Placed>> next_order;
  next_order.reserve(n + placed.size());

  // Where each old entry went (-1: dropped), for carrying key searches over.
  std::vector<int32_t> moved;
  {
    std::lock_guard<std::mutex> guard(old.keys_mutex_);
    if (std::find(old.keys_made_.begin(), old.keys_made_.end(), true) != old.keys_made_.end()) {
      moved.assign(old.entries_.size(), -1);
    }
  }
  auto unit_end = [&](size_t i) { return i + 1 < n ? old.unit_start_[i + 1] : old.entries_.size(); };
  // Copies the old entries [a, b) with their cells.
  auto copy = [&](size_t a, size_t b) {
    if (a >= b) return;
    if (!moved.empty()) {
      for (size_t e = a; e < b; ++e) moved[e] = static_cast<int32_t>(v.entries_.size() + (e - a));
    }
    v.entries_.insert(v.entries_.end(), old.entries_.begin() + a, old.entries_.begin() + b);
    v.numbers_.insert(v.numbers_.end(), old.numbers_.begin() + a, old.numbers_.begin() + b);
    if (columns == 0) return;
    size_t text_begin = a ? old.cell_end_[a * columns - 1] : 0;
    size_t text_end = old.cell_end_[b * columns - 1];
    size_t base = v.cell_text_.size();
    v.cell_text_.append(old.cell_text_, text_begin, text_end - text_begin);
    for (size_t c = a * columns; c < b * columns; ++c)
      v.cell_end_.push_back(old.cell_end_[c] - text_begin + base);
  };
  // Opens the categories of a place that its predecessor does not share.
  const Placed* prev = nullptr;
  auto open_categories = [&](const Placed* p) {
    v.unit_start_.push_back(static_cast<uint32_t>(v.entries_.size()));
    for (size_t d = SharedCategories(prev, p); d < p->category_ends.size(); ++d) {
      v.AddEntry(KV_CATEGORY_NOTE_ID, static_cast<uint16_t>(d), static_cast<uint16_t>(d), -1);
      size_t column = builder.category_columns[d];
      v.cell_end_.resize(v.cell_end_.size() - columns);
      for (size_t c = 0; c < columns; ++c) {
        if (c == column) v.cell_text_ += p->category_texts[d];
        v.cell_end_.push_back(v.cell_text_.size());
      }
    }
  };

  size_t r = 0, k = 0;
  bool clean = false;  // the last place laid out was the previous one of the old order
  for (size_t i = 0; i <= n; ++i) {
    for (; k < placed.size() && insert_at[k] == i; ++k) {
      Placed* p = placed[k].get();
      open_categories(p);
      const Row& row = *p->row;
      int32_t at = v.AddEntry(row.note_id, 0, static_cast<uint16_t>(p->category_ends.size()), -1);
      v.cell_end_.resize(v.cell_end_.size() - columns);
      for (size_t c = 0; c < columns; ++c) {
        v.cell_text_ += row.cells[c];
        v.cell_end_.push_back(v.cell_text_.size());
      }
      v.numbers_[at] = row.key_number;
      prev = p;
      next_order.push_back(std::move(placed[k]));
      clean = false;
    }
    if (i == n) break;
    if (r < emptied.size() && emptied[r] == i) {
      while (r < emptied.size() && emptied[r] == i) ++r;
      clean = false;
      continue;
    }
    if (!clean) {
      // Its categories against its new predecessor, then its entry and
      // responses as they were.
      Placed* p = order[i].get();
      open_categories(p);
      size_t doc = old.unit_start_[i];
      while (doc < unit_end(i) && old.entries_[doc].note_id == KV_CATEGORY_NOTE_ID) ++doc;
      copy(doc, unit_end(i));
      prev = p;
      next_order.push_back(std::move(order[i]));
      clean = true;
      continue;
    }
    // A run of places that kept their neighbours: copied whole.
    size_t stop = n;
    if (r < emptied.size()) stop = std::min(stop, emptied[r]);
    if (k < placed.size()) stop = std::min(stop, insert_at[k]);
    const size_t shift = v.entries_.size() - old.unit_start_[i];
    for (size_t u = i; u < stop; ++u) {
      v.unit_start_.push_back(static_cast<uint32_t>(old.unit_start_[u] + shift));
      next_order.push_back(std::move(order[u]));
    }
    copy(old.unit_start_[i], unit_end(stop - 1));
    prev = next_order.back().get();
    i = stop - 1;
  }
  order = std::move(next_order);
  // Each entry's parent is the nearest entry before it one level up.
  std::vector<int32_t> open_at;
  for (size_t e = 0; e < v.entries_.size(); ++e) {
    ViewEntry& entry = v.entries_[e];
    size_t depth = entry.depth;
    entry.parent = depth && depth <= open_at.size() ? open_at[depth - 1] : -1;
    open_at.resize(depth + 1);
    open_at[depth] = static_cast<int32_t>(e);
  }
  v.Link();
  if (!moved.empty()) ViewIndex::CarryKeys(old, v, moved);
  return index;
}

// Lays the entries out in view order: a snapshot of the index as it stands.
std::shared_ptr<const ViewIndex> ViewBuildState::Layout() const {
  auto index = std::make_shared<ViewIndex>();
  ViewIndex& v = *index;
  v.design_columns_ = view.columns;
  v.columns_ = view.columns.size();
  const size_t columns = v.columns_;
  v.entries_.reserve(order.size() + order.size() / 8);
  v.cell_end_.reserve((order.size() + order.size() / 8) * columns);
  v.numbers_.reserve(order.size() + order.size() / 8);
  auto row_less = [&](const Row* a, const Row* c) {
    for (size_t k = 0; k < builder.sort_columns.size(); ++k) {
      int cmp = CompareKeys(a->sort_keys[k], c->sort_keys[k]);
      if (cmp) return Descending(builder.sort_columns[k]) ? cmp > 0 : cmp < 0;
    }
    return a->note_id < c->note_id;
  };
  auto add_doc = [&](auto& self, const Row* row, uint16_t level, uint16_t depth, int32_t parent,
                     int guard) -> void {
    int32_t at = v.AddEntry(row->note_id, level, depth, parent);
    v.cell_end_.resize(v.cell_end_.size() - columns);
    for (size_t c = 0; c < columns; ++c) {
      v.cell_text_ += row->cells[c];
      v.cell_end_.push_back(v.cell_text_.size());
    }
    v.numbers_[at] = row->key_number;
    if (responses_of.empty() || guard > 64) return;
    auto it = responses_of.find(row->unid);
    if (it == responses_of.end()) return;
    std::vector<const Row*> list;
    for (const Row* child : it->second) {
      if (child != row) list.push_back(child);
    }
    std::sort(list.begin(), list.end(), row_less);
    for (const Row* child : list)
      self(self, child, static_cast<uint16_t>(level + 1), static_cast<uint16_t>(depth + 1), at, guard + 1);
  };
  std::vector<int32_t> category_stack;  // entry index per category depth
  const Placed* open = nullptr;         // the place whose categories are open
  v.unit_start_.reserve(order.size());
  for (const auto& p : order) {
    v.unit_start_.push_back(static_cast<uint32_t>(v.entries_.size()));
    size_t same = 0;
    if (open) {
      size_t n = std::min(open->category_ends.size(), p->category_ends.size());
      while (same < n && open->category_ends[same] == p->category_ends[same] &&
             std::memcmp(open->key.data(), p->key.data(), p->category_ends[same]) == 0) {
        ++same;
      }
    }
    category_stack.resize(std::min(same, category_stack.size()));
    for (size_t d = same; d < p->category_ends.size(); ++d) {
      int32_t parent = d ? category_stack[d - 1] : -1;
      int32_t at =
          v.AddEntry(KV_CATEGORY_NOTE_ID, static_cast<uint16_t>(d), static_cast<uint16_t>(d), parent);
      // The category's text goes in its column's cell.
      size_t column = builder.category_columns[d];
      v.cell_end_.resize(v.cell_end_.size() - columns);
      for (size_t c = 0; c < columns; ++c) {
        if (c == column) v.cell_text_ += p->category_texts[d];
        v.cell_end_.push_back(v.cell_text_.size());
      }
      category_stack.push_back(at);
    }
    open = p.get();
    int32_t parent = category_stack.empty() ? -1 : category_stack.back();
    add_doc(add_doc, p->row, 0, static_cast<uint16_t>(p->category_ends.size()), parent, 0);
  }
  v.Link();
  return index;
}

namespace {

// The kept view indexes, by database file, view, design and user.
struct SharedEntry {
  std::mutex mutex;  // held while the index is built or brought up to date
  std::unique_ptr<ViewBuildState> state;
  uint64_t last_use = 0;
  std::string database, saved, key;  // its database file, where it is saved, and under which key
  // Changes read since the last save: the index is saved again once they
  // are many, and when it is let go (unless its database went meanwhile).
  void SaveIfChanged() {
    std::lock_guard<std::mutex> guard(mutex);
    std::error_code error;
    if (state && state->reread > 0 && std::filesystem::exists(database, error)) {
      state->Save(saved, key);
      state->reread = 0;
    }
  }
};

struct SharedIndexes {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<SharedEntry>> entries;
  uint64_t uses = 0;
};

SharedIndexes& Shared() {
  static auto* shared = new SharedIndexes;
  return *shared;
}

constexpr size_t kMaxSharedIndexes = 16;
constexpr size_t kResaveAfter = 64;

// Where a kept index is saved: beside its database, named by its key.
std::string SavedIndexPath(const std::string& expanded, const std::string& key) {
  uint64_t h = 1469598103934665603ull;
  for (char c : key) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, ".%016llx%s", static_cast<unsigned long long>(h), kSavedViewSuffix);
  return expanded + name;
}

}  // namespace

CairnStatus SharedViewIndex(CairnDbHandle db, uint64_t design_signature, const ViewDesign& view,
                            const FormulaEnv& env, FormulaError* error,
                            std::shared_ptr<const ViewIndex>* out) {
  out->reset();
  char canonical[CAIRN_MAX_PATH], expanded[CAIRN_MAX_PATH];
  CairnId8 file_id{};
  if (CairnStatus st = STODbPathGet(db, canonical, expanded)) return st;
  if (CairnStatus st = STODbIDGet(db, &file_id)) return st;
  std::string key = std::string(expanded) + '\n' + std::to_string(file_id.w[0]) + ':' +
                    std::to_string(file_id.w[1]) + '\n' + std::to_string(view.note_id) + ':' +
                    std::to_string(design_signature) + '\n' + env.user_name;
  std::shared_ptr<SharedEntry> entry;
  {
    SharedIndexes& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.mutex);
    auto& slot = shared.entries[key];
    if (!slot) {
      slot = std::make_shared<SharedEntry>();
      if (shared.entries.size() > kMaxSharedIndexes) {
        // The index used longest ago goes.
        auto oldest = shared.entries.end();
        for (auto it = shared.entries.begin(); it != shared.entries.end(); ++it) {
          if (it->second != slot &&
              (oldest == shared.entries.end() || it->second->last_use < oldest->second->last_use))
            oldest = it;
        }
        if (oldest != shared.entries.end()) {
          oldest->second->SaveIfChanged();
          shared.entries.erase(oldest);
        }
      }
    }
    entry = shared.entries[key];
    entry->last_use = ++shared.uses;
  }
  std::lock_guard<std::mutex> guard(entry->mutex);
  const std::string saved = SavedIndexPath(expanded, key);
  entry->database = expanded;
  entry->saved = saved;
  entry->key = key;
  if (!entry->state) {
    auto prepared = [&](std::unique_ptr<ViewBuildState>* state) {
      *state = std::make_unique<ViewBuildState>();
      (*state)->view = view;
      (*state)->env = env;
      return (*state)->Prepare(error);
    };
    std::unique_ptr<ViewBuildState> state;
    if (CairnStatus st = prepared(&state)) return st;
    // Another process may have saved the index: then only the documents
    // changed since are read. One that shows a later state than the
    // database's (a database put back from a copy) is of no use.
    CairnTime modified{};
    STODbModifiedTime(db, &modified);
    if (state->Load(saved, key) && CairnTimeCompare(&modified, &state->seen) >= 0) {
      if (CairnStatus st = state->Refresh(db)) return st;
      if (!state->current) state->current = state->Layout();
    } else {
      if (CairnStatus st = prepared(&state)) return st;
      if (CairnStatus st = state->Build(db)) return st;
      state->Save(saved, key);
      state->reread = 0;
    }
    entry->state = std::move(state);
  } else if (CairnStatus st = entry->state->Refresh(db)) {
    // A failed refresh leaves the kept index unknown: the next open builds it afresh.
    entry->state.reset();
    return st;
  }
  // The saved index is renewed once much of it would have to be read again
  // (and when it is let go): each save writes every row, so one in about
  // every half as many changes as rows keeps the saving to a few bytes a
  // change.
  ViewBuildState& state = *entry->state;
  if (state.reread > kResaveAfter + state.rows.size() / 2) {
    state.Save(saved, key);
    state.reread = 0;
  }
  *out = entry->state->current;
  return CAIRN_NOERROR;
}

void DropSharedViewIndexes() {
  SharedIndexes& shared = Shared();
  std::lock_guard<std::mutex> guard(shared.mutex);
  for (auto& [key, entry] : shared.entries) entry->SaveIfChanged();
  shared.entries.clear();
}

CairnStatus ViewIndex::BuildSearch(CairnDbHandle db, std::string_view formula, uint16_t class_mask,
                                   const FormulaEnv& env, FormulaError* error) {
  entries_.clear();
  cell_text_.clear();
  cell_end_.clear();
  numbers_.clear();
  keys_made_.clear();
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

std::shared_ptr<const ViewIndex> ViewIndex::Restricted(const std::vector<std::pair<uint32_t, uint32_t>>& hits,
                                                       bool view_order) const {
  std::unordered_map<uint32_t, uint32_t> first;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].note_id != KV_CATEGORY_NOTE_ID) first.emplace(entries_[i].note_id, i);
  }
  // The hits this index lists, each once, with the entry it has here.
  std::vector<std::pair<uint32_t, uint32_t>> kept;  // entry, score
  std::unordered_map<uint32_t, bool> seen;
  for (const auto& [note, score] : hits) {
    auto it = first.find(note);
    if (it == first.end() || !seen.emplace(note, true).second) continue;
    kept.emplace_back(it->second, score);
  }
  if (view_order) std::sort(kept.begin(), kept.end());
  auto v = std::make_shared<ViewIndex>();
  v->design_columns_ = design_columns_;
  v->columns_ = columns_;
  for (const auto& [at, score] : kept) {
    ViewEntry e;
    e.note_id = entries_[at].note_id;
    e.score = score;
    v->entries_.push_back(e);
    for (size_t c = 0; c < columns_; ++c) {
      v->cell_text_ += Cell(at, c);
      v->cell_end_.push_back(v->cell_text_.size());
    }
    v->numbers_.push_back(at < numbers_.size() ? numbers_[at] : std::nan(""));
  }
  v->Link();
  return v;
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
  size_t i = entry * columns_ + column;
  size_t begin = i ? cell_end_[i - 1] : 0;
  return std::string_view(cell_text_).substr(begin, cell_end_[i] - begin);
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
    std::string_view part =
        text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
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

int32_t ViewIndex::AddEntry(uint32_t note_id, uint16_t level, uint16_t depth, int32_t parent) {
  ViewEntry e;
  e.note_id = note_id;
  e.level = level;
  e.depth = depth;
  e.parent = parent;
  entries_.push_back(e);
  cell_end_.resize(cell_end_.size() + columns_, cell_text_.size());
  numbers_.push_back(NAN);
  return static_cast<int32_t>(entries_.size() - 1);
}

bool ViewIndex::Keyed(size_t i, size_t column) const {
  const bool category = design_columns_[column].attributes & KV_COL_CATEGORY;
  const ViewEntry& e = entries_[i];
  const bool is_category = e.note_id == KV_CATEGORY_NOTE_ID;
  return category == is_category && (category || e.level == 0);
}

bool ViewIndex::KeyLess(size_t column, uint32_t a, uint32_t b) const {
  const int cmp = CompareFolded(Cell(a, column), Cell(b, column));
  return cmp < 0 || (cmp == 0 && a < b);
}

const std::vector<uint32_t>& ViewIndex::Keys(size_t column) const {
  // Snapshots are read by several threads at once.
  std::lock_guard<std::mutex> guard(keys_mutex_);
  if (keys_made_.size() != columns_) {
    keys_.assign(columns_, {});
    keys_made_.assign(columns_, false);
  }
  if (!keys_made_[column]) {
    auto& keys = keys_[column];
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (Keyed(i, column)) keys.push_back(static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end(), [&](uint32_t a, uint32_t b) { return KeyLess(column, a, b); });
    keys_made_[column] = true;
  }
  return keys_[column];
}

int ViewIndex::FindText(int column, std::string_view key, bool prefix, uint32_t* count) const {
  if (column < 0) column = KeyColumn();
  if (count) *count = 0;
  if (column < 0 || static_cast<size_t>(column) >= columns_) return -1;
  const std::string want = LowerText(key);
  const auto& keys = Keys(static_cast<size_t>(column));
  auto it = std::lower_bound(keys.begin(), keys.end(), want, [&](uint32_t e, const std::string& w) {
    return CompareLowered(Cell(e, static_cast<size_t>(column)), w) < 0;
  });
  int found = -1;
  for (; it != keys.end(); ++it) {
    if (CompareLowered(Cell(*it, static_cast<size_t>(column)), want, prefix) != 0) break;
    // Equal keys are in entry order, so the first is the first in the view.
    if (found < 0 || static_cast<int>(*it) < found) found = static_cast<int>(*it);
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
