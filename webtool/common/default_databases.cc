#include "webtool/common/default_databases.h"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_path.h"
#include "webtool/common/tr_kvapi.h"

namespace webtool {

// The fixture texts, generated from webtool/data/ by the build.
namespace fixtures {
extern const unsigned char kWxconfig[];
extern const size_t kWxconfigSize;
extern const unsigned char kWbxrep[];
extern const size_t kWbxrepSize;
extern const unsigned char kClipboard[];
extern const size_t kClipboardSize;
extern const unsigned char kWxhelp[];
extern const size_t kWxhelpSize;
}  // namespace fixtures

namespace {

namespace fs = std::filesystem;

constexpr char kLocal[] = "Local";
constexpr char kRepositoryTitle[] = "My Web Page Replicas";
// What the database files of a path may be joined by while open.
constexpr std::array<const char*, 4> kSidecars = {"", "-wal", "-shm", "-journal"};

std::string_view Text(const unsigned char* bytes, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

void RemoveDatabaseFiles(const fs::path& file) {
  std::error_code ec;
  for (const char* sidecar : kSidecars) fs::remove(fs::path(file.string() + sidecar), ec);
}

std::string ApiError(KVSTATUS status) {
  char text[512];
  tr_KVErrorFetch(status, sizeof text, text);
  return text;
}

// The temporary name a database is made under: hidden, beside its final
// place, so the rename stays on one file system.
std::string TemporaryPath(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".new";
}

// Makes one database: its fixture goes to a hidden file of the data folder
// where the API finds templates, the database is made from it under the
// temporary name, and renamed into place.
KVSTATUS CreateOne(const fs::path& data_dir, const DefaultDatabase& db, std::string* error) {
  const std::string temp = TemporaryPath(db.path);
  const fs::path final_file = data_dir / db.path;
  const fs::path temp_file = data_dir / temp;
  std::string template_name = "." + final_file.filename().string() + ".fixture";
  const fs::path fixture_file = data_dir / (template_name + ".json");
  auto fail = [&](KVSTATUS status, const std::string& why) {
    std::error_code ec;
    fs::remove(fixture_file, ec);
    RemoveDatabaseFiles(temp_file);
    *error = "The database " + std::string(db.path) + " cannot be made from " + db.fixture_name + ": " + why;
    return status;
  };

  std::error_code ec;
  fs::create_directories(final_file.parent_path(), ec);
  if (ec) return fail(KV_ERR_FILE_IO, ec.message());
  RemoveDatabaseFiles(temp_file);  // left by a start that was cut short
  {
    std::ofstream out(fixture_file, std::ios::binary | std::ios::trunc);
    out.write(db.fixture.data(), static_cast<std::streamsize>(db.fixture.size()));
    out.close();
    if (!out) return fail(KV_ERR_FILE_IO, "its fixture cannot be written to " + fixture_file.string());
  }
  KVSTATUS status =
      tr_KVDatabaseCreate(kLocal, temp.c_str(), db.title, nullptr, kLocal, template_name.c_str(), 0, 0);
  if (status) return fail(status, ApiError(status));
  fs::remove(fixture_file, ec);

  // The fixture's file was only a way in; the database keeps no template name.
  KVHANDLE handle = 0;
  status = tr_KVDatabaseOpen(kLocal, temp.c_str(), 0, &handle);
  if (status) return fail(status, ApiError(status));
  status = KVDatabaseSetProperty(handle, KV_DBPROP_TEMPLATE, reinterpret_cast<intptr_t>(""));
  KVDatabaseClose(handle, 0);
  if (status) return fail(status, ApiError(status));

  // Never over a database that appeared meanwhile.
  if (renameat2(AT_FDCWD, temp_file.c_str(), AT_FDCWD, final_file.c_str(), RENAME_NOREPLACE) != 0)
    return fail(errno == EEXIST ? KV_ERR_DB_EXISTS : KV_ERR_FILE_IO, std::strerror(errno));
  RemoveDatabaseFiles(temp_file);
  return KV_OK;
}

}  // namespace

std::span<const DefaultDatabase> default_databases() {
  static const DefaultDatabase kSet[] = {
      {kConfigDatabase, "wxconfig.json", Text(fixtures::kWxconfig, fixtures::kWxconfigSize), nullptr},
      {kRepositoryTemplate, "wbxrep.json", Text(fixtures::kWbxrep, fixtures::kWbxrepSize), nullptr},
      {kRepositoryDatabase, "wbxrep.json", Text(fixtures::kWbxrep, fixtures::kWbxrepSize), kRepositoryTitle},
      {kClipboardDatabase, "clipboard.json", Text(fixtures::kClipboard, fixtures::kClipboardSize), nullptr},
      {kHelpDatabase, "wxhelp.json", Text(fixtures::kWxhelp, fixtures::kWxhelpSize), nullptr},
  };
  return kSet;
}

KVSTATUS create_default_databases(std::span<const DefaultDatabase> set, std::string* error) {
  char data_dir[CAIRN_MAX_PATH];
  if (CairnDataDirGet(data_dir, sizeof data_dir) != 0) {
    *error = "The data folder cannot be found";
    return KV_ERR_FILE_IO;
  }
  for (const DefaultDatabase& db : set) {
    std::error_code ec;
    if (fs::exists(fs::path(data_dir) / db.path, ec)) continue;
    if (KVSTATUS status = CreateOne(data_dir, db, error)) return status;
  }
  return KV_OK;
}

}  // namespace webtool
