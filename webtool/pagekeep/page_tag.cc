/*
 * Builds the bar for one page and tells which files it depends on. page_tag looks the URL up in
 * the current repository, picks a template from the result and expands it. For a stored page it
 * also asks ScheduleOf whether a schedule keeps that page in another repository, and if so has it
 * recorded there and expands the bar against that database. Opening databases changes the shared
 * ServerState, so page_tag reopens the first repository after such a switch and page_tag_sources
 * restores the saved pointers. file_stamps turns the file list into values that can be compared
 * later.
 */
#include "webtool/pagekeep/page_tag.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/proxy.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

namespace {

constexpr size_t kMostItem = 4096;
constexpr size_t kMostSchedules = 100000;

// Atomic, so that page_tag_searches may read it while another thread counts.
std::atomic<uint64_t> g_searches{0};

// A repository search of the page tag's own, counted.
uint32_t FindStored(DbCacheEntry* repository, const std::string& key, ThreadHandle* handle) {
  // Returns before counting, so a missing repository or an empty key is no search. Direct calls of
  // find_stored_element are not counted either.
  if (repository == nullptr || key.empty()) return 0;
  ++g_searches;
  return find_stored_element(repository, key, handle);
}

std::string ItemText(KVHANDLE doc, const char* item) {
  std::vector<char> buffer(kMostItem + 1, '\0');
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  // A failed fetch gives an empty string, so callers can't tell a missing item from an empty one.
  if (tr_KVItemFetch(doc, item, kMostItem, &length, &type, buffer.data()) != KV_OK) return {};
  // Two limits apply: the reported length, capped at the buffer's size, and the first NUL before
  // it.
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(length, kMostItem)));
}

void PutText(KVHANDLE doc, const char* item, const std::string& value) {
  tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
}

struct Schedule {
  std::string starting_url, owning_server, database, title;
};

// The schedule whose starting page is `url` (ignoring case), if any.
std::optional<Schedule> ScheduleOf(const std::string& url, ThreadHandle* handle) {
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle);
  if (config == nullptr) return std::nullopt;
  KVHANDLE index = 0;
  if (KVIndexOpen(config->handle, &index) != KV_OK) return std::nullopt;
  // Works in two steps: the note ids are gathered first, and the documents are opened once the
  // index is closed. A failed search leaves the list empty and so finds no schedule.
  std::vector<uint32_t> notes;
  if (tr_KVIndexSearch(index, "Select Form=\"Schedule\"", 0, 0) == KV_OK) {
    uint32_t note = 0;
    uint32_t level = 0;
    uint32_t mode = KV_NAV_POSITION;
    uint32_t step = KV_NAV_BACK;
    // The first call sets the position and each later one moves on from there. kMostSchedules caps
    // the ids gathered; category rows are passed over and don't count towards it.
    while (notes.size() < kMostSchedules && KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
      if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
      mode = KV_NAV_NEXT;
      step = 0;
    }
  }
  KVIndexClose(index);
  for (uint32_t note : notes) {
    KVHANDLE doc = 0;
    if (KVDocumentOpen(config->handle, note, 0, &doc) != KV_OK) continue;
    Schedule schedule;
    schedule.starting_url = ItemText(doc, "StartingURL");
    // The other items are read only for a match, while the document is still open; the strings are
    // copies and outlive it. The first match wins, and a document that can't be opened is skipped.
    const bool match = webtool::EqualsIgnoreCase(schedule.starting_url, url);
    if (match) {
      schedule.owning_server = ItemText(doc, "OwningServer");
      schedule.database = ItemText(doc, "WebDatabaseFileName");
      schedule.title = ItemText(doc, "Title");
    }
    KVDocumentClose(doc, KV_DOC_DISCARD);
    if (match) return schedule;
  }
  return std::nullopt;
}

