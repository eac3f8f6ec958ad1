// File attachments of database documents (kind A): "ds" serves the bytes to
// the browser, "dp" saves a copy where the user chooses (offering to delete
// it when the save is cancelled), "ap" attaches a file the user picks. The
// file dialogs and questions appear on the user's desktop.
#ifndef WEBTOOL_PAGEKEEP_ATTACHMENTS_H_
#define WEBTOOL_PAGEKEEP_ATTACHMENTS_H_

#include <cstdint>
#include <string_view>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The content type header line of an attachment by its extension.
const char* attachment_content_type(std::string_view extension);

intptr_t serve_attachment(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_ATTACHMENTS_H_
