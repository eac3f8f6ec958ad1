/*
 * Checks the chunk reader and writer against a golden file, byte strings built in place and files
 * that fail on demand. WriteNestedGroups produces the golden structure and the recording client
 * reads it back: TagReadFile calls RecordGroup, which hands LIST and CAT groups to TagReadList and
 * the others to ReadGroupBody, and both lead back to RecordGroup for nested groups. Tests that
 * need exact statuses or offsets open contexts by hand, in the order file level, header, group
 * level. ScanForm is the common walk for damaged and failing input, where the status that ends the
 * scan is what counts.
 */
#include "wordproc/app/tag_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wordproc/app/tag_test_util.h"

namespace scrivane {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::FaultyByteFile;
using testing::Group;
using testing::Text;

constexpr int32_t kTest = TagId('T', 'E', 'S', 'T');
constexpr int32_t kItem = TagId('I', 'T', 'E', 'M');

// Writes one whole chunk of known size. The first status other than kTagOk is returned and the
// later steps are left out, so the chunk may stay open after a failure.
int32_t WriteBig(TagContext* context, int32_t id, std::string_view data) {
  int32_t status = TagWriteChunkHeader(context, id, static_cast<int32_t>(data.size()));
  if (status == kTagOk) status = TagWriteBytes(context, data.data(), static_cast<int32_t>(data.size()));
  if (status == kTagOk) status = TagWriteChunkEnd(context);
  return status;
}

// Writes the structure of testdata/nested_groups.iff: sizes of the FORM, LIST,
// CAT and the inner FORMs unknown (patched on close), the PROP's known.
void WriteNestedGroups(ByteFile* file) {
  // The ASSERT macros need a function returning void and leave just this helper when they fail, so
  // a calling test still goes on to its own checks.
  TagContext top, form, list, prop, item, cat, item2;
  ASSERT_EQ(TagOpenWrite(file, &top, kTagUnknownSize), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&top, kTagForm, kTagUnknownSize, kTest, &form), kTagOk);
  ASSERT_EQ(WriteBig(&form, TagId('N', 'A', 'M', 'E'), "hello"), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&form, kTagList, kTagUnknownSize, kTest, &list), kTagOk);
  // The known size 14 counts the subtype (4), the DFLT header (8) and two data bytes. With another
  // total the close would be refused.
  ASSERT_EQ(TagWriteGroupOpen(&list, kTagProp, 14, kTest, &prop), kTagOk);
  ASSERT_EQ(WriteBig(&prop, TagId('D', 'F', 'L', 'T'), "ab"), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&prop), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&list, kTagForm, kTagUnknownSize, kItem, &item), kTagOk);
  // DATA is written in two pieces with its size open. It starts at 72, the size field at 76 is
  // patched to 3, and the pad at 83 brings both the FORM and the LIST to their end at 84.
  ASSERT_EQ(TagWriteChunkHeader(&item, TagId('D', 'A', 'T', 'A'), kTagUnknownSize), kTagOk);
  ASSERT_EQ(TagWriteBytes(&item, "xy", 2), kTagOk);
  ASSERT_EQ(TagWriteBytes(&item, "z", 1), kTagOk);
  ASSERT_EQ(TagWriteChunkEnd(&item), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&item), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&list), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&form, kTagCat, kTagUnknownSize, kItem, &cat), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&cat, kTagForm, kTagUnknownSize, kItem, &item2), kTagOk);
  ASSERT_EQ(WriteBig(&item2, TagId('D', 'A', 'T', 'A'), ""), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&item2), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&cat), kTagOk);
  // Starts at 116 and takes 8 + 1 bytes and a pad, which ends the file at 126.
  ASSERT_EQ(WriteBig(&form, TagId('O', 'D', 'D', ' '), "!"), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&form), kTagOk);
  ASSERT_EQ(TagWriteContextClose(&top), kTagOk);
}

TEST(TagContextWrite, NestedGroupsMatchGoldenFile) {
  MemoryByteFile file;
  WriteNestedGroups(&file);
  Bytes golden = testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff");
  // The parts add up as 12 for the FORM's header and subtype, 14 for NAME, 58 for the LIST, 32 for
  // the CAT and 10 for ODD.
  ASSERT_EQ(golden.size(), 126u);
  EXPECT_EQ(file.bytes(), golden);
}

