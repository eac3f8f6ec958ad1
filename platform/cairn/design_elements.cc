#include "platform/cairn/design_elements.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/design_richtext.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kvapi45.h"

namespace kvapi {

namespace {

std::string BeforeBar(const std::string& title) { return title.substr(0, title.find('|')); }
std::string AfterLastBar(const std::string& title) {
  size_t bar = title.rfind('|');
  return bar == std::string::npos ? std::string() : title.substr(bar + 1);
}

// Every name listed in a '|'-separated title (the name and its aliases).
bool TitleMatches(const std::string& title, std::string_view name) {
  size_t start = 0;
  for (;;) {
    size_t bar = title.find('|', start);
    std::string_view part =
        std::string_view(title).substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (SameName(part, name)) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

// UTF-8 to platform text, through the core's converter (64 KB pieces).
std::string ToPlatform(const std::string& utf8) {
  std::string out;
  size_t at = 0;
  while (at < utf8.size()) {
    size_t take = std::min<size_t>(utf8.size() - at, 16000);
    // Do not cut a UTF-8 sequence.
    while (take < utf8.size() - at && take > 0 &&
           (static_cast<unsigned char>(utf8[at + take]) & 0xC0) == 0x80)
      --take;
    std::string buf(take * 3 + 1, '\0');
    uint16_t n = CairnTextConvert(CAIRN_CONVERT_UTF8_IN, utf8.data() + at, static_cast<uint16_t>(take),
                                  buf.data(), static_cast<uint16_t>(buf.size()));
    out.append(buf.data(), n);
    at += take;
  }
  return out;
}

void ConvertTree(JsonValue* v) {
  if (v->kind == JsonValue::Kind::kString) v->text = ToPlatform(v->text);
  for (auto& item : v->items) ConvertTree(&item);
  for (auto& [key, member] : v->members) {
    key = ToPlatform(key);
    ConvertTree(&member);
  }
}

void WriteString(std::string* out, std::string_view s) {
  out->push_back('"');
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out->append(buf);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

void WriteNumber(std::string* out, double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  out->append(buf);
}

void WriteValue(std::string* out, const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::kNull:
      out->append("null");
      break;
    case JsonValue::Kind::kBool:
      out->append(v.boolean ? "true" : "false");
      break;
    case JsonValue::Kind::kNumber:
      WriteNumber(out, v.number);
      break;
    case JsonValue::Kind::kString:
      WriteString(out, v.text);
      break;
    case JsonValue::Kind::kArray:
      out->push_back('[');
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out->push_back(',');
        WriteValue(out, v.items[i]);
      }
      out->push_back(']');
      break;
    case JsonValue::Kind::kObject:
      out->push_back('{');
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out->push_back(',');
        WriteString(out, v.members[i].first);
        out->push_back(':');
        WriteValue(out, v.members[i].second);
      }
      out->push_back('}');
      break;
  }
}

// A small writer of JSON objects.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string* out) : out_(out) { out_->push_back('{'); }
  void Text(const char* key, std::string_view v) {
    Key(key);
    WriteString(out_, v);
  }
  void Number(const char* key, double v) {
    Key(key);
    WriteNumber(out_, v);
  }
  void Bool(const char* key, bool v) {
    Key(key);
    out_->append(v ? "true" : "false");
  }
  void Raw(const char* key, const std::string& json) {
    Key(key);
    out_->append(json);
  }
  void End() { out_->push_back('}'); }

