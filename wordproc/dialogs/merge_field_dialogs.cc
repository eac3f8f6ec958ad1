/*
 * Offers lists of merge field codes and of organiser addresses in modeless dialogs and inserts the
 * chosen entry into the document's text. A menu command opens a dialog with a block of names; a
 * double click or OK passes the selected index to the dialog's insert function, which looks up the
 * code or address at that index. The application record ties it together: a slot per dialog
 * prevents a second copy, and dialog_record names the document to insert into. Each dialog owns
 * its block and deletes itself once its window is gone.
 */
#include "wordproc/dialogs/merge_field_dialogs.h"

#include "wordproc/doc/app_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/merge_data.h"
#include "wordproc/dialogs/organiser_file.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_scrap.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;

// The guillemets are single bytes here, 0xAB before the name and 0xBB after it.
std::vector<std::string> InGuillemets(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back("\xAB" + n + "\xBB");
  return out;
}

// Shown and inserted in the same form, so the guillemets are part of the text. The literals are
// split before FIELD because F is a hexadecimal digit and would be taken into the \xAB escape; a
// colon is not, so the others need no split.
const std::vector<std::string> kMergeCodes = {
    "\xAB"
    "FIELD0\xBB",
    "\xAB"
    "FIELD1\xBB",
    "\xAB"
    "FIELD2\xBB",
    "\xAB"
    "FIELD3\xBB",
    "\xAB"
    "FIELDn\xBB",
    "\xAB:NEXT\xBB",
    "\xAB:SKIP\xBB",
    "\xAB:ENDSKIP\xBB",
    "\xAB:STOP\xBB",
    "\xAB:IF FIELD0 = ??\xBB"};
// Shown without guillemets; FieldListCodes adds them in the same order, which lets a list position
// serve as the index of its code.
const std::vector<std::string> kOrganiserNames = {
    "Salutation", "FullName", "FirstName", "LastName", "Company", "Position", "Address",
    "Tel",        "Fax",      "Home",      "Work",     "Mobile",  "E-mail"};
const std::vector<std::string> kLedgerlyNames = {"Company ID",
                                                 "Company Name",
                                                 "Company Number",
                                                 "Company Annual Return Next Filing Date",
                                                 "Company Contact Full Name",
                                                 "Company Address",
                                                 "Company Town",
                                                 "Company PostCode"};
const std::vector<std::string> kFiscaloNames = {
    "Surname",       "Firstnames",      "Title",       "RefCode", "Address",          "Postcode",
    "WorkPhone",     "HomePhone",       "DOB",         "NI",      "FormalSalutation", "InformalSalutation",
    "FormalSignoff", "InformalSignoff", "TaxReference"};

// What sets one kind of field list apart from another: its dialog template, its list control and
// the function that inserts an entry.
struct KindInfo {
  UINT template_id;
  int list_id;
  int32_t (*insert)(DocWorld*, int);
};

KindInfo Info(FieldListKind kind) {
  switch (kind) {
    case FieldListKind::kMerge:
      return {kMergeFieldsTemplate, kMergeFieldsList, &MergeFieldInsert};
    case FieldListKind::kOrganiser:
      return {kOrganiserFieldsTemplate, kOrganiserFieldsList, &OrganiserFieldInsert};
    case FieldListKind::kLedgerly:
      return {kLedgerlyFieldsTemplate, kLedgerlyFieldsList, &LedgerlyFieldInsert};
    case FieldListKind::kFiscalo:
      // Leaves the switch for the return below it, so that every path yields a value.
      break;
  }
  return {kFiscaloFieldsTemplate, kFiscaloFieldsList, &FiscaloFieldInsert};
}

// Returns 1, with *out untouched, when there is no text story to insert into. Otherwise the caller
// owns the new block until it frees it or hands it to a dialog.
int32_t FieldListGet(DocWorld* world, FieldListKind kind, NameListBlock** out) {
  Object* frame = nullptr;
  if (!DialogTextStory(world, &frame)) return 1;
  *out = new NameListBlock{FieldListShown(kind)};
  return 0;
}

// Clears the caller's pointer as well, so a second call deletes null and does nothing.
void FieldListFree(NameListBlock** block) {
  delete *block;
  *block = nullptr;
}

