// The compiled-in texts of the core and program message catalogues.
//
// Each table is sorted by message number and holds only the numbers that have
// a text; every other number of a catalogue has the empty text. The texts are
// constant and live for the whole run.
#ifndef WORDPROC_APP_CATALOGUE_TEXTS_H_
#define WORDPROC_APP_CATALOGUE_TEXTS_H_

#include <cstddef>
#include <cstdint>

namespace scrivane {

struct CatalogueText {
  uint16_t number;
  uint16_t resource;  // string resource id behind the text; 0 where none is named
  const char* text;   // Windows-1252, zero-terminated
};

extern const CatalogueText kCoreCatalogueTexts[];
extern const size_t kCoreCatalogueTextCount;
extern const CatalogueText kProgramCatalogueTexts[];
extern const size_t kProgramCatalogueTextCount;

}  // namespace scrivane

#endif  // WORDPROC_APP_CATALOGUE_TEXTS_H_
