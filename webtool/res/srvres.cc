// libsrvres.so: the texts of the local server and the bookmark importer, the
// server's menu 105 and its icon 102.
//
// Arguments go in through "%1" … "%9" in the order the code passes them.
#include <cstddef>
#include <iterator>

#include "platform/win/resource_library.h"
#include "platform/win/string_table.h"
#include "webtool/res/icons.h"

namespace {

using kro::win::MenuResourceEntry;
using kro::win::StringEntry;

// The entries are grouped by use, not sorted: 5187 stands between 5033 and 5038. Search the whole
// table before giving out a number. The runner's table uses many of the same numbers for other
// texts, such as 5001, so a lookup must name the right library. Spaces at the end of 5114 and 5136
// are needed: with "all but ", "3", "s" and "Mail", 5131 reads: Delete all but 3 marked documents
// from "Mail"? Texts that start with HTTP/1.0 are whole replies, and their empty line must stay,
// because it parts the headers from the page.
constexpr StringEntry kTexts[] = {
    {5001, "Pagekeep must be started from its own folder: the program is not in the current folder."},
    {5002, "Pagekeep could not start: its configuration could not be read."},
    {5003, "Pagekeep Log"},
    {5004, "The log list has been switched. Choose Show Log again to switch it back."},
    {5005,
     "Pagekeep keeps running while your browser is open. Close the browser first, "
     "or close this window again to stop Pagekeep."},
    {5008, "Open the page you want to schedule first, then choose Schedule on its Pagekeep bar."},
    {5009, "Open the page you want to look at first, then choose What's Next on its Pagekeep bar."},
    {5012, "Lines shown on each view page (now %1):"},
    {5021, "My Web Page Replicas{Local;Replicas.Web/wxwebrs.sto}"},
    {5027, "Untitled page"},
    {5028, "Stored form request"},
    {5030, "The schedule has been started: the page is fetched in a moment."},
    {5031, "The page has been scheduled and is fetched in a moment."},
    {5032, "The form request has been scheduled. The network does not answer now: it is sent when it does."},
    {5033, "The form request has been scheduled and is sent in a moment."},
    {5187, "This page has no schedule yet. Schedule it now?"},
    {5038, "The configuration database \"wxconfig.sto\" is not in the data folder. Pagekeep cannot start."},
    {5055,
     "HTTP/1.0 400 Bad Request\nContent-Type: text/html; charset=windows-1252\n\n"
     "<html><body><h2>Not a database address</h2><p>This address names no database "
     "page.</p></body></html>\n"},
    {5041, "The page sorting of the repository has changed. Rebuild its views now? This can take a while."},
    {5042, "Web Element Replicas by Key"},
    {5043, "by Category"},
    {5044, "by Date"},
    {5045, "by Title"},
    {5046,
     "No preferred browser is set. Choose one with Preferred Browser in the Pagekeep menu, or, where "
     "Pagekeep runs without a desktop, at http://cmd.pagekeep.invalid/B/ in a browser that uses Pagekeep as "
     "its proxy."},
    {5048, "Pagekeep is running."},
    {5054, "Pagekeep View Error"},
    {5063, "<html><head><title>%1 on %2</title></head>"},
    {5064, "<h1>%1</h1><p>A database on the server %2.</p>"},
    {5065, "<b>Views and folders</b>"},
    {5066, "<b>Properties</b>"},
    {5067, "%1 KB"},
    {5068, "<br>Size: %1"},
    {5069, "<br>In use: %1"},
    {5070, "<br>Last changed: %1"},
    {5071, "<br>Full-text index: %1"},
    {5072, "Database actions"},
    {5073, "Create or delete the full-text index of this database"},
    {5074, "Full-text index"},
    {5075, "Compact this database"},
    {5076, "Compact"},
    {5077, "Delete this database"},
    {5078, "Delete"},
    {5079, "Each action asks before it changes anything."},
    {5080, "This database is on another server: actions are offered only for databases on Local."},
    {5081, "About this database"},
    {5082, "Using this database"},
    {5115, "Full-Text Index"},
    {5116, "The full-text index could not be created"},
    {5117, "Create a full-text index for this database?"},
    {5118, "The full-text index has been created."},
    {5119, "Delete the full-text index of this database?"},
    {5120, "The full-text index could not be deleted"},
    {5121, "The full-text index has been deleted."},
    {5122, "The full-text index was left as it is."},
    {5123, "Compact this database now? It is closed while it is compacted."},
    {5124, "Compact Database"},
    {5125, "The database could not be compacted"},
    {5126, "The database has been compacted."},
    {5127, "Delete the database \"%1\" and everything in it? This cannot be undone."},
    {5128, "The database could not be deleted"},
    {5129, "The database has been deleted."},
    {5155,
     "<html><body><h2>No navigator</h2><p>This database has no navigator named \"%1\".</p></body></html>"},
    {5189, "Show"},
    {5190, "Hide"},
    {5221, "none"},
    {5181, "Stop Pagekeep now? Pages that are being fetched will not be stored."},
    {5186, "Replicas.Web/wxwebrs.sto"},
    {5188, "Meridia Pagekeep"},
    // The view pages.
    {5084, "Close this section"},
    {5085, "Open this section"},
    {5086, "Pagekeep dashboard"},
    {5087, "Actions"},
    {5088, "Find stored pages"},
    {5090, "Database home page"},
    {5091, "Navigator on or off"},
    {5092, "Views and folders"},
    {5093, "Tools"},
    {5094, "Lines in view"},
    {5095, "Select all or none"},
    {5096, "Select all / none"},
    {5097, "Categorize"},
    {5098, "Cut"},
    {5099, "Paste"},
    {5100, "Mark for deletion"},
    {5101, "Delete marked documents"},
    {5102, "Search bar:"},
    {5103, "Preview:"},
    {5104, "New document"},
    {5105, "Open document"},
    // Position texts: entry numbers per level, "3.2" the second under the third.
    {5110, "From entry %1 to entry %2; the view ends at entry %3"},
    {5223, "(Not categorized)"},
    {5111, "Select this document"},
    {5112, "Deselect this document"},
    {5113, "Not selected"},
    {5114, "Selected "},
    {5130, "More than 5,000 entries lie in the range; the selection stops here."},
    {5131, "Delete %1%2 marked document%3 from \"%4\"?"},
    {5132, "Delete the marked documents from \"%1\"?"},
    {5133, "Categorize"},
    {5134, "%1 document%2 deleted."},
    {5135, "s"},
    {5136, "all but "},
    {5137, "Delete %1%2 selected document%3 from \"%4\"?"},
    {5138, "Delete all selected documents from \"%1\"?"},
    {5139, "Cut %1%2 selected document%3 from \"%4\" to the clipboard?"},
    {5140, "Cut all selected documents from \"%1\" to the clipboard?"},
    {5141, "Copy %1%2 selected document%3 of \"%4\" to the clipboard?"},
    {5142, "Copy all selected documents of \"%1\" to the clipboard?"},
    {5143, "Paste %1 document%2 from the clipboard into \"%3\"?"},
    {5144, "(Not Categorized)"},
    {5145, "This view has no sorted key column, so its documents cannot be categorized."},
    {5146, "The document's form has no field for the categorized column."},
    {5147, "Select the documents to categorize first."},
    {5148, "Nothing in this view starts with that text."},
    {5149, "Search"},
    {5150, "The full-text index is older than the database. Update it before searching?"},
    {5151, "Full-Text Search"},
    {5152, "The full-text search failed."},
    {5182, "The full-text index has been updated."},
    {5183, "Pagekeep help"},
    {5184, "Copy"},
    {5218, "Rebuild this view's index from the documents? This can take a while."},
    {5083, "Attachments"},
    {5109,
     "<P>Select a document in the view first: this form makes a response to the selected "
     "document.</P></HTML>\n"},
    {5158, "All files (*.*)\n*.*"},
    {5159, "The file has been attached to the document."},
    {5160, "The file could not be attached"},
    {5161, "The attachment has been saved."},
    {5162, "The attachment could not be saved"},
    {5163, "The attachment was not saved. Delete it from the document?"},
    {5164, "The attachment has been deleted."},
    {5165, "The attachment could not be deleted"},
    {5166, "The document was not saved: %1"},
    {5167, "Document Not Valid"},
    {5168, "Formatting of rich-text fields will be lost. Save the document anyway?"},
    {5169, "Mail this document now?"},
    {5170, "The document has been mailed."},
    {5173,
     "HTTP/1.0 400 Bad Request\nContent-Type: text/html; charset=windows-1252\n\n"
     "<html><body><h2>Not a stored page address</h2><p>This address names no stored "
     "page.</p></body></html>\n"},
    {5174,
     "HTTP/1.0 500 Internal Server Error\nContent-Type: text/html; charset=windows-1252\n\n"
     "<html><body><h2>The stored copy of this page could not be read</h2>%1</body></html>\n"},
    {5175,
     "HTTP/1.0 404 Not Found\nContent-Type: text/html; charset=windows-1252\n\n"
     "<html><body><h2>Page not stored</h2><p>The page http://%1 is not stored in the repository.</p>"
     "</body></html>\n"},
    {5176,
     "Pagekeep serves this page from the repository and cannot send the form or follow the link there. "
     "Schedule the page to be fetched from the web?"},
    {5177, "The page was not scheduled."},
    {5178,
     "HTTP/1.0 302 Temporarily Moved\nLocation: http://[wr;$WCTX_WebReplicaContext]%1\n"
     "Content-Type: text/html; charset=windows-1252\n\n"
     "<html><body><h2>Working offline</h2><p>The network does not answer: here is "
     "<a href=\"http://[wr;$WCTX_WebReplicaContext]%1\">the stored copy of the "
     "page</a>.</p></body></html>\n"},
    {5179,
     "<html><body><h2>Cannot reach %1</h2><p>Pagekeep could not connect to %1: the site may be down, "
     "or the network may not answer.</p></body></html>\n"},
    {5171, "The document could not be mailed"},
    {5172, "The document could not be saved"},
    {5230,
     "Pagekeep already runs on the work folder %1. Stop it first, or start this one on another folder."},
    {5222,
     "The value of the field \"%1\" is longer than 65,500 bytes. Keep only its first 61,404 bytes and save?"},
    {5036, "Programs\n*\nAll files\n*\n"},
    {5037, "Choose your web browser"},
    {5049, "Your browser has been closed. Stop Pagekeep too?"},
    {5051, "Pagekeep keeps running. Stop it from its window or its tray icon when you are done."},
    {5217, "Your browser has not started yet. Keep waiting for it?"},
    {5220,
     "Close your browser before you start Pagekeep: its proxy settings must be changed before it starts."},
    {5191, "Pagekeep bookmark importer, version %1"},
    {5192, "Copies your browser's bookmarks into your web page repository."},
    {5193, "The database API could not be started."},
    {5194, "No preferred browser is set. Start Pagekeep and choose one with Preferred Browser first."},
    {5195, "Put the imported favorites under a category of your own (Y/N)? "},
    {5196, "Yes"},
    {5197, "Category: "},
    {5198, "The favorites go under the category \"%1\"."},
    {5199, "Favorites"},
    {5200, "Import your Internet Explorer favorites now (Y/N)? "},
    {5201, "Nothing was imported."},
    {5202, "No Favorites folder was found."},
    {5203, "Done: %1 favorites were added."},
    {5204, "Put the imported bookmarks under a category of your own (Y/N)? "},
    {5205, "Bookmarks"},
    {5206, "Import your Netscape Navigator bookmarks now (Y/N)? "},
    {5207, "Nothing was imported."},
    {5208, "No bookmark file was found."},
    {5209, "The bookmark file %1 cannot be opened."},
    {5210, "Done: %1 bookmarks were added."},
    {5211, "Skipped: %1"},
    {5212, "Adding %1 \"%2\" in %3"},
    {5224, "no category"},
    {5225,
     "No bookmark file is known. Type the path of a bookmark file exported from your browser "
     "(bookmarks.html), or press Enter to stop: "},
    {5213, "The web page repository cannot be opened."},
    {5214, "The web page repository has no \"Web Element Replica\" form."},
    {5215, "The bookmark's document cannot be created."},
    {5216, "The bookmark could not be written."},
};

// Registered when the library loads.
const HINSTANCE kRegistered = KroStringTableRegister("srvres", 6, kTexts, std::size(kTexts));

// Menu 105 of the main window: Show Log starts disabled until the window is
// made; the dashboard item carries a check mark.
constexpr MenuResourceEntry kMainMenu[] = {
    {0, "&Pagekeep", kro::win::kMenuPopup},
    {40004, "Show &Log", kro::win::kMenuGrayed},
    {40005, "Preferred &Browser...", 0},
    {0, "", kro::win::kMenuSeparator},
    {40006, "&No Dashboard", kro::win::kMenuCheckable},
};

// Menu numbers are private to a library: this one answers to 105 and the runner's to 101, so
// asking the wrong library gives no menu rather than the wrong one. The server's code must ask for
// the same number, which the resource test checks by loading the menu through the program's
// constant.
constexpr unsigned kMainMenuId = 105;
// Icons are numbered apart from menus, so 105 is no icon and 102 is no menu. A change here has to
// be made in the program's constant too, or its icon load would get null.
constexpr unsigned kMainIconId = 102;

}  // namespace

