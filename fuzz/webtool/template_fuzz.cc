// Page templates and the data they carry, through both expanders: the input
// is a template, then a NUL and the texts of the request (each ending at a
// NUL): server, path, title, view name, view header, a URL, an include file.
// Data never reaches a page unescaped, and no expansion grows past its cap.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "webtool/pagekeep/templates.h"
#include "fuzz/fuzz_folder.h"

namespace {

struct Folder {
  Folder() {
    char pattern[] = "/tmp/template_fuzz_XXXXXX";
    if (FuzzMkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
    htmdata = path + "/htmdata";
    mkdir(htmdata.c_str(), 0700);
  }
  std::string path, htmdata;
};

void WriteFile(const std::string& path, const std::string& text) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 8) {
    const size_t end = input.find('\0', at);
    parts.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  parts.resize(8);
  const std::string& text = parts[0];
  // Includes may name "a.pro", which holds the last part (and may include
  // itself or "b.pro", which includes "a.pro").
  WriteFile(folder.htmdata + "/a.pro", parts[7]);
  WriteFile(folder.htmdata + "/b.pro", "<b>$WCTX_Include:a.pro$WCTX_Include:\"b.pro\"");

  pagekeep::ServerState state;
  state.program_dir = folder.path;
  state.include_depth_limit = 8;
  pagekeep::ThreadHandle handle;
  handle.state = &state;
  pagekeep::DbCacheEntry db;
  db.server = parts[1];
  db.path = parts[2];
  db.title = parts[3];
  pagekeep::ViewCacheEntry view;
  view.name = parts[4];
  view.header = parts[5];
  webtool::DbUrl url;
  url.request_line = parts[6];
  url.adverb = parts[4];
  url.kind = parts[5];
  url.context = parts[6];
  state.repository_db = &db;
  auto context =
      pagekeep::template_context_new(&handle, &db, &view, &url, 0, 0, 0, 0, parts[3].c_str(),
                                     parts[6].c_str(), parts[4].c_str(), parts[5].c_str(), parts[1].c_str());

  const std::string out = pagekeep::expand_template_text(context.get(), text);
  if (out.size() > pagekeep::kMostExpansion) __builtin_trap();
  const std::string shown = pagekeep::expand_data_template(context.get(), text);
  if (shown.size() > pagekeep::kMostExpansion) __builtin_trap();
  // Escaped data holds no markup at all.
  if (shown.find_first_of("<>\"'") != std::string::npos) __builtin_trap();
  return 0;
}
