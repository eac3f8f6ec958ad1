// KVAPI45: design lookups — views, folders, forms, subforms, fields and
// keyword text lists.
#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/design_elements.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kv_state.h"
#include "platform/cairn/kvapi45.h"

using namespace kvapi;

namespace {

DbObject* GetDb(KVHANDLE h) { return Dbs().Get(h); }

// The name without aliases, split at a cascade '\' into two parts.
void SplitName(const std::string& title, std::string* second, std::string* third) {
  // Everything from the first '|' on is dropped. Without a bar, find gives npos and substr keeps
  // the whole title.
  std::string name = title.substr(0, title.find('|'));
  // Only the first backslash splits: "Mail\In\New|M" gives "Mail" and "In\New".
  size_t cascade = name.find('\\');
  *second = name.substr(0, cascade);
  *third = cascade == std::string::npos ? std::string() : name.substr(cascade + 1);
}

// Rec needs name, text2 and text3 as true char arrays, since the sizes come from sizeof. The full
// title with its aliases goes into name, the two cascade parts into the others. Callers zero the
// record first, so this must run after their memset.
template <typename Rec>
void FillNames(Rec* rec, const std::string& title) {
  std::string second, third;
  SplitName(title, &second, &third);
  CopyText(rec->name, sizeof rec->name, title);
  CopyText(rec->text2, sizeof rec->text2, second);
  CopyText(rec->text3, sizeof rec->text3, third);
}

// Shared body of KVViewList and KVFolderList. Each call returns one entry and moves a cursor kept
// in the DbObject, so two listings of the same kind on one database disturb each other; views and
// folders have separate cursors and can be interleaved.
KVSTATUS ListViews(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec, bool folders) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  auto design = DesignOf(*d);
  size_t& cursor = folders ? d->folder_cursor : d->view_cursor;
  // The cursor indexes the mixed array: with view, folder, view, a view listing returns index 0,
  // then skips 1 and returns 2, leaving the cursor at 3.
  if (mode != KV_LIST_NEXT) cursor = 0;
  while (cursor < design->views.size() && design->views[cursor].folder != folders) ++cursor;
  if (cursor >= design->views.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more views");
  const ViewDesign& v = design->views[cursor++];
  std::memset(rec, 0, sizeof *rec);
  rec->note_id = v.note_id;
  rec->flags = v.list_flags;
  rec->kind = v.folder ? 1 : 0;
  FillNames(rec, v.title);
  return KV_OK;
}

// The keywords, formula and help pointers lead into the FieldDesign itself. The caller must not
// free them, and they last only as long as that design does.
void FillField(KVFIELDREC* rec, const FieldDesign& f) {
  std::memset(rec, 0, sizeof *rec);
  rec->data_type = f.data_type;
  rec->flags = f.flags;
  rec->input_kind = f.input_kind;
  rec->separator_kind = f.separator_kind;
  rec->kind2 = f.kind2;
  rec->columns = f.columns;
  // An empty list is given as null, which the KVTextList functions take as zero entries.
  rec->keywords = f.keywords.empty() ? nullptr : &f.keywords;
  rec->formula = f.default_formula.c_str();
  rec->help = f.help.c_str();
  CopyText(rec->name, sizeof rec->name, f.name);
}

const FormDesign* FindForm(DbObject& d, uint32_t form) {
  auto design = DesignOf(d);
  const FormDesign* f = design->FormById(form);
  return f;
}

// Common end of KVSubformCreate and KVSubformCopy. The form is copied into a fixture of one form
// and its kind forced to subform there, so the caller's FormDesign stays unchanged.
KVSTATUS StoreSubform(CairnDbHandle db, const FormDesign& f, uint32_t* note_id) {
  DesignFixture fixture;
  fixture.forms.push_back(f);
  fixture.forms.back().kind = FormDesign::Kind::kSubform;
  fixture.forms.back().list_flags = 1;
  KVSTATUS st = FromCore(WriteDesignFixture(db, fixture, false), "storing the subform");
  if (st || !note_id) return st;
  // The id is found by reading the design again and looking the name up among the subforms. If
  // that finds nothing, the id is 0 while the status is still KV_OK.
  DesignSet set;
  ReadDesignSet(db, &set);
  const FormDesign* made = set.FormByName(f.Name(), true);
  *note_id = made ? made->note_id : 0;
  return KV_OK;
}

}  // namespace

