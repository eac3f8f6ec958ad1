// Build helper for the shipped thesaurus.
//
//   ftq_sydbuild -wordnet <dict folder> <out.ctl>
//       writes a synonym control file with one list per WordNet synset of
//       two or more words (the data.noun, data.verb, data.adj and data.adv
//       files of the folder);
//   ftq_sydbuild <in.ctl> <out.syd> <descriptor folder>
//       builds a synonym database from a control file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/query/synonyms.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"
#include "platform/win/tool_args.h"

namespace {

// One synset line: "offset lex ss_type w_cnt(hex) word lex_id ...".
bool SynsetWords(const std::string& line, std::vector<std::string>* words) {
  // Fills words with the distinct usable words of the line. A line that breaks off early gives
  // false, and words may then hold a part of the list, so the caller must test the result first.
  words->clear();
  std::istringstream in(line);
  std::string offset, lex, type, count;
  if (!(in >> offset >> lex >> type >> count)) return false;
  // The count is hexadecimal: "0a" means ten pairs of word and id.
  const long n = std::strtol(count.c_str(), nullptr, 16);
  for (long i = 0; i < n; i++) {
    std::string word, id;
    if (!(in >> word >> id)) return false;
    const size_t mark = word.find('(');  // adjective position markers: "big(a)"
    if (mark != std::string::npos) word.resize(mark);
    for (char& c : word) {
      // WordNet joins the parts of a phrase with underscores: "ice_cream" becomes "ice cream".
      if (c == '_') c = ' ';
    }
    // These characters have a meaning in a control file, such as the comma between items or the
    // quote around the list, so a word that holds one is left out.
    if (word.empty() || word.find_first_of("[]<>(){},\"\\") != std::string::npos) continue;
    bool seen = false;
    // Words that differ in case alone count as one. A synset that shrinks to a single word this
    // way is passed over by WordNet.
    for (const std::string& w : *words) seen = seen || strcasecmp(w.c_str(), word.c_str()) == 0;
    if (!seen) words->push_back(word);
  }
  return true;
}

int WordNet(const std::string& folder, const char* out_path) {
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << "# English synonym lists, one a WordNet synset of two or more words.\n"
         "$control: 1\nsynonyms:\n  /op_default = Stem\n{\n";
  long lists = 0;
  for (const char* part : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(folder + "/data." + part);
    if (!in) {
      std::fprintf(stderr, "cannot read %s/data.%s\n", folder.c_str(), part);
      return 1;
    }
    std::string line;
    std::vector<std::string> words;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;  // the licence header
      if (!SynsetWords(line, &words) || words.size() < 2) continue;
      std::string text;
      for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
      out << "  list: \"" << text << "\"\n";
      lists++;
    }
  }
  out << "}\n$$\n";
  // Closing flushes the stream, so the test below also sees a failure of the last write.
  out.close();
  if (!out) return 1;
  std::printf("%ld lists\n", lists);
  return 0;
}

int Build(const char* control, const char* target, const char* descriptors) {
  // Keeps a reference to ENG_ioinit in the program without calling it.
  static int (*volatile file_layer)(Gsv*, int, int) = ENG_ioinit;
  (void)file_layer;
  SdbInstall();
  Gsv* gsv = nullptr;
  EngOptions options{};
  if (ENG_start(&gsv, nullptr, nullptr, 0, &options) != 0 || gsv == nullptr) return 1;
  int status = IO_setsearchpath(gsv, descriptors, nullptr);
  SydControl* c = nullptr;
  // Each step runs when the ones before it succeeded, while the release and ENG_end below run in
  // either case; SydControlFree accepts the null left by a failed read.
  if (status == 0) status = SydReadControl(gsv, control, &c);
  if (status == 0) status = SydBuildFile(gsv, target, c);
  SydControlFree(gsv, c);
  ENG_end(gsv, 0);
  if (status != 0) std::fprintf(stderr, "cannot build %s from %s\n", target, control);
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(
          argc, argv,
          "ftq_sydbuild -wordnet <dict folder> <out.ctl> | <in.ctl> <out.syd> <descriptor folder>",
          {"-wordnet"}))
    return 2;
  // Both forms take three arguments, so the first one decides. Wrong usage returns 2, a failed run
  // 1.
  if (argc == 4 && std::strcmp(argv[1], "-wordnet") == 0) return WordNet(argv[2], argv[3]);
  if (argc == 4) return Build(argv[1], argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: %s -wordnet <dict folder> <out.ctl> | <in.ctl> <out.syd> <descriptor folder>\n",
               argv[0]);
  return 2;
}
