// Texts from documents: conversion in every mode, character stepping, time
// texts and compiled formulas.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps the 16-bit len exact: 65535 still fits, 65536 would become 0.
  if (size > 0xFFFF) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  auto len = static_cast<uint16_t>(size);
  char out[1024];
  for (uint16_t mode = CAIRN_CONVERT_TO_NATIVE; mode <= CAIRN_CONVERT_UTF8_OUT; ++mode) {
    uint16_t n = CairnTextConvert(mode, text, len, out, sizeof out);
    if (n >= sizeof out || out[n] != '\0') __builtin_trap();
  }
  std::string terminated(text, size);
  const CairnCharSet* cs = CairnCharSetCurrent();
  for (const char* p = terminated.c_str(); *p;) {
    const char* next = CairnCharNext(cs, p);
    // Each step must move forward, or the loop would not end; it may land on the terminator but
    // not beyond it.
    if (next <= p || next > terminated.c_str() + terminated.size()) __builtin_trap();
    CairnCharIsPunct(cs, p);
    p = next;
  }
  CairnTime t;
  CairnTextToTime(nullptr, nullptr, text, len, &t);
  CairnMemHandle formula = 0, back = 0;
  uint16_t formula_len = 0, error_offset = 0, back_len = 0;
  if (STOFormulaCompile(text, len, &formula, &formula_len, &error_offset) == 0) {
    if (STOFormulaDecompile(CairnMemLock(formula), formula_len, &back, &back_len) != 0) __builtin_trap();
    CairnMemFree(back);
    CairnMemFree(formula);
  }
  if (STOFormulaDecompile(data, static_cast<uint32_t>(size), &back, &back_len) == 0) CairnMemFree(back);
  return 0;
}
