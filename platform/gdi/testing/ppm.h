// Test support: reads the binary PPM pages a PDF rasteriser writes.
#ifndef PLATFORM_GDI_TESTING_PPM_H_
#define PLATFORM_GDI_TESTING_PPM_H_

#include <string>
#include <vector>

namespace gdi::testing {

// Reads a binary PPM (P6) file: its size and its pixels as RGB bytes.
bool ReadPpm(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb);

}  // namespace gdi::testing

#endif  // PLATFORM_GDI_TESTING_PPM_H_