TEST(TagContextWrite, RealFileMatchesGoldenFile) {
  std::string path = ::testing::TempDir() + "/tag_context_nested.iff";
  {
    // The block ends the file object's life before the bytes are read back by path.
    PosixByteFile file(path, PosixByteFile::Mode::kCreate);
    ASSERT_TRUE(file.ok());
    WriteNestedGroups(&file);
  }
  EXPECT_EQ(testing::ReadFileBytes(path),
            testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff"));
}

// Records the order in which a reader meets the chunks of the golden file.
struct RecordingClient : TagClient {
  // Holds "ID:SUBTYPE" for a group, "ID=data" for a plain chunk and "end" after a group's body.
  std::vector<std::string> seen;
  // Depth at which ReadGroupBody gives up. Group levels have depth 1 or more, so -1 matches none.
  int32_t stop_at_depth = -1;
};

std::string IdText(int32_t id) {
  std::string text(4, ' ');
  // Shifts of 24, 16, 8 and 0 take the high byte first and so undo TagId. The mask drops the sign
  // bits that a negative id would bring in.
  for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
  return text;
}

int32_t ReadGroupBody(TagContext* parent);

// Serves as all four callbacks. The cast holds because the contexts that reach it carry the
// RecordingClient given to TagReadFile or TagReadList, so it must not be installed in a plain
// TagClient.
int32_t RecordGroup(TagContext* context) {
  auto* client = static_cast<RecordingClient*>(context->client);
  client->seen.push_back(IdText(context->chunk_id) + ":" + IdText(context->subtype));
  if (context->chunk_id == kTagList || context->chunk_id == kTagCat) {
    int32_t status = TagReadList(context, client);
    client->seen.push_back("end");
    return status;
  }
  return ReadGroupBody(context);
}

int32_t ReadGroupBody(TagContext* parent) {
  auto* client = static_cast<RecordingClient*>(parent->client);
  TagContext group;
  int32_t status = TagOpenReadGroup(parent, &group);
  if (status != kTagOk) return status;
  // Leaves without closing the group: the whole scan is being given up, so no further header is
  // read from the parent.
  if (client->stop_at_depth == group.depth) return kTagClientDone;
  int32_t id;
  // A PROP may hold no groups, so its body needs the stricter header function.
  bool in_prop = parent->chunk_id == kTagProp;
  // Goes on for plain chunks and for 0, and ends on a negative status, be it the group's end,
  // damage or a nested callback's stop.
  while ((id = in_prop ? TagReadPropChunkHeader(&group) : TagReadFormChunkHeader(&group)) >= 0) {
    if (id == 0) continue;  // a nested group, handled by its callback
    std::string entry = IdText(id) + "=";
    std::vector<char> data(static_cast<size_t>(group.chunk_size));
    // For an empty chunk the vector's data pointer may be null, which TagReadBytes accepts with a
    // count of 0.
    if (TagReadBytes(&group, data.data(), group.chunk_size) != kTagOk) return kTagBadFile;
    entry.append(data.begin(), data.end());
    client->seen.push_back(entry);
  }
  // Has to come before the parent's next header read, which would otherwise skip bytes that were
  // already consumed.
  TagCloseReadGroup(&group);
  client->seen.push_back("end");
  return id == kTagEndOfGroup ? kTagOk : id;
}

RecordingClient MakeRecordingClient() {
  RecordingClient client;
  client.list = RecordGroup;
  client.property = RecordGroup;
  client.form = RecordGroup;
  client.catalogue = RecordGroup;
  return client;
}

// Six groups give six "end" entries, each after the group's own contents. The pad bytes behind
// NAME, DATA and ODD must not show up in the recorded data.
TEST(TagContextRead, WalksGroupByGroupAndStopsAtEachEnd) {
  MemoryByteFile file(testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff"));
  RecordingClient client = MakeRecordingClient();
  EXPECT_EQ(TagReadFile(&file, &client), kTagOk);
  std::vector<std::string> expected = {
      "FORM:TEST", "NAME=hello", "LIST:TEST", "PROP:TEST", "DFLT=ab", "end", "FORM:ITEM", "DATA=xyz", "end",
      "end",       "CAT :ITEM",  "FORM:ITEM", "DATA=",     "end",     "end", "ODD =!",    "end"};
  EXPECT_EQ(client.seen, expected);
}

TEST(TagContextRead, ClientCanStopTheScan) {
  MemoryByteFile file(testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff"));
  RecordingClient client = MakeRecordingClient();
  client.stop_at_depth = 3;  // inside the LIST's first nested group
  // The top FORM has depth 1, the LIST 2 and its PROP 3. The stop passes unchanged through
  // ReadGroupBody, TagReadList and TagReadFormChunkHeader up to TagReadFile.
  EXPECT_EQ(TagReadFile(&file, &client), kTagClientDone);
}

TEST(TagContextRead, PositionsFollowTheGroups) {
  MemoryByteFile file(testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff"));
  TagContext top, form, list;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
  EXPECT_EQ(top.subtype, kTest);
  ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
  EXPECT_EQ(form.bound, 126);
  EXPECT_EQ(TagReadChunkHeader(&form), TagId('N', 'A', 'M', 'E'));
  EXPECT_EQ(form.chunk_size, 5);
  // The next header skips the unread data and the pad byte.
  EXPECT_EQ(TagReadChunkHeader(&form), kTagList);
  // NAME's data starts at 20 and takes 5 bytes and a pad, up to 26; the LIST's header and subtype
  // add 12.
  EXPECT_EQ(form.position, 38);
  ASSERT_EQ(TagOpenReadGroup(&form, &list), kTagOk);
  EXPECT_EQ(list.bound, 84);
  EXPECT_EQ(TagReadChunkHeader(&list), kTagProp);
  // The PROP was not opened, so its remaining 14 - 4 = 10 bytes are skipped, from 50 to 60.
  EXPECT_EQ(TagReadChunkHeader(&list), kTagForm);
  EXPECT_EQ(TagReadChunkHeader(&list), kTagEndOfGroup);
  EXPECT_EQ(list.chunk_id, kTagEndOfGroup);
  TagCloseReadGroup(&list);
  // Closing adds the child's 46 bytes to the parent's count. With the subtype that makes the
  // LIST's full 50, so the next header is read without a skip.
  EXPECT_EQ(form.position, 84);
  EXPECT_EQ(TagReadChunkHeader(&form), kTagCat);
  EXPECT_EQ(TagReadChunkHeader(&form), TagId('O', 'D', 'D', ' '));
  EXPECT_EQ(TagReadChunkHeader(&form), kTagEndOfGroup);
}

// One fixture per read status: the bytes, and the status the first scan of
// the top group's body ends with.
struct ReadCase {
  const char* name;
  Bytes bytes;
  int32_t expected;
};

Bytes Form(const std::vector<Bytes>& parts) { return Group("FORM", "TEST", parts); }

std::vector<ReadCase> ReadCases() {
  Bytes bad_id = Form({Chunk("DATA", Text("ab"))});
  bad_id[12] = 0x80;  // id with the top bit set reads as negative
  Bytes negative_size = Form({Chunk("DATA", Text("ab"))});
  // The first byte of DATA's size field, at 12 + 4. The negative size passes the cut to the
  // group's end and is refused just after it.
  negative_size[16] = 0xFF;
  // The inner FORM's data starts at 20 with a size of 5, so its level would end at 25. The header
  // read accepts that and TagOpenReadGroup refuses it.
  Bytes odd_group = Form({Chunk("FORM", 5, Text("ITEMx"))});
  // Two data bytes cannot hold the subtype, so here the header read itself fails.
  Bytes short_group = Form({Chunk("FORM", 2, Text("IT"))});
  Bytes tail = Form({Chunk("DATA", Text("ab"))});
  // Declare four more bytes than the chunks hold, and add them: too few for
  // a header.
  tail[7] += 4;
  tail.insert(tail.end(), {1, 2, 3, 4});
  return {
      {"EndOfGroup", Form({Chunk("DATA", Text("ab"))}), kTagEndOfGroup},
      {"BadChunkId", bad_id, kTagBadFile},
      {"NegativeSize", negative_size, kTagBadFile},
      {"GroupAtOddEnd", odd_group, kTagBadFile},
      {"GroupWithoutSubtype", short_group, kTagShortChunk},
      {"TailTooShortForHeader", tail, kTagBadFile},
      {"PropInForm", Form({Group("PROP", "TEST", {})}), kTagBadFile},
  };
}

int32_t ScanForm(ByteFile* file) {
  TagContext top, form;
  int32_t status = TagOpenRead(file, &top, nullptr);
  if (status != kTagOk) return status;
  status = TagReadChunkHeader(&top);
  if (status != kTagForm) return status;
  status = TagOpenReadGroup(&top, &form);
  if (status != kTagOk) return status;
  int32_t id;
  while ((id = TagReadNextChunk(&form)) > 0) {
    if (id == kTagForm) {
      // Opened for its checks alone. Closing it unread adds nothing to the parent's count, and the
      // next header read skips the body.
      TagContext inner;
      status = TagOpenReadGroup(&form, &inner);
      if (status != kTagOk) return status;
      TagCloseReadGroup(&inner);
    }
  }
  EXPECT_EQ(form.chunk_id, id);
  return id;
}

TEST(TagContextRead, EachDamageGivesItsStatus) {
  for (const ReadCase& c : ReadCases()) {
    MemoryByteFile file(c.bytes);
    EXPECT_EQ(ScanForm(&file), c.expected) << c.name;
  }
}

TEST(TagContextRead, FileLevelStatuses) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t expected;
  };
  // The first two fail on their length in TagOpenRead, the others on their id in
  // TagReadChunkHeader, PROP included because it may not stand at the top. The explicit length 7
  // keeps the zero bytes of the literal.
  std::vector<Case> cases = {
      {"Empty", {}, kTagNotChunkFile},
      {"SevenBytes", Text(std::string_view("FORM\0\0\0", 7)), kTagNotChunkFile},
      {"TopChunkNotAGroup", Chunk("ABCD", Text("ab")), kTagNotChunkFile},
      {"TopProp", Group("PROP", "TEST", {}), kTagNotChunkFile},
  };
  RecordingClient client = MakeRecordingClient();
  for (const Case& c : cases) {
    MemoryByteFile file(c.bytes);
    EXPECT_EQ(TagReadFile(&file, &client), c.expected) << c.name;
  }
  TagContext context;
  EXPECT_EQ(TagOpenRead(nullptr, &context, nullptr), kTagNoFile);
  EXPECT_EQ(TagReadFile(nullptr, &client), kTagNoFile);
}

TEST(TagContextRead, ChunkLongerThanItsGroupIsCutWithoutError) {
  // DATA claims 100 bytes; its group holds 6 after the header.
  Bytes bytes = Form({Chunk("DATA", 100, Text("abcdef"))});
  MemoryByteFile file(bytes);
  TagContext top, form;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
  ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&form), TagId('D', 'A', 'T', 'A'));
  EXPECT_EQ(form.chunk_size, 6);
  char data[7] = {};
  // A refused read consumes nothing, so all 6 bytes are still there for the next call.
  EXPECT_EQ(TagReadBytes(&form, data, 7), kTagShortChunk);
  EXPECT_EQ(TagReadBytes(&form, data, 6), kTagOk);
  EXPECT_STREQ(data, "abcdef");
  EXPECT_EQ(TagReadChunkHeader(&form), kTagEndOfGroup);
}

