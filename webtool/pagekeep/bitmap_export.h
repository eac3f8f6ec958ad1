// Bitmaps of rich text: the records of a graphic are collected into a "CD"
// file of records, the TIFF export library turns that into a TIFF file, and
// the imaging kit converts the TIFF into the GIF that the page shows.
#ifndef WEBTOOL_PAGEKEEP_BITMAP_EXPORT_H_
#define WEBTOOL_PAGEKEEP_BITMAP_EXPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace pagekeep {

// Converts the picture at `source` into the format of `destination`'s name.
// 0 on success, 1 on any failure (no destination file is then left).
int convert_image_file(const char* source, const char* destination);

// One graphic being collected from the records of a walk. Only the database
// service thread uses it.
class GraphicCollector {
 public:
  ~GraphicCollector();

  // Starts a graphic with its first record (`record`, `length` bytes, head
  // included) in a new CD file of the temporary folder `directory`. False
  // (nothing collected) when the file cannot be made.
  bool Start(const char* directory, const uint8_t* record, uint32_t length);
  // Appends a part record, with one zero pad after an odd length. A write
  // failure stops collecting and removes the file.
  void Append(const uint8_t* record, uint32_t length);
  bool collecting() const { return file_ != nullptr; }
  const std::string& cd_path() const { return cd_path_; }

  // Closes the CD file; false (and the file removed) when it could not be
  // written whole.
  bool Close();
  // Closes the CD file, exports it as TIFF (loading the export library the
  // first time) and converts that to the GIF, whose path goes to *gif. 0 on
  // success; 1 when the library cannot be loaded (the graphic is skipped);
  // 2 when the export fails (the walk ends). A failed GIF conversion still
  // counts as success: the page points at the missing GIF.
  int Finish(std::string* gif);
  // Drops a graphic being collected.
  void Abandon();

 private:
  FILE* file_ = nullptr;
  std::string cd_path_;
};

// How many times the export library was loaded in this process (for checks
// that a page loads it once).
int export_library_loads();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_BITMAP_EXPORT_H_
