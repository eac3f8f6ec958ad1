/*
 * Tests the Mail Merge command from the dialog to the data that printing receives. Each test
 * queues a scripted user with Run or Shown, which then call MailMergeRun; Run accepts the dialog
 * and returns the bytes seen by the print callback, Shown cancels and returns what the controls
 * displayed. Error codes, prompts and file dialogs are caught by the fixture, so failures can be
 * checked as well as results.
 */
#include "wordproc/dialogs/merge_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_record.h"
#include "wordproc/dialogs/merge_data_dialog.h"
#include "wordproc/dialogs/merge_fields.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/dialogs/testing/organiser_writer.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
namespace file_dialog_script = kro::ui::file_dialog_script;
namespace prompt_script = kro::win::prompt_script;

// The report_error callback captures nothing, so it reaches the running test's error list through
// this pointer.
std::vector<int32_t>* g_errors = nullptr;

class MergeDataTest : public DialogsTest {
 protected:
  // Puts in the settings the tests start from, tab and line feed with a header record, and
  // replaces only report_error in a copy of the current text services.
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    record->app = &app_;
    // A new document's merge settings.
    record->prefs.merge_field_char = '\t';
    record->prefs.merge_record_char = '\n';
    record->prefs.merge_has_header = 1;
    saved_ = TextGetServices();
    TextServices services = saved_;
    services.report_error = [](int32_t code, DocRecord*) { g_errors->push_back(code); };
    g_errors = &errors;
    TextSetServices(&services);
    prompt_script::Reset();
    file_dialog_script::Reset();
  }
  void TearDown() override {
    // The services go back before g_errors is cleared, since the test callback writes through that
    // pointer.
    TextSetServices(&saved_);
    g_errors = nullptr;
    dialog_script::Reset();
    file_dialog_script::Reset();
    prompt_script::Reset();
    if (record) {
      MergeDataFree(world);
      MergeDataBufferFree(record->merge_data, record->merge_data_length);
      record->merge_data = nullptr;
      // app_ is a member of this fixture, so the record lets go of it before the base class takes
      // the record down.
      record->app = nullptr;
    }
    DialogsTest::TearDown();
  }
  // Binary mode keeps CR and LF bytes as given. The stream is a temporary and is closed at the end
  // of its statement, so the file is complete when the path is returned.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Runs the Mail Merge command with the user's steps in the dialog; the
  // merge data as printing saw it, or "(not printed)".
  std::string Run(const std::function<void(CDialog*)>& user) {
    // The script must be queued before MailMergeRun, which does not return until the dialog has
    // been answered.
    dialog_script::Push([&](CDialog* d) {
      user(d);
      d->GetDlgItem(IDOK)->UserClick();
    });
    // Stays as the result when the source does not load, because the print callback is then not
    // called.
    printed_ = "(not printed)";
    MailMergeRun(
        record,
        [](void* self) {
          auto* t = static_cast<MergeDataTest*>(self);
          EXPECT_NE(t->record->merge_state, kMergeOff);
          // Copies the bytes, as MailMergeRun frees the buffer as soon as the callback returns.
          t->printed_.assign(reinterpret_cast<const char*>(t->record->merge_data),
                             t->record->merge_data_length);
        },
        this);
    EXPECT_EQ(record->merge_state, kMergeOff);
    EXPECT_EQ(record->merge_data, nullptr);
    return printed_;
  }
  // What the dialog shows when opened: format index and both separators.
  std::vector<std::string> Shown() {
    // The fourth string is the header box and the fifth whether the name box is enabled, so the
    // organiser format reads "1", "-", "-", "1", "0". Cancelling leaves the settings as they were,
    // since only OK copies the dialog back.
    std::vector<std::string> shown;
    dialog_script::Push([&](CDialog* d) {
      shown = {std::to_string(d->GetDlgItem(kMergeFormat)->GetCurSel()),
               d->GetDlgItemText(kMergeFieldSeparator), d->GetDlgItemText(kMergeRecordSeparator),
               std::to_string(d->IsDlgButtonChecked(kMergeHeader)),
               std::to_string(d->GetDlgItem(kMergeName)->IsWindowEnabled())};
      d->GetDlgItem(IDCANCEL)->UserClick();
    });
    MailMergeRun(record, nullptr, nullptr);
    return shown;
  }

  AppRecord app_{};
  TextServices saved_{};
  std::vector<int32_t> errors;
  std::string printed_;
  kro::win::testing::TempDir dir_;
};

