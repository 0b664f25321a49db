#include "common/log_text.h"

#include <gtest/gtest.h>

namespace verolin {
namespace {

TEST(LogText, EscapesWhatCouldEndOrForgeALine) {
  const std::pair<std::string, std::string> cases[] = {
      {"/doc/\r\nSet-Cookie: injected=1/", "/doc/\\r\\nSet-Cookie: injected=1/"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\x1b[31m\x7f", "tab\\there\\x1b[31m\\x7f"},
      {"next\xc2\x85line \xe2\x80\xa8sep\xe2\x80\xa9para", "next\\u0085line \\u2028sep\\u2029para"},
      // Text that is no line break stays as it is, invalid UTF-8 and cut sequences included.
      {"Хлеб \"1\" \\n \xc2\xa0 \xe2\x80\xa6 \xff", "Хлеб \"1\" \\n \xc2\xa0 \xe2\x80\xa6 \xff"},
      {"end\xe2\x80", "end\xe2\x80"},
      {"end\xc2", "end\xc2"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(LogText(in), want) << in;
    EXPECT_EQ(LogText(LogText(in)), want) << "escaping twice changes nothing";
  }
}

}  // namespace
}  // namespace verolin
