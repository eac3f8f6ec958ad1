/*
 * Checks the handle functions against files held in memory, both by comparing written bytes and by
 * scanning them back. WriteThroughHandle builds one nested sample that serves the layout test and
 * the main scanning test, so a change to it affects both. HandleReader puts a handle in front of
 * the top FORM of given bytes, and each reading test then opens that FORM first. The remaining
 * tests cover failures that stick in the status, wrong calls on a fresh writing handle, and the
 * byte swaps.
 */
#include "wordproc/app/tag_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wordproc/app/tag_test_util.h"

namespace scrivane {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::Group;
using testing::Text;

constexpr int32_t kDoc = TagId('Q', 'M', 'T', 'F');
constexpr int32_t kPage = TagId('K', 'R', 'O', 'P');
constexpr int32_t kData = TagId('D', 'A', 'T', 'A');
constexpr int32_t kMore = TagId('M', 'O', 'R', 'E');

// A reader of a file written through a handle: the file level and the top
// FORM, inside which the handle scans.
struct HandleReader {
  // Stops after the header of the top FORM, which makes that FORM the current chunk of top and
  // lets the first TagFormOpen enter it. The handle keeps a pointer to top, so a copied
  // HandleReader would still scan through the original.
  explicit HandleReader(const Bytes& bytes) : file(bytes) {
    EXPECT_EQ(TagOpenRead(&file, &top, nullptr), kTagOk);
    EXPECT_EQ(TagReadChunkHeader(&top), kTagForm);
    TagFileBeginRead(&handle, &file, &top, nullptr);
  }
  MemoryByteFile file;
  TagContext top;
  TagFile handle;
};

// Writes a FORM holding a DATA chunk, an inner FORM with one MORE chunk, and an empty DATA chunk.
// Every size but those given to TagChunkPut is left open, so the closes have to fill them in.
Bytes WriteThroughHandle() {
  MemoryByteFile file;
  TagFile handle;
  EXPECT_EQ(TagFileBeginWrite(&handle, &file, nullptr), kTagOk);
  int32_t type = kDoc, size = kTagFormSizeUnknown;
  EXPECT_EQ(TagFormOpen(&handle, &type, &size), 0);
  // Three bytes are an odd length, so a pad byte follows them that the chunk size does not count.
  EXPECT_EQ(TagChunkPut(&handle, kData, "abc", 3), 0);
  // size still holds -1 here, because a writing TagFormOpen does not store into it.
  type = kPage;
  EXPECT_EQ(TagFormOpen(&handle, &type, &size), 0);
  int32_t id = kMore, chunk_size = -1;
  EXPECT_EQ(TagChunkOpen(&handle, &id, &chunk_size), 0);
  EXPECT_EQ(TagChunkWrite(&handle, "hello ", 6), 0);
  // An empty write returns before the buffer is looked at, so null is fine and the chunk goes on
  // to 6 + 5 = 11 bytes.
  EXPECT_EQ(TagChunkWrite(&handle, nullptr, 0), 0);
  EXPECT_EQ(TagChunkWrite(&handle, "world", 5), 0);
  EXPECT_EQ(TagChunkClose(&handle), 0);
  EXPECT_EQ(TagFormClose(&handle), 0);
  EXPECT_EQ(TagChunkPut(&handle, kData, nullptr, 0), 0);
  EXPECT_EQ(TagFormClose(&handle), 0);
  EXPECT_EQ(TagFileEndWrite(&handle), 0);
  EXPECT_EQ(handle.status, kTagOk);
  return file.bytes();
}

TEST(TagFileWrite, NestedFormsHaveTheirSizesAndPadding) {
  // With 8-byte headers, MORE takes 8 + 11 + 1 pad = 20 bytes, so the inner FORM has size 4 + 20 =
  // 24. The outer size is 4 + 12 + 32 + 8 = 56: subtype, first DATA with its pad, inner FORM,
  // empty DATA.
  Bytes expected =
      Group("FORM", "QMTF",
            {Chunk("DATA", Text("abc")), Group("FORM", "KROP", {Chunk("MORE", Text("hello world"))}),
             Chunk("DATA", Bytes{})});
  EXPECT_EQ(WriteThroughHandle(), expected);
}

TEST(TagFileRead, ScansFormsThroughTheHandle) {
  HandleReader reader(WriteThroughHandle());
  TagFile* h = &reader.handle;
  int32_t type = 0, size = 0, is_group = 0, more = 0;
  ASSERT_EQ(TagFormOpen(h, &type, &size), 0);  // the enclosing FORM 'QMTF'
  EXPECT_EQ(type, kDoc);
  EXPECT_EQ(size, -1);

  EXPECT_EQ(TagGetFirst(h, &is_group, &more), 0);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(is_group, 0);
  int32_t id = 0, left = 0;
  EXPECT_EQ(TagChunkOpen(h, &id, &left), 0);
  EXPECT_EQ(id, kData);
  EXPECT_EQ(left, 3);
  // Zeroed and larger than what is read, so the three bytes end up as a terminated string.
  char text[16] = {};
  EXPECT_EQ(TagChunkRead(h, text, 3), 0);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(TagChunkClose(h), 0);

  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(is_group, 1);
  ASSERT_EQ(TagFormOpen(h, &type, &size), 0);
  EXPECT_EQ(type, kPage);
  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(h->chunk_id, kMore);
  // Reading part of a chunk leaves the rest for TagChunkOpen to report.
  EXPECT_EQ(TagChunkRead(h, text, 5), 0);
  EXPECT_EQ(TagChunkOpen(h, &id, &left), 0);
  // MORE has 11 bytes and 5 were read.
  EXPECT_EQ(left, 6);
  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);  // skips the rest
  EXPECT_EQ(more, 0);
  EXPECT_EQ(h->status, kTagOk);
  // Pops the inner level, so the next TagGetNext goes on in the outer FORM with the chunk after
  // the inner one.
  EXPECT_EQ(TagFormClose(h), 0);

  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(h->chunk_id, kData);
  EXPECT_EQ(TagChunkOpen(h, &id, &left), 0);
  // An empty chunk still counts as a step with more = 1; zero bytes left is not the end of the
  // level.
  EXPECT_EQ(left, 0);
  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(TagFormClose(h), 0);
  EXPECT_TRUE(h->levels.empty());
  // The enclosing level moved past the whole group.
  EXPECT_EQ(TagReadChunkHeader(&reader.top), kTagEndOfGroup);
}

