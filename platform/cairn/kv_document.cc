// KVAPI45: documents, their items and attachments, formulas run on a
// document, validation and mail.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/kv_composite.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kv_state.h"
#include "platform/cairn/kvapi45.h"
#include "platform/win/byte_io.h"

using namespace kvapi;

namespace {

// The fixed part of a file object, ahead of the file name. The header offsets read in Files() all
// lie inside it.
constexpr uint32_t kFileHeaderSize = 36;

// On KV_OK *doc is not null; any other status can be returned by the caller as it is. The
// DocObject stays owned by the handle table.
KVSTATUS GetDoc(KVHANDLE h, DocObject** doc) {
  *doc = Docs().Get(h);
  return *doc ? KV_OK : Fail(KV_ERR_BAD_HANDLE, "Invalid document handle");
}

// Scans one byte past the limit, so an overlong name gives CAIRN_MAX_ITEM_NAME + 1 and cannot pass
// for one of just the allowed length.
uint16_t NameLen(const char* name) { return static_cast<uint16_t>(strnlen(name, CAIRN_MAX_ITEM_NAME + 1)); }

// Item functions run this before they use NameLen on a caller's name. The scan is bounded, so a
// name without a NUL is refused after CAIRN_MAX_ITEM_NAME + 1 bytes.
KVSTATUS CheckName(const char* name) {
  if (!name || !*name || strnlen(name, CAIRN_MAX_ITEM_NAME + 1) > CAIRN_MAX_ITEM_NAME)
    return Fail(KV_ERR_BAD_ARGUMENT, "Item name missing or too long");
  return KV_OK;
}

// Reads the raw first item of a name.
bool RawItem(CairnNoteHandle note, const char* name, uint16_t* type, const uint8_t** value, uint32_t* len) {
  const void* v = nullptr;
  uint32_t l = 0;
  // The first 2 bytes of a stored value are a prefix and not data. A shorter value counts as no
  // item, and one of exactly 2 bytes gives a length of 0. The pointer handed out is borrowed from
  // the note.
  if (STOItemInfo(note, name, NameLen(name), nullptr, type, &v, &l) != 0 || l < 2) return false;
  *value = static_cast<const uint8_t*>(v) + 2;
  *len = l - 2;
  return true;
}

// A value in the API's form for a data type: texts as they are, numbers and
// date-times as 8 bytes each, text lists as NUL-separated entries.
bool ApiBytes(const FormulaValue& v, uint32_t type, std::string* out) {
  // Cleared before any check, so *out is empty whenever the result is false.
  out->clear();
  switch (type) {
    // Text takes a value of any kind through ToText. The other types demand the matching kind and
    // convert nothing.
    case KV_TYPE_TEXT:
      *out = v.ToText();
      return true;
    case KV_TYPE_TEXT_LIST:
      if (v.kind != FormulaValue::Kind::kText) return false;
      // The NUL stands between entries and not after the last: "ab" and "c" give the 4 bytes a, b,
      // NUL, c.
      for (size_t i = 0; i < v.texts.size(); ++i) {
        if (i) out->push_back('\0');
        *out += v.texts[i];
      }
      return true;
    case KV_TYPE_NUMBER:
    case KV_TYPE_NUMBER_LIST:
      // An empty value has no first number to give. The single type takes only the first of
      // several, while the list type gives 8 bytes for each, so three numbers make 24.
      if (v.kind != FormulaValue::Kind::kNumber || v.numbers.empty()) return false;
      for (size_t i = 0; i < (type == KV_TYPE_NUMBER ? 1 : v.numbers.size()); ++i)
        out->append(reinterpret_cast<const char*>(&v.numbers[i]), 8);
      return true;
    case KV_TYPE_DATETIME:
    case KV_TYPE_DATETIME_LIST:
      if (v.kind != FormulaValue::Kind::kTime || v.times.empty()) return false;
      for (size_t i = 0; i < (type == KV_TYPE_DATETIME ? 1 : v.times.size()); ++i)
        out->append(reinterpret_cast<const char*>(&v.times[i]), 8);
      return true;
    default:
      return false;
  }
}

// The type used when the caller asks for none. Only exactly one entry gives a single type, so an
// empty value counts as a list; ApiBytes then gives zero bytes for an empty text list but refuses
// an empty number or time list.
uint32_t NaturalType(const FormulaValue& v) {
  switch (v.kind) {
    case FormulaValue::Kind::kText:
      return v.texts.size() == 1 ? KV_TYPE_TEXT : KV_TYPE_TEXT_LIST;
    case FormulaValue::Kind::kNumber:
      return v.numbers.size() == 1 ? KV_TYPE_NUMBER : KV_TYPE_NUMBER_LIST;
    case FormulaValue::Kind::kTime:
      return v.times.size() == 1 ? KV_TYPE_DATETIME : KV_TYPE_DATETIME_LIST;
  }
  return KV_TYPE_TEXT;
}

// The API form back to a formula value.
bool FromApiBytes(uint32_t type, const char* data, uint32_t len, FormulaValue* out) {
  *out = FormulaValue{};
  switch (type) {
    case KV_TYPE_TEXT:
      // The text cases leave kind at the default of FormulaValue and rely on that being text.
      out->texts.emplace_back(data, len);
      return true;
    case KV_TYPE_TEXT_LIST: {
      size_t start = 0;
      // Runs one step past the data to close the last entry, which has no NUL after it. Length 0
      // gives one empty entry, and a NUL at the very end adds an empty one.
      for (size_t i = 0; i <= len; ++i) {
        if (i == len || data[i] == '\0') {
          out->texts.emplace_back(data + start, i - start);
          start = i + 1;
        }
      }
      return true;
    }
    case KV_TYPE_NUMBER:
    case KV_TYPE_NUMBER_LIST:
      // Only whole values are taken: 16 bytes give two numbers, while 0 or 12 are refused. The
      // single type is not held to one value.
      if (len < 8 || len % 8) return false;
      out->kind = FormulaValue::Kind::kNumber;
      for (uint32_t i = 0; i + 8 <= len; i += 8) {
        double d;
        // Copied bytewise because the caller's buffer need not be aligned for a double.
        std::memcpy(&d, data + i, 8);
        out->numbers.push_back(d);
      }
      return true;
    case KV_TYPE_DATETIME:
    case KV_TYPE_DATETIME_LIST:
      if (len < 8 || len % 8) return false;
      out->kind = FormulaValue::Kind::kTime;
      for (uint32_t i = 0; i + 8 <= len; i += 8) {
        CairnTime t;
        std::memcpy(&t, data + i, 8);
        out->times.push_back(t);
      }
      return true;
    default:
      return false;
  }
}

// A formula result turned to a field's data type.
FormulaValue ForField(const FormulaValue& v, uint32_t field_type) {
  // Only the way to text is converted here. Each entry is rendered alone through a one-entry
  // value, so the numbers 1 and 2 become two texts and not one joined text. A text computed for a
  // number field passes through unchanged.
  if ((field_type == KV_TYPE_TEXT || field_type == KV_TYPE_TEXT_LIST || field_type == KV_TYPE_RICH_TEXT) &&
      v.kind != FormulaValue::Kind::kText) {
    FormulaValue t;
    for (size_t i = 0; i < v.size(); ++i) {
      FormulaValue one;
      one.kind = v.kind;
      if (v.kind == FormulaValue::Kind::kNumber)
        one.numbers.push_back(v.numbers[i]);
      else
        one.times.push_back(v.times[i]);
      t.texts.push_back(one.ToText());
    }
    // An empty number or time value becomes a single empty text, so that the result has an entry.
    if (t.texts.empty()) t.texts.emplace_back();
    return t;
  }
  return v;
}

// A text that a number or date-time field of the form was given (a value
// typed into a page) becomes a value of the field's type; a text that does
// not read as one stays as it is, and validation tells of a number.
void TypeFieldsByForm(DbObject& db, CairnNoteHandle note) {
  // The form points into the design, so the design is held for the whole loop.
  const auto design = DesignOf(db);
  const FormDesign* f = design->FormByName(ItemText(note, kFormItem), false);
  if (f == nullptr) return;
  for (const FieldDesign& field : f->fields) {
    const bool number = field.data_type == KV_TYPE_NUMBER || field.data_type == KV_TYPE_NUMBER_LIST;
    const bool time = field.data_type == KV_TYPE_DATETIME || field.data_type == KV_TYPE_DATETIME_LIST;
    FormulaValue v;
    // The order matters: ReadItem must have filled v before its kind is looked at. Other field
    // types, missing items and values that are already typed are left alone.
    if ((!number && !time) || !ReadItem(note, field.name, &v) || v.kind != FormulaValue::Kind::kText)
      continue;
    FormulaValue typed;
    typed.kind = number ? FormulaValue::Kind::kNumber : FormulaValue::Kind::kTime;
    // An item is converted as a whole or not at all: "1" and "x" stay two texts, because the
    // second entry clears read and nothing is written. A value without entries is not converted
    // either.
    bool read = !v.texts.empty();
    for (const std::string& text : v.texts) {
      // An empty text has to be refused here, since strtod would stop at its NUL and let it pass
      // as 0. The upper limit keeps the size within the uint16_t that CairnTextToTime is given.
      if (text.empty() || text.size() > 0xFFFF) {
        read = false;
      } else if (number) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The whole text must be used up, so "12abc" is refused; isfinite refuses "nan", "inf" and
        // an overflow such as "1e999".
        read = read && *end == '\0' && std::isfinite(value);
        typed.numbers.push_back(value);
      } else {
        CairnTime t{};
        read = read &&
               CairnTextToTime(nullptr, nullptr, text.data(), static_cast<uint16_t>(text.size()), &t) == 0;
        typed.times.push_back(t);
      }
      if (!read) break;
    }
    if (read) WriteItem(note, field.name, typed);
  }
}

