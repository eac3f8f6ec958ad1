/*
 * Runs mail merge over small data texts held in memory: fields found by header name or number,
 * conditions, skip blocks, stories in several frames, and the ends of the data. Most tests build a
 * story with codes, hand the record a data text and let Print scan the story for one record and
 * restore it. The two tests with several frames go through MergePrintBegin and MergePrintEnd
 * instead, and the last test calls MergeFindRecord and MergeFieldValue directly. A scanned story
 * holds code and value side by side between marker bytes, so expectations on it first drop the
 * codes.
 */
#include "wordproc/dialogs/merge_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wordproc/app/doc_world.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

// « and » around a name.
std::string Code(const std::string& name) { return "\xAB" + name + "\xBB"; }

// A paragraph as printed: substituted codes show their values only.
std::string AsPrinted(const std::string& para) {
  std::string s;
  // A substituted field reads open byte, code, value byte, value, close byte. With Name and Ann in
  // it, the flag is set over Name and cleared before Ann, so only Ann is copied. A code that was
  // not substituted keeps its « and », which are not these markers, and passes through whole.
  bool kept = false;
  for (char c : para) {
    const auto b = static_cast<uint8_t>(c);
    if (b == kMergeFieldOpen)
      kept = true;
    else if (b == kMergeFieldValue)
      kept = false;
    else if (b != kMergeFieldClose && !kept)
      s += c;
  }
  return s;
}

class MergeFieldsTest : public DialogsTest {
 protected:
  // The record only borrows the bytes of data_, so pointer and length are cleared before the base
  // teardown runs and cannot outlive the string.
  void TearDown() override {
    record->merge_data = nullptr;
    record->merge_data_length = 0;
    DialogsTest::TearDown();
  }
  // The text is copied first and the pointer taken from the copy, because the argument may be a
  // temporary. Each call replaces data_, so the pointer has to be set anew every time.
  void Data(const std::string& data, bool header, uint8_t field = '\t', uint8_t rec = '\n') {
    data_ = data;
    record->merge_data = reinterpret_cast<uint8_t*>(data_.data());
    record->merge_data_length = static_cast<uint32_t>(data_.size());
    record->data_has_header = header ? 1 : 0;
    record->data_field_sep = field;
    record->data_record_sep = rec;
  }
  // The paragraphs as printed for record n (0: none), then the codes are
  // restored and must read as before.
  std::vector<std::string> Print(int32_t n) {
    const std::vector<std::string> before = Texts();
    // The scan may itself change merge_record, so a test can read it after Print to see which
    // record the merge reached.
    record->merge_record = n;
    MergeScanStory(MergeFindRecord(record), story);
    std::vector<std::string> shown;
    // The values have to be read before the restore, which puts the codes back in their place.
    for (const std::string& p : Texts()) shown.push_back(AsPrinted(p));
    MergeRestoreFields(story);
    EXPECT_EQ(Texts(), before);
    return shown;
  }
  std::string data_;
};

// With a header, record 1 is Ann and record 2 is Bob. Without one the line of names counts as
// record 1, and Ann becomes record 2.
const char kTowns[] = "Name\tTown\nAnn\tLeeds\nBob\tYork\n";

// Names match without regard to case: the code says town, the column Town. FIELD1 and FELD1 both
// mean the first column, while FIELD3 lies past the two columns and FIELD0 matches none, so both
// print as nothing.
TEST_F(MergeFieldsTest, FieldsByHeaderAndByNumber) {
  Build({Code("Name") + " lives in " + Code("town")});
  Data(kTowns, true);
  EXPECT_EQ(Print(1), std::vector<std::string>{"Ann lives in Leeds"});
  EXPECT_EQ(Print(2), std::vector<std::string>{"Bob lives in York"});
  EXPECT_EQ(Print(3), std::vector<std::string>{" lives in "});
  Fresh();
  Build({Code("FIELD1") + "," + Code("FELD1") + "," + Code("FIELD3") + "," + Code("FIELD0") + "," +
         Code(":IF FIELD0 = ??")});
  Data(kTowns, false);
  EXPECT_EQ(Print(2), std::vector<std::string>{"Ann,Ann,,,"});
}

