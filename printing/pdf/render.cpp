/*
 * Renders a collected layout into a PDF file with cairo. SavePdf checks the layout's stored error,
 * loads the fonts and opens a temporary file beside the target. Render streams cairo's output
 * through WriteToFile into a FileSink, while a Painter draws the rows in order in millimetre
 * units, keeping the current top in y_ and starting a new page when a row would cross the bottom
 * margin. The temporary file is renamed over the target only after it is flushed, synced and
 * closed; on any failure it is removed.
 */
#include "printing/pdf/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/fs.h"
#include "printing/pdf/fonts.h"

namespace pdf {
namespace {

// About 2.835 pt per mm; cairo takes the page size in points, so 58 mm becomes 164.409 pt.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Draws rows top to bottom in millimetre units, breaking pages as needed.
class Painter {
 public:
  Painter(cairo_t* cr, const Paper& paper, const FontSet& fonts)
      : cr_(cr), paper_(paper), fonts_(fonts), y_(paper.margin_top_mm) {
    cairo_scale(cr_, kPointsPerMm, kPointsPerMm);
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted metrics keep advance widths unrounded, so the measured widths used for wrapping and
    // alignment are the widths that get drawn.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }

  void Draw(const Row& row) {
    // The row gets cols out of kGridColumns of the printable width, capped so that it is never
    // wider than the space between the margins.
    double width = (paper_.width_mm - paper_.margin_left_mm - paper_.margin_right_mm) *
                   std::min(row.cols, kGridColumns) / kGridColumns;
    if (const auto* text = std::get_if<TextCell>(&row.cell)) {
      SelectFont(*text);
      std::vector<std::string> lines = Wrap(text->text, width);
      // A text row is at least one rowHieght per wrapped line tall, so long text pushes later rows
      // down instead of overlapping them.
      double height = std::max(row.height_mm, lines.size() * paper_.rowHieght);
      StartRow(height);
      DrawText(*text, lines, width);
      y_ += height;
      return;
    }
    StartRow(row.height_mm);
    if (const auto* qr = std::get_if<QrCell>(&row.cell)) DrawQr(*qr, width, row.height_mm);
    if (const auto* bar = std::get_if<BarcodeCell>(&row.cell)) DrawBarcode(*bar, width, row.height_mm);
    y_ += row.height_mm;
  }

 private:
  void StartRow(double height) {
    double bottom = paper_.height_mm - paper_.margin_bottom_mm;
    // A page breaks only if something is already on it; a row taller than the page starts at the
    // top margin and runs past the bottom.
    if (y_ + height > bottom && y_ > paper_.margin_top_mm) {
      cairo_show_page(cr_);
      y_ = paper_.margin_top_mm;
    }
  }

  void SelectFont(const TextCell& text) {
    cairo_set_font_face(cr_, fonts_.face(text.style));
    // font_size is in points and user space is in millimetres: 10 pt becomes about 3.53 mm.
    cairo_set_font_size(cr_, text.font_size / kPointsPerMm);
  }

  double Advance(const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    return extents.x_advance;
  }

  // Lines of `text` within `width`: the whole text when it fits, else a greedy fill of its
  // blank-separated words (a word wider than the cell keeps a line of its own; blanks at the
  // start of a wrapped line are dropped).
  std::vector<std::string> Wrap(const std::string& text, double width) {
    // For "aa bb" where only "aa" fits: "aa" starts the line, "aa bb" is too wide, so "aa" is
    // pushed and "bb" is pushed after the loop.
    if (Advance(text) <= width) return {text};
    std::vector<std::string> lines;
    std::string line;
    bool first = true, wrapped = false;
    size_t start = 0;
    while (start <= text.size()) {
      size_t blank = text.find(' ', start);
      if (blank == std::string::npos) blank = text.size();
      std::string word = text.substr(start, blank - start);
      start = blank + 1;
      // After a wrap, an empty line takes the next word as is, which drops the blanks that would
      // start the wrapped line.
      if (first || (wrapped && line.empty())) {
        line = std::move(word);
      } else if (Advance(line + " " + word) <= width) {
        line += " " + word;
      } else {
        lines.push_back(std::move(line));
        line = std::move(word);
        wrapped = true;
      }
      first = false;
    }
    lines.push_back(std::move(line));
    return lines;
  }

  void DrawText(const TextCell& text, const std::vector<std::string>& lines, double width) {
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    // Each line's glyph box is centred in its rowHieght band.
    double baseline = paper_.rowHieght / 2 + (font.ascent - font.descent) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
      double x = paper_.margin_left_mm;
      double advance = Advance(lines[i]);
      // A line wider than the cell, such as one long word, gets a negative offset and starts left
      // of the margin.
      if (text.align == Align::kCenter) x += (width - advance) / 2;
      if (text.align == Align::kRight) x += width - advance;
      cairo_move_to(cr_, x, y_ + i * paper_.rowHieght + baseline);
      cairo_show_text(cr_, lines[i].c_str());
    }
  }

