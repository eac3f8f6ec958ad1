/*
 * Reads the text header of a binary PPM, then the pixels in one block.
 */
#include "platform/gdi/testing/ppm.h"

#include <fstream>

namespace gdi::testing {

bool ReadPpm(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> *width >> *height >> max) || magic != "P6") return false;
  // Skips exactly one separator byte; skipping all whitespace could swallow pixel bytes that look
  // like it.
  in.get();
  rgb->resize(static_cast<size_t>(*width) * *height * 3);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(rgb->data()), static_cast<std::streamsize>(rgb->size())));
}

}  // namespace gdi::testing
