// Services the local server and the job runner share: the status file that
// the tool's pages show, the process mutex around repository work, and small
// text and file routines.
#ifndef WEBTOOL_COMMON_SHARED_SERVICES_H_
#define WEBTOOL_COMMON_SHARED_SERVICES_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace webtool {

// "htmdata/wbstatus.dat", relative to the current folder.
inline constexpr char kStatusFile[] = "htmdata/wbstatus.dat";

// How a status text is made HTML-ready.
enum class StatusStyle {
  kServer,     // line feeds become blanks
  kJobRunner,  // also: carriage returns are dropped, '"' becomes "''"
};

// Replaces the status file with `text` on one line (no line end). The file is
// written beside itself and renamed into place, so a reader never sees half a
// status. Returns false (and leaves the old file) when it cannot be written.
// The text goes into HTML as it stands: callers escape the data they put in.
bool status_file_write(std::string_view text, StatusStyle style = StatusStyle::kServer);
// The status text as status_file_write stores it.
std::string status_text(std::string_view text, StatusStyle style);

// The named mutex "Pagekeep_Process_Mutex" of the local server and every job
// runner. Waits at most process_mutex_wait_ms() for it and returns whether it
// was got; only then may the caller change the repository or its index, and
// only then must it call process_mutex_unlock.
bool process_mutex_lock();
void process_mutex_unlock();
// The wait: 60,000 ms unless PAGEKEEP_MUTEX_WAIT_MS or this setter says
// otherwise.
unsigned process_mutex_wait_ms();
void set_process_mutex_wait_ms(unsigned milliseconds);

// Longest file read_small_file takes.
inline constexpr long kSmallFileLimit = 63000;
// The whole contents of the open file, read from its start; nothing when it
// is longer than kSmallFileLimit bytes or cannot be read. The caller closes it.
std::optional<std::string> read_small_file(FILE* file);

// Position of `pattern` in `text` without regard to case: the last occurrence
// for direction '>', the first for any other; npos when there is none.
size_t find_nocase(char direction, std::string_view text, std::string_view pattern);

// Removes every `character` from the text.
void remove_char(std::string& text, char character);
// Lower-cases every letter of the text.
void lowercase_in_place(std::string& text);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_SHARED_SERVICES_H_
