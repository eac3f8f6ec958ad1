#include "webtool/common/job_document.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"

namespace webtool {

namespace {

constexpr char kHttpPrefix[] = "http://";
constexpr size_t kStoredFormPrefix = 5;  // a stored request starts with its method and a blank

// A text item, cut to `cap` bytes; empty when it is missing or not a text.
std::string ReadText(KVHANDLE doc, const char* item, size_t cap) {
  std::vector<char> buffer(cap + 1, '\0');
  uint32_t length = 0;
  uint32_t type = 0;  // the item's own type, so that one of another type is not converted
  if (tr_KVItemFetch(doc, item, static_cast<uint32_t>(buffer.size()), &length, &type, buffer.data()) !=
          KV_OK ||
      type != KV_TYPE_TEXT) {
    return {};
  }
  return std::string(buffer.data(), strnlen(buffer.data(), cap));
}

// The first letter of a text item, or 0.
char ReadSwitch(KVHANDLE doc, const char* item) {
  std::string text = ReadText(doc, item, kJobTextMax);
  return text.empty() ? 0 : text[0];
}

long ReadDecimal(KVHANDLE doc, const char* item) {
  return ParseDecimalPrefix(ReadText(doc, item, kJobNumberTextMax));
}

// A command: through the item's pointer, used only when not empty.
std::string ReadCommand(KVHANDLE doc, const char* item) {
  const char* text = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  if (tr_KVItemGetPointer(doc, item, 0, &length, &type, &text) != KV_OK || type != KV_TYPE_TEXT || !text)
    return {};
  return std::string(text, strnlen(text, kJobTextMax));
}

// A number item (data type 1) truncated to whole days; 0 when it is missing,
// not a number or out of range.
int32_t ReadNumber(KVHANDLE doc, const char* item) {
  double value = 0;
  uint32_t length = 0;
  uint32_t type = 0;
  if (tr_KVItemFetch(doc, item, sizeof value, &length, &type, &value) != KV_OK || type != KV_TYPE_NUMBER)
    return 0;
  if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483648.0) return 0;
  return static_cast<int32_t>(value);
}

// The starting URL, in a buffer of its length + 9 (bounded); with a stored
// form the first five characters are dropped, else a URL without "http://"
// gets it and is written back.
KVSTATUS ReadStartingUrl(KVHANDLE doc, JobDocument* job) {
  uint32_t type = 0, length = 0, flags = 0;
  size_t cap = kJobStartingUrlSlack;
  if (tr_KVItemGetInfo(doc, "StartingURL", &type, &length, &flags) == KV_OK)
    cap = std::min<size_t>(static_cast<size_t>(length) + kJobStartingUrlSlack, kJobStartingUrlMax);
  job->starting_url = ReadText(doc, "StartingURL", cap);
  job->form_method = 0;
  std::string method = ReadText(doc, "OfflineFormMethod", kJobFormMethodMax);
  if (!method.empty() && (method[0] == 'P' || method[0] == 'G')) job->form_method = method[0];
  KVSTATUS status = KV_OK;
  if (job->form_method == 'P') {
    job->starting_url.erase(0, std::min(kStoredFormPrefix, job->starting_url.size()));
  } else if (!StartsWithIgnoreCase(job->starting_url, kHttpPrefix)) {
    job->starting_url.insert(0, kHttpPrefix);
    job->starting_url_corrected = true;
    status = tr_KVItemPut(doc, "StartingURL", 0, 0, KV_TYPE_TEXT, job->starting_url.c_str(), 0);
  }
  if (job->form_method != 'P') {
    size_t cr = job->starting_url.rfind('\r');
    if (cr != std::string::npos) job->starting_url.resize(cr);
    size_t lf = job->starting_url.rfind('\n');
    if (lf != std::string::npos) job->starting_url.resize(lf);
  }
  return status;
}

// One "%[^x]" conversion: the text up to `stop` (or the end), which must not
// be empty.
bool ScanUntil(std::string_view& rest, char stop, std::string* out) {
  size_t end = rest.find(stop);
  std::string_view part = rest.substr(0, end);
  if (part.empty()) return false;
  *out = std::string(part);
  rest.remove_prefix(part.size());
  return true;
}

bool ScanLiteral(std::string_view& rest, char c) {
  if (rest.empty() || rest[0] != c) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

void job_repository_parse(std::string_view value, JobDocument* job) {
  value = value.substr(0, std::min(value.find('\0'), kJobRepositoryMax));
  std::string title, server, path;
  std::string_view rest = value;
  // "%[^{]{%[^;];%[^}]": each part read only when the one before matched.
  if (ScanUntil(rest, '{', &title) && ScanLiteral(rest, '{') && ScanUntil(rest, ';', &server) &&
      ScanLiteral(rest, ';')) {
    ScanUntil(rest, '}', &path);
  }
  if (server.empty() || path.empty()) {
    job->repository_title = kDefaultRepositoryTitle;
    job->repository_server = kDefaultRepositoryServer;
    job->repository_path = kDefaultRepositoryPath;
    return;
  }
  for (char& c : path) {
    if (c == ';') c = '\\';
  }
  job->repository_title = std::move(title);
  job->repository_server = std::move(server);
  job->repository_path = std::move(path);
}

KVSTATUS job_document_read(KVHANDLE doc, JobDocument* job) {
  *job = JobDocument{};
  job->title = ReadText(doc, "Title", kJobTitleMax);
  job->is_replication = ReadSwitch(doc, "IsCairn") == 'Y';
  job->background_ft_index = ReadSwitch(doc, "BackgroundFullTextIndex") == 'B';
  job->auto_ft_index = ReadSwitch(doc, "AutoFullTextIndex") == 'Y';
  job->quiet_mode = ReadSwitch(doc, "QuietMode") == 'Y';
  job->compact = ReadSwitch(doc, "Compact") == 'Y';
  job->delete_self_after_run = ReadSwitch(doc, "DeleteSelfAfterRun") == 'Y';
  job->owning_server = ReadText(doc, "OwningServer", kJobTextMax);
  job->web_database_filename = ReadText(doc, "WebDatabaseFileName", kJobTextMax);

  KVSTATUS status = KV_OK;
  if (job->is_replication) {
    job->remote_source = ReadText(doc, "RemoteSource", kJobTextMax);
    job->remote_server = ReadText(doc, "RemoteServer", kJobTextMax);
    job->local_replica = ReadText(doc, "LocalReplica", kJobTextMax);
    job->cut_off = ReadNumber(doc, "CutOff");
    job->encryption_n = ReadSwitch(doc, "Encryption_N");
    job->replication_formula = ReadText(doc, "ReplicationFormula", kJobTextMax);
    return status;
  }

  status = ReadStartingUrl(doc, job);
  job->cut_off_days = ReadDecimal(doc, "CutOffDays");
  job->cut_off_size = ReadDecimal(doc, "CutOffSize");
  job->max_db_size = ReadDecimal(doc, "MaxDBSize");
  if (job->max_db_size == 0) job->max_db_size = kJobDefaultMaxDbSize;
  job->max_run_time = ReadDecimal(doc, "MaxRunTime");
  job->dig_to_last_level = ReadSwitch(doc, "DiggingMode") == 'D';
  job->cut_off_levels = ReadDecimal(doc, "CutOffLevels");
  job->user_name = ReadText(doc, "UserName", kJobLoginMax);
  if (!job->user_name.empty()) job->password = ReadText(doc, "Password", kJobLoginMax);
  std::string fidelity = ReadText(doc, "Fidelity", kJobFidelityMax);
  job->fidelity = fidelity.empty() ? 0 : fidelity[0];
  job->search_text = ReadText(doc, "SearchText", kJobSearchTextMax);
  job->bounding_urls = ReadText(doc, "BoundingURLs", kJobBoundingUrlsMax);
  job->pre_processor = ReadText(doc, "PreProcessor", kJobPreProcessorMax);
  job->show_dialog = ReadSwitch(doc, "ShowDialog") == 'Y';
  if (job->show_dialog) job->override_text = ReadText(doc, "OverrideText", kJobTextMax);
  job->pre_processor_r = ReadCommand(doc, "PreProcessor_R");
  job->post_processor_t = ReadCommand(doc, "PostProcessor_T");
  job->post_processor_f = ReadCommand(doc, "PostProcessor_F");
  job->post_processor_r = ReadCommand(doc, "PostProcessor_R");
  job->compression = EqualsIgnoreCase(ReadText(doc, "Compression", kJobTextMax), "On");
  job_repository_parse(ReadText(doc, "Repository", kJobRepositoryMax), job);
  job->encryption = ReadSwitch(doc, "Encryption");
  return status;
}

}  // namespace webtool
