// Rich text as HTML: the state shared by the nested renderings of one page,
// the font and colour tags of text runs, hide-when formulas and text runs.
//
// Text runs are data: every run is escaped, and only the allow-listed
// pass-through tags written in square brackets become markup.
#ifndef WEBTOOL_PAGEKEEP_RICHTEXT_H_
#define WEBTOOL_PAGEKEEP_RICHTEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// Shared by the nested renderings of one page: the paragraph's visibility,
// the open centre, the font tags opened, the lists and the indent table.
struct RichTextState {
  uint32_t hidden = 0;
  uint32_t centred = 0;
  uint32_t bold = 0;
  uint32_t italic = 0;
  uint32_t underline = 0;
  uint32_t strike = 0;
  uint32_t superscript = 0;
  uint32_t subscript = 0;
  uint32_t bullet_list = 0;
  uint32_t numbered_list = 0;
  uint32_t list_margin = 0;
  uint32_t indent_table = 0;
  uint32_t size_steps = 0;
};

// Size of the link-text buffer: text and tags beyond it are dropped, cut at
// a character boundary.
inline constexpr size_t kLinkTextBufferSize = 65500;

// The link-text buffer (written by font_tags and text_run_html when they get
// no file). Touched only on the database service thread.
const std::string& link_text();
void clear_link_text();
// Appends to the link-text buffer as much of `text` as fits, never cutting
// a UTF-8 character.
void append_link_text(std::string_view text);

// The palette entry of `index` as "#rrggbb" into `out` (eight bytes with the
// NUL); "#FFFFFF" for 240 and above.
void colour_to_rgb(uint16_t index, char out[8]);

// Closes the tags of the previous run and opens those of the font `font_id`
// (byte 1 attributes, byte 2 colour, byte 3 point size). With no file the
// tags go to the link-text buffer.
void font_tags(uint32_t font_id, RichTextState* state, FILE* reply);

// Rewrites a formula in place for the page's mode (0 display, 1 edit,
// 2 compose): "@IsDocBeingEdited", "@IsDocBeingLoaded" and "@IsNewDoc"
// become "@TRUE" or "@FALSE". Other modes and an empty text leave it as it is.
void hide_when_flags(char* formula, int mode);

// Writes a text run as HTML: escaped, with the allowed pass-through tags in
// square brackets as markup; a NUL byte becomes "\n<BR>\n". With no file the
// text goes to the link-text buffer.
void text_run_html(const char* text, size_t length, FILE* reply);

// Writes a compose button for a formula that runs "[Compose];" with a form
// name (after an empty first argument when it has two): its form is looked
// up in the document's database and the button opens it under the request's
// view. Anything else writes nothing; false then.
bool action_button_html(const char* formula, const char* label, KVHANDLE document, const webtool::DbUrl* url,
                        ServerState* server, FILE* reply);

// Writes the records of the composite `composite` as HTML into `reply`:
// paragraphs with their alignment, spacing and hide-when rules, lists, fonts,
// tables, fields (as text when displaying, as inputs when editing and
// composing), line breaks, text runs, document, view and database links,
// link-text and attachment hotspots, buttons and actions, sections and
// bitmaps (as GIF files of `server`'s temporary folder). Displaying, the
// action bars of included subforms come first. `document` gives field values
// and hide-when formulas their values; `mode` is 0 display, 1 edit, 2
// compose; `url` (may be null) is the request, whose server, database and
// view links and buttons name; `note_id` the document's note. With no state
// a fresh one is used. A record that cannot be read ends the walk; the open
// lists and tables are closed all the same. Returns the status of the last
// API call.
KVSTATUS richtext_to_html(KVHANDLE composite, KVHANDLE document, int mode, RichTextState* state, FILE* reply,
                          ServerState* server, const webtool::DbUrl* url = nullptr, uint32_t note_id = 0);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_RICHTEXT_H_
