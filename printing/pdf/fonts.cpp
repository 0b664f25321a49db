#include "printing/pdf/fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/errno_text.h"

namespace pdf {
namespace {

// Keeps a FreeType face, its file bytes and a reference to its library alive for as long as
// cairo holds the font face (cairo may keep it cached after the document is done).
struct FaceKeeper {
  FT_Library library;
  FT_Face face = nullptr;
  std::string bytes;
};

void ReleaseFace(void* data) {
  auto* keeper = static_cast<FaceKeeper*>(data);
  if (keeper->face) FT_Done_Face(keeper->face);
  FT_Done_Library(keeper->library);
  delete keeper;
}

verolin::Result<std::string> ReadFile(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return verolin::Error::New("open " + path + ": " + verolin::ErrnoText(errno ? errno : ENOENT));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return verolin::Error::New("read " + path + ": " + verolin::ErrnoText(EIO));
  return std::move(bytes).str();
}

std::string FreeTypeText(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? text : "FreeType error " + std::to_string(error);
}

verolin::Result<cairo_font_face_t*> LoadFace(FT_Library library, const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  auto* keeper = new FaceKeeper{library, nullptr, std::move(*bytes)};
  FT_Reference_Library(library);
  FT_Error error = FT_New_Memory_Face(library,
                                      reinterpret_cast<const FT_Byte*>(keeper->bytes.data()),
                                      static_cast<FT_Long>(keeper->bytes.size()), 0, &keeper->face);
  if (error) {
    keeper->face = nullptr;
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": " + FreeTypeText(error));
  }
  if (!FT_IS_SFNT(keeper->face) || !FT_IS_SCALABLE(keeper->face)) {
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": not a TrueType font");
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(keeper->face, 0);
  static cairo_user_data_key_t key;
  if (cairo_font_face_set_user_data(face, &key, keeper, &ReleaseFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": out of memory");
  }
  return face;
}

}  // namespace

const char* FontFileName(Style style) {
  switch (style) {
    case Style::kBold: return "UbuntuMono-Bold.ttf";
    case Style::kBoldItalic: return "UbuntuMono-BoldItalic.ttf";
    case Style::kItalic: return "UbuntuMono-Italic.ttf";
    case Style::kRegular: break;
  }
  return "UbuntuMono-Regular.ttf";
}

verolin::Result<FontSet> FontSet::Load(const std::string& dir) {
  FT_Library library;
  if (FT_Error error = FT_Init_FreeType(&library)) {
    return verolin::Error::New("fonts: " + FreeTypeText(error));
  }
  FontSet set;
  verolin::Error failure;
  for (Style style : {Style::kRegular, Style::kBold, Style::kBoldItalic, Style::kItalic}) {
    auto face = LoadFace(library, dir + "/" + FontFileName(style));
    if (!face.ok()) {
      failure = face.error();
      break;
    }
    set.faces_[static_cast<size_t>(style)] = *face;
  }
  FT_Done_Library(library);  // the faces hold their own references
  if (!failure.ok()) return failure;
  return set;
}

FontSet::~FontSet() {
  for (cairo_font_face_t* face : faces_) {
    if (face) cairo_font_face_destroy(face);
  }
}

}  // namespace pdf
