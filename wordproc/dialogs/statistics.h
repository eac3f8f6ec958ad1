// The statistics of a document: its file's name, folder and times, the
// editing time, the description and "Saved by" name, and the counts of the
// current story or its selection, exchanged with the statistics sheet
// ("Document" page, template 1553; "More" page, template 1554) as the
// StatsData and MoreStatsData blocks.
//
// Both blocks hang on the story of the current text frame, from Get to
// Free: a second statistics run on the same story is refused. The file is
// only looked at (its name and time), never opened. Only an OK that changed
// the description or the "Saved by" name counts as a change of the
// document; looking leaves it unmodified and its undo history whole.
#ifndef WORDPROC_DIALOGS_STATISTICS_H_
#define WORDPROC_DIALOGS_STATISTICS_H_

#include <cstdint>
#include <ctime>

#include "platform/ui/property_sheet.h"

struct DocWorld;

namespace scrivane {

inline constexpr int kTimeTextChars = 40;

typedef struct StatsData {
  char name[50];
  char folder[256];
  char created[kTimeTextChars];
  char description[120];
  char edit_time[20];   // minutes of this session, "%d "
  char total_time[20];  // minutes in total, "%d "
  int32_t pages;
  int32_t paragraphs;
  int32_t pictures;
  int32_t words;
  int32_t characters;
  int32_t lines;
  uint8_t selected_only;
} StatsData;

typedef struct MoreStatsData {
  uint32_t revision;
  char last_saved[kTimeTextChars];
  char saved_by[40];
  char last_printed[kTimeTextChars];
} MoreStatsData;

// The clock the editing times are taken from (time() unless set; null
// restores it).
void StatsSetClock(time_t (*clock)());
// The 24-character form of a time ("Wed Jan 02 02:03:04 1980"), local or
// UTC; empty for a time the calendar cannot show.
void StatsTimeText(time_t t, bool local, char out[kTimeTextChars]);

int32_t StatsDataGet(DocWorld* world, StatsData** out);
int32_t StatsCountText(DocWorld* world, StatsData* block);
int32_t StatsDataApply(DocWorld* world, StatsData* block);
int32_t StatsDataFree(DocWorld* world, StatsData* block);
int32_t MoreStatsDataGet(DocWorld* world, MoreStatsData** out);
int32_t MoreStatsDataApply(DocWorld* world, MoreStatsData* block);
int32_t MoreStatsDataFree(DocWorld* world, MoreStatsData* block);

inline constexpr UINT kStatsTemplate = 1553;
inline constexpr UINT kMoreStatsTemplate = 1554;
inline constexpr int kStatsDescription = 1118, kStatsEditTime = 1116, kStatsTotal = 1117;
inline constexpr int kStatsAll = 1105, kStatsSelected = 1106;
inline constexpr int kStatsWords = 1107, kStatsCharacters = 1108, kStatsLines = 1109, kStatsPages = 1110;
inline constexpr int kStatsParagraphs = 1111, kStatsPictures = 1112;
inline constexpr int kStatsName = 1113, kStatsFolder = 1114, kStatsCreated = 1115;
inline constexpr int kMoreSavedBy = 1122, kMoreRevision = 1119, kMorePrinted = 1120, kMoreSaved = 1121;
inline constexpr int kDescriptionChars = 119;
inline constexpr int kSavedByChars = 39;

// Runs the statistics sheet over the two blocks (Get and StatsCountText
// done by the caller); on OK the description and "Saved by" go into the
// blocks. IDOK or IDCANCEL.
int StatisticsSheetRun(DocWorld* world, const char* caption, StatsData* stats, MoreStatsData* more);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_STATISTICS_H_
