// Topic score programs as they come, with arbitrary leaf data, document
// ranges, masks and strides: a program is refused or runs inside its block
// and its output, and a second run goes on from the advanced bit leaves.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fulltext/collection/topic_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t first = static_cast<uint32_t>(data[0] | data[1] << 8);
  const uint32_t count = static_cast<uint32_t>(data[2] | (data[3] & 0x03) << 8);
  const uint32_t stride = data[4] % 4;
  const bool masked = (data[5] & 1) != 0;
  const size_t room = static_cast<size_t>(data[6]) * 4;
  data += 8;
  size -= 8;
  std::vector<uint8_t> mask((count + 7) / 8 + 1, 0);
  if (masked) {
    const size_t n = std::min(mask.size(), size);
    std::memcpy(mask.data(), data, n);
  }
  std::vector<uint8_t> program(data, data + size);
  std::vector<uint8_t> out(room);
  for (int pass = 0; pass < 2; pass++) {
    if (TopicProgramRun(program.data(), program.size(), out.data(), out.size(),
                        masked ? mask.data() : nullptr, first, count, stride) != 0) {
      break;
    }
  }
  return 0;
}
