// Page templates: text in which "$WCTX_<name>" variables are replaced by
// values of the request (server, database, view, document, frames, the
// repository) and other template files are included. Templates come from the
// "htmdata" folders of the work folder and of the program, and from text
// items of a database's forms; they are trusted. Every value they receive is
// data and is escaped for HTML as it is written.
//
// Everything here runs on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_TEMPLATES_H_
#define WEBTOOL_PAGEKEEP_TEMPLATES_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

struct TemplateContext {
  ServerState* state = nullptr;
  DbCacheEntry* database = nullptr;     // may be null
  ViewCacheEntry* view = nullptr;       // may be null
  const webtool::DbUrl* url = nullptr;  // may be null; the caller keeps it alive
  uint32_t form_id = 0;
  uint32_t document_id = 0;
  int32_t navigator_id = 0;
  uint32_t spare = 0;
  std::string position;                 // ViewFolderLocale
  std::string body_frame;               // ViewBodyWin
  std::string document_target;          // DocBodyWin
  std::optional<std::string> self_url;  // replaces the request URL
  std::optional<std::string> general_argument;
  ThreadHandle* handle = nullptr;
};

// A new context; texts given as null are none (or empty for the frame
// names and the position).
std::unique_ptr<TemplateContext> template_context_new(ThreadHandle* handle, DbCacheEntry* database,
                                                      ViewCacheEntry* view, const webtool::DbUrl* url,
                                                      uint32_t form_id, uint32_t document_id,
                                                      int32_t navigator_id, uint32_t spare,
                                                      const char* general_argument, const char* self_url,
                                                      const char* position, const char* body_frame,
                                                      const char* document_target);

// The most a single expansion writes, in bytes, and the most files it
// includes: a template that includes itself or others over and over stops
// there.
inline constexpr size_t kMostExpansion = 4u << 20;
inline constexpr int kMostIncludes = 256;

// Expands a template into `out` as the reply writer writes (line ends as
// CR LF, internal hosts as the browser's). Nothing without a file.
void expand_template(TemplateContext* context, FILE* out, std::string_view text);
// The expansion as text (internal hosts and line ends as written).
std::string expand_template_text(TemplateContext* context, std::string_view text);

// Expands data that may hold value variables (a view row's text): the text
// is escaped for HTML first, then only value variables are replaced;
// "Include:", "ItemInCurrentDoc:", "JSItemInCurrentDoc:" and "TickerLoader"
// are left as text.
std::string expand_data_template(TemplateContext* context, std::string_view text);

// The template file `name` of an "htmdata" folder (the work folder's first,
// then the program's), read whole (at most 63,000 bytes); none when the name
// is absolute, holds "..", leaves the folder through a link, or no file is
// there.
std::optional<std::string> read_template_file(ThreadHandle* handle, std::string_view name);

// The panels: each expands its template as the whole reply of its frame and
// returns 1, or 0 when there is no template (nothing written). A template
// that does not start with a status line gets the page head first.
int command_panel(FILE* out, TemplateContext* context);
int view_actions_panel(FILE* out, TemplateContext* context, char letter);
int doc_actions_panel(FILE* out, TemplateContext* context, const char* panel);

// The text item `item` of a scratch document made from the form `form_id`
// (the form's default value), or none; the document is always discarded.
std::optional<std::string> scratch_item(KVHANDLE database, uint32_t form_id, const char* item);

// The display name of a list record's three names, as the name lists make it.
std::string form_display_name(KVHANDLE database, uint32_t form_id);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_TEMPLATES_H_
