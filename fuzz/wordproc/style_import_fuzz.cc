// Feeds arbitrary bytes to the style import as another document's file: the
// import's chunk handlers read it through the chunk-file reader into the
// import list, and the styles are merged into a working list copied from a
// new document's. After each
// run the working list must still lead with "Normal" (number 1), hold
// numbers from 1 to 255 once each and names of at most 19 characters once
// each, and agree with the block's three name lists. Clashes are answered
// Yes or No by the bits of the input's last byte. A crash, a leak, a read
// outside the input or a broken list is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/style_sheets.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace {

// Answers the clash questions Yes or No by the bits of the input's last
// byte, in turn, without logging them.
class ClashAnswers : public kro::win::PromptBackend {
 public:
  int ShowMessageBox(HWND, std::string_view, std::string_view, UINT) override {
    const bool yes = (bits >> (asked++ % 8)) & 1;
    return yes ? IDYES : IDNO;
  }
  void Beep(UINT) override {}
  bool Flash(HWND, bool) override { return false; }
  uint8_t bits = 0;
  unsigned asked = 0;
};

ClashAnswers& Answers() {
  static ClashAnswers answers;
  return answers;
}

AppRecord* Start() {
  kro::win::SetPromptBackend(&Answers());
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
  // The style sheets reach the document's lists through the calls the
  // program installs at start-up.
  scrivane::DialogRecordCallsInstall();
  if (GroupTypesRegister() != 0) return nullptr;
  TextServices services{};
  services.catalogue_handle = &scrivane::ProgramCatalogueHandle();
  TextSetServices(&services);
  if (TextFrameRegister() != 0) return nullptr;
  static AppRecord app{};
  SListNew(&app.documents);
  PrefsSetDefaults(&app);
  return &app;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckWorkingList(DocRecord* doc, scrivane::StyleSheetData* block) {
  SList* list = &doc->working_styles;
  Check(!SListIsEmpty(list));
  const auto* first = reinterpret_cast<const StyleEntry*>(SListFirst(list));
  Check(first->number == 1);
  std::set<int32_t> numbers;
  std::set<std::string> names;
  int32_t count = 0;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n), ++count) {
    const auto* s = reinterpret_cast<const StyleEntry*>(n);
    Check(s->number >= 1 && s->number <= scrivane::kStyleNumberMax);
    Check(numbers.insert(s->number).second);
    Check(strnlen(s->name, sizeof s->name) <= scrivane::kStyleNameMax);
    Check(names.insert(s->name).second);
    Check(strnlen(s->face, sizeof s->face) <= 31);
    const char* listed = scrivane::StringListItem(doc, block->all_names, count + 1);
    Check(listed && std::strcmp(listed, s->name) == 0);
  }
  Check(SListLength(block->all_names) == count + 1);
  Check(SListLength(block->following_names) == count);
  Check(SListLength(block->based_on_names) == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AppRecord* app = Start();
  if (!app) std::abort();
  if (size > 1 << 18) return 0;
  DocRecord* record = DocRecordCreate(app);
  if (!record) return 0;
  DocWorld* world = nullptr;
  if (DocWorldNew(&world, &record->geometry.setup, record) == 0) {
    record->world = world;
    StyleListInit(record);  // "Normal", now that the world exists
    SList names[3];
    for (SList& list : names) SListNew(&list);
    scrivane::StyleSheetData block{};
    block.all_names = &names[0];
    block.following_names = &names[1];
    block.based_on_names = &names[2];
    block.one = 1;
    if (StyleListCopy(&record->working_styles, &record->styles)) {
      scrivane::StringListAppend(block.all_names, "No Style");
      for (SListNode* n = SListFirst(&record->working_styles); n; n = SListNext(n))
        for (SList& list : names) scrivane::StringListAppend(&list, reinterpret_cast<StyleEntry*>(n)->name);
      Answers().bits = size ? data[size - 1] : 0;
      Answers().asked = 0;
      scrivane::MemoryByteFile file({data, size});
      scrivane::DocReadImportStyles(record, &file);
      scrivane::StyleImportMerge(world, &block);
      Check(SListIsEmpty(&record->import_styles));
      CheckWorkingList(record, &block);
    }
    StyleListClear(&record->working_styles);
    for (SList& list : names) scrivane::SListFreeNodes(&list);
  }
  DocRecordRelease(&world, record);
  return 0;
}
