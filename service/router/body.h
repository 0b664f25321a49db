#pragma once
// The body of a reply: bytes of its own (the REST replies, made per request), or a view of bytes
// that stay as they are for the program's life (the embedded files and their compressed forms),
// which every reply shares without a copy.

#include <ostream>
#include <string>
#include <string_view>

namespace verolin::router {

class Body {
 public:
  Body() = default;
  // Implicit: a text is a body of its own.
  Body(std::string bytes) : owned_(std::move(bytes)) {}
  Body(const char* bytes) : owned_(bytes) {}

  // A body that refers to `bytes`. REQUIRES: they never change nor go away.
  static Body Lasting(std::string_view bytes);

  std::string_view view() const { return lasting_ ? lasting_view_ : std::string_view(owned_); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  // True when the body is a view of lasting bytes (see Lasting).
  bool lasting() const { return lasting_; }

  // Adds bytes at the end; a lasting body becomes one of its own first.
  void Append(std::string_view bytes);

  friend bool operator==(const Body& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Body& body) { return out << body.view(); }

 private:
  std::string owned_;
  std::string_view lasting_view_;
  bool lasting_ = false;
};

}  // namespace verolin::router
