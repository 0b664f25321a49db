// End to end: documents rendered by the printer, read back with poppler and zbar, and the viewer
// started as a real program.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printing/pdf/pdf_printer.h"
#include "testing/pdf_fonts.h"
#include "platform/viewer/fake_viewer.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Output of a shell command line built by the test itself (temporary paths only).
std::string RunCommand(const std::string& command) {
  // Both stdout and stderr are collected (the 2>&1 suffix), so a tool's complaint shows in the
  // failing expectation; a pipe that cannot be opened gives an empty string.
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The exit status is not checked; only the output is compared.
  pclose(pipe);
  return output;
}

// Returns the whole file as bytes; a missing file reads as empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Each test gets its own temporary folder, used as the PDF folder and, where needed, as the data
// folder; TearDown removes it with everything printed into it.
class PdfPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, which is why the template is a writable string.
    std::string tmpl = (fs::temp_directory_path() / "pdf_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Kind 1 is the PDF printer; the paper is "58" unless a test sets another format.
    settings_.Type = 1;
    settings_.Pdf.Path = dir_.string();
    settings_.WinPrint.Format = "58";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // DejaVu Sans Mono's four faces under the names the printer expects.
  void InstallFonts() { verolin::testing::InstallPdfFonts(dir_); }

  // The stand-in viewer: records its arguments, one "[arg]" a line, in sumatra.exe.args.
  void InstallViewer() {
    fs::path viewer = dir_ / "sumatra.exe";
    // The script writes to a temporary name and then renames it, so ViewerArgs never reads a
    // half-written list.
    std::ofstream(viewer) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.tmp\"\n"
                             "mv \"$0.tmp\" \"$0.args\"\n";
    chmod(viewer.c_str(), 0755);
  }

  // The arguments the stand-in viewer received (waits a bounded time for it to run).
  std::string ViewerArgs() {
    // The printer does not wait for the viewer, so the file is polled every 10 ms for up to 20 s;
    // on timeout the empty result fails the comparison.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(dir_ / "sumatra.exe.args")) return ReadFile(dir_ / "sumatra.exe.args");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }

  fs::path Document() const { return dir_ / "document.pdf"; }

  // Prints a short receipt through the real viewer launcher.
  verolin::Error PrintReceipt(PdfDeps deps = {}) {
    // Open's result is ignored and only Close's error is returned; each call overwrites
    // document.pdf in the same folder.
    auto printer = NewPdfPrinter(std::move(deps));
    printer->Open(settings_);
    printer->Write(1, 2, "ТОО «Жұлдыз»");
    printer->Write(0, 0, "Қазақстан Республикасы");
    printer->Write(0, 0, "ӘәІіҢңҒғҮүҰұҚқӨөҺһ");
    printer->Write(2, 1, "Итого: 1 500.00");
    printer->WriteQr(1, 20, "https://check.example.kz/?i=123456&f=789012&s=1500.00");
    // This is asked for as ean13, but the printer draws Code 128, which the scan checks.
    printer->WriteBarcode(1, "ean13", "4870001234567");
    printer->Write(1, 0, "Рахмет!");
    return printer->Close(true);
  }

  fs::path dir_;
  uniprint::Printer settings_;
};

TEST_F(PdfPrinterTest, ReceiptReadsBackAsTextFontsAndCodes) {
  InstallFonts();
  InstallViewer();
  ASSERT_TRUE(PrintReceipt().ok());
  ASSERT_TRUE(fs::exists(Document()));

  // 58 mm at 72/25.4 pt per mm is 164.409 pt wide; 841.89 pt is 297 mm.
  std::string info = RunCommand("pdfinfo " + Document().string());
  EXPECT_THAT(info, HasSubstr("Page size:       164.409 x 841.89 pts"));
  EXPECT_THAT(info, HasSubstr("Pages:           1"));

  std::string text = RunCommand("pdftotext " + Document().string() + " -");
  // at moves to where each line was found, so the lines must appear in this order; a missing line
  // leaves at unchanged.
  size_t at = 0;
  for (const char* line : {"ТОО «Жұлдыз»", "Қазақстан Республикасы", "ӘәІіҢңҒғҮүҰұҚқӨөҺһ",
                           "Итого: 1 500.00", "Рахмет!"}) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    if (found != std::string::npos) at = found;
  }

  // Regular, bold and bold italic are used; every subset is embedded with a Unicode map.
  std::istringstream fonts(RunCommand("pdffonts " + Document().string()));
  std::string line;
  std::set<std::string> faces;
  // The font type can be several words, so fields are counted from the end: the two object-ID
  // numbers come last, then uni (third from last), sub, and emb (fifth from last). Only names
  // carrying a subset tag before '+' are font rows.
  while (std::getline(fonts, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.empty() || f[0].find('+') == std::string::npos) continue;
    ASSERT_GE(f.size(), 7u) << line;
    EXPECT_EQ(f[f.size() - 5], "yes") << "not embedded: " << line;
    EXPECT_EQ(f[f.size() - 3], "yes") << "no Unicode map: " << line;
    // With the tag stripped, the set keeps the faces sorted, so ElementsAre lists them
    // alphabetically.
    faces.insert(f[0].substr(f[0].find('+') + 1));
  }
  EXPECT_THAT(faces, ElementsAre("DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-BoldOblique"));

  std::string png = (dir_ / "page").string();
  // 300 dpi gives the scanner enough pixels per module; -singlefile writes page.png with no page
  // number.
  RunCommand("pdftoppm -r 300 -png -singlefile " + Document().string() + " " + png);
  std::string codes = RunCommand("zbarimg -q " + png + ".png");
  EXPECT_THAT(codes, HasSubstr("QR-Code:https://check.example.kz/?i=123456&f=789012&s=1500.00"));
  EXPECT_THAT(codes, HasSubstr("CODE-128:4870001234567"));

  // The settings never set Preview, and the viewer gets the preview command line: a new window
  // zoomed to the content, then the file.
  EXPECT_EQ(ViewerArgs(), "[-new-window]\n[-zoom fit-content]\n[" + Document().string() + "]\n");
}

