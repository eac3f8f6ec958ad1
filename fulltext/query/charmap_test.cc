/*
 * Tests the character maps, from the definition file up to a running task. The first tests write
 * small definition files into a scratch directory, load them with CmapDefLoad and look at the
 * tables, the failures and the conversion buffer. The later ones use the shipped file, both
 * directly and through a control file directive, the start options, a preference and the session
 * services. A map can be found by name only once its definitions are in the same task, so a test
 * loads the file first or starts the task with a home directory that holds it.
 */
#include "fulltext/query/charmap.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/query/lng_files.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/test_task.h"

namespace fs = std::filesystem;

namespace {

const std::string kShipped = KRO_SOURCE_DIR "/fulltext/query/data/srk10.cmp";

// Gives a test a scratch directory named after the process and the test, so that test processes
// running side by side do not overwrite each other's files. TearDown ends the base part first and
// then removes the directory.
class CharmapTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    dir = fs::temp_directory_path() / ("cmap_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    TaskTest::TearDown();
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // A definition file with the given table bodies.
  std::string Tables(const std::string& body) {
    return Write("t.cmp", "$control: 1\ncharmap:\n{\n" + body + "}\n$$\n");
  }
  fs::path dir;
};

// The byte a code page gives a character of another, by iconv; -1 when the
// character is not in the target page.
int Iconv(const char* from, const char* to, uint8_t code) {
  // iconv_open takes the target first, the reverse of this function's order. Its failure gives -2,
  // apart from the -1 for a character without an equivalent, so that a caller can tell an
  // unsupported code page from a missing character.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(code)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Only a result of exactly one byte counts. It goes through uint8_t so that codes from 0x80 up
  // do not turn negative and look like failures.
  return r == static_cast<size_t>(-1) || op - out != 1 ? -1 : static_cast<uint8_t>(out[0]);
}

TEST_F(CharmapTest, DefinitionFileBecomesTables) {
  // Codes 0x41 and 0x42 both map to 0x61; nothing maps to 0x62.
  const std::string path = Tables(
      "table: mine\n{\n  text: 65 \"\\x61\\x61\"\n  text: 0 \"\\x63\"\n}\n"
      "table: other\n{\n  text: 0 \"\\x00\\x01\"\n}\n");
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, path.c_str(), &list), 0);
  ASSERT_NE(list, nullptr);
  const uint8_t* import_table = nullptr;
  const uint8_t* export_table = nullptr;
  ASSERT_EQ(CmapTableGet(gsv, "mine", 0, &import_table), 0);
  ASSERT_EQ(CmapTableGet(gsv, "mine", 1, &export_table), 0);
  // The offset 65 is decimal, that is 0x41, so the two bytes of the first text fill 0x41 and 0x42.
  EXPECT_EQ(import_table[0x41], 0x61);
  EXPECT_EQ(import_table[0x42], 0x61);
  EXPECT_EQ(import_table[0x43], 0x63);  // offset 0 continues after the previous text
  EXPECT_EQ(import_table[0x44], 0);
  EXPECT_EQ(export_table[0x61], 0x42);  // the higher code
  EXPECT_EQ(export_table[0x63], 0x43);
  EXPECT_EQ(export_table[0x62], '~');  // no code maps here
  EXPECT_EQ(export_table[0], 0);

  Charmap* map = nullptr;
  ASSERT_EQ(CmapLoad(gsv, "mine", &map), 0);
  // A null heap and colour -1 put this copy in the task's own "CMap" heap, so it goes with the
  // task; the export copy below is made in gsv->heap and is freed by hand.
  char* in = CmapImportDup(gsv, nullptr, -1, map, "ABC");
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in, "aac");
  char* back = CmapExportDup(gsv, gsv->heap, 7, map, "acb");
  // Traced through the export table: a (0x61) gives 0x42, B; c (0x63) gives 0x43, C; b (0x62) has
  // no code mapping to it and gives the tilde.
  EXPECT_STREQ(back, "BC~");
  HEAP_free(gsv, gsv->heap, back);
  CmapFree(gsv, map);
  // No name, no map: texts pass unchanged.
  ASSERT_EQ(CmapLoad(gsv, "", &map), 0);
  EXPECT_EQ(map, nullptr);
  char* same = CmapImportDup(gsv, nullptr, -1, nullptr, "Same \x82");
  EXPECT_STREQ(same, "Same \x82");
  EXPECT_EQ(CmapImportDup(gsv, nullptr, -1, nullptr, nullptr), nullptr);
}