// One attachment: its item and the facts of its file-object header.
struct FileEntry {
  // Names the item for STONoteExtractFile and STONoteDetachFile. It is read anew by Files() for
  // each use and not kept between calls.
  CairnItemRef ref;
  std::string name;
  uint32_t size = 0;
  uint16_t flags = 0;
  CairnTime created{}, modified{};
};

// Walks all items called CAIRN_ATTACHMENT_ITEM and copies out name and header facts. Items that
// are no file object, or too short for what their header says, are passed over without an error,
// so the result can be shorter than the number of items.
std::vector<FileEntry> Files(CairnNoteHandle note) {
  std::vector<FileEntry> out;
  CairnItemRef ref;
  uint16_t type;
  const void* value;
  uint32_t len;
  uint16_t name_len = static_cast<uint16_t>(std::strlen(CAIRN_ATTACHMENT_ITEM));
  CairnStatus st = STOItemInfo(note, CAIRN_ATTACHMENT_ITEM, name_len, &ref, &type, &value, &len);
  while (st == 0) {
    const auto* p = static_cast<const uint8_t*>(value) + 2;
    uint32_t n = len - 2;
    // The checks must run in this order: the fixed header has to be whole before its fields are
    // read, and then the name has to fit behind it. With n = 50, a name of at most 14 bytes is
    // accepted.
    if (type == CAIRN_TYPE_OBJECT && n >= kFileHeaderSize && kro::GetLe16(p) == CAIRN_OBJECT_FILE &&
        kFileHeaderSize + kro::GetLe16(p + 2) <= n) {
      FileEntry e;
      e.ref = ref;
      // The name is taken by its stored length and not up to a NUL.
      e.name.assign(reinterpret_cast<const char*>(p + kFileHeaderSize), kro::GetLe16(p + 2));
      e.size = kro::GetLe32(p + 8);
      e.flags = kro::GetLe16(p + 12);
      e.created = CairnTime{{kro::GetLe32(p + 16), kro::GetLe32(p + 20)}};
      e.modified = CairnTime{{kro::GetLe32(p + 24), kro::GetLe32(p + 28)}};
      out.push_back(std::move(e));
    }
    // Stands outside the check above, so that skipped items move the walk on too; otherwise the
    // first one would hold it forever.
    st = STOItemInfoNext(note, ref, CAIRN_ATTACHMENT_ITEM, name_len, &ref, &type, &value, &len);
  }
  return out;
}