TEST(TagFileRead, ChunkOpenReportsWhatIsLeft) {
  Bytes thirty(30, 'x');
  HandleReader reader(Group("FORM", "QMTF", {Chunk("DATA", thirty)}));
  TagFile* h = &reader.handle;
  int32_t type, size, is_group, more, id, left;
  ASSERT_EQ(TagFormOpen(h, &type, &size), 0);
  ASSERT_EQ(TagGetNext(h, &is_group, &more), 0);
  char buffer[30];
  ASSERT_EQ(TagChunkRead(h, buffer, 10), 0);
  EXPECT_EQ(TagChunkOpen(h, &id, &left), 0);
  EXPECT_EQ(id, kData);
  EXPECT_EQ(left, 20);
  // Asking for more than is left fails, and the next read overwrites that.
  EXPECT_EQ(TagChunkRead(h, buffer, 21), 1);
  EXPECT_EQ(h->status, kTagShortChunk);
  // The refused read consumed nothing: all 20 remaining bytes can still be read.
  EXPECT_EQ(TagChunkRead(h, buffer, 20), 0);
  EXPECT_EQ(h->status, kTagOk);
}

TEST(TagFileRead, PropEndsTheScanWithBadFile) {
  HandleReader reader(Group("FORM", "QMTF", {Group("PROP", "QMTF", {})}));
  TagFile* h = &reader.handle;
  // Starting at 7 shows that TagGetNext stores both outputs even when it fails.
  int32_t type, size, is_group = 7, more = 7;
  ASSERT_EQ(TagFormOpen(h, &type, &size), 0);
  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(is_group, 0);
  EXPECT_EQ(h->status, kTagBadFile);
  // The failure sticks: opens and closes do nothing, and scanning stops.
  EXPECT_EQ(TagFormOpen(h, &type, &size), 1);
  EXPECT_EQ(TagFormClose(h), 1);
  // Set back to 1 so that the 0 below must come from the second call.
  more = 1;
  EXPECT_EQ(TagGetNext(h, &is_group, &more), 0);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(h->status, kTagBadFile);
}

TEST(TagFileRead, FailedGroupOpenPopsTheLevel) {
  // The inner FORM has an odd size: opening it is refused.
  HandleReader reader(Group("FORM", "QMTF", {Chunk("FORM", Text("KROPx"))}));
  TagFile* h = &reader.handle;
  int32_t type, size, is_group, more;
  ASSERT_EQ(TagFormOpen(h, &type, &size), 0);
  ASSERT_EQ(TagGetNext(h, &is_group, &more), 0);
  // is_group follows from the chunk id alone; the bad size, 4 letters of subtype plus one byte =
  // 5, comes to light in TagFormOpen.
  ASSERT_EQ(is_group, 1);
  EXPECT_EQ(TagFormOpen(h, &type, &size), 1);
  EXPECT_EQ(h->status, kTagBadFile);
  // What remains is the outer FORM's level, so the failed open left the stack as it was.
  EXPECT_EQ(h->levels.size(), 1u);
}

