// Arbitrary record streams as the rich text of a document, written as HTML:
// every stream the store accepts renders without a read past its records,
// in every mode, with tables, fields (the body itself among them), links,
// hotspots, buttons and actions naming the request.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/webtool/pagekeep_fuzz_fixture.h"
#include "platform/win/desktop_shell.h"
#include "webtool/common/default_databases.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/richtext.h"

namespace {

constexpr char kFixture[] = R"json({"title": "Fuzz"})json";

struct Fixture {
  Fixture() {
    const std::string folder = pagekeep_fuzz::MakeDataFolder("richtext_fuzz");
    std::filesystem::create_directories(folder + "/wtemp");
    std::filesystem::current_path(folder);
    pagekeep_fuzz::OpenFuzzDatabase(kFixture, &database);
    if (KVDocumentCreate(database, 0, &document) != KV_OK) std::abort();
    state.program_dir_url = "http://127.0.0.1/~images";
    state.program_dir = folder;
    url.server = "Local";
    url.database = "fuzz.sto";
    url.view = "1";
    url.request_line = "/Local:/fuzz.sto:/D/1/";
    KVItemPut(document, "Subject", 0, 5, KV_TYPE_TEXT, "<b>&x", 0);
  }
  webtool::DbUrl url;
  KVHANDLE database = 0;
  KVHANDLE document = 0;
  pagekeep::ServerState state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  if (KVItemPut(fixture->document, "Body", 0, static_cast<uint32_t>(size - 1), KV_TYPE_RICH_TEXT, data + 1,
                0) != KV_OK) {
    return 0;
  }
  KVHANDLE composite = 0;
  uint32_t type = KV_TYPE_RICH_TEXT, length = 0;
  if (KVItemGetPointer(fixture->document, "Body", 0, &length, &type, &composite) != KV_OK) return 0;
  FILE* out = fopen("/dev/null", "w");
  pagekeep::richtext_to_html(composite, fixture->document, mode, nullptr, out, &fixture->state, &fixture->url,
                             1);
  fclose(out);
  KVCompositeClose(composite, 0);
  return 0;
}