// Detaches every attachment of that file name; true when there was one.
bool DetachByName(CairnNoteHandle note, const char* name) {
  // Each detach is followed by a fresh Files() list, so no ref read before the removal is used
  // after it. The pass that finds no match ends the loop.
  bool any = false;
  for (;;) {
    bool found = false;
    for (const FileEntry& f : Files(note)) {
      if (SameName(f.name, name)) {
        STONoteDetachFile(f.ref);
        found = any = true;
        break;
      }
    }
    if (!found) return any;
  }
}

// Empty when the folder cannot be had; KVMailSend tests for this before it builds a path.
std::string DataDir() {
  char buf[CAIRN_MAX_PATH];
  return CairnDataDirGet(buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

}  // namespace

extern "C" {

KVSTATUS KVDocumentOpen(KVHANDLE db, uint32_t note_id, uint32_t, KVHANDLE* doc) {
  if (!doc) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *doc = 0;
  DbObject* d = Dbs().Get(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  auto obj = std::make_unique<DocObject>();
  obj->db = db;
  if (KVSTATUS st = FromCore(STONoteOpen(d->core, note_id, 0, &obj->note),
                             ("opening document " + std::to_string(note_id)).c_str()))
    return st;
  // Kept aside because obj is moved away on the next line. If the table returns 0 there is no
  // handle for KVDocumentClose to work on, so the note has to be closed here.
  CairnNoteHandle note = obj->note;
  *doc = Docs().Add(std::move(obj));
  if (!*doc) {
    STONoteClose(note);
    return Fail(KV_ERR_MEMORY, "Too many open documents");
  }
  return KV_OK;
}

KVSTATUS KVDocumentCreate(KVHANDLE db, uint32_t form, KVHANDLE* doc) {
  if (!doc) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *doc = 0;
  DbObject* d = Dbs().Get(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  auto design = DesignOf(*d);
  const FormDesign* f = nullptr;
  // Form 0 means a document without a form. The lookup comes before the note is created, so a
  // wrong id leaves nothing to close.
  if (form) {
    f = design->FormById(form);
    if (!f) return Fail(KV_ERR_FORM_NOT_FOUND, "Form not found: " + std::to_string(form));
  }
  CairnNoteHandle note;
  if (KVSTATUS st = FromCore(STONoteCreate(d->core, &note), "creating a document")) return st;
  if (f) {
    WriteItem(note, kFormItem, FormulaValue::Text(f->Name()));
    // Fields take their default values, computed on the new document.
    FormulaEnv env = Env();
    env.is_new_doc = true;
    env.is_being_edited = true;
    NoteDocument nd(note);
    // Fields are taken in the form's order, and each result is written to the note before the next
    // formula runs.
    for (const FieldDesign& field : f->fields) {
      std::string text = field.default_formula;
      // A field without a formula of its own gets the user's name if flag bit 0 is set; otherwise
      // no item is made for it.
      if (text.empty() && (field.flags & 1)) text = "@UserName";
      if (text.empty()) continue;
      Formula formula;
      FormulaValue v;
      // A default that does not parse or evaluate is passed over, and the document is created
      // without that item.
      if (!formula.Parse(text, nullptr) || !formula.Evaluate(nd, env, &v, nullptr, nullptr)) continue;
      WriteItem(note, field.name, ForField(v, field.data_type));
    }
  }
  // Nothing is written to the database here; the note waits for KVDocumentSave, or for
  // KVDocumentClose with a save flag.
  auto obj = std::make_unique<DocObject>();
  obj->db = db;
  obj->note = note;
  *doc = Docs().Add(std::move(obj));
  if (!*doc) {
    STONoteClose(note);
    return Fail(KV_ERR_MEMORY, "Too many open documents");
  }
  return KV_OK;
}

KVSTATUS KVDocumentSave(KVHANDLE doc, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  // The document knows its database by handle and not by pointer, so one closed in the meantime is
  // noticed here.
  DbObject* db = Dbs().Get(d->db);
  if (!db) return Fail(KV_ERR_BAD_HANDLE, "The document's database is closed");
  // Set through KV_DOCPROP_COMPUTE. With 0 the items are saved just as they were put.
  if (d->compute != 0) TypeFieldsByForm(*db, d->note);
  return FromCore(STONoteUpdate(d->note, 0), "saving the document");
}

KVSTATUS KVDocumentClose(KVHANDLE doc, uint32_t flags) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  KVSTATUS st = KV_OK;
  // KV_DOC_DISCARD wins over both save flags. A failed save does not stop the close: the handle is
  // gone afterwards either way, and the save's status is only reported. A caller that wants to try
  // again should call KVDocumentSave first.
  if ((flags & (KV_DOC_SAVE | KV_DOC_STORE)) && !(flags & KV_DOC_DISCARD)) st = KVDocumentSave(doc, 0);
  auto obj = Docs().Remove(doc);
  STONoteClose(obj->note);
  return st;
}

KVSTATUS KVDocumentDelete(KVHANDLE db, uint32_t note_id, uint32_t) {
  DbObject* d = Dbs().Get(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  return FromCore(STONoteDelete(d->core, note_id, 0),
                  ("deleting document " + std::to_string(note_id)).c_str());
}

// Builds a new note in the target database, which may be the same one, from the source's class and
// items. The new note's id is not handed back; the status is the only result.
KVSTATUS KVDocumentCopy(KVHANDLE db, uint32_t note_id, KVHANDLE to_db, uint32_t) {
  DbObject* from = Dbs().Get(db);
  DbObject* to = Dbs().Get(to_db);
  if (!from || !to) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  CairnNoteHandle src;
  if (KVSTATUS st = FromCore(STONoteOpen(from->core, note_id, 0, &src), "opening the document to copy"))
    return st;
  CairnNoteHandle dst;
  KVSTATUS st = FromCore(STONoteCreate(to->core, &dst), "creating the copy");
  if (!st) {
    uint16_t note_class = CAIRN_NOTE_CLASS_DOCUMENT;
    STONoteGetInfo(src, CAIRN_NOTE_CLASS, &note_class);
    STONoteSetInfo(dst, CAIRN_NOTE_CLASS, &note_class);
    CairnItemRef ref;
    char name[CAIRN_MAX_ITEM_NAME + 1];
    uint16_t flags, type;
    const void* value;
    uint32_t len;
    CairnStatus cs = STOItemInfo(src, nullptr, 0, &ref, nullptr, nullptr, nullptr);
    // The first failed append ends the loop through st, the end of the items through cs. The copy
    // is saved only if every append worked; otherwise it is closed without a save.
    while (!st && cs == 0) {
      STOItemQuery(ref, name, sizeof name, &flags, &type, &value, &len);
      // The type is passed on its own, so the 2-byte prefix of the stored value is left out.
      st = FromCore(STOItemAppend(dst, flags, name, NameLen(name), type,
                                  static_cast<const uint8_t*>(value) + 2, len - 2),
                    "copying an item");
      cs = STOItemInfoNext(src, ref, nullptr, 0, &ref, nullptr, nullptr, nullptr);
    }
    if (!st) st = FromCore(STONoteUpdate(dst, 0), "saving the copy");
    STONoteClose(dst);
  }
  STONoteClose(src);
  return st;
}

// What out must have room for depends on id, and nothing here can check it: an int32_t for numbers
// and yes/no answers, a KVHANDLE for the database, a whole UNID, a time, or KV_MAX_TITLE bytes for
// the form name.
KVSTATUS KVDocumentGetProperty(KVHANDLE doc, uint32_t id, void* out) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  auto* number = static_cast<int32_t*>(out);
  switch (id) {
    case KV_DOCPROP_COMPUTE:
      *number = static_cast<int32_t>(d->compute);
      return KV_OK;
    // This is the note id of the form's design, found through the name in the form item. It is 0
    // when no form has that name.
    case KV_DOCPROP_FORM: {
      DbObject* db = Dbs().Get(d->db);
      if (!db) return Fail(KV_ERR_BAD_HANDLE, "The document's database is closed");
      const FormDesign* f = DesignOf(*db)->FormByName(ItemText(d->note, kFormItem), false);
      *number = f ? static_cast<int32_t>(f->note_id) : 0;
      return KV_OK;
    }
    case KV_DOCPROP_NOTE_ID: {
      CairnNoteId id_out = 0;
      STONoteGetInfo(d->note, CAIRN_NOTE_ID, &id_out);
      *number = static_cast<int32_t>(id_out);
      return KV_OK;
    }
    case KV_DOCPROP_UNID: {
      CairnOriginatorId oid{};
      STONoteGetInfo(d->note, CAIRN_NOTE_OID, &oid);
      std::memcpy(out, &oid.unid, sizeof oid.unid);
      return KV_OK;
    }
    case KV_DOCPROP_DATABASE:
      *static_cast<KVHANDLE*>(out) = d->db;
      return KV_OK;
    case KV_DOCPROP_NOTE_CLASS: {
      uint16_t c = 0;
      STONoteGetInfo(d->note, CAIRN_NOTE_CLASS, &c);
      *number = c;
      return KV_OK;
    }
    case KV_DOCPROP_FORM_NAME:
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, ItemText(d->note, kFormItem));
      return KV_OK;
    case KV_DOCPROP_IS_RESPONSE:
      *number = NoteDocument(d->note).IsResponse() ? 1 : 0;
      return KV_OK;
    case KV_DOCPROP_PARENT_UNID: {
      uint16_t type;
      const uint8_t* v;
      uint32_t len;
      // The parent is read from the first 16 bytes of the reference item; a missing or shorter one
      // means the document is no response.
      if (!RawItem(d->note, kRefItem, &type, &v, &len) || len < 16)
        return Fail(KV_ERR_ITEM_NOT_FOUND, "Not a response");
      uint32_t w[4];
      // The words are stored low byte first, so the bytes 04 03 02 01 give 0x01020304 on any
      // machine.
      for (int k = 0; k < 4; ++k) w[k] = kro::GetLe32(v + 4 * k);
      std::memcpy(out, w, sizeof w);
      return KV_OK;
    }
    case KV_DOCPROP_MODIFIED:
    case KV_DOCPROP_CREATED: {
      CairnTime t{};
      STONoteGetInfo(d->note, id == KV_DOCPROP_MODIFIED ? CAIRN_NOTE_MODIFIED : CAIRN_NOTE_CREATED, &t);
      std::memcpy(out, &t, sizeof t);
      return KV_OK;
    }
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown document property " + std::to_string(id));
  }
}

// The value is a number for KV_DOCPROP_COMPUTE and the note class, but a pointer for the form name
// (const char*) and the parent (const KVUNID*). Changes are made to the open note, and no save is
// done here.
KVSTATUS KVDocumentSetProperty(KVHANDLE doc, uint32_t id, intptr_t value) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  switch (id) {
    case KV_DOCPROP_COMPUTE:
      d->compute = value;
      return KV_OK;
    case KV_DOCPROP_NOTE_CLASS: {
      // Checked before the cast to uint16_t, which would turn 0x10001 into 1.
      if (value <= 0 || value > 0x7FFF) return Fail(KV_ERR_BAD_ARGUMENT, "Bad note class");
      uint16_t c = static_cast<uint16_t>(value);
      return FromCore(STONoteSetInfo(d->note, CAIRN_NOTE_CLASS, &c), "setting the note class");
    }
    case KV_DOCPROP_FORM_NAME:
      if (!value) return Fail(KV_ERR_BAD_ARGUMENT, "No form name");
      return FromCore(WriteItem(d->note, kFormItem, FormulaValue::Text(reinterpret_cast<const char*>(value))),
                      "setting the form");
    case KV_DOCPROP_PARENT_UNID: {
      if (!value) {
        // A null value removes the parent. If there was no reference item the wanted state is
        // already there, so that counts as success.
        CairnStatus st = STOItemDelete(d->note, kRefItem, 4);
        return st == CAIRN_ERR_ITEM_NOT_FOUND ? KV_OK : FromCore(st, "removing the parent");
      }
      const auto* u = reinterpret_cast<const KVUNID*>(value);
      uint32_t w[4] = {u->file[0], u->file[1], u->note[0], u->note[1]};
      uint8_t bytes[16];
      // Writes the low byte first, the mirror of the GetLe32 calls in KVDocumentGetProperty.
      for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<uint8_t>(w[k] >> (8 * b));
      }
      // STOItemAppend adds an item even beside one of the same name, so the old reference has to
      // go first. The status is not looked at, as there may have been none.
      STOItemDelete(d->note, kRefItem, 4);
      return FromCore(
          STOItemAppend(d->note, CAIRN_ITEM_SUMMARY, kRefItem, 4, kCoreTypeRef, bytes, sizeof bytes),
          "setting the parent");
    }
    default:
      return Fail(KV_ERR_READ_ONLY, "The document property cannot be set: " + std::to_string(id));
  }
}

