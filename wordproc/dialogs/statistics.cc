/*
 * Collects a document's statistics into two blocks, shows them in a two-page sheet and writes the
 * two editable texts back. The calls go in the order Get, StatsCountText, StatisticsSheetRun,
 * Apply after an OK, and Free. Get fills a zeroed block kept on the story, and the sheet works on
 * the blocks it is handed without touching the document. Apply compares the edited text with the
 * document's and notes a difference in a flag stored behind the block's data. Free reads that
 * flag, reports the change and gives the block up, so skipping Free would leave the block in place
 * and the change unreported.
 */
#include "wordproc/dialogs/statistics.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/page_setup_sheet.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_layout.h"

namespace scrivane {
namespace {

// Shared by the whole process, so a test that sets a clock has to put null back when it ends.
time_t (*g_clock)() = nullptr;
time_t Now() { return g_clock ? g_clock() : std::time(nullptr); }

// What the story holds: the block and whether an OK changed the document.
struct StatsHome {
  StatsData data;  // first: the block handed out is the home
  // Set by Apply and read by Free. It lies outside StatsData, so copying a caller's block over the
  // data leaves it as it was.
  uint8_t changed;
};
// The data comes first here too, because the same address is used both as MoreStatsData and as
// MoreStatsHome.
struct MoreStatsHome {
  MoreStatsData data;
  uint8_t changed;
};

// Takes at most limit characters, cuts to room - 1 and ends the result with a zero: with room 40
// and limit 39, a text of 50 keeps 39 and the zero goes to out[39]. The source may lack a
// terminator within limit. room must be at least 1, since 0 - 1 would wrap to a huge size.
void Copy(char* out, size_t room, const char* text, size_t limit) {
  const size_t n = strnlen(text, std::min(room - 1, limit));
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The modification time of the document's file, or false when there is none.
bool FileTime(const DocRecord* doc, time_t* when) {
  struct stat st {};
  // An empty name, or one starting with the byte 1, counts as having no file and stat is not
  // asked.
  if (doc->file_name[0] == '\0' || doc->file_name[0] == '\1' || stat(doc->file_name, &st) != 0) return false;
  // A null pointer asks just whether the file is there.
  if (when) *when = st.st_mtime;
  return true;
}

DocRecord* Doc(DocWorld* world) { return world ? world->owner : nullptr; }

}  // namespace

void StatsSetClock(time_t (*clock)()) { g_clock = clock; }

void StatsTimeText(time_t t, bool local, char out[kTimeTextChars]) {
  out[0] = '\0';
  struct tm parts {};
  // The conversion gives null when the year does not fit, as for LLONG_MAX; out was emptied above
  // and stays so.
  if (!(local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts))) return;
  // tm_year counts from 1900, so the limits are the years 1 and 9999 and the year has at most four
  // digits.
  if (parts.tm_year < -1899 || parts.tm_year > 8099) return;
  std::strftime(out, kTimeTextChars, "%a %b %d %H:%M:%S %Y", &parts);
}

int32_t StatsDataGet(DocWorld* world, StatsData** out) {
  // Cleared before any check, so a caller sees null after a failed call.
  if (out) *out = nullptr;
  DocRecord* doc = Doc(world);
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world, &frame);
  if (!doc || !story || !out) return 1;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kStats, sizeof(StatsHome), &block, nullptr) != 0) return 1;
  // Fields skipped below, such as the name of an unsaved document, rely on this to read as empty;
  // it also clears the changed flag.
  std::memset(block, 0, sizeof(StatsHome));
  auto* b = static_cast<StatsData*>(block);
  // A plain caret has equal start and end and gives 0; a difference in paragraph, line or offset
  // means that text is selected.
  b->selected_only = story->sel_start.para != story->sel_end.para ||
                             story->sel_start.line != story->sel_end.line ||
                             story->sel_start.offset != story->sel_end.offset
                         ? 1
                         : 0;
  if (FileTime(doc, nullptr)) {
    const std::string path = doc->file_name;
    // "/docs/Letter.qmd" gives the folder "/docs" and the name "Letter.qmd"; a name without a
    // slash leaves the folder empty.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    Copy(b->name, sizeof b->name, name.c_str(), sizeof b->name - 1);
    Copy(b->folder, sizeof b->folder, folder.c_str(), sizeof b->folder - 1);
  }
  if (doc->created) StatsTimeText(doc->created, true, b->created);
  Copy(b->description, sizeof b->description, doc->summary, sizeof doc->summary);
  // The session starts when the document was loaded or, if it was not loaded from a file, when it
  // was made. With neither time set it counts as 0 seconds.
  const time_t began = doc->loaded ? doc->loaded : doc->made;
  const int64_t session = began ? static_cast<int64_t>(Now() - began) : 0;
  std::snprintf(b->edit_time, sizeof b->edit_time, "%d ", static_cast<int>(session / 60));
  // The seconds are added before the division, which drops the remainder: 3600 earlier and 59 now
  // make 3659, shown as "60 ", while the session alone shows "0 ".
  std::snprintf(b->total_time, sizeof b->total_time, "%d ",
                static_cast<int>((doc->editing_seconds + session) / 60));
  TextFlowChain(story, frame, 0);
  *out = b;
  return 0;
}

