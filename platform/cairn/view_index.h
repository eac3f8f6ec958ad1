// View indexes: the entries of a view (its selected documents, sorted, under
// their categories and with their responses beneath them), or the hits of a
// search, with positions, navigation and key search.
//
// Entries are kept in view order (a category, then what lies under it). A
// position text names an entry by its number among its siblings at each
// depth, counted from 1 and joined by '.' ("2.3"). A category entry has the
// note id KV_CATEGORY_NOTE_ID and as its level its category depth; a
// document's level is its response depth (0 for a main document).
//
// Building reads every document once (STODbScanNotes) and runs the view's
// selection and column formulas on it; a document whose formula fails is
// left out.
//
// A view's index is built once per database file, view design and user and
// kept (SharedViewIndex): each later open takes the kept index when the
// database has not changed since, and otherwise brings it up to date from
// the documents changed since, reading only those. An index handed out is a
// snapshot that never changes; any number of threads may read it. The kept
// index is also saved beside the database, so that another process starts
// from it and reads only the documents changed since it was saved.
#ifndef PLATFORM_CAIRN_VIEW_INDEX_H_
#define PLATFORM_CAIRN_VIEW_INDEX_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairn/cairn_types.h"
#include "platform/cairn/design_elements.h"
#include "platform/cairn/formula_eval.h"

namespace kvapi {

struct ViewBuildState;

inline constexpr size_t kMaxCategoryExpansion = 64;  // entries one document may make under categories
inline constexpr size_t kMaxCellText = 4095;

struct ViewEntry {
  uint32_t note_id = 0;
  uint16_t level = 0;
  uint16_t depth = 0;  // depth in the tree, 0 for the top
  int32_t parent = -1;
  uint32_t ordinal = 0;      // number among its siblings, from 1
  uint32_t child_begin = 0;  // into the child list
  uint32_t child_count = 0;
  uint32_t score = 0;  // full-text score, 0..100
};

class ViewIndex {
 public:
  ViewIndex() = default;
  ViewIndex(const ViewIndex&) = delete;
  ViewIndex& operator=(const ViewIndex&) = delete;

  // Builds a flat list of the notes of `class_mask` that `formula` selects,
  // in note-id order.
  CairnStatus BuildSearch(CairnDbHandle db, std::string_view formula, uint16_t class_mask,
                          const FormulaEnv& env, FormulaError* error);
  // A flat index of the documents of this one among `hits` (note id and
  // score), with their scores: in the order given, or with `view_order` in
  // this index's order (a full-text result). Notes this index does not
  // list are left out, and a note given twice is listed once.
  std::shared_ptr<const ViewIndex> Restricted(const std::vector<std::pair<uint32_t, uint32_t>>& hits,
                                              bool view_order) const;

  size_t size() const { return entries_.size(); }
  const ViewEntry& entry(size_t i) const { return entries_[i]; }
  size_t column_count() const { return columns_; }
  // The text of a cell (column from 0); empty for a column out of range.
  std::string_view Cell(size_t entry, size_t column) const;

  // Navigation: the entry index, or -1 when there is none.
  int Next(int i) const { return i + 1 < static_cast<int>(entries_.size()) ? i + 1 : -1; }
  int Prev(int i) const { return i > 0 ? i - 1 : -1; }
  int NextSibling(int i) const;
  int PrevSibling(int i) const;
  int FirstChild(int i) const;
  int Parent(int i) const { return i >= 0 ? entries_[i].parent : -1; }
  int Last() const { return entries_.empty() ? -1 : static_cast<int>(entries_.size()) - 1; }
  uint32_t TopCount() const { return static_cast<uint32_t>(top_.size()); }
  int Top(uint32_t number) const;  // from 1

  std::string Position(int i) const;
  // The entry of a position text, -1 when there is none.
  int FindPosition(std::string_view text) const;

  // Key search on a sorted column (from 0; -1: the first sorted column).
  // `prefix` matches keys that begin with the text. Returns the first
  // matching entry in view order and *count the matches, or -1.
  int FindText(int column, std::string_view key, bool prefix, uint32_t* count) const;
  int FindNumber(int column, double key, uint32_t* count) const;
  // The first sorted column, -1 when none.
  int KeyColumn() const;
  const std::vector<ColumnDesign>& columns() const { return design_columns_; }

 private:
  friend struct ViewBuildState;

  void Link();
  // Adds an entry with empty cells; returns its index.
  int32_t AddEntry(uint32_t note_id, uint16_t level, uint16_t depth, int32_t parent);
  // The entries a key search of a column looks at, in the order of their
  // cells compared without case (entry order among equal cells), made on the
  // first key search of that column or carried over from the snapshot before.
  const std::vector<uint32_t>& Keys(size_t column) const;
  // Whether entry `i` takes part in key searches of `column`.
  bool Keyed(size_t i, size_t column) const;
  // Orders two entries by their cells in `column` as Keys does.
  bool KeyLess(size_t column, uint32_t a, uint32_t b) const;
  // Gives `next`, spliced from `old`, the key searches `old` had made;
  // `moved` holds where each old entry went (-1: dropped).
  static void CarryKeys(const ViewIndex& old, ViewIndex& next, const std::vector<int32_t>& moved);

  std::vector<ViewEntry> entries_;
  // The cells, entries_ x columns_, as one text: cell i ends at cell_end_[i].
  std::string cell_text_;
  std::vector<size_t> cell_end_;
  std::vector<double> numbers_;  // the key column's numbers, NaN when not a number
  std::vector<uint32_t> children_;
  std::vector<uint32_t> top_;
  std::vector<uint32_t> unit_start_;  // per place of a view: its first entry (its opened categories)
  std::vector<ColumnDesign> design_columns_;
  size_t columns_ = 0;
  mutable std::mutex keys_mutex_;
  mutable std::vector<std::vector<uint32_t>> keys_;  // per column, or empty
  mutable std::vector<bool> keys_made_;
};

// The index of a view of an open database, kept for reuse (see above).
// `design_signature` changes whenever the database's design does. A
// selection or column formula that does not parse gives
// CAIRN_ERR_FORMULA_SYNTAX with *error set.
CairnStatus SharedViewIndex(CairnDbHandle db, uint64_t design_signature, const ViewDesign& view,
                            const FormulaEnv& env, FormulaError* error,
                            std::shared_ptr<const ViewIndex>* out);
// Kept indexes are saved beside their database, in files whose names end
// so (other processes start from them).
inline constexpr char kSavedViewSuffix[] = "-view";
// Forgets every kept view index, saving those changed since they were last
// saved (the API is ending).
void DropSharedViewIndexes();

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_VIEW_INDEX_H_
