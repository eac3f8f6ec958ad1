/*
 * Builds a document record from the application's preferences, keeps its page counts in step with
 * the view, writes its file and takes it apart again. Creation works from the record's own copy of
 * the preferences and hands a half-built record to the release routine when a step fails. The
 * application's documents list ties records together: creation adds a node, release removes it,
 * and a preference refresh walks it. A save fills a locked temporary beside the target and renames
 * it into place; the same lock tells the clean-up which temporaries are in use.
 */
#include "wordproc/app/document.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "core/memory.h"
#include "platform/gdi/window.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/page_scroll.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/app/writing_tools.h"
#include "wordproc/text/text_scrap.h"

namespace {

// DocRecordRelease also runs on a record whose creation stopped half-way, so these must be valid
// empty lists before the first step that can fail.
void RecordListsNew(DocRecord* r) {
  SList* lists[] = {&r->bookmarks,        &r->notes,
                    &r->note_texts,       &r->free_note_numbers,
                    &r->index_lists,      &r->index_entries,
                    &r->undo_scrap.paras, &r->drag_scrap,
                    &r->writer_paras,     &r->further_lists[0],
                    &r->further_lists[1], &r->min_page_list,
                    &r->generated_texts,  &r->import_styles,
                    &r->bookmark_names,   &r->styles,
                    &r->working_styles};
  for (SList* list : lists) SListNew(list);
}

// The record is found by its address, so one that never joined the list is not met and nothing
// happens. A null head means the list was never set up.
void Unlist(AppRecord* app, DocRecord* record) {
  if (app == nullptr || app->documents.head == nullptr) return;
  for (SListNode* n = SListFirst(&app->documents); n != nullptr; n = SListNext(n)) {
    auto* node = reinterpret_cast<AppDocNode*>(n);
    if (node->record != record) continue;
    // The walk must end with this node: it is freed here, and another SListNext(n) would read
    // released memory.
    SListRemove(node);
    void* block = node;
    _MemDelete(&block, sizeof(AppDocNode));
    return;
  }
}

}  // namespace

// Offsets and margins come in the order top, bottom, left, right. Page sizes lose the extra
// offsets: a width of 595440 with 1000 off the left and right gives 593440. With facing pages the
// setup describes a spread, twice that width and 2 across, while g.page_width stays one page. The
// page count restarts at 0.
void DocRecordPageGeometry(DocRecord* record) {
  const AppPrefs& p = record->prefs;
  PageGeometry& g = record->geometry;
  PageSetup& s = g.setup;
  const bool facing = p.facing_pages != 0;
  const int32_t width = p.page_width - p.extra_offsets[2] - p.extra_offsets[3];
  const int32_t height = p.page_height - p.extra_offsets[0] - p.extra_offsets[1];
  s.width = facing ? width * 2 : width;
  s.height = height;
  s.offset_top = p.extra_offsets[0];
  s.offset_bottom = p.extra_offsets[1];
  s.offset_left = p.extra_offsets[2];
  s.offset_right = p.extra_offsets[3];
  s.margin_top = p.margins[0];
  s.margin_bottom = p.margins[1];
  s.margin_left = p.margins[2];
  s.margin_right = p.margins[3];
  s.header = p.distances[0];
  s.footer = p.distances[1];
  s.columns = p.columns;
  s.gap = p.column_gap;
  s.across = facing ? 2 : 1;
  s.down = 1;
  int32_t flags = 1;
  // This reads the record's own pages_across, not the preference copy, so DocRecordCreate must set
  // that field before it calls here.
  if (record->pages_across == 0) flags |= kPageOneAcross;
  if ((p.facing_source & 1) != 0 && !facing) flags |= kPageFacing;
  if ((p.geometry_mirror & 1) != 0) flags |= kPageMirror;
  s.flags = flags;
  g.page_width = width;
  g.page_height = height;
  g.page_count = 0;
  g.facing = p.facing_pages;
  g.last = 1;
}

void AppTextScrapFree(TextScrap* scrap, DocRecord* /*record*/) {
  if (scrap != nullptr && scrap->paras.head != nullptr) ParaListFree(&scrap->paras, nullptr, 0);
}

