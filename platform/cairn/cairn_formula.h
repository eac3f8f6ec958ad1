// Formulas: compiling a formula text into the form kept in CAIRN_TYPE_FORMULA
// items, and turning that form back into text.
//
// The compiled form is: u16 magic 0x464D, u16 version 1, u16 token count,
// u16 text length, then the text; the text is the formula as written with
// runs of white space outside strings made single blanks. Compilation checks
// the formula's lexical form: strings close, brackets ("(" ")", "[" "]",
// "{" "}") pair up, and "@" starts a function name.
#ifndef PLATFORM_CAIRN_CAIRN_FORMULA_H_
#define PLATFORM_CAIRN_CAIRN_FORMULA_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Compiles `len` bytes of `text`. On success *formula is a new memory handle
// (the caller frees it) with the compiled form, *formula_len its length. On
// CAIRN_ERR_FORMULA_SYNTAX, *error_offset (may be null) gets the offset in the
// text where the fault lies and *formula is 0.
CAIRN_API CairnStatus STOFormulaCompile(const char* text, uint16_t len, CairnMemHandle* formula,
                                        uint16_t* formula_len, uint16_t* error_offset);
// Turns a compiled formula (`len` bytes at `formula`) back into a text in a new
// memory handle (NUL-terminated; the caller frees it). CAIRN_ERR_BAD_FORMULA
// for bytes that are not a compiled formula.
CAIRN_API CairnStatus STOFormulaDecompile(const void* formula, uint32_t len, CairnMemHandle* text,
                                          uint16_t* text_len);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_FORMULA_H_
