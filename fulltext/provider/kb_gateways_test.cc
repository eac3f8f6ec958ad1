// The thesaurus and standard knowledge-base gateways through the gateway
// client, over a thesaurus database built from synonym lists and a system
// topic set on disk.
#include "fulltext/query/kb_gateways.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topset_test_util.h"
#include "fulltext/storage/kb_table.h"

namespace {

// Value-initialises the request, so a field the test does not set reaches the gateway as zero or
// null, and then fills in the size and version of the header.
template <typename R>
R Request() {
  R r{};
  r.header.size = sizeof(R);
  r.header.version = kSrkVersion;
  return r;
}

// Each test opens one session and one table through OpenGw, and Read and Browse work on these two
// members. They copy the gateway's answers into standard types before freeing them, so tests can
// compare results without owning gateway memory.
class KbGatewaysTest : public TopsetTask {
 protected:
  void SetUp() override {
    KbGatewaysInstall();
    TopsetTask::SetUp();
    ASSERT_EQ(KbOpenByName(gsv, nullptr, nullptr), 0);
  }
  // The gateway handles go first, because freeing them still needs the gsv that the base fixture
  // works with.
  void TearDown() override {
    Close();
    TopsetTask::TearDown();
  }
  // Frees the table before the session it was opened on. Setting both pointers to null lets a test
  // close by hand and open again, and makes the second call from TearDown harmless.
  void Close() {
    if (table != nullptr) QgwTableFree(gsv, table);
    if (session != nullptr) QgwSessionFree(gsv, session);
    table = nullptr;
    session = nullptr;
  }
  // Returns the status of the session, which may be positive as with kGwReadOnly, or -2 when the
  // session opened but the table did not. In that last case the session stays set and Close has to
  // free it. The path is copied into a member because the call takes a writable buffer.
  int OpenGw(const char* gateway, const std::string& path, const char* name = "KB") {
    kb_path = path;
    const int status = QgwSessionNew(gsv, nullptr, &session, nullptr, gateway, kb_path.data(), 0);
    if (status < 0) return status;
    return QgwTableNew(gsv, session, &table, name) == 0 ? status : -2;
  }
  // Compiles the lists into a thesaurus in two steps, control file to SydControl to "t.syd". The
  // lists are pasted in front of the closing brace, so they must be complete lines that end in a
  // newline.
  std::string BuildThesaurus(const std::string& lists) {
    WriteFile("t.ctl", "$control: 1\nsynonyms:\n{\n" + lists + "}\n$$\n");
    SydControl* c = nullptr;
    EXPECT_EQ(SydReadControl(gsv, Path("t.ctl").c_str(), &c), 0);
    EXPECT_EQ(SydBuildFile(gsv, Path("t.syd").c_str(), c), 0);
    SydControlFree(gsv, c);
    return Path("t.syd");
  }
  // Reads one field of one row. A failed call gives "fail" and a null value gives "-", so a test
  // can tell a refused request from an entry that is not there.
  std::string Read(const char* key, const char* field = "EXPANSION") {
    auto request = Request<GwReadRequest>();
    request.row_count = 1;
    request.keys = &key;
    request.field_count = 1;
    request.field_names = &field;
    QgwReadResult* result = nullptr;
    if (QgwTableRead(gsv, table, &request, &result) != 0) return "fail";
    std::string out = result->values[0] != nullptr ? result->values[0] : "-";
    QgwTableReadFree(gsv, table, result);
    return out;
  }
  // A copy of a browse answer that outlives QgwTableBrowseFree. When status is not 0 the other
  // members keep their zero defaults.
  struct Browsed {
    int status = 0;
    uint32_t total = 0, kind = 0;
    int32_t index = 0;
    uint16_t start = 0, length = 0;
    std::vector<std::string> names;
  };
  Browsed Browse(uint32_t mode, uint32_t pattern_kind, const char* key, uint32_t position, uint32_t before,
                 uint32_t window) {
    auto request = Request<GwBrowseRequest>();
    request.mode = mode;
    request.pattern_kind = pattern_kind;
    request.key = key;
    request.position = position;
    request.before = before;
    request.window = window;
    void* answer = nullptr;
    Browsed b;
    b.status = QgwTableBrowse(gsv, table, &request, &answer);
    if (b.status != 0) return b;
    const auto* r = static_cast<const GwBrowseResult*>(answer);
    b.total = r->total;
    b.kind = r->kind;
    b.index = r->key_index;
    b.start = r->start;
    b.length = r->length;
    for (uint8_t byte : r->reserved) EXPECT_EQ(byte, 0);
    for (uint32_t i = 0; i < r->count; i++) {
      b.names.emplace_back(r->names[i]);
      // The names lie packed in one block.
      if (i > 0) {
        // The next name has to start right after the terminator of the one before: a four-letter
        // name at address p puts its successor at p + 5.
        EXPECT_EQ(r->names[i], r->names[i - 1] + std::strlen(r->names[i - 1]) + 1);
      }
    }
    QgwTableBrowseFree(gsv, table, answer);
    return b;
  }
  std::string kb_path;
  QgwSession* session = nullptr;
  QgwTable* table = nullptr;
};

TEST_F(KbGatewaysTest, AThesaurusReadsWordsAndTheirExpansions) {
  const std::string path = BuildThesaurus("  list: \"car, automobile\"\n  list: \"fast, quick\"\n");
  ASSERT_EQ(OpenGw(kKbThesGateway, path, ""), kGwReadOnly);  // a thesaurus table needs no name
  EXPECT_EQ(Read("automobile", "NAME"), "automobile");
  // Without stored parser settings the words become Stem leaves under Any.
  EXPECT_EQ(Read("car"), "<Any>('car', 'automobile')");
  // An unknown word and an unknown field both read as null here. The standard gateway is stricter:
  // there an unknown field fails the read.
  EXPECT_EQ(Read("bicycle"), "-");
  EXPECT_EQ(Read("car", "OTHER"), "-");
  auto exist = Request<GwExistRequest>();
  const char* keys[] = {"quick", "slow"};
  uint8_t flags[2] = {};
  exist.count = 2;
  exist.keys = keys;
  exist.flags = flags;
  ASSERT_EQ(QgwTableExist(gsv, table, &exist), 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  // Finds have nothing to say about a thesaurus.
  auto find = Request<GwFindRequest>();
  find.kind = kKbFindText;
  find.key = "car";
  void* answer = nullptr;
  ASSERT_EQ(QgwTableFind(gsv, table, &find, &answer), 0);
  EXPECT_EQ(static_cast<const GwFindResult*>(answer)->total, 0u);
  QgwTableFindFree(gsv, table, answer);
  // Kind 3 is refused outright, unlike the text find above, which succeeds with an empty answer.
  find.kind = 3;
  EXPECT_EQ(QgwTableFind(gsv, table, &find, &answer), -2);
}

TEST_F(KbGatewaysTest, AThesaurusBrowsesByPositionOrByPattern) {
  std::string lists;
  char line[64];
  // Gives 1000 words in sorted order: a000 to a499 are rows 0 to 499, and b000 to b499 are rows
  // 500 to 999.
  for (int i = 0; i < 500; i++) {
    std::snprintf(line, sizeof line, "  list: \"a%03d, b%03d\"\n", i, i);
    lists += line;
  }
  ASSERT_EQ(OpenGw(kKbThesGateway, BuildThesaurus(lists)), kGwReadOnly);
  // A window of 10 starting near row 999 would run past the end, so it is moved back to start at
  // 1000 - 10 = 990 and still comes out full.
  Browsed end = Browse(0, 0, nullptr, 999, 3, 10);
  ASSERT_EQ(end.status, 0);
  EXPECT_EQ(end.total, 1000u);
  EXPECT_EQ(end.kind, kKbResultWindow);
  EXPECT_EQ(end.index, -1);
  ASSERT_EQ(end.names.size(), 10u);
  EXPECT_EQ(end.names.front(), "b490");  // rows 990 to 999
  EXPECT_EQ(end.names.back(), "b499");
  EXPECT_EQ(end.start, 990);
  EXPECT_EQ(end.length, 10);
  // A key found exactly is placed with its rows before it.
  Browsed key = Browse(0, 0, "a100", 0, 3, 5);
  // Row 100 less the 3 rows before it makes the window start at a097, which puts the key itself at
  // index 3.
  EXPECT_EQ(key.index, 3);
  EXPECT_EQ(key.names, (std::vector<std::string>{"a097", "a098", "a099", "a100", "a101"}));
  // A valid pattern is a wildcard lookup with kind 0, a positional key with kind 10.
  Browsed wild = Browse(0, 0, "b12*", 0, 0, 4);
  EXPECT_EQ(wild.kind, kKbResultWildcard);
  // The length is 1000, the number of words in the table, although only four names come back. The
  // pattern fits ten words, b120 to b129, and the window cuts them to the first four.
  EXPECT_EQ(wild.length, 1000);
  EXPECT_EQ(wild.names, (std::vector<std::string>{"b120", "b121", "b122", "b123"}));
  Browsed placed = Browse(0, 10, "b12*", 0, 0, 2);
  EXPECT_EQ(placed.kind, kKbResultWindow);
  // Taken as a positional key, "b12*" equals no word, so there is no key index.
  EXPECT_EQ(placed.index, -1);
  // A pattern without a match is reported through the status, not as an answer with no names.
  EXPECT_EQ(Browse(0, kKbPatternWildcard, "z*", 0, 0, 4).status, kKbGwNothing);
}

TEST_F(KbGatewaysTest, TheStandardGatewayServesATopicSetFolder) {
  std::filesystem::create_directories(Path("topics"));
  Kb* kb = Open("topics/00000001.std", kKbSystemClass | kKbCreate | kKbReadWrite | 0x80);
  ASSERT_NE(kb, nullptr);
  // Word-expansion operators take the word as the node's text, the others the topic name. That is
  // why the leaves below pass an empty name.
  auto node = [&](const std::string& name, OpCode op, const char* word = "") {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, OpIsWordExpansion(gsv, op) ? word : name.c_str(), op), 0);
    return n;
  };
  auto link = [&](TpcNodeId parent, TpcNodeId child) {
    TpcLinkId l = 0;
    const TpcLinkWeightRecord w{0, 127, 0};
    ASSERT_EQ(TpcLinkNew(gsv, &l, parent, child, -1, &w, 0), 0);
  };
  const TpcNodeId pets = node("pets", kOpRowOr);
  const TpcNodeId inner = node("", kOpRowAnd);  // an unnamed node is looked into
  link(pets, inner);
  // pet0 to pet5 hang directly under pets and pet6 to pet11 under the unnamed node, which was
  // linked to pets before them.
  for (int i = 0; i < 12; i++) link(i < 6 ? pets : inner, node("pet" + std::to_string(i), kOpRowOr));
  const TpcNodeId cats = node("cats", kOpRowOr);
  link(cats, node("", kOpRowWord, "cat"));
  link(cats, node("", kOpRowWord, "kitten"));
  node("nothing", kOpRowOr);
  // The set is closed before the gateway opens the folder, so the gateway works from what is on
  // disk.
  TpcSetClose(gsv, kb);

