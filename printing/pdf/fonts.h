#pragma once
// The document's font family: four TrueType faces read from one folder, as cairo font faces.

#include <cairo.h>

#include <array>
#include <memory>
#include <string>

#include "common/error.h"
#include "printing/pdf/layout.h"

namespace pdf {

// The file name of each face inside the fonts folder.
const char* FontFileName(Style style);

class FontSet {
 public:
  // The four faces of `dir`. Fails with "open <file>: <reason>" when a file cannot be read and
  // "font <file>: <reason>" when it is no usable font. The last set loaded is kept and handed out
  // again while its files are unchanged: cairo caches fonts per face, so fresh faces for every
  // document would pile up in its cache. Safe across threads.
  static verolin::Result<std::shared_ptr<const FontSet>> Load(const std::string& dir);

  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  ~FontSet();

  // The face of a style; owned by the set.
  cairo_font_face_t* face(Style style) const { return faces_[static_cast<size_t>(style)]; }

 private:
  FontSet() = default;
  std::array<cairo_font_face_t*, 4> faces_{};
};

}  // namespace pdf
