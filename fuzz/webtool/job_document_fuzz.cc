// Job documents as other programs may write them, through the reader, and
// arbitrary texts through the in-place translations.
//
// Input: records of [item byte][type byte][length byte][value], each item put
// into a fresh job document as the API stores it (platform bytes, not
// translated) as a text or a number, then the document read. The whole input
// also goes through tr_to_native and tr_to_platform in a buffer of exactly
// the capacity given, so that a write past it shows.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/kvapi45.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/job_document.h"
#include "webtool/common/tr_kvapi.h"
#include "fuzz/fuzz_folder.h"

namespace {

// Turns the input into the items of a job document and checks what the reader makes of them. One
// static Api holds the temporary folder, the open database and the form for all inputs, while each
// input gets its own document. The same bytes first go through the translation check, which needs
// no document. The first byte of a record picks a name from this table by its position, so
// reordering or inserting names changes what saved inputs mean.
const char* const kItems[] = {"Title",
                              "IsCairn",
                              "BackgroundFullTextIndex",
                              "AutoFullTextIndex",
                              "QuietMode",
                              "Compact",
                              "DeleteSelfAfterRun",
                              "StartingURL",
                              "OfflineFormMethod",
                              "BoundingURLs",
                              "CutOffLevels",
                              "DiggingMode",
                              "CutOffDays",
                              "CutOffSize",
                              "MaxDBSize",
                              "MaxRunTime",
                              "Fidelity",
                              "SearchText",
                              "UserName",
                              "Password",
                              "PreProcessor",
                              "PreProcessor_R",
                              "PostProcessor_T",
                              "PostProcessor_F",
                              "PostProcessor_R",
                              "ShowDialog",
                              "OverrideText",
                              "Compression",
                              "Repository",
                              "Encryption",
                              "RemoteServer",
                              "RemoteSource",
                              "LocalReplica",
                              "CutOff",
                              "Encryption_N",
                              "ReplicationFormula",
                              "OwningServer",
                              "WebDatabaseFileName"};
// The record's first byte is taken modulo this count, so no byte is out of range: with 38 names,
// byte 40 gives index 2, BackgroundFullTextIndex.
constexpr size_t kItemCount = sizeof kItems / sizeof kItems[0];

// Built on the first input and destroyed at normal process exit, when KVTerm runs before the
// folder is deleted.
struct Api {
  std::string dir;
  KVHANDLE db = 0;
  uint32_t form = 0;
  Api() {
    char pattern[] = "/tmp/job_document_fuzz_XXXXXX";
    if (!FuzzMkdtemp(pattern)) abort();
    dir = pattern;
    // This comes before the first KV call, so that the library starts with the temporary folder as
    // its data folder.
    setenv(CAIRN_ENV_DATA_DIR, pattern, 1);
    std::string error;
    // A nonzero result from a step aborts and skips the steps after it, so the database is opened
    // only once it has been created. The folder is new, so the one default database made here must
    // be the one that kConfigDatabase names.
    if (KVInit(KV_VERSION, 0, 0, 0) ||
        webtool::create_default_databases(webtool::default_databases().first(1), &error) ||
        tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &db)) {
      abort();
    }
    form = tr_KVFormLocateByName(db, "Schedule");
  }
  ~Api() {
    KVTerm(1);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void CheckTranslations(const uint8_t* data, size_t size) {
  if (size < 1) return;
  // The capacity runs from 1 to 64: a first byte of 65 gives 65 % 64 + 1 = 2, and then at most two
  // of the bytes after it are used.
  const size_t capacity = data[0] % 64 + 1;
  const size_t n = std::min(size - 1, capacity);
  for (int direction = 0; direction < 2; ++direction) {
    // Each direction starts from its own copy, because the translation overwrites the buffer.
    auto field = std::make_unique<char[]>(capacity);
    std::memcpy(field.get(), data + 1, n);
    // When the bytes fill the whole field there is no room for a terminator, so the translation
    // also meets unterminated text.
    if (n < capacity) field[n] = '\0';
    char* out = direction ? tr_to_platform(field.get(), capacity) : tr_to_native(field.get(), capacity);
    // A result is either null or the field itself; a pointer to any other place breaks the
    // in-place rule.
    if (out && out != field.get()) __builtin_trap();
    // A translated text always ends inside its field.
    if (out && field[0] && strnlen(field.get(), capacity) == capacity) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Api api;
  CheckTranslations(data, size);

  KVHANDLE doc = 0;
  if (KVDocumentCreate(api.db, api.form, &doc)) return 0;
  size_t at = 0;
  // A record needs its three header bytes, so one or two bytes left at the end are ignored.
  while (at + 3 <= size) {
    const char* item = kItems[data[at] % kItemCount];
    const bool number = data[at + 1] & 1;
    // The low bit of the type byte chooses the kind and its other seven bits add to the length.
    // Type 3 with length byte 2 is a number of 2 * 32 + 1 = 65 bytes, cut to what is left. The
    // loop condition keeps the subtraction from wrapping.
    size_t length = std::min<size_t>(data[at + 2] * 32u + (data[at + 1] >> 1), size - at - 3);
    const uint8_t* value = data + at + 3;
    if (number) {
      double d = 0;
      // A value under eight bytes leaves the rest of the double zero; of a longer one only the
      // first eight bytes count, though the whole length is skipped below.
      std::memcpy(&d, value, std::min(length, sizeof d));
      KVItemPut(doc, item, 0, sizeof d, KV_TYPE_NUMBER, &d, 0);
    } else {
      std::string text(reinterpret_cast<const char*>(value), length);
      // The size is passed separately, so text with 0 bytes inside is handed over at its full
      // length.
      KVItemPut(doc, item, 0, static_cast<uint32_t>(text.size()), KV_TYPE_TEXT, text.c_str(), 0);
    }
    at += 3 + length;
  }
  webtool::JobDocument job;
  webtool::job_document_read(doc, &job);
  // These limits and non-empty defaults must hold even when the input supplied no items at all.
  if (job.title.size() > webtool::kJobTitleMax || job.search_text.size() > webtool::kJobSearchTextMax ||
      job.repository_path.empty() || job.repository_server.empty() || (job.max_db_size == 0)) {
    __builtin_trap();
  }
  KVDocumentClose(doc, KV_DOC_DISCARD);
  return 0;
}
