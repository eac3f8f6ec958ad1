// fuzz_seeds: writes seed inputs of real size for the file-format fuzz
// targets, each made by the writer that makes such files in use (the
// registry's hive writer, the user dictionary code, the chunk-file writer,
// the TIFF export's record layout, a word processor's RTF), from a few
// bytes to close to 1 MB.
//
//   fuzz_seeds <output folder>
//
// Seeds go to <output folder>/<target>/. The spelling data targets take the
// files the spelling data tools build (scripts/fuzz-seeds copies them).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "addons/tiffexport/tiffx_testutil.h"
#include "fuzz/spell/spell_fuzz_util.h"
#include "platform/win/registry_file.h"
#include "spell/qmspell.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "platform/win/tool_args.h"

namespace {

// Each builder makes its files in memory, or in a scratch file for the user dictionary, and hands
// the finished bytes to Write, which puts them at g_out/target/name and reports a failure on
// stderr. main fills g_out from the argument before the first builder runs, since Folder reads it
// on each write. The builders do not depend on each other, and their text comes from counters and
// Word rather than from a random source. A builder returns false once one of its files failed, and
// main turns that into the exit code.
std::string g_out;

// The mkdir results are ignored because a folder left by an earlier call is the usual case; a real
// failure shows up when Write cannot open its file. The parent of g_out must exist already.
std::string Folder(const std::string& target) {
  std::string dir = g_out + "/" + target;
  ::mkdir(g_out.c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

bool Write(const std::string& target, const std::string& name, const void* data, size_t size) {
  const std::string path = Folder(target) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(data, 1, size, f) == size;
  // fclose runs even after a short write, so the handle is released, and its own result counts
  // because buffered bytes may be written only here.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  return ok;
}
bool Write(const std::string& target, const std::string& name, const std::string& text) {
  return Write(target, name, text.data(), text.size());
}
bool Write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  return Write(target, name, bytes.data(), bytes.size());
}

// Distinct lower-case words from a number.
std::string Word(unsigned i) {
  std::string w;
  // The product wraps at 32 bits before the remainder is taken, so x stays below 1000003 and has
  // one to five base-26 digits, written lowest first. For i = 1, x is 427799, its digits are 21,
  // 21, 8 and 24, and the word is "vviyb"; for 0 the do loop still writes one digit, giving "aa".
  unsigned x = i * 2654435761u % 1000003u;
  do {
    w.push_back(static_cast<char>('a' + x % 26));
    x /= 26;
  } while (x != 0);
  w += static_cast<char>('a' + i % 7);
  return w;
}

bool RegistrySeeds() {
  using namespace kro::win;
  // Finds or creates a child key. The raw pointer is taken before the move and stays good because
  // the parent's map then owns the key, so calls can be nested to build a path.
  auto add = [](RegKey& parent, const std::string& name) {
    if (RegKey* existing = parent.Find(name)) return existing;
    auto key = std::make_unique<RegKey>();
    key->name = name;
    RegKey* raw = key.get();
    parent.subkeys.emplace(name, std::move(key));
    return raw;
  };
  RegKey small;
  RegKey* app = add(*add(small, "Software"), "Pagekeep");
  // Lengths are given where the data holds zero bytes, since std::string would stop at the first
  // one in a plain literal. The 16 here counts the 15 written characters and the literal's own
  // closing zero.
  app->SetValue({"Text", REG_SZ, std::string("caf\xe9 \"quoted\"\n\0", 16)});
  app->SetValue({"Number", REG_DWORD, std::string("\x2a\0\0\0", 4)});
  app->SetValue({"Bytes", REG_BINARY, "\x01\x02\xff"});
  app->SetValue({"", REG_MULTI_SZ, std::string("a\0b\0\0", 5)});
  bool ok = Write("registry_hive_fuzz", "small", SerializeHive(small, "seed"));

  // Many values in one key, many keys, and a key at the deepest level.
  RegKey large;
  RegKey* many = add(large, "Many");
  // Odd numbers become REG_DWORD values of 1 and even ones zero-terminated words, 10,000 of each
  // in one key.
  for (int i = 0; i < 20000; ++i)
    many->SetValue({"value " + std::to_string(i), i % 2 ? REG_DWORD : REG_SZ,
                    i % 2 ? std::string("\x01\0\0\0", 4) : Word(i) + std::string(1, '\0')});
  for (int i = 0; i < 2000; ++i) add(*add(large, "Key" + std::to_string(i % 50)), Word(i));
  // Each pass goes one level down from the root, so the value ends up kMaxKeyDepth keys below it.
  RegKey* deep = &large;
  for (size_t level = 0; level < kMaxKeyDepth; ++level) deep = add(*deep, "d");
  deep->SetValue({"bottom", REG_SZ, std::string("1\0", 2)});
  return Write("registry_hive_fuzz", "large", SerializeHive(large, "seed")) && ok;
}

bool UserDictSeeds() {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  bool ok = true;
  for (int words : {40, 25000}) {
    std::string path = fuzz::ScratchPath("fuzz_seeds_clam");
    std::vector<char> p(path.begin(), path.end());
    p.push_back(0);
    CLAM* d = QMSPELL_clamopen(5, 16 | 2, p.data());
    if (d == nullptr) return false;
    for (int i = 0; i < words; ++i) {
      std::string w = Word(static_cast<unsigned>(i));
      QMSPELL_clamadd(reinterpret_cast<unsigned char*>(w.data()), 1 + i % 3, d);
    }
    // The dictionary is closed before it is read back, so that the bytes are those of a finished
    // file. The scratch file is then removed, because both rounds get the same path from
    // ScratchPath.
    ok = QMSPELL_clamclose(d) == 0 && ok;
    QMSPELL_memfree();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    if (f != nullptr) std::fclose(f);
    std::remove(path.c_str());
    ok = Write("spell_userdict_fuzz", std::to_string(words) + "_words", bytes) && ok;
  }
  return ok;
}

bool TagFileSeeds() {
  using namespace scrivane;
  bool ok = true;
  for (int size : {1, 40}) {
    MemoryByteFile file;
    TagFile h;
    if (TagFileBeginWrite(&h, &file, nullptr) != kTagOk) return false;
    // The form calls take type and size by pointer, so type is set again before a different kind
    // of form while unknown serves them all. This outer form stays open until the last
    // TagFormClose.
    int32_t type = TagId('Q', 'M', 'T', 'F'), unknown = kTagFormSizeUnknown;
    TagFormOpen(&h, &type, &unknown);
    // Pages of paragraphs, nested groups, and one long text chunk.
    for (int page = 0; page < size; ++page) {
      type = TagId('K', 'R', 'O', 'P');
      TagFormOpen(&h, &type, &unknown);
      for (int para = 0; para < 40; ++para) {
        // The filler grows by seven characters a paragraph, from 0 to 273 at paragraph 39, so the
        // text chunks have both odd and even lengths.
        std::string text = "Paragraph " + std::to_string(para) + " of page " + std::to_string(page) + ". " +
                           std::string(static_cast<size_t>(para * 7 % 300), 'x');
        TagChunkPut(&h, TagId('T', 'E', 'X', 'T'), text.data(), static_cast<int32_t>(text.size()));
        const uint8_t style[6] = {0, 1, 0, 12, 0x80, static_cast<uint8_t>(para)};
        TagChunkPut(&h, TagId('S', 'T', 'Y', 'L'), style, sizeof style);
      }
      TagFormClose(&h);
    }
    // These forms stay open inside each other, 2 deep in the small file and 80 in the large one.
    // The next loop closes just as many, which puts the long chunk back at the level of the outer
    // form.
    for (int level = 0; level < size * 2; ++level) {
      type = TagId('N', 'E', 'S', 'T');
      TagFormOpen(&h, &type, &unknown);
      TagChunkPut(&h, TagId('D', 'A', 'T', 'A'), "ab", level % 2 ? 1 : 2);
    }
    for (int level = 0; level < size * 2; ++level) TagFormClose(&h);
    if (size > 1) {
      std::string big(200000, 'q');
      TagChunkPut(&h, TagId('B', 'L', 'O', 'B'), big.data(), static_cast<int32_t>(big.size()));
    }
    TagFormClose(&h);
    if (TagFileEndWrite(&h) != 0) return false;
    ok = Write("tag_file_fuzz", size > 1 ? "large_document" : "small_document", file.bytes()) && ok;
  }
  return ok;
}

bool TiffSeeds() {
  using namespace tiffx::test;
  bool ok = true;
  struct Shape {
    const char* name;
    uint16_t width, height, bits;
    uint16_t coding;
  } shapes[] = {{"grey_large", 1000, 900, 8, CAIRN_ROW_PLAIN},
                {"packed_large", 1600, 1000, 8, CAIRN_ROW_PACKED},
                {"bilevel_large", 4000, 1500, 1, CAIRN_ROW_PLAIN},
                {"palette_small", 64, 48, 4, CAIRN_ROW_PACKED}};
  for (const Shape& s : shapes) {
    TestBitmap b = MakeBitmap(s.width, s.height, s.bits, s.coding);
    const uint32_t row = PlainRowBytes(s.width, s.bits);
    b.rows.resize(static_cast<size_t>(row) * s.height);
    // The left half of a row holds runs of up to 97 equal bytes, while the right half adds i and
    // so changes at each byte. With a row of 1,000 bytes, bytes 97 to 193 are all 31, and byte 500
    // is 5 * 31 + 500 = 655, stored as 143.
    for (size_t i = 0; i < b.rows.size(); ++i)
      b.rows[i] = static_cast<uint8_t>((i / 97) * 31 + (i % row < row / 2 ? 0 : i));
    // Adds three bytes for each of the 2^bits palette entries, 768 bytes at 8 bits. Products above
    // 255 keep their low byte: entry 3 gives 111, 222 and 333, stored as 77.
    if (s.bits <= 8)
      for (int c = 0; c < (1 << s.bits); ++c)
        for (int k = 0; k < 3; ++k) b.colors.push_back(static_cast<uint8_t>(c * (k + 1) * 37));
    std::vector<uint8_t> records = BitmapRecords(b).bytes();
    if (records.size() > (1u << 20)) records.resize(1u << 20);
    ok = Write("tiffx_export_fuzz", s.name, records) && ok;
  }
  return ok;
}

bool ReplySeeds() {
  bool ok = true;
  // Three bytes of limits (fidelity, size and age limits, step), then the reply.
  std::string body;
  // The word follows from the body's present length, so it varies from line to line, and the last
  // line may carry the body slightly past 900,000 bytes.
  while (body.size() < 900000)
    body += "<p>" + Word(static_cast<unsigned>(body.size())) + " <a href=\"/x\">x</a></p>\n";
  // The length of 3 keeps the zero byte, at which a plain literal would end.
  std::string plain = std::string("H\x00\x20", 3) +
                      "HTTP/1.1 200 OK\r\nDate: Tue, 15 Nov 1994 08:12:31 GMT\r\nContent-Type: text/html\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  ok = Write("webtool_reply_reader_fuzz", "large_length", plain) && ok;
  std::string chunked = std::string("S\x01\x05", 3) +
                        "HTTP/1.1 200 OK\r\nLast-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\n"
                        "Transfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n";
  // Each piece follows its size in hexadecimal, so 4,096 bytes are headed "1000". The body makes
  // 219 full pieces and a shorter last one, and the zero-size chunk after the loop ends it.
  for (size_t at = 0; at < body.size(); at += 4096) {
    std::string piece = body.substr(at, 4096);
    char head[16];
    std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
    chunked += head + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  return Write("webtool_reply_reader_fuzz", "large_chunked", chunked) && ok;
}

bool ControlSeeds() {
  // The first byte holds the read flags (list mode 2, substitution 4).
  std::string text = "\x04$control: 1\n$define N 3\n";
  for (int i = 0; i < 15000; ++i) text += "a: t" + std::to_string(i % 10) + " yes \"" + Word(i) + "\"\n";
  for (int i = 0; i < 2000; ++i)
    text += "b: " + std::to_string(i) + "\n/attr" + std::to_string(i % 9) + " = v\n";
  text += "$for i \"1 2 3 4 5 6 7 8\"\n$for j \"1 2 3 4\"\nb: $i\n$done\n$done\n";
  // The condition matches the definition of N at the top, so the deep nesting is in the branch
  // meant to be read. The 60 inner blocks and the one around them need 61 closing braces before
  // $else.
  text += "$if $N = 3\na: {\n";
  for (int depth = 0; depth < 60; ++depth) text += "c: {\n";
  text += "c: 1 2\n";
  for (int depth = 0; depth < 60; ++depth) text += "}\n";
  text += "}\n$else\nb: 2\n$endif\n";
  return Write("ftq_control_fuzz", "large", text);
}

// RTF documents as a word processor writes them: font, colour and style
// tables, page settings, a header and a footer with a page field, then
// pages of headings and body paragraphs with character formatting, escaped
// and Unicode characters, tabs and a table row, from a few pages to close
// to 1 MB.
bool RtfSeeds() {
  bool ok = true;
  for (int pages : {6, 250}) {
    std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0"
        "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}"
        "{\\f2\\fmodern\\fcharset0 Courier New;}}"
        "{\\colortbl;\\red0\\green0\\blue0;\\red200\\green0\\blue0;\\red0\\green0\\blue160;}"
        "{\\stylesheet{\\s0\\f0\\fs24 Normal;}{\\s1\\sb240\\sa120\\b\\f1\\fs32 Heading 1;}}"
        "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\\cols2\\colsx360\n"
        "{\\header\\pard\\qc\\f1\\fs18 Sample report\\par}"
        "{\\footer\\pard\\qr\\f1\\fs18 Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}\n";
    // Runs through the whole document, so the words go on from page to page. It also advances for
    // the word that the "caf" case makes but does not write.
    unsigned n = 0;
    for (int page = 0; page < pages; ++page) {
      rtf += "\\pard\\s1\\sb240\\sa120\\b\\f1\\fs32 Chapter " + std::to_string(page + 1) + " " + Word(n++) +
             "\\par\n";
      for (int para = 0; para < 8; ++para) {
        // \plain clears the bold and the font set by the heading, which \pard alone would leave in
        // force because it resets paragraph formatting only.
        rtf += "\\pard\\plain\\s0\\f0\\fs24\\fi360\\qj ";
        for (int w = 0; w < 45; ++w) {
          const std::string word = Word(n++);
          switch (w % 9) {
            case 1:
              rtf += "{\\b " + word + "} ";
              break;
            case 3:
              rtf += "{\\i\\cf2 " + word + "} ";
              break;
            case 5:
              rtf += "caf\\'e9 ";
              break;
            case 7:
              rtf += "\\u8364? " + word + "\\tab ";
              break;
            default:
              rtf += word + " ";
          }
        }
        rtf += "\\par\n";
      }
      // Pages 5, 10 and so on get a table row: one in the 6-page file, 50 in the 250-page file.
      if (page % 5 == 4) {
        const std::string left = Word(n++), right = Word(n++);
        rtf +=
            "\\trowd\\cellx3000\\cellx6000\\pard\\intbl " + left + "\\cell " + right + "\\cell\\row\\pard\n";
      }
      rtf += "\\page\n";
    }
    rtf += "}\n";
    ok = Write("rtf_reader_fuzz", std::to_string(pages) + "_pages.rtf", rtf) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "fuzz_seeds <output folder>")) return 2;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <output folder>\n");
    return 2;
  }
  g_out = argv[1];
  // Each later builder stands left of && so that it runs even after an earlier one failed; one
  // failure still makes the exit code 1.
  bool ok = RegistrySeeds();
  ok = UserDictSeeds() && ok;
  ok = TagFileSeeds() && ok;
  ok = TiffSeeds() && ok;
  ok = ReplySeeds() && ok;
  ok = ControlSeeds() && ok;
  ok = RtfSeeds() && ok;
  return ok ? 0 : 1;
}