 private:
  void Key(const char* key) {
    if (!first_) out_->push_back(',');
    first_ = false;
    WriteString(out_, key);
    out_->push_back(':');
  }
  std::string* out_;
  bool first_ = true;
};

uint32_t TypeCode(const JsonValue* v, std::string* error) {
  if (!v) return KV_TYPE_TEXT;
  if (v->kind == JsonValue::Kind::kNumber) {
    if (v->number >= 1 && v->number <= 7) return static_cast<uint32_t>(v->number);
  } else if (v->kind == JsonValue::Kind::kString) {
    static const char* const kNames[] = {"number",     "text",         "datetime", "textlist",
                                         "numberlist", "datetimelist", "richtext"};
    for (uint32_t i = 0; i < 7; ++i) {
      if (SameName(v->text, kNames[i])) return i + 1;
    }
  }
  *error = "unknown field type";
  return 0;
}

uint32_t Word(const JsonValue& v, const char* name, uint32_t fallback = 0) {
  double d = v.GetNumber(name, fallback);
  return d < 0 ? 0 : d > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(d);
}

// Item values of forms and documents: rich text in the fixture notation must
// follow it, so that a damaged design is refused when it is read.
bool CheckItems(const JsonValue& items, std::string* error) {
  if (!items.IsObject()) return *error = "items must be an object", false;
  std::string records;
  for (const auto& [name, value] : items.members) {
    if (IsRichTextValue(value) && !RichTextFromJson(value, &records, error)) {
      *error = "item " + name + ": " + *error;
      return false;
    }
  }
  return true;
}

bool ParseField(const JsonValue& v, FieldDesign* f, std::string* error) {
  if (!v.IsObject()) return *error = "a field is not an object", false;
  f->name = v.GetText("name");
  if (f->name.empty() || f->name.size() > KV_MAX_NAME - 1)
    return *error = "a field needs a name of 1 to 64 bytes", false;
  f->data_type = TypeCode(v.Get("type"), error);
  if (!f->data_type) return false;
  f->flags = Word(v, "flags");
  f->input_kind = Word(v, "input");
  f->separator_kind = Word(v, "separator");
  f->kind2 = Word(v, "kind2");
  f->columns = Word(v, "columns", 1);
  if (const JsonValue* k = v.Get("keywords")) {
    if (!k->IsArray()) return *error = "keywords must be a list", false;
    for (const auto& item : k->items) {
      if (item.kind != JsonValue::Kind::kString) return *error = "a keyword must be a text", false;
      f->keywords.push_back(item.text);
    }
  }
  f->default_formula = v.GetText("default");
  f->help = v.GetText("help");
  return true;
}

bool ParseForm(const JsonValue& v, FormDesign::Kind kind, FormDesign* f, std::string* error) {
  if (!v.IsObject()) return *error = "a form is not an object", false;
  f->kind = kind;
  f->title = v.GetText("name");
  if (f->title.empty() || f->title.size() > KV_MAX_TITLE - 1)
    return *error = "a form needs a name of 1 to 129 bytes", false;
  if (const JsonValue* k = v.Get("kind")) {
    if (k->text == "subform") f->kind = FormDesign::Kind::kSubform;
    if (k->text == "navigator") f->kind = FormDesign::Kind::kNavigator;
  }
  f->flags = Word(v, "flags");
  f->response_type = Word(v, "responseType");
  uint32_t default_list = f->kind != FormDesign::Kind::kForm || f->title[0] == '(' ? 1 : 0;
  f->list_flags = Word(v, "listFlags", default_list);
  if (const JsonValue* fields = v.Get("fields")) {
    if (!fields->IsArray()) return *error = "fields must be a list", false;
    for (const auto& fv : fields->items) {
      FieldDesign field;
      if (!ParseField(fv, &field, error)) return false;
      f->fields.push_back(std::move(field));
    }
  }
  if (const JsonValue* items = v.Get("items")) {
    if (!CheckItems(*items, error)) return false;
    f->items = items->members;
  }
  return true;
}

bool ParseView(const JsonValue& v, bool folder, ViewDesign* view, std::string* error) {
  if (!v.IsObject()) return *error = "a view is not an object", false;
  view->folder = folder || v.GetBool("folder");
  view->title = v.GetText("name");
  if (view->title.empty() || view->title.size() > KV_MAX_TITLE - 1)
    return *error = "a view needs a name of 1 to 129 bytes", false;
  view->flags = Word(v, "flags");
  view->list_flags = Word(v, "listFlags", view->title[0] == '(' ? 1 : 0);
  view->selection = v.GetText("selection", "SELECT @All");
  if (const JsonValue* cols = v.Get("columns")) {
    if (!cols->IsArray()) return *error = "columns must be a list", false;
    for (const auto& cv : cols->items) {
      if (!cv.IsObject()) return *error = "a column is not an object", false;
      ColumnDesign c;
      c.title = cv.GetText("title");
      if (c.title.size() > KV_MAX_COLUMN_TITLE - 1) return *error = "a column title is too long", false;
      c.item = cv.GetText("item");
      if (c.item.size() > KV_MAX_NAME - 1) return *error = "a column's item name is too long", false;
      c.formula = cv.GetText("formula");
      c.width = Word(cv, "width", 10);
      c.attributes = Word(cv, "attributes");
      std::string sort = cv.GetText("sort");
      if (sort == "ascending") c.attributes |= KV_COL_SORTED;
      if (sort == "descending") c.attributes |= KV_COL_SORTED | KV_COL_DESCENDING;
      if (cv.GetBool("category")) c.attributes |= KV_COL_CATEGORY | KV_COL_SORTED;
      if (cv.GetBool("hidden")) c.attributes |= KV_COL_HIDDEN;
      if (cv.GetBool("icon")) c.attributes |= KV_COL_ICON;
      if (cv.GetBool("responses")) c.attributes |= KV_COL_RESPONSES;
      view->columns.push_back(std::move(c));
    }
  }
  if (const JsonValue* notes = v.Get("notes")) {
    for (const auto& n : notes->items) {
      if (n.kind == JsonValue::Kind::kNumber && n.number > 0)
        view->folder_notes.push_back(static_cast<uint32_t>(n.number));
    }
  }
  return true;
}

bool ParseDoc(const JsonValue& v, DocFixture* d, std::string* error, int depth) {
  if (!v.IsObject()) return *error = "a document is not an object", false;
  if (depth > 32) return *error = "responses nested too deeply", false;
  d->form = v.GetText("form");
  d->note_class = static_cast<uint16_t>(Word(v, "class", kClassDocument));
  if (const JsonValue* items = v.Get("items")) {
    if (!CheckItems(*items, error)) return false;
    d->items = items->members;
  }
  if (const JsonValue* r = v.Get("responses")) {
    if (!r->IsArray()) return *error = "responses must be a list", false;
    for (const auto& rv : r->items) {
      DocFixture child;
      if (!ParseDoc(rv, &child, error, depth + 1)) return false;
      d->responses.push_back(std::move(child));
    }
  }
  return true;
}

template <typename Fn>
bool EachOf(const JsonValue& root, const char* name, std::string* error, Fn fn) {
  const JsonValue* list = root.Get(name);
  if (!list) return true;
  if (!list->IsArray()) return *error = std::string(name) + " must be a list", false;
  for (const auto& v : list->items) {
    if (!fn(v)) return false;
  }
  return true;
}

CairnStatus NewNote(CairnDbHandle db, uint16_t note_class, CairnNoteHandle* note) {
  if (CairnStatus st = STONoteCreate(db, note)) return st;
  if (CairnStatus st = STONoteSetInfo(*note, CAIRN_NOTE_CLASS, &note_class)) {
    STONoteClose(*note);
    return st;
  }
  return CAIRN_NOERROR;
}

CairnStatus StoreElement(CairnDbHandle db, uint16_t note_class, const std::string& title,
                         const std::string& json, const std::vector<JsonMember>* items) {
  CairnNoteHandle note;
  if (CairnStatus st = NewNote(db, note_class, &note)) return st;
  CairnStatus st = WriteItem(note, kTitleItem, FormulaValue::Text(title));
  if (!st) st = WriteItem(note, kDesignItem, FormulaValue::Text(json));
  if (items) {
    for (const auto& [name, value] : *items) {
      if (!st) st = PutJsonItem(note, name, value);
    }
  }
  if (!st) st = STONoteUpdate(note, 0);
  STONoteClose(note);
  return st;
}

CairnStatus StoreDoc(CairnDbHandle db, const DocFixture& d, const CairnUnid* parent) {
  CairnNoteHandle note;
  if (CairnStatus st = NewNote(db, d.note_class, &note)) return st;
  CairnStatus st = CAIRN_NOERROR;
  if (!d.form.empty()) st = WriteItem(note, kFormItem, FormulaValue::Text(d.form));
  for (const auto& [name, value] : d.items) {
    if (!st) st = PutJsonItem(note, name, value);
  }
  if (!st && parent) {
    uint32_t words[4] = {parent->file.w[0], parent->file.w[1], parent->note.w[0], parent->note.w[1]};
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i) {
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
    st = STOItemAppend(note, CAIRN_ITEM_SUMMARY, kRefItem, 4, kCoreTypeRef, bytes, sizeof bytes);
  }
  if (!st) st = STONoteUpdate(note, 0);
  CairnOriginatorId oid{};
  if (!st) st = STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
  STONoteClose(note);
  for (const auto& r : d.responses) {
    if (!st) st = StoreDoc(db, r, &oid.unid);
  }
  return st;
}

struct ScanState {
  DesignSet* set;
  std::string error;
};

int CollectDesign(const CairnScanNote* n, void* context) {
  auto* s = static_cast<ScanState*>(context);
  std::string title, design;
  std::vector<std::pair<std::string, std::string>> texts;
  for (uint32_t i = 0; i < n->item_count; ++i) {
    const CairnScanItem& it = n->items[i];
    std::string_view name(it.name, it.name_len);
    std::string text = ValueText(it.type, it.value, it.value_len);
    if (SameName(name, kTitleItem))
      title = text;
    else if (SameName(name, kDesignItem))
      design = text;
    else
      texts.emplace_back(std::string(name), text);
  }
  if (n->note_class == kClassIcon) {
    s->set->icon_note = n->id;
    s->set->title = title;
    for (const auto& [name, text] : texts) {
      if (SameName(name, "$Categories")) s->set->categories = text;
      if (SameName(name, "$Template")) s->set->template_name = text;
      if (SameName(name, "$Inherit")) s->set->inherit = text;
    }
    return 0;
  }
  JsonValue v;
  std::string error;
  if (design.empty() || !JsonParse(design, &v, &error)) return 0;  // a note of the class that is not ours
  if (n->note_class == kClassForm) {
    FormDesign f;
    if (ParseForm(v, FormDesign::Kind::kForm, &f, &error)) {
      f.note_id = n->id;
      f.title = title.empty() ? f.title : title;
      s->set->forms.push_back(std::move(f));
    }
  } else if (n->note_class == kClassView) {
    ViewDesign view;
    if (ParseView(v, false, &view, &error)) {
      view.note_id = n->id;
      view.title = title.empty() ? view.title : title;
      s->set->views.push_back(std::move(view));
    }
  }
  return 0;
}

}  // namespace