std::string WithoutScheme(const std::string& url) {
  return webtool::StartsWithIgnoreCase(url, "http://") ? url.substr(7) : url;
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Records the schedule's starting page in its own repository when it is not
// there yet; gives that repository and the page's document.
DbCacheEntry* RecordInScheduleRepository(const Schedule& schedule, ThreadHandle* handle, uint32_t* document) {
  // Null means that the repository could not be opened. If creating or saving the document fails,
  // the repository is still returned, with *document left at 0 from the search.
  DbCacheEntry* other =
      database_open_cached(schedule.owning_server.c_str(), schedule.database.c_str(), handle);
  if (other == nullptr) return nullptr;
  const std::string key = WithoutScheme(schedule.starting_url);
  *document = FindStored(other, key, handle);
  // Keeps the recording to one document per key: later calls find the earlier one and create
  // nothing.
  if (*document != 0) return other;
  KVHANDLE doc = 0;
  if (KVDocumentCreate(other->handle, tr_KVFormLocateByName(other->handle, "Web Element Replica"), &doc) !=
      KV_OK) {
    return other;
  }
  // The same key that FindStored looked for above, without the scheme. Storing the full URL here
  // would make every later look-up miss and add another document.
  PutText(doc, "KeyURLC", key);
  PutText(doc, "Supports", schedule.starting_url);
  PutText(doc, "UserTitle", schedule.title);
  KVDATETIME now{};
  KVDatetimeGetCurrent(&now);
  KVItemPut(doc, "DateDownloaded", 0, sizeof now, KV_TYPE_DATETIME, &now, 0);
  // The note id is read only after a successful save, and before the document is closed.
  if (KVDocumentSave(doc, KV_DOC_SAVE) == KV_OK) KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, document);
  KVDocumentClose(doc, KV_DOC_SAVE);
  return other;
}

}  // namespace

uint32_t find_stored_element(DbCacheEntry* repository, const std::string& key, ThreadHandle* handle) {
  if (repository == nullptr || key.empty()) return 0;
  ViewCacheEntry* view = view_get_cached(repository->handle, kReplicaView, handle);
  if (view == nullptr || view->index == 0) return 0;
  // Brings the index up to date first, so that a document saved since the view was cached can be
  // found.
  KVIndexRefresh(view->index);
  KVKEY search{};
  search.type = KV_TYPE_TEXT;
  search.value = key.c_str();
  uint32_t note = 0;
  uint32_t count = 0;
  if (tr_KVIndexKeySearch(view->index, 1, &search, &note, &count) != KV_OK) return 0;
  uint32_t level = 0;
  // The key search leaves the index at its match, and reading the current entry gives the note id.
  // A category row is no document and counts as not found.
  if (KVIndexNavigate(view->index, KV_NAV_CURRENT, 0, &note, &level) != KV_OK) return 0;
  return note == KV_CATEGORY_NOTE_ID ? 0 : note;
}

uint64_t page_tag_searches() { return g_searches; }

std::vector<FileStamp> file_stamps(const std::vector<std::string>& files) {
  std::vector<FileStamp> stamps;
  stamps.reserve(files.size());
  for (const std::string& file : files) {
    FileStamp stamp;
    stamp.path = file;
    struct stat info {};
    // A file that can't be read keeps the defaults with exists false, so the result has one stamp
    // per path in the given order, and a file that appears or vanishes later changes its stamp.
    if (stat(file.c_str(), &info) == 0) {
      stamp.exists = true;
      stamp.device = info.st_dev;
      stamp.inode = info.st_ino;
      stamp.size = static_cast<uint64_t>(info.st_size);
      // Widened to 64 bits before the multiplication: 2 seconds and 5 nanoseconds give 2000000005.
      stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
      stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    }
    stamps.push_back(std::move(stamp));
  }
  return stamps;
}

