/*
 * Checks the code page 866 conversion two ways: the whole high half of the table against the
 * system's iconv IBM866 converter, in both directions, and hand-written cases for printable ASCII,
 * Kazakh look-alikes, characters the code page lacks and control characters. Every converted line
 * ends in a line feed, so each expected byte string carries one.
 */
#include "printing/uniprint/cp866.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "common/utf8.h"

namespace uniprint {
namespace {

// The system's own IBM866 converter, as the reference for our table.
std::string IconvFrom866(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "IBM866");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[1] = {static_cast<char>(byte)};
  // Room for any one UTF-8 sequence, which is at most four bytes.
  char out[8];
  char* inp = in;
  char* outp = out;
  size_t inleft = 1, outleft = sizeof out;
  size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1)) << int{byte};
  // The bytes iconv wrote, from the buffer start up to where it advanced outp.
  return std::string(out, outp);
}

TEST(CP866, TableMatchesIconvForEveryHighByte) {
  for (int b = 0x80; b <= 0xff; ++b) {
    std::string reference = IconvFrom866(static_cast<unsigned char>(b));
    std::string ours;
    verolin::AppendUtf8(ours, CP866Char(static_cast<unsigned char>(b)));
    EXPECT_EQ(ours, reference) << std::hex << b;
    // The reverse direction: the character iconv gives must convert back to the same single byte.
    EXPECT_EQ(UTF8toCP866kz(reference), std::string(1, static_cast<char>(b)) + "\n") << std::hex << b;
  }
}

TEST(CP866, PrintableAsciiPassesThrough) {
  std::string ascii;
  for (char c = 0x20; c < 0x7f; ++c) ascii += c;
  EXPECT_EQ(UTF8toCP866kz(ascii), ascii + "\n");
  EXPECT_EQ(UTF8toCP866kz(""), "\n");
}

TEST(CP866, KazakhLettersBecomeLookAlikes) {
  struct Case {
    const char* in;
    const char* lookalike;  // UTF-8 of what is printed
  };
  std::vector<Case> cases = {
      {"Қазақ", "Казак"}, {"ә", "а"}, {"Ә", "А"}, {"і", "i"}, {"І", "I"}, {"ң", "н"},
      {"Ң", "Н"},         {"ғ", "г"}, {"Ғ", "Г"}, {"ү", "у"}, {"Ү", "У"}, {"ұ", "у"},
      {"Ұ", "У"},         {"қ", "к"}, {"Қ", "К"}, {"ө", "о"}, {"Ө", "О"}, {"һ", "h"},
      {"Һ", "h"},  // small h, not capital H
      {"Сәлеметсіз бе", "Салеметсiз бе"},
  };
  for (const Case& c : cases) {
    std::string expected;
    std::string_view l = c.lookalike;
    // DecodeUtf8 advances i past each character, so the loop needs no increment of its own; every
    // look-alike must be in code page 866 for the dereference of CP866Byte to hold.
    for (size_t i = 0; i < l.size();) expected += static_cast<char>(*CP866Byte(verolin::DecodeUtf8(l, i)));
    EXPECT_EQ(UTF8toCP866kz(c.in), expected + "\n") << c.in;
  }
  EXPECT_EQ(UTF8toCP866kz("Һ"), "\x68\n");
}

TEST(CP866, MissingCharactersAreLeftOutAndReported) {
  struct Case {
    std::string in;
    std::string bytes;
    std::string stdout_text;
  };
  // Invalid UTF-8 (the lone 0xff) is reported as U+FFFD, and a character beyond 16 bits is
  // reported with its full code point while the following Ж still prints as its byte.
  std::vector<Case> cases = {
      {"€", "\n", "ERROR :  20ac = 8364,  err: code page 866 has no such character\n"},
      {"a\xffz", "az\n", "ERROR :  fffd = 65533,  err: code page 866 has no such character\n"},
      {"😀Ж", "\x86\n", "ERROR :  1f600 = 128512,  err: code page 866 has no such character\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    std::string bytes = UTF8toCP866kz(c.in);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.stdout_text);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(CP866, ControlCharactersAreDropped) {
  // ESC p would pulse the drawer, GS ( would reprogram the printer.
  ::testing::internal::CaptureStdout();
  // The explicit length keeps the NUL bytes, the embedded one and the literal's terminator, in the
  // input; only the control bytes are removed, so the parameters p, d, ( and E that followed them
  // print as text.
  EXPECT_EQ(UTF8toCP866kz(std::string("A\x1b\x70\x00\x0a\x64\tB\x7f\r\n\x1d(E", 15)),
            "Ap\nd\tB\n(E\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace uniprint
