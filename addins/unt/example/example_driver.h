#pragma once
// A small driver class that exercises the framework through the test host.

#include "addins/unt/unt.h"

namespace unt_example {

class TExampleDriver : public unt::TAddIn {
 public:
  static constexpr std::string_view kClassName = "TAddInNTolvena";

  // Returns its parameter unchanged.
  unt::Variant MEcho(unt::Variant& value);
  // The framework kind of its parameter ("Int32", "Text", ...).
  unt::Variant MKindOf(unt::Variant& value);
  // Writes the text form of `in` followed by "!" into `out`; true.
  unt::Variant MAppendMark(unt::Variant& in, unt::Variant& out);
  // Throws a failure with the message "Сбой метода".
  unt::Variant MFail();
  // How many methods of this object ran before this call.
  unt::Variant MCallCount();
  // The version text of the key given.
  unt::Variant MVersionText(unt::Variant& key);
  // The text forms of its twelve parameters joined with ",".
  unt::Variant MJoin(unt::Variant& p1, unt::Variant& p2, unt::Variant& p3, unt::Variant& p4,
                     unt::Variant& p5, unt::Variant& p6, unt::Variant& p7, unt::Variant& p8,
                     unt::Variant& p9, unt::Variant& p10, unt::Variant& p11, unt::Variant& p12);
  // Currency 12.34.
  unt::Variant MMoney();
  // The UTF-16 text "ККТ".
  unt::Variant MWide();
  // The date-time 2024-03-05 14:30:15.
  unt::Variant MStamp();
  // Binary data of the bytes "a\0b".
  unt::Variant MBytes();
  // True.
  unt::Variant MCheck();

 private:
  int32_t calls_ = 0;
};

// A class without methods.
class TEmptyAddIn : public unt::TAddIn {
 public:
  static constexpr std::string_view kClassName = "TEmptyAddIn";
};

// A class whose construction fails.
class TBrokenAddIn : public unt::TAddIn {
 public:
  static constexpr std::string_view kClassName = "TBrokenAddIn";
  TBrokenAddIn();
};

}  // namespace unt_example
