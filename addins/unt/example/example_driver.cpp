/*
 * Implements the example driver's methods, each returning a framework Variant of a different kind
 * so the host's conversions can be tried. Every method except MCallCount adds one to calls_ before
 * it answers, so the counter tracks calls across the whole object.
 */
#include "addins/unt/example/example_driver.h"

#include <stdexcept>

namespace unt_example {

unt::Variant TExampleDriver::MEcho(unt::Variant& value) {
  ++calls_;
  return value;
}

unt::Variant TExampleDriver::MKindOf(unt::Variant& value) {
  ++calls_;
  return unt::KindName(value.kind());
}

unt::Variant TExampleDriver::MAppendMark(unt::Variant& in, unt::Variant& out) {
  ++calls_;
  // `out` is a reference parameter, so the new text reaches the host when parameters are written
  // back.
  out = in.ToText() + "!";
  return true;
}

unt::Variant TExampleDriver::MFail() {
  ++calls_;
  // The exception leaves the method; the factory passes it out unchanged.
  throw std::runtime_error("Сбой метода");
}

// Returns the count before incrementing, so the call counts itself only for the next caller.
unt::Variant TExampleDriver::MCallCount() { return calls_++; }

unt::Variant TExampleDriver::MVersionText(unt::Variant& key) {
  ++calls_;
  return unt::FindParam(key.ToText());
}

unt::Variant TExampleDriver::MJoin(unt::Variant& p1, unt::Variant& p2, unt::Variant& p3,
                                   unt::Variant& p4, unt::Variant& p5, unt::Variant& p6,
                                   unt::Variant& p7, unt::Variant& p8, unt::Variant& p9,
                                   unt::Variant& p10, unt::Variant& p11, unt::Variant& p12) {
  ++calls_;
  std::string joined;
  for (const unt::Variant* p : {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8, &p9, &p10, &p11, &p12}) {
    if (!joined.empty()) joined += ",";
    joined += p->ToText();
  }
  return joined;
}

unt::Variant TExampleDriver::MMoney() {
  ++calls_;
  return unt::Currency{123400};
}

unt::Variant TExampleDriver::MWide() {
  ++calls_;
  return std::u16string(u"ККТ");
}

unt::Variant TExampleDriver::MStamp() {
  ++calls_;
  return unt::DateTime{unt::DateTimeFromCivil({2024, 3, 5, 14, 30, 15})};
}

unt::Variant TExampleDriver::MBytes() {
  ++calls_;
  // The length argument keeps the embedded zero byte; the data is three bytes long.
  return unt::BinaryData{std::string("a\0b", 3)};
}

unt::Variant TExampleDriver::MCheck() {
  ++calls_;
  return true;
}

// Throws so that making an object of this class fails.
TBrokenAddIn::TBrokenAddIn() { throw std::runtime_error("cannot construct"); }

}  // namespace unt_example
