// The JSON reader and the design fixture reader built on it.
#include "platform/cairn/kv_json.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cairn/design_elements.h"

namespace kvapi {
namespace {

TEST(JsonTest, ReadsValuesEscapesAndNesting) {
  JsonValue v;
  std::string error;
  // The raw literal hands the backslashes to the parser untouched, so its own escape handling is
  // tested, including a surrogate pair.
  ASSERT_TRUE(JsonParse(
      R"({"a": [1, -2.5e1, true, false, null], "s": "q\"\\\/\n\u00e9\ud83d\ude00", "o": {}})", &v, &error))
      << error;
  ASSERT_TRUE(v.IsObject());
  const JsonValue* a = v.Get("a");
  ASSERT_TRUE(a && a->IsArray());
  EXPECT_EQ(a->items.size(), 5u);
  EXPECT_EQ(a->items[1].number, -25);
  EXPECT_EQ(v.GetText("s"), "q\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(v.Get("o")->IsObject());
  EXPECT_EQ(v.GetNumber("missing", 7), 7);
}

// The whole message is compared, so a change in when the parser advances its position shows up
// here. In "\x" the quote, backslash and x are already consumed when the escape is refused, hence
// offset 3.
TEST(JsonTest, RefusesBadInputWithItsOffset) {
  struct Case {
    const char* text;
    const char* error;
  } const cases[] = {
      {"", "offset 0: value expected"},
      {"{\"a\" 1}", "offset 5: expected ':'"},
      {"[1, 2", "offset 5: expected ',' or ']'"},
      {"\"abc", "offset 4: unterminated string"},
      {"\"\\ud800\"", "offset 7: lone high surrogate"},
      {"\"\\x\"", "offset 3: unknown escape"},
      {"01x", "offset 2: unexpected text after the value"},
      {"tru", "offset 0: unknown word"},
      {"1e999", "offset 5: number out of range"},
  };
  for (const Case& c : cases) {
    JsonValue v;
    std::string error;
    EXPECT_FALSE(JsonParse(c.text, &v, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // One bracket more than the limit: the 65th array would sit at depth 64. Only part of the
  // message is compared, so the offset is left open.
  std::string deep(kJsonMaxDepth + 1, '[');
  std::string error;
  JsonValue v;
  EXPECT_FALSE(JsonParse(deep, &v, &error));
  EXPECT_NE(error.find("nesting too deep"), std::string::npos);
}

// The first part reads a complete fixture, the second checks one message per kind of structural
// mistake.
TEST(DesignFixtureTest, ReadsElementsAndRefusesMalformedOnes) {
  DesignFixture f;
  std::string error;
  ASSERT_TRUE(ParseDesignFixture(R"({"title": "Caf\u00e9",
      "forms": [{"name": "Memo|M", "fields": [{"name": "Subject", "type": "text", "keywords": ["a|b"]}]}],
      "views": [{"name": "All", "columns": [{"title": "S", "item": "Subject", "category": true}]}],
      "documents": [{"form": "Memo", "items": {"Subject": "hi"}, "responses": [{"items": {"n": 1}}]}]})",
                                 &f, &error))
      << error;
  EXPECT_EQ(f.title, "Caf\x0F\xE9");  // platform text
  ASSERT_EQ(f.forms.size(), 1u);
  // A bar in a form's name separates name and alias, whereas the keyword "a|b" must come through
  // whole.
  EXPECT_EQ(f.forms[0].Name(), "Memo");
  EXPECT_EQ(f.forms[0].Alias(), "M");
  EXPECT_EQ(f.forms[0].fields[0].keywords.at(0), "a|b");
  ASSERT_EQ(f.views.size(), 1u);
  // The fixture gives this view no selection, so this is the expected default.
  EXPECT_EQ(f.views[0].selection, "SELECT @All");
  // The column is marked as a category, which has to show as bit 0x10.
  EXPECT_EQ(f.views[0].columns[0].attributes & 0x10, 0x10u);
  EXPECT_EQ(f.documents.at(0).responses.size(), 1u);

  struct Case {
    const char* text;
    const char* error;
  } const cases[] = {
      {"[]", "a fixture is a JSON object"},
      {R"({"forms": {}})", "forms must be a list"},
      {R"({"forms": [{"fields": []}]})", "a form needs a name of 1 to 129 bytes"},
      {R"({"forms": [{"name": "F", "fields": [{"name": "x", "type": "colour"}]}]})", "unknown field type"},
      {R"({"views": [{"name": "V", "columns": [7]}]})", "a column is not an object"},
      {R"({"documents": [{"items": []}]})", "items must be an object"},
  };
  // These texts are all valid JSON, so the messages are about structure and carry no offset. f and
  // error are reused between cases; the exact comparison requires each failure to replace the
  // previous message, not add to it.
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseDesignFixture(c.text, &f, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace kvapi
