// The view pages: the frameset of a view or folder, its command, header and
// search frames, the body with one page of rows, and the actions the view
// URLs' adverbs run (paging, expanding, selecting, marking, deleting, cut
// and paste, searching). One builder, `render_view`, answers every URL of
// kind "V".
//
// Everything here runs on the database service thread. Every text that
// comes from a document (cells, titles, names) is data: it is escaped where
// it meets the page.
#ifndef WEBTOOL_PAGEKEEP_VIEW_PAGES_H_
#define WEBTOOL_PAGEKEEP_VIEW_PAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

inline constexpr char kViewCommandFrame[] = "wxViewCommandFrame";
inline constexpr char kViewSearchFrame[] = "wxViewSearchFrame";
inline constexpr char kViewHeaderFrame[] = "wxViewHeaderFrame";
inline constexpr char kViewBodyFrame[] = "wxViewBodyFrame";
inline constexpr char kDocumentFrame[] = "wxDocumentFrame";
// The longest row of the body, in characters.
inline constexpr size_t kMostRow = 4095;

// Returns 1. The reply is the frameset, a frame, the body, a redirect, the
// error page or empty.
intptr_t render_view(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);

// Builds the row of the view entry that `mode` (6: at the index's position,
// 0: the next one) reaches, as HTML text: every cell escaped (its
// pass-through markup kept), padded to its column's width. Returns 1, or 0
// when there is no entry or a cell cannot be read. `*note_id` is the
// document's note id, 0 for a category. With a context, a cell holding
// "$WCTX_" has its value variables expanded (as data) for this document.
int view_row_text(KVHANDLE index, std::string* row, const std::vector<uint32_t>& column_widths,
                  const std::vector<uint8_t>& column_flags, const std::string& program_dir_url,
                  uint32_t column_count, uint32_t category_column, uint32_t* note_id, uint32_t mode,
                  TemplateContext* context = nullptr);

// The process-wide command-frame sections "x1" to "x5" (1: open) and the
// document target frame; for tests.
bool command_section_open(int section);
const std::string& document_target_frame();
void reset_view_page_state();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_VIEW_PAGES_H_