// The loader finds this function by its plain C name, and such a name carries no parameter types.
// A changed parameter list would therefore still be found and then called wrongly, so this
// signature, the one in runres.cc and the loader's must change together. For 105 the caller gets
// the address of the first row and, through count, the number 5: the popup's heading, three
// commands and the separator.
extern "C" __attribute__((visibility("default"))) const MenuResourceEntry* KroResourceMenu(UINT id,
                                                                                           size_t* count) {
  // The test comes before the write to *count, so for any other number the caller's variable keeps
  // its old value and only the null result tells that there is no menu. The count pointer itself
  // is not tested: it must be valid whenever 105 is asked for.
  if (id != kMainMenuId) return nullptr;
  *count = std::size(kMainMenu);
  // Rows are read by count, as no end row closes the table. A zero command could not serve as one,
  // because both the heading in the first row and the separator in the fourth have command 0. The
  // table is constant and lives in the library, so callers may only read it, and a pointer kept
  // after the library is unloaded would be invalid.
  return kMainMenu;
}

// Unlike the menu function this one returns no length, because an XPM image describes itself: the
// numbers in its first string tell how many strings follow. A table returned here must therefore
// have a header that agrees with its colour lines and rows, or the reader would run past its end.
extern "C" __attribute__((visibility("default"))) const char* const* KroResourceIcon(UINT id) {
  // For 102 the caller gets the 20 strings of the picture: "16 16 3 1", three colours and sixteen
  // rows. The strings are constant data of the library and must be neither changed nor freed. A
  // second icon would need its own number and a further case here; until then every other number
  // gives null.
  return id == kMainIconId ? webtool::res::kServerIcon : nullptr;
}