TEST(TagContextRead, SkippedBytesCountAsRead) {
  MemoryByteFile file(Form({Chunk("DATA", Text("abcdef")), Chunk("NEXT", Text("gh"))}));
  TagContext top, form;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
  ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&form), TagId('D', 'A', 'T', 'A'));
  EXPECT_EQ(TagSkip(&form, 4), kTagOk);
  char data[3] = {};
  EXPECT_EQ(TagReadBytes(&form, data, 3), kTagShortChunk);  // would run into NEXT
  EXPECT_EQ(TagReadBytes(&form, data, 2), kTagOk);
  EXPECT_STREQ(data, "ef");
  EXPECT_EQ(TagReadChunkHeader(&form), TagId('N', 'E', 'X', 'T'));
}

TEST(TagContextRead, GroupClaimingMoreThanItsParentIsCutToIt) {
  // The inner FORM claims 1000 bytes inside an outer FORM of 24.
  Bytes inner_data = Text("ITEM");
  Bytes empty_data = Chunk("DATA", Bytes{});
  inner_data.insert(inner_data.end(), empty_data.begin(), empty_data.end());
  // The 1000 is cut to the 12 bytes left after the header: 4 for the subtype and 8 for the empty
  // DATA chunk. The child then ends at 24 - 4 + 12 = 32, where the outer FORM ends too.
  Bytes inner = Chunk("FORM", 1000, inner_data);
  Bytes bytes = Form({inner});
  MemoryByteFile file(bytes);
  TagContext top, form, item;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
  ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&form), kTagForm);
  ASSERT_EQ(TagOpenReadGroup(&form, &item), kTagOk);
  EXPECT_EQ(item.bound, form.bound);
  EXPECT_EQ(TagReadChunkHeader(&item), TagId('D', 'A', 'T', 'A'));
  EXPECT_EQ(TagReadChunkHeader(&item), kTagEndOfGroup);
}

