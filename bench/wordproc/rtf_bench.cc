// RTF beside pandoc and an office suite, in one run:
//   - importing 1 MB and 10 MB of generated RTF (styled paragraphs; the
//     10 MB file in the verbose run groups of office suites) with RtfRead,
//     beside `pandoc -f rtf -t plain` and the suite's headless
//     `--convert-to txt` of the same file;
//   - exporting a 300-page story as RTF with RtfWrite, beside pandoc writing
//     the same text as RTF from its own document tree (-f json).
// The peers run as programs from an argument vector; a missing one is
// skipped (the office suite comes from the benchmark-only package list).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/variables.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/rtf_reader.h"
#include "wordproc/app/rtf_writer.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_frame.h"
#include "bench/wordproc/bench_program.h"

namespace {

using namespace scrivane;
namespace fs = std::filesystem;

const char* const kWords[] = {"the",     "layout", "of",     "a",     "story",     "flows", "into",
                              "columns", "and",    "frames", "while", "lines",     "break", "at",
                              "spaces",  "words",  "stay",   "whole", "paragraph", "text"};

// Paragraphs of a page's worth of words each (about 1800 characters a page).
std::vector<std::string> Paragraphs(size_t chars, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  size_t total = 0;
  while (total < chars) {
    std::string p;
    const int words = 30 + static_cast<int>(rng() % 90);
    for (int i = 0; i < words; ++i) {
      if (i) p += ' ';
      p += kWords[rng() % 20];
    }
    total += p.size();
    out.push_back(std::move(p));
  }
  return out;
}

// Generated RTF: a font table, paragraphs with indents, spacing and tab
// stops, words in bold, italic, underline and a second font. Verbose files
// wrap every two words in a group of run properties and revision marks, as
// the large RTF files of office suites do (the text is then about a sixth of
// the file).
std::string GenerateRtf(size_t bytes, bool verbose, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}\n"
      "\\paperw11906\\paperh16838\\margl1440\\margr1440\n";
  while (rtf.size() < bytes) {
    rtf += "\\pard\\plain\\f0\\fs24\\li" + std::to_string(rng() % 4 * 360) + "\\sb120\\sa120\\tx2880 ";
    const int words = 30 + static_cast<int>(rng() % 90);
    for (int i = 0; i < words; ++i) {
      const char* word = kWords[rng() % 20];
      if (verbose) {
        if (i % 2 == 0) {
          rtf += "{\\rtlch\\fcs1 \\af0\\afs24 \\ltrch\\fcs0 ";
          if (rng() % 4 == 0) rtf += "\\b ";
          rtf += "\\insrsid" + std::to_string(4594339 + rng() % 1000) + "\\charrsid" +
                 std::to_string(4594339 + rng() % 1000) + " ";
        }
        rtf += word;
        rtf += ' ';
        if (i % 2 == 1 || i + 1 == words) rtf += "}";
        continue;
      }
      switch (rng() % 8) {
        case 0:
          rtf += "{\\b " + std::string(word) + "}";
          break;
        case 1:
          rtf += "\\i " + std::string(word) + "\\i0";
          break;
        case 2:
          rtf += "{\\f1\\fs20\\ul " + std::string(word) + "}";
          break;
        default:
          rtf += word;
      }
      rtf += ' ';
    }
    rtf += "\\par\n";
  }
  return rtf + "}";
}

// Runs a program with its output thrown away: its exit status.
int Run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int32_t MarkerRelease(TextStory*, TextRun* run, DocRecord* document) {
  return MarkerRefRelease(run, document);
}

void AddMarkerServices(TextServices* services) {
  services->marker_ref_add = &MarkerRefAdd;
  services->marker_ref_release = &MarkerRelease;
}