// Returns 1 only when there is no text story; a position outside the list inserts nothing and
// returns 0, as success does. Position 5 of the merge codes inserts the seven characters of the
// :NEXT code, guillemets included.
int32_t FieldInsert(DocWorld* world, FieldListKind kind, int position) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  const std::vector<std::string>& codes = FieldListCodes(kind);
  if (position < 0 || static_cast<size_t>(position) >= codes.size()) return 0;
  for (char c : codes[static_cast<size_t>(position)]) {
    // Makes the guillemet 0xAB the value 171 even where char is signed.
    const auto byte = static_cast<uint8_t>(c);
    TextInsertChar(&byte, 1, story, frame);
  }
  // Reported once for the whole code, not for each character.
  ReportChange(world);
  return 0;
}

// The document the modeless dialogs work on.
DocWorld* ActiveWorld(AppRecord* app) {
  // Looked up at each insertion, so an open list works on the document that dialog_record names at
  // that moment.
  return app && app->dialog_record ? app->dialog_record->world : nullptr;
}

// Opens the list of one kind unless its slot shows that it is already open; in that case nothing
// changes, dialog_record included. A story without a document, or a document without an
// application record, is ignored.
void OpenList(FieldListKind kind, TextStory* story) {
  DocRecord* doc = story ? story->document : nullptr;
  AppRecord* app = doc ? doc->app : nullptr;
  if (!app) return;
  void** slot = &app->merge_field_dialogs[static_cast<int>(kind)];
  if (*slot) return;
  NameListBlock* block = nullptr;
  if (FieldListGet(doc->world, kind, &block) != 0) return;
  app->dialog_record = doc;
  const KindInfo info = Info(kind);
  // The dialog takes over the block here, and its destructor frees it, also when Create fails.
  auto* dialog = new QmFieldListDialog(info.template_id, info.list_id, app, slot, block, info.insert);
  *slot = dialog;
  if (!dialog->Create(info.template_id, nullptr)) {
    *slot = nullptr;
    delete dialog;
    return;
  }
  dialog->ShowWindow(kro::ui::SW_SHOWNORMAL);
}

// An address as a plain string: backslashes and paragraph mark bytes kept
// as text, each line break (CR LF, or a lone CR or LF) a paragraph break.
std::string AddressPlain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Steps over the LF of a pair, so that "1 Road", CR LF, "Leeds" gets one break and not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
      continue;
    }
    // A backslash put in front keeps the byte as text: A\B becomes A\\B, which cannot be mistaken
    // for the \n written for a line break.
    if (c == '\\' || static_cast<uint8_t>(c) == kPlainParaMark) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& FieldListShown(FieldListKind kind) {
  switch (kind) {
    case FieldListKind::kMerge:
      return kMergeCodes;
    case FieldListKind::kOrganiser:
      return kOrganiserNames;
    case FieldListKind::kLedgerly:
      return kLedgerlyNames;
    case FieldListKind::kFiscalo:
      break;
  }
  return kFiscaloNames;
}

// The coded lists are built on the first call and kept for the rest of the run, so the returned
// references stay valid. Each has the order of FieldListShown for the same kind.
const std::vector<std::string>& FieldListCodes(FieldListKind kind) {
  static const std::vector<std::string> organiser = InGuillemets(kOrganiserNames);
  static const std::vector<std::string> ledgerly = InGuillemets(kLedgerlyNames);
  static const std::vector<std::string> fiscalo = InGuillemets(kFiscaloNames);
  switch (kind) {
    case FieldListKind::kMerge:
      return kMergeCodes;
    case FieldListKind::kOrganiser:
      return organiser;
    case FieldListKind::kLedgerly:
      return ledgerly;
    case FieldListKind::kFiscalo:
      break;
  }
  return fiscalo;
}

