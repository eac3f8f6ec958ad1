/*
 * Turns one fetched reply into one repository document, and looks after the repository around that
 * work. A page runs through find_or_create_element, which opens and stamps the document, then
 * put_reply_items, then store_copy, which reads back the ContentType item just written, and last a
 * save through save_element or StoreBatch. Items change in the open document and reach the
 * repository with the save. StoreJob carries what passes from page to page: the key index, the
 * keys stored since its last refresh, the first page's title and the form key. View refresh,
 * compaction, full-text indexing and temporary names stand apart from that path.
 */
#include "webtool/common/stored_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "webtool/common/links.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"

namespace webtool {

namespace {

// Measured on the folder with its closing "/", before the stem and the counter are added, so the
// finished name may be longer.
constexpr size_t kMostTempPrefix = 2010;
// Bounds the buffer ItemText allocates, whatever length an item reports.
constexpr size_t kMostItemText = 1 << 20;
// Documents a job stores before its key index is brought up to date again
// on a miss (until then the job finds them in its own list).
constexpr size_t kMostStoredBeforeRefresh = 256;

// Holds the process mutex for a scope, when it can be had.
class MutexHold {
 public:
  // A failed lock does not throw or stop the scope: the owner has to test held() before it writes.
  explicit MutexHold(JobLog* log) : held_(process_mutex_lock()) {
    if (!held_ && log != nullptr) log->Log(StoreMessage::kRepositoryBusy);
  }
  ~MutexHold() {
    if (held_) process_mutex_unlock();
  }
  // A copy would unlock the mutex a second time.
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Reads an item as text, whatever type it was stored with. A missing item, a failed fetch and an
// empty item all give an empty string, so callers cannot tell them apart.
std::string ItemText(KVHANDLE doc, const char* item) {
  uint32_t type = 0;
  uint32_t length = 0;
  uint32_t flags = 0;
  if (tr_KVItemGetInfo(doc, item, &type, &length, &flags) != KV_OK) return {};
  // The reported length is that of the stored form. A date such as TimeStamp can be longer as text
  // than as stored, hence the 64 spare bytes.
  std::vector<char> buffer(std::min<size_t>(length, kMostItemText) + 64, '\0');
  type = KV_TYPE_TEXT;
  uint32_t got = 0;
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(buffer.size() - 1), &got, &type, buffer.data()) !=
      KV_OK) {
    return {};
  }
  // Ends at the first NUL or at the fetched length, whichever comes first, so a terminator counted
  // in the length does not get into the string.
  return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(got, buffer.size() - 1)));
}

void PutText(KVHANDLE doc, const char* item, std::string_view value) {
  // A string_view need not end in a NUL; the temporary string supplies one and lives until the
  // call returns.
  tr_KVItemPut(doc, item, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, std::string(value).c_str(),
               0);
}

void PutTime(KVHANDLE doc, const char* item, const KVDATETIME& value) {
  tr_KVItemPut(doc, item, 0, sizeof value, KV_TYPE_DATETIME, &value, 0);
}

std::optional<KVDATETIME> ItemTime(KVHANDLE doc, const char* item) {
  KVDATETIME value{};
  uint32_t length = 0;
  uint32_t type = KV_TYPE_DATETIME;
  // An item that exists but is no date counts as absent, so its bytes are not read as a
  // KVDATETIME.
  if (tr_KVItemFetch(doc, item, sizeof value, &length, &type, &value) != KV_OK || type != KV_TYPE_DATETIME) {
    return std::nullopt;
  }
  return value;
}

bool HasContent(KVHANDLE doc) {
  KVATTACHREC record{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVAttachmentList(doc, mode, &record) == KV_OK; mode = KV_LIST_NEXT) {
    if (EqualsIgnoreCase(record.name, kElementContent)) return true;
  }
  return false;
}