DocRecord* DocRecordCreate(AppRecord* app) {
  void* block = nullptr;
  if (_MemNew(&block, sizeof(DocRecord)) != 0) return nullptr;
  // Release tests the world, the block and the change request for null, so a record that fails
  // early must start out as zeros.
  std::memset(block, 0, sizeof(DocRecord));
  auto* r = static_cast<DocRecord*>(block);
  r->app = app;
  DocFontListInit(r);
  RecordListsNew(r);
  PrefsCopyToDocument(r);
  const AppPrefs& p = r->prefs;
  r->flag_byte = 0;
  r->view_default_word = 100;
  r->view_default_scaled = static_cast<uint8_t>(6 * p.bytes_d[3]);
  r->page_number_style = p.page_number_style;
  r->first_page_number = p.first_page_number;
  // Notes count from 1 until the document's own note settings say otherwise
  // (a native file's, or its template's).
  r->note_offset = 1;
  r->view_default_byte = 1;
  r->made = r->created = std::time(nullptr);
  r->undo_flag = 0;
  r->byte_183 = 183;
  r->bullet_char = 0xB7;  // a new document's bullet
  // Implicit tab stops every half inch: a tab typed where no stop is set
  // (and a bullet's tab) moves the text on to the next of them.
  r->default_tab_interval = kDefaultTabInterval;
  r->block = nullptr;
  r->ruler_drag = -1;
  std::memcpy(r->second_name, r->file_name, sizeof r->second_name);
  std::memcpy(r->third_name, r->file_name, sizeof r->third_name);
  GFontSpec spec{};
  std::snprintf(spec.face, sizeof spec.face, "%s", p.default_font);
  spec.size = p.default_font_size * 1000;
  spec.scale = 6553600;
  r->default_font = DocFontCreate(&spec, 0, r);
  bool ok = r->default_font != nullptr;
  if (ok) {
    r->host.default_font = static_cast<uint8_t>(r->default_font->number);
    // The first two return 0 for success, MarkersInit returns true. A failure skips the steps
    // after it, so release may meet a record that never reached them.
    ok = StyleListInit(r) == 0 && DocRecordListsInit(r) == 0 && MarkersInit(r);
  }
  if (!ok) {
    DocRecordRelease(nullptr, r);
    return nullptr;
  }
  r->page_width = r->host.page_width = p.page_width;
  r->page_height = p.page_height;
  r->margin_top = p.margins[0];
  r->margin_bottom = p.margins[1];
  r->margin_left = p.margins[2];
  r->margin_right = p.margins[3];
  r->header_distance = p.distances[0];
  r->footer_distance = p.distances[1];
  r->columns = p.columns == 0 ? 1 : p.columns;
  r->column_gap = p.column_gap;
  r->measure = p.measure;
  r->facing_pages = p.facing_pages;
  r->pages_across = p.pages_across;
  r->zoom = p.zoom;
  r->vertical_ruler = p.vertical_ruler;
  r->horizontal_ruler = p.horizontal_ruler;
  r->show_codes = p.show_codes;
  r->show_margins = p.show_margins;
  // The preference already has the hidden sense: any non-zero value hides the guides and is
  // brought down to 1 here.
  r->frame_guides_hidden = p.frame_guides ? 1 : 0;
  r->margin_guides_hidden = p.margin_guides ? 1 : 0;
  r->hyphenate = p.hyphenation;
  r->spell_as_you_type = p.spell_as_you_type;
  r->autocorrect = p.autocorrect;
  r->capitalise_days = p.capitalise_days;
  r->save_format = p.save_format;
  r->page_count = 0;
  DocRecordPageGeometry(r);
  std::memcpy(r->extra_offsets, p.extra_offsets, sizeof r->extra_offsets);
  r->world = nullptr;
  // A record that cannot join the list still stands; it is only missing
  // from the preference refresh.
  void* node = nullptr;
  if (app != nullptr && app->documents.head != nullptr && _MemNew(&node, sizeof(AppDocNode)) == 0) {
    auto* n = static_cast<AppDocNode*>(node);
    n->record = r;
    SListAddBefore(n, &app->documents.tail);
  }
  return r;
}

