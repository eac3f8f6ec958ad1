// Sort: the selected paragraphs in ascending or descending order of their
// first lines, case not counting; paragraphs with equal keys keep their
// order. The Sort dialog (template 1552) picks the order; the text commands
// "SortAscending" and "SortDescending" sort at once.
//
// The sort borrows the document's text-undo scrap: the paragraphs are
// deleted into it, put in order there and pasted back. The scrap is empty
// afterwards, so a later Undo inserts nothing; the sort itself is not
// undoable.
#ifndef WORDPROC_DIALOGS_SORT_PARAGRAPHS_H_
#define WORDPROC_DIALOGS_SORT_PARAGRAPHS_H_

#include <cstdint>
#include <string>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

struct Paragraph;

namespace scrivane {

inline constexpr UINT kSortTemplate = 1552;
inline constexpr int kSortAscending = 1103, kSortDescending = 1104;
// The longest key a paragraph sorts by.
inline constexpr size_t kSortKeyMax = 255;

// The Sort block (home: the story): 0 ascending, 1 descending.
typedef struct SortData {
  int16_t order;
} SortData;

// 1 without a text frame or while the story's block is out, else 0.
int32_t SortDataGet(DocWorld* world, SortData** out);
// SortParagraphs' answer.
int32_t SortDataApply(DocWorld* world, int16_t order);
// 0, or 1 when the block is not the story's.
int32_t SortDataFree(DocWorld* world, SortData* block);

// Sorts the selected paragraphs (fewer than two: nothing). 0; 1 without a
// text frame; the allocation error when memory runs out.
int32_t SortParagraphs(DocWorld* world, int32_t order);

// The first line's text, at most kSortKeyMax characters, field codes 5 and
// 6 left out.
std::string SortKeyExtract(const Paragraph* paragraph);
// Three-way comparisons of two keys without regard to case; descending
// compares b with a.
int32_t SortCompareAscending(const std::string& a, const std::string& b);
int32_t SortCompareDescending(const std::string& a, const std::string& b);

class QmSortDialog : public QmHelpDialog {
 public:
  explicit QmSortDialog(kro::ui::CWnd* parent = nullptr);
  int radio = -1;  // 0 ascending, 1 descending

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_SORT_PARAGRAPHS_H_