// An explicit name wins over default_printer_name, an empty name takes the callback's value, and
// with no callback an empty name is still passed.
TEST_F(PdfPrinterTest, SilentPrintNamesThePrinter) {
  InstallFonts();
  platform::FakeViewerLauncher launcher;
  settings_.WinPrint.Preview = false;
  settings_.WinPrint.Name = "Kitchen printer";
  ASSERT_TRUE(PrintReceipt({.default_printer_name = [] { return "unused"; }, .launcher = &launcher}).ok());
  settings_.WinPrint.Name = "";
  ASSERT_TRUE(PrintReceipt({.default_printer_name = [] { return "Default one"; }, .launcher = &launcher}).ok());
  ASSERT_TRUE(PrintReceipt({.launcher = &launcher}).ok());

  const std::string viewer = (dir_ / "sumatra.exe").string();
  const std::string file = Document().string();
  ASSERT_EQ(launcher.launches().size(), 3u);
  for (const auto& launch : launcher.launches()) EXPECT_EQ(launch.program, viewer);
  EXPECT_THAT(launcher.launches()[0].args, ElementsAre("-silent", "-print-to", "Kitchen printer", file));
  EXPECT_THAT(launcher.launches()[1].args, ElementsAre("-silent", "-print-to", "Default one", file));
  EXPECT_THAT(launcher.launches()[2].args, ElementsAre("-silent", "-print-to", "", file));
}

TEST_F(PdfPrinterTest, PaperSizesAndPageBreaks) {
  InstallFonts();
  platform::FakeViewerLauncher launcher;
  struct Case {
    std::string format;
    int lines;
    std::string size;
    int pages;
  };
  // Each width is the format's millimetres times 72/25.4, for example 80 mm gives 226.772 pt; 150
  // rows need a second 58 mm page.
  for (const Case& c : std::vector<Case>{{"58", 10, "164.409 x 841.89", 1},
                                         {"80", 10, "226.772 x 841.89", 1},
                                         {"A5", 10, "595.276 x 841.89", 1},
                                         {"58", 150, "164.409 x 841.89", 2}}) {
    SCOPED_TRACE(c.format + " with " + std::to_string(c.lines) + " lines");
    settings_.WinPrint.Format = c.format;
    // All cases save to the same document.pdf, and each case reads it back before the next one
    // overwrites it.
    auto printer = NewPdfPrinter({.launcher = &launcher});
    printer->Open(settings_);
    for (int i = 1; i <= c.lines; ++i) printer->Write(0, 0, "line " + std::to_string(i));
    ASSERT_TRUE(printer->Close(false).ok());
    std::string info = RunCommand("pdfinfo " + Document().string());
    EXPECT_THAT(info, HasSubstr("Page size:       " + c.size + " pts"));
    EXPECT_THAT(info, HasSubstr("Pages:           " + std::to_string(c.pages)));
    std::string text = RunCommand("pdftotext " + Document().string() + " -");
    // The newline makes the last line's number match whole.
    EXPECT_THAT(text, HasSubstr("line " + std::to_string(c.lines) + "\n"));
  }
}

