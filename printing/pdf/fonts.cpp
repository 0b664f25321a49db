/*
 * Loads the four TrueType faces of a folder as cairo font faces and reuses the last set loaded
 * while its files are unchanged. Each face reads its file into memory and gets its own FreeType
 * library and face. These go to cairo with a heap-allocated FaceKeeper as user data, so cairo's
 * final release of the face frees all three. Load first stats the four files. Under one mutex it
 * returns the cached set when the folder and stamps match; otherwise it loads a new set and makes
 * that the cache.
 */
#include "printing/pdf/fonts.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/fs.h"

namespace pdf {
namespace {

// Keeps a FreeType face, its file bytes and its own library alive for as long as cairo holds the
// font face (cairo may keep it cached after the document is done, and release it on any thread).
struct FaceKeeper {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FT_New_Memory_Face reads glyphs from this buffer rather than from the file, so the buffer must
  // live exactly as long as the face.
  std::string bytes;
};

// Frees the face before the library that created it, then the keeper. Cairo calls this when it
// drops the font face, and LoadFace calls it directly on its own failures.
void ReleaseFace(void* data) {
  auto* keeper = static_cast<FaceKeeper*>(data);
  if (keeper->face) FT_Done_Face(keeper->face);
  if (keeper->library) FT_Done_FreeType(keeper->library);
  delete keeper;
}

verolin::Result<std::string> ReadFile(const std::string& path) {
  // errno is cleared first, so an open that fails without setting errno is reported as ENOENT
  // rather than some older value.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return verolin::SysError("open", path, errno ? errno : ENOENT);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return verolin::SysError("read", path, EIO);
  return std::move(bytes).str();
}

std::string FreeTypeText(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? text : "FreeType error " + std::to_string(error);
}

verolin::Result<cairo_font_face_t*> LoadFace(const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  auto* keeper = new FaceKeeper{nullptr, nullptr, std::move(*bytes)};
  if (FT_Error error = FT_Init_FreeType(&keeper->library)) {
    // The library is cleared so ReleaseFace does not call FT_Done_FreeType on a library that never
    // initialised.
    keeper->library = nullptr;
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": " + FreeTypeText(error));
  }
  FT_Error error = FT_New_Memory_Face(keeper->library,
                                      reinterpret_cast<const FT_Byte*>(keeper->bytes.data()),
                                      static_cast<FT_Long>(keeper->bytes.size()), 0, &keeper->face);
  if (error) {
    keeper->face = nullptr;
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": " + FreeTypeText(error));
  }
  // Only scalable faces in the SFNT container are accepted.
  if (!FT_IS_SFNT(keeper->face) || !FT_IS_SCALABLE(keeper->face)) {
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": not a TrueType font");
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(keeper->face, 0);
  // Only the address of this static key matters: it names one user-data slot shared by every face
  // made here.
  static cairo_user_data_key_t key;
  // Once this succeeds, cairo owns the keeper and calls ReleaseFace when the face is finally
  // destroyed. On failure the cairo face is destroyed first and the keeper is freed here.
  if (cairo_font_face_set_user_data(face, &key, keeper, &ReleaseFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    ReleaseFace(keeper);
    return verolin::Error::New("font " + path + ": out of memory");
  }
  return face;
}

// The order in which Load stats and loads the files. Each Style value also indexes faces_.
constexpr Style kStyles[] = {Style::kRegular, Style::kBold, Style::kBoldItalic, Style::kItalic};

// What identifies a font file's content without reading it.
struct FileStamp {
  // The defaulted == treats any change of device, inode, size or modification time as a different
  // file, so a replaced font leads to a reload.
  dev_t dev;
  ino_t ino;
  off_t size;
  time_t mtime_sec;
  long mtime_nsec;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct LoadedFonts {
  std::string dir;
  std::vector<FileStamp> stamps;
  std::shared_ptr<const FontSet> fonts;
};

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

verolin::Result<std::shared_ptr<const FontSet>> FontSet::Load(const std::string& dir) {
  std::vector<FileStamp> stamps;
  for (Style style : kStyles) {
    std::string path = dir + "/" + FontFileName(style);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      return verolin::SysError("open", path, errno);
    }
    stamps.push_back({st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }

  // The mutex and cache are shared by every call. The lock is held during loading, so a second
  // caller waits and then finds the freshly loaded set.
  static std::mutex mu;
  static LoadedFonts last;
  std::lock_guard<std::mutex> lock(mu);
  // Stamps are taken before the lock. On a match, callers share the same set and its cairo faces.
  if (last.fonts && last.dir == dir && last.stamps == stamps) return last.fonts;

  std::shared_ptr<FontSet> set(new FontSet);
  for (Style style : kStyles) {
    auto face = LoadFace(dir + "/" + FontFileName(style));
    // A failed face drops the partly filled set, whose destructor destroys the faces already made.
    // The previous cache entry stays.
    if (!face.ok()) return face.error();
    set->faces_[static_cast<size_t>(style)] = *face;
  }
  // Replacing the cache drops only its own reference to the old set; callers still holding that
  // set keep it alive.
  last = LoadedFonts{dir, std::move(stamps), set};
  return std::shared_ptr<const FontSet>(std::move(set));
}

FontSet::~FontSet() {
  for (cairo_font_face_t* face : faces_) {
    // Slots left null by a failed load are skipped.
    if (face) cairo_font_face_destroy(face);
  }
}

}  // namespace pdf
