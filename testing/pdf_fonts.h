#pragma once
// The four font files the PDF printer loads from <folder>/fonts, played by DejaVu Sans Mono's
// faces (fonts-dejavu-core) copied under the names it expects.

#include <filesystem>
#include <utility>

namespace verolin::testing {

inline void InstallPdfFonts(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path from = "/usr/share/fonts/truetype/dejavu";
  fs::create_directories(folder / "fonts");
  for (auto [source, target] : {std::pair{"DejaVuSansMono.ttf", "UbuntuMono-Regular.ttf"},
                                {"DejaVuSansMono-Bold.ttf", "UbuntuMono-Bold.ttf"},
                                {"DejaVuSansMono-BoldOblique.ttf", "UbuntuMono-BoldItalic.ttf"},
                                {"DejaVuSansMono-Oblique.ttf", "UbuntuMono-Italic.ttf"}}) {
    fs::copy_file(from / source, folder / "fonts" / target, fs::copy_options::overwrite_existing);
  }
}

}  // namespace verolin::testing
