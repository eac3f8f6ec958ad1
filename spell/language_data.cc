/*
 * Turns a language specification into the "PH" byte image and loads such images into QmPhon
 * records. BuildSoundAutomaton supplies the three automaton tables that LanguageDataEncode writes
 * out beside the others. On the way back, QMSPELL_phonread checks the header, ReadPhonTables fills
 * a new record and derives its lookup tables, and the finished record goes into the shared State()
 * under its language code. There a use count pairs reads with QMSPELL_phonclose, and the last
 * close frees the record. Loading does not make a language active.
 */
#include "spell/language_data.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "spell/error_ring.h"
#include "spell/file_layer.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/rule_lists.h"
#include "spell/spell_state.h"
#include "platform/win/byte_io.h"

namespace qmspell {

std::vector<uint8_t> LanguageDataEncode(const LanguageDataSpec& plan) {
  std::vector<uint8_t> keys;
  for (const std::string& k : plan.keys) {
    keys.insert(keys.end(), k.begin(), k.end());
    keys.push_back(0);
  }
  std::vector<uint8_t> codes;
  for (auto [c, s] : plan.codes) {
    codes.push_back(c);
    codes.push_back(s);
  }
  // ReadPhonTables reads the tables in this same order, and the size words below follow it too, so
  // a change here must be made there as well.
  const std::vector<const std::vector<uint8_t>*> tables = {
      &keys,      &codes,      &plan.cls,   &plan.weight_long, &plan.weight_short,
      &plan.base, &plan.check, &plan.value, &plan.repl};
  std::vector<uint8_t> out(kPhonHeaderSize);
  out[0] = kPhonVersion;
  out[1] = static_cast<uint8_t>(plan.language);
  out[2] = 'P';
  out[3] = 'H';
  const unsigned numbers[7] = {
      static_cast<unsigned>(plan.keys.size()), static_cast<unsigned>(plan.codes.size()),
      static_cast<unsigned>(plan.k2),          static_cast<unsigned>(plan.k3),
      static_cast<unsigned>(plan.k4),          static_cast<unsigned>(plan.base.size()),
      static_cast<unsigned>(plan.k6)};
  // The seven counts fill bytes 4-17 and the nine sizes bytes 18-35, which ends exactly at the
  // 36-byte header.
  for (int i = 0; i < 7; ++i) kro::PutLe16(&out[4 + 2 * i], numbers[i]);
  for (size_t i = 0; i < tables.size(); ++i)
    kro::PutLe16(&out[18 + 2 * i], static_cast<unsigned>(tables[i]->size()));
  for (const auto* t : tables) out.insert(out.end(), t->begin(), t->end());
  return out;
}

// Merges the rules into a tree of shared beginnings, then places its nodes breadth first, giving
// each parent the lowest free base at which all its children land on unused states. A single rule
// "Y" with value 3 gives base[0] = 1, check[2] = 1, value[2] = 3 and three states.
bool BuildSoundAutomaton(const std::vector<SoundRule>& rules, std::vector<uint8_t>* base,
                         std::vector<uint8_t>* check, std::vector<uint8_t>* value) {
  struct Node {
    std::map<int, int> children;  // d -> node
    uint8_t value = kRuleNoEnd;
  };
  std::vector<Node> nodes(1);
  for (const SoundRule& r : rules) {
    int n = 0;
    for (unsigned char b : r.bytes) {
      // The difference wraps: 'Y' (89) gives 1, 'A' (65) gives 233.
      int d = (b - kRuleByteBias) & 255;
      auto it = nodes[n].children.find(d);
      if (it == nodes[n].children.end()) {
        nodes.push_back(Node());
        // The push_back may have moved the nodes, so the parent is reached by its index again.
        it = nodes[n].children.emplace(d, static_cast<int>(nodes.size()) - 1).first;
      }
      n = it->second;
    }
    // Of two rules with the same bytes, the later one's value stands.
    nodes[n].value = r.value;
  }
  // The highest state reachable is base 255 plus step 255, or 510.
  constexpr int kMaxStates = 512;
  std::vector<int> state_of(nodes.size(), -1);
  std::vector<bool> used(kMaxStates, false), base_used(256, false);
  std::vector<int> b(kMaxStates, 0), c(kMaxStates, 0), v(kMaxStates, kRuleNoEnd);
  state_of[0] = 0;
  used[0] = true;
  v[0] = nodes[0].value;
  std::vector<int> queue = {0};
  int top = 0;
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    int n = queue[qi];
    if (nodes[n].children.empty()) continue;
    int chosen = -1;
    for (int cand = 1; cand < 256 && chosen < 0; ++cand) {
      // No two parents may share a base: check holds only the step, so one parent's children would
      // also answer to the other.
      if (base_used[cand]) continue;
      bool fits = true;
      for (auto& [d, child] : nodes[n].children) {
        if (cand + d >= kMaxStates || used[cand + d]) {
          fits = false;
          break;
        }
      }
      if (fits) chosen = cand;
    }
    // The outputs are still untouched here.
    if (chosen < 0) return false;
    base_used[chosen] = true;
    b[state_of[n]] = chosen;
    for (auto& [d, child] : nodes[n].children) {
      int s = chosen + d;
      used[s] = true;
      state_of[child] = s;
      c[s] = d;
      v[s] = nodes[child].value;
      top = std::max(top, s);
      queue.push_back(child);
    }
  }
  int k5 = top + 1;
  base->assign(k5, 0);
  check->assign(k5, 0);
  value->assign(k5, kRuleNoEnd);
  // An unused state s gets s mod 256 as its check. A step from a base of 1-255 arrives there with
  // s - base, which never equals it, so the step fails.
  for (int s = 0; s < k5; ++s) {
    (*base)[s] = static_cast<uint8_t>(b[s]);
    (*check)[s] = static_cast<uint8_t>(used[s] ? c[s] : (s & 255));
    (*value)[s] = static_cast<uint8_t>(v[s]);
  }
  return true;
}

