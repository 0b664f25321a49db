// Lays out and saves a 40-line receipt with a QR code and prints the time per document.
// Usage: pdf_bench FOLDER  (FOLDER/fonts holds the four UbuntuMono files; no viewer is started)
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/viewer/fake_viewer.h"
#include "printing/pdf/pdf_printer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pdf_bench FOLDER\n");
    return 2;
  }
  uniprint::Printer settings;
  settings.Type = 1;
  settings.WinPrint.Format = "80";
  settings.Pdf.Path = argv[1];
  platform::FakeViewerLauncher launcher;

  using Clock = std::chrono::steady_clock;
  constexpr int kRounds = 100;
  Clock::duration layout{}, save{};
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto printer = pdf::NewPdfPrinter({.launcher = &launcher});
    printer->Open(settings);
    for (int i = 1; i <= 40; ++i) {
      printer->Write(i % 3, 0, "Тауар " + std::to_string(i) + " қызмет        1.000 x 150.00   150.00");
    }
    printer->WriteQr(1, 20, "https://check.example.kz/?i=123456&f=789012&s=6000.00&t=20261215T100000");
    auto laid_out = Clock::now();
    if (verolin::Error e = printer->Close(true)) {
      std::fprintf(stderr, "%s\n", e.message().c_str());
      return 1;
    }
    layout += laid_out - start;
    save += Clock::now() - laid_out;
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / kRounds; };
  std::printf("40-line receipt with QR code, per document: %.2f ms (rows %.3f ms, render and save %.2f ms)\n",
              ms(layout + save), ms(layout), ms(save));
  return 0;
}