TEST(TagContextRead, GroupOpenedPastItsParentIsRefused) {
  MemoryByteFile file(testing::ReadFileBytes(std::string(KRO_TEST_DATA) + "/nested_groups.iff"));
  TagContext top, form, list;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
  ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
  ASSERT_EQ(TagReadChunkHeader(&form), TagId('N', 'A', 'M', 'E'));
  ASSERT_EQ(TagReadChunkHeader(&form), kTagList);
  // Reading the header already cut the LIST to its parent, so the bound has to shrink afterwards
  // for TagOpenReadGroup to see 84 > 60.
  form.bound = 60;  // as if the parent ended inside the LIST
  EXPECT_EQ(TagOpenReadGroup(&form, &list), kTagBadFile);
}

TEST(TagContextRead, FileFailuresGiveTheirStatuses) {
  Bytes bytes = Form({Chunk("DATA", Text("abcd")), Chunk("MORE", Text("ef"))});
  {
    FaultyByteFile file(bytes);
    file.fail_reads_from = 12;  // the first nested header
    EXPECT_EQ(ScanForm(&file), kTagFileError);
  }
  {
    FaultyByteFile file(bytes);
    file.short_reads_from = 12;
    EXPECT_EQ(ScanForm(&file), kTagBadFile);
  }
  {
    FaultyByteFile file(bytes);
    // Opening seeks from the end and from the start, so it still works; the first relative seek is
    // the skip over DATA's 4 bytes.
    file.fail_relative_seeks = true;  // passing over DATA's body fails
    EXPECT_EQ(ScanForm(&file), kTagBadFile);
  }
  {
    FaultyByteFile file(bytes);
    file.short_reads_from = 22;  // inside DATA's body
    TagContext top, form;
    ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
    ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
    ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
    ASSERT_EQ(TagReadChunkHeader(&form), TagId('D', 'A', 'T', 'A'));
    char data[4];
    EXPECT_EQ(TagReadBytes(&form, data, 4), kTagBadFile);
    EXPECT_EQ(TagReadBytes(&form, data, -1), kTagClientError);
    EXPECT_EQ(TagReadBytes(&form, nullptr, 2), kTagClientError);
  }
}