TEST_F(MergeFieldsTest, LineEndsUnderEitherSeparator) {
  Build({Code("FIELD1") + "-" + Code("FIELD2") + "."});
  // Lines end in two bytes, but the record separator is only one of them. The other must not stick
  // to Leeds at the end of one record or to Bob at the start of the next.
  const std::string crlf = "Ann\tLeeds\r\nBob\tYork\r\n";
  for (uint8_t rec : {uint8_t{'\n'}, uint8_t{'\r'}}) {
    SCOPED_TRACE(rec);
    Data(crlf, false, '\t', rec);
    EXPECT_EQ(Print(1), std::vector<std::string>{"Ann-Leeds."});
    EXPECT_EQ(Print(2), std::vector<std::string>{"Bob-York."});
    EXPECT_EQ(Print(3), std::vector<std::string>{"-."});
  }
}

TEST_F(MergeFieldsTest, ValuesAreCutAndMended) {
  Build({Code("FIELD1") + "|" + Code("FIELD2")});
  // The 300 letters are cut to 253. In the second column 0x83 and 0x01 each become a space, while
  // the backslash, the n and 0xB6 stay. The literal is split after \x83 because the B would
  // otherwise be read as another hex digit.
  Data(std::string(300, 'v') +
           "\tA\x83"
           "B\x01\\n\xB6\n",
       false);
  const std::vector<std::string> shown = Print(1);
  EXPECT_EQ(shown[0], std::string(253, 'v') + "|A B \\n\xB6");
}

