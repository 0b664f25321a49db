#pragma once
// Values fixed when the program is built.

#include <string_view>

namespace verolin::config {

// The version text, such as "1.0.5". "0.0.0" marks a development build.
extern const std::string_view Version;
// The build stamp: date, hour and minute, and the source revision, such as
// "2023-10-02_18:37(60f2257)". Defined in the program alone (service/main/build_stamp.cpp.in),
// whose build writes it afresh only when something the program is made of changed.
extern const std::string_view BuildTime;
// The cloud's partner API base URL, and the test API of development builds.
extern const std::string_view kProductionApiUrl;
extern const std::string_view kTestApiUrl;

// True in a development build (Version "0.0.0").
bool IsDevelopmentBuild();

}  // namespace verolin::config