KVSTATUS KVDocumentLocateByUnid(KVHANDLE db, const KVUNID* unid, uint32_t* note_id) {
  DbObject* d = Dbs().Get(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!unid || !note_id) return Fail(KV_ERR_BAD_ARGUMENT, "No UNID");
  *note_id = 0;
  CairnUnid u{{{unid->file[0], unid->file[1]}}, {{unid->note[0], unid->note[1]}}};
  CairnNoteId id = 0;
  int deleted = 0;
  if (KVSTATUS st = FromCore(STONoteLocateByUnid(d->core, &u, &id, &deleted), "looking up a UNID")) return st;
  // A deleted document has a status of its own, and *note_id stays 0.
  if (deleted) return Fail(KV_ERR_DOC_DELETED, "The document has been deleted");
  *note_id = id;
  return KV_OK;
}

KVSTATUS KVDocumentLocateByClass(KVHANDLE db, uint32_t note_class, uint32_t* note_id) {
  DbObject* d = Dbs().Get(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!note_id || !note_class || note_class > 0x7FFF) return Fail(KV_ERR_BAD_ARGUMENT, "Bad note class");
  *note_id = 0;
  // The callback gets note_id as its context and stores the id there. The scan's status is not
  // used: an id still 0 afterwards tells that no note was found.
  STODbScanNotes(
      d->core, static_cast<uint16_t>(note_class), 0, 0,
      [](const CairnScanNote* n, void* c) {
        *static_cast<uint32_t*>(c) = n->id;
        return 1;
      },
      note_id);
  return *note_id ? KV_OK : Fail(KV_ERR_DOC_NOT_FOUND, "No note of that class");
}

