// The text of the notes benchmarks: a 100-page main text of made-up words
// (fixed seed) with a footnote at the end of every n-th paragraph, 200 in
// all, and the same text and footnotes as a flat ODT for the office suite.
#ifndef BENCH_WORDPROC_NOTES_TEXT_H_
#define BENCH_WORDPROC_NOTES_TEXT_H_

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace notes_bench {

// Generates the input shared by the notes benchmarks. Paragraphs yields the same text on every
// call, so WriteFlatOdt can build its own copy and still match a document filled elsewhere from
// the same function. It puts FootnoteText behind every n-th paragraph until kNotes are placed, n
// being the paragraph count divided by kNotes, and escapes both texts as XML.
inline constexpr int kPages = 100;
inline constexpr int kNotes = 200;
inline constexpr int kPageChars = 3000;

inline std::vector<std::string> Paragraphs() {
  static const char* const kWords[] = {"notes", "stand",   "at",   "the",   "foot",  "of",    "their",
                                       "pages", "while",   "text", "flows", "over",  "many",  "frames",
                                       "and",   "numbers", "keep", "their", "order", "always"};
  // The C++ standard fixes the raw output of mt19937 for a given seed, so the text does not depend
  // on the library. Changing the number or order of the draws changes the input of every benchmark
  // that uses it.
  std::mt19937 rng(92);
  std::vector<std::string> out;
  int bytes = 0;
  // The sum is tested before each paragraph, so the text ends with the one that reaches 300000
  // bytes and may run past that by part of a paragraph.
  while (bytes < kPages * kPageChars) {
    std::string p;
    const int words = 40 + static_cast<int>(rng() % 60);
    for (int i = 0; i < words; ++i) p += std::string(i ? " " : "") + kWords[rng() % 20];
    bytes += static_cast<int>(p.size());
    out.push_back(std::move(p));
  }
  return out;
}

inline std::string FootnoteText(int i) {
  return "Footnote " + std::to_string(i + 1) + " explains a point of the text.";
}

// Covers element content only: quotes pass unchanged, so the result does not suit an attribute
// value. Going character by character keeps the ampersand of an inserted entity from being escaped
// again.
inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// The same text and footnotes as a flat ODT.
inline bool WriteFlatOdt(const std::filesystem::path& path) {
  const std::vector<std::string> texts = Paragraphs();
  const int every = static_cast<int>(texts.size()) / kNotes;
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
         "style:font-name=\"Times New Roman\" fo:font-size=\"12pt\"/></style:default-style></office:styles>"
         "<office:body><office:text>\n";
  int note = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    out << "<text:p>" << XmlEscape(texts[i]);
    if (note < kNotes && static_cast<int>(i) % every == every - 1) {
      out << "<text:note text:id=\"n" << note << "\" text:note-class=\"footnote\"><text:note-citation>"
          << note + 1 << "</text:note-citation><text:note-body><text:p>" << XmlEscape(FootnoteText(note))
          << "</text:p></text:note-body></text:note>";
      ++note;
    }
    out << "</text:p>\n";
  }
  out << "</office:text></office:body></office:document>\n";
  // A file that could not be opened gives false here too, since the writes above do nothing on a
  // failed stream.
  return out.good();
}

}  // namespace notes_bench

#endif  // BENCH_WORDPROC_NOTES_TEXT_H_
