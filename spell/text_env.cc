/*
 * Encodes and decodes text-environment images and keeps one registered record per language in a
 * shared table. A read checks the header, loads the image into a buffer, decodes it into a heap
 * record and only then registers it; a later read for the same language just counts another use. A
 * host can register its own record instead. Closing takes one use off and empties the slot when
 * none are left, so a library-owned pointer from TextEnvFor lasts only until its slot is replaced
 * or released.
 */
#include "spell/text_env.h"

#include <algorithm>
#include <cstring>

#include "spell/error_ring.h"
#include "spell/file_layer.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

constexpr bool kReversedTable[kTextEnvTables] = {false, true, false, true, true, false};
constexpr int kFlagBytes[kTextEnvTables] = {0, 0, 0, 1, 0, 1};  // leading flag bytes not sorted on

struct Registration {
  QmDetEnv* env = nullptr;
  uint8_t uses = 0;
  bool library_owned = false;  // read by QMSPELL_envread (else the host's record)
};
// Indexed directly by language code, so slot 0 stays empty; codes are range-checked before they
// reach this array.
Registration g_envs[kLanguageCount + 1];

void Release(int language) {
  Registration& r = g_envs[language];
  // A host's record is only forgotten here, since the host still owns it.
  if (r.env != nullptr && r.library_owned) SpellDelete(r.env);
  r = Registration{};
}

}  // namespace

std::string Reversed(const std::string& s) { return std::string(s.rbegin(), s.rend()); }

std::vector<uint8_t> TextEnvEncode(TextEnvSpec plan) {
  std::vector<uint8_t> out(kTextEnvHeader, 0);
  out[0] = kTextEnvVersion;
  out[1] = static_cast<uint8_t>(plan.language);
  out[2] = 'D';
  out[3] = 'T';
  for (int t = 0; t < kTextEnvTables; ++t) {
    std::vector<std::string>& strings = plan.tables[t];
    if (kReversedTable[t])
      std::sort(strings.begin(), strings.end(), [&](const std::string& a, const std::string& b) {
        // The key leaves out the flag bytes: in table index 3, "\x01)" sorts as ")". The min keeps
        // substr from throwing on a string shorter than its flag bytes.
        return a.substr(std::min<size_t>(kFlagBytes[t], a.size())) <
               b.substr(std::min<size_t>(kFlagBytes[t], b.size()));
      });
    size_t bytes = 0;
    for (const std::string& s : strings) {
      // The format ends each string at a zero byte, so an embedded one would decode as two
      // strings.
      if (s.find('\0') != std::string::npos) return {};
      bytes += s.size() + 1;
    }
    // Both numbers are stored in 16 bits, and the byte total includes each string's terminator.
    if (strings.size() > 0xFFFF || bytes > 0xFFFF) return {};
    // Each table has a four-byte header entry: for t = 3 the count goes to offset 16 and the byte
    // total to 18.
    kro::PutLe16(&out[4 + 4 * t], static_cast<unsigned>(strings.size()));
    kro::PutLe16(&out[6 + 4 * t], static_cast<unsigned>(bytes));
  }
  for (int t = 0; t < kTextEnvTables; ++t)
    for (const std::string& s : plan.tables[t]) {
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    }
  out.push_back(plan.decimal);
  out.push_back(plan.thousands);
  return out;
}

int TextEnvDecode(const uint8_t* data, size_t size, int language, QmDetEnv* out) {
  if (size < 4 || data[2] != 'D' || data[3] != 'T') return kErrFileType;
  if (data[0] != kTextEnvVersion) return kErrVersion;
  const int lang = data[1];
  // A `language` outside the valid range accepts whatever language the image holds.
  if (language >= 1 && language <= kLanguageCount && lang != language) return kErrLanguage;
  if (lang < 1 || lang > kLanguageCount) return kErrLanguageCode;
  if (size < static_cast<size_t>(kTextEnvHeader)) return kErrIo;
  size_t counts[kTextEnvTables], bytes[kTextEnvTables], total = 0;
  for (int t = 0; t < kTextEnvTables; ++t) {
    counts[t] = kro::GetLe16(data + 4 + 4 * t);
    bytes[t] = kro::GetLe16(data + 6 + 4 * t);
    total += bytes[t];
  }
  // The subtraction cannot wrap, because the header size was checked above; the 2 covers the
  // separator bytes.
  if (size - kTextEnvHeader < total + 2) return kErrIo;
  out->language = lang;
  // The tables point into this block, so it must not be reallocated afterwards, and a copied
  // record would still point at the original's storage.
  out->block.assign(data + kTextEnvHeader, data + kTextEnvHeader + total + 2);
  out->decimal = out->block[total];
  out->thousands = out->block[total + 1];
  size_t at = 0;
  for (int t = 0; t < kTextEnvTables; ++t) {
    std::vector<const unsigned char*>& arr = out->arrays[t];
    arr.clear();
    const size_t end = at + bytes[t];
    while (at < end) {
      const uint8_t* s = out->block.data() + at;
      const void* zero = std::memchr(s, 0, end - at);
      if (zero == nullptr) return kErrIo;  // the table's last string runs past its bytes
      arr.push_back(s);
      at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - out->block.data()) + 1;
    }
    if (arr.size() != counts[t]) return kErrIo;
    // The null must go in before data() is taken, because push_back may move the array. An empty
    // table becomes just this null.
    arr.push_back(nullptr);
    out->table[t] = arr.data();
  }
  out->owned = true;
  return 0;
}

