/*
 * Checks the text form of a hive by building key trees in memory, writing them with SerializeHive,
 * reading them back with ParseHive and comparing the two trees node by node. Other tests feed
 * ParseHive hand-written, malformed or very large text and look at the resulting tree or the
 * reported line. The last one checks the name rules directly, with no hive. Nothing here touches
 * the disk, and byte strings with zero bytes inside are built with an explicit length, as a plain
 * literal would end at the first zero.
 */
#include "platform/win/registry_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kro::win {
namespace {

RegValue Value(std::string name, DWORD type, std::string data) {
  return RegValue{std::move(name), type, data};
}

// The parent owns the new key; the returned pointer stays valid as long as the parent keeps it.
// The name must be new under the parent, whatever its case, because emplace keeps an existing
// entry and the new key would be freed.
RegKey* AddKey(RegKey& parent, const std::string& name) {
  auto key = std::make_unique<RegKey>();
  key->name = name;
  RegKey* raw = key.get();
  parent.subkeys.emplace(name, std::move(key));
  return raw;
}

// An ASSERT leaves just the current call, so a size mismatch in one key stops the comparison of
// that key before values or sub-keys are read past the end.
void ExpectEqual(const RegKey& a, const RegKey& b) {
  EXPECT_EQ(a.name, b.name);
  ASSERT_EQ(a.values().size(), b.values().size()) << a.name;
  for (size_t i = 0; i < a.values().size(); ++i) {
    EXPECT_EQ(a.values()[i].name, b.values()[i].name);
    EXPECT_EQ(a.values()[i].type, b.values()[i].type) << a.values()[i].name;
    EXPECT_EQ(a.values()[i].data, b.values()[i].data) << a.values()[i].name;
  }
  ASSERT_EQ(a.subkeys.size(), b.subkeys.size()) << a.name;
  // Both maps sort by the same name order, so equal hives pair up when walked in step. The size
  // check above lets the loop test one iterator alone.
  for (auto ia = a.subkeys.begin(), ib = b.subkeys.begin(); ia != a.subkeys.end(); ++ia, ++ib) {
    ExpectEqual(*ia->second, *ib->second);
  }
}

TEST(RegistryFile, EveryKindOfValueSurvivesARoundTrip) {
  RegKey root;
  root.SetValue(Value("AtRoot", REG_DWORD, std::string("\x2a\0\0\0", 4)));
  RegKey* software = AddKey(root, "Software");
  RegKey* pagekeep = AddKey(*AddKey(*software, "Meridia"), "Pagekeep");
  pagekeep->SetValue(Value("DashboardState", REG_SZ, std::string("1\0", 2)));
  pagekeep->SetValue(Value("", REG_SZ, std::string("default\0", 8)));
  pagekeep->SetValue(Value("ProxyEnable", REG_BINARY, std::string("\x01\0\0\0", 4)));
  pagekeep->SetValue(Value("Empty", REG_BINARY, ""));
  // The name needs its quotes and backslashes escaped. The data mixes control bytes with bytes
  // above 0x7f: 0x80 is the euro sign in Windows-1252, while 0x81 has no character assigned there,
  // and both must come back unchanged.
  pagekeep->SetValue(Value("Quotes \"and\" \\slashes\\", REG_SZ,
                           std::string("line\nnext\ttab\r\x01 caf\xe9 \x80 \x81 [x]=\"y\"\0", 30)));
  // A quoted text gains a zero byte when read, so text without one, or with one in the middle,
  // must be written in a way that keeps the difference.
  pagekeep->SetValue(Value("NoZero", REG_SZ, "abc"));
  pagekeep->SetValue(Value("InnerZero", REG_SZ, std::string("a\0b\0", 4)));
  // One byte under a 32-bit type: the dword form reads back as four bytes, so it could not carry
  // this value.
  pagekeep->SetValue(Value("ShortDword", REG_DWORD, "\x01"));
  pagekeep->SetValue(Value("Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)));
  // A type above 0x7fffffff shows that the number is written and read as unsigned.
  pagekeep->SetValue(Value("HighType", 0xFFFF0001u, "\xff"));
  // The closing bracket of a header is the last one, and the space before it belongs to the name.
  AddKey(*software, "Empty Key ]with[ brackets ");
  AddKey(root, "Caf\xe9");

  const std::string text = SerializeHive(root, "test hive");
  RegKey back;
  auto error = ParseHive(text, back);
  ASSERT_FALSE(error.has_value()) << error->line << ": " << error->message << "\n" << text;
  ExpectEqual(root, back);
  // Serialising the result again gives the same text.
  EXPECT_EQ(SerializeHive(back, "test hive"), text);
}

TEST(RegistryFile, ReadsHandWrittenText) {
  // Once C++ has read the literal, the first header has two backslashes after Software and one
  // further on; both separate a single level. The number after dword: is hexadecimal without
  // padding, so 10 means 16.
  const std::string text =
      "; comment\n"
      "# another\n"
      "\n"
      "  [Software\\\\Tarrow International\\Scrivane\\Settings]  \r\n"
      "\"WindowLeft\" = dword:10\n"
      "\"VRuler\"=\"1\"\n"
      "\"vruler\"=\"0\"\n"  // same name in another case: the later line wins
      "@=hex: 01 , 02,ff\n"
      "[software\\TARROW INTERNATIONAL]\n"
      "\"Name\"=\"Caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\x80\"\n";  // UTF-8; the last character has no byte
  RegKey root;
  auto error = ParseHive(text, root);
  ASSERT_FALSE(error.has_value()) << error->message;
  const RegKey* tarrow = root.Find("SOFTWARE")->Find("tarrow international");
  ASSERT_NE(tarrow, nullptr);
  const RegKey* settings = tarrow->Find("Scrivane")->Find("Settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->values().size(), 3u);
  EXPECT_EQ(settings->FindValue("windowleft")->data, std::string("\x10\0\0\0", 4));
  EXPECT_EQ(settings->FindValue("VRuler")->data, std::string("0\0", 2));
  EXPECT_EQ(settings->FindValue("")->type, REG_BINARY);
  EXPECT_EQ(settings->FindValue("")->data, "\x01\x02\xff");
  // Nine bytes: the two-byte e-acute becomes 0xe9, the three-byte euro sign 0x80, the last
  // character a question mark, and a zero byte ends the text.
  EXPECT_EQ(tarrow->FindValue("Name")->data, std::string("Caf\xe9 \x80 ?\0", 9));
}

TEST(RegistryFile, MalformedLinesAreReportedWithTheirLine) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"[Software\n", 1},
      {"[\n", 1},
      {"\n\"a\"=\"unterminated\n", 2},
      {"\"a\"=\"x\" trailing\n", 1},
      {"\"a\"=\"bad \\q escape\"\n", 1},
      {"\"a\"=\"bad \\x4 escape\"\n", 1},
      {"\"a\"=dword:123456789\n", 1},
      {"\"a\"=dword:\n", 1},
      {"\"a\"=dword:12 x\n", 1},
      {"\"a\"=hex:1\n", 1},
      {"\"a\"=hex:01,,02\n", 1},
      {"\"a\"=hex:01 02\n", 1},
      {"\"a\"=hex(:01\n", 1},
      {"\"a\"=hex(1)01\n", 1},
      {"\"a\"=text\n", 1},
      {"\"a\" \"b\"\n", 1},
      {"a=\"b\"\n", 1},
      {"[Ok]\n[Bad\x01Name]\n", 2},
  };
  for (const Case& c : cases) {
    RegKey root;
    auto error = ParseHive(c.text, root);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_FALSE(error->message.empty());
  }
}

// Depth is bounded where a hive is read; a tree built deeper in memory is
// still freed without recursion.
TEST(RegistryFile, KeyPathsDeeperThanTheLimitAreRefused) {
  // For three levels this gives [k\k\k] followed by one value, which belongs to the deepest key.
  auto header = [](size_t levels) {
    std::string h = "[";
    for (size_t i = 0; i < levels; ++i) h += i ? "\\k" : "k";
    return h + "]\n\"v\"=dword:1\n";
  };
  RegKey ok;
  // Exactly 512 levels must pass, both when read and after being written again.
  ASSERT_FALSE(ParseHive(header(kMaxKeyDepth), ok).has_value());
  RegKey round;
  ASSERT_FALSE(ParseHive(SerializeHive(ok, "t"), round).has_value());
  ExpectEqual(ok, round);
  // One level over the limit tests the boundary; 200000 levels would exhaust the stack of a reader
  // that recursed before checking.
  for (size_t levels : {kMaxKeyDepth + 1, size_t{200000}}) {
    RegKey root;
    auto error = ParseHive("; deep\n" + header(levels), root);
    ASSERT_TRUE(error.has_value()) << levels;
    EXPECT_EQ(error->line, 2);
  }
  // AddKey has no depth check, so this tree can go far past what ParseHive accepts. The reset runs
  // the destructor on 300000 nested keys.
  auto deep = std::make_unique<RegKey>();
  RegKey* k = deep.get();
  for (int i = 0; i < 300000; ++i) k = AddKey(*k, "k");
  deep.reset();
}

TEST(RegistryFile, ManyValuesOfOneKeyAreFoundByName) {
  // Searching the list for each new name would take about 5 billion comparisons here (100000 times
  // 100000 over 2), so this also guards the index.
  constexpr int kValues = 100000;
  std::string text = "[Many]\n";
  for (int i = 0; i < kValues; ++i)
    text += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
  text += "\"V17\"=dword:ff\n";  // the same name again, in another case
  RegKey root;
  ASSERT_FALSE(ParseHive(text, root).has_value());
  RegKey* many = root.Find("many");
  ASSERT_EQ(many->values().size(), static_cast<size_t>(kValues));
  EXPECT_EQ(many->FindValue("v17")->data, std::string("\xff\0\0\0", 4));
  // Replacing a value keeps its place and its first spelling, although the later line wrote V17.
  EXPECT_EQ(many->values()[17].name, "v17");
  ASSERT_TRUE(many->EraseValue("V5"));
  EXPECT_FALSE(many->EraseValue("v5"));
  EXPECT_EQ(many->FindValue("v5"), nullptr);
  // Erasing v5 moves each later value down one place, so the index must be renumbered: v6 now sits
  // at 5.
  EXPECT_EQ(many->FindValue("v6"), &many->values()[5]);
  EXPECT_EQ(many->FindValue("v99999"), &many->values().back());
}

TEST(RegistryFile, NamesCompareWithoutCase) {
  EXPECT_TRUE(RegNamesEqual("Software", "SOFTWARE"));
  EXPECT_TRUE(RegNamesEqual("Caf\xe9", "CAF\xc9"));
  EXPECT_FALSE(RegNamesEqual("Soft", "Software"));
  EXPECT_TRUE(IsValidKeyName("Proxy Information"));
  EXPECT_FALSE(IsValidKeyName(""));
  EXPECT_FALSE(IsValidKeyName("a\\b"));
  EXPECT_FALSE(IsValidKeyName(std::string(256, 'k')));
  EXPECT_TRUE(IsValidKeyName(std::string(255, 'k')));
}

}  // namespace
}  // namespace kro::win