TEST_F(MergeFieldsTest, Conditions) {
  const std::string data = "Name\tTown\tAmount\nAnn\tLeeds\t10\nBob\tYork\t10\nCy\tYork\t5\nDi\tHull\t9\n";
  struct Case {
    std::string condition;
    int32_t record;
    std::string printed;
    // The value of merge_record after the scan: higher when NEXT took effect, -1 when the records
    // ran out.
    int32_t record_after;
  };
  // NEXT repeats until its condition fails. From record 2, Bob and Cy are both in York, so the
  // scan goes on twice and prints Di, record 4. Values compare without regard to case, so "york"
  // stops the third case at Bob. Amounts compare as text: "10" sorts before "9", so > "9" fails
  // for Ann, and "5" sorts after "10", so =< "10" passes Ann and Bob and stops at Cy.
  const Case cases[] = {
      {Code(":IF \"Town\" = \"York\" NEXT"), 2, "Di", 4},
      {Code(":IF \"Town\" = \"York\" NEXT"), 1, "Ann", 1},
      {Code(":WENN  \"town\"<>\"york\"  N\xC4"
            "CHSTER"),
       1, "Bob", 2},
      {Code(":IF Town = York NEXT"), 1, "Ann", 1},
      {Code(":IF \"Amount\" > \"9\" NEXT"), 1, "Ann", 1},
      {Code(":IF \"Amount\" =< \"10\" NEXT"), 1, "Cy", 3},
      // Past the last record before any field: the codes stand as they were.
      {Code(":IF \"Town\" = \"Hull\" NEXT"), 4, Code(":IF \"Town\" = \"Hull\" NEXT") + Code("Name"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    Fresh();
    Build({c.condition + Code("Name")});
    Data(data, true);
    EXPECT_EQ(Print(c.record), std::vector<std::string>{c.printed});
    EXPECT_EQ(record->merge_record, c.record_after);
  }
}

// STOP acts only when the record meets the condition. Ann is in Leeds, so her name prints and the
// state stays; Bob is in York, so the merge ends with record -1.
TEST_F(MergeFieldsTest, StopBeforeAnyFieldEndsTheMerge) {
  Build({Code(":IF \"Town\" = \"York\" STOP") + Code("Name")});
  Data(kTowns, true);
  record->merge_state = kMergeFromFile;
  EXPECT_EQ(Print(1), std::vector<std::string>{"Ann"});
  EXPECT_EQ(record->merge_state, kMergeFromFile);
  record->merge_record = 2;
  MergeScanStory(MergeFindRecord(record), story);
  EXPECT_EQ(record->merge_state, kMergeStopped);
  EXPECT_EQ(record->merge_record, -1);
  // This scan did not go through Print, so the codes are put back here.
  MergeRestoreFields(story);
}

// Inside the block values move up into the place of an empty one, while plain text stays in its
// paragraph. Ann has no company, so her street lands before Ltd, her town takes the street's line
// and the last line is left empty. Bob has all four values and nothing moves.
TEST_F(MergeFieldsTest, SkipBlocksCloseUpBlankLines) {
  const std::string data = "Name\tCompany\tStreet\tTown\nAnn\t\t1 Road\tLeeds\nBob\tBig\t2 Lane\tYork\n";
  Build({Code(":SKIP") + Code("Name"), Code("Company") + " Ltd", Code("Street"),
         Code("Town") + Code(":ENDSKIP")});
  Data(data, true);
  EXPECT_EQ(Print(1), (std::vector<std::string>{"Ann", "1 Road Ltd", "Leeds", ""}));
  EXPECT_EQ(Print(2), (std::vector<std::string>{"Bob", "Big Ltd", "2 Lane", "York"}));
}

TEST_F(MergeFieldsTest, PrintingScansHeadersThenFramesTopDown) {
  // The fixture's frame lies below a second one; the second's «:NEXT»
  // moves the first on to the next record.
  Build({Code("Town")});
  TextStory* lower = story;
  Object* upper_frame = NewFrame(FrameGeometry{72000, 20000, 504000, 40000});
  ASSERT_NE(upper_frame, nullptr);
  TextStory* upper = FrameStory(upper_frame);
  upper->current_frame = upper_frame;
  ASSERT_EQ(StoryBuild(upper, upper_frame, Paras({Code("Name") + Code(":NEXT")})), 0);
  Object* header = DocFindFrame(world, 13);
  ASSERT_NE(header, nullptr);
  TextStory* head = FrameStory(header);
  ASSERT_EQ(StoryBuild(head, header, Paras({Code("Name")})), 0);
  Data(kTowns, true);
  record->merge_state = kMergeFromFile;
  // MergePrintBegin moves to the next record before it scans, so starting from 0 prints record 1.
  record->merge_record = 0;
  // Joins the paragraphs of a story without breaks and leaves out the codes as AsPrinted does.
  auto shown = [](TextStory* s) {
    std::string out;
    bool kept = false;
    for (SListNode* p = SListFirst(&s->paras); p; p = SListNext(p))
      for (char c : ParaText(ParaOf(p))) {
        const auto b = static_cast<uint8_t>(c);
        if (b == kMergeFieldOpen)
          kept = true;
        else if (b == kMergeFieldValue)
          kept = false;
        else if (b != kMergeFieldClose && !kept)
          out += c;
      }
    return out;
  };
  ASSERT_EQ(MergePrintBegin(1, record), 1);
  // Header and upper frame both read record 1. The NEXT after the upper frame's name then moves to
  // record 2, so the lower frame shows Bob's town.
  EXPECT_EQ(shown(head), "Ann");
  EXPECT_EQ(shown(upper), "Ann");
  EXPECT_EQ(shown(lower), "York");
  // Ending restores the codes but not the record number: it stays at 2, so the next begin asks for
  // record 3.
  MergePrintEnd(1, record);
  EXPECT_EQ(ParaText(FirstPara(lower)), Code("Town"));
  EXPECT_EQ(ParaText(FirstPara(upper)), Code("Name") + Code(":NEXT"));
  // Record 3 does not exist: the merge is over.
  EXPECT_EQ(MergePrintBegin(1, record), 0);
}

TEST_F(MergeFieldsTest, LinkedFramesScanTheirStoryOnce) {
  // Frames top down: the first of a chain holding «Name»«:NEXT», the
  // fixture's frame, then the chain's second frame below it. The chain's
  // story is scanned once, so its «:NEXT» moves the merge on once.
  Build({Code("Town")});
  Object* first = NewFrame(FrameGeometry{72000, 20000, 504000, 40000});
  Object* second = NewFrame(FrameGeometry{72000, 500000, 504000, 40000});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Links the second frame to the first; from here on both must give the same story, which is
  // checked before it is built.
  ASSERT_EQ(SendFrame(first, KROMsgText, second, 0), 0);
  TextStory* chain = FrameStory(first);
  ASSERT_EQ(FrameStory(second), chain);
  chain->current_frame = first;
  ASSERT_EQ(StoryBuild(chain, first, Paras({Code("Name") + Code(":NEXT")})), 0);
  // The third record gives a second NEXT somewhere to go, so that a repeated scan would show in
  // the record number.
  Data("Name\tTown\nAnn\tLeeds\nBob\tYork\nCy\tHull\n", true);
  record->merge_state = kMergeFromFile;
  record->merge_record = 0;
  ASSERT_EQ(MergePrintBegin(1, record), 1);
  // Begin takes record 1 and one NEXT makes it 2. A second scan of the chain would come after the
  // fixture's frame and leave 3, with York printed all the same, so this number is the check that
  // counts.
  EXPECT_EQ(record->merge_record, 2) << "one «:NEXT»";
  EXPECT_EQ(AsPrinted(ParaText(FirstPara(chain))), "Ann");
  EXPECT_EQ(AsPrinted(ParaText(FirstPara(story))), "York");
  MergePrintEnd(1, record);
  EXPECT_EQ(ParaText(FirstPara(chain)), Code("Name") + Code(":NEXT"));
  EXPECT_EQ(ParaText(FirstPara(story)), Code("Town"));
}

TEST_F(MergeFieldsTest, RecordsAndDataEnds) {
  Data("h\nAnn\n\0Bob\n", true);
  record->merge_record = 1;
  EXPECT_NE(MergeFindRecord(record), nullptr);
  record->merge_record = 2;  // a NUL where a record starts ends the data
  EXPECT_EQ(MergeFindRecord(record), nullptr);
  // Records count from 1, so 0 finds nothing.
  record->merge_record = 0;
  EXPECT_EQ(MergeFindRecord(record), nullptr);
  // The Data Interchange Format's pair: NUL and line feed.
  Data(std::string("a\0b\nc\0d\n", 8), false, 0xFF, 0xFF);
  // The explicit length of 8 keeps the NULs in the text. NUL parts the fields and line feed the
  // records here, so record 2 holds c and d, and FIELD2 is d.
  record->merge_record = 2;
  char value[256];
  MergeFieldValue(MergeFindRecord(record),
                  "\xAB"
                  "FIELD2\xBB",
                  value, record);
  EXPECT_STREQ(value, "d");
  // Past field 20 nothing is found.
  std::string wide;
  // Each column holds its own number, so a value tells which column was read. Column 21 exists in
  // the data and must still come back empty.
  for (int i = 1; i <= 22; ++i) wide += std::to_string(i) + "\t";
  Data(wide + "\n", false);
  record->merge_record = 1;
  MergeFieldValue(MergeFindRecord(record),
                  "\xAB"
                  "FIELD20\xBB",
                  value, record);
  EXPECT_STREQ(value, "20");
  MergeFieldValue(MergeFindRecord(record),
                  "\xAB"
                  "FIELD21\xBB",
                  value, record);
  EXPECT_STREQ(value, "");
}

}  // namespace
}  // namespace scrivane::testing
