/*
 * Carries the choices of the two table dialogs between the caller's arrays and the dialog members,
 * and packs a choice into the zeroed record sent to a table.
 */
#include "wordproc/dialogs/table_dialogs.h"

namespace scrivane {

TableRequest TablesRequest(int32_t direction, int32_t operation, uint32_t count) {
  TableRequest request{};
  request.what = direction;
  request.one = 1;
  request.action = operation;
  request.count = static_cast<int32_t>(count);
  return request;
}

TableRequest CalculateRequest(int32_t direction, int32_t calculation) {
  TableRequest request{};
  // The radio index and the word sent run opposite ways: index 0 goes out as 1, and 1 goes out as
  // 0, as does an unset -1.
  request.what = direction == 0 ? 1 : 0;
  request.one = 1;
  request.action = calculation;
  return request;
}

QmTablesDialog::QmTablesDialog(kro::ui::CWnd* parent) : QmHelpDialog(kTablesTemplate, parent) {}

void QmTablesDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::DDX_Radio(pDX, kTablesInsertAfter, operation);
  kro::ui::DDX_Radio(pDX, kTablesRows, direction);
  kro::ui::DDX_Text(pDX, kTablesCount, count);
  // The range check comes after the exchange of count, so on OK it tests the number just read: 0
  // and 1000 are both refused.
  kro::ui::DDV_MinMaxUInt(pDX, count, 1, kTablesCountMax);
}

QmCalculateDialog::QmCalculateDialog(kro::ui::CWnd* parent) : QmHelpDialog(kCalculateTemplate, parent) {}

void QmCalculateDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  kro::ui::DDX_Radio(pDX, kCalculateAbove, direction);
  kro::ui::DDX_Radio(pDX, kCalculateTotal, calculation);
}

int32_t TablesDialogRun(int32_t choices[3]) {
  QmTablesDialog dialog;
  dialog.direction = choices[0];
  dialog.operation = choices[1];
  // A negative count is turned to 0 before the cast, since -1 would become 4294967295 as an
  // unsigned value.
  dialog.count = choices[2] > 0 ? static_cast<UINT>(choices[2]) : 0;
  if (dialog.DoModal() != IDOK) return 0;
  choices[0] = dialog.direction;
  choices[1] = dialog.operation;
  choices[2] = static_cast<int32_t>(dialog.count);
  return 1;
}

int32_t CalculateDialogRun(int32_t choices[2]) {
  QmCalculateDialog dialog;
  dialog.direction = choices[0];
  dialog.calculation = choices[1];
  if (dialog.DoModal() != IDOK) return 0;
  choices[0] = dialog.direction;
  choices[1] = dialog.calculation;
  return 1;
}

}  // namespace scrivane
