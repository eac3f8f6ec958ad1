// Posted edit and compose forms: the pairs of the body become the
// document's items, the document is validated, saved and, when its form
// asks, mailed; the reply sends the browser back to the view (or to the
// page the URL names) or leaves it on the form.
#ifndef WEBTOOL_PAGEKEEP_FORM_SUBMIT_H_
#define WEBTOOL_PAGEKEEP_FORM_SUBMIT_H_

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/cairn/kvapi45.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The longest value stored as it is, and what a longer one is cut to when
// the user agrees.
inline constexpr size_t kLongestFormValue = 65500;
inline constexpr size_t kCutFormValue = 61404;

intptr_t compose_submit(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);
intptr_t edit_submit(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);

// Applies the posted body of `request` to the open document, validates and
// saves it. Returns the saved note id, or 0 when nothing was saved. Closes
// the document in every case.
uint32_t apply_form_post(std::string_view request, DbCacheEntry* db, KVHANDLE database, KVHANDLE document,
                         ThreadHandle* handle);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_FORM_SUBMIT_H_
