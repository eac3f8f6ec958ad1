// The index-building benchmarks' shared parts: 100,000 documents of 150 to
// 450 words drawn from a fixed-seed Zipf vocabulary of 50,000 words (made
// once, before any build forks), and a build run in a child process that
// reports its time, index bytes, peak RSS and CPU seconds.
#ifndef BENCH_FULLTEXT_ZIPF_CORPUS_H_
#define BENCH_FULLTEXT_ZIPF_CORPUS_H_

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace zipf_corpus {

namespace fs = std::filesystem;

constexpr int kDocs = 100000;
constexpr int kVocabulary = 50000;

struct Corpus {
  std::vector<std::string> words;          // the vocabulary
  std::vector<std::vector<int32_t>> docs;  // word numbers of each document
  int64_t text_bytes = 0;
};

inline const Corpus& Texts() {
  static const Corpus corpus = [] {
    Corpus c;
    std::mt19937 rng(20261218);
    for (int w = 0; w < kVocabulary; w++) {
      std::string s;
      const int length = 3 + static_cast<int>(rng() % 7);
      for (int i = 0; i < length; i++) s += static_cast<char>('a' + rng() % 26);
      c.words.push_back(s + std::to_string(w % 10));
    }
    std::vector<double> weights(kVocabulary);
    for (int w = 0; w < kVocabulary; w++) weights[static_cast<size_t>(w)] = 1.0 / (w + 1);
    std::discrete_distribution<int32_t> zipf(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(150, 450);
    c.docs.resize(kDocs);
    for (auto& d : c.docs) {
      d.resize(static_cast<size_t>(length(rng)));
      for (auto& w : d) {
        w = zipf(rng);
        c.text_bytes += static_cast<int64_t>(c.words[static_cast<size_t>(w)].size()) + 1;
      }
    }
    return c;
  }();
  return corpus;
}

// The texts of note i of the platform-database benchmarks: a subject of
// "note <i> <first word>" and a body of the first 30 to 90 words of a
// corpus document.
inline void NoteTexts(int i, std::string* subject, std::string* body) {
  const Corpus& c = Texts();
  const auto& words = c.docs[static_cast<size_t>(i) % c.docs.size()];
  const size_t n = 30 + static_cast<size_t>(i) % 61;
  body->clear();
  for (size_t k = 0; k < n && k < words.size(); k++)
    *body += c.words[static_cast<size_t>(words[k])], *body += ' ';
  *subject = "note " + std::to_string(i) + " " + c.words[static_cast<size_t>(words[0])];
}

inline int64_t DiskBytes(const std::string& dir) {
  int64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) n += static_cast<int64_t>(e.file_size());
  }
  return n;
}

// Runs one build in a child process: its seconds, index bytes and peak RSS.
struct Result {
  double seconds = -1;
  int64_t bytes = 0;
  int64_t rss_kb = 0;
  double cpu_seconds = 0;  // the child's user and system time, less open to a busy machine
};

// prefix names the child's temporary folder, /tmp/<prefix>XXXXXX.
inline Result InChild(double (*build)(const std::string&), const char* prefix) {
  Texts();  // generated before the fork, so that no engine pays for it
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double seconds = build(dir);
    if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r.seconds, sizeof r.seconds) != sizeof r.seconds) r.seconds = -1;
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.rss_kb = usage.ru_maxrss;
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.bytes = DiskBytes(dir);
  fs::remove_all(dir);
  return r;
}

inline void Report(benchmark::State& state, double (*build)(const std::string&), const char* prefix) {
  for (auto _ : state) {
    const Result r = InChild(build, prefix);
    if (r.seconds <= 0) {
      state.SkipWithError("build failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    state.counters["docs_per_s"] = kDocs / r.seconds;
    state.counters["MB_per_s"] = static_cast<double>(Texts().text_bytes) / 1e6 / r.seconds;
    state.counters["index_MB"] = static_cast<double>(r.bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(r.rss_kb) / 1024.0;
    state.counters["child_cpu_s"] = r.cpu_seconds;
  }
}

}  // namespace zipf_corpus

#endif  // BENCH_FULLTEXT_ZIPF_CORPUS_H_
