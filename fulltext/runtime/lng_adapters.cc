/*
 * Routes the task's language handlers to a driver library. LngDrvInstall stores the driver's
 * entries in gsv->lng_driver and points the matching slots of gsv->lng at the adapters; from then
 * on an adapter takes its entry point and the session from that record at call time. The record is
 * kept by pointer, so it has to live as long as the handlers can be called. The adapters share
 * InPlace, Compare and CompareN, which cut the driver's answer to 16 bits.
 */
#include "fulltext/runtime/lng_adapters.h"

#include <cstring>

#include "fulltext/runtime/api_objects.h"

namespace {

// The largest length a signed short can carry to the driver; a greater one would arrive negative.
constexpr size_t kMaxWord = 0x7FFF;

// Copies `in` into `out` (size bytes), then has the driver work on it in place.
int InPlace(Gsv* gsv, void* fn, char* out, const char* in, int size) {
  // Without room for a terminator nothing is written and the driver is not called.
  if (size < 1) return 0;
  size_t n = std::strlen(in);
  // Leaves a byte for the terminator: "abcdefgh" with size 5 reaches the driver as "abcd" with
  // length 4.
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  if (n > kMaxWord) n = kMaxWord;
  // memmove lets the source and the output overlap.
  std::memmove(out, in, n);
  out[n] = 0;
  long r = API_invoke(gsv, 10, fn, gsv->lng_driver->session, reinterpret_cast<intptr_t>(out), 0, 0,
                      static_cast<short>(n));
  // Terminates the buffer again in case the driver wrote up to its end.
  out[size - 1] = 0;
  return static_cast<uint16_t>(r);
}

int Compare(Gsv* gsv, void* fn, const char* a, const char* b) {
  long r = API_invoke(gsv, 12, fn, gsv->lng_driver->session, reinterpret_cast<intptr_t>(a),
                      reinterpret_cast<intptr_t>(b), 0, 0);
  // The sign sits in bit 15 of the answer, so 0xFFFF has to come out as -1.
  return static_cast<int16_t>(r);
}

int CompareN(Gsv* gsv, void* fn, const char* a, const char* b, size_t n) {
  // Counts above kMaxWord are cut, so "no limit" values do not turn negative as a short.
  long r = API_invoke(gsv, 14, fn, gsv->lng_driver->session, reinterpret_cast<intptr_t>(a),
                      reinterpret_cast<intptr_t>(b), 0, static_cast<short>(n > kMaxWord ? kMaxWord : n));
  return static_cast<int16_t>(r);
}

}  // namespace

int LngDrvStemcpy(Gsv* gsv, char* out, const char* in, int size) {
  return InPlace(gsv, gsv->lng_driver->stemcpy, out, in, size);
}
int LngDrvUppercpy(Gsv* gsv, char* out, const char* in, int size) {
  return InPlace(gsv, gsv->lng_driver->uppercpy, out, in, size);
}
uint32_t LngDrvSoundex(Gsv* gsv, const char* word) {
  long r = API_invoke(gsv, 8, gsv->lng_driver->soundex, gsv->lng_driver->session,
                      reinterpret_cast<intptr_t>(word), 0, 0, 0);
  return static_cast<uint16_t>(r);
}
// The text lives in the task's buffer and is overwritten by the next call. Clearing it first gives
// an empty string when the driver writes nothing.
const char* LngDrvSoundexStr(Gsv* gsv, uint32_t code) {
  std::memset(gsv->soundex_text, 0, sizeof gsv->soundex_text);
  API_invoke(gsv, 12, gsv->lng_driver->soundexstr, gsv->lng_driver->session, static_cast<intptr_t>(code),
             reinterpret_cast<intptr_t>(gsv->soundex_text), 0, 0);
  gsv->soundex_text[sizeof gsv->soundex_text - 1] = 0;
  return gsv->soundex_text;
}
int LngDrvStrcmp(Gsv* gsv, const char* a, const char* b) {
  return Compare(gsv, gsv->lng_driver->strcmp, a, b);
}
int LngDrvStrncmp(Gsv* gsv, const char* a, const char* b, size_t n) {
  return CompareN(gsv, gsv->lng_driver->strncmp, a, b, n);
}
int LngDrvStricmp(Gsv* gsv, const char* a, const char* b) {
  return Compare(gsv, gsv->lng_driver->stricmp, a, b);
}
int LngDrvStrnicmp(Gsv* gsv, const char* a, const char* b, size_t n) {
  return CompareN(gsv, gsv->lng_driver->strnicmp, a, b, n);
}

// A slot whose entry is null keeps its handler, so driver and built-in handlers can work side by
// side.
void LngDrvInstall(Gsv* gsv, LngDriverEntries* e) {
  gsv->lng_driver = e;
  LngDef& l = gsv->lng;
  if (e->stemcpy != nullptr) l.stem = LngDrvStemcpy;
  if (e->uppercpy != nullptr) l.uppercpy = LngDrvUppercpy;
  if (e->soundex != nullptr) l.soundex = LngDrvSoundex;
  if (e->soundexstr != nullptr) l.soundex_text = LngDrvSoundexStr;
  if (e->strcmp != nullptr) l.compare = LngDrvStrcmp;
  if (e->strncmp != nullptr) l.compare_n = LngDrvStrncmp;
  if (e->stricmp != nullptr) l.fold_compare = LngDrvStricmp;
  if (e->strnicmp != nullptr) l.fold_compare_n = LngDrvStrnicmp;
}
