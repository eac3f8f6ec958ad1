// The index and list generators over long stories. An index of 2,000 entries
// over a 1 MB story on some 300 pages, 200 of the entries counting every
// occurrence of their text, beside makeindex sorting and formatting the same
// entries and pages (the same \indexentry lines, one per page an entry
// gets); and a table of contents over 5,000 list marks, generated at the
// story's start so that its page numbers count its own pages. After each
// iteration the generated text is taken out again, so every iteration does
// the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/index_generate.h"
#include "wordproc/dialogs/list_generate.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "bench/wordproc/bench_body.h"

namespace {

using namespace scrivane;

constexpr int kStoryBytes = 1 << 20;
constexpr int kEntries = 2000;
constexpr int kIncludeAll = 200;
constexpr int kHeadings = 5000;

// A made-up term of five letters per entry number: no term holds another.
std::string Term(int n) {
  std::string out = "q";
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return out;
}

// One document whose body story holds texts, laid out over its pages, with
// the record's marker lists.
struct Program : wordproc_bench::BodyDocument {
  ~Program() override { Close(); }
  void Opened() override { MarkersInit(record); }
  void Closing() override { MarkersFree(record); }
  // texts hold byte 5 where a mark goes.
  TextStory* OpenLaidOut(const std::vector<std::string>& texts) {
    Open(texts);
    TextRelayoutAll(story, 0);
    paragraphs = SListLength(&story->paras);
    return story;
  }
  // Each byte 5 gets a run of its own carrying the next mark.
  void Mark(uint8_t kind, const std::vector<uint16_t>& ids) {
    size_t next = 0;
    for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
      ::Paragraph* p = ParaOf(n);
      const std::string text = ParaString(p);
      TextRun* last = FirstRun(p);
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x05' || next >= ids.size()) continue;
        for (int part = 0; part < 2; ++part) {
          TextRun* run = TextRunNew();
          const SListNode node = run->node;
          *run = *FirstRun(p);
          run->node = node;
          run->start = static_cast<uint32_t>(i + part);
          run->marker_kind = part == 0 ? kind : kMarkerNone;
          run->marker_number = part == 0 ? ids[next] : 0;
          if (GFont* font = StoryFontOf(story, run->font)) ++font->use_count;
          SListAddAfter(run, last);
          last = run;
        }
        ++next;
      }
    }
  }
  // Takes out the paragraphs from first on, count of them.
  void Remove(int32_t first, int32_t count) {
    SListNode* at = count > 0 ? static_cast<SListNode*>(SListFindNumber(&story->paras, first)) : nullptr;
    for (int32_t i = 0; i < count && at; ++i) {
      auto* p = ParaOf(at);
      at = SListNext(at);
      SListRemove(p);
      ParaFree(p, story);
    }
    ParaOf(story->paras.tailpred)->break_after = 0;
    // The caret and the selection stood in the generated text.
    ::Paragraph* p = FirstPara(story);
    story->caret.para = p;
    story->caret.line = FirstLine(p);
    story->caret.offset = 0;
    TextCaretRefresh(story);
    story->sel_start = story->sel_end = story->sel_anchor = TextPosition{p, FirstLine(p), 0};
    TextRelayoutAll(story, 0);
  }
  int32_t paragraphs = 0;
};

Program& TheProgram() {
  static Program program;
  return program;
}

// The index story: generated words with every term three times and one
// mark per entry in front of its first occurrence.
TextStory* OpenIndexStory(Program& program) {
  std::mt19937 rng(91);
  std::vector<std::string> texts;
  int total = 0;
  while (total < kStoryBytes) {
    texts.push_back(scrivane::testing::Words(rng, 40 + static_cast<int>(rng() % 60)));
    total += static_cast<int>(texts.back().size());
  }
  std::vector<std::vector<int>> at(texts.size());
  for (int n = 0; n < kEntries; ++n)
    for (int k = 0; k < 3; ++k)
      at[(static_cast<size_t>(n) * 7919 + static_cast<size_t>(k) * 104729) % texts.size()].push_back(n);
  std::vector<uint16_t> ids;
  std::vector<bool> marked(kEntries);
  for (size_t i = 0; i < texts.size(); ++i)
    for (int n : at[i]) {
      texts[i] += ' ';
      if (!marked[static_cast<size_t>(n)]) {
        texts[i] += '\x05';
        ids.push_back(static_cast<uint16_t>(n));
        marked[static_cast<size_t>(n)] = true;
      }
      texts[i] += Term(n);
    }
  TextStory* s = program.OpenLaidOut(texts);
  for (int n = 0; n < kEntries; ++n) {
    // Every fourth term is a sub-entry of a group.
    const std::string group = "group " + std::to_string(n % 50);
    IndexEntry* e = n % 4 == 0 ? IndexEntryNew(group.c_str(), Term(n).c_str(), nullptr, program.record)
                               : IndexEntryNew(Term(n).c_str(), nullptr, nullptr, program.record);
    e->flags[0] = n % (kEntries / kIncludeAll) == 0 ? 1 : 0;
  }
  program.Mark(kMarkerKindIndex, ids);
  return s;
}

