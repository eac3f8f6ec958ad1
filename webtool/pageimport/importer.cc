/*
 * Runs the import as a console dialogue and writes each accepted bookmark as a document of the
 * repository. pageimport_main starts the API and chooses by the preferred browser between walking
 * a Favorites tree and reading a Netscape bookmark file. Both ways end in AddBookmark, which
 * filters the URL, opens the repository on first need and counts on the callers to raise added_
 * when it returns true. Resource texts and typed answers are handled in code page 1252 and
 * converted at the console. The Importer has to be destroyed before KVTerm, since its destructor
 * closes the database.
 */
#include "webtool/pageimport/importer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win/codepage.h"
#include "webtool/common/browser_settings.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/stored_pages.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pageimport/bookmark_reader.h"

namespace pageimport {

namespace {

namespace text = webtool::ImportText;

// Built into the program because the other texts come from the very library whose loading failed.
constexpr char kNoResourceLibrary[] = "Cannot find required resource DLL, exiting...";
constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kBookmarkList[] = "Software\\Netscape\\Netscape Navigator\\Bookmark List";
// The whole bookmark file is read at once up to this size.
constexpr long kMostBookmarkFile = 64L << 20;

// The questions and prompts end without a line feed: the answer follows them.
bool IsQuestion(int id) {
  // Say adds a line feed after any id that is not listed here, so a new question has to be added
  // to this list.
  return id == text::kAskRootFavorites || id == text::kAskRootBookmarks || id == text::kAskImportFavorites ||
         id == text::kAskImportBookmarks || id == text::kRootPrompt || id == text::kAskBookmarkFile;
}

// The whole file, when it is a regular file of at most `most` bytes.
std::optional<std::string> ReadBounded(FILE* file, long most) {
  struct stat info {};
  // Pipes, devices and folders are refused, since their reported size does not tell how much a
  // read would give. The size is checked before the buffer is allocated.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > most) return std::nullopt;
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // The file may have become shorter since fstat; without this the text would end in zero bytes
  // that were never read.
  bytes.resize(got);
  return bytes;
}

bool HasUrlExtension(std::string_view name) {
  // A file named only ".URL" is left out, so cutting four characters off an accepted name always
  // leaves a title: "a.url" gives "a".
  return name.size() > 4 && webtool::EndsWithIgnoreCase(name, ".URL");
}

}  // namespace

Importer::Importer(HINSTANCE texts, FILE* in, FILE* out) : texts_(texts), in_(in), out_(out) {}

Importer::~Importer() {
  if (repository_ != 0) KVDatabaseClose(repository_, 0);
}

void Importer::Say(int id, std::initializer_list<std::string_view> args) {
  const std::string shown =
      kro::win::Cp1252ToUtf8(kro::win::FormatResourceText(texts_, static_cast<UINT>(id), args));
  std::fputs(shown.c_str(), out_);
  if (!IsQuestion(id)) std::fputc('\n', out_);
  // A question has no line feed to push it out, so without the flush the program could wait for an
  // answer to a question not yet visible.
  std::fflush(out_);
}

void Importer::Ask(int id) { Say(id); }

// Characters past 4096 are read and dropped rather than left in the input, where they would answer
// the next question. The end of input gives an empty line, which AnswerYes takes as no.
std::string Importer::ReadLine() {
  std::string line;
  for (int c; (c = std::fgetc(in_)) != EOF && c != '\n';) {
    if (line.size() < 4096) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return kro::win::Utf8ToCp1252(line);
}

bool Importer::AnswerYes() {
  // Keys pressed before the question was shown do not answer it.
  if (isatty(fileno(in_))) tcflush(fileno(in_), TCIFLUSH);
  const std::string answer = ReadLine();
  const std::string yes = kro::win::ResourceText(texts_, text::kYesLetter);
  // Only the first character counts, compared without case against the library's own yes letter.
  // The casts are needed because toupper is undefined for negative values, which letters above 127
  // can be as plain char.
  return !answer.empty() && !yes.empty() &&
         std::toupper(static_cast<unsigned char>(answer[0])) ==
             std::toupper(static_cast<unsigned char>(yes[0]));
}

// Uses one input line for the answer and, after a yes, a second for the name. An empty name is
// accepted: top-level bookmarks then have no category.
std::string Importer::RootCategory(int question, int fallback) {
  Ask(question);
  if (AnswerYes()) {
    Ask(text::kRootPrompt);
    const std::string root = ReadLine();
    Say(text::kRootConfirm, {root});
    return root;
  }
  return kro::win::ResourceText(texts_, static_cast<UINT>(fallback));
}

// The root is settled before the user is asked whether to import at all, so the input "n", "y"
// means the default root and then go ahead.
void Importer::ImportFavorites() {
  const std::string root = RootCategory(text::kAskRootFavorites, text::kRootFavorites);
  Ask(text::kAskImportFavorites);
  const bool go = AnswerYes();
  std::fputs("\n\n", out_);
  if (!go) {
    Say(text::kDeclinedFavorites);
    return;
  }
  const std::string folder = webtool::RegistryKey(HKEY_CURRENT_USER, kShellFolders, false).Text("Favorites");
  if (folder.empty()) {
    Say(text::kNoFavorites);
    return;
  }
  WalkFolder(folder, root, 0);
  Say(text::kDoneFavorites, {std::to_string(added_)});
}

// Depth starts at 0 and 32 is still read, so at most 33 levels are visited. A folder that cannot
// be opened is passed over and the walk goes on with its siblings.
void Importer::WalkFolder(const std::string& folder, const std::string& category, int depth) {
  if (depth > kMostFolderDepth) return;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // After a successful fdopendir the descriptor belongs to dir and closedir closes it; only on
    // failure is it still ours to close.
    close(fd);
    return;
  }
  // Entries in name order, so a run is the same every time.
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    // The link itself is examined, not its target, so a symbolic link is neither folder nor file
    // here and a link back to a parent cannot make the walk go round.
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.emplace_back(entry->d_name, true);
    } else if (S_ISREG(info.st_mode) && HasUrlExtension(entry->d_name)) {
      entries.emplace_back(entry->d_name, false);
    }
  }
  // The folder is closed before any subfolder is entered, so a deep tree does not hold one
  // descriptor open per level.
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_folder] : entries) {
    const std::string path = folder + "/" + name;
    if (is_folder) {
      // Folder "News" below "Root" becomes "Root\News"; with an empty root it is just "News",
      // without a leading backslash.
      WalkFolder(path, category.empty() ? name : category + "\\" + name, depth + 1);
      continue;
    }
    // The entry may have been replaced since it was listed, so links are refused again here and
    // ReadBounded checks type and size on the open file.
    const int file_fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file_fd < 0) continue;
    FILE* file = fdopen(file_fd, "rb");
    if (file == nullptr) {
      close(file_fd);
      continue;
    }
    const auto contents = ReadBounded(file, kMostUrlFile);
    std::fclose(file);
    if (!contents) continue;
    const auto url = url_file_url(*contents);
    if (!url) continue;
    if (AddBookmark(name.substr(0, name.size() - 4), *url, category)) ++added_;
  }
}

