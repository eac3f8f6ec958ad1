// What the view pages keep for each view the user opened (expanded
// categories, check marks, deletion marks) and the operations the view
// adverbs run on them and on the view's documents: moving by position, the
// current document, deleting, cut, copy and paste through the clipboard
// database, categorizing, quick and full-text search, and the desktop's
// Ctrl and Alt keys.
//
// Everything here runs on the database service thread. Questions go through
// the desktop prompts, which answer No (or Cancel) when nobody is there.
#ifndef WEBTOOL_PAGEKEEP_VIEW_OPERATIONS_H_
#define WEBTOOL_PAGEKEEP_VIEW_OPERATIONS_H_

#include <cstdint>
#include <string>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The clipboard database on "Local": every document in it is on the
// clipboard. Opened on first use and kept open for the process.
inline constexpr char kClipboardDatabase[] = "pagekeep.clp";
// The view the categorize action lends the shown view's selection to.
inline constexpr char kCategoryView[] = "by Category";
// Steps a range selection takes at most.
inline constexpr int kMostRangeSteps = 5000;

// The state of an entry: the table's default when it is not listed,
// otherwise the opposite state times its slot number (2 or more).
int32_t selection_state(uint32_t note_id, ViewCacheEntry* view);
int32_t deletion_state(uint32_t note_id, ViewCacheEntry* view);
// Lists or unlists the note id given as decimal text; empties `current`.
void selection_toggle(const char* note_text, ViewCacheEntry* view);
void selection_reset(int32_t default_state, ViewCacheEntry* view);
int32_t category_state(const char* position, ViewCacheEntry* view);
void category_toggle(const char* position, ViewCacheEntry* view);
void category_reset(int32_t default_state, ViewCacheEntry* view);
// 1 when the entry or one above it is collapsed.
int position_hidden(const char* position, ViewCacheEntry* view);

void select_range(const char* note_text, ViewCacheEntry* view, ThreadHandle* handle);
void mark_selected_for_deletion(ViewCacheEntry* view);

void delete_marked(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                   ThreadHandle* handle);
void delete_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                     ThreadHandle* handle);
void cut_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                  ThreadHandle* handle);
void copy_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                   ThreadHandle* handle);
void paste_clipboard(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                     ThreadHandle* handle);
// The clipboard database's handle (0 when it cannot be opened).
KVHANDLE clipboard_database();
// Closes the clipboard database (shut-down).
void clipboard_close();

uint32_t current_document(ViewCacheEntry* view);
void categorize_selected(DbCacheEntry* database, const std::string& title, ViewCacheEntry* view,
                         ThreadHandle* handle);
// What the view's operations told since the last call, as HTML for the
// page (only without a desktop; with one they are message boxes).
std::string take_view_notices();

void view_search(const std::string& request_line, ViewCacheEntry* view, DbCacheEntry* database,
                 ThreadHandle* handle);

// Index moves: 0 on success.
int position_next_sibling(KVHANDLE index);
int position_parent(KVHANDLE index);
void position_last(KVHANDLE index);

// 1 while the desktop's Ctrl (Alt) key is held; never headless.
int ctrl_key_down(ThreadHandle* handle);
int alt_key_down(ThreadHandle* handle);

// The categorize dialog's pure parts: the stored form of a chosen display
// value and the display form of a stored value, through "display|stored"
// keywords.
std::string keyword_stored_text(const std::string& display, const std::vector<std::string>& keywords);
std::string keyword_display_text(const std::string& stored, const std::vector<std::string>& keywords);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_VIEW_OPERATIONS_H_