TEST(TagContextRead, ListRules) {
  Bytes prop = Group("PROP", "TEST", {Chunk("DFLT", Text("ab"))});
  Bytes item = Group("FORM", "ITEM", {});
  struct Case {
    const char* name;
    Bytes list;
    int32_t expected;
  };
  // PROPs may repeat but must come first, a CAT takes none, members must be groups, and a list
  // without members is accepted.
  std::vector<Case> cases = {
      {"PropsThenForms", Group("LIST", "TEST", {prop, prop, item, item}), kTagOk},
      {"PropAfterForm", Group("LIST", "TEST", {item, prop}), kTagBadFile},
      {"PropInCatalogue", Group("CAT ", "TEST", {prop}), kTagBadFile},
      {"PlainChunkInList", Group("LIST", "TEST", {Chunk("DATA", Text("ab"))}), kTagBadFile},
      {"Empty", Group("LIST", "TEST", {}), kTagOk},
  };
  for (const Case& c : cases) {
    MemoryByteFile file(Form({c.list}));
    TagContext top, form;
    ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
    ASSERT_EQ(TagReadChunkHeader(&top), kTagForm);
    ASSERT_EQ(TagOpenReadGroup(&top, &form), kTagOk);
    int32_t id = TagReadChunkHeader(&form);
    ASSERT_TRUE(id == kTagList || id == kTagCat) << c.name;
    RecordingClient client = MakeRecordingClient();
    // The surrounding levels have no client. TagReadList puts this one into the level it opens,
    // and RecordGroup relies on finding it there.
    EXPECT_EQ(TagReadList(&form, &client), c.expected) << c.name;
    if (c.expected == kTagOk) {
      EXPECT_EQ(TagReadChunkHeader(&form), kTagEndOfGroup) << c.name;
    }
  }
}

