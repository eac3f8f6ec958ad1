// Set-up shared by the fuzz targets that run pagekeep code on a database.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "platform/win/desktop_shell.h"
#include "webtool/common/default_databases.h"
#include "webtool/pagekeep/program_entry.h"
#include "fuzz/fuzz_folder.h"

namespace pagekeep_fuzz {

// Makes a fresh data folder named from `prefix` under /tmp and points the
// database, the registry and the UI (headless) at it; its path.
inline std::string MakeDataFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  if (FuzzMkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("CAIRN_DATA_DIR", pattern.c_str(), 1);
  setenv("KRO_REGISTRY_DIR", (pattern + "/registry").c_str(), 1);
  setenv("KRO_UI_HEADLESS", "1", 1);
  return pattern;
}

// Loads the program's resources, creates "fuzz.sto" from `fixture` and
// opens it into `database`.
inline void OpenFuzzDatabase(const char* fixture, KVHANDLE* database) {
  pagekeep::load_resource_library();
  kro::win::SetSafePromptDefaults();
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) std::abort();
  const webtool::DefaultDatabase one[] = {{"fuzz.sto", "fuzz fixture", fixture, nullptr}};
  std::string error;
  if (webtool::create_default_databases(one, &error) != KV_OK) std::abort();
  if (KVDatabaseOpen("Local", "fuzz.sto", 0, database) != KV_OK) std::abort();
}

}  // namespace pagekeep_fuzz
