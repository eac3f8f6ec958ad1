/*
 * Builds one fontconfig configuration with a pango font map over it, and works out which installed
 * family stands for a face name. IsKnown runs a fontconfig match to test a name, ResolveFace
 * remembers the outcome, and MatchedFamily matches the resolved name again to get the installed
 * family. Families and FamilyScripts list the installed fonts and add the mapped names that the
 * constructor picks out of the fonts.conf text. The caches fill on demand without a lock and keep
 * their entries, so calls must stay on one thread.
 */
#include "platform/gdi/font_catalog.h"

#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

namespace gdi {

// The text of fonts.conf, compiled in by the build.
extern const char kFontsConf[];

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: tolower is undefined for negative values, which UTF-8
  // bytes can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Family names compare without case and without blanks, as fontconfig
// compares them.
std::string FoldFamily(std::string_view s) {
  // "MS Sans Serif" becomes "mssansserif". Lower keeps the blanks, so the two kinds of key must
  // not be mixed.
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

// Returns a copy, because fontconfig's string belongs to the pattern. A missing value and an index
// past the last one both give an empty string, which ends the loop in IsKnown.
std::string StringOf(FcPattern* p, const char* object, int index = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, index, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

int IntOf(FcPattern* p, const char* object, int fallback) {
  int value = 0;
  return FcPatternGetInteger(p, object, 0, &value) == FcResultMatch ? value : fallback;
}

double DoubleOf(FcPattern* p, const char* object, double fallback) {
  double value = 0;
  if (FcPatternGetDouble(p, object, 0, &value) == FcResultMatch) return value;
  int i = 0;
  if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch) return i;
  return fallback;
}

}  // namespace

FontCatalog& FontCatalog::Get() {
  // Lives until the process ends: pango and fontconfig keep references to it.
  static FontCatalog* catalog = new FontCatalog();
  return *catalog;
}

FontCatalog::FontCatalog() {
  // Loads the system's settings without scanning fonts yet, so that the rules of fonts.conf can be
  // added before FcConfigBuildFonts. If loading fails, an empty configuration takes its place.
  config_ = FcInitLoadConfig();
  if (!config_) config_ = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue);
  FcConfigBuildFonts(config_);

  // The FreeType kind is asked for because the next call needs a fontconfig-based map. The context
  // is created only after the map has its configuration.
  font_map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map_), config_);
  context_ = pango_font_map_create_context(font_map_);
  cairo_font_options_t* options = cairo_font_options_create();
  // Glyphs are loaded at one large size and scaled when drawn, so fitting them to the pixel grid
  // of that size would serve nothing.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);

  // The mapped names are the family each rule tests for.
  const std::string_view conf = kFontsConf;
  // Plain text search, not XML parsing: it takes the first string of each test whose text names
  // the family property. If a closing tag is missing, substr stops at the end of the text.
  for (std::size_t at = conf.find("<test "); at != std::string_view::npos; at = conf.find("<test ", at + 1)) {
    const std::size_t end = conf.find("</test>", at);
    const std::string_view test = conf.substr(at, end - at);
    if (test.find("name=\"family\"") == std::string_view::npos) continue;
    const std::size_t open = test.find("<string>");
    const std::size_t close = test.find("</string>");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    // The 8 is the length of the opening string tag. Repeated names are kept here; Families and
    // FamilyScripts merge them through their map keys.
    mapped_names_.emplace_back(test.substr(open + 8, close - open - 8));
  }
}

// Fontconfig answers with the nearest font even for a name it has never seen, so a match alone
// proves nothing. The face counts as known only if the matched font carries the wanted family
// name.
bool FontCatalog::IsKnown(const std::string& face) {
  if (face.empty()) return false;
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  // Read after the substitution, so when a rule puts its target in first place, the target is the
  // name to look for.
  const std::string wanted = FoldFamily(StringOf(pattern.get(), FC_FAMILY));
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  if (!match) return false;
  // A font can list several family names, for instance in different languages, so each is compared
  // until they run out.
  for (int i = 0;; ++i) {
    const std::string family = StringOf(match.get(), FC_FAMILY, i);
    if (family.empty()) return false;
    if (FoldFamily(family) == wanted) return true;
  }
}

const std::string& FontCatalog::ResolveFace(std::string_view face) {
  // The key ignores case but the stored name keeps the spelling of the first call. An empty face
  // is not known and resolves to the substitute.
  const std::string key = Lower(face);
  auto it = resolved_.find(key);
  if (it != resolved_.end()) return it->second;
  std::string name(face);
  if (!IsKnown(name)) name = std::string(kSubstituteFace);
  // Callers hold this reference while they go on working; a std::map does not move its entries
  // when others are added.
  return resolved_.emplace(key, std::move(name)).first->second;
}

std::string FontCatalog::MatchedFamily(std::string_view face) {
  const std::string& resolved = ResolveFace(face);
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(resolved.c_str()));
  FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  // Empty when there is no font to match at all.
  return match ? StringOf(match.get(), FC_FAMILY) : std::string();
}

// The index picks a face within a collection file, so it is part of the key: "a.ttc#1" and
// "a.ttc#0" are separate entries. The file is opened only on the first request.
int FontCatalog::EmSizeOfFile(const std::string& file, int index) {
  const std::string key = file + "#" + std::to_string(index);
  auto it = em_sizes_.find(key);
  if (it != em_sizes_.end()) return it->second;
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
  const int em = static_cast<int>(hb_face_get_upem(face));
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  em_sizes_.emplace(key, em);
  return em;
}

