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
inline constexpr int kWorkFolderInUse = 5230;  // %1 the work folder
inline constexpr int kBadDatabaseUrl = 5055;   // a whole reply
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
inline constexpr int kHomeHeading = 5063;     // %1 title, %2 server
inline constexpr int kHomeSubheading = 5064;  // %1 title, %2 server
inline constexpr int kHomeViewsHeading = 5065;
inline constexpr int kHomePropertiesHeading = 5066;
inline constexpr int kHomeSizeValue = 5067;     // %1 thousands of bytes
inline constexpr int kHomeSize = 5068;          // %1 the text of 5067
inline constexpr int kHomeUsed = 5069;          // %1 the percentage
inline constexpr int kHomeModified = 5070;      // %1 date-time
inline constexpr int kHomeFullTextDate = 5071;  // %1 date-time or 5221
inline constexpr int kHomeActionsHeading = 5072;
inline constexpr int kFullTextStatus = 5073;
inline constexpr int kFullTextLink = 5074;
inline constexpr int kCompactStatus = 5075;
inline constexpr int kCompactLink = 5076;
inline constexpr int kDeleteStatus = 5077;
inline constexpr int kDeleteLink = 5078;
inline constexpr int kLocalActionsNote = 5079;
inline constexpr int kOtherServerNote = 5080;
inline constexpr int kAboutHeading = 5081;
inline constexpr int kUsingHeading = 5082;
inline constexpr int kFullTextCaption = 5115;
inline constexpr int kFullTextCreateFailed = 5116;
inline constexpr int kFullTextCreate = 5117;
inline constexpr int kFullTextCreated = 5118;
inline constexpr int kFullTextDelete = 5119;
inline constexpr int kFullTextDeleteFailed = 5120;
inline constexpr int kFullTextDeleted = 5121;
inline constexpr int kFullTextDeclined = 5122;
inline constexpr int kCompactAsk = 5123;
inline constexpr int kCompactCaption = 5124;
inline constexpr int kCompactFailed = 5125;
inline constexpr int kCompacted = 5126;
inline constexpr int kDeleteAsk = 5127;  // %1 title
inline constexpr int kDeleteFailed = 5128;
inline constexpr int kDeleted = 5129;
inline constexpr int kNoSuchNavigator = 5155;  // %1 name; a page
inline constexpr int kNextStateOn = 5189;
inline constexpr int kNextStateOff = 5190;
inline constexpr int kNoFullTextIndex = 5221;
inline constexpr int kAttachmentsHeading = 5083;
inline constexpr int kNoDocumentSelected = 5109;  // a page text
inline constexpr int kFileFilter = 5158;          // description and pattern pairs, one a line
inline constexpr int kAttached = 5159;
inline constexpr int kAttachFailedCaption = 5160;
inline constexpr int kAttachmentSaved = 5161;
inline constexpr int kSaveAttachmentFailedCaption = 5162;
inline constexpr int kDeleteAttachmentAsk = 5163;
inline constexpr int kAttachmentDeleted = 5164;
inline constexpr int kDeleteAttachmentFailedCaption = 5165;
inline constexpr int kNotValid = 5166;  // %1 why
inline constexpr int kNotValidCaption = 5167;
inline constexpr int kFormattingLost = 5168;
inline constexpr int kMailAsk = 5169;
inline constexpr int kMailed = 5170;
inline constexpr int kMailFailedCaption = 5171;
inline constexpr int kSaveFailedCaption = 5172;
inline constexpr int kBadReplicaUrl = 5173;     // a whole reply
inline constexpr int kReplicaNotRead = 5174;    // a whole reply; %1 the page bar
inline constexpr int kReplicaNotStored = 5175;  // a whole reply; %1 the page's URL without "http://"
inline constexpr int kScheduleAsk = 5176;
inline constexpr int kScheduleDeclined = 5177;
inline constexpr int kOfflinePage = 5178;   // a whole reply; %1 host and path, URL-escaped
inline constexpr int kNoConnection = 5179;  // a page; %1 the host
inline constexpr int kValueTooLong = 5222;  // %1 field name
inline constexpr int kStopNow = 5181;
inline constexpr int kDefaultWebDatabase = 5186;
inline constexpr int kTitle = 5188;
inline constexpr int kBrowserFilter = 5036;  // pairs of description and pattern, one a line
inline constexpr int kBrowserDialogTitle = 5037;
inline constexpr int kBrowserClosed = 5049;  // question: stop the tool?
inline constexpr int kKeepRunning = 5051;
inline constexpr int kKeepWaiting = 5217;  // question: wait longer for the browser?
inline constexpr int kBrowserRunning = 5220;
}  // namespace ServerText

// The bookmark importer's texts, in the same library.
namespace ImportText {
inline constexpr int kBanner = 5191;  // %1 version
inline constexpr int kBannerLine = 5192;
inline constexpr int kApiFailed = 5193;
inline constexpr int kNoBrowser = 5194;
inline constexpr int kAskRootFavorites = 5195;
inline constexpr int kYesLetter = 5196;
inline constexpr int kRootPrompt = 5197;
inline constexpr int kRootConfirm = 5198;  // %1 category
inline constexpr int kRootFavorites = 5199;
inline constexpr int kAskImportFavorites = 5200;
inline constexpr int kDeclinedFavorites = 5201;
inline constexpr int kNoFavorites = 5202;
inline constexpr int kDoneFavorites = 5203;  // %1 count
inline constexpr int kAskRootBookmarks = 5204;
inline constexpr int kRootBookmarks = 5205;
inline constexpr int kAskImportBookmarks = 5206;
inline constexpr int kDeclinedBookmarks = 5207;
inline constexpr int kNoBookmarkFile = 5208;
inline constexpr int kBookmarkFileUnreadable = 5209;  // %1 path
inline constexpr int kDoneBookmarks = 5210;           // %1 count
inline constexpr int kSkipped = 5211;                 // %1 URL
inline constexpr int kAdding = 5212;                  // %1 URL, %2 title, %3 category
inline constexpr int kNoRepository = 5213;
inline constexpr int kNoElementForm = 5214;
inline constexpr int kNoDocument = 5215;
inline constexpr int kWriteFailed = 5216;
inline constexpr int kNoCategoryName = 5224;
inline constexpr int kAskBookmarkFile =
    5225;  // the path of an exported bookmark file  // shown for a bookmark outside every folder
}  // namespace ImportText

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