extern "C" {

KVSTATUS KVViewList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec) {
  return ListViews(db, mode, rec, false);
}
KVSTATUS KVFolderList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec) {
  return ListViews(db, mode, rec, true);
}

// Uses the cursor scheme of ListViews with its own form_cursor, stepping over the subforms that
// share the array.
KVSTATUS KVFormList(KVHANDLE db, uint32_t mode, KVFORMLISTREC* rec) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  auto design = DesignOf(*d);
  if (mode != KV_LIST_NEXT) d->form_cursor = 0;
  while (d->form_cursor < design->forms.size() &&
         design->forms[d->form_cursor].kind == FormDesign::Kind::kSubform)
    ++d->form_cursor;
  if (d->form_cursor >= design->forms.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more forms");
  const FormDesign& f = design->forms[d->form_cursor++];
  std::memset(rec, 0, sizeof *rec);
  rec->note_id = f.note_id;
  rec->flags = f.list_flags;
  FillNames(rec, f.title);
  return KV_OK;
}

// Like the other LocateByName functions, this answers 0 for a bad handle, a null name and an
// unknown name alike.
uint32_t KVViewLocateByName(KVHANDLE db, const char* name) {
  DbObject* d = GetDb(db);
  if (!d || !name) return 0;
  const ViewDesign* v = DesignOf(*d)->ViewByName(name, false);
  return v ? v->note_id : 0;
}

uint32_t KVFolderLocateByName(KVHANDLE db, const char* name) {
  DbObject* d = GetDb(db);
  if (!d || !name) return 0;
  const ViewDesign* v = DesignOf(*d)->ViewByName(name, true);
  return v ? v->note_id : 0;
}

uint32_t KVFormLocateByName(KVHANDLE db, const char* name) {
  DbObject* d = GetDb(db);
  if (!d || !name) return 0;
  const FormDesign* f = DesignOf(*d)->FormByName(name, false);
  return f ? f->note_id : 0;
}

uint32_t KVSubformLocateByName(KVHANDLE db, const char* name) {
  DbObject* d = GetDb(db);
  if (!d || !name) return 0;
  const FormDesign* f = DesignOf(*d)->FormByName(name, true);
  return f ? f->note_id : 0;
}

// On success, selection and alias point into the ViewDesign and last only as long as it does; the
// names are copied into the record.
KVSTATUS KVViewFetch(KVHANDLE db, uint32_t view, KVVIEWREC* rec) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  auto design = DesignOf(*d);
  const ViewDesign* v = design->ViewById(view);
  if (!v) return Fail(KV_ERR_VIEW_NOT_FOUND, "View not found: " + std::to_string(view));
  std::memset(rec, 0, sizeof *rec);
  rec->note_id = v->note_id;
  rec->flags = v->flags;
  rec->column_count = static_cast<uint32_t>(v->columns.size());
  rec->is_folder = v->folder ? 1 : 0;
  rec->selection = v->selection.c_str();
  // The alias is what follows the last bar: "Inbox|In|I" gives "I". Without a bar it is an empty
  // string, never null.
  size_t bar = v->title.rfind('|');
  rec->alias = bar == std::string::npos ? "" : v->title.c_str() + bar + 1;
  FillNames(rec, v->title);
  return KV_OK;
}

KVSTATUS KVFormFetch(KVHANDLE db, uint32_t form, KVFORMREC* rec) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  const FormDesign* f = FindForm(*d, form);
  if (!f) return Fail(KV_ERR_FORM_NOT_FOUND, "Form not found: " + std::to_string(form));
  std::memset(rec, 0, sizeof *rec);
  rec->note_id = f->note_id;
  rec->flags = f->flags;
  rec->response_type = f->response_type;
  rec->field_count = static_cast<uint32_t>(f->fields.size());
  rec->is_subform = f->kind == FormDesign::Kind::kSubform ? 1 : 0;
  size_t bar = f->title.rfind('|');
  rec->alias = bar == std::string::npos ? "" : f->title.c_str() + bar + 1;
  FillNames(rec, f->title);
  return KV_OK;
}