// The value of the first header `name` (any case) in the header section of
// a reply, up to its line end; none when absent.
std::optional<std::string> HeaderValue(std::string_view reply, std::string_view name) {
  // Bare line feeds are accepted as the blank line too. With neither form the whole reply is taken
  // as the header section.
  size_t end = reply.find("\r\n\r\n");
  if (end == std::string_view::npos) end = reply.find("\n\n");
  const std::string_view head = reply.substr(0, end);
  // The search starts after the first line end, which skips the status line.
  size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const size_t start = at + 1;
    size_t nl = head.find('\n', start);
    std::string_view line = head.substr(start, (nl == std::string_view::npos ? head.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The colon must follow the name at once, so a longer header that merely begins with the name
    // does not match. The size test comes first because it makes the index valid.
    if (line.size() > name.size() && line[name.size()] == ':' && StartsWithIgnoreCase(line, name)) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    at = nl;
  }
  return std::nullopt;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", &parts);
  return text;
}

// The key of a stored form on the starting page.
std::string FormKey(std::string_view key) {
  // Without a "/" the whole key is the host.
  std::string host(key.substr(0, key.find('/')));
  // For the key "h/form.html" this gives "h/Stored_Web_Form_Results/Tue_Jan_01_12_00_00_2030_/":
  // the line end that LocalTimeText leaves becomes the last underscore. A port's colon in the host
  // is replaced as well.
  std::string form = host + "/Stored Web Form Results/" + LocalTimeText() + "/";
  for (char& c : form) {
    if (c == '\n' || c == ':') c = ' ';
  }
  for (char& c : form) {
    if (c == ' ') c = '_';
  }
  return form;
}

// The title of a page: the text between "<TITLE>" and "</TITLE", with line
// ends, commas and semicolons made blanks.
std::optional<std::string> PageTitle(std::string_view reply) {
  // Only the bare tag matches; a title tag with attributes gives no title.
  const size_t open = FindIgnoreCase(reply, "<title>");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t start = open + 7;
  const size_t close = FindIgnoreCase(reply, "</title", start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string title(reply.substr(start, close - start));
  for (char& c : title) {
    if (c == '\n' || c == '\r' || c == ',' || c == ';') c = ' ';
  }
  return title;
}

bool Preceded(std::string_view text, size_t at, std::string_view what) {
  // The length test keeps the subtraction from wrapping below zero near the start of the text.
  return at >= what.size() && EqualsIgnoreCase(text.substr(at - what.size(), what.size()), what);
}

// Guards g_temp_counter, which all callers of job_temp_name in the process share.
std::mutex g_temp_lock;
int g_temp_counter = 0;

}  // namespace

// Looks the key up in the index, then in the job's own list, then in the refreshed index, and
// creates a document when all fail. On kReady the caller owns the open document and must save or
// close it. On kHandled `if_modified_since` may already be filled, so the step has to be looked at
// first.
ElementStep find_or_create_element(StoreJob& job, int pass, int level, std::string& key,
                                   std::string* if_modified_since, KVHANDLE* doc) {
  *doc = 0;
  // The key holds the time of day, so it is formed once and kept in the job; formed again later,
  // it would name another document. The caller's `key` changes too, and that changed key is the
  // one to give to element_stored.
  if (job.starting_page && level == 1 && (job.form_method == 'P' || job.form_method == 'G')) {
    if (job.form_key.empty()) job.form_key = FormKey(key);
    key = job.form_key;
  }
  if_modified_since->clear();
  KVKEY search{};
  search.type = KV_TYPE_TEXT;
  search.value = key.c_str();
  uint32_t note = 0;
  uint32_t count = 0;
  bool found = false;
  // A key the index does not hold may be a document this job stored since
  // the index was last brought up to date (the job keeps those), or one
  // another program stored: the index is brought up to date on the job's
  // first miss and once the job's own list is long, then asked again.
  for (int tries = 0; job.key_index != 0 && !found && tries < 2; ++tries) {
    if (tries == 1) {
      if (const auto own = job.stored_since_refresh.find(key); own != job.stored_since_refresh.end()) {
        note = own->second;
        found = true;
        break;
      }
      // For example, with the index refreshed once and 3 documents in the list, a new key stops
      // here and its document is created; with 256 in the list the index is refreshed and asked
      // once more.
      if (job.refreshed && job.stored_since_refresh.size() < kMostStoredBeforeRefresh) break;
      KVIndexRefresh(job.key_index);
      // The refreshed index now answers for these keys, so the list can start again from empty.
      job.stored_since_refresh.clear();
      job.refreshed = true;
    }
    if (tr_KVIndexKeySearch(job.key_index, 1, &search, &note, &count) != KV_OK) continue;
    uint32_t level_out = 0;
    // The note id comes from the entry the search stopped at. A category row is no document and
    // counts as a miss.
    found = KVIndexNavigate(job.key_index, KV_NAV_CURRENT, 0, &note, &level_out) == KV_OK &&
            note != KV_CATEGORY_NOTE_ID;
  }
  if (!found) {
    // A new document is saved once, with the page's items, by save_element;
    // the next look-up brings the key index up to date with it.
    if (KVDocumentCreate(job.repository, tr_KVFormLocateByName(job.repository, kElementForm), doc) != KV_OK) {
      return ElementStep::kFailed;
    }
    PutText(*doc, "KeyURLC", key);
  } else {
    if (KVDocumentOpen(job.repository, note, 0, doc) != KV_OK) return ElementStep::kFailed;
    const std::string status = ItemText(*doc, "ReturnCode");
    *if_modified_since = status == "200" ? ItemText(*doc, "LastModified") : status;
    // What leaves here is a Last-modified date or nothing. A page that was not a 200 is fetched
    // whole, and so is one whose copy is missing though the fidelity wants it: a "not modified"
    // answer would leave it without a copy.
    if (status != "200" || (job.fidelity != 'S' && !HasContent(*doc))) if_modified_since->clear();
    const std::optional<KVDATETIME> stamp = ItemTime(*doc, pass == 0 ? "TimeStamp" : "TimeStamp2");
    const KVDATETIME& start = pass == 0 ? job.job_start : job.level_start;
    // The stamp written below is the start time itself, so equality means this very job or level
    // was here. A job started at 12:00 that meets its own 12:00 stamp stops; one started at 12:30
    // goes on. A document without a stamp counts as not handled.
    if (stamp && KVDatetimeCompare(&*stamp, &start) >= 0) {
      KVDocumentClose(*doc, KV_DOC_DISCARD);
      *doc = 0;
      return ElementStep::kHandled;
    }
  }
  if (pass == 0) {
    // Later look-ups see the stamp only once the document has been saved.
    PutTime(*doc, "TimeStamp", job.job_start);
    if (job.fidelity == 'S') tr_KVAttachmentDelete(*doc, kElementContent);
    if (!job.results_category.empty()) {
      std::string category = job.results_category;
      // An empty result_link marks the job's first page, so this test must stay ahead of the block
      // below that fills it. Pages after the first, or below level 1, go under the uncategorized
      // text of the category.
      if (!(level == 1 && job.result_link.empty())) {
        category += FormatJobMessage(StoreMessage::kUncategorized, {});
      }
      const std::string old = ItemText(*doc, "Categories");
      // The new category goes in front of those the document has, and is not added again when the
      // text already holds it.
      if (old.find(category) == std::string::npos) PutText(*doc, "Categories", category + "," + old);
    }
    if (job.result_link.empty()) {
      // The first page bears the job's title. put_reply_items may later replace Title with the
      // page's own, while UserTitle keeps this one.
      job.result_link = job.title;
      PutText(*doc, "Title", job.title);
      PutText(*doc, "UserTitle", job.title);
    }
  } else {
    PutTime(*doc, "TimeStamp2", job.level_start);
  }
  // Read back as text, which gives the repository's own wording of the date; in pass 0 that is the
  // stamp set above.
  if (job.download_date.empty()) job.download_date = ItemText(*doc, "TimeStamp");
  return ElementStep::kReady;
}

std::string cut_link_list(std::string list, bool* cut) {
  *cut = list.size() > kMostLinkList;
  if (!*cut) return list;
  list.resize(kMostLinkList);
  // The search runs on the shortened list, so a line the limit split goes as a whole. If no line
  // end lies within the limit, the list becomes empty.
  const size_t last = list.rfind('\n');
  list.resize(last == std::string::npos ? 0 : last + 1);
  return list;
}

// Needs job.download_date, which find_or_create_element fills. The document stays open and
// unsaved.
bool put_reply_items(KVHANDLE doc, const FetchedReply& fetched, const StoreJob& job) {
  const std::string_view reply = fetched.reply;
  // Under do_not_store an earlier code stays as it was. A new document then has no code, so the
  // next job sends no date for it.
  if (!fetched.do_not_store) PutText(doc, "ReturnCode", std::to_string(fetched.status));
  PutText(doc, "DateDownloaded", job.download_date);
  // A reply without these headers leaves the items of an earlier fetch in place.
  if (auto type = HeaderValue(reply, "Content-type")) PutText(doc, "ContentType", *type);
  if (auto length = HeaderValue(reply, "Content-length")) PutText(doc, "ContentLength", *length);
  // Emptied first, so that a date from an earlier fetch does not outlive a reply that brings none.
  PutText(doc, "LastModified", "");
  if (fetched.status == 200) {
    if (auto modified = HeaderValue(reply, "Last-modified")) {
      PutText(doc, "LastModified", *modified);
      if (fetched.last_modified) PutTime(doc, "LastModified_DT", *fetched.last_modified);
    }
  }
  // Emptied for the same reason: an error reply must not keep the links of the page it replaces.
  PutText(doc, "RefList", "");
  if (fetched.text_page && fetched.status == 200) {
    if (auto title = PageTitle(reply)) PutText(doc, "Title", *title);
  }
  bool cut = false;
  if (fetched.status < 400) {
    std::string_view scanned = reply;
    // A 302 carries its link in the Location header, so its headers are scanned too. For other
    // replies only the body counts, and without a blank line there is nothing to scan.
    if (fetched.status != 302) {
      size_t body = reply.find("\r\n\r\n");
      body = body == std::string_view::npos ? reply.size() : body + 4;
      scanned = reply.substr(body);
    }
    const std::string links =
        cut_link_list(extract_links(scanned, fetched.status, fetched.do_not_store), &cut);
    PutText(doc, "RefList", links);
    if (cut && job.log != nullptr) job.log->Log(StoreMessage::kLinkListCut, {fetched.url});
  }
  return cut;
}

std::string stored_copy_text(std::string_view reply, std::string_view page_url, bool redirect) {
  std::string out;
  out.reserve(reply.size() + reply.size() / 8);
  size_t at = 0;
  for (;;) {
    const size_t http = FindIgnoreCase(reply, "http://", at);
    const size_t action = FindIgnoreCase(reply, " action=", at);
    if (http == std::string_view::npos && action == std::string_view::npos) break;
    if (http != std::string_view::npos && (action == std::string_view::npos || http <= action + 9)) {
      // An absolute link (also one that a form action begins with).
      out.append(reply.substr(at, http - at));
      const char before = http > 0 ? reply[http - 1] : '\0';
      if (Preceded(reply, http, "action=\"")) {
        out += kReplicaFormPrefix;
      } else if (before == '?' || (!redirect && before != '=' && before != '"' && before != '\'')) {
        // Taken from the reply, not from a literal, to keep its upper or lower case.
        out += reply.substr(http, 7);
      } else {
        out += kReplicaLinkPrefix;
      }
      at = http + 7;
      continue;
    }
    // A form action.
    const size_t value = action + 8;
    out.append(reply.substr(at, value - at));
    at = value;
    // The nearest angle bracket before the word decides: "<" means it stands inside a tag, ">" or
    // none means plain text.
    const size_t tag = reply.find_last_of("<>", action);
    if (tag == std::string_view::npos || reply[tag] != '<') continue;
    // The opening quote is copied and stepped over, so that the link begins after it.
    if (value < reply.size() && (reply[value] == '"' || reply[value] == '\'')) out += reply[at++];
    size_t end = reply.find_first_of("\"' >", at);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view link = reply.substr(at, end - at);
    if (link.empty() || link.front() == '#' || link.front() == '?') continue;  // left as written
    LinkContext context;
    const std::optional<ResolvedLink> resolved = resolve_link(context, 1, page_url, link);
    if (!resolved) continue;  // another scheme: left as written
    out += kReplicaFormPrefix;
    out += resolved->key;
    // Steps over the link as written, since the resolved key has taken its place.
    at = end;
  }
  out.append(reply.substr(at));
  // Added even to an empty reply. It lengthens the body by one byte, so the length must be
  // announced after this function has run.
  out += '\n';
  return out;
}

std::optional<size_t> announce_body_length(std::string& copy) {
  const size_t blank = copy.find("\r\n\r\n");
  if (blank == std::string::npos) return std::nullopt;
  const size_t body = copy.size() - (blank + 4);
  size_t at = 0;
  while (at < blank) {
    const size_t nl = copy.find('\n', at);
    // The line end of the last header lies just past `blank`, so the search stops before the body,
    // where a similar line would be content.
    if (nl == std::string::npos || nl > blank) break;
    const size_t start = nl + 1;
    if (StartsWithIgnoreCase(std::string_view(copy).substr(start, blank - start), "Content-length:")) {
      // 15 is the length of "Content-length:".
      size_t value = start + 15;
      while (value < blank && copy[value] == ' ') ++value;
      // Only the digits are replaced: with a 12-byte body "Content-length: 9" becomes
      // "Content-length: 12", and the header's own spelling stays.
      const size_t end = std::min(copy.find_first_of("\r\n", value), blank);
      // The number may grow or shrink; the body after the blank line stays.
      copy.replace(value, end - value, std::to_string(body));
      return body;
    }
    at = start;
  }
  return std::nullopt;
}

// Call it after put_reply_items, which sets the ContentType and ContentLength items used here.
// Saving is left to the caller.
bool store_copy(KVHANDLE doc, const FetchedReply& fetched, char fidelity, bool compress) {
  std::string copy;
  if (!fetched.text_page && fetched.status != 302) {
    copy = std::string(fetched.reply);
  } else {
    copy = stored_copy_text(fetched.reply, fetched.url, fetched.status == 302);
  }
  // Rewritten links change the body's size, so header and item are both set to the new length.
  if (fetched.text_page) {
    if (const std::optional<size_t> length = announce_body_length(copy)) {
      PutText(doc, "ContentLength", std::to_string(*length));
    }
  }
  // Done before the checks below, so a refused copy also removes the one of an earlier fetch.
  tr_KVAttachmentDelete(doc, kElementContent);
  std::string type = ItemText(doc, "ContentType");
  if (type.empty()) type = "text/unknown";
  if (fetched.do_not_store || !fidelity_accepts(fidelity, type)) return false;
  // The copy goes from memory straight into the document; no file is made.
  (void)compress;  // the repository keeps every attachment as it came
  const CairnNoteHandle note = KVDocumentGetCairnHandle(doc, 0);
  // The attach call takes a 32-bit length; a larger copy is refused, not cut.
  return note != 0 && copy.size() <= UINT32_MAX &&
         STONoteAttachBytes(note, nullptr, copy.data(), static_cast<uint32_t>(copy.size()), kElementContent,
                            0) == CAIRN_NOERROR;
}

bool add_supports(KVHANDLE doc, std::string_view referring_url) {
  if (referring_url.empty()) return false;
  std::string supports = ItemText(doc, "Supports");
  size_t at = 0;
  while (at < supports.size()) {
    size_t nl = supports.find('\n', at);
    if (nl == std::string::npos) nl = supports.size();
    if (std::string_view(supports).substr(at, nl - at) == referring_url) return false;
    at = nl + 1;
  }
  // Ends an unfinished last line, or the new address would run on from it.
  if (!supports.empty() && supports.back() != '\n') supports += '\n';
  supports += referring_url;
  supports += '\n';
  PutText(doc, "Supports", supports);
  return true;
}

// The document is closed on every path, so its handle must not be used afterwards. The close
// happens while the mutex is still held.
bool save_element(KVHANDLE doc, JobLog* log) {
  MutexHold hold(log);
  const bool saved = hold.held() && KVDocumentSave(doc, KV_DOC_SAVE) == KV_OK;
  KVDocumentClose(doc, saved ? KV_DOC_SAVE : KV_DOC_DISCARD);
  return saved;
}

void element_stored(StoreJob& job, const std::string& key, uint32_t note_id) {
  // 0 is what StoreBatch::Save leaves when it has no id; listing it would send the next look-up to
  // a document that does not exist.
  if (note_id != 0) job.stored_since_refresh[key] = note_id;
}

bool StoreBatch::Save(KVHANDLE doc, uint32_t* note_id) {
  if (note_id != nullptr) *note_id = 0;
  const CairnDbHandle core = KVDatabaseGetCairnHandle(repository_, 0);
  if (!open_) {
    held_ = process_mutex_lock();
    // The batch stays unopened, so the next Save tries for the mutex again.
    if (!held_) {
      if (log_ != nullptr) log_->Log(StoreMessage::kRepositoryBusy);
      KVDocumentClose(doc, KV_DOC_DISCARD);
      return false;
    }
    // Without a batch of the platform's the saves still go, one by one.
    open_ = true;
    batched_ = core != 0 && STODbBatchBegin(core) == CAIRN_NOERROR;
    saves_ = 0;
    begun_ = std::chrono::steady_clock::now();
  }
  const bool saved = KVDocumentSave(doc, KV_DOC_SAVE) == KV_OK;
  // The id has to be read while the document is open. After the save there is nothing left to
  // write, so the close discards.
  if (saved && note_id != nullptr) KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, note_id);
  KVDocumentClose(doc, KV_DOC_DISCARD);
  // Failed saves count as well. The time is looked at only here, so an idle batch stays open until
  // End. The result tells of this document's save; a commit that fails in End goes to the log.
  if (++saves_ >= kMostBatchSaves || std::chrono::steady_clock::now() - begun_ >= kMostBatchTime) End();
  return saved;
}

