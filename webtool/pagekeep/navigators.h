// Navigators: forms named "Pagekeep Navigator: <name>" whose default field
// values describe a database's command panel, the view it belongs to and the
// split of the view's frameset; and the navigator page with its toggle.
//
// Everything here runs on the database service thread.
#ifndef WEBTOOL_PAGEKEEP_NAVIGATORS_H_
#define WEBTOOL_PAGEKEEP_NAVIGATORS_H_

#include <cstdint>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr char kNavigatorPrefix[] = "Pagekeep Navigator:";
inline constexpr char kNavigatorToggle[] = "PAGEKEEP_NAVIGATORS_ENABLEMENT_TOGGLE";
inline constexpr int32_t kNavigatorsOff = -1;
inline constexpr int32_t kDefaultNavigatorPercent = 25;

// Looks up the database's navigator form "Pagekeep Navigator: Default" (no
// name or an empty one) or "Pagekeep Navigator: <name>" and keeps its note
// id (0 when none) and split in the entry. Nothing while navigators are off.
void default_navigator_create(DbCacheEntry* database, const char* name);

// Whether the view has a navigator (the database's, or a form that names the
// view and is marked its default); takes over its preview and search bar
// switches. 0 while navigators are off.
int view_navigator(DbCacheEntry* database, ViewCacheEntry* view);

// Kind "n": the navigator named by the URL's id, or the toggle. Returns 1.
intptr_t navigator_page(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_NAVIGATORS_H_