// The core handle still belongs to the document, and KVDocumentClose closes it. An unknown
// document gives 0.
uint32_t KVDocumentGetCairnHandle(KVHANDLE doc, uint32_t) {
  DocObject* d = Docs().Get(doc);
  return d ? d->note : 0;
}

// The result is not returned but written to the item KV_EXECUTE_RESULT of the document, where
// KVItemFetch can read it. It stays on the note until it is deleted or the next run replaces it.
KVSTATUS KVDocumentExecute(KVHANDLE doc, const char* formula, uint32_t length, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!formula) return Fail(KV_ERR_FORMULA, "No formula");
  // Length 0 means the formula ends at its NUL; otherwise at most length bytes are read, fewer if
  // a NUL comes first.
  std::string_view text(formula, length ? strnlen(formula, length) : std::strlen(formula));
  Formula f;
  FormulaError error;
  if (!f.Parse(text, &error))
    return Fail(KV_ERR_FORMULA, "Formula error at " + std::to_string(error.offset) + ": " + error.message);
  NoteDocument nd(d->note);
  FormulaValue result;
  bool selected = true;
  if (!f.Evaluate(nd, Env(), &result, &selected, &error))
    return Fail(KV_ERR_FORMULA, "Formula error at " + std::to_string(error.offset) + ": " + error.message);
  // A formula that selects answers whether this document was chosen, as 1 or 0, in place of its
  // own value.
  if (f.has_select()) result = FormulaValue::Number(selected ? 1 : 0);
  return FromCore(WriteItem(d->note, KV_EXECUTE_RESULT, result), "keeping the formula's result");
}

