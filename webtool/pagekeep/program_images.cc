/*
 * Answers browser requests for a small set of files under the program's URL prefix by writing a
 * complete HTTP reply into a reply file. A request passes from URL parsing to the choice of a
 * folder, then through name, type and size checks to the copy. Returning false leaves the request
 * to the caller; once the prefix matches, the result is true, even for a refusal.
 */
#include "webtool/pagekeep/program_images.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "webtool/common/text_util.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

constexpr std::string_view kMarkerUrl = "http://[wx]";

// The content type of a picture name, or null for any other name.
const char* ImageType(std::string_view name) {
  static constexpr struct {
    std::string_view suffix;
    const char* type;
  } kTypes[] = {{".gif", "image/gif"},
                {".jpg", "image/jpeg"},
                {".jpeg", "image/jpeg"},
                {".png", "image/png"},
                {".ico", "image/x-icon"}};
  // The suffix matches in either case, so "CD12.GIF" is a GIF. A name that is nothing but a
  // suffix, such as ".gif", has no type.
  for (const auto& t : kTypes) {
    if (webtool::EndsWithIgnoreCase(name, t.suffix) && name.size() > t.suffix.size()) return t.type;
  }
  return nullptr;
}

// Accepts one path component of at most 100 characters. Slash and percent sign are not in the
// allowed set and a leading dot is refused, so "../x.gif" and "%2e%2e/x.gif" both fail and the
// joined path stays in its folder.
bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Returns true so that callers can pass it on directly: the request was for this prefix and has
// been answered.
bool NotFound(const char* path, const ServerState* state) {
  write_reply(path, state, "HTTP/1.0 404 Not Found", true,
              "<html><body><h2>Not found</h2><p>Pagekeep has no such picture.</p></body></html>\n");
  return true;
}

}  // namespace

std::string program_image_url(const webtool::UrlAliases& aliases) {
  return "http://" + aliases.client + kProgramImagePrefix;
}

bool program_image_reply(const char* path, std::string_view request, const ServerState* state) {
  std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, blank);
  std::string_view url = line.substr(blank + 1);
  url = url.substr(0, url.find(' '));
  if (!url.starts_with(kMarkerUrl)) return false;
  url.remove_prefix(kMarkerUrl.size());
  // The closing slash keeps "/~pagekeepx/images/..." from matching.
  const std::string prefix = std::string(kProgramImagePrefix) + "/";
  if (!url.starts_with(prefix)) return false;
  url.remove_prefix(prefix.size());
  // A query or fragment does not change the file: "deldb.gif?x=1" gives "deldb.gif".
  url = url.substr(0, url.find_first_of("?#"));
  // Checked after the prefix, so a POST elsewhere is still left to the caller.
  if (method != "GET") return NotFound(path, state);
  std::string file;
  const char* type = nullptr;
  if (url.starts_with("images/")) {
    const std::string_view name = url.substr(7);
    type = ImageType(name);
    if (type == nullptr || !PlainName(name)) return NotFound(path, state);
    file = program_folder() + "/images/" + std::string(name);
  } else if (url == "htmdata/splash.htm" && state != nullptr) {
    // The start page the browser is launched on.
    type = "text/html; charset=windows-1252";
    file = state->program_dir + "/htmdata/splash.htm";
  } else if (url.starts_with(kTempImageFolder) && url.size() > 6 && url[5] == '/' && state != nullptr) {
    // The GIFs of rich-text bitmaps: the temporary folder's GIF files only.
    const std::string_view name = url.substr(6);
    type = ImageType(name);
    if (type == nullptr || std::string_view(type) != "image/gif" || !PlainName(name))
      return NotFound(path, state);
    file = state->program_dir + "/" + kTempImageFolder + "/" + std::string(name);
  } else {
    return NotFound(path, state);
  }
  struct stat info {};
  // lstat looks at a link itself and not at its target, so a symbolic link is no regular file and
  // gets 404. The size limit is applied before the buffer is allocated.
  if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostImageBytes) {
    return NotFound(path, state);
  }
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return NotFound(path, state);
  std::vector<char> bytes(static_cast<size_t>(info.st_size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  // The file is read whole before the reply is begun, so a short read can still become a 404.
  if (got != bytes.size()) return NotFound(path, state);
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return true;
  std::fprintf(
      out,
      "HTTP/1.0 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: max-age=3600\r\n\r\n",
      type, bytes.size());
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return true;
}

}  // namespace pagekeep