std::string FormDesign::Name() const { return BeforeBar(title); }
std::string FormDesign::Alias() const { return AfterLastBar(title); }
std::string ViewDesign::Name() const { return BeforeBar(title); }
std::string ViewDesign::Alias() const { return AfterLastBar(title); }

const FieldDesign* FormDesign::Field(std::string_view name) const {
  for (const auto& f : fields) {
    if (SameName(f.name, name)) return &f;
  }
  return nullptr;
}

const FormDesign* DesignSet::FormById(uint32_t id) const {
  for (const auto& f : forms) {
    if (f.note_id == id) return &f;
  }
  return nullptr;
}
const ViewDesign* DesignSet::ViewById(uint32_t id) const {
  for (const auto& v : views) {
    if (v.note_id == id) return &v;
  }
  return nullptr;
}
const FormDesign* DesignSet::FormByName(std::string_view name, bool subforms) const {
  for (const auto& f : forms) {
    if ((f.kind == FormDesign::Kind::kSubform) == subforms && TitleMatches(f.title, name)) return &f;
  }
  return nullptr;
}
const ViewDesign* DesignSet::ViewByName(std::string_view name, bool folders) const {
  for (const auto& v : views) {
    if (v.folder == folders && TitleMatches(v.title, name)) return &v;
  }
  return nullptr;
}