// The record is left untouched on every failure, because FillField, which clears it, runs last.
KVSTATUS KVFieldFetch(KVHANDLE db, uint32_t form, const char* name, KVFIELDREC* rec) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec || !name) return Fail(KV_ERR_BAD_ARGUMENT, "No field name or record");
  const FormDesign* f = FindForm(*d, form);
  if (!f) return Fail(KV_ERR_FORM_NOT_FOUND, "Form not found: " + std::to_string(form));
  const FieldDesign* field = f->Field(name);
  if (!field) return Fail(KV_ERR_FIELD_NOT_FOUND, std::string("Field not found: ") + name);
  FillField(rec, *field);
  return KV_OK;
}

KVSTATUS KVFieldList(KVHANDLE db, uint32_t form, uint32_t mode, KVFIELDREC* rec) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  const FormDesign* f = FindForm(*d, form);
  if (!f) return Fail(KV_ERR_FORM_NOT_FOUND, "Form not found: " + std::to_string(form));
  // The cursor belongs to the database, not to the form. A caller moving on to another form must
  // start with a mode other than KV_LIST_NEXT, or the listing goes on at the old position.
  if (mode != KV_LIST_NEXT) d->field_cursor = 0;
  if (d->field_cursor >= f->fields.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more fields");
  FillField(rec, f->fields[d->field_cursor++]);
  return KV_OK;
}

KVSTATUS KVSubformCreate(KVHANDLE db, KVSUBFORMREC* rec, uint32_t flags, uint32_t* note_id) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!rec || !rec->name[0]) return Fail(KV_ERR_BAD_ARGUMENT, "A subform needs a name");
  FormDesign f;
  // The record's arrays may be full to the last byte without a NUL, so strnlen bounds the read.
  f.title = std::string(rec->name, strnlen(rec->name, sizeof rec->name));
  std::string alias(rec->alias, strnlen(rec->alias, sizeof rec->alias));
  // Builds the title form that SplitName and the fetch functions take apart: "Address" and "Adr"
  // become "Address|Adr".
  if (!alias.empty()) f.title += "|" + alias;
  f.flags = flags | rec->flags;
  return StoreSubform(d->core, f, note_id);
}

KVSTATUS KVSubformCopy(KVHANDLE from_db, uint32_t subform, KVHANDLE to_db, const char* name,
                       uint32_t* note_id) {
  DbObject* from = GetDb(from_db);
  DbObject* to = GetDb(to_db);
  if (!from || !to) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  const FormDesign* f = FindForm(*from, subform);
  if (!f) return Fail(KV_ERR_FORM_NOT_FOUND, "Subform not found: " + std::to_string(subform));
  // Works on a copy so that the source design keeps its title. A given name replaces the whole
  // title, aliases included; a null or empty one keeps it.
  FormDesign copy = *f;
  if (name && *name) copy.title = name;
  return StoreSubform(to->core, copy, note_id);
}

// The list must really be a std::vector<std::string>, such as a field record's keywords; the cast
// cannot check this.
int32_t KVTextListGetCount(const void* list) {
  return list ? static_cast<int32_t>(static_cast<const std::vector<std::string>*>(list)->size()) : 0;
}

// Entries count from 1. A bad index returns 0 and empties the buffer, if there is one.
uint32_t KVTextListFetch(const void* list, uint32_t index, uint32_t size, char* buffer) {
  const auto* v = static_cast<const std::vector<std::string>*>(list);
  if (!v || index < 1 || index > v->size()) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
  }
  const std::string& text = (*v)[index - 1];
  if (buffer && size) CopyText(buffer, size, text);
  // Returns the bytes that fit beside the NUL: a 10-byte entry gives 4 with size 5. Without a
  // buffer it returns the full 10, so a caller can ask for the size first.
  return buffer && size ? static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1))
                        : static_cast<uint32_t>(text.size());
}

// Index 0 asks for the number of entries, not for a length.
uint32_t KVTextListGetLength(const void* list, uint32_t index) {
  const auto* v = static_cast<const std::vector<std::string>*>(list);
  if (!v) return 0;
  if (index == 0) return static_cast<uint32_t>(v->size());
  return index <= v->size() ? static_cast<uint32_t>((*v)[index - 1].size()) : 0;
}

}  // extern "C"
