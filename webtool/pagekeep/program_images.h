// The program's pictures, served to the browser over http: pages refer to
// them through program_dir_url, an http URL on the client alias, because
// browsers refuse "file:" pictures in an http page. Only the picture files
// of the program's "images" folder are answered, and the start page
// "htmdata/splash.htm" of the work folder, on which the browser is launched.
#ifndef WEBTOOL_PAGEKEEP_PROGRAM_IMAGES_H_
#define WEBTOOL_PAGEKEEP_PROGRAM_IMAGES_H_

#include <string>
#include <string_view>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The path under the client alias where program_dir_url points.
inline constexpr char kProgramImagePrefix[] = "/~pagekeep";
// The work folder's temporary folder, whose GIF files (the bitmaps of rich
// text) are answered under the prefix too: kProgramImagePrefix + "/wtemp/".
inline constexpr char kTempImageFolder[] = "wtemp";
// The largest picture answered, in bytes.
inline constexpr long kMostImageBytes = 4l << 20;

// program_dir_url for these aliases.
std::string program_image_url(const webtool::UrlAliases& aliases);

// When the request (classified: its URL reads "http://[wx]/…") asks for a
// file under the prefix (a picture of the program's "images" folder or a GIF
// of the temporary folder), writes the whole reply into the reply file `path`
// (the picture, or 404 for a name that is no picture of the folder) and
// returns true; returns false for any other request.
bool program_image_reply(const char* path, std::string_view request, const ServerState* state);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PROGRAM_IMAGES_H_
