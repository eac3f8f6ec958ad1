// The answers of an index: 1,000 searches (words, AND, OR, NOT, phrases and
// prefixes; the top 10 with their scores, and the count of every match) over
// 600 generated notes give what testdata/answers.txt records, both from an
// index built now and from the one in testdata/index, written by an earlier
// build of the engine from the same notes. Index building and searching may
// get faster; what they find and score may not change, and an index already
// on disk must go on answering as before.
//
// FTQ_ANSWERS_WRITE=<folder> writes answers.txt and the index into that
// folder instead of comparing (to make the files again on purpose).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 600;
constexpr int kQueries = 1000;

// A fixed generator, the same on every build: no library distribution.
struct Rng {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

std::vector<std::string> Vocabulary() {
  Rng rng{7};
  std::vector<std::string> words;
  for (int w = 0; w < 400; w++) {
    std::string s;
    for (uint32_t n = 2 + rng.Next() % 6; n > 0; n--) s += static_cast<char>('a' + rng.Next() % 12);
    words.push_back(s);
  }
  return words;
}

// A word number drawn by a Zipf law over the vocabulary.
int ZipfWord(Rng& rng, size_t size) {
  static std::vector<double> cumulative;
  if (cumulative.size() != size) {
    cumulative.clear();
    double sum = 0;
    for (size_t r = 0; r < size; r++) cumulative.push_back(sum += 1.0 / static_cast<double>(r + 1));
  }
  const double u = static_cast<double>(rng.Next()) / 2147483648.0 * cumulative.back();
  size_t lo = 0, hi = size - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (cumulative[mid] < u)
      lo = mid + 1;
    else
      hi = mid;
  }
  return static_cast<int>(lo);
}

struct Corpus {
  std::vector<std::string> words;
  std::vector<std::vector<int>> notes;
};

const Corpus& Notes() {
  static const Corpus c = [] {
    Corpus c;
    c.words = Vocabulary();
    Rng rng{11};
    for (int i = 0; i < kNotes; i++) {
      std::vector<int> note(5 + rng.Next() % 80);
      for (int& w : note) w = ZipfWord(rng, c.words.size());
      c.notes.push_back(note);
    }
    return c;
  }();
  return c;
}

std::vector<std::string> Queries() {
  const Corpus& c = Notes();
  Rng rng{13};
  auto word = [&] { return c.words[static_cast<size_t>(ZipfWord(rng, c.words.size()))]; };
  std::vector<std::string> out;
  while (out.size() < static_cast<size_t>(kQueries)) {
    const std::vector<int>& note = c.notes[rng.Next() % c.notes.size()];
    const size_t at = note.size() > 3 ? rng.Next() % (note.size() - 3) : 0;
    auto in_note = [&](size_t k) {
      return c.words[static_cast<size_t>(note[std::min(at + k, note.size() - 1)])];
    };
    switch (rng.Next() % 8) {
      case 0:
        out.push_back(word());
        break;
      case 1:
        out.push_back(word() + " & " + word());
        break;
      case 2:
        out.push_back(word() + " | " + word());
        break;
      case 3:
        out.push_back(word() + " & !" + word());
        break;
      case 4:
        out.push_back("\"" + in_note(0) + " " + in_note(1) + "\"");
        break;
      case 5:
        out.push_back("\"" + in_note(0) + " " + in_note(1) + " " + in_note(2) + "\"");
        break;
      case 6:
        out.push_back(word().substr(0, 2) + "*");
        break;
      default:
        out.push_back(in_note(0) + " & " + in_note(2) + " & " + word());
        break;
    }
  }
  return out;
}

uint32_t U32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class FtqAnswersTest : public FtqTest {
 protected:
  CairnDbHandle Store(const std::string& name) {
    CairnDbHandle db = NewDb(name);
    const Corpus& c = Notes();
    for (size_t i = 0; i < c.notes.size(); i++) {
      std::string subject = "note", body;
      for (size_t k = 0; k < c.notes[i].size(); k++) {
        std::string& to = k < 3 ? subject : body;
        if (!to.empty()) to += ' ';
        to += c.words[static_cast<size_t>(c.notes[i][k])];
      }
      AddNote(db, subject, body);
    }
    return db;
  }

  // Every query's line: the query, the count of all matches, then the top
  // 10 as id:score.
  static std::string Answers(CairnDbHandle db) {
    FTQContext* ctx = CairnFtProvider(nullptr);
    FTQSearchHandle top{}, all{};
    top.db = all.db = db;
    top.options = FTQ_SEARCH_SCORES;
    top.max_hits = 10;
    all.options = FTQ_SEARCH_COUNT_ONLY;
    std::ostringstream out;
    for (const std::string& q : Queries()) {
      top.state = all.state = 0;
      CairnMemHandle result = 0;
      const uint16_t st_all = ctx->search(CairnFtThreadBlock(), &all, 0, q.c_str(), nullptr, &result);
      if (result != 0) CairnMemFree(result);
      out << q << '\t' << st_all << ' ' << all.hit_count;
      result = 0;
      const uint16_t st = ctx->search(CairnFtThreadBlock(), &top, 0, q.c_str(), nullptr, &result);
      out << '\t' << st;
      if (result != 0) {
        const auto* p = static_cast<const uint8_t*>(CairnMemLock(result));
        const uint32_t count = U32At(p);
        const uint16_t flags = static_cast<uint16_t>(p[4] | p[5] << 8);
        for (uint32_t i = 0; i < count; i++) {
          out << ' ' << U32At(p + 8 + 4 * i) << ':' << ((flags & 1) != 0 ? p[8 + 4 * count + i] : -1);
        }
        CairnMemUnlock(result);
        CairnMemFree(result);
      }
      out << '\n';
    }
    ctx->close_search(CairnFtThreadBlock(), &top);
    ctx->close_search(CairnFtThreadBlock(), &all);
    return out.str();
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The first differing line of two answer texts, for the failure message.
  static std::string FirstDifference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string x, y;
    for (int line = 1;; line++) {
      const bool more_a = static_cast<bool>(std::getline(a, x));
      const bool more_b = static_cast<bool>(std::getline(b, y));
      if (!more_a && !more_b) return "";
      if (x != y || more_a != more_b) {
        return "line " + std::to_string(line) + ":\n  recorded: " + x + "\n  now:      " + y;
      }
    }
  }
};

TEST_F(FtqAnswersTest, SearchesAnswerAsRecordedFromANewIndexAndFromOneWrittenBefore) {
  const fs::path data = KRO_TEST_DATA;
  CairnDbHandle fresh = Store("answers.sto");
  ASSERT_EQ(Index("answers.sto"), KV_OK) << Error();
  const std::string now = Answers(fresh);
  if (const char* to = std::getenv("FTQ_ANSWERS_WRITE"); to != nullptr && *to != 0) {
    fs::create_directories(to);
    std::ofstream(fs::path(to) / "answers.txt", std::ios::binary) << now;
    fs::remove_all(fs::path(to) / "index");
    fs::copy(Path("answers.ft"), fs::path(to) / "index", fs::copy_options::recursive);
    GTEST_SKIP() << "answers and index written to " << to;
  }
  const std::string recorded = Read(data / "answers.txt");
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(FirstDifference(recorded, now), "") << "a new index";

  // The same notes under another name, with the index of the earlier build
  // put in place of its own.
  CairnDbHandle before = Store("before.sto");
  fs::copy(data / "index", Path("before.ft"), fs::copy_options::recursive);
  EXPECT_EQ(FirstDifference(recorded, Answers(before)), "") << "the index written before";
}

}  // namespace
