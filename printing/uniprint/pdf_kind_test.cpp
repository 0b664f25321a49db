/*
 * Runs a PDF job end to end in a temporary directory that has the PDF fonts installed. With
 * preview off, the job must write document.pdf and print the spooler's default printer name to
 * stdout. It must also start the fake viewer once with silent print arguments for that printer.
 * Every call is expected to succeed, including the drawer pulse and barcode.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/spooler/fake_spooler.h"
#include "platform/viewer/fake_viewer.h"
#include "printing/uniprint/format.h"
#include "printing/uniprint/module.h"
#include "testing/pdf_fonts.h"

namespace uniprint {
namespace {
namespace fs = std::filesystem;

TEST(PdfKind, WidthsRowsAndDefaultPrinter) {
  std::string tmpl = (fs::temp_directory_path() / "uniprint_pdf.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the template is passed as writable data.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::path dir = tmpl;
  verolin::testing::InstallPdfFonts(dir);

  platform::FakeSpooler spooler;
  spooler.SetDefault("Office");
  platform::FakeViewerLauncher viewer;
  UseSpooler(&spooler);
  UsePdfDeps(pdf::PdfDeps{{}, {}, &viewer});

  Printer s;
  s.Type = 1;
  s.LineLength = 32;
  s.Pdf.Path = dir.string();
  s.WinPrint.Preview = false;
  ASSERT_TRUE(NewPrinter(s).ok());
  // The PDF kind uses a width of 46 whatever LineLength holds. The half width is 46 / 2 - 1 = 22.
  EXPECT_EQ(LineWidth(), 46);
  EXPECT_EQ(HalfWidth(), 22);
  EXPECT_TRUE(PrintExtendet(1, 1, "Чек").ok());
  EXPECT_TRUE(PrintLine().ok());
  EXPECT_TRUE(PrintQR("https://example.kz", false).ok());
  EXPECT_TRUE(PrintBarcode("ean13", "4601234567893").ok());
  EXPECT_TRUE(OpenCashDrawer(0, 10, 100).ok());
  ::testing::internal::CaptureStdout();
  verolin::Error done = Done(true);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(done.ok()) << done.text();
  EXPECT_EQ(out, "Printer name: Office\n");
  ASSERT_EQ(viewer.launches().size(), 1u);
  EXPECT_EQ(viewer.launches()[0].args,
            (std::vector<std::string>{"-silent", "-print-to", "Office", (dir / "document.pdf").string()}));
  EXPECT_TRUE(fs::exists(dir / "document.pdf"));

  // Detaches the fakes before the directory is removed, so later tests do not reach the destroyed
  // viewer or spooler.
  UsePdfDeps({});
  UseSpooler(nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace uniprint