CreateIndexData IndexSettings() {
  CreateIndexData block{};
  std::snprintf(block.title, sizeof block.title, "%s", "Index");
  std::snprintf(block.range_separator, sizeof block.range_separator, "%s", "-");
  std::snprintf(block.number_prefix, sizeof block.number_prefix, "%s", ", ");
  std::snprintf(block.number_separator, sizeof block.number_separator, "%s", ",");
  std::snprintf(block.sub_prefix, sizeof block.sub_prefix, "%s", "     ");
  block.letter_headings = 1;
  block.page_ranges = 1;
  return block;
}

void BM_IndexOf2000EntriesOver1MB(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* s = OpenIndexStory(program);
  const CreateIndexData block = IndexSettings();
  for (auto _ : state) {
    CaretToPlace(s, program.frame, StoryPlace{0, 0});
    IndexGenerate(s, &block);
    state.PauseTiming();
    const int32_t now = SListLength(&s->paras);
    if (now <= program.paragraphs) state.SkipWithError("no index");
    program.Remove(program.paragraphs, now - program.paragraphs);
    state.ResumeTiming();
  }
  state.counters["entries"] = kEntries;
  state.counters["pages"] = static_cast<double>(s->frames_in_chain);
}
BENCHMARK(BM_IndexOf2000EntriesOver1MB)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// The same entries and pages as \indexentry lines: one per page each entry
// (or sub-entry) gets, marked or counting every occurrence.
std::string IndexEntryLines(Program& program) {
  TextStory* s = program.story;
  const StoryPages pages(s, program.frame);
  std::string out;
  auto line = [&](const IndexEntry* e, uint16_t page) {
    out += "\\indexentry{";
    out += e->texts[0];
    if (e->texts[1]) {
      out += '!';
      out += e->texts[1];
    }
    out += "}{" + std::to_string(page) + "}\n";
  };
  StoryMarksVisit(s, [&](const StoryMark& mark) {
    if (const IndexEntry* e = IndexEntryFindById(mark.id, program.record))
      line(e, static_cast<uint16_t>(pages.Of(mark.line) + 1));
    return true;
  });
  for (SListNode* n = SListFirst(&program.record->notes); n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const IndexEntry*>(n);
    if (!(e->flags[0] & 1)) continue;
    const std::string term = e->texts[1] ? e->texts[1] : e->texts[0];
    for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn))
      for (SListNode* ln = SListFirst(&ParaOf(pn)->lines); ln; ln = SListNext(ln)) {
        const std::string text(reinterpret_cast<const char*>(LineOf(ln)->start),
                               static_cast<size_t>(LineOf(ln)->length));
        for (size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + 1))
          line(e, static_cast<uint16_t>(pages.Of(LineOf(ln)) + 1));
      }
  }
  return out;
}

void BM_MakeindexOfTheSameEntries(benchmark::State& state) {
  Program& program = TheProgram();
  OpenIndexStory(program);
  const std::string entries = IndexEntryLines(program);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "index_list_bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path idx = dir / "entries.idx";
  std::ofstream(idx, std::ios::binary) << entries;
  // makeindex writes beside its input only from within its folder.
  const std::string command = "cd '" + dir.string() + "' && makeindex -q entries.idx >/dev/null 2>&1";
  if (std::system("command -v makeindex >/dev/null 2>&1") != 0) {
    state.SkipWithError("makeindex is not installed (scripts/deps/bench/makeindex.txt)");
    return;
  }
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("makeindex failed");
  state.counters["lines"] = static_cast<double>(std::count(entries.begin(), entries.end(), '\n'));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MakeindexOfTheSameEntries)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// 5,000 headings at levels 1 to 3, each followed by a paragraph of words.
void BM_ContentsOf5000Marks(benchmark::State& state) {
  Program& program = TheProgram();
  std::mt19937 rng(17);
  std::vector<std::string> texts;
  std::vector<uint16_t> ids;
  for (int n = 0; n < kHeadings; ++n) {
    texts.push_back(
        "\x05"
        "Heading " +
        std::to_string(n));
    texts.push_back(scrivane::testing::Words(rng, 25));
  }
  TextStory* s = program.OpenLaidOut(texts);
  ListDef* contents = ListDefFindByNumber(0, program.record);
  for (int n = 0; n < kHeadings; ++n) {
    ListEntry* e = ListEntryAdd(("Heading " + std::to_string(n)).c_str(), contents);
    e->level = static_cast<uint8_t>(n % 3);
    ids.push_back(e->id);
  }
  program.Mark(kMarkerKindList, ids);
  CreateListData block{};
  std::snprintf(block.title, sizeof block.title, "%s", contents->name);
  std::snprintf(block.sub_prefix, sizeof block.sub_prefix, "%s", "     ");
  block.first_level = 1;
  block.last_level = 7;
  block.page_numbers = 1;
  for (auto _ : state) {
    CaretToPlace(s, program.frame, StoryPlace{0, 0});
    ListGenerate(s, &block);
    state.PauseTiming();
    const int32_t added = SListLength(&s->paras) - program.paragraphs;
    if (added <= 0) state.SkipWithError("no list");
    program.Remove(0, added);
    state.ResumeTiming();
  }
  state.counters["marks"] = kHeadings;
}
BENCHMARK(BM_ContentsOf5000Marks)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