const QmDetEnv* TextEnvFor(int language) {
  if (language < 1 || language > kLanguageCount) return nullptr;
  return g_envs[language].env;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_envread(char* path, int language, unsigned offset) {
  SpellFile* f = path == nullptr ? nullptr : SpellFileOpen(path, FileMode::kRead);
  uint8_t head[kTextEnvHeader];
  if (f == nullptr || SpellFileSeek(static_cast<long>(offset), f) != 0 || SpellFileRead(head, 4, f) != 4) {
    if (f != nullptr) SpellFileClose(f);
    SpellErrorPost(kErrIo, kLocEnvironment);
    return -1;
  }
  auto fail = [&](int code) {
    SpellFileClose(f);
    SpellErrorPost(code, kLocEnvironment);
    return -1;
  };
  if (head[2] != 'D' || head[3] != 'T') return fail(kErrFileType);
  if (head[0] != kTextEnvVersion) return fail(kErrVersion);
  const int lang = head[1];
  if (language > 0 && language != lang) return fail(kErrLanguage);
  if (lang < 1 || lang > kLanguageCount) return fail(kErrLanguageCode);
  Registration& reg = g_envs[lang];
  // An existing registration wins, even a host's, and the file's strings are not read.
  if (reg.env != nullptr) {
    // Stops at 255 so that the byte cannot wrap to 0.
    if (reg.uses < 255) ++reg.uses;
    SpellFileClose(f);
    return lang;
  }
  if (SpellFileRead(head + 4, kTextEnvHeader - 4, f) != static_cast<size_t>(kTextEnvHeader - 4))
    return fail(kErrIo);
  size_t total = 0;
  for (int t = 0; t < kTextEnvTables; ++t) total += kro::GetLe16(head + 6 + 4 * t);
  std::vector<uint8_t> image(head, head + kTextEnvHeader);
  image.resize(kTextEnvHeader + total + 2);
  if (SpellFileRead(image.data() + kTextEnvHeader, total + 2, f) != total + 2) return fail(kErrIo);
  QmDetEnv* env = SpellNew<QmDetEnv>();
  if (env == nullptr) return fail(kErrIo);
  int code = TextEnvDecode(image.data(), image.size(), lang, env);
  if (code != 0) {
    SpellDelete(env);
    return fail(code);
  }
  SpellFileClose(f);
  // Reached only after a full decode, so a failed read leaves the slot as it was.
  reg.env = env;
  reg.uses = 1;
  reg.library_owned = true;
  return lang;
}

void QMSPELL_envopen(DETENV* env) {
  if (env == nullptr || env->language < 1 || env->language > kLanguageCount) return;
  Registration& reg = g_envs[env->language];
  // Registering the same record again changes nothing. The use count is untouched, so a host
  // record put in an empty slot has 0 uses and the first close drops it.
  if (reg.env != env) {
    if (reg.env != nullptr && reg.library_owned) SpellDelete(reg.env);
    reg.env = env;
    reg.library_owned = false;
  }
}

void QMSPELL_envclose(int language) {
  if (language < 1 || language > kLanguageCount) {
    SpellErrorPost(kErrLanguageCode, kLocEnvironment);
    return;
  }
  Registration& reg = g_envs[language];
  if (reg.env == nullptr) {
    SpellErrorPost(kErrNotLoaded, kLocEnvironment);
    return;
  }
  if (reg.uses > 0) --reg.uses;
  if (reg.uses == 0) Release(language);
}
