// Compiles the rules of the date scanners and writes their saved-scanner
// bytes as a C++ source file: ftq_scantables OUTPUT.cc
//
// The tool is built from the runtime's own code, which names the tables it
// makes; the empty tables below stand in for them here.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fulltext/runtime/date_scanners.h"
#include "fulltext/runtime/engine.h"
#include "platform/win/tool_args.h"

const uint8_t kScanDefaultTable[] = {0};
const size_t kScanDefaultTableSize = 0;
const uint8_t kScanDatesTable[] = {0};
const size_t kScanDatesTableSize = 0;

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "ftq_scantables: %s\n", text.c_str());
  return 1;
}

// The saved bytes of one scanner compiled from its rules, or empty.
std::string Compile(Gsv* gsv, int which, const std::string& scratch) {
  Scanner* scanner = nullptr;
  if (ScanNew(gsv, &scanner) != 0) return {};
  std::string bytes;
  if (DateScannerRules(gsv, scanner, which) == 0 && ScanCompile(gsv, scanner) == 0 &&
      ScanSave(gsv, scanner, scratch.c_str()) == 0) {
    std::ifstream in(scratch, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(scratch.c_str());
  }
  ScanFree(gsv, scanner);
  return bytes;
}

void Table(std::string* out, const char* name, const std::string& bytes) {
  *out += "const uint8_t " + std::string(name) + "[] = {";
  for (size_t i = 0; i < bytes.size(); i++) {
    if (i % 16 == 0) *out += "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(bytes[i]));
    *out += hex;
  }
  *out += "\n};\nconst size_t " + std::string(name) + "Size = " + std::to_string(bytes.size()) + ";\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "ftq_scantables OUTPUT.cc")) return 2;
  if (argc != 2) return Fail("usage: ftq_scantables OUTPUT.cc");
  const std::string output = argv[1];
  EngOptions options{};
  options.debug = kDebugQuiet;
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, nullptr, nullptr, 0, &options) != 0 || gsv == nullptr) return Fail("no engine task");
  const std::string names = Compile(gsv, kDateNameScanner, output + ".names.tmp");
  const std::string tokens = Compile(gsv, kDateTokenScanner, output + ".tokens.tmp");
  ENG_end(gsv, 1);
  if (names.empty() || tokens.empty()) return Fail("the date scanners do not compile");
  std::string text =
      "// Made by ftq_scantables from the rules in date_scanners.cc.\n"
      "#include \"fulltext/runtime/date_scanners.h\"\n\n";
  Table(&text, "kScanDefaultTable", names);
  Table(&text, "kScanDatesTable", tokens);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Fail("cannot write " + output);
  return 0;
}
