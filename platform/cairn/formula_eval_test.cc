// The formula evaluator: values, operators, functions, errors and bounds.
#include "platform/cairn/formula_eval.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/cairn/cairn_time.h"

namespace kvapi {
namespace {

// A document held in a map; writes go to the same map.
class MapDocument : public FormulaDocument {
 public:
  // Fields are public so a test can seed them before a run and look at what the formula wrote
  // afterwards.
  std::map<std::string, FormulaValue> fields;
  bool response = false;
  bool GetField(std::string_view name, FormulaValue* out) const override {
    auto it = fields.find(std::string(name));
    if (it == fields.end()) return false;
    *out = it->second;
    return true;
  }
  bool SetField(std::string_view name, const FormulaValue& value) override {
    // Overwrites an earlier value, so GetField returns the new one to a later statement of the
    // same formula.
    fields[std::string(name)] = value;
    return true;
  }
  CairnTime Created() const override { return CairnTime{{1, 0}}; }
  // A fixed time gives @Modified one exact text to compare, "06/01/2020 00:00:00", and lies before
  // @Now.
  CairnTime Modified() const override {
    CairnTime t;
    CairnTimeFromParts(2020, 6, 1, 0, 0, 0, 0, &t);
    return t;
  }
  bool IsResponse() const override { return response; }
};

// The text and selected members mean something only when ok is true. Otherwise error holds
// "parse@", the offset and the message, or "run: " and the message.
struct Outcome {
  bool ok;
  std::string text;
  bool selected;
  std::string error;
};

// Parses and runs one formula on `doc`, or on an empty local document when it is null. Form, Count
// and Tags are set on every call, so a caller's own values under these names are replaced, while
// its other fields stay.
Outcome Eval(const std::string& text, MapDocument* doc = nullptr, FormulaEnv env = {}) {
  MapDocument local;
  if (!doc) doc = &local;
  doc->fields["Form"] = FormulaValue::Text("Memo");
  doc->fields["Count"] = FormulaValue::Number(4);
  // The kind stays at its default, kText. With two entries, the cases for "green" and "blue" show
  // that = is true when one entry of the list matches.
  FormulaValue tags;
  tags.texts = {"red", "green"};
  doc->fields["Tags"] = tags;
  // A test that sets only the flags of env still gets a known @UserName.
  if (env.user_name.empty()) env.user_name = "CN=Ann/O=Acme";
  Formula f;
  FormulaError error;
  if (!f.Parse(text, &error))
    return {false, "", false, "parse@" + std::to_string(error.offset) + ": " + error.message};
  FormulaValue v;
  bool selected = false;
  if (!f.Evaluate(*doc, env, &v, &selected, &error)) return {false, "", false, "run: " + error.message};
  return {true, v.ToText(), selected, ""};
}

// Results are compared as ToText gives them, so truth reads "1" or "0" and a list reads "a; b; c".
TEST(FormulaEvalTest, ValuesOperatorsAndFunctions) {
  // With Count at 4, "Count * 2 + 1" must give 9, and "Count >= 4 & Count < 5" needs the
  // comparisons to bind tighter than &.
  struct Case {
    const char* formula;
    const char* result;
  } const cases[] = {
      {"\"text\"", "text"},
      {"{braced}", "braced"},
      {"12.5", "12.5"},
      {"Form", "Memo"},
      {"Missing", ""},
      {"Count * 2 + 1", "9"},
      {"-Count", "-4"},
      {"Form + \"!\"", "Memo!"},
      {"\"a\" : \"b\" : \"c\"", "a; b; c"},
      {"Form = \"Memo\"", "1"},
      {"Form != \"Memo\"", "0"},
      {"Form <> \"Other\"", "1"},
      {"Count >= 4 & Count < 5", "1"},
      {"Count > 4 | Form = \"Memo\"", "1"},
      {"!(Count = 4)", "0"},
      {"Tags = \"green\"", "1"},
      {"Tags = \"blue\"", "0"},
      {"@UpperCase(Form)", "MEMO"},
      {"@LowerCase(\"MiXeD\")", "mixed"},
      {"@UserName", "CN=Ann/O=Acme"},
      {"@V3UserName", "CN=Ann/O=Acme"},
      {"@True", "1"},
      {"@False", "0"},
      {"@All", "1"},
      {"@IsNewDoc", "0"},
      {"@IsResponseDoc", "0"},
      {"@Text(Count)", "4"},
      {"@Modified", "06/01/2020 00:00:00"},
      {"@Modified < @Now", "1"},
      {"@Yesterday < @Today & @Today < @Tomorrow", "1"},
      {"@Command([FileSave]; \"x\")", "1"},
      {"x := Count + 1; x * 10", "50"},
      {"REM \"a remark\"; Form", "Memo"},
  };
  for (const Case& c : cases) {
    // Each case gets a new document and a new Formula, so no temporary or written field carries
    // over to the next.
    Outcome r = Eval(c.formula);
    EXPECT_TRUE(r.ok) << c.formula << " " << r.error;
    EXPECT_EQ(r.text, c.result) << c.formula;
  }
}

TEST(FormulaEvalTest, SelectDecidesAndFieldsWriteOnlyTheirDocument) {
  Outcome r = Eval("SELECT Form = \"Memo\" & Count = 4");
  EXPECT_TRUE(r.ok && r.selected);
  // The lower-case keyword must work too. A false condition is still a successful run: ok stays
  // true and only selected turns false.
  r = Eval("select Form = \"Other\"");
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.selected);
  MapDocument doc;
  // Total becomes 4 * 3 = 12 and is read back by the last statement. DEFAULT writes Other because
  // the document has none yet.
  r = Eval("FIELD Total := Count * 3; DEFAULT Other := \"x\"; Total", &doc);
  // Stops the test here on failure, since at(0) below would throw on a value that was never
  // written.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.text, "12");
  EXPECT_EQ(doc.fields["Total"].numbers.at(0), 12);
  EXPECT_EQ(doc.fields["Other"].texts.at(0), "x");
  FormulaEnv env;
  env.is_new_doc = true;
  env.is_being_edited = true;
  // The loaded flag is left false, so the result is "1" only if all three flags are read
  // separately.
  EXPECT_EQ(Eval("@IsNewDoc & @IsDocBeingEdited & !@IsDocBeingLoaded", nullptr, env).text, "1");
  MapDocument response;
  response.response = true;
  EXPECT_EQ(Eval("@IsResponseDoc", &response).text, "1");
}

TEST(FormulaEvalTest, ErrorsNameTheirPlace) {
  // Parse offsets are bytes counted from 0: in "1 + #" the '#' is at 4. A missing end is reported
  // at the end of the text, as in "(Count" at 6.
  struct Case {
    const char* formula;
    const char* error;
  } const cases[] = {
      {"", "parse@0: empty formula"},
      {"\"open", "parse@5: text constant not closed"},
      {"@DbLookup(\"a\")", "parse@0: unknown function @DbLookup"},
      {"@UpperCase()", "parse@0: wrong number of arguments to @uppercase"},
      {"(Count", "parse@6: ')' expected"},
      {"Count Form", "parse@6: ';' expected between statements"},
      {"FIELD := 1", "parse@6: field name expected"},
      {"Count #", "parse@6: ';' expected between statements"},
      {"1 + #", "parse@4: unexpected character '#'"},
      {"Count + Form", "run: values of different kinds"},
      {"Form - \"x\"", "run: texts only join with '+'"},
      {"Count / 0", "run: division by zero"},
      {"@UpperCase(Count)", "run: a text is expected"},
      {"-Form", "run: a number is expected"},
      {"Form : Count", "run: a list joins values of one kind"},
  };
  for (const Case& c : cases) {
    Outcome r = Eval(c.formula);
    EXPECT_FALSE(r.ok) << c.formula;
    EXPECT_EQ(r.error, c.error) << c.formula;
  }
}

TEST(FormulaEvalTest, EvaluationIsBounded) {
  // Nesting beyond the limit is refused at parse time, without recursion trouble.
  std::string deep(1000, '(');
  deep += "1" + std::string(1000, ')');
  // Only the prefix is compared: what matters is that 1000 levels, far over the limit of 64, fail
  // in Parse and not in Evaluate.
  EXPECT_EQ(Eval(deep).error.substr(0, 6), "parse@");
  // A list that doubles itself runs into the memory bound.
  std::string grow = "x := \"0123456789012345678901234567890123456789\"";
  // The text has 40 bytes. After 14 doublings the list holds 655360 bytes of text, after 15 it
  // holds 1310720, which is over the bound of 1048576, so 20 rounds are enough while the step
  // count stays low.
  for (int i = 0; i < 20; ++i) grow += "; x := x : x";
  Outcome r = Eval(grow);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "run: formula used too much memory");
  // Too long a text is refused before parsing.
  EXPECT_EQ(Eval(std::string(kFormulaMaxText + 1, ' ')).error, "parse@0: formula too long");
}

}  // namespace
}  // namespace kvapi
