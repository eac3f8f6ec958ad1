// The dialogs of the table commands and the request a table object hears
// them through: "Tables" (template 2004) inserts or deletes rows or columns
// of the active table, "Calculate" (template 2005) totals, averages or
// finds the minimum or maximum of its cells. The commands themselves live
// with the view's commands; they run these dialogs through the view's
// dialog calls.
#ifndef WORDPROC_DIALOGS_TABLE_DIALOGS_H_
#define WORDPROC_DIALOGS_TABLE_DIALOGS_H_

#include <cstddef>
#include <cstdint>

#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

// The record that goes with object message 55 to a table: the plug-in's
// contract is 32-bit words at byte offsets 0, 4, 20 and 24; every other
// word is zero.
typedef struct TableRequest {
  int32_t what;  // Tables: 0 rows, 1 columns; Calculate: 1 the cells above, 0 those to the left
  int32_t one;   // 1
  int32_t unused[3];
  int32_t action;  // Tables: 0 insert after, 1 insert before, 2 delete; Calculate: the calculation
  int32_t count;   // Tables: how many, 1-999; Calculate: 0
} TableRequest;
static_assert(sizeof(TableRequest) == 28 && offsetof(TableRequest, one) == 4 &&
                  offsetof(TableRequest, action) == 20 && offsetof(TableRequest, count) == 24,
              "the table plug-in reads these offsets");

// The request of a "Tables" choice: direction 0 rows or 1 columns,
// operation 0 insert after, 1 insert before or 2 delete.
TableRequest TablesRequest(int32_t direction, int32_t operation, uint32_t count);
// The request of a "Calculate" choice: direction 0 the cells above (sent
// as 1) or 1 the cells to the left (sent as 0), calculation 0 total, 1
// average, 2 minimum or 3 maximum.
TableRequest CalculateRequest(int32_t direction, int32_t calculation);

inline constexpr UINT kTablesTemplate = 2004, kCalculateTemplate = 2005;
inline constexpr int kTablesCount = 1305, kTablesRows = 1302, kTablesColumns = 1303;
inline constexpr int kTablesInsertAfter = 1299, kTablesInsertBefore = 1300, kTablesDelete = 1301;
inline constexpr int kCalculateAbove = 1312, kCalculateLeft = 1313;
inline constexpr int kCalculateTotal = 1314, kCalculateAverage = 1315, kCalculateMinimum = 1316,
                     kCalculateMaximum = 1317;
inline constexpr UINT kTablesCountMax = 999;

class QmTablesDialog : public QmHelpDialog {
 public:
  explicit QmTablesDialog(kro::ui::CWnd* parent = nullptr);
  int operation = -1;  // 0 insert after, 1 insert before, 2 delete
  int direction = -1;  // 0 rows, 1 columns
  UINT count = 0;      // 1-999 to leave through OK

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
};

class QmCalculateDialog : public QmHelpDialog {
 public:
  explicit QmCalculateDialog(kro::ui::CWnd* parent = nullptr);
  int direction = -1;    // 0 the cells above, 1 the cells to the left
  int calculation = -1;  // 0 total, 1 average, 2 minimum, 3 maximum

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
};

// The view's table dialog calls: each runs its dialog without a parent on
// the choices given and, on OK, leaves the user's there (1); Cancel leaves
// them as they were (0). Tables: {direction, operation, count};
// Calculate: {direction, calculation}.
int32_t TablesDialogRun(int32_t choices[3]);
int32_t CalculateDialogRun(int32_t choices[2]);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_TABLE_DIALOGS_H_