// The world may be reached through the caller's slot, through the record, or through both, and
// must be freed once. It goes while the record it points back to is still whole; the record's own
// memory goes last.
void DocRecordRelease(DocWorld** world, DocRecord* record) {
  if (world != nullptr && *world != nullptr) {
    // With the same world in both places the record's pointer is cleared, or the second
    // DocWorldFree below would free it again.
    if (record != nullptr && record->world == *world) record->world = nullptr;
    DocWorldFree(world);
  }
  if (record == nullptr) return;
  if (record->world != nullptr) DocWorldFree(&record->world);
  AppRecord* app = record->app;
  if (app != nullptr && app->dialog_record == record) {
    app->dialog_record = nullptr;
    app->dialog_layout = nullptr;
  }
  MarkersFree(record);
  NoteTextListFree(record);
  MemReleaseIfSet(record->undo_scrap.memory);
  record->undo_scrap.memory = nullptr;
  record->undo_scrap.length = 0;
  AppTextScrapFree(&record->undo_scrap, record);
  StyleListClear(&record->styles);
  StyleListClear(&record->working_styles);
  StyleListClear(&record->import_styles);
  if (record->block != nullptr) {
    _MemFree(&record->block);
  }
  if (record->para_change_request != nullptr) _MemFree(&record->para_change_request);
  DocFontsFreeAll(record);
  scrivane::WritingToolsDocumentClosed(record);
  DocRecordListsFree(record);
  // The node must leave the list before the memory goes, since AppRefreshAllViews reads the record
  // behind each node.
  Unlist(app, record);
  void* block = record;
  _MemDelete(&block, sizeof(DocRecord));
}

// Both counts move first, so they are right even when there is no view yet and the function stops
// early.
void DocPagesChanged(DocRecord* record, int32_t, int32_t change) {
  if (record == nullptr) return;
  const int32_t old_count = record->page_count;
  record->page_count = static_cast<uint16_t>(record->page_count + change);
  record->geometry.page_count += change;
  PageLayout* layout = record->host.layout;
  if (!record->view_ready || layout == nullptr || change == 0) return;
  if (change < 0) {
    int32_t dx = 0, dy = 0;
    ViewScrollBy(&dx, &dy, kScrollPositionOnly, layout, record);
  }
  // Growing from 2 by 2 repaints indices 2 and 3. Shrinking from 4 by 1 leaves page_count at 3 and
  // repaints index 3, the place the page had.
  const int32_t first = change > 0 ? old_count : record->page_count;
  const int32_t count = change > 0 ? change : -change;
  for (int32_t i = first; i < first + count; ++i) {
    int32_t x = 0, y = 0, left = 0, right = 0;
    ViewPlacePage(i, &x, &y, &left, &right, layout, record);
    gdi::Rect area{x - layout->ppi_x / 2, y - layout->ppi_y, x + layout->page_width + layout->ppi_x / 2,
                   y + layout->page_height + layout->ppi_y};
    // The rulers bound the page area on the left and top, the client size on the right and bottom.
    // A page out of sight ends with left >= right or top >= bottom and is skipped.
    area.left = std::max(area.left, layout->ruler_width);
    area.top = std::max(area.top, layout->ruler_height);
    area.right = std::min(area.right, layout->client_width);
    area.bottom = std::min(area.bottom, layout->client_height);
    if (area.left < area.right && area.top < area.bottom && layout->view != nullptr)
      layout->view->Invalidate(&area);
  }
  ViewUpdateScrollBars(layout, record);
}

// The preference copy changes first and the record's fields follow it. Native, RTF and supplement
// leave the two text options as they were.
void DocApplySaveType(DocRecord* record, int32_t save_type) {
  AppPrefs& p = record->prefs;
  switch (save_type) {
    case kSaveTypeNone:
      return;
    case kSaveTypeNative:
      p.save_format = 0;
      break;
    case kSaveTypeRtf:
      p.save_format = 6;
      break;
    case kSaveTypeText:
      p.save_format = 1;
      p.text_option1 = 1;
      p.text_option2 = 1;
      break;
    case kSaveTypeSupplement:
      p.save_format = 13;
      break;
    default:  // text with line breaks, and anything past the list
      p.save_format = 1;
      p.text_option1 = 1;
      p.text_option2 = 0;
      break;
  }
  record->save_format = p.save_format;
  record->text_option1 = p.text_option1;
  record->text_option2 = p.text_option2;
}