const QmPhon* PhonLoaded(int language) {
  if (language < 1 || language > kLanguageCount) return nullptr;
  return State().phon[language];
}

namespace {

// Reads the tables after the header; false on any read, size or allocation fault.
bool ReadPhonTables(QmPhon& p, const uint16_t* n, SpellFile* f) {
  // The caller has already copied the counts n[0] to n[6] into p and left the file just past the
  // header. Errors are posted here, so the caller must not post them again.
  const uint16_t s7 = n[7], s8 = n[8], s9 = n[9], s10 = n[10], s11 = n[11], s12 = n[12], s13 = n[13],
                 s14 = n[14], s15 = n[15];
  // A table whose size disagrees with the counts is damage, not data.
  if (p.k0 < 1 || s7 < p.k0 || s8 != 2 * p.k1 || s9 != 256 || s10 != 256 || s11 != 256 || s12 != p.k5 ||
      s13 != p.k5 || s14 != p.k5 || p.k5 < 1 || p.k4 >= p.k1 || p.k3 < 1 || p.k1 < 1) {
    SpellErrorPost(kErrFileType, kLocLanguage);
    return false;
  }
  try {
    auto read = [&](std::vector<uint8_t>& v, size_t size) {
      v.resize(size);
      return size == 0 || SpellFileRead(v.data(), size, f) == size;
    };
    if (!read(p.key_data, s7) || !read(p.codes, s8) || !read(p.cls, s9) || !read(p.weight_long, s10) ||
        !read(p.weight_short, s11) || !read(p.base, s12) || !read(p.check, s13) || !read(p.value, s14) ||
        !read(p.repl, s15)) {
      SpellErrorPost(kErrIo, kLocLanguage);
      return false;
    }
  } catch (const std::bad_alloc&) {
    State().last_io_error = '1';
    SpellErrorPost(kErrIo, kLocLanguage);
    return false;
  }
  // With a zero as the last byte, the strlen below cannot run past the table.
  if (p.key_data.back() != 0) {
    SpellErrorPost(kErrFileType, kLocLanguage);
    return false;
  }
  p.keys.reserve(p.k0);
  size_t at = 0;
  for (int i = 0; i < p.k0; ++i) {
    if (at >= p.key_data.size()) {
      SpellErrorPost(kErrFileType, kLocLanguage);
      return false;
    }
    // These pointers go into key_data, which must not be resized from here on.
    p.keys.push_back(&p.key_data[at]);
    at += std::strlen(reinterpret_cast<const char*>(&p.key_data[at])) + 1;
  }
  if (!p.repl.empty() && p.repl.back() != 0) p.repl.push_back(0);
  // Equal neighbours still count as ascending. Keys out of order do not fail the load; they only
  // leave key_start and key_prefix empty.
  bool ascending = true;
  for (int i = 1; i < p.k0 && ascending; ++i)
    ascending = std::strcmp(reinterpret_cast<const char*>(p.keys[i - 1]),
                            reinterpret_cast<const char*>(p.keys[i])) <= 0;
  try {
    p.key_start.clear();
    p.key_prefix.clear();
    if (ascending) {
      p.key_start.resize(257);
      int i = 0;
      // Keys with first bytes 5, 5, 9 give key_start[5] = 0, [6] = 2, [9] = 2 and [10] = 3. The
      // keys of byte b run from key_start[b] up to key_start[b + 1], which is why there is an
      // entry 256.
      for (int b = 0; b <= 256; ++b) {
        while (i < p.k0 && p.keys[i][0] < b) ++i;
        p.key_start[b] = i;
      }
      p.key_prefix.reserve(p.k0);
      for (const uint8_t* k : p.keys) p.key_prefix.push_back(SpellKeyPrefix(k));
    }
    p.rule_cells.clear();
    if (p.k5 > 0 && p.base.size() == static_cast<size_t>(p.k5) && p.check.size() == p.base.size() &&
        p.value.size() == p.base.size()) {
      p.rule_cells.resize(p.base.size());
      for (size_t k = 0; k < p.base.size(); ++k)
        p.rule_cells[k] = uint32_t{p.check[k]} | (uint32_t{p.base[k]} << 8) | (uint32_t{p.value[k]} << 16);
    }
    p.code_of.assign(256 * 32, -1);
  } catch (const std::bad_alloc&) {
    State().last_io_error = '1';
    SpellErrorPost(kErrIo, kLocLanguage);
    return false;
  }
  // Going downwards lets the lowest code win when a pair occurs twice: if codes 7 and 3 both hold
  // ('a', 5), cell 97 * 32 + 5 = 3109 ends as 3.
  for (int k = p.k1 - 1; k >= 0; --k) {
    uint8_t c = p.codes[2 * k], sound = p.codes[2 * k + 1];
    if (sound < 32) p.code_of[c * 32 + sound] = static_cast<int16_t>(k);
  }
  return true;
}

}  // namespace

}  // namespace qmspell