std::string FormToJson(const FormDesign& f) {
  std::string out;
  ObjectWriter w(&out);
  w.Text("name", f.title);
  w.Text("kind", f.kind == FormDesign::Kind::kSubform     ? "subform"
                 : f.kind == FormDesign::Kind::kNavigator ? "navigator"
                                                          : "form");
  w.Number("flags", f.flags);
  w.Number("responseType", f.response_type);
  w.Number("listFlags", f.list_flags);
  std::string fields = "[";
  for (size_t i = 0; i < f.fields.size(); ++i) {
    const FieldDesign& d = f.fields[i];
    if (i) fields.push_back(',');
    ObjectWriter fw(&fields);
    fw.Text("name", d.name);
    fw.Number("type", d.data_type);
    fw.Number("flags", d.flags);
    fw.Number("input", d.input_kind);
    fw.Number("separator", d.separator_kind);
    fw.Number("kind2", d.kind2);
    fw.Number("columns", d.columns);
    std::string kw = "[";
    for (size_t k = 0; k < d.keywords.size(); ++k) {
      if (k) kw.push_back(',');
      WriteString(&kw, d.keywords[k]);
    }
    kw.push_back(']');
    fw.Raw("keywords", kw);
    fw.Text("default", d.default_formula);
    fw.Text("help", d.help);
    fw.End();
  }
  fields.push_back(']');
  w.Raw("fields", fields);
  w.End();
  return out;
}

