// Rich text written in design fixture files: a form's body with its text
// and fields in place, a document's formatted item. The fixture notation is
// turned into the composite records of a rich-text item (kv_composite.h,
// cd_layouts.h), which the high-level API hands out record by record.
//
// Notation (a JSON value; texts already in platform text):
//   RICHTEXT:  {"richtext": [BLOCK...]}
//   BLOCK:     PARAGRAPH, or a table:
//              {"table": [ROW...], "border": bool, "fit": bool (true: as wide
//               as the window), "margin": twips (cell padding * 30)}
//   ROW:       [CELL...]
//   CELL:      PARAGRAPH, [PARAGRAPH...], or {"cell": [PARAGRAPH...],
//              "colour": palette index (a background), "span": columns,
//              "align": "right", "width": twips}
//   PARAGRAPH: a text (one plain run), [RUN...], or
//              {"runs": [RUN...] | "text": "...", "align": "left" | "right" |
//               "centre", "list": "bullet" | "numbered", "margin": twips,
//               "before": lines, "after": lines, "hide": "reading" |
//               "editing" | "always", "hideWhen": "formula"}
//   RUN:       a text, {"text": "...", "bold", "italic", "underline",
//              "strike": bool, "size": points, "colour": 0..15},
//              {"field": "Name", "columns": 1..8 (checkboxes and radio
//              buttons side by side)}, or {"break": true}
// A table cannot hold a table. Each distinct paragraph layout becomes one
// paragraph definition that its paragraphs name.
#ifndef PLATFORM_CAIRN_DESIGN_RICHTEXT_H_
#define PLATFORM_CAIRN_DESIGN_RICHTEXT_H_

#include <string>

#include "platform/cairn/kv_json.h"

namespace kvapi {

// Whether `value` is written in the rich-text notation ({"richtext": ...}).
bool IsRichTextValue(const JsonValue& value);

// The composite records (each a 6-byte head and its body, odd lengths
// padded) of a value in the notation. False with *error for a value that
// does not follow it; *records is then empty.
bool RichTextFromJson(const JsonValue& value, std::string* records, std::string* error);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_DESIGN_RICHTEXT_H_