TEST(TagFileWrite, ChunkShortOfItsSizeStopsEveryLaterWrite) {
  MemoryByteFile file;
  TagFile handle;
  ASSERT_EQ(TagFileBeginWrite(&handle, &file, nullptr), kTagOk);
  int32_t type = kDoc, size = -1;
  ASSERT_EQ(TagFormOpen(&handle, &type, &size), 0);
  // Promises 12 bytes but 10 follow, which TagChunkClose reports.
  int32_t id = kData, chunk_size = 12;
  ASSERT_EQ(TagChunkOpen(&handle, &id, &chunk_size), 0);
  ASSERT_EQ(TagChunkWrite(&handle, "0123456789", 10), 0);
  EXPECT_EQ(TagChunkClose(&handle), 1);
  EXPECT_EQ(handle.status, kTagClientError);
  // Measured after the failed close, so the comparison at the end covers just the calls that
  // follow.
  size_t written = file.bytes().size();
  EXPECT_EQ(TagChunkWrite(&handle, "ab", 2), 1);
  EXPECT_EQ(TagChunkOpen(&handle, &id, &chunk_size), 1);
  EXPECT_EQ(TagFormOpen(&handle, &type, &size), 1);
  EXPECT_EQ(TagFormClose(&handle), 1);
  EXPECT_EQ(TagFileEndWrite(&handle), 1);
  EXPECT_EQ(file.bytes().size(), written);
  EXPECT_EQ(handle.status, kTagClientError);
}

TEST(TagFileWrite, MisuseThroughTheHandle) {
  // Each misuse must answer 1 and leave kTagClientError. The lambdas capture nothing, which lets
  // them convert to plain function pointers.
  struct Case {
    const char* name;
    int32_t (*misuse)(TagFile*);
  };
  std::vector<Case> cases = {
      {"ChunkAtFileLevel", [](TagFile* h) { return TagChunkPut(h, kData, "ab", 2); }},
      {"CloseWithoutForm", [](TagFile* h) { return TagFormClose(h); }},
      {"CloseChunkWithoutOne", [](TagFile* h) { return TagChunkClose(h); }},
      {"ReadWhileWriting",
       [](TagFile* h) {
         char c;
         return TagChunkRead(h, &c, 1);
       }},
      {"EndWithFormOpen",
       [](TagFile* h) {
         int32_t type = kDoc, size = -1;
         // Leaves its level on the stack, which is what TagFileEndWrite objects to.
         TagFormOpen(h, &type, &size);
         return TagFileEndWrite(h);
       }},
  };
  for (const Case& c : cases) {
    // A new file and handle for each case, since the sticky status of one would decide the result
    // of the next.
    MemoryByteFile file;
    TagFile handle;
    ASSERT_EQ(TagFileBeginWrite(&handle, &file, nullptr), kTagOk);
    EXPECT_EQ(c.misuse(&handle), 1) << c.name;
    EXPECT_EQ(handle.status, kTagClientError) << c.name;
  }
}

TEST(TagFileWrite, EntryPointsWithoutWorkAnswerZero) {
  MemoryByteFile file;
  TagFile handle;
  ASSERT_EQ(TagFileBeginWrite(&handle, &file, nullptr), kTagOk);
  EXPECT_EQ(TagFileOpen(&handle, 1, 2), 0);
  EXPECT_EQ(TagFileClose(&handle), 0);
  EXPECT_EQ(GGetTextFit(nullptr, "text", 4), 0);
  EXPECT_EQ(handle.status, kTagOk);
  // Also shows that TagFileBeginWrite puts no bytes into the file by itself.
  EXPECT_TRUE(file.bytes().empty());
  EXPECT_TRUE(handle.levels.empty());
}

TEST(TagFileSwap, ConvertsToAndFromFileOrder) {
  uint16_t s = TagSwapShort(0x1234);
  uint32_t l = TagSwapLong(0x12345678u);
  // Looks at the bytes in memory order, so the checks hold on either kind of processor: the most
  // significant byte, 0x12, has to come first.
  const auto* sb = reinterpret_cast<const uint8_t*>(&s);
  const auto* lb = reinterpret_cast<const uint8_t*>(&l);
  EXPECT_EQ(sb[0], 0x12);
  EXPECT_EQ(sb[1], 0x34);
  EXPECT_EQ(lb[0], 0x12);
  EXPECT_EQ(lb[3], 0x78);
  EXPECT_EQ(TagSwapLong(TagSwapLong(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

}  // namespace
}  // namespace scrivane