TEST(TagContextRead, NestingDeeperThanTheLimitIsRefused) {
  // FORMs nested one inside the other, deeper than any reader may follow.
  Bytes bytes = Group("FORM", "ITEM", {});
  // Makes 1006 FORMs in all, so the walk meets the limit before it runs out of groups, which would
  // answer kTagEndOfGroup instead.
  for (int i = 0; i < kTagMaxDepth + 5; ++i) bytes = Group("FORM", "ITEM", {bytes});
  MemoryByteFile file(bytes);
  TagContext top;
  ASSERT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
  // Sized once, because each level points to its parent inside the vector and growth would move
  // the elements.
  std::vector<TagContext> levels(static_cast<size_t>(kTagMaxDepth) + 10);
  TagContext* parent = &top;
  int32_t status = TagReadChunkHeader(parent);
  int depth = 0;
  while (status == kTagForm) {
    status = TagOpenReadGroup(parent, &levels[static_cast<size_t>(depth)]);
    if (status != kTagOk) break;
    parent = &levels[static_cast<size_t>(depth++)];
    status = TagReadChunkHeader(parent);
  }
  EXPECT_EQ(status, kTagBadFile);
  // The top has depth 0 and levels[999] has depth 1000, so the child of that one is refused after
  // 1000 levels were opened.
  EXPECT_EQ(depth, kTagMaxDepth);
}

TEST(TagContextWrite, OddChunkIsPaddedAndKeepsItsOddSize) {
  MemoryByteFile file;
  TagContext top, form;
  ASSERT_EQ(TagOpenWrite(&file, &top, kTagUnknownSize), kTagOk);
  ASSERT_EQ(TagWriteGroupOpen(&top, kTagForm, kTagUnknownSize, kTest, &form), kTagOk);
  ASSERT_EQ(WriteBig(&form, TagId('D', 'A', 'T', 'A'), "abc"), kTagOk);
  ASSERT_EQ(TagWriteGroupClose(&form), kTagOk);
  ASSERT_EQ(TagWriteContextClose(&top), kTagOk);
  EXPECT_EQ(file.bytes(), Form({Chunk("DATA", Text("abc"))}));
  EXPECT_EQ(file.bytes()[19], 3);     // the size field holds the odd value
  EXPECT_EQ(file.bytes().back(), 0);  // followed by one pad byte
  EXPECT_EQ(file.bytes().size(), 24u);
}

TEST(TagContextWrite, UnknownSizesArePatched) {
  MemoryByteFile file;
  WriteNestedGroups(&file);
  const Bytes& bytes = file.bytes();
  // Looks for the bytes of kTagUnknownSize at every offset, which works because none of the data
  // written contains them.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    EXPECT_FALSE(bytes[i] == 0x80 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1)
        << "unpatched size at " << i;
  }
}

TEST(TagContextWrite, MisuseIsAClientError) {
  MemoryByteFile file;
  TagContext top, form, child;
  // At the file level only a group, and only at the start.
  ASSERT_EQ(TagOpenWrite(&file, &top, kTagUnknownSize), kTagOk);
  EXPECT_EQ(TagWriteChunkHeader(&top, TagId('D', 'A', 'T', 'A'), 2), kTagClientError);
  EXPECT_EQ(TagWriteChunkHeader(&top, kTagProp, 4), kTagClientError);
  EXPECT_EQ(TagWriteBytes(&top, "x", 1), kTagClientError);  // outside a chunk
  EXPECT_EQ(TagWriteChunkEnd(&top), kTagClientError);
  EXPECT_EQ(TagWriteContextOpen(&top, &child), kTagClientError);
  // The refused calls left top as it was, with no chunk open and position 0, so the group can
  // still start.
  ASSERT_EQ(TagWriteGroupOpen(&top, kTagForm, kTagUnknownSize, kTest, &form), kTagOk);
  EXPECT_EQ(TagWriteChunkHeader(&form, 0, 2), kTagClientError);
  EXPECT_EQ(TagWriteChunkHeader(&form, TagId('D', 'A', 'T', 'A'), -5), kTagClientError);
  ASSERT_EQ(TagWriteChunkHeader(&form, TagId('D', 'A', 'T', 'A'), 3), kTagOk);
  EXPECT_EQ(TagWriteChunkHeader(&form, TagId('M', 'O', 'R', 'E'), 3), kTagClientError);  // one open
  EXPECT_EQ(TagWriteBytes(&form, "abcd", 4), kTagClientError);  // past the declared size
  EXPECT_EQ(TagWriteBytes(&form, "ab", -1), kTagClientError);
  EXPECT_EQ(TagWriteBytes(&form, nullptr, 2), kTagClientError);
  EXPECT_EQ(TagWriteBytes(&form, "ab", 2), kTagOk);
  EXPECT_EQ(TagWriteChunkEnd(&form), kTagClientError);      // 2 of 3 bytes
  EXPECT_EQ(TagWriteContextClose(&form), kTagClientError);  // chunk still open
  // The refused calls wrote nothing, so one more byte meets the declared 3 and the same end call
  // is now accepted.
  EXPECT_EQ(TagWriteBytes(&form, "c", 1), kTagOk);
  EXPECT_EQ(TagWriteChunkEnd(&form), kTagOk);
  EXPECT_EQ(TagWriteGroupClose(&form), kTagOk);
  EXPECT_EQ(TagWriteChunkHeader(&top, kTagForm, kTagUnknownSize), kTagClientError);  // not at the start
  EXPECT_EQ(TagOpenWrite(&file, &top, 101), kTagClientError);                        // odd limit
  EXPECT_EQ(TagOpenWrite(nullptr, &top, kTagUnknownSize), kTagNoFile);
}