// The status tells only of bad handles; a failing field is told through valid and message. The
// check stops at the first such field in the form's order, and a document whose form is not in the
// design counts as valid.
KVSTATUS KVDocumentValidate(KVHANDLE doc, uint32_t size, uint32_t* valid, char* message) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (valid) *valid = 1;
  if (message && size) message[0] = '\0';
  DbObject* db = Dbs().Get(d->db);
  if (!db) return Fail(KV_ERR_BAD_HANDLE, "The document's database is closed");
  const FormDesign* f = DesignOf(*db)->FormByName(ItemText(d->note, kFormItem), false);
  if (!f) return KV_OK;
  for (const FieldDesign& field : f->fields) {
    FormulaValue v;
    bool present = ReadItem(d->note, field.name, &v);
    // Empty means a missing item, a value without entries or a text that renders to nothing.
    bool empty = !present || v.size() == 0 || (v.kind == FormulaValue::Kind::kText && v.ToText().empty());
    // This flag bit marks a field that must be filled in.
    if ((field.flags & 4) && empty) {
      if (valid) *valid = 0;
      if (message && size) CopyText(message, size, "The field " + field.name + " must have a value");
      return KV_OK;
    }
    bool numeric = field.data_type == KV_TYPE_NUMBER || field.data_type == KV_TYPE_NUMBER_LIST;
    // Only texts need the test. An optional field left empty passes, but in a filled one every
    // entry has to be used up by strtod: "12" passes, while "12x" or an empty entry among others
    // does not.
    if (numeric && present && v.kind == FormulaValue::Kind::kText && !empty) {
      // A number field given as text must read as a number.
      for (const auto& t : v.texts) {
        char* end = nullptr;
        std::strtod(t.c_str(), &end);
        if (t.empty() || *end) {
          if (valid) *valid = 0;
          if (message && size) CopyText(message, size, "The field " + field.name + " must be a number");
          return KV_OK;
        }
      }
    }
  }
  return KV_OK;
}

// Nothing is sent over a network here: the message is appended to the outbox file in the data
// folder and ends with a line holding only ".".
KVSTATUS KVMailSend(KVHANDLE doc, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  std::string dir = DataDir();
  if (dir.empty()) return Fail(KV_ERR_FILE_IO, "No data folder");
  CairnTime now;
  CairnTimeNow(&now);
  char when[64];
  uint16_t len = 0;
  CairnTimeToText(nullptr, nullptr, &now, when, sizeof when, &len);
  std::ostringstream msg;
  msg << "From: " << UserName() << "\n"
      << "To: " << ItemText(d->note, "SendTo") << "\n"
      << "Subject: " << ItemText(d->note, "Subject") << "\n"
      << "Date: " << std::string(when, len) << "\n\n";
  std::string body = ItemText(d->note, "Body");
  // A line holding only "." would end the message early for a reader.
  size_t pos = 0;
  // A dot at the start of a line is doubled. Moving on by 2 passes the newline and the added dot,
  // so the same line is not found again, while a dot line right after it still is.
  while ((pos = body.find("\n.", pos)) != std::string::npos) {
    body.insert(pos + 1, ".");
    pos += 2;
  }
  // The first line has no newline before it, so the loop above cannot see its dot.
  if (body.rfind(".", 0) == 0) body.insert(0, ".");
  msg << body << "\n.\n";
  // Appending keeps the earlier messages, and binary mode keeps the line ends as they were built.
  std::ofstream out(dir + "/" + kOutboxFile, std::ios::app | std::ios::binary);
  out << msg.str();
  // Flushed before the test, so that a failed write of buffered text shows here and not only when
  // the stream is destroyed.
  out.flush();
  if (!out) return Fail(KV_ERR_FILE_IO, "The outbox cannot be written");
  return KV_OK;
}

KVSTATUS KVItemFetch(KVHANDLE doc, const char* name, uint32_t size, uint32_t* length, uint32_t* type,
                     void* buffer) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  if (length) *length = 0;
  FormulaValue v;
  if (!ReadItem(d->note, name, &v))
    return Fail(KV_ERR_ITEM_NOT_FOUND, std::string("Item not found: ") + name);
  // The type goes both ways: a nonzero value asks for that type, while 0 or a null pointer takes
  // the natural one. The type used is then stored back.
  uint32_t want = type && *type ? *type : NaturalType(v);
  std::string bytes;
  if (!ApiBytes(v, want, &bytes))
    return Fail(KV_ERR_WRONG_TYPE, std::string("Item is of another type: ") + name);
  if (type) *type = want;
  bool text = want == KV_TYPE_TEXT;
  if (buffer && size) {
    // Only a single text may be cut, with one byte kept for the NUL: 10 bytes into size 8 give 7
    // and the NUL, and length reports 7. Other values must fit whole, or entries would be lost or
    // halved; on that error length stays 0. Without a buffer, length gives the size needed.
    size_t room = text ? size - 1 : size;
    if (!text && bytes.size() > room) return Fail(KV_ERR_BUFFER_TOO_SMALL, "The value does not fit");
    size_t n = std::min(bytes.size(), room);
    std::memcpy(buffer, bytes.data(), n);
    if (text) static_cast<char*>(buffer)[n] = '\0';
    if (length) *length = static_cast<uint32_t>(n);
  } else if (length) {
    *length = static_cast<uint32_t>(bytes.size());
  }
  return KV_OK;
}

// The pointer handed out leads into pointer_text, which the document owns. The next call that
// converts a value for the same document overwrites it, even if that conversion fails, and closing
// the document ends it.
KVSTATUS KVItemGetPointer(KVHANDLE doc, const char* name, uint32_t, uint32_t* length, uint32_t* type,
                          void* value) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  if (!value) return Fail(KV_ERR_BAD_ARGUMENT, "No value pointer");
  if (length) *length = 0;
  // Rich text comes as a composite handle and not as a pointer, so value must then point to a
  // KVHANDLE. It is given only when asked for by type, and length stays 0.
  if (type && *type == KV_TYPE_RICH_TEXT) {
    KVHANDLE composite = 0;
    if (KVSTATUS st = OpenCompositeFromItem(doc, name, &composite)) return st;
    *static_cast<KVHANDLE*>(value) = composite;
    return KV_OK;
  }
  FormulaValue v;
  if (!ReadItem(d->note, name, &v))
    return Fail(KV_ERR_ITEM_NOT_FOUND, std::string("Item not found: ") + name);
  uint32_t want = type && *type ? *type : NaturalType(v);
  if (!ApiBytes(v, want, &d->pointer_text))
    return Fail(KV_ERR_WRONG_TYPE, std::string("Item is of another type: ") + name);
  if (type) *type = want;
  if (length) *length = static_cast<uint32_t>(d->pointer_text.size());
  *static_cast<const char**>(value) = d->pointer_text.c_str();
  return KV_OK;
}

