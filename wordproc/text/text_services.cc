/*
 * Passes the text engine's calls to the layers above it through one table of hooks shared by the
 * whole program. Each hook wrapper tests that its hook is there, and where needed its document or
 * world too, and otherwise gives a fixed answer or does nothing. Host and view calls fetch their
 * service from the core variables anew each time, so a service exchanged later takes effect at the
 * next call.
 */
#include "wordproc/text/text_services.h"

#include "core/variables.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_story.h"

namespace {

TextServices g_services{};
// Being static, this slot keeps the pointer from TextCatalogueHandle valid for the whole run.
uintptr_t g_own_catalogue = 0;

}  // namespace

// The table is replaced as a whole, not merged: a hook left null here drops one installed earlier.
void TextSetServices(const TextServices* services) { g_services = services ? *services : TextServices{}; }

const TextServices& TextGetServices() { return g_services; }

int32_t TextColourIndex(DocWorld* world, int32_t kind, int32_t value) {
  return g_services.colour_index && world ? g_services.colour_index(world, kind, value) : 0;
}

int32_t TextColourValue(DocWorld* world, int32_t kind, int32_t index) {
  if (g_services.colour_value && world) return g_services.colour_value(world, kind, index);
  // A null world gets the same defaults as a missing hook.
  return kind == 0 ? 0 : -2;
}

void* TextMarkerRefAdd(TextRun* run, DocRecord* document) {
  return g_services.marker_ref_add ? g_services.marker_ref_add(run, document) : nullptr;
}

int32_t TextMarkerRefRelease(TextStory* story, TextRun* run, DocRecord* document) {
  return g_services.marker_ref_release ? g_services.marker_ref_release(story, run, document) : 0;
}

void TextNotesRepairDeleted(DocRecord* document) {
  if (g_services.notes_repair_deleted && document) g_services.notes_repair_deleted(document);
}

void TextNoteGoToLast(TextStory* story) {
  // A story without a document signals the error just as a missing hook does.
  if (g_services.note_go_to_last && story->document)
    g_services.note_go_to_last(story->document);
  else
    TextSignalError(story);
}

void TextGeneratedTextInsert(TextStory* story, Object* frame) {
  if (g_services.generated_text_insert) g_services.generated_text_insert(story, frame);
}

void TextGeneratedTextLayout(DocRecord* document) {
  if (g_services.generated_text_layout && document) g_services.generated_text_layout(document);
}

uintptr_t* TextCatalogueHandle() {
  return g_services.catalogue_handle ? g_services.catalogue_handle : &g_own_catalogue;
}

intptr_t TextHostCall(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c) {
  auto host = reinterpret_cast<HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  return host ? host(target, operation, a, b, c) : 0;
}

intptr_t TextViewCall(void* object, int32_t operation, intptr_t a, intptr_t b) {
  auto view = reinterpret_cast<ViewServiceFunc>(KROGetVariable(KROV_VIEWSERVICE));
  return view ? view(object, operation, a, b) : 0;
}

void TextReportError(int32_t code, DocRecord* document) {
  if (g_services.report_error) g_services.report_error(code, document);
}

int32_t LibrarianLookup(void* list_a, void* list_b, const char* word, char* out) {
  const auto lookup = g_services.librarian_lookup;
  // A null word counts as not found and does not reach the hook.
  return lookup && word ? lookup(list_a, list_b, word, out) : 0;
}

int32_t SpellerOpen(int32_t mode, DocRecord* document) {
  return g_services.speller_open ? g_services.speller_open(mode, document) : 0;
}

void SpellerClose(int32_t mode, DocRecord* document) {
  if (g_services.speller_close) g_services.speller_close(mode, document);
}

void SpellCheckRun(const char* word, int32_t mode, TextStory* story, Object* frame) {
  if (g_services.spell_check) g_services.spell_check(word, mode, story, frame);
}