  EXPECT_EQ(OpenGw(kKbStdGateway, Path("topics"), ""), -2);  // the table must be named
  // The session of the refused attempt is still open; without this call the next OpenGw would
  // overwrite its pointer.
  Close();
  ASSERT_EQ(OpenGw(kKbStdGateway, Path("topics")), kGwReadOnly);
  EXPECT_EQ(Read("cats"), "(\"cat\" <Or> \"kitten\")");
  // A topic without children expands to its own name in quotes.
  EXPECT_EQ(Read("nothing"), "\"nothing\"");
  EXPECT_EQ(Read("dogs"), "-");
  // NAME gives the key back even for a topic that does not exist, so only a null EXPANSION shows
  // that it is missing.
  EXPECT_EQ(Read("dogs", "NAME"), "dogs");
  EXPECT_EQ(Read("cats", "OTHER"), "fail");

  auto find = Request<GwFindRequest>();
  find.kind = kKbFindExpansions;
  find.key = "pets";
  find.maximum = 5;
  void* answer = nullptr;
  ASSERT_EQ(QgwTableFind(gsv, table, &find, &answer), 0);
  const auto* found = static_cast<const GwFindResult*>(answer);
  // The total counts the twelve named topics from both levels and leaves out the unnamed node.
  // With a maximum of 5, four names are returned.
  EXPECT_EQ(found->total, 12u);
  ASSERT_EQ(found->count, 4u);
  EXPECT_STREQ(found->names[0], "pet6");  // the unnamed node came first
  QgwTableFindFree(gsv, table, answer);

  // A topic browse lists the topics at the top, a name browse every name.
  Browsed topics = Browse(1, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(topics.names, (std::vector<std::string>{"cats", "nothing", "pets"}));
  Browsed names = Browse(0, 0, "pet3", 0, 1, 3);
  // Twelve pet topics plus pets, cats and nothing make 15; the unnamed node and the word leaves
  // are not counted.
  EXPECT_EQ(names.total, 15u);
  EXPECT_EQ(names.index, 1);
  EXPECT_EQ(names.names, (std::vector<std::string>{"pet2", "pet3", "pet4"}));
}

}  // namespace