KVSTATUS KVItemGetInfo(KVHANDLE doc, const char* name, uint32_t* type, uint32_t* length, uint32_t* flags) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  CairnItemRef ref;
  uint16_t t;
  const void* v;
  uint32_t len;
  if (STOItemInfo(d->note, name, NameLen(name), &ref, &t, &v, &len) != 0)
    return Fail(KV_ERR_ITEM_NOT_FOUND, std::string("Item not found: ") + name);
  uint16_t f = 0;
  STOItemQuery(ref, nullptr, 0, &f, nullptr, nullptr, nullptr);
  if (type) *type = ApiTypeOf(t);
  // This is the stored size without its prefix, which can differ from the size KVItemFetch gives.
  // The one-entry text list "abc" is stored in 7 bytes, with its count and entry length, but
  // fetched as 3.
  if (length) *length = len - 2;
  if (flags) *flags = f;
  return KV_OK;
}

KVSTATUS KVItemGetLength(KVHANDLE doc, const char* name, uint32_t type, uint32_t* length, uint32_t* count) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  FormulaValue v;
  if (!ReadItem(d->note, name, &v))
    return Fail(KV_ERR_ITEM_NOT_FOUND, std::string("Item not found: ") + name);
  std::string bytes;
  if (!ApiBytes(v, type ? type : NaturalType(v), &bytes))
    return Fail(KV_ERR_WRONG_TYPE, "Item is of another type");
  if (length) *length = static_cast<uint32_t>(bytes.size());
  // Counts the entries in the item whatever type was asked for: three numbers measured as
  // KV_TYPE_NUMBER give length 8 and count 3.
  if (count) *count = static_cast<uint32_t>(v.size());
  return KV_OK;
}

KVSTATUS KVItemPut(KVHANDLE doc, const char* name, uint32_t, uint32_t length, uint32_t type,
                   const void* value, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  if (!value && length) return Fail(KV_ERR_BAD_ARGUMENT, "No value");
  const char* data = value ? static_cast<const char*>(value) : "";
  uint32_t len = length;
  // Only for a single text does length 0 mean that the value ends at its NUL; a null value then
  // gives an empty text. For the other types the length is taken as it is.
  if (type == KV_TYPE_TEXT && len == 0) len = static_cast<uint32_t>(std::strlen(data));
  if (len > CAIRN_MAX_ITEM_VALUE) return Fail(KV_ERR_BAD_ARGUMENT, "Value too large");
  if (type == KV_TYPE_RICH_TEXT) {
    return PutCompositeItem(d->note, name, data, len);
  }
  // Text put into a rich-text item keeps it rich text.
  uint16_t old_type = 0;
  const uint8_t* old_value;
  uint32_t old_len;
  if (type == KV_TYPE_TEXT && RawItem(d->note, name, &old_type, &old_value, &old_len) &&
      old_type == CAIRN_TYPE_COMPOSITE)
    return PutTextAsComposite(d->note, name, std::string_view(data, len));
  FormulaValue v;
  // Also fails for number and time data whose length is 0 or no multiple of 8.
  if (!FromApiBytes(type, data, len, &v))
    return Fail(KV_ERR_WRONG_TYPE, "Unknown data type " + std::to_string(type));
  return FromCore(WriteItem(d->note, name, v), "writing an item");
}

KVSTATUS KVItemDelete(KVHANDLE doc, const char* name) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  return FromCore(STOItemDelete(d->note, name, NameLen(name)), "deleting an item");
}

KVSTATUS KVItemCopy(KVHANDLE doc, const char* name, KVHANDLE from_doc) {
  DocObject* d;
  DocObject* from;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = GetDoc(from_doc, &from)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  uint16_t n = NameLen(name);
  CairnItemRef ref;
  uint16_t type, flags;
  const void* value;
  uint32_t len;
  CairnStatus cs = STOItemInfo(from->note, name, n, &ref, &type, &value, &len);
  // A missing source item ends the call here, before the target's own item is deleted.
  if (cs) return FromCore(cs, "reading the item to copy");
  // All items of the name are read into memory before the target is touched. Both handles may mean
  // the same document, and the delete below would then remove what is still to be copied. Order,
  // types and flags are kept.
  std::vector<std::pair<uint16_t, std::pair<uint16_t, std::string>>> copies;
  while (cs == 0) {
    STOItemQuery(ref, nullptr, 0, &flags, nullptr, nullptr, nullptr);
    copies.push_back({type, {flags, std::string(static_cast<const char*>(value) + 2, len - 2)}});
    cs = STOItemInfoNext(from->note, ref, name, n, &ref, &type, &value, &len);
  }
  STOItemDelete(d->note, name, n);
  for (const auto& [t, fv] : copies) {
    if (KVSTATUS st = FromCore(STOItemAppend(d->note, fv.first, name, n, t, fv.second.data(),
                                             static_cast<uint32_t>(fv.second.size())),
                               "copying an item"))
      return st;
  }
  return KV_OK;
}