// Version 4 keeps its file in the user's profile, and without a profile the path stays empty and
// nothing is asked. Any other version takes the path from the registry, and the user is asked only
// when there is none.
void Importer::ImportBookmarks(const std::string& browser) {
  const std::string root = RootCategory(text::kAskRootBookmarks, text::kRootBookmarks);
  Ask(text::kAskImportBookmarks);
  const bool go = AnswerYes();
  std::fputs("\n\n", out_);
  if (!go) {
    Say(text::kDeclinedBookmarks);
    return;
  }
  std::string path;
  if (webtool::netscape_version(browser) == 4) {
    const std::string profile = webtool::netscape_profile_folder();
    if (!profile.empty()) path = profile + "/bookmark.htm";
  } else {
    path = webtool::RegistryKey(HKEY_CURRENT_USER, kBookmarkList, false).Text("File Location");
    if (path.empty()) {
      // A browser of today keeps no bookmark file of this kind: the user
      // names one it exported, and it is remembered for the next run.
      Ask(text::kAskBookmarkFile);
      path = kro::win::Cp1252ToUtf8(ReadLine());
      if (!path.empty()) {
        const webtool::RegistryKey key(HKEY_CURRENT_USER, kBookmarkList, true);
        // Only a readable file is remembered, so a mistyped path does not come back on the next
        // run. It is still tried below, where the failed open is reported.
        if (key.ok() && access(path.c_str(), R_OK) == 0) {
          key.SetText("File Location", path);
          key.Flush();
        }
      }
    }
  }
  if (path.empty()) {
    Say(text::kNoBookmarkFile);
    return;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    Say(text::kBookmarkFileUnreadable, {path});
    return;
  }
  ReadBookmarkFile(file, root);
  std::fclose(file);
  Say(text::kDoneBookmarks, {std::to_string(added_)});
}

void Importer::ReadBookmarkFile(FILE* file, const std::string& root) {
  const auto contents = ReadBounded(file, kMostBookmarkFile);
  if (!contents) return;
  BookmarkFileReader reader(root);
  size_t at = 0;
  std::string_view line;
  // The pieces must reach the reader in file order, since it carries the open folders from one
  // call to the next.
  while (next_line(*contents, &at, &line)) {
    if (auto bookmark = reader.Line(line)) {
      if (AddBookmark(bookmark->title, bookmark->url, bookmark->category)) ++added_;
    }
  }
}

