/*
 * Byte-level tests of the Escpos encoder. Each case runs one operation on a fresh encoder whose
 * BufferedWriter feeds a RecordingSink, flushes, and compares the sink's bytes as ToHex text.
 * Further tests check that refused input leaves the buffer empty, that the ...Encode forms match
 * the writing forms without a writer, and that QRCode counts its data write. They also check that
 * sink failures reach the caller, with PrintAndCut's wrapping.
 */
#include "printing/escpos/escpos.h"

#include <gtest/gtest.h>

#include <functional>

#include "printing/escpos/test_bytes.h"

namespace escpos {
namespace {

// Collects what the writer sends; can fail every write.
class RecordingSink : public Sink {
 public:
  // With fail set, each write returns the error and nothing is recorded.
  verolin::Error Write(std::string_view bytes) override {
    if (fail) return verolin::Error::New("broken pipe");
    data.append(bytes);
    ++writes;
    return {};
  }
  std::string data;
  int writes = 0;
  bool fail = false;
};

// The prefix of a default Style: seven three-byte commands with every flag off, justification 0
// and size byte 0.
const char* kPrefix = "1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 00";

struct Case {
  const char* name;
  std::function<verolin::Error(Escpos&)> op;
  // Expected sink bytes, as ToHex text, after the operation and a flush.
  std::string hex;  // bytes after a flush
};

TEST(Escpos, CommandBytes) {
  // In the size cases the last byte is (width - 1) * 16 + (height - 1) in one byte. Size(1, 2)
  // gives 0x01, Size(2, 1) gives 0x10, Size(9, 7) is capped to 5 by 5 and gives 0x44, and Size(0,
  // 1) gives -16, which wraps to 0xF0. PrintAndCut and OpenTill flush themselves, so the loop's
  // own flush finds an empty buffer and their bytes appear once.
  std::vector<Case> cases = {
      {"empty text", [](Escpos& e) { return e.Write("").error(); }, kPrefix},
      {"text", [](Escpos& e) { return e.Write("Ab").error(); }, std::string(kPrefix) + " 41 62"},
      {"line feed", [](Escpos& e) { return e.LineFeed().error(); }, std::string(kPrefix) + " 0A"},
      {"width 1 height 2", [](Escpos& e) { e.Size(1, 2); return e.Write("").error(); },
       "1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 01"},
      {"width 2 height 1", [](Escpos& e) { e.Size(2, 1); return e.Write("").error(); },
       "1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 10"},
      {"size capped at 5", [](Escpos& e) { e.Size(9, 7); return e.Write("").error(); },
       "1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 44"},
      {"width 0 wraps", [](Escpos& e) { e.Size(0, 1); return e.Write("").error(); },
       "1B 45 30 1B 2D 00 1D 42 30 1B 56 30 1B 7B 30 1B 61 00 1D 21 F0"},
      {"every flag",
       [](Escpos& e) {
         // Flags show as bytes 31 and 30, and Underline and Justify as their plain values, all in
         // the same prefix positions.
         e.Bold(true).Underline(2).Reverse(true).Rotate(true).UpsideDown(true).Justify(2);
         return e.Write("").error();
       },
       "1B 45 31 1B 2D 02 1D 42 31 1B 56 31 1B 7B 31 1B 61 02 1D 21 00"},
      {"raw", [](Escpos& e) { return e.WriteRaw("\x01\x02"); }, "01 02"},
      {"raw empty", [](Escpos& e) { return e.WriteRaw(""); }, ""},
      {"initialize", [](Escpos& e) { return e.Initialize(); }, "1B 40"},
      {"feed lines", [](Escpos& e) { return e.LineFeedD(3); }, "1B 64 03"},
      {"default spacing", [](Escpos& e) { return e.DefaultLineSpacing(); }, "1B 32"},
      {"spacing", [](Escpos& e) { return e.LineSpacing(24); }, "1B 33 18"},
      {"motion units", [](Escpos& e) { return e.MotionUnits(1, 2); }, "1D 50 01 02"},
      {"cut", [](Escpos& e) { return e.Cut(); }, "1D 56 41 30"},
      {"print and cut", [](Escpos& e) { return e.PrintAndCut(); }, "1D 56 41 30"},
      {"till", [](Escpos& e) { return e.OpenTill(0, 10, 100); }, "1B 70 00 0A 64"},
      {"hri position", [](Escpos& e) { return e.HRIPosition(2); }, "1D 48 02"},
      {"hri position above 3", [](Escpos& e) { return e.HRIPosition(4); }, "1D 48 00"},
      {"hri font", [](Escpos& e) { return e.HRIFont(true); }, "1D 66 31"},
      {"barcode height", [](Escpos& e) { return e.BarcodeHeight(80); }, "1D 68 50"},
      {"barcode width low", [](Escpos& e) { return e.BarcodeWidth(1); }, "1D 77 02"},
      {"barcode width high", [](Escpos& e) { return e.BarcodeWidth(9); }, "1D 77 06"},
      {"nv image", [](Escpos& e) { return e.PrintNVBitImage(1, 3); }, "1C 70 01 03"},
      {"upc-a", [](Escpos& e) { return e.UPCA("01234567890").error(); },
       "1D 6B 00 30 31 32 33 34 35 36 37 38 39 30 00"},
      {"upc-e", [](Escpos& e) { return e.UPCE("012345678905").error(); },
       "1D 6B 01 30 31 32 33 34 35 36 37 38 39 30 35 00"},
      {"ean-13 of 12 digits", [](Escpos& e) { return e.EAN13("460123456789").error(); },
       "1D 68 36 1D 6B 02 34 36 30 31 32 33 34 35 36 37 38 39 00"},
      {"ean-8", [](Escpos& e) { return e.EAN8("1234567").error(); },
       "1D 68 36 1D 6B 03 31 32 33 34 35 36 37 00"},
      {"code39", [](Escpos& e) { return e.CODE39("A-1").error(); }, "1D 68 36 1D 6B 04 41 2D 31 00"},
      {"qr size 0", [](Escpos& e) { return e.QRCode("hi", true, 0, 0x31).error(); },
       "1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 01 1D 28 6B 03 00 31 45 31 "
       "1D 28 6B 05 00 31 50 30 68 69 1D 28 6B 03 00 31 51 30"},
      {"qr model 1 size 20", [](Escpos& e) { return e.QRCode("", false, 20, 0x33).error(); },
       "1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 10 1D 28 6B 03 00 31 45 33 "
       "1D 28 6B 03 00 31 50 30 1D 28 6B 03 00 31 51 30"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    // 4096 bytes hold each case's output, so nothing reaches the sink before the loop's flush.
    BufferedWriter w(&sink, 4096);
    Escpos e(&w);
    verolin::Error err = c.op(e);
    EXPECT_TRUE(err.ok()) << c.name << ": " << err.text();
    ASSERT_TRUE(w.Flush().ok());
    EXPECT_EQ(ToHex(sink.data), c.hex) << c.name;
  }
}

TEST(Escpos, ValidationErrorsWriteNothing) {
  struct ErrCase {
    std::function<verolin::Error(Escpos&)> op;
    const char* text;
  };
  // Length is checked before characters and counts bytes. "12345" with two non-ASCII bytes is 7
  // bytes long, so it reports the character error. Control bytes in a CODE39 code are refused like
  // any other character outside the set.
  std::vector<ErrCase> cases = {
      {[](Escpos& e) { return e.EAN13("01234567890").error(); }, "code should have a length between 12 and 13"},
      {[](Escpos& e) { return e.EAN13("01234567890X").error(); }, "code can only contain numerical characters"},
      {[](Escpos& e) { return e.EAN13("0123456789012345").error(); }, "code should have a length between 12 and 13"},
      {[](Escpos& e) { return e.EAN8("123456").error(); }, "code should have a length between 7 and 8"},
      {[](Escpos& e) { return e.EAN8("12345\xd9\xa7").error(); }, "code can only contain numerical characters"},
      {[](Escpos& e) { return e.UPCA("1234567890").error(); }, "code should have a length between 11 and 12"},
      {[](Escpos& e) { return e.UPCE("1234567890a").error(); }, "code can only contain numerical characters"},
      {[](Escpos& e) { return e.CODE39("").error(); }, "code should have a length more 1"},
      {[](Escpos& e) { return e.CODE39("ab").error(); },
       "code can only contain CODE39 characters: digits, A-Z, blank and - . $ / + %"},
      {[](Escpos& e) { return e.CODE39("A\x1b\x70").error(); },
       "code can only contain CODE39 characters: digits, A-Z, blank and - . $ / + %"},
      {[](Escpos& e) { return e.QRCode(std::string(7090, 'a'), true, 4, 0x31).error(); },
       "the code is too long, it's length should be smaller than 7090"},
      {[](Escpos& e) { return e.PrintNVBitImage(0, 0); }, "start index of nv bit images start at 1"},
      {[](Escpos& e) { return e.PrintNVBitImage(1, 4); }, "mode only supports values from 0 to 3"},
  };
  for (const ErrCase& c : cases) {
    RecordingSink sink;
    BufferedWriter w(&sink, 4096);
    Escpos e(&w);
    EXPECT_EQ(c.op(e).text(), c.text);
    // Validation comes before any Send, so a refused call leaves the buffer empty.
    EXPECT_EQ(w.Buffered(), 0u) << c.text;
  }
  // A null writer is enough for the Encode forms, which validate in the same way.
  Escpos e(nullptr);
  EXPECT_EQ(e.CODE39Encode("").error().text(), "code should have a length more 1");
  EXPECT_EQ(e.EAN8Encode("1").error().text(), "code should have a length between 7 and 8");
}

TEST(Escpos, EncodeFormsMatchTheWritingForms) {
  Escpos e(nullptr);
  EXPECT_EQ(ToHex(e.Encode("")), kPrefix);
  // 21 prefix bytes plus the 3 text bytes.
  EXPECT_EQ(e.Encode("xyz").size(), 24u);
  EXPECT_EQ(ToHex(*e.EAN13Encode("4601234567893")),
            "1D 68 36 1D 6B 02 34 36 30 31 32 33 34 35 36 37 38 39 33 00");
  EXPECT_EQ(ToHex(*e.CODE39Encode("A-1")), "1D 68 36 1D 6B 04 41 2D 31 00");

  auto big = e.QRCodeEncode(std::string(7089, 'a'), true, 4, 0x31);
  ASSERT_TRUE(big.ok());
  // Store command of 7089 bytes: 7092 = 0x1BB4.
  EXPECT_EQ(ToHex(big->substr(25, 8)), "1D 28 6B B4 1B 31 50 30");
  // Model, size, level, the store header, its data and print.
  EXPECT_EQ(big->size(), 9u + 8 + 8 + 8 + 7089 + 8);
}

TEST(Escpos, QRCodeCountsTheDataWrite) {
  RecordingSink sink;
  BufferedWriter w(&sink, 4096);
  Escpos e(&w);
  auto n = e.QRCode("abc", true, 4, 1);
  ASSERT_TRUE(n.ok());
  // Only the store command is counted: 8 header bytes plus the 3 data bytes.
  EXPECT_EQ(*n, 11u);
}

TEST(Escpos, WriterErrorsPassThrough) {
  RecordingSink sink;
  sink.fail = true;
  BufferedWriter w(&sink, 8);
  Escpos e(&w);
  // The buffer starts empty, so the oversized prefix goes straight to the failing sink and Write
  // returns before the text.
  EXPECT_EQ(e.Write("a").error().text(), "broken pipe");  // 21-byte prefix overflows 8
  // The writer now holds the error, which the cut's Send returns, so PrintAndCut wraps it.
  EXPECT_EQ(e.PrintAndCut().text(), "failed to write to buffer: broken pipe");
  // OpenTill returns the same stored error without wrapping.
  EXPECT_EQ(e.OpenTill(0, 1, 2).text(), "broken pipe");

  RecordingSink late;
  BufferedWriter w2(&late, 4096);
  Escpos e2(&w2);
  // The 4-byte cut is only buffered here, so the sink is not asked to write yet.
  ASSERT_TRUE(e2.Cut().ok());
  late.fail = true;
  EXPECT_EQ(e2.PrintAndCut().text(), "broken pipe");  // the cut fits; the flush fails
}

}  // namespace
}  // namespace escpos