TEST_F(PdfPrinterTest, WrappedTextNeverRunsIntoTheNextRow) {
  InstallFonts();
  platform::FakeViewerLauncher launcher;
  settings_.WinPrint.Format = "A4";
  auto printer = NewPdfPrinter({.launcher = &launcher});
  printer->Open(settings_);
  std::string words;
  // Forty words are far wider than an A4 line, so the text wraps and its row must grow.
  for (int i = 0; i < 40; ++i) words += "слово ";
  printer->Write(0, 0, words);
  printer->Write(0, 0, "NEXT");
  ASSERT_TRUE(printer->Close(false).ok());

  // Top edges of the words as poppler places them.
  std::string boxes = RunCommand("pdftotext -bbox " + Document().string() + " -");
  // Captures each word's top edge (yMin) and its text from poppler's bbox output.
  std::regex word_re(R"re(<word xMin="[^"]*" yMin="([^"]*)"[^>]*>([^<]*)</word>)re");
  double last_word_top = -1, next_top = -1;
  int long_words = 0;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), word_re), end; it != end; ++it) {
    double top = std::stod((*it)[1]);
    if ((*it)[2] == "NEXT") {
      next_top = top;
    } else {
      last_word_top = std::max(last_word_top, top);
      ++long_words;
    }
  }
  EXPECT_EQ(long_words, 40);
  // 2.7 mm is about 7.65 pt; NEXT must start at least 0.9 of that below the lowest wrapped line.
  const double row_pitch_pt = 2.7 * 72 / 25.4;
  EXPECT_GE(next_top - last_word_top, 0.9 * row_pitch_pt) << boxes;
}

TEST_F(PdfPrinterTest, FailedSaveKeepsTheOlderFileAndStartsNoViewer) {
  platform::FakeViewerLauncher launcher;
  // Every failed save below must leave this older file untouched.
  std::ofstream(Document()) << "older document";

  // With no fonts installed, loading stops at the regular face.
  verolin::Error no_fonts = PrintReceipt({.launcher = &launcher});
  EXPECT_EQ(no_fonts.text(), "open " + (dir_ / "fonts/UbuntuMono-Regular.ttf").string() +
                                 ": no such file or directory");

  InstallFonts();
  fs::remove(dir_ / "fonts/UbuntuMono-Italic.ttf");
  EXPECT_THAT(PrintReceipt({.launcher = &launcher}).text(), HasSubstr("UbuntuMono-Italic.ttf"));

  InstallFonts();
  fs::remove(dir_ / "fonts/UbuntuMono-Bold.ttf");
  // A file that exists but is not a font fails with the font error for that path.
  std::ofstream(dir_ / "fonts/UbuntuMono-Bold.ttf") << "not a font";
  EXPECT_THAT(PrintReceipt({.launcher = &launcher}).text(),
              HasSubstr("font " + (dir_ / "fonts/UbuntuMono-Bold.ttf").string() + ": "));

  // No save succeeded, so the viewer was never started.
  EXPECT_TRUE(launcher.launches().empty());
  EXPECT_EQ(ReadFile(Document()), "older document");
  // The two entries are document.pdf and the fonts folder, so no temporary document is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
      << "no temporary file may stay behind";
}

TEST_F(PdfPrinterTest, UnencodableQrFailsCloseAndKeepsTheOlderFile) {
  InstallFonts();
  platform::FakeViewerLauncher launcher;
  std::ofstream(Document()) << "older document";
  auto printer = NewPdfPrinter({.launcher = &launcher});
  printer->Open(settings_);
  // Adding the row succeeds; the 8000 bytes fit no QR symbol, and the encoder's error comes from
  // Close before any file is written.
  EXPECT_TRUE(printer->WriteQr(1, 20, std::string(8000, 'x')).ok());
  EXPECT_EQ(printer->Close(true).text(), "qr code: data too long to encode (8000 bytes at error correction level M)");
  EXPECT_TRUE(launcher.launches().empty());
  EXPECT_EQ(ReadFile(Document()), "older document");
}

TEST_F(PdfPrinterTest, MissingViewerIsReportedAndTheFileStays) {
  InstallFonts();
  // This uses the real launcher with no sumatra.exe present; the start error is returned after the
  // document was saved.
  EXPECT_EQ(PrintReceipt().text(),
            "fork/exec " + (dir_ / "sumatra.exe").string() + ": no such file or directory");
  EXPECT_EQ(ReadFile(Document()).substr(0, 5), "%PDF-");
}

TEST_F(PdfPrinterTest, EmptyFolderFallsBackToTheDataFolder) {
  platform::FakeViewerLauncher launcher;
  // With Pdf.Path empty, the folder comes from data_folder; unset or empty, Close fails and
  // nothing is launched.
  settings_.Pdf.Path = "";
  EXPECT_EQ(PrintReceipt({.launcher = &launcher}).text(), "PDF folder is not set");
  EXPECT_EQ(PrintReceipt({.data_folder = [] { return ""; }, .launcher = &launcher}).text(),
            "PDF folder is not set");
  EXPECT_TRUE(launcher.launches().empty());

  InstallFonts();
  std::string data = dir_.string();
  // The document and the viewer path both come from the data folder.
  ASSERT_TRUE(PrintReceipt({.data_folder = [&] { return data; }, .launcher = &launcher}).ok());
  EXPECT_TRUE(fs::exists(Document()));
  ASSERT_EQ(launcher.launches().size(), 1u);
  EXPECT_EQ(launcher.launches()[0].program, data + "/sumatra.exe");
}

}  // namespace
}  // namespace pdf
