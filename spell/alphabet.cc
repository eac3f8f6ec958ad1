/*
 * Builds the tables that classify, change case in and strip accents from the internal 8-bit
 * alphabet, and converts its bytes to and from Unicode. The four byte tables are computed by
 * constexpr functions, and both case tables come from one list of pairs so that they stay inverse
 * to each other. The Unicode direction reads a fixed table of the upper 128 bytes, and the
 * opposite direction inverts that same table on first use. A byte added to the alphabet therefore
 * needs an entry in the class, case, base and Unicode data together.
 */
#include "spell/alphabet.h"

#include <array>

namespace qmspell {
namespace {

// Starts from zero, so a byte not named here, such as 127 or 152, has no class at all. Ranges are
// filled first and exceptions overwrite them, which makes the order of the lines matter.
constexpr std::array<uint8_t, 256> MakeClass() {
  std::array<uint8_t, 256> t{};
  for (int c = 32; c <= 47; ++c) t[c] = kClassPunct;
  // Replaces the punctuation bit set just above: these three bytes are joiners and no longer count
  // as punctuation.
  t[39] = t[45] = t[46] = kClassJoiner;
  for (int c = 48; c <= 57; ++c) t[c] = kClassDigit;
  for (int c = 58; c <= 64; ++c) t[c] = kClassPunct;
  for (int c = 91; c <= 96; ++c) t[c] = kClassPunct;
  for (int c = 123; c <= 126; ++c) t[c] = kClassPunct;
  // Letters up to F (70) also get the hex bit. Digits do not carry it, so a test for a hex digit
  // must look at kClassDigit too.
  for (int c = 65; c <= 90; ++c) t[c] = c <= 70 ? kClassUpper | kClassHex : kClassUpper;
  for (int c = 97; c <= 122; ++c) t[c] = c <= 102 ? kClassLower | kClassHex : kClassLower;
  for (int c = 129; c <= 141; ++c) t[c] = kClassLower;
  for (int c : {145, 147, 148, 149, 150, 151, 160, 161, 162, 163, 164, 193, 194, 198, 200, 202, 237})
    t[c] = kClassLower;
  for (int c : {128, 142, 143, 144, 146, 153, 154, 165, 192, 195, 199, 201, 203, 233}) t[c] = kClassUpper;
  for (int c = 176; c <= 191; ++c) t[c] = kClassUpper;
  t[197] = t[225] = kClassCaseless;
  for (int c : {166, 167, 168, 173, 174, 175, 196, 248}) t[c] = kClassPunct;
  return t;
}

// Upper-case byte and its lower-case partner.
constexpr uint8_t kCasePairs[][2] = {{128, 135}, {142, 132}, {143, 134}, {144, 130}, {146, 145}, {153, 148},
                                     {154, 129}, {165, 164}, {176, 133}, {177, 138}, {178, 141}, {179, 149},
                                     {180, 151}, {181, 160}, {182, 161}, {183, 162}, {184, 163}, {185, 137},
                                     {186, 139}, {187, 131}, {188, 136}, {189, 140}, {190, 147}, {191, 150},
                                     {192, 193}, {195, 194}, {199, 198}, {201, 200}, {203, 202}, {233, 237}};

// Begins as the identity, so bytes without a lower-case partner map to themselves. ASCII letters
// move by 32 and the rest follow the pairs, for example 128 to 135.
constexpr std::array<uint8_t, 256> MakeLower() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c + 32);
  for (auto& p : kCasePairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<uint8_t, 256> MakeUpper() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 32);
  for (auto& p : kCasePairs) t[p[1]] = p[0];
  return t;
}

// Maps an accented letter to its plain ASCII letter and keeps its case: 130 gives 'e', 144 gives
// 'E'. Bytes not set below stay as they are.
constexpr std::array<uint8_t, 256> MakeBase() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
  const char* upper_half = "CueaaaaceeeiiiAAEeEooouu";  // 128-151
  for (int i = 0; i < 24; ++i) t[128 + i] = static_cast<uint8_t>(upper_half[i]);
  t[152] = 152;
  t[153] = 'O';
  t[154] = 'U';
  const char* acute = "aiounN";  // 160-165
  for (int i = 0; i < 6; ++i) t[160 + i] = static_cast<uint8_t>(acute[i]);
  const char* caps = "AEIOUAIOUEIAEIOU";  // 176-191
  for (int i = 0; i < 16; ++i) t[176 + i] = static_cast<uint8_t>(caps[i]);
  t[192] = 'E';
  t[193] = 'e';
  t[194] = 'a';
  t[195] = 'A';
  t[197] = 'n';
  t[198] = 'o';
  t[199] = 'O';
  t[200] = 'y';
  t[201] = 'Y';
  t[202] = 'l';
  t[203] = 'L';
  t[225] = 's';
  t[233] = 'O';
  t[237] = 'o';
  return t;
}

// Unicode of bytes 128-255 (0: none).
constexpr uint32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0,      0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x00C0, 0x00C8, 0x00CC, 0x00D2, 0x00D9, 0x00C1, 0x00CD, 0x00D3,  // 176
    0x00DA, 0x00CB, 0x00CF, 0x00C2, 0x00CA, 0x00CE, 0x00D4, 0x00DB,  // 184
    0x1EBC, 0x1EBD, 0x00E3, 0x00C3, 0,      0x0149, 0x00F5, 0x00D5,  // 192
    0x0133, 0x0132, 0x0140, 0x013F, 0,      0,      0,      0,       // 200
    0,      0,      0,      0,      0,      0,      0,      0,       // 208
    0,      0,      0,      0,      0,      0,      0,      0,       // 216
    0,      0x00DF, 0,      0,      0,      0,      0,      0,       // 224
    0,      0x00D8, 0,      0,      0,      0x00F8, 0,      0,       // 232
    0,      0,      0,      0,      0,      0,      0,      0,       // 240
    0,      0,      0,      0,      0,      0,      0,      0,       // 248
};

}  // namespace

// The initializers are constant expressions, so the tables are ready before any dynamic
// initialization runs.
const std::array<uint8_t, 256> kAlphaClass = MakeClass();
const std::array<uint8_t, 256> kAlphaLower = MakeLower();
const std::array<uint8_t, 256> kAlphaUpper = MakeUpper();
const std::array<uint8_t, 256> kAlphaBase = MakeBase();

// Control bytes give 0, as do the holes in kHigh; 200 gives kHigh[72], which is 0x0133.
uint32_t AlphaToUnicode(uint8_t c) {
  if (c < 32) return 0;
  if (c < 128) return c;
  return kHigh[c - 128];
}

// The reverse table reaches 0x20FF, enough for 0x20A7, the highest code point in kHigh. A larger
// value added there would need a larger array, or the filling loop would write past its end.
int AlphaFromUnicode(uint32_t cp) {
  static const std::array<int16_t, 0x2100> reverse = [] {
    std::array<int16_t, 0x2100> r{};
    r.fill(-1);
    for (int c = 32; c < 128; ++c) r[c] = static_cast<int16_t>(c);
    // Zero entries are holes and must be skipped, otherwise code point 0 would map to byte 169. If
    // a code point stood twice in kHigh, the lower byte would win.
    for (int c = 128; c < 256; ++c)
      if (kHigh[c - 128] != 0 && r[kHigh[c - 128]] < 0) r[kHigh[c - 128]] = static_cast<int16_t>(c);
    return r;
  }();
  if (cp >= reverse.size()) return -1;
  return reverse[cp];
}

}  // namespace qmspell
