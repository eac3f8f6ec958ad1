// Form fields as HTML inputs, the texts of documents' universal ids in URLs
// and forms, and the keyword matching that picks pre-selected options.
//
// Input names: "wxField_" and the field name; a checkbox posts
// "wxField_WXCHECKBOX_<field>:<keyword>" with the value "on". The form
// submission reverses this.
#ifndef WEBTOOL_PAGEKEEP_DOC_FIELDS_H_
#define WEBTOOL_PAGEKEEP_DOC_FIELDS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The four words in lower-case hexadecimal, each followed by 'g'.
void unid_text(const KVUNID& unid, char* out, size_t size);
std::string unid_text(const KVUNID& unid);
// Reads a UNID text; false (and *out zero) when it is not one.
bool unid_parse(const char* text, KVUNID* out);
// The note id of the document, 0 when there is none (also into *note_id).
uint32_t note_id_of_unid(const KVUNID& unid, uint32_t* note_id, KVHANDLE database);
// The UNID of a note; false when the note cannot be opened.
bool unid_of_note(uint32_t note_id, KVUNID* out, KVHANDLE database);

// Whether one of the '|'-separated tokens of `keyword` stands in `value`
// followed by the separator of `separator_kind` (1 blank, 2 comma, 3 to 5
// semicolon) or by the end of the value.
int value_in_list(uint32_t separator_kind, const char* keyword, const char* value);

// The columns of the next checkbox or radio group (1 to 8; reset to 1 after
// each group) and whether fields are written inside a table cell (text
// areas 40 columns wide).
void set_field_columns(uint32_t columns);
void set_narrow_mode(bool narrow);

// Writes the field of the document as an input that carries its value. A
// field that is not editable writes its value as text.
void field_to_html(KVHANDLE document, const char* field_name, FILE* reply, ServerState* state);
// The same as text; `form`, when not 0, is the form whose field it is (a
// document whose own form is gone is edited with the default form).
std::string field_html(KVHANDLE document, const char* field_name, const ServerState* state,
                       uint32_t form = 0);

// The text value of an item of a document ("" when it has none).
std::string item_text(KVHANDLE document, const char* name);
// What a read-only page shows of a field's value: a password field's value
// never reaches a page, only whether one is set.
std::string shown_value(std::string_view field_name, const std::string& value);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_DOC_FIELDS_H_
