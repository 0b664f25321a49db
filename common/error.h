#pragma once
// Errors as values: an Error is either nil (success) or carries the exact message text.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace verolin {

class Error {
 public:
  Error() = default;  // nil: no error
  static Error New(std::string message) { return Error(std::move(message)); }

  bool ok() const { return !message_.has_value(); }
  explicit operator bool() const { return message_.has_value(); }  // true when failed
  // REQUIRES: !ok().
  const std::string& message() const { return *message_; }
  // The message, or "<nil>" for success (as %v prints it).
  std::string text() const { return message_ ? *message_ : std::string("<nil>"); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(std::string message) : message_(std::move(message)) {}
  std::optional<std::string> message_;
};

// A value or an error. Construct from T for success, from a failed Error otherwise.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: REQUIRES: error failed

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // REQUIRES: ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The error; nil when ok().
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace verolin
