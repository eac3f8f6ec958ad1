/*
 * Checks which composite records the rich-text notation turns into, and which values are refused.
 * Encode parses a JSON text, passes it to RichTextFromJson and cuts the bytes it returns into
 * Record entries. The encoding tests first compare the sequence of signatures, then pick records
 * by index and read numbers at fixed offsets in their bodies, so a change in record order shifts
 * the indexes used further down. The last two tests cover refusals, first from RichTextFromJson
 * directly and then through ParseDesignFixture.
 */
#include "platform/cairn/design_richtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cairn/design_elements.h"
#include "platform/cairn/kv_composite.h"

namespace kvapi {
namespace {

// One record after cutting: the body leaves out the 6-byte head and the pad byte, so offsets in
// the tests count from the first byte after the head.
struct Record {
  uint16_t signature;
  std::string body;
};

// Reads two bytes, low byte first. The casts to uint8_t keep bytes from 0x80 up from being
// sign-extended into the high half. The caller must make sure that at + 1 lies inside the string.
uint16_t Rd16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t Rd32(const std::string& s, size_t at) { return Rd16(s, at) | uint32_t{Rd16(s, at + 2)} << 16; }

// The records of a notation text; fails the test when it is refused.
std::vector<Record> Encode(const std::string& json) {
  JsonValue value;
  std::string error, bytes;
  EXPECT_TRUE(JsonParse(json, &value, &error)) << error;
  EXPECT_TRUE(RichTextFromJson(value, &bytes, &error)) << error;
  std::vector<Record> out;
  for (size_t at = 0; at + 6 <= bytes.size();) {
    const uint32_t length = Rd32(bytes, at + 2);
    EXPECT_GE(length, 6u);
    EXPECT_LE(at + length, bytes.size());
    // The EXPECT lines above record a failure but do not stop, so this break is what keeps a bad
    // length from making substr wrap or the loop stand still on a length of 0.
    if (length < 6 || at + length > bytes.size()) break;
    out.push_back({Rd16(bytes, at), bytes.substr(at + 6, length - 6)});
    // The length field leaves out the pad byte: a record of length 11 takes 12 bytes. If the last
    // odd record lacks its pad, the position ends one past the size, which the next check reports.
    at += length + (length & 1);
    if (at > bytes.size()) ADD_FAILURE() << "a pad byte is missing";
  }
  return out;
}

std::vector<uint16_t> Signatures(const std::vector<Record>& records) {
  std::vector<uint16_t> out;
  for (const auto& r : records) out.push_back(r.signature);
  return out;
}

TEST(DesignRichTextTest, ParagraphsNameSharedDefinitionsAndCarryRunsFieldsAndBreaks) {
  const auto records = Encode(R"({"richtext": [
      {"align": "centre", "after": 1, "text": "Schedule", "bold": true, "size": 14},
      ["Starting page: ", {"field": "StartingURL"}, {"break": true}, {"text": "done", "colour": 2}],
      {"field": "Enabled", "columns": 2},
      "plain again"]})");
  // Both definitions come before the first paragraph. Four paragraphs need only two of them,
  // because the last three have the same default layout.
  EXPECT_EQ(Signatures(records),
            (std::vector<uint16_t>{kSigParagraphDef, kSigParagraphDef, kSigParagraph, kSigText, kSigParagraph,
                                   kSigText, kSigField, kSigLineBreak, kSigText, kSigParagraph,
                                   kSigFieldLayout, kSigField, kSigParagraph, kSigText}));
  // The centred heading's definition: id 1, centre, one line after.
  EXPECT_EQ(Rd16(records[0].body, 0), 1);
  EXPECT_EQ(Rd16(records[0].body, 2), 3);
  EXPECT_EQ(Rd16(records[0].body, 8), 1);
  // Paragraphs name their definitions; the plain ones share id 2.
  EXPECT_EQ(Rd16(records[2].body, 0), 1);
  EXPECT_EQ(Rd16(records[4].body, 0), 2);
  EXPECT_EQ(Rd16(records[12].body, 0), 2);
  // Fonts: face 1, bold, 14 points; plain; colour 2.
  EXPECT_EQ(Rd32(records[3].body, 0), 1u << 24 | 1u << 16 | 14u);
  EXPECT_EQ(records[3].body.substr(4), "Schedule");
  EXPECT_EQ(Rd32(records[5].body, 0), kPlainFont);
  // The run gives no size, so the expected low byte is the default of 10 points. Colour sits in
  // the second byte, style bits in the third and the face in the top one.
  EXPECT_EQ(Rd32(records[8].body, 0), 1u << 24 | 2u << 8 | 10u);
  EXPECT_EQ(records[6].body, "StartingURL");
  uint32_t layout = 0;
  ASSERT_TRUE(ReadFieldLayout(records[10].body.data(), 4, &layout));
  // Three bits starting at bit 25 hold the column count less one, so 1 to 8 fits: two columns are
  // stored as 1.
  EXPECT_EQ(((layout >> 25) & 7) + 1, 2u);
}

