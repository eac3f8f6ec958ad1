/*
 * Moves the mail merge settings between the document, a dialog block and the dialog, and loads the
 * merge data itself. MergeDataGet fills the block from the preferences, the two dialog functions
 * carry it to and from the dialog, and MergeDataApply writes it back. MergeLoadSource is the way
 * in for loading: it takes the organiser, a converted table or the plain bytes of a file, and
 * leaves a heap buffer, its length, the separators and the header flag in the DocRecord. Readers
 * of the buffer depend on those separators matching the bytes, so each source sets its own.
 */
#include "wordproc/dialogs/merge_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/ui/file_dialog.h"
#include "platform/win/prompts.h"
#include "wordproc/doc/app_record.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/merge_data_dialog.h"
#include "wordproc/dialogs/merge_fields.h"
#include "wordproc/dialogs/organiser_file.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

constexpr int32_t kErrorMergeData = 25;
constexpr uint32_t kCatalogueChooseOrganiser = 427;
constexpr uint32_t kCatalogueOrganiserUnreadable = 428;
constexpr char kOrganiserFilter[] = "Tarrow Organiser (*.pln)|*.pln|All Files (*.*)|*.*||";
constexpr char kOrganiserTitle[] = "Scrivane";
// These two values end the fields and records that MergeOrganiserData writes, and MergeLoadSource
// hands the same two to the document as separators.
constexpr uint8_t kOrganiserFieldEnd = 1;
constexpr uint8_t kOrganiserRecordEnd = 2;
// The organiser source's fields; the last six are the first phone of kinds 1 to 6.
constexpr const char* kOrganiserFields[] = {"Salutation", "FullName", "FirstName", "LastName", "Company",
                                            "Position",   "Address",  "Tel",       "Fax",      "Home",
                                            "Work",       "Mobile",   "E-mail"};
// Must equal the number of phone names closing kOrganiserFields: seven plain values and six phones
// fill the thirteen columns.
constexpr int kOrganiserPhoneKinds = 6;

DocRecord* WorldDoc(DocWorld* world) { return world ? world->owner : nullptr; }

// A file's bytes through a read-only open, at most max bytes: 0 read, 1
// too large or unreadable, 2 not opened.
int32_t ReadWhole(const char* path, uint64_t max, std::string* out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  struct stat st {};
  int32_t result = 1;
  // Only a regular file has a size to rely on here; a directory or pipe gives 1, as does a file
  // above max.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= max) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may deliver less than asked, so it repeats until the measured size is reached. If the
    // file has become shorter meanwhile, out is trimmed to what arrived.
    while (got < out->size()) {
      const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out->resize(got);
    result = 0;
  }
  ::close(fd);
  return result;
}

// Copies bytes into a new merge data buffer (one byte more, zero, so that
// an empty source still has a buffer).
bool StoreData(const std::string& bytes, uint8_t** data, uint32_t* length) {
  // The extra zero byte is not counted in the length. The buffer comes from calloc and is given
  // back through MergeDataBufferFree; on failure data and length stay as they were.
  auto* buffer = static_cast<uint8_t*>(std::calloc(bytes.size() + 1, 1));
  if (!buffer) return false;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  *data = buffer;
  *length = static_cast<uint32_t>(bytes.size());
  return true;
}

// --- The Data Interchange Format ----------------------------------------------------

