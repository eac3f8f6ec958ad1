// Hyphenation files: read in memory and through a block loader, hyphenate
// and rank a few words in both modes.
#include <cstring>

#include "fuzz/spell/spell_fuzz_util.h"

namespace {

// Runs each input through the hyphenation reader twice, first with no loader and then with Loader,
// which serves the file in 1,024-byte blocks from one static buffer that the next call overwrites.
// A partial block counts as missing, so a 1,500-byte input offers block 0 only.
const unsigned char* Loader(long block, void* file) {
  static unsigned char buffer[1024];
  auto* f = static_cast<std::FILE*>(file);
  if (block < 0 || std::fseek(f, block * 1024, SEEK_SET) != 0 || std::fread(buffer, 1, 1024, f) != 1024)
    return nullptr;
  return buffer;
}

void Hyphenate(HYPHEN* h) {
  for (const char* w :
       {"hyphenation", "Schifffahrt", "abab-ababab", "dog's", "l'avion", "x1yz-abcdefg", "meisjes",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst"}) {
    // The longest word has 72 letters, so it fits with its closing zero.
    unsigned char word[128], marks[128];
    std::strcpy(reinterpret_cast<char*>(word), w);
    // Ranking works on the marks that sahycalc filled in, so it runs only after a result of 1.
    if (QMSPELL_sahycalc(word, marks, h) == 1) QMSPELL_sahyrank(word, marks, h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qmspell::fuzz::ScratchPath("qmspell_fuzz_hy");
  qmspell::fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  for (QMSPELL_BLOCKLOADER loader : {static_cast<QMSPELL_BLOCKLOADER>(nullptr), Loader}) {
    HYPHEN* h = QMSPELL_sahyread(p.data(), -1, 0, loader);
    if (h == nullptr) continue;
    Hyphenate(h);
    QMSPELL_sahyfree(h);
  }
  return 0;
}
