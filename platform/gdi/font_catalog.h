// The fonts the drawing layer can use: one fontconfig configuration (the
// system's, with the face mapping of fonts.conf loaded over it) and the pango
// font map built on it.
//
// Face names of documents (Times New Roman, Arial, Courier New, MS Sans
// Serif...) resolve to installed faces with the same metrics; a face that is
// neither installed nor mapped is replaced by kSubstituteFace, so the same
// document measures the same on every machine that has the fonts of
// scripts/deps/graphics.txt.
//
// The catalog lives for the whole process and is used from the user-interface
// thread only.
#ifndef PLATFORM_GDI_FONT_CATALOG_H_
#define PLATFORM_GDI_FONT_CATALOG_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _FcConfig FcConfig;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;

namespace gdi {

// The face that stands in for a face name nothing matches.
inline constexpr std::string_view kSubstituteFace = "Liberation Sans";

// One style of a font family, as font-family enumeration reports it.
struct FontFaceInfo {
  std::string face;   // the family name asked for (UTF-8)
  std::string style;  // "Regular", "Bold", "Italic", "Bold Italic"...
  int weight = 400;   // 100-900
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  int orientation = 0;
  bool true_type = false;  // a scalable outline face
  int em_size = 0;         // units per em of a scalable face, else 0
};

// A family with what a font chooser shows of it: whether it is an outline
// face (TrueType or OpenType) and which scripts it covers.
struct FontFamilyScripts {
  std::string family;
  bool true_type = false;
  bool western = false;  // Latin letters with their accented forms
  bool symbol = false;   // a symbol face (symbol encoding or the symbol code area)
};

class FontCatalog {
 public:
  // The process's catalog, made on first use.
  static FontCatalog& Get();

  FcConfig* config() const { return config_; }
  PangoFontMap* font_map() const { return font_map_; }
  PangoContext* context() const { return context_; }

  // The family name to ask pango for when a document names `face` (UTF-8):
  // the face itself when it is installed or mapped, else kSubstituteFace.
  const std::string& ResolveFace(std::string_view face);

  // The installed face that `face` ends up drawn with (after mapping and
  // substitution).
  std::string MatchedFamily(std::string_view face);

  // The styles of one family, in a stable order (Regular, Bold, Italic, Bold
  // Italic first). A mapped name lists the styles of the face it maps to
  // under its own name. Unknown faces list nothing. Answers are kept: fonts
  // installed while the program runs are not seen.
  std::vector<FontFaceInfo> EnumFaces(std::string_view family);

  // Every family the user can choose: the installed ones and the mapped
  // names whose target is installed, sorted without case, each once.
  std::vector<std::string> Families();

  // Families() with their kind and scripts; a mapped name takes those of
  // the face it maps to.
  std::vector<FontFamilyScripts> FamilyScripts();

  // The face names fonts.conf maps.
  const std::vector<std::string>& MappedNames() const { return mapped_names_; }

  FontCatalog(const FontCatalog&) = delete;
  FontCatalog& operator=(const FontCatalog&) = delete;

 private:
  FontCatalog();
  bool IsKnown(const std::string& face);
  int EmSizeOfFile(const std::string& file, int index);

  FcConfig* config_ = nullptr;
  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
  std::vector<std::string> mapped_names_;
  std::map<std::string, std::string> resolved_;             // lower-case face -> family
  std::map<std::string, int> em_sizes_;                     // "file#index" -> units per em
  std::map<std::string, std::vector<FontFaceInfo>> faces_;  // lower-case family -> its styles
};

}  // namespace gdi

#endif  // PLATFORM_GDI_FONT_CATALOG_H_
