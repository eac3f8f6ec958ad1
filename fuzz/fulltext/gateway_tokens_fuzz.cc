// Gateway token batches: the input describes batches of native token records
// (entry spacing, count, kinds, byte runs cut from the input), which are read
// through the gateway token reader and cut into index build's tokens.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/query/token_reader.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Reads the fuzz bytes from the front, lowest byte first. Bytes missing at the end count as zero:
// with 0x34 0x12 left, Take(2) gives 0x1234, and with 0x34 alone it gives 0x34.
struct Input {
  const uint8_t* p;
  size_t n;
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes && n > 0; i++, p++, n--) v |= static_cast<uint32_t>(*p) << (8 * i);
    return v;
  }
};

// Owns all the memory that the token records point into, so it must outlive the stream. It serves
// as both gateway and stream handle for the hooks, with next as the read position.
struct Batches {
  std::vector<std::vector<uint8_t>> entries;  // the records of each batch
  std::vector<GatewayTokenBatch> batches;
  std::vector<std::string> texts;
  size_t next = 0;
};

// Rewinds to the first batch, so a stream opened again reads the same batches from the start.
int Open(Gsv*, void* gateway, const char*, void** stream) {
  static_cast<Batches*>(gateway)->next = 0;
  *stream = gateway;
  return 0;
}
// Once the batches are used up, every further call hands out the same static batch with a count of
// zero and still returns 0.
int Read(Gsv*, void* stream, GatewayTokenBatch** out) {
  auto* b = static_cast<Batches*>(stream);
  static GatewayTokenBatch end{{sizeof(GatewayTokenBatch), 0x120}, 0, 0, nullptr};
  *out = b->next < b->batches.size() ? &b->batches[b->next++] : &end;
  return 0;
}
int Close(Gsv*, void*) { return 0; }

SdbTable* Docs(Gsv* gsv) {
  // Made once per process: a table with the single row "k0". A failure is kept as null, and then
  // every input returns early.
  static SdbTable* table = [gsv]() -> SdbTable* {
    SdbInstall();
    const std::string dir = FuzzFolder("/tmp/gwtokfuzz_XXXXXX");
    const char text[] =
        "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: SrkQgwKey key\n }\n}\n$$\n";
    if (!WriteFuzzInput(dir + "/d.dsc", reinterpret_cast<const uint8_t*>(text), sizeof text - 1))
      return nullptr;
    SdbTable* t = nullptr;
    if (SdbCreate(gsv, &t, (dir + "/p.ddd").c_str(), 0, kSdbUpdate, (dir + "/d.dsc").c_str()) != 0)
      return nullptr;
    if (SdbFieldWriteStr(gsv, t, SdbFieldFind(gsv, t, "SrkQgwKey"), 0, "k0") != 0) return nullptr;
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  SdbTable* docs = Docs(gsv);
  if (docs == nullptr) return 0;
  static const GatewayStreamHooks hooks{Open, Read, Close};
  GatewayStreamInstall(&hooks);
  Input in{data, size};
  Batches b;
  static const int16_t kKinds[] = {258, 301, 302, 303, 308, 340, 341, 299, 256, -1, -5, 7};
  const uint32_t batch_count = in.Take(1) % 6;
  // Records keep raw pointers into these strings, and growth would move them, short texts
  // included. The loop stops once a batch leaves more than 200 texts, and a batch adds at most 23,
  // so 223 is the most and 256 is enough.
  b.texts.reserve(256);
  for (uint32_t k = 0; k < batch_count && in.n > 0; k++) {
    // Entry spacing: 0 (native), a valid wider one, or a refused one.
    const uint32_t pick = in.Take(1) % 4;
    const uint32_t stride = pick == 0 ? 0 : pick == 1 ? sizeof(GatewayToken) + 8 : pick == 2 ? 12 : 5000;
    const uint32_t count = in.Take(1) % 24;
    // A spacing of 0 means records packed at their own size. A spacing of 12 is smaller than a
    // record, so the fill loop below is skipped and the batch declares its count over zeroed
    // bytes.
    const size_t real = stride == 0 ? sizeof(GatewayToken) : stride;
    // The extra byte keeps the area non-empty when the count is zero.
    std::vector<uint8_t> area(real * count + 1);
    for (uint32_t i = 0; i < count && real >= sizeof(GatewayToken); i++) {
      GatewayToken t{};
      t.kind = kKinds[in.Take(1) % (sizeof kKinds / sizeof kKinds[0])];
      const uint32_t length = in.Take(1) % 64;
      b.texts.emplace_back(reinterpret_cast<const char*>(in.p), std::min<size_t>(length, in.n));
      in.p += b.texts.back().size();
      in.n -= b.texts.back().size();
      const std::string& text = b.texts.back();
      // Kind 258 gets a length and then a pointer; the other kinds get a pointer to a terminated
      // text first and two input bytes as the second word.
      if (t.kind == 258) {
        t.words[0] = static_cast<intptr_t>(text.size());
        t.words[1] = reinterpret_cast<intptr_t>(text.data());
      } else {
        t.words[0] = reinterpret_cast<intptr_t>(text.c_str());
        t.words[1] = in.Take(2);
        t.words[2] = 0;
        t.words[3] = 0;
      }
      std::memcpy(area.data() + real * i, &t, sizeof t);
    }
    b.entries.push_back(std::move(area));
    b.batches.push_back(GatewayTokenBatch{{sizeof(GatewayTokenBatch), 0x120}, stride, count, nullptr});
    if (b.texts.size() > 200) break;
  }
  // The item pointers are filled in last, when entries no longer grows, and they hold until b goes
  // away.
  for (size_t k = 0; k < b.batches.size(); k++) {
    b.batches[k].items = reinterpret_cast<GatewayToken*>(b.entries[k].data());
  }
  IdxTokenStream* stream = nullptr;
  if (GatewayDocStreamNew(gsv, &stream, &b) != 0) return 0;
  IdxDocContext ctx{gsv, nullptr, docs, 0};
  if (stream->open(gsv, stream, &ctx) == 0) {
    // The cap ends the run even if the reader never gives a negative code.
    for (int i = 0; i < 100000; i++) {
      const int code = stream->next(gsv, stream);
      if (code == -1 || code < -1) break;
      // A word token must come with a current token and a text, as its consumer would read both.
      if (code == kIdxTokWord && (stream->current == nullptr || stream->current->text == nullptr))
        __builtin_trap();
    }
  }
  // Freed whether or not the open worked, and while b still holds the records.
  GatewayDocStreamFree(gsv, stream);
  return 0;
}