// Calling it without an open batch does nothing, so the destructor may follow an explicit End.
bool StoreBatch::End() {
  if (!open_) return true;
  open_ = false;
  bool kept = true;
  if (batched_) {
    const CairnStatus status = STODbBatchEnd(KVDatabaseGetCairnHandle(repository_, 0), 1);
    if (status != CAIRN_NOERROR) {
      kept = false;
      char text[256] = {};
      CairnMessageLoad(nullptr, status, text, sizeof text);
      if (log_ != nullptr) log_->Log(StoreMessage::kBatchLost, {text});
    }
  }
  batched_ = false;
  // Released after the commit, so no other holder gets in between the saves and their commit.
  if (held_) process_mutex_unlock();
  held_ = false;
  return kept;
}

// One hold covers all the views. A view that cannot be opened is passed over and the result is
// still true; false means the mutex was not had.
bool refresh_repository_views(KVHANDLE repository, JobLog* log) {
  MutexHold hold(log);
  if (!hold.held()) return false;
  status_file_write(FormatJobMessage(StoreMessage::kStoringPages, {}), StatusStyle::kJobRunner);
  if (log != nullptr) log->Log(StoreMessage::kPagesStored);
  KVVIEWLISTREC record{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVViewList(repository, mode, &record) == KV_OK;
       mode = KV_LIST_NEXT) {
    KVHANDLE index = 0;
    if (KVIndexOpen(repository, &index) != KV_OK) continue;
    if (KVIndexOpenView(index, 0, record.note_id, 0) == KV_OK) KVIndexRefresh(index);
    KVIndexClose(index);
  }
  return true;
}