std::vector<std::string> page_tag_sources(ThreadHandle* handle, const char* url) {
  std::vector<std::string> files;
  auto add = [&](DbCacheEntry* entry) {
    if (entry == nullptr || entry->handle == 0) return;
    const uint32_t core = KVDatabaseGetCairnHandle(entry->handle, 0);
    char expanded[CAIRN_MAX_PATH] = {};
    if (core == 0 || STODbPathGet(core, nullptr, expanded) != CAIRN_NOERROR || expanded[0] == '\0') return;
    files.emplace_back(expanded);
    // A write can reach the log while the main file stays as it was, so both are listed, whether
    // or not the log exists at the moment.
    files.push_back(files.back() + "-wal");
  };
  ServerState* state = handle->state;
  DbCacheEntry* repository = state->repository_db;
  if (repository != nullptr && repository->handle == 0) {
    // An entry with handle 0 is not open and is reopened by its server and path. This comes before
    // the pointers are saved, so the reopened state is the one restored.
    repository = database_open_cached(repository->server.c_str(), repository->path.c_str(), handle);
  }
  // Opening makes a database current: the look-ups below leave the current
  // database and the repository as they found them.
  DbCacheEntry* const current = state->current_db;
  DbCacheEntry* const chosen = state->repository_db;
  add(repository);
  add(database_open_cached("Local", webtool::kConfigDatabase, handle));
  if (url != nullptr) {
    if (auto schedule = ScheduleOf(url, handle);
        schedule && !schedule->owning_server.empty() && !schedule->database.empty()) {
      add(database_open_cached(schedule->owning_server.c_str(), schedule->database.c_str(), handle));
    }
  }
  // Has to follow the last open above, or that open would change them again.
  state->current_db = current;
  state->repository_db = chosen;
  // The bar's net state follows the offline switch file.
  files.emplace_back(kShuntFile);
  return files;
}

std::string page_tag(ThreadHandle* handle, const char* url_text, const char* target) {
  ServerState* state = handle->state;
  if (state->dashboard_state == 0) return {};
  const std::string url = url_text != nullptr ? url_text : "";
  const std::string frame = target != nullptr ? target : "_self";
  // The prefix is ten characters long: seven of scheme and the three of "[wr".
  const bool replica = url.compare(0, 10, "http://[wr") == 0;
  DbCacheEntry* repository = state->repository_db;
  if (repository != nullptr && repository->handle == 0) {
    repository = database_open_cached(repository->server.c_str(), repository->path.c_str(), handle);
  }
  uint32_t document = 0;
  const bool image = webtool::EndsWithIgnoreCase(url, ".gif") || webtool::EndsWithIgnoreCase(url, ".jpg");
  // More than seven characters guarantees that substr(7) below has something to return.
  if (url.size() > 7 && !image && repository != nullptr) {
    std::string key;
    if (replica) {
      const size_t close = url.find(']');
      // The key is what follows the first ']', so a replica URL and the plain URL of the same page
      // give the same key. Without a ']' the key stays empty and FindStored gives 0.
      if (close != std::string::npos) key = url.substr(close + 1);
    } else {
      key = url.substr(7);
    }
    document = FindStored(repository, key, handle);
  }
  const char* file = "tag.pro";
  DbCacheEntry* context_db = repository;
  std::optional<std::pair<std::string, std::string>> remembered;
  if (replica) {
    if (document != 0) file = "tagoff.pro";
  } else if (document != 0) {
    file = "tagedit.pro";
    // Only a schedule that names another repository matters. Paths are compared with their slashes
    // made alike, so "Other\other.sto" and "Other/other.sto" count as the same file.
    if (auto schedule = ScheduleOf(url, handle);
        schedule && !schedule->owning_server.empty() && !schedule->database.empty() &&
        !(webtool::EqualsIgnoreCase(schedule->owning_server, repository->server) &&
          webtool::EqualsIgnoreCase(Slashes(schedule->database), Slashes(repository->path)))) {
      // Server and path are copied before the other repository is opened, because that open can
      // replace the state's current repository.
      remembered = std::make_pair(repository->server, repository->path);
      uint32_t recorded = 0;
      if (DbCacheEntry* other = RecordInScheduleRepository(*schedule, handle, &recorded)) {
        context_db = other;
        document = recorded;
      }
    }
  }
  std::string bar;
  if (auto text = read_template_file(handle, file)) {
    auto context = template_context_new(handle, context_db, nullptr, nullptr, 0, document, 0, 0, nullptr,
                                        url.c_str(), nullptr, nullptr, frame.c_str());
    bar = browser_urls(expand_template_text(context.get(), *text), state->aliases);
  }
  // Runs after the expansion, which still works on the other repository, and also when the
  // template could not be read or the recording failed.
  if (remembered) database_open_cached(remembered->first.c_str(), remembered->second.c_str(), handle);
  return bar;
}

}  // namespace pagekeep
