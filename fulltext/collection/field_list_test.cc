/*
 * Checks the field list against a real schema, which the fixture creates from a small style file
 * and stores in the collection. Listed turns the built records into text rows, so that a test can
 * compare name, type, width and flags at once. The hiding rule is also called directly, and a
 * collection without a schema must give an empty list.
 */
#include "fulltext/collection/field_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/storage/sdb_field.h"

namespace {

class FieldListTest : public CollTask {
 protected:
  // The list goes before the schema closes, because its record names point into the schema.
  void TearDown() override {
    if (gsv != nullptr) {
      CollFieldListFree(coll);
      if (coll->style_ddd != nullptr) SdbClose(gsv, coll->style_ddd);
    }
    CollTask::TearDown();
  }
  // A failed assertion here leaves only this helper; the calling test carries on.
  void Schema(const std::string& fields) {
    WriteFile("srk10.sty", "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n" + fields + " }\n}\n$$\n");
    ASSERT_EQ(SdbCreate(gsv, &coll->style_ddd, Path("style.ddd").c_str(), 0, kSdbUpdate, "sty"), 0);
  }
  // "name type width flags" per listed field.
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < coll->field_list.count; i++) {
      auto* f = static_cast<const CollFieldInfo*>(coll->field_list.items[i]);
      EXPECT_EQ(f->origin, kFieldFromSchema);
      EXPECT_EQ(f->zero, 0);
      out.push_back(std::string(f->name) + " " + std::to_string(f->type) + " " + std::to_string(f->width) +
                    " " + std::to_string(f->flags));
    }
    return out;
  }
};

TEST_F(FieldListTest, AuxiliaryAndUnderscoreFieldsAreHidden) {
  // The "_OF" fields differ in their base: body is var-width, so body_OF is hidden; doc is a
  // dispatch field and size does not exist, so doc_OF and size_OF stay listed.
  Schema(
      "  varwidth: body bdy\n"
      "  fixwidth: body_OF 4 UNSIGNED-INTEGER\n"
      "  dispatch: doc\n"
      "  fixwidth: doc_OF 4 UNSIGNED-INTEGER\n"
      "  fixwidth: size_OF 4 UNSIGNED-INTEGER\n"
      "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n"
      "  fixwidth: title 12 TEXT\n"
      "  fixwidth: count 2 SIGNED-INTEGER\n"
      "  fixwidth: when 4 DATE\n"
      "  fixwidth: weight 8 FLOAT\n"
      "  constant: kind TEXT news\n");
  // The rule by itself, on the schema's own fields.
  struct Case {
    const char* name;
    int shown;
  };
  // Some names are not in the schema, which is allowed because the rule ignores the field number.
  // "ab" is too short for the auxiliary check.
  const Case cases[] = {{"body_OF", 0}, {"doc_OF", 1}, {"size_OF", 1}, {"_DOCID", 0}, {"_", 0},
                        {"", 0},        {"ab", 1},     {"title", 1},   {"x_OF", 1}};
  for (const Case& c : cases) {
    const int field = SdbFieldFind(gsv, coll->style_ddd, c.name);
    EXPECT_EQ(CollFieldShown(gsv, coll->style_ddd, field, c.name), c.shown) << c.name;
  }
  EXPECT_EQ(CollFieldShown(gsv, coll->style_ddd, 0, nullptr), 0);

  ASSERT_EQ(CollFieldList(coll), 0);
  const std::vector<std::string> listed = Listed();
  auto has = [&](const std::string& row) {
    return std::find(listed.begin(), listed.end(), row) != listed.end();
  };
  // Rows are looked up by content, so their order is not tested. "doc_OF 3 4 10" means unsigned, 4
  // bytes wide and not constant; the 11 in the last row marks a constant.
  EXPECT_TRUE(has("body 1 0 10"));
  EXPECT_TRUE(has("doc 6 0 10"));
  EXPECT_TRUE(has("doc_OF 3 4 10"));
  EXPECT_TRUE(has("size_OF 3 4 10"));
  EXPECT_TRUE(has("title 1 12 10"));
  EXPECT_TRUE(has("count 2 2 10"));
  EXPECT_TRUE(has("when 4 4 10"));
  EXPECT_TRUE(has("weight 5 8 10"));
  EXPECT_TRUE(has("kind 1 0 11"));
  for (const std::string& row : listed) {
    EXPECT_NE(row.rfind("body_OF ", 0), 0u);
    EXPECT_NE(row[0], '_') << row;
  }
}

TEST_F(FieldListTest, NoSchemaListsNothing) {
  ASSERT_EQ(CollFieldList(coll), 0);
  EXPECT_EQ(coll->field_list.count, 0);
  CollFieldListFree(coll);
  CollFieldListFree(coll);  // twice is harmless
}

}  // namespace