TEST_F(CharmapTest, BadDefinitionsChangeNothing) {
  // The first text would fill bytes 250 to 256, one past the last index 255, and the third starts
  // beyond the end already. In the second, a and A clash because table names are compared without
  // regard to case.
  struct Case {
    const char* body;
    int message;
  } cases[] = {
      {"table: a\n{\n  text: 250 \"\\x01\\x02\\x03\\x04\\x05\\x06\\x07\"\n}\n", kMsgCmapTextLong},
      {"table: a\n{\n  text: 0 \"\\x01\"\n}\ntable: A\n{\n}\n", kMsgCmapDuplicate},
      {"table: a\n{\n  text: 300 \"\\x01\"\n}\n", kMsgCmapTextLong},
  };
  for (const Case& c : cases) {
    msgs.clear();
    // Starts as a non-null dummy, so that the null check after the call shows that CmapDefLoad
    // itself cleared the pointer.
    CmapTable* list = reinterpret_cast<CmapTable*>(1);
    EXPECT_EQ(CmapDefLoad(gsv, Tables(c.body).c_str(), &list), -2) << c.body;
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(Posted(c.message)) << c.body;
    const uint8_t* table = nullptr;
    EXPECT_EQ(CmapTableGet(gsv, "a", 0, &table), -2) << "nothing was registered";
  }
  // A name registered by an earlier file.
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, Tables("table: a\n{\n}\n").c_str(), &list), 0);
  msgs.clear();
  // Table b comes first and is valid, but a is already taken. A file registers all its tables or
  // none, so b must not be found afterwards.
  EXPECT_EQ(CmapDefLoad(gsv, Tables("table: b\n{\n}\ntable: a\n{\n}\n").c_str(), &list), -2);
  EXPECT_TRUE(Posted(kMsgCmapDuplicate));
  const uint8_t* table = nullptr;
  EXPECT_EQ(CmapTableGet(gsv, "b", 0, &table), -2);
  msgs.clear();
  EXPECT_EQ(LngTableGet(gsv, "nosuch"), nullptr);
  EXPECT_TRUE(Posted(kMsgCmapNoTable));
}

TEST_F(CharmapTest, BufferGrowsOnceAndLongTextsAreCut) {
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, Tables("table: up\n{\n  text: 97 \"\\x41\\x42\"\n}\n").c_str(), &list), 0);
  Charmap* map = nullptr;
  ASSERT_EQ(CmapLoad(gsv, "up", &map), 0);
  // With its terminator the text needs 3000 bytes: the buffer's 1024 doubles to 2048, which is
  // still too small, and then to 4096.
  const std::string text(2999, 'a');
  char* converted = CmapImportDup(gsv, gsv->heap, 5, map, text.c_str());
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(std::string(converted), std::string(2999, 'A'));
  HEAP_free(gsv, gsv->heap, converted);
  // Mirrors the task's state behind gsv->charmaps. The order and types of the fields must be kept
  // in step with the real structure, or the cast below reads the wrong bytes.
  struct State {
    Heap* heap;
    char* buffer;
    size_t size;
  };
  EXPECT_EQ(static_cast<State*>(gsv->charmaps)->size, 4096u);

  // 0x9000 is 36864 bytes, above the limit of 0x7FF0 (32752), so the copy keeps 32751 characters
  // and the terminator.
  const std::string huge(0x9000, 'b');
  converted = CmapImportDup(gsv, gsv->heap, 5, map, huge.c_str());
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(std::strlen(converted), kCmapBufferMax - 1);
  EXPECT_EQ(converted[0], 'B');
  HEAP_free(gsv, gsv->heap, converted);

  char buffer[8];
  // The count includes the terminator: four letters and the NUL give 5.
  EXPECT_EQ(CmapImportBuf(gsv, map, buffer, "abab", 8), 5);
  EXPECT_STREQ(buffer, "ABAB");
  EXPECT_EQ(CmapImportBuf(gsv, map, buffer, "", 8), 1);
  EXPECT_STREQ(buffer, "");
  // A cut copy is still terminated: seven letters and the NUL fill the 8 bytes.
  EXPECT_EQ(CmapExportBuf(gsv, nullptr, buffer, "abcdefghij", 8), 8);
  EXPECT_STREQ(buffer, "abcdefg");
  int consumed = 0;
  EXPECT_EQ(CmapImportN(gsv, map, buffer, "ababab", 4, &consumed), 4);
  EXPECT_STREQ(buffer, "ABA");
  // The conversion stopped before the source's terminator, so just the three converted letters
  // count.
  EXPECT_EQ(consumed, 3);
  // Without a map the consumed count covers the whole source, six letters and the terminator,
  // though only 4 bytes are written.
  EXPECT_EQ(CmapImportN(gsv, nullptr, buffer, "ababab", 4, &consumed), 4);
  EXPECT_EQ(consumed, 7);
  EXPECT_EQ(CmapImportN(gsv, map, buffer, "", 4, &consumed), 1);
  EXPECT_EQ(consumed, 1);

  char* copy = CmapStrDup(gsv, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  CmapStrFree(gsv, copy);
  CmapStrFree(gsv, nullptr);

  const char* strings[] = {"ab", nullptr, "ba"};
  char** array = nullptr;
  Heap* heap = nullptr;
  ASSERT_EQ(CmapArrayNew(gsv, map, 0, strings, 3, &array, &heap), 0);
  EXPECT_STREQ(array[0], "AB");
  EXPECT_EQ(array[1], nullptr);
  EXPECT_STREQ(array[2], "BA");
  // The pointer array and the copies share this heap, so destroying it frees them together.
  HEAP_destroy(gsv, heap);
  CmapFree(gsv, map);
}

