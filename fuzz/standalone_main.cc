// Runs a fuzz target over files without libFuzzer: each argument is a file or
// a folder of files, each fed once to LLVMFuzzerTestOneInput. A missing folder
// is not an error (a target may have no seeds yet).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copy into an exact-size buffer so that ASan sees any read past the end.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  // Like libFuzzer, an empty input still comes with a valid pointer.
  static const uint8_t kNothing = 0;
  LLVMFuzzerTestOneInput(exact.empty() ? &kNothing : exact.data(), exact.size());
}
}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) {
          RunFile(entry.path());
          ++count;
        }
      }
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      RunFile(arg);
      ++count;
    }
  }
  // Always also run the empty input.
  static const uint8_t kEmpty = 0;
  LLVMFuzzerTestOneInput(&kEmpty, 0);
  std::printf("ran %zu inputs\n", count + 1);
  return 0;
}