bool Importer::OpenRepository() {
  if (!opened_) {
    // Set before the attempt, so a failed open is not repeated for each bookmark; later calls only
    // report the failure again.
    opened_ = true;
    if (tr_KVDatabaseOpen("Local", webtool::kRepositoryDatabase, 0, &repository_) != KV_OK) {
      // From here on 0 alone means that there is no database, for the check below as well as for
      // the destructor.
      repository_ = 0;
    } else {
      form_ = tr_KVFormLocateByName(repository_, webtool::kElementForm);
    }
  }
  if (repository_ == 0) {
    Say(text::kNoRepository);
    return false;
  }
  if (form_ == 0) {
    Say(text::kNoElementForm);
    return false;
  }
  return true;
}

bool Importer::AddBookmark(const std::string& title, const std::string& url, const std::string& category) {
  if (!importable_url(url, webtool::kDefaultClientAlias)) {
    Say(text::kSkipped, {url});
    return false;
  }
  if (category.empty()) {
    const std::string none = kro::win::FormatResourceText(texts_, text::kNoCategoryName, {});
    Say(text::kAdding, {url, title, none});
  } else {
    Say(text::kAdding, {url, title, category});
  }
  if (!OpenRepository()) return false;
  // Taken only after the early returns above, so none of them leaves the mutex held; from here
  // every path runs down to the unlock at the end.
  if (!webtool::process_mutex_lock()) {
    Say(text::kWriteFailed);
    return false;
  }
  KVHANDLE doc = 0;
  bool added = false;
  if (KVDocumentCreate(repository_, form_, &doc) != KV_OK) {
    Say(text::kNoDocument);
  } else {
    KVDocumentSetProperty(doc, KV_DOCPROP_COMPUTE, 1);
    const size_t http = webtool::FindIgnoreCase(url, "http://");
    const std::string key = url.substr(http + 7);
    const std::string stored = stored_category(category);
    KVDATETIME now{};
    KVDatetimeGetCurrent(&now);
    auto put = [doc](const char* name, const std::string& value) {
      return tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(),
                          0) == KV_OK;
    };
    // The chain stops at the first item that cannot be written, and the document is then discarded
    // as a whole, so no half-filled one is saved.
    const bool ok = put("UserTitle", title) && put("Title", title) && put("Supports", url) &&
                    put("KeyURLC", key) && put("Categories", stored) &&
                    tr_KVItemPut(doc, "DateDownloaded", 0, sizeof now, KV_TYPE_DATETIME, &now, 0) == KV_OK;
    if (ok && KVDocumentClose(doc, KV_DOC_SAVE) == KV_OK) {
      added = true;
    } else {
      // Discarded only when saving was not tried; after a failed save the document has already
      // been through KVDocumentClose and must not be closed twice.
      if (!ok) KVDocumentClose(doc, KV_DOC_DISCARD);
      Say(text::kWriteFailed);
    }
  }
  webtool::process_mutex_unlock();
  return added;
}

int pageimport_main(FILE* in, FILE* out) {
  const HINSTANCE texts = kro::win::LoadResourceLibrary("srvres");
  if (texts == nullptr) {
    std::fprintf(out, "%s\n", kNoResourceLibrary);
    std::fflush(out);
    return -1;
  }
  int status = 0;
  {
    // This inner block ends the importer's life, and with it the open database, before KVTerm
    // runs.
    Importer importer(texts, in, out);
    importer.Say(text::kBanner, {kVersion});
    importer.Say(text::kBannerLine);
    if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) {
      importer.Say(text::kApiFailed);
    } else {
      KVSetProperty(KV_PROP_QUIET, 1);
      // The property takes the address as a number; a string literal lives as long as the program,
      // so the address stays valid.
      KVSetProperty(KV_PROP_DEFAULT_SERVER, reinterpret_cast<intptr_t>("Local"));
      KVSetProperty(KV_PROP_KEEP_OPEN, 1);
      const std::string browser = webtool::preferred_browser();
      if (browser.empty()) {
        // The match ignores case and may be anywhere in the path, so "/opt/Plus/IEXPLORE.EXE"
        // counts. Every other browser is treated as Netscape.
        importer.Say(text::kNoBrowser);
      } else if (webtool::FindIgnoreCase(browser, "iexplore") != std::string::npos) {
        importer.ImportFavorites();
      } else {
        importer.ImportBookmarks(browser);
      }
    }
  }
  // The exit code comes from KVTerm alone: a declined import or bookmarks that could not be added
  // do not change it.
  status = static_cast<int>(KVTerm(1));
  return status;
}

}  // namespace pageimport