TEST_F(CharmapTest, ShippedTablesRoundTripBothCodePages) {
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, kShipped.c_str(), &list), 0);
  for (const auto& [name, codeset] : {std::pair{"8859", "ISO-8859-1"}, std::pair{"1252", "WINDOWS-1252"}}) {
    const uint8_t* in = LngTableGet(gsv, name);
    const uint8_t* out = LngTableGetExport(gsv, name);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (int code = 0; code < 256; code++) {
      const int expected = Iconv(codeset, "CP850", static_cast<uint8_t>(code));
      ASSERT_NE(expected, -2) << "iconv lacks " << codeset;
      // A character that code page 850 lacks has no reference value from iconv. For it only the
      // round trip below is checked, which holds only if no two codes share an import value.
      if (expected >= 0) {
        EXPECT_EQ(in[code], expected) << name << " " << code;
      }
      EXPECT_EQ(out[in[code]], code) << name << " " << code;  // every code comes back
    }
  }
}

TEST_F(CharmapTest, ControlFileCharmapDirectiveMapsLaterBytes) {
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, kShipped.c_str(), &list), 0);
  LngFilesInit();
  const std::string path =
      Write("x.ctl", "$control: 1\nbefore: \"\xE9\"\n$charmap 8859\nafter: \"\xE9\xC4\"\n$$\n");
  CdbNode* root = nullptr;
  ASSERT_EQ(CDB_read(gsv, &root, path.c_str(), 0, nullptr, nullptr, nullptr), 0);
  CdbNode* before = root->child;
  ASSERT_NE(before, nullptr);
  CdbNode* after = before->next;
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  // The same source byte 0xE9 stays as it is ahead of the directive and becomes 0x82 after it.
  EXPECT_STREQ(before->values[0].text, "\xE9");
  EXPECT_STREQ(after->values[0].text, "\x82\x8E");  // é and Ä in code page 850
  CDB_free(gsv, root);

  msgs.clear();
  const std::string bad = Write("y.ctl", "$control: 1\n$charmap nosuch\na: 1\n$$\n");
  root = nullptr;
  // An unknown map fails the whole read; the bytes after the directive are not passed on
  // unconverted.
  EXPECT_EQ(CDB_read(gsv, &root, bad.c_str(), 0, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(Posted(kMsgCmapNoTable));
}

// Prepares a home directory with the shipped tables but leaves no task running, so that a test can
// start one with its own options. SetUp calls TaskTest's version directly, skipping CharmapTest's,
// and ends the task it made before the files are put in place.
class CharmapStartTest : public CharmapTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ENG_end(gsv, 1);
    gsv = nullptr;
    dir = fs::temp_directory_path() / ("cmap_start_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Write("srkhome.id", "");
    fs::copy_file(kShipped, dir / "srk10.cmp", fs::copy_options::overwrite_existing);
    LngFilesInit();
  }
};

