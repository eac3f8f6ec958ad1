// pageimport: copies the bookmarks of the user's preferred browser into the
// web repository as "Web Element Replica" documents with a title, the URL and
// a category but no page, which the local server then lists with the stored
// pages.
//
// A console program: its texts come from "srvres" and are printed in the
// console's encoding (UTF-8); answers are read from its input, a yes or no
// as the first character of a line (pending input of a terminal is dropped
// first), a category as a whole line.
#ifndef WEBTOOL_PAGEIMPORT_IMPORTER_H_
#define WEBTOOL_PAGEIMPORT_IMPORTER_H_

#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <string>

#include "platform/cairn/kvapi45.h"
#include "platform/win/resource_library.h"

namespace pageimport {

// The version the banner shows.
inline constexpr char kVersion[] = "1.03";
// How deep a Favorites tree is walked.
inline constexpr int kMostFolderDepth = 32;
// Longest ".URL" file read, in bytes.
inline constexpr long kMostUrlFile = 65536;

// The console dialogue and the repository of one run.
class Importer {
 public:
  Importer(HINSTANCE texts, FILE* in, FILE* out);
  ~Importer();

  // Internet Explorer favourites: asks, then walks the Favorites folder.
  void ImportFavorites();
  // Netscape Navigator bookmarks: asks, then reads the bookmark file.
  void ImportBookmarks(const std::string& browser);

  // Walks `folder` with `category`; every ".URL" file is a bookmark.
  void WalkFolder(const std::string& folder, const std::string& category, int depth);
  // Reads a Netscape bookmark file below `root`.
  void ReadBookmarkFile(FILE* file, const std::string& root);
  // Adds one bookmark to the repository; whether it was added.
  bool AddBookmark(const std::string& title, const std::string& url, const std::string& category);

  int added() const { return added_; }

  // Prints text `id` with its arguments (a line, or a question without one).
  void Say(int id, std::initializer_list<std::string_view> args = {});
  void Ask(int id);
  bool AnswerYes();
  std::string ReadLine();

 private:
  // The root category: asked with `question`, else the text `fallback`.
  std::string RootCategory(int question, int fallback);
  bool OpenRepository();

  HINSTANCE texts_;
  FILE* in_;
  FILE* out_;
  int added_ = 0;
  bool opened_ = false;
  KVHANDLE repository_ = 0;
  uint32_t form_ = 0;
};

// The whole run; the exit code (the API's final status, or -1 without the
// resource library).
int pageimport_main(FILE* in, FILE* out);

}  // namespace pageimport

#endif  // WEBTOOL_PAGEIMPORT_IMPORTER_H_