TEST(DesignRichTextTest, TablesOpenEveryCellWithAParagraphAndKeepHideWhenFormulas) {
  const auto records = Encode(R"({"richtext": [
      {"table": [[{"cell": ["Title"], "colour": 2, "width": 2880}, {"field": "Title"}],
                 [{"cell": [], "span": 2}]], "border": true, "margin": 45},
      {"hideWhen": "IsCairn != \"Y\"", "text": "Replication"}]})");
  // The formula follows the definitions and precedes the table, although the paragraph that uses
  // it comes last. The third cell has no content but still gets a paragraph record.
  EXPECT_EQ(
      Signatures(records),
      (std::vector<uint16_t>{kSigParagraphDef, kSigParagraphDef, kSigFormula, kSigTableBegin, kSigCellBegin,
                             kSigParagraph, kSigText, kSigCellBegin, kSigParagraph, kSigField, kSigCellBegin,
                             kSigParagraph, kSigTableEnd, kSigParagraph, kSigText}));
  CdTable table;
  ASSERT_TRUE(ReadTable(records[3].body.data(), static_cast<uint32_t>(records[3].body.size()), &table));
  EXPECT_EQ(table.left_margin + table.right_margin, 90);
  // The fixture gives no "fit" member, so this also pins down the default: the table fits the
  // window.
  EXPECT_EQ(table.flags, kTableFitsWindow);
  CdCell first, second, wide;
  ASSERT_TRUE(ReadCell(records[4].body.data(), static_cast<uint32_t>(records[4].body.size()), &first));
  ASSERT_TRUE(ReadCell(records[7].body.data(), static_cast<uint32_t>(records[7].body.size()), &second));
  ASSERT_TRUE(ReadCell(records[10].body.data(), static_cast<uint32_t>(records[10].body.size()), &wide));
  // The border is set on the table but shows up as a flag of the cell, while the background flag
  // comes from the cell's own colour.
  EXPECT_EQ(first.flags, kCellBorder | kCellBackground);
  EXPECT_EQ(first.colour, 2);
  EXPECT_EQ(first.right - first.left, 2880);
  EXPECT_EQ(second.row, 0);
  EXPECT_EQ(wide.row, 1);
  EXPECT_EQ(wide.column_span, 2);
  // The formula belongs to the definition with the hide-when flag.
  EXPECT_EQ(Rd16(records[1].body, 4) & 0x800, 0x800);
  // A formula body starts with the two-byte id of the definition it belongs to; the formula's text
  // follows from offset 2.
  EXPECT_EQ(Rd16(records[2].body, 0), Rd16(records[1].body, 0));
  EXPECT_EQ(records[2].body.substr(2), "IsCairn != \"Y\"");
}

TEST(DesignRichTextTest, ValuesOutsideTheNotationAreRefusedWithAReason) {
  // The reason is only a piece of the expected message, so wording may change around it as long as
  // that word stays.
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"({"richtext": "text"})", "list"},
      {R"({"richtext": [null]})", "paragraph"},
      {R"({"richtext": [{"align": "middle"}]})", "alignment"},
      {R"({"richtext": [{"list": "stars"}]})", "list"},
      {R"({"richtext": [[{"field": ""}]]})", "field"},
      {R"({"richtext": [[{"field": "A", "columns": 9}]]})", "columns"},
      {R"({"richtext": [[{"text": "x", "size": 300}]]})", "size"},
      {R"({"richtext": [[{"bold": true}]]})", "run"},
      {R"({"richtext": [{"table": []}]})", "table"},
      {R"({"richtext": [{"table": [[{"table": [["x"]]}]]}]})", "table cannot hold"},
      {R"({"richtext": [{"table": [[{"cell": "x"}]]}]})", "cell"},
      {R"({"text": "no richtext member"})", "richtext"},
  };
  for (const auto& c : cases) {
    JsonValue value;
    // The output starts with old content so that the emptiness check below proves a refusal clears
    // it, not merely that nothing was added.
    std::string error, bytes = "old";
    ASSERT_TRUE(JsonParse(c.json, &value, &error)) << c.json;
    EXPECT_FALSE(RichTextFromJson(value, &bytes, &error)) << c.json;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    EXPECT_TRUE(bytes.empty()) << c.json;
  }
}

TEST(DesignRichTextTest, AFixtureWithADamagedFormBodyIsRefusedNamingTheItem) {
  DesignFixture fixture;
  std::string error;
  EXPECT_FALSE(ParseDesignFixture(
      R"({"forms": [{"name": "Schedule", "items": {"$Body": {"richtext": [{"align": "up"}]}}}]})", &fixture,
      &error));
  // The message must name the item, since the author of a fixture with many forms could not find
  // the bad value from the layout error alone.
  EXPECT_NE(error.find("$Body"), std::string::npos) << error;
  EXPECT_TRUE(ParseDesignFixture(
      R"({"forms": [{"name": "Schedule", "items": {"$Body": {"richtext": ["Title: ", [{"field": "Title"}]]}}}]})",
      &fixture, &error))
      << error;
  ASSERT_EQ(fixture.forms.size(), 1u);
}

}  // namespace
}  // namespace kvapi