int32_t DocWorldFolder(void* world, char* buffer, int32_t size) {
  auto* w = static_cast<DocWorld*>(world);
  if (w == nullptr || w->owner == nullptr || buffer == nullptr || size <= 0) return 1;
  const char* name = w->owner->file_name;
  if (name[0] == 1) ++name;  // a template's mark
  // Bounded by the field's size less one, which stays inside the array even when the mark was
  // skipped and name starts one byte in.
  const size_t length = strnlen(name, sizeof w->owner->file_name - 1);
  if (length == 0) return 1;
  const std::string path(name, length);
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // An equal size fails too, because the closing zero needs a byte: "/home/ann" has 9 characters
  // and wants a buffer of 10.
  if (folder.size() >= static_cast<size_t>(size)) return 1;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

std::string DocProposedName(const std::string& title, const std::string& extension) {
  // Without any of these characters find_first_of gives npos and the title stays whole; a title
  // that begins with one leaves just the extension.
  std::string name = title.substr(0, title.find_first_of(" #%;/\\"));
  return name + extension;
}

namespace {

// A save's temporary file stands beside the document as
// ".NAME.scrivane-save-XXXXXX" (NAME cut to kTempNameKept bytes so that the
// whole fits a file name; XXXXXX six letters or digits). It is held under an
// exclusive flock while the save runs, so a stale one is one no process
// holds.
constexpr const char kTempMark[] = ".scrivane-save-";
// One dot, 200 bytes of name, 15 for the mark and 6 random characters make 222, under the 255 that
// common file systems allow.
constexpr size_t kTempNameKept = 200;
constexpr size_t kTempRandomChars = 6;
constexpr int kTempTries = 100;

struct SavePlace {
  std::string folder;  // "." for a bare name
  std::string prefix;  // the temporary's name up to the random part
};

// The save and the clean-up both take their names from here, so what one makes the other
// recognises. "/home/ann/letter.qmd" gives the folder "/home/ann" and the prefix
// ".letter.qmd.scrivane-save-".
SavePlace PlaceOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  SavePlace place;
  place.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  place.prefix = "." + base.substr(0, kTempNameKept) + kTempMark;
  return place;
}

bool IsTempName(const SavePlace& place, const char* name) {
  const size_t length = std::strlen(name);
  if (length != place.prefix.size() + kTempRandomChars ||
      place.prefix.compare(0, std::string::npos, name, place.prefix.size()) != 0)
    return false;
  for (size_t i = place.prefix.size(); i < length; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Creates and locks a fresh temporary for path with the permissions the
// user's umask gives a new file; the descriptor, or -1.
int OpenSaveTemp(const std::string& path, std::string* temp) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const SavePlace place = PlaceOf(path);
  std::random_device random;
  for (int tries = 0; tries < kTempTries; ++tries) {
    std::string name = place.prefix;
    for (size_t i = 0; i < kTempRandomChars; ++i) name += kChars[random() % (sizeof kChars - 1)];
    *temp = place.folder + "/" + name;
    // O_EXCL makes the open fail on a name that exists already, a link included, so the file is
    // certain to be new.
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      // A taken name is worth another draw; other errors, such as a missing folder, end the search
      // at once.
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another save's clean-up may have taken it between the open and the
    // lock: a file it removed has no name left, and another is made.
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

int32_t DocRemoveStaleTemporaries(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  const SavePlace place = PlaceOf(path);
  DIR* dir = opendir(place.folder.c_str());
  if (dir == nullptr) return 0;
  int32_t removed = 0;
  // Opening and unlinking go through this descriptor, so they stay in the folder that was listed
  // even if its path is renamed meanwhile.
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempName(place, entry->d_name)) continue;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting when the name
    // belongs to a pipe.
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    // Only a regular file of this user that no running save holds.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dir_fd, entry->d_name, 0) == 0)
      ++removed;
    // Closing gives up the lock. A save waiting for it in OpenSaveTemp then finds a link count of
    // 0 and draws another name.
    close(fd);
  }
  closedir(dir);
  return removed;
}

// The order is fixed: write, flush, permissions, fsync, rename, close, then fsync of the folder.
// ok carries the first failure through, and the old file is untouched until the rename.
bool DocSaveToPath(DocRecord* record, const char* path, DocFileWriter write, void* context) {
  if (path == nullptr || *path == '\0' || write == nullptr) return false;
  DocRemoveStaleTemporaries(path);
  std::string temp;
  const int fd = OpenSaveTemp(path, &temp);
  if (fd < 0) return false;
  // From here the stream owns the descriptor and fclose closes both; fd is closed by hand just
  // when fdopen fails.
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    unlink(temp.c_str());
    close(fd);
    return false;
  }
  bool ok = write(record, stream, context) == 0;
  // fflush stands first so that it runs even after a failed write. The fsync below covers only
  // what has left the stream's buffer.
  ok = std::fflush(stream) == 0 && ok;
  // The new file takes the old one's permissions when there was one.
  struct stat old_stat;
  if (ok && stat(path, &old_stat) == 0) ok = fchmod(fd, old_stat.st_mode & 07777) == 0;
  // The content must be on disk before the name points to it, or a crash could leave path naming
  // an incomplete file.
  ok = ok && fsync(fd) == 0;
  ok = ok && std::rename(temp.c_str(), path) == 0;
  if (!ok) unlink(temp.c_str());
  // Closing drops the lock: the rename is done or the name is gone, and
  // what was written is on disk already.
  std::fclose(stream);
  if (ok) {
    // The rename itself lasts only once the folder is on disk.
    const int folder = open(PlaceOf(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure here does not change the answer, since the new file is already in place.
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  return ok;
}

int32_t AppRefreshAllViews(AppRecord* app, int32_t change, DocRecord* source) {
  if (app == nullptr || app->documents.head == nullptr) return 0;
  const AppPrefs& a = app->prefs;
  for (SListNode* n = SListFirst(&app->documents); n != nullptr; n = SListNext(n)) {
    DocRecord* r = reinterpret_cast<AppDocNode*>(n)->record;
    if (r == nullptr || r == source) continue;
    AppPrefs& p = r->prefs;
    switch (change) {
      // The preference copy and the record's working field are set together in one assignment, so
      // the two cannot drift apart.
      case 110:
        p.frame_guides = r->frame_guides_hidden = a.frame_guides;
        p.margin_guides = r->margin_guides_hidden = a.margin_guides;
        p.third_guide = a.third_guide;
        p.show_margins = r->show_margins = a.show_margins;
        p.measure = r->measure = a.measure;
        p.vertical_ruler = r->vertical_ruler = a.vertical_ruler;
        p.horizontal_ruler = r->horizontal_ruler = a.horizontal_ruler;
        p.bytes_r[7] = a.bytes_r[7];
        p.show_codes = r->show_codes = a.show_codes;
        if (r->host.layout != nullptr && r->host.layout->view != nullptr)
          r->host.layout->view->Invalidate(nullptr);
        if (r->world != nullptr)
          scrivane::HostServiceFunc(r->world, scrivane::kHostChangeCounter, scrivane::kChangeMade, 0);
        break;
      case 112:
        std::memcpy(p.spelling_text1, a.spelling_text1, sizeof p.spelling_text1);
        std::memcpy(p.spelling_text2, a.spelling_text2, sizeof p.spelling_text2);
        p.spell_as_you_type = r->spell_as_you_type = a.spell_as_you_type;
        p.bytes_r[9] = a.bytes_r[9];
        break;
      case 115:
        p.autocorrect = r->autocorrect = a.autocorrect;
        p.capitalise_days = r->capitalise_days = a.capitalise_days;
        break;
      default:
        return 0;
    }
  }
  return 0;
}