std::vector<FontFaceInfo> FontCatalog::EnumFaces(std::string_view family) {
  const std::string key = Lower(family);
  auto cached = faces_.find(key);
  if (cached != faces_.end()) return cached->second;
  // The entry is made before any check, so an unknown family leaves an empty list behind and later
  // calls return it at once.
  std::vector<FontFaceInfo>& faces = faces_[key];
  const std::string name(family);
  if (!IsKnown(name)) return faces;
  // FcFontList does not apply the mapping rules, so the listing needs the installed family's name.
  // The results still carry the name the caller asked for.
  const std::string target = MatchedFamily(name);
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(target.c_str()));
  ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_OUTLINE,
                                        FC_FILE, FC_INDEX, nullptr));
  FontSetPtr set(FcFontList(config_, pattern.get(), objects.get()));
  if (!set) return faces;
  std::set<std::pair<int, bool>> seen;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    // Only the normal width of the family: condensed cuts are families of
    // their own to a user.
    if (DoubleOf(font, FC_WIDTH, FC_WIDTH_NORMAL) != FC_WIDTH_NORMAL) continue;
    FontFaceInfo info;
    info.face = name;
    info.style = StringOf(font, FC_STYLE);
    // Fontconfig has its own weight scale: its regular, 80, becomes 400 and its bold, 200, becomes
    // 700. Any slant but roman counts as italic, oblique included.
    info.weight = FcWeightToOpenType(static_cast<int>(DoubleOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR)));
    info.italic = IntOf(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
    FcBool outline = FcFalse;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    info.true_type = outline != FcFalse;
    if (info.true_type) info.em_size = EmSizeOfFile(StringOf(font, FC_FILE), IntOf(font, FC_INDEX, 0));
    // Of several fonts with the same weight and slant, the first listed is kept.
    if (!seen.insert({info.weight, info.italic}).second) continue;
    faces.push_back(std::move(info));
  }
  std::sort(faces.begin(), faces.end(), [](const FontFaceInfo& a, const FontFaceInfo& b) {
    const auto rank = [](const FontFaceInfo& f) {
      // Upright styles sort before italic ones, then weights within 150 of 400 before the others,
      // then by weight. Upright 100, 300, 400 and 700 come out as 300, 400, 100, 700.
      return std::tuple(f.italic, std::abs(f.weight - 400) > 150 ? 1 : 0, f.weight);
    };
    return rank(a) < rank(b);
  });
  return faces;
}

std::vector<std::string> FontCatalog::Families() {
  PatternPtr pattern(FcPatternCreate());
  ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  FontSetPtr set(FcFontList(config_, pattern.get(), objects.get()));
  // The lower-case key gives both the sort order and the merging. Since emplace does not
  // overwrite, the first spelling stays, and an installed family wins over a mapped name equal to
  // it.
  std::map<std::string, std::string> by_fold;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      const std::string family = StringOf(set->fonts[i], FC_FAMILY);
      if (!family.empty()) by_fold.emplace(Lower(family), family);
    }
  }
  for (const std::string& name : mapped_names_) {
    if (IsKnown(name)) by_fold.emplace(Lower(name), name);
  }
  std::vector<std::string> families;
  families.reserve(by_fold.size());
  for (auto& [fold, family] : by_fold) families.push_back(family);
  return families;
}

std::vector<FontFamilyScripts> FontCatalog::FamilyScripts() {
  PatternPtr pattern(FcPatternCreate());
  ObjectSetPtr objects(
      FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_OUTLINE, FC_SYMBOL, FC_CHARSET, nullptr));
  FontSetPtr set(FcFontList(config_, pattern.get(), objects.get()));
  std::map<std::string, FontFamilyScripts> by_fold;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      const std::string family = StringOf(font, FC_FAMILY);
      if (family.empty()) continue;
      // All fonts of a family share one entry and the flags are only ever set, so a single font
      // that qualifies marks the whole family.
      FontFamilyScripts& entry = by_fold[Lower(family)];
      if (entry.family.empty()) entry.family = family;
      FcBool outline = FcFalse, symbol = FcFalse;
      FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
      FcPatternGetBool(font, FC_SYMBOL, 0, &symbol);
      const std::string format = StringOf(font, FC_FONTFORMAT);
      if (outline && (format == "TrueType" || format == "CFF")) entry.true_type = true;
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
        // Two plain letters and 0xE9, e with an acute accent, stand as a sample for the whole
        // script; the rest is not checked.
        if (FcCharSetHasChar(charset, 'A') && FcCharSetHasChar(charset, 'z') &&
            FcCharSetHasChar(charset, 0xE9))
          entry.western = true;
        // These codes are 0xF000 plus 'A' and 'a', which finds symbol fonts that do not carry the
        // symbol flag.
        if (FcCharSetHasChar(charset, 0xF041) && FcCharSetHasChar(charset, 0xF061)) symbol = FcTrue;
      }
      if (symbol) entry.symbol = true;
    }
  }
  // Runs after the installed families are complete, because a mapped name copies the entry of the
  // family it ends up drawn with and changes only the name. Names that are already listed, or
  // whose target is not, are skipped.
  for (const std::string& name : mapped_names_) {
    if (!IsKnown(name) || by_fold.count(Lower(name))) continue;
    auto target = by_fold.find(Lower(MatchedFamily(name)));
    if (target == by_fold.end()) continue;
    FontFamilyScripts entry = target->second;
    entry.family = name;
    by_fold.emplace(Lower(name), entry);
  }
  std::vector<FontFamilyScripts> families;
  families.reserve(by_fold.size());
  for (auto& [fold, entry] : by_fold) families.push_back(entry);
  return families;
}

}  // namespace gdi