KVSTATUS index_repository(const char* server, const char* path, bool compact, bool index) {
  if (compact) {
    KVHANDLE db = 0;
    // Opened first so that a repository that cannot be opened fails before compaction, and closed
    // again because compaction goes by path.
    KVSTATUS status = tr_KVDatabaseOpen(server, path, 10, &db);
    if (status != KV_OK) return status;
    KVDatabaseClose(db, 2);
    status = tr_KVDatabaseCompact(server, path, 0, 0);
    if (status != KV_OK) return status;
  }
  KVSTATUS status = KV_OK;
  if (index) {
    KVHANDLE db = 0;
    status = tr_KVDatabaseOpen(server, path, 0, &db);
    if (status != KV_OK) return status;
    {
      MutexHold hold(nullptr);
      // A busy mutex is reported as KV_ERR_NOT_FOUND, without a log line.
      status = hold.held() ? KVDatabaseCreateFTIndex(db, 200, 0, 0) : KV_ERR_NOT_FOUND;
    }
    KVDatabaseClose(db, 2);
  }
  return status;
}

std::optional<std::string> job_temp_name(const char* folder, const char* stem) {
  std::string prefix;
  if (folder != nullptr) {
    prefix = std::string(folder) + "/";
  } else {
    char current[4096];
    if (getcwd(current, sizeof current) == nullptr) return std::nullopt;
    prefix = std::string(current) + "/wtemp";
    // The result is not looked at: the folder usually exists already, and any other failure shows
    // when the file is opened.
    mkdir(prefix.c_str(), 0700);
    prefix += "/";
  }
  if (prefix.size() > kMostTempPrefix) return std::nullopt;
  if (stem != nullptr) prefix += stem;
  std::lock_guard lock(g_temp_lock);
  for (int tries = 0; tries < 999; ++tries) {
    g_temp_counter = g_temp_counter >= 999 ? 2 : g_temp_counter + 1;
    const std::string name = prefix + std::to_string(g_temp_counter);
    // O_EXCL makes test and creation one step, so two processes cannot get the same name. The
    // empty file stays and is the caller's to remove.
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    // Only a taken name is worth another number; a missing folder, for instance, would fail for
    // every one.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace webtool
