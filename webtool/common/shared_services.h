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
// For texts that follow one another quickly (one per crawled page): writes
// the text at once when no status was written for status_file_interval_ms(),
// else holds it back in place of any text already held. A held text is
// written by the next write that is due or by status_file_flush, and dropped
// when status_file_write writes a newer text. Returns false only when a write
// was due and failed.
bool status_file_write_throttled(std::string_view text, StatusStyle style = StatusStyle::kServer);
// Writes the text held back, if any. Returns false when that write failed.
bool status_file_flush();
// The least time between two throttled writes: 500 ms unless the setter says
// otherwise (0 writes every text).
unsigned status_file_interval_ms();
void set_status_file_interval_ms(unsigned milliseconds);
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