class DifTokens {
 public:
  // Keeps pointers into the text, which must outlive the reader and stay unchanged.
  explicit DifTokens(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The next word; false at the end of the text.
  bool Word(std::string* out) {
    // Cleared first, so a failed call leaves an empty word and not the previous one.
    out->clear();
    while (p_ < end_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ >= end_) return false;
    while (p_ < end_ && !std::isspace(static_cast<unsigned char>(*p_))) *out += *p_++;
    return true;
  }

  // A string item: a word, or a quoted string read on past its spaces to
  // the closing quote (at most 253 characters, quotes left off). *cut when
  // it ran to the end of the text.
  bool String(std::string* out, bool* cut) {
    *cut = false;
    if (!Word(out)) return false;
    if (out->empty() || (*out)[0] != '"') return true;
    std::string text = out->substr(1);
    // The whole string was one word, as in "BOT"; a pair of quotes with nothing between gives an
    // empty value.
    if (text.size() >= 1 && text.back() == '"') {
      text.pop_back();
      *out = text.substr(0, kMergeValueMax);
      return true;
    }
    // The word reader stopped at a space inside the quotes. For "New York" text holds New at this
    // point, and the loop adds the space and York.
    while (p_ < end_ && *p_ != '"') {
      // Characters above the limit are dropped but still passed over, so the next item starts
      // behind the closing quote.
      if (text.size() < static_cast<size_t>(kMergeValueMax)) text += *p_;
      ++p_;
    }
    if (p_ >= end_) {
      *cut = true;
    } else {
      ++p_;
    }
    *out = text.substr(0, kMergeValueMax);
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

// "vector,value": the two numbers (0 where missing).
void TwoNumbers(const std::string& word, long* first, long* second, std::string* after_comma) {
  // For "0,12.5" first is 0, second is 12 and after_comma is "12.5", which lets a caller copy the
  // number as it was written.
  const size_t comma = word.find(',');
  *first = std::strtol(word.c_str(), nullptr, 10);
  *after_comma = comma == std::string::npos ? std::string() : word.substr(comma + 1);
  *second = std::strtol(after_comma->c_str(), nullptr, 10);
}

// Each value is written with a zero byte behind it; the last of these becomes the record's
// newline. Values a and b stand as a, 0, b, 0 and end as a, 0, b, newline.
void EndRecord(std::string* out) {
  if (!out->empty() && out->back() == '\0') out->back() = '\n';
}

}  // namespace

// --- The block ----------------------------------------------------------------------------

int32_t MergeDataGet(DocWorld* world, MergeData** out) {
  DocRecord* doc = WorldDoc(world);
  // The document holds one block at a time: a second call gives 1 and leaves out untouched until
  // MergeDataFree has emptied the slot.
  if (!doc || doc->dialog_blocks[kMergeDataSlot]) return 1;
  // Zeroed memory also ends the separator strings, of which only the first character is set below.
  auto* block = static_cast<MergeData*>(std::calloc(1, sizeof(MergeData)));
  if (!block) return 1;
  doc->dialog_blocks[kMergeDataSlot] = block;
  std::snprintf(block->file_name, sizeof block->file_name, "%s", doc->merge_file_name);
  const uint8_t field = doc->prefs.merge_field_char;
  const uint8_t record = doc->prefs.merge_record_char;
  block->field_sep[0] = static_cast<char>(field);
  block->record_sep[0] = static_cast<char>(record);
  block->has_header = doc->prefs.merge_has_header;
  // Custom stands unless the pair of separators is found in the table; the first match wins, and
  // its index is the format number.
  block->format = kMergeFormatCustom;
  for (uint16_t i = 0; i < std::size(kMergeFormatTable); ++i) {
    if (kMergeFormatTable[i].field == field && kMergeFormatTable[i].record == record) {
      block->format = i;
      break;
    }
  }
  // In the block this format has two empty separators. MergeDataApply turns such an empty pair
  // back into 0xFF for the preferences.
  if (block->format == kMergeFormatDif) block->field_sep[0] = block->record_sep[0] = 0;
  *out = block;
  return 0;
}

int32_t MergeDataApply(DocWorld* world, MergeData* block) {
  DocRecord* doc = WorldDoc(world);
  if (!doc || !block) return 0;
  auto* home = static_cast<MergeData*>(doc->dialog_blocks[kMergeDataSlot]);
  // A caller may work on a copy; the document's own block is then brought up to date as well.
  if (home && home != block) *home = *block;
  std::snprintf(doc->merge_file_name, sizeof doc->merge_file_name, "%s", block->file_name);
  uint8_t field = static_cast<uint8_t>(block->field_sep[0]);
  uint8_t record = static_cast<uint8_t>(block->record_sep[0]);
  // Only a pair that is empty on both sides is changed; a single empty separator is stored as 0.
  if (field == 0 && record == 0) field = record = 0xFF;
  doc->prefs.merge_field_char = field;
  doc->prefs.merge_record_char = record;
  doc->prefs.merge_has_header = block->has_header;
  return 0;
}

int32_t MergeDataFree(DocWorld* world) {
  DocRecord* doc = WorldDoc(world);
  if (!doc || !doc->dialog_blocks[kMergeDataSlot]) return 0;
  std::free(doc->dialog_blocks[kMergeDataSlot]);
  // The cleared slot lets MergeDataGet succeed again and makes a second free do nothing.
  doc->dialog_blocks[kMergeDataSlot] = nullptr;
  return 0;
}

void MergeDataToDialog(MergeData* block, QmMergeDataDialog* dialog, DocRecord*) {
  // The length is bounded by the field, so the name need not be zero-terminated.
  dialog->name.assign(block->file_name, strnlen(block->file_name, sizeof block->file_name));
  dialog->header = block->has_header ? 1 : 0;
  dialog->format = MergeFormatToList(block->format);
  dialog->field_separator = MergeSeparatorText(block->field_sep);
  dialog->record_separator = MergeSeparatorText(block->record_sep);
  // This source has no separators for the user to choose, so both boxes show a dash.
  if (block->format == kMergeFormatOrganiser) dialog->field_separator = dialog->record_separator = "-";
}

void MergeDataFromDialog(MergeData* block, QmMergeDataDialog* dialog, DocRecord* doc) {
  std::snprintf(block->file_name, sizeof block->file_name, "%s", dialog->name.c_str());
  block->has_header = dialog->header ? 1 : 0;
  block->format = MergeFormatFromList(dialog->format);
  MergeSeparatorFromText(dialog->field_separator, block->field_sep);
  MergeSeparatorFromText(dialog->record_separator, block->record_sep);
  // The organiser choice keeps its own pair, so that the dialog opens on it again.
  if (block->format == kMergeFormatOrganiser) {
    block->field_sep[0] = block->record_sep[0] =
        static_cast<char>(kMergeFormatTable[kMergeFormatOrganiser].field);
    block->field_sep[1] = block->record_sep[1] = 0;
  }
  // Without a document the world is null and nothing is applied; the block keeps the dialog's
  // values all the same.
  MergeDataApply(doc ? doc->world : nullptr, block);
}

// --- Loading ------------------------------------------------------------------------------

void MergeDataBufferFree(uint8_t* data, uint32_t) { std::free(data); }

int32_t MergeReadFile(const char* path, uint8_t** data, uint32_t* length, DocRecord*) {
  std::string bytes;
  const int32_t read = ReadWhole(path, kMergeDataFileMax, &bytes);
  // Passes on 1 or 2 from ReadWhole, so the caller can tell an unreadable file from one that was
  // not opened; lack of memory also counts as 1.
  if (read != 0) return read;
  return StoreData(bytes, data, length) ? 0 : 1;
}

// Turns the table into values ended by a zero byte and records ended by a newline. Labels, when
// present, come first as a record of their own. False means that the header was not accepted or
// that nothing was written.
bool MergeConvertDif(const std::string& file, std::string* out, bool* labels) {
  out->clear();
  *labels = false;
  DifTokens tokens(file);
  std::string topic, numbers, text, after;
  long first = 0, value = 0;
  long per_tuple = 0, tuple_count = 0;
  bool cut = false;
  bool started = false;
  // The header: topic, numbers, string; TABLE first, up to DATA.
  for (;;) {
    if (!tokens.Word(&topic)) return false;
    tokens.Word(&numbers);
    tokens.String(&text, &cut);
    // Just the first topic has to be TABLE; later topics that are not known are read over.
    if (!started && strcasecmp(topic.c_str(), "TABLE") != 0) return false;
    started = true;
    if (cut) return false;
    // Tested after its numbers and string have been read, so the next word is already the first
    // data item.
    if (strcasecmp(topic.c_str(), "DATA") == 0) break;
    TwoNumbers(numbers, &first, &value, &after);
    if (strcasecmp(topic.c_str(), "VECTORS") == 0) {
      per_tuple = value;
    } else if (strcasecmp(topic.c_str(), "TUPLES") == 0) {
      tuple_count = value;
    } else if (strcasecmp(topic.c_str(), "LABEL") == 0) {
      // Labels "Name" and "City" become one header record: Name, 0, City, newline.
      out->append(text);
      out->push_back('\0');
      *labels = true;
    }
  }
  if (*labels) EndRecord(out);
  // The tuples: type and number, then a string.
  bool open = false;
  long in_tuple = 0;
  long tuples = 0;
  // Without a positive TUPLES count the loop runs to EOD or to the end of the text.
  while (tuple_count <= 0 || tuples < tuple_count) {
    if (!tokens.Word(&numbers)) break;
    if (!tokens.String(&text, &cut)) break;
    TwoNumbers(numbers, &first, &value, &after);
    if (first == -1) {
      if (text == "BOT") {
        // A tuple with fewer values than VECTORS says is closed by the next BOT. One that was
        // filled has already been closed and counted below, with open cleared, so it is not ended
        // twice.
        if (open && in_tuple > 0) {
          EndRecord(out);
          ++tuples;
        }
        open = true;
        in_tuple = 0;
      } else if (text == "EOD") {
        break;
      }
      continue;
    }
    // Type 0 is a number and comes from behind the comma; other types take the string. "0,1984"
    // followed by V gives 1984, "1,0" followed by "Paris" gives Paris.
    out->append(first == 0 ? after.substr(0, kMergeValueMax) : text);
    out->push_back('\0');
    ++in_tuple;
    // With VECTORS at 2 the record ends right after its second value, without waiting for the next
    // BOT.
    if (per_tuple > 0 && in_tuple == per_tuple) {
      EndRecord(out);
      open = false;
      in_tuple = 0;
      ++tuples;
    }
    // A string cut off by the end of the text is kept as the last value.
    if (cut) break;
  }
  // Closes a last tuple that neither a BOT nor a full count has ended.
  if (in_tuple > 0) EndRecord(out);
  return !out->empty();
}

int32_t MergeReadDif(const char* path, uint8_t** data, uint32_t* length, DocRecord* doc) {
  std::string file;
  const int32_t read = ReadWhole(path, kMergeDataFileMax, &file);
  if (read == 2) return 2;
  std::string converted;
  bool labels = false;
  if (read != 0 || !MergeConvertDif(file, &converted, &labels)) return 1;
  if (!StoreData(converted, data, length)) return 1;
  // The document is changed only after the conversion has succeeded, so after a failure the caller
  // can still read the file plainly with the separators it had set.
  if (doc) {
    const bool dif_pair = doc->prefs.merge_field_char == 0xFF && doc->prefs.merge_record_char == 0xFF;
    // With the DIF pair in the preferences the user's header setting stands unless labels were
    // found; with other separators the labels alone decide.
    if (!dif_pair) doc->data_has_header = 0;
    if (labels) doc->data_has_header = 1;
    doc->data_field_sep = doc->data_record_sep = 0xFF;
  }
  return 0;
}

bool OrganiserPhoneAt(const std::vector<OrganiserPhone>& phones, OrganiserPhone* out, size_t index) {
  // False past the end serves as the stop condition of the search loop in MergeOrganiserData.
  if (out == nullptr || index >= phones.size()) return false;
  *out = phones[index];
  return true;
}

bool MergeOrganiserData(const char* path, std::string* out) {
  std::vector<OrganiserAddress> addresses;
  // When the organiser file cannot be opened, out keeps its old content.
  if (!OrganiserOpenFile(path, &addresses)) return false;
  out->clear();
  // The field names form the first record, which is why MergeLoadSource sets the header flag for
  // this source.
  for (size_t i = 0; i < std::size(kOrganiserFields); ++i) {
    out->append(kOrganiserFields[i]);
    out->push_back(
        static_cast<char>(i + 1 == std::size(kOrganiserFields) ? kOrganiserRecordEnd : kOrganiserFieldEnd));
  }
  for (const OrganiserAddress& a : addresses) {
    std::string record;
    // The order must follow kOrganiserFields, as a value is tied to its name by position only.
    for (const std::string* value :
         {&a.salutation, &a.full_name, &a.first_name, &a.last_name, &a.company, &a.position, &a.address}) {
      record += *value;
      record.push_back(static_cast<char>(kOrganiserFieldEnd));
    }
    // The first phone of each kind is taken. A kind without a phone still writes its separator, so
    // the columns of every record stay in line.
    for (uint32_t kind = 1; kind <= kOrganiserPhoneKinds; ++kind) {
      OrganiserPhone phone;
      for (size_t i = 0; OrganiserPhoneAt(a.phones, &phone, i); ++i) {
        if (phone.kind != kind) continue;
        record += phone.text;
        break;
      }
      record.push_back(
          static_cast<char>(kind == kOrganiserPhoneKinds ? kOrganiserRecordEnd : kOrganiserFieldEnd));
    }
    // A line break reads as backslash and n.
    for (char& c : record) {
      if (c == '\r')
        c = '\\';
      else if (c == '\n')
        c = 'n';
    }
    out->append(record);
  }
  return true;
}

bool OrganiserFileChosen(DocRecord* doc) {
  AppRecord* app = doc ? doc->app : nullptr;
  if (!app) return false;
  // A path chosen once is kept in the application record and used without asking again.
  if (app->organiser_file[0]) return true;
  kro::ui::CFileDialog dialog(
      TRUE, "pln", nullptr,
      kro::ui::OFN_HIDEREADONLY | kro::ui::OFN_NOCHANGEDIR | kro::ui::OFN_OVERWRITEPROMPT, kOrganiserFilter);
  dialog.m_ofn.lpstrTitle = DialogProgramText(kCatalogueChooseOrganiser);
  // Cancelling stores nothing, so the next call asks again.
  if (dialog.DoModal() != IDOK) return false;
  std::snprintf(app->organiser_file, sizeof app->organiser_file, "%s", dialog.GetPathName().c_str());
  return true;
}

void OrganiserReportUnreadable(DocRecord*) {
  ::MessageBoxA(nullptr, DialogProgramText(kCatalogueOrganiserUnreadable), kOrganiserTitle,
                MB_OK | MB_ICONEXCLAMATION);
}

// Gives 1 when the data is loaded and 0 otherwise. A cancelled organiser choice ends quietly,
// while an unreadable source is reported to the user.
int32_t MergeLoadSource(DocRecord* doc) {
  if (!doc) return 0;
  if (doc->merge_state == kMergeFromOrganiser) {
    if (!OrganiserFileChosen(doc)) return 0;
    std::string data;
    if (!MergeOrganiserData(doc->app->organiser_file, &data)) {
      OrganiserReportUnreadable(doc);
      return 0;
    }
    if (!StoreData(data, &doc->merge_data, &doc->merge_data_length)) return 0;
    doc->data_has_header = 1;
    doc->data_field_sep = kOrganiserFieldEnd;
    doc->data_record_sep = kOrganiserRecordEnd;
    return 1;
  }
  // The preferences are the starting point for a file; MergeReadDif replaces them when the file
  // proves to be a table.
  doc->data_has_header = doc->prefs.merge_has_header;
  doc->data_field_sep = doc->prefs.merge_field_char;
  doc->data_record_sep = doc->prefs.merge_record_char;
  if (!doc->merge_file_name[0]) {
    TextReportError(kErrorMergeData, doc);
    return 0;
  }
  // The first four bytes tell a chunk file (a native document) and a table.
  bool try_dif = true;
  const int fd = ::open(doc->merge_file_name, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    uint8_t head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // The bytes are joined with the first one highest, so the code is the same on every processor.
    // A file of fewer than four bytes gives 0 and is read plainly.
    const uint32_t code =
        n == 4 ? (uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3]) : 0;
    if (code == 0x464F524Du) {  // 'FORM'
      TextReportError(kErrorMergeData, doc);
      return 0;
    }
    // If the file could not be opened, try_dif stays true; both reads below then fail and the
    // error is reported once, at the end.
    try_dif = code == 0x5441424Cu;  // 'TABL'
  }
  if (try_dif && MergeReadDif(doc->merge_file_name, &doc->merge_data, &doc->merge_data_length, doc) == 0)
    return 1;
  // Also reached when a file that starts like a table could not be converted; its bytes are then
  // taken as they are.
  if (MergeReadFile(doc->merge_file_name, &doc->merge_data, &doc->merge_data_length, doc) == 0) return 1;
  TextReportError(kErrorMergeData, doc);
  return 0;
}

}  // namespace scrivane
