#pragma once
// What the cloud has carried out before it answered (registered a document, closed a shift), and
// the failure text of an operation that failed after that: the text says what was done, so that
// nobody does it again (a receipt sold twice, a cash document entered twice).

#include <string_view>

#include "common/error.h"

namespace verolin::tolvena {

struct CloudDeed {
  std::string_view done;         // "чек зарегистрирован"
  std::string_view not_printed;  // what a print failure left undone: "не напечатан"
};

inline constexpr CloudDeed kReceiptRegistered{"чек зарегистрирован", "не напечатан"};
inline constexpr CloudDeed kCashDocumentRegistered{"кассовый документ зарегистрирован", "не напечатан"};
inline constexpr CloudDeed kShiftClosed{"смена закрыта", "отчёт не напечатан"};

// The step that failed after the deed.
enum class AfterDeed { kReadingTheReply, kPrinting };

// "<done> в Tolvena, но ответ не удалось прочитать: <cause>" (kReadingTheReply) or
// "<done> в Tolvena, но <not_printed>: <cause>" (kPrinting). `deed` null: the operation made the
// cloud do nothing (an X report, a reprint), and `cause` is the failure as it stands.
Error DoneButFailed(const CloudDeed* deed, AfterDeed step, const Error& cause);

}  // namespace verolin::tolvena