KVSTATUS KVItemList(KVHANDLE doc, uint32_t mode, uint32_t, KVITEMREC* rec) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  if (mode != KV_LIST_NEXT) d->item_cursor = 0;
  // The ref is built straight from the cursor, so no walk from the start is needed. Any failure of
  // the query is taken as the end of the list, and the cursor then stays where it is.
  CairnItemRef ref{d->note, d->item_cursor};
  char name[CAIRN_MAX_ITEM_NAME + 1];
  uint16_t flags, type;
  const void* value;
  uint32_t len;
  if (STOItemQuery(ref, name, sizeof name, &flags, &type, &value, &len) != 0)
    return Fail(KV_ERR_NO_MORE_ENTRIES, "No more items");
  ++d->item_cursor;
  std::memset(rec, 0, sizeof *rec);
  rec->data_type = ApiTypeOf(type);
  CopyText(rec->name, sizeof rec->name, name);
  rec->length = len - 2;
  rec->flags = flags;
  return KV_OK;
}

KVSTATUS KVItemAppendTextList(KVHANDLE doc, const char* name, const char* text, uint32_t length, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (KVSTATUS st = CheckName(name)) return st;
  std::string entry =
      text ? std::string(text, length ? strnlen(text, length) : std::strlen(text)) : std::string();
  FormulaValue v;
  // A missing item, or one that holds numbers or times, starts a new list, so such an old value is
  // replaced and not converted.
  if (!ReadItem(d->note, name, &v) || v.kind != FormulaValue::Kind::kText) v = FormulaValue{};
  // 0xFFFF is the largest count that fits the two count bytes of a stored text list.
  if (v.texts.size() >= 0xFFFF) return Fail(KV_ERR_BAD_ARGUMENT, "The list is full");
  v.texts.push_back(entry);
  if (v.texts.size() == 1) {
    // A one-entry list stays a list.
    std::string bytes;
    // The stored form is the count in two bytes, then the entry's length in two bytes, low byte
    // first, then its text: "abc" gives 01 00 03 00 61 62 63.
    bytes.push_back(1);
    bytes.push_back(0);
    bytes.push_back(static_cast<char>(entry.size() & 0xFF));
    bytes.push_back(static_cast<char>(entry.size() >> 8));
    bytes += entry;
    // The append below would add a second item beside an old one, so that one is deleted first.
    STOItemDelete(d->note, name, NameLen(name));
    return FromCore(STOItemAppend(d->note, CAIRN_ITEM_SUMMARY, name, NameLen(name), CAIRN_TYPE_TEXT_LIST,
                                  bytes.data(), static_cast<uint32_t>(bytes.size())),
                    "writing a text list");
  }
  return FromCore(WriteItem(d->note, name, v), "writing a text list");
}

KVSTATUS KVAttachmentAttach(KVHANDLE doc, const char* path, const char* name, uint32_t, uint32_t) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!path || !*path) return Fail(KV_ERR_BAD_ARGUMENT, "No file");
  // Without a name the last part of the path is used: "docs/a.txt" is attached as "a.txt".
  std::string attach_name = name && *name ? name : std::filesystem::path(path).filename().string();
  if (attach_name.empty() || attach_name.size() > 255)
    return Fail(KV_ERR_BAD_ARGUMENT, "Bad attachment name");
  // Tested before DetachByName, so that a path that is no regular file leaves the present
  // attachment of that name in place.
  if (!std::filesystem::is_regular_file(path))
    return Fail(KV_ERR_FILE_IO, std::string("Cannot read ") + path);
  // A new file replaces the old ones of its name, since the other attachment calls find a file by
  // its name alone.
  DetachByName(d->note, attach_name.c_str());
  CairnStatus st = STONoteAttachFile(d->note, nullptr, path, attach_name.c_str(), 0);
  if (st == CAIRN_ERR_NO_SUCH_FILE) return Fail(KV_ERR_FILE_IO, std::string("Cannot read ") + path);
  return FromCore(st, "attaching a file");
}

KVSTATUS KVAttachmentExtract(KVHANDLE doc, const char* name, const char* path) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!name || !path || !*path) return Fail(KV_ERR_BAD_ARGUMENT, "No attachment name or file");
  // If several attachments share the name, the first in item order is extracted.
  for (const FileEntry& f : Files(d->note)) {
    if (!SameName(f.name, name)) continue;
    CairnStatus st = STONoteExtractFile(f.ref, path);
    // These codes are reported as a file error together with the target path; any other status
    // goes through FromCore.
    if (st == CAIRN_ERR_FILE_IO || st == CAIRN_ERR_NO_SUCH_FILE || st == CAIRN_ERR_PATH_REFUSED)
      return Fail(KV_ERR_FILE_IO, std::string("Cannot write ") + path);
    return FromCore(st, "extracting an attachment");
  }
  return Fail(KV_ERR_ATTACHMENT_NOT_FOUND, std::string("Attachment not found: ") + name);
}

KVSTATUS KVAttachmentDelete(KVHANDLE doc, const char* name) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!name) return Fail(KV_ERR_BAD_ARGUMENT, "No attachment name");
  if (!DetachByName(d->note, name))
    return Fail(KV_ERR_ATTACHMENT_NOT_FOUND, std::string("Attachment not found: ") + name);
  return KV_OK;
}

KVSTATUS KVAttachmentList(KVHANDLE doc, uint32_t mode, KVATTACHREC* rec) {
  DocObject* d;
  if (KVSTATUS st = GetDoc(doc, &d)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  if (mode != KV_LIST_NEXT) d->attach_cursor = 0;
  // The list is built anew on each call and the cursor counts within it, so deleting moves the
  // rest up: after the first of three is returned and deleted, the next call gives the old third.
  // Start the listing again after a delete.
  std::vector<FileEntry> files = Files(d->note);
  if (d->attach_cursor >= files.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more attachments");
  const FileEntry& f = files[d->attach_cursor++];
  std::memset(rec, 0, sizeof *rec);
  rec->size = f.size;
  rec->flags = f.flags;
  // Copied as 8 raw bytes, since the record has its own type for times.
  std::memcpy(&rec->created, &f.created, 8);
  std::memcpy(&rec->modified, &f.modified, 8);
  CopyText(rec->name, sizeof rec->name, f.name);
  return KV_OK;
}

}  // extern "C"
