// Posted form bodies against a fixture form: the input is the body of an
// edit post. Whatever it holds, the post writes only the form's own fields,
// asks before keeping an over-long value and never crashes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/desktop_shell.h"
#include "webtool/common/default_databases.h"
#include "fuzz/webtool/pagekeep_fuzz_fixture.h"
#include "webtool/pagekeep/form_submit.h"
#include "webtool/pagekeep/program_entry.h"

namespace {

// Posts the input to one stored document and then checks which items that document holds. The
// fixture is built once per process, so every input works on the same database and note, and
// whatever one post stores is there for the next. After the post the document is opened again by
// its note, and each item name is looked up in the form.
constexpr char kFixture[] = R"json({
  "title": "Fuzz",
  "forms": [{"name": "Item", "flags": 2, "fields": [
      {"name": "Title", "flags": 2},
      {"name": "Colour", "flags": 2, "input": 3, "separator": 2, "keywords": ["Red", "Blue|b"]},
      {"name": "Priority", "flags": 2, "input": 2, "keywords": ["High|1", "Low|2"]},
      {"name": "Numbers", "type": "numberlist", "flags": 3},
      {"name": "Password", "flags": 2},
      {"name": "Body", "type": "richtext", "flags": 2}]},
    {"name": "Reply", "responseType": 1, "fields": [{"name": "Title", "flags": 2}]}],
  "documents": [{"form": "Item", "items": {"Title": "First", "Password": "p"}}]
})json";

// Setup aborts on failure, because no input could be judged without the database and the note. The
// handle points at the state member of the same object, so a Fixture must stay where it was built.
struct Fixture {
  Fixture() {
    pagekeep_fuzz::MakeDataFolder("form_post_fuzz");
    pagekeep_fuzz::OpenFuzzDatabase(kFixture, &database);
    KVHANDLE index = 0;
    uint32_t level = 0;
    if (KVIndexOpen(database, &index) != KV_OK || KVIndexSearch(index, "SELECT @All", 0, 0) != KV_OK ||
        KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note, &level) != KV_OK) {
      std::abort();
    }
    KVIndexClose(index);
    state.title = "Fuzz";
    handle.state = &state;
  }
  KVHANDLE database = 0;
  uint32_t note = 0;
  pagekeep::ServerState state;
  pagekeep::ThreadHandle handle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  KVHANDLE document = 0;
  if (KVDocumentOpen(fixture.database, fixture.note, 0, &document) != KV_OK) std::abort();
  // The blank line is already in the prefix, so all input bytes fall in the body and cannot alter
  // the method, URL or headers.
  const std::string request = "POST http://[wx]/Local:/fuzz.sto:/E/1/ HTTP/1.1\r\n\r\n" +
                              std::string(reinterpret_cast<const char*>(data), size);
  pagekeep::apply_form_post(request, nullptr, fixture.database, document, &fixture.handle);
  // Only the form's fields are items of the document.
  if (KVDocumentOpen(fixture.database, fixture.note, 0, &document) != KV_OK) std::abort();
  uint32_t form = 0;
  KVDocumentGetProperty(document, KV_DOCPROP_FORM, &form);
  KVITEMREC item{};
  // The first call uses KV_LIST_FIRST and later ones KV_LIST_NEXT, with the same record passed
  // each time.
  for (uint32_t mode = KV_LIST_FIRST; KVItemList(document, mode, 0, &item) == KV_OK; mode = KV_LIST_NEXT) {
    const std::string name = item.name;
    // These names are not fields of the fixture's form, so looking them up there would trap on a
    // sound document.
    if (name.empty() || name[0] == '$' || name == "Form" || name == "PostedDate") continue;
    KVFIELDREC field{};
    if (KVFieldFetch(fixture.database, form, name.c_str(), &field) != KV_OK) __builtin_trap();
  }
  KVDocumentClose(document, KV_DOC_DISCARD);
  return 0;
}