std::string ViewToJson(const ViewDesign& v) {
  std::string out;
  ObjectWriter w(&out);
  w.Text("name", v.title);
  w.Bool("folder", v.folder);
  w.Number("flags", v.flags);
  w.Number("listFlags", v.list_flags);
  w.Text("selection", v.selection);
  std::string cols = "[";
  for (size_t i = 0; i < v.columns.size(); ++i) {
    const ColumnDesign& c = v.columns[i];
    if (i) cols.push_back(',');
    ObjectWriter cw(&cols);
    cw.Text("title", c.title);
    cw.Text("item", c.item);
    cw.Text("formula", c.formula);
    cw.Number("width", c.width);
    cw.Number("attributes", c.attributes);
    cw.End();
  }
  cols.push_back(']');
  w.Raw("columns", cols);
  w.End();
  return out;
}

bool ParseDesignFixture(std::string_view json, DesignFixture* out, std::string* error) {
  *out = DesignFixture{};
  std::string err;
  JsonValue root;
  if (json.size() > kMaxFixtureBytes)
    err = "fixture too large";
  else if (!JsonParse(json, &root, &err)) {
  } else if (!root.IsObject()) {
    err = "a fixture is a JSON object";
  } else {
    ConvertTree(&root);
    out->title = root.GetText("title");
    out->default_form = root.GetText("defaultForm");
    out->default_view = root.GetText("defaultView");
    auto forms = [&](const char* name, FormDesign::Kind kind) {
      return EachOf(root, name, &err, [&](const JsonValue& v) {
        FormDesign f;
        if (!ParseForm(v, kind, &f, &err)) return false;
        out->forms.push_back(std::move(f));
        return true;
      });
    };
    auto views = [&](const char* name, bool folder) {
      return EachOf(root, name, &err, [&](const JsonValue& v) {
        ViewDesign view;
        if (!ParseView(v, folder, &view, &err)) return false;
        out->views.push_back(std::move(view));
        return true;
      });
    };
    bool ok = forms("forms", FormDesign::Kind::kForm) && forms("subforms", FormDesign::Kind::kSubform) &&
              forms("navigators", FormDesign::Kind::kNavigator) && views("views", false) &&
              views("folders", true) && EachOf(root, "documents", &err, [&](const JsonValue& v) {
                DocFixture d;
                if (!ParseDoc(v, &d, &err, 0)) return false;
                out->documents.push_back(std::move(d));
                return true;
              });
    for (const char* special : {"about", "using"}) {
      const JsonValue* v = root.Get(special);
      if (!ok || !v) continue;
      DocFixture d;
      ok = ParseDoc(*v, &d, &err, 0);
      d.note_class = special[0] == 'a' ? kClassInfo : kClassHelp;
      if (ok) out->documents.push_back(std::move(d));
    }
    if (ok) return true;
  }
  if (error) *error = err;
  *out = DesignFixture{};
  return false;
}

bool ReadDesignFixtureFile(const std::string& path, DesignFixture* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDesignFixture(text.str(), out, error);
}

