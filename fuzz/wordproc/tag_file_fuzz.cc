// Feeds arbitrary bytes to the chunk-file reader, both through the group
// callbacks and through a TagFile handle, reading every chunk whole. Beyond
// memory safety it checks that no read ends past the level it belongs to.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "wordproc/app/byte_file.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"

namespace {

using namespace scrivane;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Tries the unread rest of the current chunk. With a size of 10 and 4 bytes already read the
// buffer holds 7: a read of 7 must be refused, then 6 are asked for. That second read may fail
// too, but if it succeeds it must end inside the level.
void ReadWhole(TagContext* level) {
  // A negative size would turn into a huge buffer length.
  if (level->chunk_size < 0) return;
  std::vector<uint8_t> data(static_cast<size_t>(level->chunk_size - level->bytes_so_far) + 1);
  // One byte too many must be refused; the rest must fit the level.
  int32_t n = static_cast<int32_t>(data.size());
  Check(TagReadBytes(level, data.data(), n) != kTagOk);
  if (TagReadBytes(level, data.data(), n - 1) == kTagOk) Check(level->position <= level->bound);
}

// Declared early because OnGroup and ReadBody can lead to each other through nested groups.
int32_t ReadBody(TagContext* parent);

// Serves all four group kinds. Lists and catalogues are read on with the same client; other groups
// have their chunks read here.
int32_t OnGroup(TagContext* context) {
  if (context->chunk_id == kTagList || context->chunk_id == kTagCat) {
    return TagReadList(context, context->client);
  }
  return ReadBody(context);
}

int32_t ReadBody(TagContext* parent) {
  TagContext group;
  int32_t status = TagOpenReadGroup(parent, &group);
  if (status != kTagOk) return status;
  Check(group.bound <= parent->bound);
  bool in_prop = parent->chunk_id == kTagProp;
  int32_t id;
  // Ends at the first negative result. A 0 is neither a chunk to read nor the end, so the loop
  // goes on.
  while ((id = in_prop ? TagReadPropChunkHeader(&group) : TagReadFormChunkHeader(&group)) >= 0) {
    Check(group.position <= group.bound);
    if (id > 0) ReadWhole(&group);
  }
  TagCloseReadGroup(&group);
  Check(parent->position <= parent->bound);
  // The end of the group is the normal way out and counts as success; any other negative result
  // goes up to the caller.
  return id == kTagEndOfGroup ? kTagOk : id;
}

void WalkHandle(TagFile* handle, int depth) {
  int32_t is_group = 0, more = 1;
  TagGetFirst(handle, &is_group, &more);
  while (more) {
    // Bounds the recursion: groups nested 64 deep or more are read as plain chunks. A group that
    // does not open is passed over.
    if (is_group && depth < 64) {
      int32_t type = 0, size = 0;
      if (TagFormOpen(handle, &type, &size) == 0) {
        WalkHandle(handle, depth + 1);
        TagFormClose(handle);
      }
    } else {
      int32_t id = 0, left = 0;
      TagChunkOpen(handle, &id, &left);
      Check(left >= 0);
      // The spare byte keeps the buffer from being empty when nothing is left to read.
      std::vector<uint8_t> data(static_cast<size_t>(left) + 1);
      TagChunkRead(handle, data.data(), left);
      TagChunkClose(handle);
    }
    TagGetNext(handle, &is_group, &more);
  }
}

}  // namespace

// Reads the same bytes twice, first through the callbacks and then through a handle, each with its
// own file so that the second starts at the beginning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  {
    MemoryByteFile file(bytes);
    TagClient client;
    client.list = OnGroup;
    client.property = OnGroup;
    client.form = OnGroup;
    client.catalogue = OnGroup;
    TagReadFile(&file, &client);
  }
  {
    MemoryByteFile file(bytes);
    TagContext top;
    if (TagOpenRead(&file, &top, nullptr) == kTagOk && TagReadChunkHeader(&top) > 0) {
      TagFile handle;
      TagFileBeginRead(&handle, &file, &top, nullptr);
      int32_t type = 0, length = 0;
      if (TagFormOpen(&handle, &type, &length) == 0) {
        WalkHandle(&handle, 0);
        TagFormClose(&handle);
      }
    }
  }
  return 0;
}
