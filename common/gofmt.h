#pragma once
// printf-style formatting with the verbs and default text forms the service's messages use:
// %v writes a text unchanged, an integer in decimal, a double in its shortest round-trip form
// (exponent form from 1e+06 up and below 0.0001), a Boolean as true/false, a nil error as <nil>.
// Also %s %d %f %e %g %t %q %x %X %c %% with the flags - + 0 and blank, width and precision.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.h"

namespace verolin {

// One formatting argument. Types with a member `std::string GoString() const` print that text
// for %v and %s (records use it to print "{a b}").
class FmtArg {
 public:
  enum class Kind { kText, kInt, kUint, kFloat, kBool, kNil };

  FmtArg(const char* s) : kind_(s ? Kind::kText : Kind::kNil), text_(s ? s : "") {}
  FmtArg(std::string_view s) : kind_(Kind::kText), text_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::kText), text_(s) {}
  FmtArg(std::nullptr_t) : kind_(Kind::kNil) {}
  FmtArg(bool b) : kind_(Kind::kBool), u_(b) {}
  FmtArg(char c) : kind_(Kind::kInt), i_(c) {}
  template <std::signed_integral T>
  FmtArg(T v) : kind_(Kind::kInt), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FmtArg(T v) : kind_(Kind::kUint), u_(v) {}
  FmtArg(double d) : kind_(Kind::kFloat), d_(d) {}
  FmtArg(float f) : kind_(Kind::kFloat), d_(static_cast<double>(f)), float32_(true) {}
  FmtArg(const Error& e) : kind_(e ? Kind::kText : Kind::kNil), text_(e ? e.message() : "") {}
  template <typename T>
    requires requires(const T& t) {
      { t.GoString() } -> std::convertible_to<std::string>;
    }
  FmtArg(const T& t) : kind_(Kind::kText), text_(t.GoString()) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t int_value() const { return i_; }
  uint64_t uint_value() const { return u_; }
  double float_value() const { return d_; }
  bool is_float32() const { return float32_; }

 private:
  Kind kind_;
  std::string text_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  bool float32_ = false;
};

std::string Vsprintf(std::string_view format, std::initializer_list<FmtArg> args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return Vsprintf(format, {FmtArg(args)...});
}

// The %v form of a double: shortest text that reads back as the same value.
std::string FormatFloat(double d);
// The %v form of a float (32-bit shortest).
std::string FormatFloat32(float f);

// A duration as "1.2345ms", "850µs", "2.1s", "1m30s", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace verolin
