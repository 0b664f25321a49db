#pragma once
// The registration time of a document as the cloud writes it, read for printing.

#include <optional>
#include <string_view>

namespace verolin::tolvena {

// A wall-clock time as the text gives it (no zone conversion).
struct WallClock {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0;
};

// Reads "2023-10-02T18:37:05.123" (exactly three fraction digits, nothing after) or an RFC 3339
// time with a zone and any fraction ("2023-10-02T18:37:05+06:00", "...05.5Z"). Fails (none) on
// any other form and on a field out of range.
std::optional<WallClock> ParseMessageTime(std::string_view text);

}  // namespace verolin::tolvena
