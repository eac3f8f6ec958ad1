// librunres.so: the job runner's texts, its menu 101, its icon 101.
//
// Arguments go in through "%1" … "%9" in the order the logging code passes
// them. 5084 must begin with 'N' and 5085 must not: the final message takes
// its first argument by that letter. 5990 to 5992 are the HTTP client's own
// lines beyond the runner's numbered range.
#include <cstddef>
#include <iterator>

#include "platform/win/resource_library.h"
#include "platform/win/string_table.h"
#include "webtool/res/icons.h"

namespace {

using kro::win::MenuResourceEntry;
using kro::win::StringEntry;

// Placeholders go by number, not by position, so a text may use its arguments in another order:
// 5040 names the database %2 before the server %1, and 5018 puts %4 before %3. Changing the
// wording is free, but renumbering a placeholder also needs a change where the arguments are
// passed. The space at the start of 5082 is part of the text. The numbers 5000 to 5086 must all
// stay filled, since the resource test looks up each of them.
constexpr StringEntry kTexts[] = {
    {5000, "Pagekeep Jobs"},
    {5001, "Detailed logging has been switched. Choose Verbose Log again to switch it back."},
    {5002, "Resolved host %1"},
    {5003, "Could not resolve host %1"},
    {5004, "Could not open a socket"},
    {5005, "Could not set the socket option SO_LINGER"},
    {5006, "Could not set the socket option SO_KEEPALIVE"},
    {5007, "Could not connect to %1"},
    {5008, "Job runner started"},
    {5009, "Command line: %1"},
    {5010, "Reading the job"},
    {5011, "No job to run, or the configuration could not be read (status %1)"},
    {5012, "The job has run for its time limit and stops now."},
    {5013, "Run-time limit of %1 minutes reached"},
    {5014, "The repository has reached its size limit; the job stops now."},
    {5015, "Repository size limit of %1 MB reached"},
    {5016, "The job was cancelled."},
    {5017, "Job finished"},
    {5018, "<a href='http://%1%2' target='_top'>%4</a> (%3, finished %5)"},
    {5019, "The last job finished without a result."},
    {5020, "Job stopped"},
    {5021, "Job cancelled"},
    {5022, "Fidelity: %1"},
    {5023, "Pagerepl is running the job..."},
    {5024, "Replication starting"},
    {5025, "Replicating %1 from server %2 into %3 (changes since %4)"},
    {5026, "The replica exists already"},
    {5027, "Creating the replica"},
    {5028, "Replicating"},
    {5029, "Replica created"},
    {5030, "Replication finished"},
    {5031, "Replication statistics:"},
    {5032, "Received: %1 added, %2 deleted, %3 updated"},
    {5033, "Sent: %1 added, %2 deleted, %3 updated"},
    {5034, "Replication job ended"},
    {5035, "Configuration read"},
    {5036, "Opening the repository"},
    {5037, "Repository opened"},
    {5038, "Reading the starting page"},
    {5039, "No pages left to fetch"},
    {5040, "Could not open the database %2 on server %1: %3"},
    {5041, "Opening the job's key view"},
    {5042, "Could not open the key view of %1; the job ends."},
    {5043, "The page %1 is too long and was cut."},
    {5044, "Page not stored: it does not hold \"%1\""},
    {5045, "Page not stored: it holds none of the search text"},
    {5046, "%1: level %2: %3"},
    {5047, "%1: %2"},
    {5048, "Image not fetched at fidelity %1"},
    {5049, "Content type %1 not wanted at fidelity %2"},
    {5050, "Page of %1 bytes exceeds the size limit of %2 bytes"},
    {5051, "Expecting %1 bytes"},
    {5052, "Less than 1 MB of disk space is left."},
    {5053, "The disk is full; the job stops now."},
    {5054, "Waiting for the repository"},
    {5055, "Outside the bounds: %1"},
    {5056, "Bounds: %1"},
    {5057, "The database reported an error without a description."},
    {5058, "Pagekeep Job Error"},
    {5059, "Error: %1"},
    {5060, "Fetched the page title %1"},
    {5061, "Fetched %1"},
    {5062, "%1\n\nRun the command %2?"},
    {5063, "Pagekeep Job"},
    {5064, "Redirected: %1"},
    {5065, "Not fetched: %1"},
    {5066, "Deleting finished job documents"},
    {5067, "Finished job documents deleted"},
    {5068, "Building the full-text index"},
    {5069, "Building the full-text index of the repository..."},
    {5070, "The full-text index could not be built: %1"},
    {5071, "The full-text index of the repository is up to date."},
    {5072, "Storing pages..."},
    {5073, "Pages stored"},
    {5074, "Job document opened"},
    {5075, "Job document closed"},
    {5076, "Waiting for another job runner"},
    {5077, "Repository closed"},
    {5078, "Network connection lost"},
    {5079, "Network connection back"},
    {5080, "Page older than the limit of %1 days"},
    {5081, "Not enough memory for the page"},
    {5082, " (uncategorized)"},
    {5083, "Redirect followed beyond the bounds: %1"},
    {5084, "Network replication"},
    {5085, "Web retrieval"},
    {5086, "Reply %1"},
    {5087, "The repository is in use by another program: the change was not saved."},
    {5088, "The repository could not keep the pages stored last: %1"},
    {5990, "No complete reply in time: %1"},
    {5991, "URL refused: %1"},
    {5992, "The reply is not an HTTP reply: %1"},
};

// Registered when the library loads.
const HINSTANCE kRegistered = KroStringTableRegister("runres", 6, kTexts, std::size(kTexts));

// Menu 101 of the jobs window: both commands start disabled; the window
// enables them when it is made.
constexpr MenuResourceEntry kJobsMenu[] = {
    {0, "&Job", kro::win::kMenuPopup},
    {40001, "&Stop", kro::win::kMenuGrayed},
    {40002, "&Verbose Log", kro::win::kMenuGrayed | kro::win::kMenuChecked},
};

// Must match the number the program asks for; the resource test loads the menu by the program's
// own constant and fails on an empty result.
constexpr unsigned kJobsMenuId = 101;
// Equal to the menu's number without a clash, because menus and icons are asked for through
// separate functions.
constexpr unsigned kJobsIconId = 101;

}  // namespace

// C linkage keeps the plain name in the library's symbol table, so it can be found by name at run
// time, and default visibility exports it even in a build that hides symbols. srvres.cc defines
// the same two functions, so the two files must stay in separate libraries: linked into one, the
// names would collide.
extern "C" __attribute__((visibility("default"))) const MenuResourceEntry* KroResourceMenu(UINT id,
                                                                                           size_t* count) {
  // An unknown number leaves *count as it was, so a caller must test the pointer before it reads
  // the count.
  if (id != kJobsMenuId) return nullptr;
  *count = std::size(kJobsMenu);
  // The rows belong to the library: the caller must not free them, and they last only as long as
  // the library stays loaded. The count is 3, the popup's heading included.
  return kJobsMenu;
}

// No count goes with the result. The XPM header gives it: "16 16 4 1" means one header, four
// colours and sixteen rows.
extern "C" __attribute__((visibility("default"))) const char* const* KroResourceIcon(UINT id) {
  // Any number but 101 gives null, which the resource test expects to come through as a null icon
  // handle.
  return id == kJobsIconId ? webtool::res::kJobsIcon : nullptr;
}
