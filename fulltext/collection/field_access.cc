/*
 * Reads and writes a descriptor's value for one document in the form the caller's mode asks for:
 * number, text or raw byte. The value lives in the descriptor's keyed table under the document
 * number; Width decides how it is shown, and the DlstIo block carries data both ways. A missing
 * descriptor, set or block gives -2 before the mode is looked at.
 */
#include "fulltext/collection/field_access.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/ierr.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"

namespace {

// The value width in bits: 1 for a bit set, 8 for a score set, else the
// descriptor's own set type.
int Width(const Dlfd* d) {
  switch (KtabKind(d->set)) {
    case kKtabBits:
      return 1;
    case kKtabBytes:
      return 8;
    default:
      // A set type of 16 gives 16 bits, while 8 or less falls back to 32.
      return d->set_type > 8 ? d->set_type : 32;
  }
}

// A score as three digits with the decimal point after the first: 5 -> "0.05".
void ScoreFormat(uint32_t value, char* out, size_t size) {
  std::snprintf(out, size, "%u.%02u", value / 100, value % 100);
}

void CopyText(const char* text, DlstIo* io) {
  if (io->buffer == nullptr || io->length <= 0) return;
  // The length counts the terminator: "0.05" into 3 bytes leaves "0.".
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(io->length) - 1);
  std::memcpy(io->buffer, text, n);
  io->buffer[n] = 0;
}

}  // namespace

int DescriptorFieldAccess(Gsv* gsv, Dlfd* d, int32_t document, int mode, DlstIo* io) {
  if (d == nullptr || d->set == nullptr || io == nullptr) return -2;
  const int width = Width(d);
  const auto key = static_cast<uint32_t>(document);
  uint32_t value = 0;
  switch (mode) {
    case kAccessType:
      io->type = kTypeDescriptor;
      return 0;
    case kAccessTypedGet:
      io->type = kTypeDescriptor;
      [[fallthrough]];
    case kAccessGetLong:
      if (KtabGet(gsv, d->set, key, &value) != 0) return -2;
      io->value = static_cast<int32_t>(value);
      return 0;
    case kAccessSize:
      // Rounded up to whole bytes: 1 bit and 8 bits both give 1, 32 bits give 4.
      io->value = (width + 7) / 8;
      return 0;
    case kAccessPutLong:
      return KtabSet(gsv, d->set, key, static_cast<uint32_t>(io->value)) == 0 ? 0 : -2;
    case kAccessGetText: {
      if (KtabGet(gsv, d->set, key, &value) != 0) return -2;
      char text[24];
      if (width == 1) {
        std::snprintf(text, sizeof text, "%d", value != 0 ? 1 : 0);
      } else if (width == 8) {
        ScoreFormat(value, text, sizeof text);
      } else {
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
      }
      CopyText(text, io);
      return 0;
    }
    case kAccessPutText: {
      const char* text = static_cast<const char*>(io->data);
      // Parsing stops at the first character that does not fit a whole number, and null text
      // stores 0. In a score set "5" stores 5, which kAccessGetText shows as "0.05".
      const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
      return KtabSet(gsv, d->set, key, static_cast<uint32_t>(n)) == 0 ? 0 : -2;
    }
    case kAccessGetRaw:
      if (io->length == 0 || io->buffer == nullptr) return 0;
      if (width != 1 && width != 8) return 0;
      if (KtabGet(gsv, d->set, key, &value) != 0) return -2;
      io->buffer[0] = static_cast<char>(width == 1 ? (value != 0 ? 1 : 0) : value & 0xFF);
      return 0;
    case kAccessPutRaw: {
      uint32_t stored = 0;
      if (io->data != nullptr && io->length > 0 && (width == 1 || width == 8)) {
        // A bit set keeps the lowest bit of the byte, a score set the whole byte; an empty source
        // stores 0.
        stored = *static_cast<const uint8_t*>(io->data) & (width == 1 ? 1u : 0xFFu);
      }
      return KtabSet(gsv, d->set, key, stored) == 0 ? 0 : -2;
    }
    case kAccessStream:
    case kAccessLocation:
      return -2;
    default:
      // Only an unknown mode is reported; the two above are known and fail quietly.
      IERR_report(gsv, 0, "Dfld Access mode %d", mode);
      return -2;
  }
}