TEST_F(CharmapStartTest, TaskStartOptionMakesMapCurrent) {
  EngOptions options{};
  // options.home is a bare pointer into this string, so the string has to outlive the start.
  const std::string home = dir.string();
  options.home = home.c_str();
  options.charmap = "8859";
  Start(options);
  ASSERT_NE(gsv->lng.charmap_name, nullptr);
  EXPECT_STREQ(gsv->lng.charmap_name, "8859");
  ASSERT_NE(gsv->lng.str_map, nullptr);
  EXPECT_EQ(gsv->lng.str_map[0xE9], 0x82);
  EXPECT_EQ(gsv->lng.display_map[0x82], 0xE9);
  // Whatever its name says, this field holds the level at which the current map was set: 1 for the
  // start option, 2 for the preference and 3 for the command argument, as the later tests show.
  EXPECT_EQ(gsv->lng.min_word_length, 1);
  // A lower level changes nothing; a higher one replaces the pair.
  EXPECT_EQ(LngSet(gsv, "1252", 0), 0);
  EXPECT_STREQ(gsv->lng.charmap_name, "8859");
  EXPECT_EQ(LngSet(gsv, "1252", 2), 0);
  EXPECT_STREQ(gsv->lng.charmap_name, "1252");
  EXPECT_EQ(gsv->lng.str_map[0x80], LngTableGet(gsv, "1252")[0x80]);
  // The level is high enough, but the name is unknown: the call fails and the current map stays.
  EXPECT_EQ(LngSet(gsv, "nosuch", 3), -2);
  EXPECT_STREQ(gsv->lng.charmap_name, "1252");
}

TEST_F(CharmapStartTest, CharmapPreferenceAppliesAtItsLevel) {
  EngOptions options{};
  const std::string home = dir.string();
  options.home = home.c_str();
  options.charmap = "8859";
  Start(options);
  ASSERT_EQ(PREF_setstr(gsv, "charmap", "1252"), 0);
  EXPECT_EQ(PREF_apply(gsv), 0);
  EXPECT_STREQ(gsv->lng.charmap_name, "1252");
  EXPECT_EQ(gsv->lng.min_word_length, 2);
  ASSERT_EQ(LngSet(gsv, "8859", 3), 0);
  ASSERT_EQ(PREF_setstr(gsv, "charmap", "1252"), 0);
  EXPECT_EQ(PREF_apply(gsv), 0);
  EXPECT_STREQ(gsv->lng.charmap_name, "8859");  // below the argument's level
  ASSERT_EQ(PREF_setstr(gsv, "charmap", "nosuch"), 0);
  // Lowers the recorded level by hand. At 3 the preference would be passed over as above; at 0 it
  // is tried, and the unknown name makes PREF_apply give 1.
  gsv->lng.min_word_length = 0;
  EXPECT_EQ(PREF_apply(gsv), 1);
}

TEST_F(CharmapTest, SessionServicesLoadAndImport) {
  CmapTable* list = nullptr;
  ASSERT_EQ(CmapDefLoad(gsv, kShipped.c_str(), &list), 0);
  SessionServices services{};
  LngFillSessionServices(&services);
  ASSERT_NE(services.cmap_load, nullptr);
  char* same = services.cmap_import(gsv, "\xE9");  // no map yet: unchanged
  EXPECT_STREQ(same, "\xE9");
  HEAP_free(gsv, gsv->heap, same);
  ASSERT_EQ(services.cmap_load(gsv, "1252"), 0);
  char* converted = services.cmap_import(gsv, "caf\xE9");
  EXPECT_STREQ(converted, "caf\x82");
  HEAP_free(gsv, gsv->heap, converted);
  EXPECT_EQ(services.cmap_load(gsv, "nosuch"), -2);
  ASSERT_NE(LngSessionCharmap(gsv), nullptr);  // the earlier map stays
  services.language_release(gsv, nullptr);
}

TEST_F(CharmapStartTest, UnknownStartMapIsAWarning) {
  EngOptions options{};
  const std::string home = dir.string();
  options.home = home.c_str();
  options.charmap = "nosuch";
  options.debug |= kDebugIerrPosted;
  options.msg_callback = Capture;
  options.msg_user = this;
  // An unknown map does not stop the start: it succeeds with a message posted and no map current.
  ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &options), 0);
  ASSERT_NE(gsv, nullptr);
  EXPECT_EQ(gsv->lng.charmap_name, nullptr);
  EXPECT_TRUE(Posted(kMsgCmapNoTable));
  // The CHARMAP argument picks the map at its own level.
  ENG_end(gsv, 1);
  gsv = nullptr;
  // With the option cleared, only the -c argument can name the map.
  options.charmap = nullptr;
  char program[] = "prog";
  char flag[] = "-c";
  char name[] = "1252";
  char* argv[] = {program, flag, name, nullptr};
  int argc = 3;
  char** pargv = argv;
  ASSERT_EQ(ENG_start(&gsv, &argc, &pargv, 0, &options), 0);
  ASSERT_NE(gsv->lng.charmap_name, nullptr);
  EXPECT_STREQ(gsv->lng.charmap_name, "1252");
  EXPECT_EQ(gsv->lng.min_word_length, 3);
}

}  // namespace
