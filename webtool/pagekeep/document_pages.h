// Database documents in the browser: a frameset of an actions frame above a
// data frame, for display (D), edit (E) and compose (C); the part letters A
// and P ask for the frames themselves. Every builder writes one whole reply
// into the reply file and runs on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_DOCUMENT_PAGES_H_
#define WEBTOOL_PAGEKEEP_DOCUMENT_PAGES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

struct DbPageBuilders;

intptr_t document_frameset(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t display_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t edit_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t compose_actions_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t display_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t edit_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t compose_data_part(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);

// Writes the editable body of a document: panel top, the parent's UNID as a
// hidden input, the form's fields, the attachment links, panel bottom.
// Closes the document. `note_id` 0 means a new document.
bool form_body_part(FILE* reply, KVHANDLE database, KVHANDLE document, const webtool::DbUrl& url,
                    uint32_t form, uint32_t note_id, const std::optional<KVUNID>& parent,
                    ThreadHandle* handle);

// The form named `text`, else the note id or UNID text it holds.
uint32_t form_id_of(KVHANDLE database, const char* text);

// The attachment links of a document ("" when it has none).
std::string attachment_links(KVHANDLE document, const webtool::DbUrl& url, uint32_t note_id,
                             const ServerState* state);

// Puts the document pages, the attachments and the form submission into the
// router's table.
void install_document_pages(DbPageBuilders& builders);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_DOCUMENT_PAGES_H_
