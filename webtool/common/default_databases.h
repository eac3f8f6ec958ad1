// The tool's own databases and the embedded default that makes them.
//
// On first start the data folder of the server "Local" lacks the tool's
// configuration, repository, clipboard and help databases. Each is made from
// a design fixture (JSON, built into the program from webtool/data/) through
// the database API: the fixture becomes the design and documents of a new
// database under a temporary name beside the final one, which is then
// renamed into place. So a start that is cut short leaves no half-made
// database under a real name, and a database that exists is never touched.
#ifndef WEBTOOL_COMMON_DEFAULT_DATABASES_H_
#define WEBTOOL_COMMON_DEFAULT_DATABASES_H_

#include <span>
#include <string>
#include <string_view>

#include "platform/cairn/kvapi45.h"

namespace webtool {

inline constexpr char kConfigDatabase[] = "wxconfig.sto";
inline constexpr char kRepositoryDatabase[] = "Replicas.Web/wxwebrs.sto";
inline constexpr char kRepositoryTemplate[] = "WBXREP.CTF";
inline constexpr char kClipboardDatabase[] = "pagekeep.clp";
inline constexpr char kHelpDatabase[] = "wxhelp.sto";

struct DefaultDatabase {
  const char* path;          // under the data folder of "Local", '/' between folders
  const char* fixture_name;  // the fixture's file name, for messages
  std::string_view fixture;  // its JSON text
  const char* title;         // replaces the fixture's title when not null
};

// The embedded default: the five databases in the order they are made.
std::span<const DefaultDatabase> default_databases();

// Makes every database of `set` that the data folder of "Local" lacks (the
// API must be initialised). Stops at the first failure, which it returns
// with *error naming the database and its fixture; the databases made
// before it stay, and the next call goes on from there.
KVSTATUS create_default_databases(std::span<const DefaultDatabase> set, std::string* error);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_DEFAULT_DATABASES_H_
