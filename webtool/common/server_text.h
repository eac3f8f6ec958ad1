// Numbers of the local server's texts in its resource library ("srvres").
//
// The texts are the library's; the code fixes only their numbers and the
// arguments it passes. Texts the code shows without the library are here too.
#ifndef WEBTOOL_COMMON_SERVER_TEXT_H_
#define WEBTOOL_COMMON_SERVER_TEXT_H_

namespace webtool {

namespace ServerText {
inline constexpr int kNotInProgramFolder = 5001;
inline constexpr int kStartupFailed = 5002;
inline constexpr int kBadDatabaseUrl = 5055;  // a whole reply
inline constexpr int kLogCaption = 5003;
inline constexpr int kLogSwitched = 5004;
inline constexpr int kCloseBrowserFirst = 5005;
inline constexpr int kNoConfiguration = 5038;
inline constexpr int kRebuildViews = 5041;
inline constexpr int kRepositoryViewByKey = 5042;
inline constexpr int kRepositoryViewByCategory = 5043;
inline constexpr int kRepositoryViewByDate = 5044;
inline constexpr int kRepositoryViewByTitle = 5045;
inline constexpr int kNoPreferredBrowser = 5046;
inline constexpr int kViewError = 5054;
inline constexpr int kRunning = 5048;
inline constexpr int kStopNow = 5181;
inline constexpr int kDefaultWebDatabase = 5186;
inline constexpr int kTitle = 5188;
}  // namespace ServerText

// Resources of the server's library.
inline constexpr int kServerMenu = 105;
inline constexpr int kServerIcon = 102;
// Resources of the job runner's library.
inline constexpr int kJobsMenu = 101;
inline constexpr int kJobsIcon = 101;

// Shown when the server's resource library is missing.
inline constexpr char kNoResourceLibraryText[] = "Can't find a resource DLL. Exiting.";
inline constexpr char kNoResourceLibraryTitle[] = "Meridia Pagekeep";

}  // namespace webtool

#endif  // WEBTOOL_COMMON_SERVER_TEXT_H_