CairnStatus PutJsonItem(CairnNoteHandle note, std::string_view name, const JsonValue& value) {
  FormulaValue v;
  switch (value.kind) {
    case JsonValue::Kind::kString:
      v = FormulaValue::Text(value.text);
      break;
    case JsonValue::Kind::kNumber:
      v = FormulaValue::Number(value.number);
      break;
    case JsonValue::Kind::kBool:
      v = FormulaValue::Number(value.boolean ? 1 : 0);
      break;
    case JsonValue::Kind::kArray:
      if (!value.items.empty() && value.items[0].kind == JsonValue::Kind::kNumber) {
        v.kind = FormulaValue::Kind::kNumber;
        for (const auto& i : value.items) v.numbers.push_back(i.number);
      } else {
        for (const auto& i : value.items) v.texts.push_back(i.text);
        if (v.texts.empty()) v.texts.emplace_back();
      }
      break;
    case JsonValue::Kind::kObject: {
      if (IsRichTextValue(value)) {
        std::string records;
        if (!RichTextFromJson(value, &records, nullptr)) return CAIRN_ERR_BAD_ARGUMENT;
        const auto n = static_cast<uint16_t>(std::min<size_t>(name.size(), CAIRN_MAX_ITEM_NAME + 1));
        return STOItemAppend(note, 0, name.data(), n, CAIRN_TYPE_COMPOSITE, records.data(),
                             static_cast<uint32_t>(records.size()));
      }
      std::string when = value.GetText("datetime");
      CairnTime t{};
      if (when.empty() ||
          CairnTextToTime(nullptr, nullptr, when.data(), static_cast<uint16_t>(when.size()), &t))
        return CAIRN_ERR_BAD_ARGUMENT;
      v = FormulaValue::Time(t);
      break;
    }
    case JsonValue::Kind::kNull:
      return CAIRN_NOERROR;
  }
  return WriteItem(note, name, v);
}

CairnStatus WriteDatabaseSetting(CairnDbHandle db, std::string_view item, std::string_view value) {
  CairnNoteId id = 0;
  struct Find {
    CairnNoteId* id;
  } find{&id};
  STODbScanNotes(
      db, kClassIcon, 0, 0,
      [](const CairnScanNote* n, void* c) {
        *static_cast<Find*>(c)->id = n->id;
        return 1;
      },
      &find);
  CairnNoteHandle note;
  CairnStatus st = id ? STONoteOpen(db, id, 0, &note) : NewNote(db, kClassIcon, &note);
  if (st) return st;
  st = WriteItem(note, item, FormulaValue::Text(std::string(value)));
  if (!st) st = STONoteUpdate(note, 0);
  STONoteClose(note);
  return st;
}

CairnStatus WriteDesignFixture(CairnDbHandle db, const DesignFixture& fixture, bool with_documents) {
  CairnStatus st = CAIRN_NOERROR;
  if (!fixture.title.empty()) st = WriteDatabaseSetting(db, kTitleItem, fixture.title);
  if (!st && !fixture.default_form.empty())
    st = WriteDatabaseSetting(db, "$DefaultForm", fixture.default_form);
  if (!st && !fixture.default_view.empty())
    st = WriteDatabaseSetting(db, "$DefaultView", fixture.default_view);
  for (const auto& f : fixture.forms) {
    if (!st) st = StoreElement(db, kClassForm, f.title, FormToJson(f), &f.items);
  }
  for (const auto& v : fixture.views) {
    if (!st) st = StoreElement(db, kClassView, v.title, ViewToJson(v), nullptr);
  }
  if (with_documents) {
    for (const auto& d : fixture.documents) {
      if (!st) st = StoreDoc(db, d, nullptr);
    }
  }
  return st;
}

CairnStatus ReadDesignSet(CairnDbHandle db, DesignSet* out) {
  *out = DesignSet{};
  ScanState s{out, {}};
  CairnStatus st = STODbScanNotes(db, kClassForm | kClassView | kClassIcon, 0, 1, CollectDesign, &s);
  if (st) return st;
  // The default form and view are kept by name in the settings note.
  if (out->icon_note) {
    CairnNoteHandle note;
    if (STONoteOpen(db, out->icon_note, 0, &note) == 0) {
      std::string form = ItemText(note, "$DefaultForm"), view = ItemText(note, "$DefaultView");
      STONoteClose(note);
      if (const FormDesign* f = form.empty() ? nullptr : out->FormByName(form, false))
        out->default_form = f->note_id;
      if (const ViewDesign* v = view.empty() ? nullptr : out->ViewByName(view, false))
        out->default_view = v->note_id;
    }
  }
  return CAIRN_NOERROR;
}

}  // namespace kvapi