// The program's services with one document at a time, and the files.
struct Program {
  wordproc_bench::ProgramServices services_{&AddMarkerServices};
  Program() {
    previous_host = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&scrivane::HostServiceFunc));
    dir = fs::temp_directory_path() / ("rtf_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  ~Program() {
    Close();
    KROSetVariable(KROV_HOSTSERVICE, previous_host);
    fs::remove_all(dir);
  }

  void Open() {
    Close();
    scrivane::testing::NewDocRecord("Times New Roman", &record);
    MarkersInit(record);
    SListNew(&record->note_texts);
    record->page_width = record->host.page_width = 595440;
    record->page_height = 843336;
    record->margin_top = record->margin_bottom = record->margin_left = record->margin_right = 72000;
    record->header_distance = record->footer_distance = 36000;
    record->columns = 1;
    record->column_gap = 18000;
    record->pages_across = 2;
    record->zoom = 100;
    DocumentPageGeometry(record);
    DocWorldNew(&world, &record->geometry.setup, record);
    record->world = world;
  }
  void Close() {
    if (!record) return;
    MarkersFree(record);
    scrivane::testing::FreeDocRecord(record);
    record = nullptr;
    world = nullptr;
  }

  // The generated RTF file of about megabytes MB.
  const fs::path& RtfFile(int megabytes) {
    auto it = rtf_files.find(megabytes);
    if (it != rtf_files.end()) return it->second;
    const size_t bytes = static_cast<size_t>(megabytes) << 20;
    // Past 1 MB the files are verbose: a story holds at most 2.4 MB of text.
    const fs::path path = dir / ("generated" + std::to_string(megabytes) + ".rtf");
    std::ofstream(path, std::ios::binary) << GenerateRtf(bytes, megabytes > 1, 51);
    return rtf_files.emplace(megabytes, path).first->second;
  }

  // Fills the body with the paragraphs, each in three runs (plain, bold
  // italic, underlined in a second font), a page break every page.
  void Fill(const std::vector<std::string>& texts) {
    Object* frame = DocFindFrame(world, 0);
    TextStory* s = FrameStory(frame);
    GFontSpec wanted{};
    std::strcpy(wanted.face, "Arial");
    wanted.size = 10000;
    wanted.scale = 100 << 16;
    GFont* arial = DocFontCreate(&wanted, 0, record);
    int32_t b = 0;
    bool first = true;
    for (const std::string& t : texts) {
      if (s->block_end[b] - s->block_start[b] + static_cast<int32_t>(t.size()) > BlockCapacity(b)) {
        ++b;
        if (b >= KROArrayCount(s->block_start)) {
          const int32_t had = KROArrayCount(s->block_start);
          _ArrayResize(reinterpret_cast<void**>(&s->block_start), had + 40);
          _ArrayResize(reinterpret_cast<void**>(&s->block_end), had + 40);
          for (int32_t i = had; i < had + 40; ++i) s->block_start[i] = s->block_end[i] = nullptr;
          s->block_capacity = static_cast<uint16_t>(had + 40);
        }
        s->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
        s->block_end[b] = s->block_start[b];
      }
      ::Paragraph* p = first ? FirstPara(s) : ParaNew(s, frame, 1);
      TextLine* line = FirstLine(p);
      line->start = s->block_end[b];
      line->length = static_cast<int16_t>(t.size());
      std::memcpy(line->start, t.data(), t.size());
      s->block_end[b] += t.size();
      const auto third = static_cast<uint32_t>(t.size() / 3);
      for (int i = 1; i < 3; ++i) {
        TextRun* run = TextRunNew();
        RunCopyFormat(FirstRun(p), run, s);
        run->start = third * static_cast<uint32_t>(i);
        run->style1 = static_cast<uint8_t>(i == 1 ? 3 : 4);
        if (i == 2 && arial) {
          DocFontRelease(DocFontFind(run->font, &record->host), &record->host);
          DocFontAddRef(arial);
          run->font = static_cast<uint8_t>(arial->number);
        }
        SListAddBefore(run, &p->runs.tail);
      }
      if (!first) SListAddBefore(p, &s->paras.tail);
      first = false;
    }
  }

  intptr_t previous_host = 0;
  fs::path dir;
  std::map<int, fs::path> rtf_files;
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void BM_RtfRead(benchmark::State& state) {
  Program& program = TheProgram();
  const fs::path& path = program.RtfFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    program.Open();
    state.ResumeTiming();
    PosixByteFile file(path.string(), PosixByteFile::Mode::kRead);
    if (RtfRead(program.record, 0, &file) != kRtfReadOk) {
      state.SkipWithError("the RTF reader failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(BM_RtfRead)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PandocRtfToPlain(benchmark::State& state) {
  Program& program = TheProgram();
  const fs::path& path = program.RtfFile(static_cast<int>(state.range(0)));
  if (Run({"pandoc", "--version"}) != 0) {
    state.SkipWithError("pandoc is not installed");
    return;
  }
  for (auto _ : state)
    if (Run({"pandoc", "-f", "rtf", "-t", "plain", "-o", "/dev/null", path.string()}) != 0) {
      state.SkipWithError("pandoc failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(BM_PandocRtfToPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SofficeRtfToTxt(benchmark::State& state) {
  Program& program = TheProgram();
  const fs::path& path = program.RtfFile(static_cast<int>(state.range(0)));
  const std::vector<std::string> command = {
      "soffice",
      "-env:UserInstallation=file://" + (program.dir / "office-profile").string(),
      "--headless",
      "--convert-to",
      "txt",
      "--outdir",
      (program.dir / "txt").string(),
      path.string()};
  // The first run makes the suite's profile; it is not timed.
  static const bool warm = Run(command) == 0;
  if (!warm) {
    state.SkipWithError("soffice is missing or failed (make bench installs it)");
    return;
  }
  // The suite answers 0 also when it could not load the file: the text it
  // wrote is checked.
  const fs::path txt = program.dir / "txt" / (path.stem().string() + ".txt");
  for (auto _ : state) {
    fs::remove(txt);
    if (Run(command) != 0 || !fs::exists(txt) || fs::file_size(txt) == 0) {
      state.SkipWithError("soffice failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(BM_SofficeRtfToTxt)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

// 300 pages of about 1800 characters.
constexpr size_t kExportChars = 300 * 1800;

void BM_RtfWrite300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  program.Open();
  program.Fill(Paragraphs(kExportChars, 52));
  const std::string out = (program.dir / "export.rtf").string();
  for (auto _ : state) {
    PosixByteFile file(out, PosixByteFile::Mode::kCreate);
    if (RtfWrite(program.record, 0, 0, &file) != kWriteOk) {
      state.SkipWithError("the RTF writer failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  program.Close();
}
BENCHMARK(BM_RtfWrite300Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same paragraphs and runs as pandoc's document tree.
std::string PandocJson(const std::vector<std::string>& texts) {
  std::string json = R"({"pandoc-api-version":[1,22,2,1],"meta":{},"blocks":[)";
  auto words = [](const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      if (!out.empty()) out += R"(,{"t":"Space"},)";
      out += R"({"t":"Str","c":")" + text.substr(at, end - at) + "\"}";
      at = end + 1;
    }
    return out;
  };
  bool first = true;
  for (const std::string& t : texts) {
    const size_t third = t.size() / 3;
    if (!first) json += ',';
    first = false;
    json += R"({"t":"Para","c":[)" + words(t.substr(0, third)) + R"(,{"t":"Strong","c":[{"t":"Emph","c":[)" +
            words(t.substr(third, third)) + R"(]}]},{"t":"Underline","c":[)" + words(t.substr(2 * third)) +
            "]}]}";
  }
  return json + "]}";
}

void BM_PandocWriteRtf300Pages(benchmark::State& state) {
  Program& program = TheProgram();
  if (Run({"pandoc", "--version"}) != 0) {
    state.SkipWithError("pandoc is not installed");
    return;
  }
  const fs::path in = program.dir / "export.json";
  std::ofstream(in, std::ios::binary) << PandocJson(Paragraphs(kExportChars, 52));
  const std::string out = (program.dir / "pandoc-export.rtf").string();
  for (auto _ : state)
    if (Run({"pandoc", "-f", "json", "-t", "rtf", "-s", "-o", out, in.string()}) != 0) {
      state.SkipWithError("pandoc failed");
      break;
    }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_PandocWriteRtf300Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