TEST(TagContextWrite, BoundsOfKnownSizesHold) {
  MemoryByteFile file;
  TagContext top, form, item;
  ASSERT_EQ(TagOpenWrite(&file, &top, 40), kTagOk);
  EXPECT_EQ(TagWriteChunkHeader(&top, kTagForm, 40), kTagClientError);  // 8 + 40 > 40
  ASSERT_EQ(TagWriteGroupOpen(&top, kTagForm, 20, kTest, &form), kTagOk);
  EXPECT_EQ(form.bound, 28);
  EXPECT_EQ(TagWriteChunkHeader(&form, TagId('D', 'A', 'T', 'A'), 10), kTagClientError);  // 12+8+10 > 28
  // With an open size just the header must fit. The data then starts at 20, so 8 bytes reach the
  // bound of 28 and a ninth would pass it.
  ASSERT_EQ(TagWriteChunkHeader(&form, TagId('D', 'A', 'T', 'A'), kTagUnknownSize), kTagOk);
  EXPECT_EQ(TagWriteBytes(&form, "0123456789", 9), kTagClientError);  // past the bound
  EXPECT_EQ(TagWriteBytes(&form, "0123456789", 8), kTagOk);
  EXPECT_EQ(TagWriteChunkEnd(&form), kTagOk);
  EXPECT_EQ(TagWriteGroupClose(&form), kTagOk);
  // A group of odd known size cannot hold a level.
  MemoryByteFile other;
  ASSERT_EQ(TagOpenWrite(&other, &top, kTagUnknownSize), kTagOk);
  // The child's bound would be 12 - 4 + 21 = 29, an odd offset.
  EXPECT_EQ(TagWriteGroupOpen(&top, kTagForm, 21, kTest, &item), kTagClientError);
}

TEST(TagContextWrite, FileFailuresAreFileErrors) {
  // A full run makes six writes: FORM header, subtype, DATA header, data, pad byte and the patch
  // of the FORM's size. Letting 0 to 5 of them through makes each one the failing write in turn.
  for (int writes = 0; writes < 6; ++writes) {
    FaultyByteFile file;
    file.fail_writes_after = writes;
    TagContext top, form;
    int32_t status = TagOpenWrite(&file, &top, kTagUnknownSize);
    if (status == kTagOk) status = TagWriteGroupOpen(&top, kTagForm, kTagUnknownSize, kTest, &form);
    if (status == kTagOk) status = WriteBig(&form, TagId('D', 'A', 'T', 'A'), "abc");
    if (status == kTagOk) status = TagWriteGroupClose(&form);
    EXPECT_EQ(status, kTagFileError) << writes;
  }
  FaultyByteFile file;
  file.fail_flush = true;
  TagContext top;
  ASSERT_EQ(TagOpenWrite(&file, &top, kTagUnknownSize), kTagOk);
  // No chunk is open, so the close goes straight to the flush, and its failure becomes the status.
  EXPECT_EQ(TagWriteContextClose(&top), kTagFileError);
}

}  // namespace
}  // namespace scrivane
