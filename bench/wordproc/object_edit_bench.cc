// The object edit commands at document size, figures only (no outside
// program does the same work): "AddToAllPages" of 20 objects over 500 pages,
// and "Erase" of 1,000 selected objects followed by its "Undo".
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/core_startup.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/objects/selection.h"
#include "wordproc/objects/testing/world_host.h"

namespace {

// Times object commands on a document world built by hand rather than opened from a file. Document
// starts the core, registers the shape type and the commands, and links its own page records into
// the world; its destructor takes this down again, with the core last. The benchmarks fill pages
// through Add, which selects each object, and then run the commands by name on that world.
constexpr uint32_t kShape = KROFourCC("SHAP");
constexpr int kPages = 500;

// A document world of kPages pages and a right master, with its undo list,
// the object commands and a plain shape type.
class Document {
 public:
  Document() {
    kro::CoreStartup();
    host_ = std::make_unique<scrivane::testing::WorldHost>();
    GroupTypesRegister();
    // Pairs of a value type and its group, ended by 0. The first four are the measures that Add
    // fills by index, so a change of order here must be matched there.
    static const uint32_t kSlots[] = {kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      kAttrRepel,
                                      kGroupPosition,
                                      kAttrMeasure,
                                      kGroupPosition,
                                      0};
    KRORegister(KRORegObject, TagData{kShape}, KRORegName, reinterpret_cast<TagData>("Shape"), KRORegDepends,
                reinterpret_cast<TagData>(kSlots), TagEnd);
    ObjectCommandsRegister();
    SListNew(&world_.selected_pages);
    SListNew(&world_.inspectors);
    void* array = nullptr;
    _ArrayNew(&array, sizeof(DocPage*), kPages + 1, 0);
    world_.pages = static_cast<DocPage**>(array);
    // Sized once before any address is taken: the world keeps pointers to these records, so
    // growing the vector later would leave them dangling. Records 0 to 499 are the pages; record
    // 500 is the right master, which is not put in world_.pages.
    pages_.resize(kPages + 1);
    for (int i = 0; i <= kPages; ++i) {
      SListNew(&pages_[i].objects);
      SListNew(&pages_[i].selected);
      if (i < kPages) world_.pages[i] = &pages_[i];
    }
    world_.right_master = &pages_[kPages];
    world_.setup.width = 612000;
    world_.setup.height = 792000;
    VariablesConstruct(&world_, 0);
  }
  ~Document() {
    CloseUndo();
    Clear();
    VariablesDestruct(&world_, 0);
    void* array = world_.pages;
    _ArrayDelete(&array);
    ObjectCommandsUnregister();
    KROUnregister(KRORegObject, TagData{kShape}, TagEnd);
    GroupTypesUnregister();
    // Released by hand because the member would otherwise be destroyed after this body, and so
    // after CoreShutdown.
    host_.reset();
    kro::CoreShutdown();
  }

  DocWorld* world() { return &world_; }
  void Add(int page, int32_t left, int32_t top) {
    Object* o = nullptr;
    ObjectNew(&o, kShape, 1);
    const int32_t values[4] = {left, top, 36000, 36000};
    for (int s = 0; s < 4; ++s) std::memcpy(o->slots[s], &values[s], 4);
    ObjectGetPosition(o, &o->bounds);
    o->owner = o->document = &world_;
    o->page = static_cast<uint16_t>(page);
    SListAddBefore(o, &pages_[page].objects.tail);
    ObjectSetSelected(o, kSelectOn);
  }
  // Goes straight to the command's message function, so the object commands must still be
  // registered; the destructor therefore calls this before ObjectCommandsUnregister.
  void CloseUndo() { CommandFindDef("Undo")->msgfunc(&world_, KROMsgCommandCloseStep, nullptr, 0); }
  // Deletes every object of every page and master.
  void Clear() {
    for (DocPage& page : pages_) {
      while (auto* o = static_cast<Object*>(SListRemHead(&page.objects))) {
        ObjectSetSelected(o, kSelectNone);
        ObjectDelete(&o);
      }
    }
  }

 private:
  std::unique_ptr<scrivane::testing::WorldHost> host_;
  DocWorld world_{};
  std::vector<DocPage> pages_;
};

void BM_AddToAllPages20Over500(benchmark::State& state) {
  Document doc;
  for (auto _ : state) {
    state.PauseTiming();
    // Removes the originals and copies of the previous pass; otherwise each pass would start from
    // a fuller document.
    doc.Clear();
    for (int i = 0; i < 20; ++i) doc.Add(0, i * 20000, 72000);
    state.ResumeTiming();
    if (CommandExecuteByName(doc.world(), "AddToAllPages", 0) != 0)
      state.SkipWithError("AddToAllPages failed");
  }
  state.counters["copies"] = 20.0 * kPages;
}
BENCHMARK(BM_AddToAllPages20Over500)->Unit(benchmark::kMillisecond);

void BM_EraseAndUndo1000(benchmark::State& state) {
  Document doc;
  // Puts 100 objects on each of pages 0 to 9: object 357 goes to page 3 with left 57 * 5000 =
  // 285000.
  for (int i = 0; i < 1000; ++i) doc.Add(i / 100, (i % 100) * 5000, 72000);
  for (auto _ : state) {
    if (CommandExecuteByName(doc.world(), "Erase", 0) != 0) state.SkipWithError("Erase failed");
    // Undo must bring back the erased objects and their selection, as nothing else in the loop
    // prepares the next Erase.
    if (CommandExecuteByName(doc.world(), "Undo", 0) != 0) state.SkipWithError("Undo failed");
  }
  state.counters["objects"] = 1000;
}
BENCHMARK(BM_EraseAndUndo1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