int32_t MergeFieldListGet(DocWorld* world, NameListBlock** out) {
  return FieldListGet(world, FieldListKind::kMerge, out);
}
int32_t OrganiserFieldListGet(DocWorld* world, NameListBlock** out) {
  return FieldListGet(world, FieldListKind::kOrganiser, out);
}
void MergeFieldListFree(NameListBlock** block) { FieldListFree(block); }
void OrganiserFieldListFree(NameListBlock** block) { FieldListFree(block); }
void LedgerlyFieldListFree(NameListBlock** block) { FieldListFree(block); }
void FiscaloFieldListFree(NameListBlock** block) { FieldListFree(block); }
// These wrappers fix the kind, which gives them the plain world and position signature that
// KindInfo and the dialogs store as a function pointer.
int32_t MergeFieldInsert(DocWorld* world, int position) {
  return FieldInsert(world, FieldListKind::kMerge, position);
}
int32_t OrganiserFieldInsert(DocWorld* world, int position) {
  return FieldInsert(world, FieldListKind::kOrganiser, position);
}
int32_t LedgerlyFieldInsert(DocWorld* world, int position) {
  return FieldInsert(world, FieldListKind::kLedgerly, position);
}
int32_t FiscaloFieldInsert(DocWorld* world, int position) {
  return FieldInsert(world, FieldListKind::kFiscalo, position);
}
// The object argument is not used: the dialog stays open while the user goes on working, so
// FieldInsert looks up the story and frame afresh for each insertion.
void InsertMergeFields(TextStory* story, Object*) { OpenList(FieldListKind::kMerge, story); }
void InsertOrganiserMergeFields(TextStory* story, Object*) { OpenList(FieldListKind::kOrganiser, story); }
void InsertLedgerlyMergeFields(TextStory* story, Object*) { OpenList(FieldListKind::kLedgerly, story); }
void InsertFiscaloMergeFields(TextStory* story, Object*) { OpenList(FieldListKind::kFiscalo, story); }

// --- The organiser's addresses -----------------------------------------------------------

int32_t OrganiserAddressListGet(DocWorld* world, NameListBlock** out) {
  Object* frame = nullptr;
  if (!DialogTextStory(world, &frame)) return 1;
  // A block already in *out is neither replaced nor freed, so callers must start with a null
  // pointer.
  if (*out) return 1;
  DocRecord* doc = world->owner;
  // Returns without a message, as the user cancelled the choice himself; only a file that cannot
  // be read is reported.
  if (!OrganiserFileChosen(doc)) return 1;
  std::vector<OrganiserAddress> addresses;
  if (!OrganiserOpenFile(doc->app->organiser_file, &addresses)) {
    OrganiserReportUnreadable(doc);
    return 1;
  }
  auto* block = new NameListBlock;
  // Kept in the order of the file, because OrganiserAddressInsertAt uses the list position as an
  // index into the addresses.
  for (const OrganiserAddress& a : addresses) block->names.push_back(a.full_name);
  *out = block;
  return 0;
}

void OrganiserAddressListFree(NameListBlock** block) { FieldListFree(block); }

// The block holds names only, so the file is read again for the address itself. Returns 1 only
// without a text story; an unreadable file is reported to the user and gives 0, as does an index
// out of range.
int32_t OrganiserAddressInsertAt(DocWorld* world, int index) {
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!story) return 1;
  DocRecord* doc = world->owner;
  std::vector<OrganiserAddress> addresses;
  if (!doc->app || !OrganiserOpenFile(doc->app->organiser_file, &addresses)) {
    OrganiserReportUnreadable(doc);
    return 0;
  }
  if (index < 0 || static_cast<size_t>(index) >= addresses.size()) return 0;
  const OrganiserAddress& a = addresses[static_cast<size_t>(index)];
  std::string text;
  // With the name wanted, Ann Bell at 1 Road, Leeds becomes Ann Bell\n1 Road\nLeeds\n, where each
  // \n is the two characters that stand for a paragraph break. The name is escaped like the
  // address.
  if (doc->app->name_above_address) text = AddressPlain(a.full_name) + "\\n";
  text += AddressPlain(a.address) + "\\n";
  TextInsertPlain(text.c_str(), story, frame, 0);
  ReportChange(world);
  return 0;
}

void InsertOrganiserAddress(TextStory* story, Object*) {
  DocRecord* doc = story ? story->document : nullptr;
  AppRecord* app = doc ? doc->app : nullptr;
  if (!app || app->address_dialog) return;
  NameListBlock* block = nullptr;
  if (OrganiserAddressListGet(doc->world, &block) != 0) return;
  app->dialog_record = doc;
  auto* dialog = new QmOrganiserAddressDialog(app, block);
  app->address_dialog = dialog;
  // Set before Create, so that the box already shows the stored choice when the dialog is first
  // filled.
  dialog->name_above = app->name_above_address ? 1 : 0;
  if (!dialog->Create(kOrganiserAddressTemplate, nullptr)) {
    app->address_dialog = nullptr;
    delete dialog;
    return;
  }
  dialog->ShowWindow(kro::ui::SW_SHOWNORMAL);
}