TEST_F(MergeDataTest, FormatsBothWays) {
  EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "Tab", "Line Feed", "1", "1"}));
  struct Case {
    int format;
    std::vector<std::string> shown;
    uint8_t field, rec;
  };
  // The first number is the position in the list, not the stored format: 1 is the organiser and 2
  // is CSV. Each choice has to reach the preferences as its byte pair and be shown again on
  // reopening.
  const Case cases[] = {
      {2, {"2", "Comma", "Line Feed", "1", "1"}, ',', '\n'},
      {3, {"3", "", "", "1", "1"}, 0xFF, 0xFF},
      {1, {"1", "-", "-", "1", "0"}, 0xFE, 0xFE},
      {0, {"0", "Tab", "Line Feed", "1", "1"}, '\t', '\n'},
  };
  const std::string path = File("d.txt", "a\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Run's result is not looked at: "a\n" is no Data Interchange table, and only the settings
    // matter here.
    Run([&](CDialog* d) {
      d->GetDlgItem(kMergeName)->UserType(path);
      d->GetDlgItem(kMergeFormat)->UserSelect(c.format);
    });
    EXPECT_EQ(record->prefs.merge_field_char, c.field);
    EXPECT_EQ(record->prefs.merge_record_char, c.rec);
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST_F(MergeDataTest, TypedSeparatorsMakeTheFormatCustom) {
  const std::string path = File("d.txt", "a;b|c;d|");
  // Names are matched exactly. "Tab" becomes the tab character, but "tab" stays text, of which the
  // first byte, 't', is stored. No row of kMergeFormatTable has that pair, hence position 4,
  // Custom.
  Run([&](CDialog* d) {
    d->GetDlgItem(kMergeName)->UserType(path);
    d->GetDlgItem(kMergeFieldSeparator)->UserType("Tab");
    d->GetDlgItem(kMergeRecordSeparator)->UserType("tab");
  });
  EXPECT_EQ(record->prefs.merge_field_char, '\t');
  EXPECT_EQ(record->prefs.merge_record_char, 't');
  EXPECT_EQ(Shown()[0], "4");
}

TEST_F(MergeDataTest, CsvKeepsItsQuotes) {
  const std::string path = File("d.csv", "Name,Town\n\"Smith, Ann\",Leeds\n");
  EXPECT_EQ(Run([&](CDialog* d) {
              d->GetDlgItem(kMergeName)->UserType(path);
              d->GetDlgItem(kMergeFormat)->UserSelect(2);
            }),
            "Name,Town\n\"Smith, Ann\",Leeds\n");
  // Read as printing reads it: the inner comma splits.
  std::string data = "Name,Town\n\"Smith, Ann\",Leeds\n";
  // Only borrowed from the local string; it has to be set to null again before TearDown, which
  // frees whatever merge_data points to.
  record->merge_data = reinterpret_cast<uint8_t*>(data.data());
  record->merge_data_length = static_cast<uint32_t>(data.size());
  record->merge_record = 1;
  char value[256];
  // Quotes do not protect a comma: the record splits into "Smith, then  Ann" and then Leeds, and
  // Town, the second column, gets the middle piece with its leading space and closing quote.
  MergeFieldValue(MergeFindRecord(record), "\xABTown\xBB", value, record);
  EXPECT_STREQ(value, " Ann\"");
  record->merge_data = nullptr;
}

TEST_F(MergeDataTest, DataInterchangeFormat) {
  const std::string dif =
      "TABLE\n0,1\n\"EXCEL\"\nVECTORS\n0,3\n\"\"\nTUPLES\n0,2\n\"\"\nLABEL\n1,0\n\"Name\"\nLABEL\n2,"
      "0\n\"Town\"\n"
      "LABEL\n3,0\n\"Age\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n\"Ann "
      "Lee\"\n1,0\n\"Leeds\"\n0,42\nV\n-1,0\nBOT\n1,0\n"
      "\"Bob\"\n1,0\n\"\"\n0,7\nV\n-1,0\nEOD\n";
  const std::string path = File("d.dif", dif);
  // Converted fields are parted by zero bytes and records end in a line feed, so the expected
  // string needs its length: 14 bytes of labels, 17 for Ann Lee and 7 for Bob make 38. The literal
  // is split before 42 and 7 because digits after \0 would join the octal escape.
  EXPECT_EQ(Run([&](CDialog* d) {
              d->GetDlgItem(kMergeName)->UserType(path);
              d->GetDlgItem(kMergeFormat)->UserSelect(3);
            }),
            std::string("Name\0Town\0Age\nAnn Lee\0Leeds\0"
                        "42\nBob\0\0"
                        "7\n",
                        38));
  // Not a table, a string running to the end: nothing or what was read.
  std::string out;
  bool labels = false;
  EXPECT_FALSE(MergeConvertDif("VECTORS\n0,3\n\"\"\n", &out, &labels));
  // Neither the closing quote nor the EOD is there, yet the open record is finished: six
  // characters and a line feed make 7 bytes.
  EXPECT_TRUE(MergeConvertDif("TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n\"run on", &out, &labels));
  EXPECT_EQ(out, std::string("run on\n", 7));
}

TEST_F(MergeDataTest, OrganiserAddresses) {
  const std::string file = OrganiserArchive([](ArchiveWriter& w) {
    WriteAddress(w, {{{2, "Ann"}, {3, "Bell"}, {6, "1 Road\r\nLeeds"}, {129, "0113"}}, 1, 0, ""});
  });
  std::snprintf(app_.organiser_file, sizeof app_.organiser_file, "%s", File("o.pln", file).c_str());
  const std::string data = Run([](CDialog* d) { d->GetDlgItem(kMergeFormat)->UserSelect(1); });
  // The slice begins after the first \x02, which ends the header record. Empty fields keep their
  // \x01 so that later columns stay in place, and the CR LF in the address becomes a backslash and
  // an n.
  EXPECT_EQ(data.substr(data.find('\x02') + 1),
            "\x01"
            "Ann Bell\x01"
            "Ann\x01"
            "Bell\x01\x01\x01"
            "1 Road\\nLeeds\x01"
            "0113\x01\x01\x01\x01\x01\x02");
  // Reopening shows the organiser choice.
  EXPECT_EQ(Shown()[0], "1");
}

TEST_F(MergeDataTest, TheMergeStateIsClearedOnEveryPath) {
  // No file name; a native document; a missing file; no organiser file chosen;
  // an unreadable organiser file.
  const std::string chunk = File("doc.qmd", "FORMxxxx");
  const std::string bad = File("bad.pln", "\x05\x00zzzzz");
  struct Case {
    std::string name;
    int format;
    std::string organiser;
    int32_t error;
    size_t prompts;
  };
  // A file source that fails reports code 25 and shows no prompt. A cancelled organiser choice is
  // silent, and an unreadable organiser file shows one prompt without an error code.
  const Case cases[] = {{"", 0, "", 25, 0},
                        {chunk, 0, "", 25, 0},
                        {dir_.path() + "/missing.txt", 0, "", 25, 0},
                        {"", 1, "", 0, 0},
                        {"", 1, bad, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + c.organiser);
    errors.clear();
    prompt_script::Reset();
    // Answers the file dialog that opens when the organiser path is empty. The other cases leave
    // it unused, so the Reset at the end of the loop drops it.
    file_dialog_script::PushCancel();
    std::snprintf(app_.organiser_file, sizeof app_.organiser_file, "%s", c.organiser.c_str());
    EXPECT_EQ(Run([&](CDialog* d) {
                d->GetDlgItem(kMergeFormat)->UserSelect(c.format);
                // Choosing the organiser format disables the name box, so nothing is typed there
                // in those cases.
                if (c.format != 1) d->GetDlgItem(kMergeName)->UserType(c.name);
              }),
              "(not printed)");
    EXPECT_EQ(errors, c.error ? std::vector<int32_t>{c.error} : std::vector<int32_t>{});
    EXPECT_EQ(prompt_script::Shown().size(), c.prompts);
    file_dialog_script::Reset();
  }
}

}  // namespace
}  // namespace scrivane::testing
