/*
 * Turns pieces of rich text into HTML: font changes into tags, text runs into lines with breaks,
 * and colour numbers into RGB strings. Output goes through put, which writes to the reply file or,
 * when there is none, collects in one shared link-text buffer. A caller that wants link text
 * clears the buffer, passes a null reply, and reads link_text afterwards. RichTextState carries
 * the open attributes from one font_tags call to the next. hide_when_flags stands apart and edits
 * a formula in place.
 */
#include "webtool/pagekeep/richtext.h"

#include <algorithm>
#include <cstring>

#include "webtool/pagekeep/page_conventions.h"

namespace pagekeep {

namespace {

// Rows of sixteen: row 0 the base colours, then the tints and shades.
constexpr const char* kPalette[240] = {
    "#000000", "#ffffff", "#ff0000", "#00ff00", "#0000ff", "#ff00ff", "#ffff00", "#00ffff",
    "#800000", "#008000", "#000080", "#800080", "#808000", "#008080", "#808080", "#c0c0c0",  // 0
    "#ffffff", "#ffefce", "#ffffc2", "#ffffd0", "#e0ffbf", "#e0ffdf", "#e0ffff", "#c2efff",
    "#e0f1ff", "#e0e0ff", "#e8e0ff", "#f1e0ff", "#ffe0ff", "#ffe0f5", "#ffe0e6", "#ffffff",  // 16
    "#ffe1dc", "#ffe1b0", "#ffff80", "#f1f1b4", "#c2ff91", "#c1ffd5", "#c1ffff", "#a1e2ff",
    "#c0e1ff", "#bfbfff", "#d2bfff", "#e1bfff", "#ffc1fd", "#ffc0e4", "#ffc0ce", "#f7f7f7",  // 32
    "#ffc0b6", "#ffc281", "#ffff35", "#f1f180", "#80ff80", "#82ffca", "#80ffff", "#82e0ff",
    "#82c0ff", "#9f9fff", "#c29fff", "#e29fff", "#ff9fff", "#ff9fcf", "#ff9fa9", "#efefef",  // 48
    "#ff9f9f", "#ff9f71", "#ffff00", "#e0e074", "#41ff32", "#42ffc7", "#42ffff", "#00bfff",
    "#5291ef", "#8080ff", "#c082ff", "#e081ff", "#ff7fff", "#ff82c2", "#ff82a0", "#e1e1e1",  // 64
    "#ff8080", "#ff8141", "#ffe118", "#e1e140", "#00ff00", "#00ffb2", "#00ffff", "#00a1e0",
    "#2181ff", "#6181ff", "#a160ff", "#c062ff", "#ff5fff", "#ff60af", "#ff6088", "#d2d2d2",  // 80
    "#ff4040", "#ff421e", "#ffbf18", "#e1e100", "#00e100", "#00e1ad", "#00e0e0", "#0082bf",
    "#0080ff", "#4181ff", "#8242ff", "#c140ff", "#ff42f9", "#ff40a0", "#ff4070", "#c0c0c0",  // 96
    "#ff1f35", "#ff1f10", "#ff8100", "#bfbf00", "#00c200", "#00c196", "#00c1c2", "#4181c0",
    "#0062e1", "#4141ff", "#4200ff", "#c200ff", "#ff22ff", "#f52b97", "#ff2259", "#b2b2b2",  // 112
    "#e01f25", "#e12000", "#e26200", "#a1a100", "#00a000", "#009f82", "#008080", "#0060a0",
    "#0041c2", "#0021bf", "#4100c2", "#8100ff", "#ff00ff", "#ff0080", "#ff0041", "#a2a2a2",  // 128
    "#c20000", "#ff0000", "#bf4100", "#808000", "#008000", "#008250", "#006062", "#004080",
    "#001fe2", "#4040c2", "#4000a2", "#6000a1", "#e000e0", "#df007f", "#c20041", "#8f8f8f",  // 144
    "#a00000", "#e10000", "#a13f00", "#626200", "#006000", "#00603c", "#004041", "#002f80",
    "#0000ff", "#2020a0", "#2200a1", "#400080", "#a1009f", "#c0007f", "#9f000f", "#808080",  // 160
    "#600000", "#c21212", "#824200", "#424200", "#004200", "#004023", "#00323f", "#002060",
    "#0020c2", "#2222c0", "#000080", "#1f007f", "#800080", "#820040", "#800000", "#5f5f5f",  // 176
    "#400000", "#a11f12", "#604200", "#212100", "#002100", "#00201f", "#002041", "#00204f",
    "#0000e0", "#0000a1", "#000061", "#1f0062", "#40005f", "#620042", "#620012", "#4f4f4f",  // 192
    "#d0b1a1", "#e0a175", "#d2b06a", "#c0c27c", "#82c168", "#81c097", "#7fc2bc", "#71b2cf",
    "#b1b1d2", "#9f9fe0", "#c0a1e0", "#e29fde", "#ef91eb", "#e29fc8", "#f18fbc", "#2f2f2f",  // 208
    "#7f604f", "#a16252", "#806210", "#82823f", "#3f621f", "#3c613e", "#37605e", "#104160",
    "#424282", "#6260a1", "#624181", "#603181", "#602162", "#622152", "#813f62", "#000000",  // 224
};

// Created on first use and shared by all callers, so text stays in it until clear_link_text runs.
std::string& link_buffer() {
  static std::string buffer;
  return buffer;
}

// Writes `text` to the reply, or to the link-text buffer without one.
void put(FILE* reply, std::string_view text) {
  if (reply != nullptr) {
    fwrite(text.data(), 1, text.size(), reply);
  } else {
    append_link_text(text);
  }
}

}  // namespace

// Returns a reference to the shared buffer, so a later append or clear changes what the caller
// sees.
const std::string& link_text() { return link_buffer(); }

void clear_link_text() { link_buffer().clear(); }

void append_link_text(std::string_view text) {
  std::string& buffer = link_buffer();
  // Once the buffer is full, further text is dropped without a sign to the caller.
  if (buffer.size() >= kLinkTextBufferSize) return;
  size_t room = kLinkTextBufferSize - buffer.size();
  if (text.size() > room) {
    // With room for 2 bytes and the text 61 C3 A9, byte 2 is a continuation byte, so the cut moves
    // back to 1 and only the first byte is kept.
    size_t cut = room;
    // Never end inside a UTF-8 sequence: back up to its lead byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  buffer.append(text);
}

void colour_to_rgb(uint16_t index, char out[8]) {
  // Numbers from 240 up have no palette entry and give white.
  const char* text = index < 240 ? kPalette[index] : "#FFFFFF";
  // Eight bytes are the hash sign, six digits and the closing NUL, so `out` has to hold all eight.
  memcpy(out, text, 8);
}

// The font number packs attributes in bits 16 to 23, colour in 8 to 15 and point size in 0 to 7.
// For example 0x0003020C is bold and italic, colour 2 (#ff0000) and 12 points, which gives size
// +1.
void font_tags(uint32_t font_id, RichTextState* state, FILE* reply) {
  const uint32_t attributes = (font_id >> 16) & 0xFF;
  const uint32_t colour = (font_id >> 8) & 0xFF;
  const uint32_t points = font_id & 0xFF;
  char sign = '+';
  uint32_t steps = 0;
  // Ten points is the base size. The distance from it is capped at 3 below and 7 above, and the
  // tag gets half of it: 8 points gives -1, 24 points is capped at 7 and gives +3.
  if (points < 10) {
    sign = '-';
    steps = std::min<uint32_t>(10 - points, 3);
  } else {
    steps = std::min<uint32_t>(points - 10, 7);
  }
  // Stored without its sign and before the halving.
  state->size_steps = steps;

  // Bit i of the attributes belongs to entry i of all three arrays, so their order must stay the
  // same.
  uint32_t* const flags[6] = {&state->bold,   &state->italic,      &state->underline,
                              &state->strike, &state->superscript, &state->subscript};
  static constexpr const char* kOpen[6] = {"<B>", "<I>", "<U>", "<S>", "<SUP>", "<SUB>"};
  static constexpr const char* kClose[6] = {"</B>", "</I>", "</U>", "</S>", "</SUP>", "</SUB>"};

  // The closing FONT tag is written without a check, so one is taken to be open already.
  // Attributes still open are closed and their flags cleared before the new set is opened.
  std::string out = "\n</FONT>";
  for (int i = 0; i < 6; ++i) {
    if (*flags[i] != 0) out += kClose[i];
    *flags[i] = 0;
  }
  char rgb[8];
  // Only the low four bits are used, which limits fonts to the first sixteen colours: colour 0x12
  // shows as entry 2.
  colour_to_rgb(static_cast<uint16_t>(colour & 0x0F), rgb);
  char font[64];
  snprintf(font, sizeof font, "\n<FONT size=%c%u color=%s>", sign, steps / 2, rgb);
  out += font;
  for (int i = 0; i < 6; ++i) {
    if ((attributes & (1u << i)) != 0) {
      out += kOpen[i];
      *flags[i] = 1;
    }
  }
  out += "\n";
  put(reply, out);
}

void hide_when_flags(char* formula, int mode) {
  // The mode indexes the three values of a rule, so anything outside 0 to 2 leaves the formula
  // alone.
  if (formula == nullptr || *formula == '\0' || mode < 0 || mode > 2) return;
  struct Rule {
    const char* name;
    bool value[3];
  };
  static constexpr Rule kRules[] = {
      {"@IsDocBeingEdited", {false, true, true}},
      {"@IsDocBeingLoaded", {true, true, true}},
      {"@IsNewDoc", {false, false, true}},
  };
  for (const Rule& rule : kRules) {
    const size_t name_length = strlen(rule.name);
    const char* replacement = rule.value[mode] ? "@TRUE" : "@FALSE";
    const size_t replacement_length = strlen(replacement);
    // Every replacement is shorter than the name, so the text only shrinks.
    char* at = formula;
    while ((at = strstr(at, rule.name)) != nullptr) {
      // The replacement fits inside the name, so writing it first does not touch the tail. The
      // move then closes the gap, and its extra byte brings the closing NUL along.
      memcpy(at, replacement, replacement_length);
      memmove(at + replacement_length, at + name_length, strlen(at + name_length) + 1);
      at += replacement_length;
    }
  }
}

void text_run_html(const char* text, size_t length, FILE* reply) {
  size_t start = 0;
  // `start` may equal `length` after a final NUL; the search then covers no bytes and the loop
  // ends.
  while (start <= length) {
    const void* nul = memchr(text + start, '\0', length - start);
    const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
    // NUL bytes separate lines: "a", NUL, "b" gives a, a break, then b. An empty piece writes no
    // text, so two NULs in a row give two breaks.
    if (end > start) put(reply, strip_passthrough_brackets(std::string_view(text + start, end - start)));
    if (nul == nullptr) break;
    put(reply, "\n<BR>\n");
    start = end + 1;
  }
}

}  // namespace pagekeep
