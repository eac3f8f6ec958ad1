// Design elements of a database: forms (with subforms and navigators),
// fields, views and folders with their columns, and the database's own
// settings; read from design fixture files and kept as notes of their
// classes.
//
// A fixture is a JSON object (texts in UTF-8, turned into platform text on
// reading):
//   {"title": "...", "defaultForm": "...", "defaultView": "...",
//    "forms": [FORM...], "subforms": [FORM...], "navigators": [FORM...],
//    "views": [VIEW...], "folders": [VIEW...],
//    "documents": [DOC...], "about": DOC, "using": DOC}
//   FORM: {"name": "Name|Alias", "flags": n, "responseType": n,
//          "listFlags": n, "fields": [FIELD...], "items": {"name": value}}
//   FIELD: {"name", "type" ("text", "number", "datetime", "textlist",
//           "numberlist", "datetimelist", "richtext" or 1..7), "flags",
//           "input", "separator", "kind2", "columns",
//           "keywords": ["Display|alias", ...], "default": "formula",
//           "help": "..."}
//   VIEW: {"name", "flags", "listFlags", "selection": "SELECT ...",
//          "columns": [{"title", "item", "formula", "width" (characters),
//          "sort": "ascending"|"descending", "category": bool,
//          "hidden": bool, "icon": bool, "responses": bool}]}
//   DOC: {"form": "...", "items": {"name": value}, "responses": [DOC...]}
//   values: a text, a number, a list of texts or of numbers,
//   {"datetime": "MM/DD/YYYY hh:mm:ss"}, or rich text {"richtext": [...]}
//   (design_richtext.h: a form's "$Body" with its fields in place).
//
// Each element is one note of its class whose item "$TITLE" holds its name
// and "$Design" its definition (the element's JSON in platform text).
#ifndef PLATFORM_CAIRN_DESIGN_ELEMENTS_H_
#define PLATFORM_CAIRN_DESIGN_ELEMENTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cairn/cairn_types.h"
#include "platform/cairn/kv_json.h"

namespace kvapi {

// Note classes.
inline constexpr uint16_t kClassDocument = 0x0001;
inline constexpr uint16_t kClassInfo = 0x0002;  // the "about" document
inline constexpr uint16_t kClassForm = 0x0004;  // forms, subforms, navigators
inline constexpr uint16_t kClassView = 0x0008;  // views and folders
inline constexpr uint16_t kClassIcon = 0x0010;  // the database's settings
inline constexpr uint16_t kClassHelp = 0x0100;  // the "using" document
inline constexpr uint16_t kClassReplFormula = 0x0800;
inline constexpr uint16_t kClassAllDesign = 0x07FE;

inline constexpr char kTitleItem[] = "$TITLE";
inline constexpr char kDesignItem[] = "$Design";
inline constexpr size_t kMaxFixtureBytes = 8u << 20;

struct FieldDesign {
  std::string name;
  uint32_t data_type = 2;  // KV_TYPE_...
  uint32_t flags = 0;
  uint32_t input_kind = 0;
  uint32_t separator_kind = 0;
  uint32_t kind2 = 0;
  uint32_t columns = 1;
  std::vector<std::string> keywords;
  std::string default_formula;
  std::string help;
};

struct FormDesign {
  enum class Kind { kForm, kSubform, kNavigator };
  uint32_t note_id = 0;
  Kind kind = Kind::kForm;
  std::string title;  // "Name|Alias..."
  uint32_t flags = 0;
  uint32_t response_type = 0;
  uint32_t list_flags = 0;
  std::vector<FieldDesign> fields;
  std::vector<JsonMember> items;  // further items of the form note

  std::string Name() const;   // before the first '|'
  std::string Alias() const;  // after the last '|', or ""
  const FieldDesign* Field(std::string_view name) const;
};

struct ColumnDesign {
  std::string title;
  std::string item;
  std::string formula;
  uint32_t width = 10;      // characters
  uint32_t attributes = 0;  // KV_COL_...
};

struct ViewDesign {
  uint32_t note_id = 0;
  bool folder = false;
  std::string title;
  uint32_t flags = 0;
  uint32_t list_flags = 0;
  std::string selection = "SELECT @All";
  std::vector<ColumnDesign> columns;
  std::vector<uint32_t> folder_notes;  // a folder's documents

  std::string Name() const;
  std::string Alias() const;
};

struct DocFixture {
  std::string form;
  uint16_t note_class = kClassDocument;
  std::vector<JsonMember> items;
  std::vector<DocFixture> responses;
};

struct DesignFixture {
  std::string title;
  std::string default_form;
  std::string default_view;
  std::vector<FormDesign> forms;
  std::vector<ViewDesign> views;
  std::vector<DocFixture> documents;
};

// The design of an open database as read from its notes.
struct DesignSet {
  std::vector<FormDesign> forms;
  std::vector<ViewDesign> views;
  std::string title, categories, template_name, inherit;
  uint32_t default_form = 0;
  uint32_t default_view = 0;
  uint32_t icon_note = 0;

  const FormDesign* FormById(uint32_t id) const;
  const ViewDesign* ViewById(uint32_t id) const;
  // By name or alias (any case; forms: also by a '|' alias).
  const FormDesign* FormByName(std::string_view name, bool subforms) const;
  const ViewDesign* ViewByName(std::string_view name, bool folders) const;
};

// Parses a fixture file's text. False with *error for text that is not a
// fixture (bad JSON, a member of the wrong kind, an element without a name).
bool ParseDesignFixture(std::string_view json, DesignFixture* out, std::string* error);
// Reads a fixture file.
bool ReadDesignFixtureFile(const std::string& path, DesignFixture* out, std::string* error);
// Writes the fixture's design (and its documents when `with_documents`) into
// a database as new notes.
CairnStatus WriteDesignFixture(CairnDbHandle db, const DesignFixture& fixture, bool with_documents);
// Reads the design notes of a database.
CairnStatus ReadDesignSet(CairnDbHandle db, DesignSet* out);
// Writes the database's settings note (title and the like), making it when
// missing.
CairnStatus WriteDatabaseSetting(CairnDbHandle db, std::string_view item, std::string_view value);
// Stores one JSON value as an item of an open note.
CairnStatus PutJsonItem(CairnNoteHandle note, std::string_view name, const JsonValue& value);

// The element JSON kept in "$Design".
std::string FormToJson(const FormDesign& form);
std::string ViewToJson(const ViewDesign& view);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_DESIGN_ELEMENTS_H_
