// View URLs with any adverb, position and segments against a small
// categorized database with responses: the input is the URL's tail after
// "V/", up to the first line end. Every reply is complete or empty; nothing
// is deleted or pasted (every question is answered No), and the body never
// carries markup from a document.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/view_pages.h"
#include "fuzz/fuzz_folder.h"

namespace {

// Renders one view URL per input into a reply file and inspects the bytes written there. The
// static World supplies the folders, server state, thread handle and database, so all inputs share
// them. The input only completes the URL; a tail that the URL parser refuses ends the run before
// rendering. The fixture mixes hostile titles, nested responses, a missing icon and a category
// whose text is "(Not Categorized)", so a short tail can already reach unusual rows.
constexpr char kFixture[] = R"x({"title": "Fuzz",
  "forms": [{"name": "Item", "fields": [{"name": "Title"}, {"name": "Colour"}, {"name": "Icon", "type": "number"}]}],
  "views": [{"name": "by Category", "columns": [{"title": "C", "item": "Colour", "category": true, "width": 20},
                                              {"title": "I", "item": "Icon", "icon": true, "width": 4},
                                              {"title": "T", "item": "Title", "sort": "ascending", "width": 30}]}],
  "documents": [
    {"form": "Item", "items": {"Title": "<img src=x onerror=alert(1)>", "Colour": "Red", "Icon": 170}},
    {"form": "Item", "items": {"Title": "$WCTX_Include:vact_S.pro", "Colour": "Red", "Icon": 12}},
    {"form": "Item", "items": {"Title": "Alpha", "Colour": "Blue", "Icon": 3},
     "responses": [{"form": "Item", "items": {"Title": "Reply", "Colour": "x"},
                    "responses": [{"form": "Item", "items": {"Title": "Deeper"}}]}]},
    {"form": "Item", "items": {"Title": "Beta", "Colour": "Blue"}},
    {"form": "Item", "items": {"Title": "Gamma", "Colour": "(Not Categorized)"}}]})x";

// The environment is set before the resources are loaded and the handle is opened, so that they
// start with the temporary folders and no visible UI. The state records the current thread as its
// service thread, so the World has to be built on the thread that renders.
struct World {
  World() {
    char pattern[] = "/tmp/render_view_fuzz_XXXXXX";
    if (FuzzMkdtemp(pattern) == nullptr) std::abort();
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/work/htmdata");
    std::filesystem::create_directories(root + "/work/wtemp");
    setenv("CAIRN_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("KRO_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("KRO_MUTEX_DIR", (root + "/mutex").c_str(), 1);
    setenv("KRO_UI_HEADLESS", "1", 1);
    kro::win::SetSafePromptDefaults();
    pagekeep::load_resource_library();
    state = new pagekeep::ServerState();
    state->program_dir = root + "/work";
    state->program_dir_url = "http://db.pagekeep.invalid/~pagekeep";
    state->title = "Pagekeep";
    state->service_thread = std::this_thread::get_id();
    handle = pagekeep::thread_handle_open("f1", state);
    pagekeep::database_open_cached("Local", webtool::kConfigDatabase, handle);
    const webtool::DefaultDatabase one[] = {{"fz.sto", "fuzz fixture", kFixture, nullptr}};
    std::string error;
    if (webtool::create_default_databases(one, &error) != 0) std::abort();
    reply = root + "/work/wtemp/reply";
  }
  pagekeep::ServerState* state = nullptr;
  pagekeep::ThreadHandle* handle = nullptr;
  std::string reply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string tail(reinterpret_cast<const char*>(data), size);
  // Cutting at the first CR or LF keeps the input inside the request line. A tail of "1", a line
  // end and "X: y" is requested as /V/1, and the second line is dropped.
  const size_t end = tail.find_first_of("\r\n");
  if (end != std::string::npos) tail.resize(end);
  const auto url = webtool::parse_db_url("GET http://[wx]/Local:/fz.sto:/V/" + tail + " HTTP/1.0\r\n\r\n");
  if (!url) return 0;
  // Every URL that parses must give 1, even when its view, position or adverb does not exist.
  if (pagekeep::render_view(world.reply.c_str(), *url, world.handle) != 1) __builtin_trap();
  // The reply is read back from disk in binary, so the checks see the exact bytes. A file that
  // cannot be opened reads as an empty page, which passes.
  std::ifstream in(world.reply, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  if (!page.empty() && page.rfind("HTTP/1.", 0) != 0) __builtin_trap();
  // The first document's title holds this text literally, so finding it in the page means that a
  // title was written without escaping its opening bracket.
  if (page.find("<img src=x") != std::string::npos) __builtin_trap();
  return 0;
}
