#pragma once
// Drawing a collected layout into a PDF file.

#include <string>

#include "common/error.h"
#include "printing/pdf/layout.h"

namespace pdf {

// Draws `layout` with the four faces of `fonts_dir` (see FontFileName) and saves it as `path`.
// The document is written under a temporary name in the same folder and renamed over `path` only
// when complete: on any failure (the layout's own error, a missing font, a full disk) an older
// file at `path` stays as it was. Text rows that wrap into more lines than estimated grow so that
// no two lines overlap; a row that does not fit the rest of a page starts a new page.
verolin::Error SavePdf(const Layout& layout, const std::string& fonts_dir, const std::string& path);

}  // namespace pdf