int32_t StatsCountText(DocWorld* world, StatsData* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  auto* home = static_cast<StatsData*>(StoryBlockLive(world, StoryBlock::kStats));
  if (!story || !block) return 1;
  // The caller may pass a block of its own. It then takes over the texts and the selection flag of
  // the story's block, so that block's flag decides what is counted.
  if (home && home != block) {
    // Copies everything from name up to pages in one go. This depends on the member order in
    // StatsData: name first, and the texts all before pages.
    std::memcpy(block->name, home->name, offsetof(StatsData, pages));
    block->selected_only = home->selected_only;
  }
  TextStatistics counts{};
  counts.selection = block->selected_only;
  TextCountStatistics(&counts, story);
  // The counts go to the story's block when there is one and are then copied to the caller's, so
  // both hold the same numbers.
  StatsData* target = home ? home : block;
  target->pages = counts.pages;
  target->paragraphs = counts.paragraphs;
  target->pictures = counts.other;
  target->words = counts.words;
  target->characters = counts.characters;
  target->lines = counts.lines;
  if (target != block) {
    block->pages = target->pages, block->paragraphs = target->paragraphs, block->pictures = target->pictures;
    block->words = target->words, block->characters = target->characters, block->lines = target->lines;
  }
  return 0;
}

int32_t StatsDataApply(DocWorld* world, StatsData* block) {
  DocRecord* doc = Doc(world);
  auto* home = static_cast<StatsHome*>(StoryBlockLive(world, StoryBlock::kStats));
  if (!doc || !home || !block) return 1;
  if (&home->data != block) home->data = *block;
  char description[sizeof doc->summary];
  Copy(description, sizeof description, block->description, kDescriptionChars);
  // The comparison uses the text after cutting, so an edit that is lost in the cut does not count
  // as a change.
  if (std::strcmp(description, doc->summary) != 0) {
    std::memcpy(doc->summary, description, sizeof description);
    // Apply does not clear the flag, so a later call without a new edit keeps the earlier change.
    home->changed = 1;
  }
  return 0;
}

int32_t StatsDataFree(DocWorld* world, StatsData* block) {
  auto* home = static_cast<StatsHome*>(StoryBlockLive(world, StoryBlock::kStats));
  if (!DialogTextStory(world, nullptr)) return 1;
  // The flag is part of the block, so it has to be read before the block is freed. Several applies
  // still give one report.
  if (home && home->changed) ReportChange(world);
  return StoryBlockFree(world, StoryBlock::kStats, block);
}

int32_t MoreStatsDataGet(DocWorld* world, MoreStatsData** out) {
  if (out) *out = nullptr;
  DocRecord* doc = Doc(world);
  if (!doc || !out) return 1;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kMoreStats, sizeof(MoreStatsHome), &block, nullptr) != 0) return 1;
  std::memset(block, 0, sizeof(MoreStatsHome));
  auto* b = static_cast<MoreStatsData*>(block);
  b->revision = static_cast<uint32_t>(doc->revision);
  time_t saved = 0;
  // The save time is written in UTC, while the created and printed times are local.
  if (FileTime(doc, &saved)) StatsTimeText(saved, false, b->last_saved);
  Copy(b->saved_by, sizeof b->saved_by, doc->saved_by, sizeof doc->saved_by);
  // A printed time of zero leaves the field empty.
  if (doc->printed) StatsTimeText(doc->printed, true, b->last_printed);
  *out = b;
  return 0;
}

int32_t MoreStatsDataApply(DocWorld* world, MoreStatsData* block) {
  DocRecord* doc = Doc(world);
  auto* home = static_cast<MoreStatsHome*>(StoryBlockLive(world, StoryBlock::kMoreStats));
  if (!doc || !home || !block) return 1;
  if (&home->data != block) home->data = *block;
  char saved_by[sizeof doc->saved_by];
  Copy(saved_by, sizeof saved_by, block->saved_by, kSavedByChars);
  // As with the description, the name is compared after it is cut to the length the document can
  // hold.
  if (std::strcmp(saved_by, doc->saved_by) != 0) {
    std::memcpy(doc->saved_by, saved_by, sizeof saved_by);
    home->changed = 1;
  }
  return 0;
}

int32_t MoreStatsDataFree(DocWorld* world, MoreStatsData* block) {
  auto* home = static_cast<MoreStatsHome*>(StoryBlockLive(world, StoryBlock::kMoreStats));
  if (!DialogTextStory(world, nullptr)) return 1;
  // Read ahead of the free for the same reason as in StatsDataFree.
  if (home && home->changed) ReportChange(world);
  return StoryBlockFree(world, StoryBlock::kMoreStats, block);
}

// --- The sheet ----------------------------------------------------------------------------

