#include "platform/cairn/cairn_formula.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/win/byte_io.h"

namespace {

constexpr uint16_t kMagic = 0x464D;
constexpr uint16_t kVersion = 1;
// Four little-endian 16-bit fields: magic, version, token count and text length, the last at
// offset 6.
constexpr uint32_t kHeadSize = 8;

// Checks the lexical form of a formula and writes its normal text (blanks
// outside strings made single). Returns the offset of a fault, or -1.
int Scan(const char* text, uint16_t len, std::string* normal, uint16_t* tokens) {
  // The brackets still open, innermost last; a closing one must match the last entry.
  std::vector<char> open;
  *tokens = 0;
  uint16_t i = 0;
  while (i < len) {
    char c = text[i];
    if (c == '\0') return i;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
      // A blank is written only between other text, so those at both ends vanish: "  a   + b "
      // becomes "a + b".
      if (!normal->empty() && i < len) *normal += ' ';
      continue;
    }
    // Each character outside a string counts as one and a whole string as one, so ab+"x y" counts
    // 4.
    ++*tokens;
    if (c == '"') {
      uint16_t start = i++;
      *normal += c;
      for (;;) {
        // An unfinished string is reported at its opening quote, not where the text ran out.
        if (i >= len || text[i] == '\0') return start;
        char d = text[i++];
        *normal += d;
        // The character after a backslash is copied unexamined, so an escaped quote does not end
        // the string.
        if (d == '\\' && i < len && text[i] != '\0') {
          *normal += text[i++];
          continue;
        }
        if (d == '"') break;
      }
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(c);
    } else if (c == ')' || c == ']' || c == '}') {
      char want = c == ')' ? '(' : (c == ']' ? '[' : '{');
      if (open.empty() || open.back() != want) return i;
      open.pop_back();
    } else if (c == '@') {
      if (i + 1 >= len || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) return i;
    }
    *normal += c;
    ++i;
  }
  // A bracket left open is reported at the end of the text, where the closing one was missed.
  if (!open.empty()) return len;
  return -1;
}

}  // namespace

CairnStatus STOFormulaCompile(const char* text, uint16_t len, CairnMemHandle* formula, uint16_t* formula_len,
                              uint16_t* error_offset) {
  if (!formula) return CAIRN_ERR_BAD_ARGUMENT;
  *formula = 0;
  if (formula_len) *formula_len = 0;
  if (error_offset) *error_offset = 0;
  if (!text && len) return CAIRN_ERR_BAD_ARGUMENT;
  std::string normal;
  uint16_t tokens = 0;
  int fault = Scan(text ? text : "", len, &normal, &tokens);
  if (fault >= 0) {
    if (error_offset) *error_offset = static_cast<uint16_t>(fault);
    return CAIRN_ERR_FORMULA_SYNTAX;
  }
  // Head and text together must fit the 16-bit length, which leaves 65527 bytes for the text. The
  // error offset stays 0 in this case.
  if (normal.size() > 0xFFFF - kHeadSize) return CAIRN_ERR_FORMULA_SYNTAX;
  std::string compiled;
  kro::AppendLe16(compiled, kMagic);
  kro::AppendLe16(compiled, kVersion);
  kro::AppendLe16(compiled, tokens);
  kro::AppendLe16(compiled, static_cast<uint16_t>(normal.size()));
  compiled += normal;
  CairnStatus status = CairnMemAlloc(0, static_cast<uint32_t>(compiled.size()), formula);
  if (status) return status;
  std::memcpy(CairnMemLock(*formula), compiled.data(), compiled.size());
  CairnMemUnlock(*formula);
  if (formula_len) *formula_len = static_cast<uint16_t>(compiled.size());
  return CAIRN_NOERROR;
}

CairnStatus STOFormulaDecompile(const void* formula, uint32_t len, CairnMemHandle* text, uint16_t* text_len) {
  if (!text) return CAIRN_ERR_BAD_ARGUMENT;
  *text = 0;
  if (text_len) *text_len = 0;
  const auto* p = static_cast<const uint8_t*>(formula);
  if (!p || len < kHeadSize || kro::GetLe16(p) != kMagic || kro::GetLe16(p + 2) != kVersion)
    return CAIRN_ERR_BAD_FORMULA;
  uint16_t n = kro::GetLe16(p + 6);
  // The length was found to be at least the head size above, so the subtraction cannot wrap. Extra
  // bytes after the text are ignored.
  if (n > len - kHeadSize) return CAIRN_ERR_BAD_FORMULA;
  CairnStatus status = CairnMemAlloc(0, uint32_t{n} + 1, text);
  if (status) return status;
  char* out = static_cast<char*>(CairnMemLock(*text));
  std::memcpy(out, p + kHeadSize, n);
  out[n] = '\0';
  CairnMemUnlock(*text);
  // The reported length leaves out the NUL that was added to the block.
  if (text_len) *text_len = n;
  return CAIRN_NOERROR;
}
