/*
 * Answers message numbers from two compiled-in tables, chosen by comparing a handle with the
 * program catalogue's variable. Opening a catalogue only stores its name's address as the handle,
 * which is compared here but never dereferenced.
 */
#include "wordproc/app/catalogue.h"

#include <algorithm>
#include <span>

#include "wordproc/app/catalogue_texts.h"

namespace scrivane {
namespace {

uintptr_t g_core_catalogue = 0;
uintptr_t g_program_catalogue = 0;

// A binary search, so the table must be sorted by ascending number. lower_bound stops at the first
// entry not below the number: if 7 is missing between 5 and 9 it stops at 9, and the equality test
// turns that into the empty text.
const char* Lookup(std::span<const CatalogueText> table, uint32_t number) {
  auto it = std::lower_bound(table.begin(), table.end(), number,
                             [](const CatalogueText& entry, uint32_t n) { return entry.number < n; });
  return it != table.end() && it->number == number ? it->text : "";
}

}  // namespace

uintptr_t& CoreCatalogueHandle() { return g_core_catalogue; }
uintptr_t& ProgramCatalogueHandle() { return g_program_catalogue; }

int32_t HostOpenCatalogue(uintptr_t* handle, uint32_t count, const char* name) {
  if (handle != nullptr) *handle = count == 0 ? 0 : reinterpret_cast<uintptr_t>(name);
  return 0;
}

int32_t HostMessageText(const char** text, uintptr_t catalogue, uint32_t number) {
  if (text != nullptr) *text = Message(catalogue, number);
  return 0;
}

const char* CoreMessageText(uint32_t number) {
  if (number == kCoreMessageChoiceFormat) return kChoiceFormat;
  if (number > kCoreCatalogueCount) return "";
  return Lookup({kCoreCatalogueTexts, kCoreCatalogueTextCount}, number);
}

const char* ProgramCatalogueText(uint32_t number) {
  if (number < 1 || number >= kProgramCatalogueCount) return "";
  return Lookup({kProgramCatalogueTexts, kProgramCatalogueTextCount}, number);
}

}  // namespace scrivane

KRO_EXPORT const char* Message(uintptr_t catalogue, uint32_t number) {
  if (catalogue == scrivane::ProgramCatalogueHandle()) return scrivane::ProgramCatalogueText(number);
  return scrivane::CoreMessageText(number);
}