namespace {

std::string Number(int64_t n) { return std::to_string(n); }

// The description is edited in a copy of the page's own, so Cancel leaves the block's text alone.
// The selection flag and the counts go straight into the block when a radio button is clicked.
class QmStatsDialog : public kro::ui::CPropertyPage {
 public:
  QmStatsDialog(DocWorld* world, StatsData* block)
      : kro::ui::CPropertyPage(kStatsTemplate), world_(world), block_(block) {
    Fill();
  }
  std::string description;
  // The index within the radio group that starts at kStatsAll: 0 for all text, 1 for the
  // selection.
  int which = 0;

 protected:
  void Fill() {
    description = block_->description;
    which = block_->selected_only ? 1 : 0;
  }
  void ShowCounts() {
    const std::pair<int, int32_t> counts[] = {
        {kStatsWords, block_->words},           {kStatsCharacters, block_->characters},
        {kStatsLines, block_->lines},           {kStatsPages, block_->pages},
        {kStatsParagraphs, block_->paragraphs}, {kStatsPictures, block_->pictures}};
    for (const auto& [id, value] : counts) SetDlgItemText(id, Number(value).c_str());
  }
  void DoDataExchange(kro::ui::CDataExchange* pDX) override {
    using namespace kro::ui;
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, kStatsDescription, description);
    DDV_MaxChars(pDX, description, kDescriptionChars);
    DDX_Radio(pDX, kStatsAll, which);
    // The remaining fields are for display, so nothing is read back from them.
    if (pDX->m_bSaveAndValidate) return;
    const std::pair<int, const char*> texts[] = {{kStatsName, block_->name},
                                                 {kStatsFolder, block_->folder},
                                                 {kStatsCreated, block_->created},
                                                 {kStatsEditTime, block_->edit_time},
                                                 {kStatsTotal, block_->total_time}};
    for (const auto& [id, text] : texts) SetDlgItemText(id, text);
    ShowCounts();
  }
  void OnWhich() {
    // Brings the clicked button into which. It also runs the description's length check, and if
    // that fails the old counts stay.
    if (!UpdateData(TRUE)) return;
    // Has to be set before the count, which takes its range from the flag.
    block_->selected_only = which ? 1 : 0;
    StatsCountText(world_, block_);
    ShowCounts();
  }

 private:
  DocWorld* world_;
  StatsData* block_;

  DECLARE_MESSAGE_MAP()
};

// Both buttons share one handler, which learns from the exchanged index which of them was chosen.
BEGIN_MESSAGE_MAP(QmStatsDialog, kro::ui::CPropertyPage)
ON_COMMAND(kStatsAll, OnWhich)
ON_COMMAND(kStatsSelected, OnWhich)
END_MESSAGE_MAP()

class QmMoreStatsDialog : public kro::ui::CPropertyPage {
 public:
  explicit QmMoreStatsDialog(MoreStatsData* block)
      : kro::ui::CPropertyPage(kMoreStatsTemplate), block_(block), saved_by(block->saved_by) {}

 private:
  MoreStatsData* block_;

 public:
  // Edited here and copied to the block by StatisticsSheetRun after an OK.
  std::string saved_by;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override {
    using namespace kro::ui;
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, kMoreSavedBy, saved_by);
    DDV_MaxChars(pDX, saved_by, kSavedByChars);
    if (pDX->m_bSaveAndValidate) return;
    SetDlgItemText(kMoreRevision, Number(block_->revision).c_str());
    SetDlgItemText(kMorePrinted, block_->last_printed);
    SetDlgItemText(kMoreSaved, block_->last_saved);
  }
};

// The statistics sheet: as the page-setup sheet, with its own pages' help ids.
class QmStatsPSheet : public QmDocumentPSheet {
 public:
  using QmDocumentPSheet::QmDocumentPSheet;
};

}  // namespace

int StatisticsSheetRun(DocWorld* world, const char* caption, StatsData* stats, MoreStatsData* more) {
  if (!stats || !more) return IDCANCEL;
  // The pages outlive the sheet, which lets go of them when it goes.
  QmStatsDialog first(world, stats);
  QmMoreStatsDialog second(more);
  QmStatsPSheet sheet(caption);
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  // The help flag is taken off both pages and the sheet, so none of them asks for a Help button.
  first.m_psp.dwFlags &= ~kro::ui::PSP_HASHELP;
  second.m_psp.dwFlags &= ~kro::ui::PSP_HASHELP;
  sheet.m_psh.dwFlags &= ~kro::ui::PSH_HASHELP;
  sheet.m_psh.dwFlags |= kro::ui::PSH_NOAPPLYNOW;
  const int answer = sheet.DoModal();
  // With an answer other than OK the edited texts are dropped along with the pages.
  if (answer != IDOK) return answer;
  // This changes the blocks and not the document; the Apply calls carry the texts over.
  Copy(stats->description, sizeof stats->description, first.description.c_str(), kDescriptionChars);
  Copy(more->saved_by, sizeof more->saved_by, second.saved_by.c_str(), kSavedByChars);
  return answer;
}

}  // namespace scrivane