  // Top left of a w × h box placed in the current row's cell.
  std::pair<double, double> Place(double cell_w, double cell_h, double w, double h, bool centred) {
    double x = paper_.margin_left_mm;
    if (!centred) return {x, y_};
    return {x + (cell_w - w) / 2, y_ + (cell_h - h) / 2};
  }

  void DrawQr(const QrCell& qr, double cell_w, double cell_h) {
    int n = qr.symbol.width;
    // The symbol is square, percent of the smaller cell side: a 20 mm side with 25 modules gives
    // 0.8 mm modules.
    double side = std::min(cell_w, cell_h) * qr.percent / 100;
    double module = side / n;
    auto [x0, y0] = Place(cell_w, cell_h, side, side, qr.centred);
    for (int row = 0; row < n; ++row) {
      for (int col = 0; col < n;) {
        if (!qr.symbol.dark[static_cast<size_t>(row) * n + col]) {
          ++col;
          continue;
        }
        // A run of adjacent dark modules in a row becomes one rectangle instead of one per module.
        int run = col;
        while (run < n && qr.symbol.dark[static_cast<size_t>(row) * n + run]) ++run;
        cairo_rectangle(cr_, x0 + col * module, y0 + row * module, (run - col) * module, module);
        col = run;
      }
    }
    cairo_fill(cr_);
  }

  void DrawBarcode(const BarcodeCell& bar, double cell_w, double cell_h) {
    double w = cell_w * bar.percent / 100;
    double h = cell_h * bar.percent / 100;
    // Width and height both scale by percent; the symbol's module width maps onto w, and each bar
    // spans the full h.
    double module = w / bar.symbol.width;
    auto [x0, y0] = Place(cell_w, cell_h, w, h, bar.centred);
    for (const auto& b : bar.symbol.bars) cairo_rectangle(cr_, x0 + b.x * module, y0, b.width * module, h);
    cairo_fill(cr_);
  }

  cairo_t* cr_;
  const Paper& paper_;
  const FontSet& fonts_;
  double y_;
};

// Holds the errno of a short write, so the OS error is reported rather than cairo's generic
// status.
struct FileSink {
  FILE* file;
  bool failed = false;
  int error = 0;
};

cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<FileSink*>(closure);
  if (fwrite(data, 1, length, sink->file) != length) {
    sink->failed = true;
    sink->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Renders into the open `file`; the caller closes it.
verolin::Error Render(const Layout& layout, const FontSet& fonts, FileSink& sink,
                      const std::string& path) {
  const Paper& paper = layout.paper();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      &WriteToFile, &sink, paper.width_mm * kPointsPerMm, paper.height_mm * kPointsPerMm);
  cairo_t* cr = cairo_create(surface);
  {
    Painter painter(cr, paper, fonts);
    for (const Row& row : layout.rows()) painter.Draw(row);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing pushes the remaining PDF through WriteToFile, so write failures are known only after
  // this call.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (sink.failed) return verolin::SysError("write", path, sink.error);
  if (status != CAIRO_STATUS_SUCCESS) {
    return verolin::Error::New("pdf " + path + ": " + cairo_status_to_string(status));
  }
  return {};
}

}  // namespace

verolin::Error SavePdf(const Layout& layout, const std::string& fonts_dir, const std::string& path) {
  // The layout's own error, such as an unencodable QR, is returned before fonts are loaded or any
  // file is touched.
  if (!layout.error().ok()) return layout.error();
  auto fonts = FontSet::Load(fonts_dir);
  if (!fonts.ok()) return fonts.error();

  // The temporary file is in the target's folder, so the rename stays on one file system and
  // replaces the old file in one step.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return verolin::SysError("open", path, errno);
  // mkstemp creates the file readable only by its owner; 0644 gives the document ordinary
  // permissions.
  fchmod(fd, 0644);
  FileSink sink{fdopen(fd, "wb")};
  if (!sink.file) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    return verolin::SysError("open", path, err);
  }
  verolin::Error error = Render(layout, **fonts, sink, path);
  // On disk before the rename, so a crash cannot leave an empty document in place of the old one.
  if (error.ok() && (fflush(sink.file) != 0 || fsync(fileno(sink.file)) != 0)) {
    error = verolin::SysError("write", path, errno);
  }
  // The file is closed on every path; a close error is reported only if nothing failed before it.
  if (fclose(sink.file) != 0 && error.ok()) {
    error = verolin::SysError("write", path, errno);
  }
  if (error.ok() && rename(temp.c_str(), path.c_str()) != 0) {
    error = verolin::SysError("rename", path, errno);
  }
  // Any failure removes the temporary file, leaving the older document as it was.
  if (!error.ok()) unlink(temp.c_str());
  return error;
}

}  // namespace pdf