using namespace qmspell;

// Returns 0, or -1 with an error posted. A language below 1 accepts the one the file names;
// otherwise the two must agree.
int QMSPELL_phonread(char* path, int language, unsigned offset) {
  SpellState& st = State();
  SpellFile* f = SpellFileOpen(path, FileMode::kRead);
  uint8_t head[4];
  if (f == nullptr || SpellFileSeek(static_cast<long>(offset), f) != 0 || SpellFileRead(head, 4, f) != 4) {
    if (f != nullptr) SpellFileClose(f);
    SpellErrorPost(kErrIo, kLocLanguage);
    return -1;
  }
  // Usable only while the file is open, and it does not free the record, so callers delete that
  // first.
  auto fail = [&](int code) {
    SpellFileClose(f);
    SpellErrorPost(code, kLocLanguage);
    return -1;
  };
  if (head[2] != 'P' || head[3] != 'H') return fail(kErrFileType);
  if (head[0] != kPhonVersion) return fail(kErrVersion);
  int lang = head[1];
  if (language < 1) {
    if (lang < 1 || lang > kLanguageCount) return fail(kErrLanguage);
  } else if (language != lang) {
    return fail(kErrLanguage);
  }
  // A repeated read only adds a use: the first record stays, even if this file differs, and
  // pointers to it remain good.
  if (st.phon[lang] != nullptr) {
    if (st.phon_uses[lang] < 255) ++st.phon_uses[lang];
    SpellFileClose(f);
    return 0;
  }
  QmPhon* p = SpellNew<QmPhon>();
  if (p == nullptr) return fail(kErrIo);
  uint16_t n[16];
  if (SpellReadWords16(n, 16, f) != 0) {
    SpellDelete(p);
    return fail(kErrIo);
  }
  p->language = lang;
  p->k0 = n[0];
  p->k1 = n[1];
  p->k2 = n[2];
  p->k3 = n[3];
  p->k4 = n[4];
  p->k5 = n[5];
  p->k6 = n[6];
  if (!ReadPhonTables(*p, n, f)) {
    SpellDelete(p);
    SpellFileClose(f);
    return -1;
  }
  SpellFileClose(f);
  // The rules of some languages name letter codes: data with other codes
  // would give wrong answers, so it is refused.
  if (!RuleLetterCodesMatch(*p)) {
    SpellDelete(p);
    SpellErrorPost(kErrFileType, kLocLanguage);
    return -1;
  }
  // The record is published only after every check, so a failed load leaves the slot null.
  st.phon[lang] = p;
  st.phon_uses[lang] = 1;
  return 0;
}

int QMSPELL_phonclose(int language) {
  SpellState& st = State();
  if (language < 1 || language > kLanguageCount) {
    SpellErrorPost(kErrBadArgument, kLocLanguage);
    return -1;
  }
  if (st.phon[language] == nullptr) {
    SpellErrorPost(kErrNotLoaded, kLocLanguage);
    return -1;
  }
  // Earlier closes only give back a use; the record goes with the last one.
  if (--st.phon_uses[language] > 0) return 0;
  SpellDelete(st.phon[language]);
  st.phon[language] = nullptr;
  // The active pointer would otherwise still point at the freed record.
  if (st.active_language == language) {
    st.active_language = 0;
    st.active_phon = nullptr;
  }
  return 0;
}

int QMSPELL_setphon(PHON*) { return 0; }