// Closing the window is enough: PostNcDestroy deletes the dialog, and its destructor clears
// address_dialog. That field is an untyped pointer, so the cast has to name the class that
// InsertOrganiserAddress stored.
void OrganiserAddressDialogClose(AppRecord* app) {
  if (app && app->address_dialog)
    static_cast<QmOrganiserAddressDialog*>(app->address_dialog)->DestroyWindow();
}

// --- The dialogs -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QmFieldListDialog, QmHelpDialog)
ON_CONTROL(kro::ui::LBN_DBLCLK, kMergeFieldsList, OnDoubleClick)
ON_CONTROL(kro::ui::LBN_DBLCLK, kOrganiserFieldsList, OnDoubleClick)
ON_CONTROL(kro::ui::LBN_DBLCLK, kLedgerlyFieldsList, OnDoubleClick)
ON_CONTROL(kro::ui::LBN_DBLCLK, kFiscaloFieldsList, OnDoubleClick)
ON_CONTROL(kro::ui::LBN_DBLCLK, kOrganiserAddressList, OnDoubleClick)
END_MESSAGE_MAP()

QmFieldListDialog::QmFieldListDialog(UINT template_id, int list_id, AppRecord* app, void** slot,
                                     NameListBlock* block, int32_t (*insert)(DocWorld*, int))
    : QmHelpDialog(template_id), list_id_(list_id), app_(app), slot_(slot), block_(block), insert_(insert) {}

// The slot is cleared only while it still points to this dialog, so one that was emptied or given
// to another dialog is left alone.
QmFieldListDialog::~QmFieldListDialog() {
  FieldListFree(&block_);
  if (slot_ && *slot_ == this) *slot_ = nullptr;
}

void QmFieldListDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  if (!pDX->m_bSaveAndValidate && block_) {
    if (CDialogItem* list = GetDlgItem(list_id_)) {
      // Emptied first, as a later refill would otherwise add the names a second time. The index is
      // exchanged after this, when the rows it can select exist.
      list->ResetContent();
      for (const std::string& name : block_->names) list->AddString(name.c_str());
    }
  }
  kro::ui::DDX_LBIndex(pDX, list_id_, selected);
}

// Does nothing without a selection or an active document. The insert function's result is not
// used.
void QmFieldListDialog::InsertSelection() {
  CDialogItem* list = GetDlgItem(list_id_);
  const int index = list ? list->GetCurSel() : -1;
  if (index < 0) return;
  if (DocWorld* world = ActiveWorld(app_)) insert_(world, index);
}

// Leaves the dialog open, so several entries can be inserted one after another; OK inserts and
// closes.
void QmFieldListDialog::OnDoubleClick() { InsertSelection(); }

void QmFieldListDialog::OnOK() {
  InsertSelection();
  // A modeless dialog has to be destroyed; the usual OnOK and OnCancel only end a modal one, so
  // neither is called here.
  DestroyWindow();
}

void QmFieldListDialog::OnCancel() { DestroyWindow(); }

// Runs after the window is gone and must be the last use of the object. It requires that the
// dialog was created with new.
void QmFieldListDialog::PostNcDestroy() { delete this; }

BEGIN_MESSAGE_MAP(QmOrganiserAddressDialog, QmFieldListDialog)
ON_COMMAND(kNameAboveAddress, OnNameAbove)
END_MESSAGE_MAP()

QmOrganiserAddressDialog::QmOrganiserAddressDialog(AppRecord* app, NameListBlock* block)
    : QmFieldListDialog(kOrganiserAddressTemplate, kOrganiserAddressList, app, &app->address_dialog, block,
                        &OrganiserAddressInsertAt) {}

void QmOrganiserAddressDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmFieldListDialog::DoDataExchange(pDX);
  kro::ui::DDX_Check(pDX, kNameAboveAddress, name_above);
}

// Stored in the application record at once, so the next insertion follows the box while the dialog
// is still open, and a dialog opened later starts with the same choice.
void QmOrganiserAddressDialog::OnNameAbove() {
  UpdateData(TRUE);
  if (app()) app()->name_above_address = name_above ? 1 : 0;
}

}  // namespace scrivane
