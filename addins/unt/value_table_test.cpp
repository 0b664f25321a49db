// Every host value type through a driver method and back: the kind the driver sees and the
// record the host receives.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "testing/addin_host/addin_host.h"

namespace {

using addin_host::CallResult;
using platform::T1CVariant;

// Each test loads the example add-in library into a fresh host session and attaches it, so its
// driver methods can be called with raw host values.
class ValueTableTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here in Start with `error`
    // set, not later during a call.
    s_ = addin_host::Session::Start(EXAMPLE_ONE_PATH, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL,
                                    &error);
    ASSERT_NE(s_, nullptr) << error;
    // Attach must succeed before `s_->object` is used; the ASSERTs stop the test at once if it
    // fails.
    ASSERT_TRUE(s_->Attach());
  }

  // Asks the driver which kind it received; a refused call maps to "refused", so that a rejected
  // value shows up as a kind mismatch rather than as a crash.
  std::string KindOf(const T1CVariant& v) {
    CallResult r = s_->object->Call(u"KindOf", {v});
    return r.ok ? addin_host::TextOf(r.ret) : "refused";
  }

  std::unique_ptr<addin_host::Session> s_;
};

// Bitwise: the type code must match and every byte of the value union must be equal, so a value of
// another width or sign fails even when it is numerically equal.
bool SameValue(const T1CVariant& a, const T1CVariant& b) {
  return a.vt == b.vt && std::memcmp(&a.Value, &b.Value, sizeof a.Value) == 0;
}

TEST_F(ValueTableTest, ScalarsKeepTheirWidthAndSignedness) {
  // 14:30:15 as a fraction of a day: 52215 / 86400, about 0.60434.
  const double time = (14 * 3600 + 30 * 60 + 15) / 86400.0;
  struct Case {
    const char* label;
    T1CVariant in;
    const char* kind;
    T1CVariant out;
  } cases[] = {
      {"empty", addin_host::Empty(), "Empty", addin_host::Empty()},
      {"null", addin_host::Null(), "Null", addin_host::Null()},
      {"i1", addin_host::I1(-5), "Int8", addin_host::I1(-5)},
      {"i2", addin_host::I2(-300), "Int16", addin_host::I2(-300)},
      {"i4", addin_host::I4(-70000), "Int32", addin_host::I4(-70000)},
      {"i8", addin_host::I8(-5000000000), "Int64", addin_host::I8(-5000000000)},
      {"ui1", addin_host::UI1(250), "UInt8", addin_host::UI1(250)},
      {"ui2", addin_host::UI2(65000), "UInt16", addin_host::UI2(65000)},
      {"ui4", addin_host::UI4(4000000000u), "UInt32", addin_host::UI4(4000000000u)},
      {"ui8", addin_host::UI8(18000000000000000000u), "UInt64",
       addin_host::UI8(18000000000000000000u)},
      {"int", addin_host::Int(-7), "Int32", addin_host::I4(-7)},
      {"uint", addin_host::UInt(7), "UInt32", addin_host::UI4(7)},
      {"hresult", addin_host::HResult(-2147467259), "Int32", addin_host::I4(-2147467259)},
      {"error", addin_host::Error(5), "Error", addin_host::Error(5)},
      {"r4", addin_host::R4(1.5f), "Float32", addin_host::R4(1.5f)},
      {"r8", addin_host::R8(12.34), "Float64", addin_host::R8(12.34)},
      {"date", addin_host::Date(45356.5), "Float64", addin_host::R8(45356.5)},
      {"bool 1", addin_host::Bool(1), "Boolean", addin_host::Bool(platform::kHostTrue)},
      {"bool -1", addin_host::Bool(-1), "Boolean", addin_host::Bool(platform::kHostTrue)},
      {"bool 0", addin_host::Bool(0), "Boolean", addin_host::Bool(platform::kHostFalse)},
      {"tm", addin_host::Tm(2024, 3, 5, 14, 30, 15), "DateTime", addin_host::Date(45356.0 + time)},
      {"tm day 0", addin_host::Tm(2024, 3, 0, 14, 30, 15), "DateTime",
       addin_host::Date(time)},
  };
  // Each case checks both directions: the kind the driver sees, then the exact record Echo
  // returns. Int, UInt and HResult come back as I4 or UI4, Date as R8, any nonzero Bool as
  // kHostTrue, and a tm as a Date whose whole part is the day count.
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(c.in), c.kind) << c.label;
    // Echo returns its single argument, so any change in the record comes from converting it to
    // the driver's value and back.
    CallResult r = s_->object->Call(u"Echo", {c.in});
    ASSERT_TRUE(r.ok) << c.label;
    EXPECT_TRUE(SameValue(r.ret, c.out)) << c.label << ": vt " << r.ret.vt;
  }
}

// Texts are rebuilt from the terminating zero: the "short length" case passes a length of 3 yet
// expects all ten letters back.
TEST_F(ValueTableTest, TextsAndBinaryDataGoBackInHostBlocks) {
  // Narrow and wide texts both reach the driver as UTF-8 and go back wide; the length the
  // host gives is not used.
  struct Case {
    const char* label;
    T1CVariant in;
    const char* kind;
    std::u16string out;
  } cases[] = {
      {"pstr", s_->strings.Narrow("ККТ"), "Text", u"ККТ"},
      {"pstr null", addin_host::OfType(platform::VTYPE_PSTR), "Text", u""},
      {"pwstr", s_->strings.Wide(u"ККТ"), "Text", u"ККТ"},
      {"pwstr short length", s_->strings.Wide(u"Подключить", 3), "Text", u"Подключить"},
      {"pwstr empty", s_->strings.Wide(u""), "Text", u""},
      {"pwstr null", addin_host::OfType(platform::VTYPE_PWSTR), "Text", u""},
      {"lone surrogate", s_->strings.Wide(std::u16string(1, char16_t(0xD800))), "Text", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(c.in), c.kind) << c.label;
    CallResult r = s_->object->Call(u"Echo", {c.in});
    ASSERT_TRUE(r.ok) << c.label;
    // The result is always wide, even for a narrow or a null text.
    ASSERT_EQ(r.ret.vt, platform::VTYPE_PWSTR) << c.label;
    EXPECT_EQ(addin_host::WideOf(r.ret), c.out) << c.label;
    // wstrLen counts UTF-16 code units without the terminator.
    EXPECT_EQ(r.ret.Value.wstrLen, c.out.size()) << c.label;
    // The returned block holds the text plus a zero terminator, two bytes per unit: for "ККТ" that
    // is (3 + 1) * 2 = 8.
    EXPECT_EQ(s_->memory.BlockSize(r.ret.Value.pwstrVal), int64_t((c.out.size() + 1) * 2)) << c.label;
  }

  // The embedded zero byte must survive, so binary data is carried by its length, not up to a
  // terminator.
  const T1CVariant blob = s_->strings.Blob(std::string("a\0b", 3));
  EXPECT_EQ(KindOf(blob), "Binary");
  CallResult r = s_->object->Call(u"Echo", {blob});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.ret.vt, platform::VTYPE_BLOB);
  EXPECT_EQ(r.ret.Value.strLen, 3u);
  EXPECT_EQ(addin_host::BytesOf(r.ret), std::string("a\0b", 3));
  // The result lives in a new block of its own, not in the caller's buffer.
  EXPECT_NE(r.ret.Value.pstrVal, blob.Value.pstrVal);
  // Binary blocks get no terminator: exactly three bytes.
  EXPECT_EQ(s_->memory.BlockSize(r.ret.Value.pstrVal), 3);

  // A blob with a null pointer and zero length is accepted and comes back empty.
  r = s_->object->Call(u"Echo", {addin_host::OfType(platform::VTYPE_BLOB)});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.ret.vt, platform::VTYPE_BLOB);
  EXPECT_EQ(r.ret.Value.strLen, 0u);
}

// Values produced by the driver itself, not echoed: the host receives Money as R8 12.34, Wide in
// an 8-byte block, and Stamp as the same 14:30:15 time on day 45356.
TEST_F(ValueTableTest, KindsOnlyTheDriverMakes) {
  CallResult money = s_->object->Call(u"Money", {});
  ASSERT_TRUE(money.ok);
  EXPECT_TRUE(SameValue(money.ret, addin_host::R8(12.34)));

  CallResult wide = s_->object->Call(u"Wide", {});
  ASSERT_TRUE(wide.ok);
  ASSERT_EQ(wide.ret.vt, platform::VTYPE_PWSTR);
  EXPECT_EQ(addin_host::WideOf(wide.ret), u"ККТ");
  EXPECT_EQ(wide.ret.Value.wstrLen, 3u);
  EXPECT_EQ(s_->memory.BlockSize(wide.ret.Value.pwstrVal), 8);

  CallResult stamp = s_->object->Call(u"Stamp", {});
  ASSERT_TRUE(stamp.ok);
  EXPECT_TRUE(SameValue(stamp.ret, addin_host::Date(45356.0 + 52215.0 / 86400.0)));

  CallResult bytes = s_->object->Call(u"Bytes", {});
  ASSERT_TRUE(bytes.ok);
  EXPECT_EQ(bytes.ret.vt, platform::VTYPE_BLOB);
  EXPECT_EQ(addin_host::BytesOf(bytes.ret), std::string("a\0b", 3));
}

// Values the driver cannot represent must be refused before the method body runs.
TEST_F(ValueTableTest, TypesNotCarriedAreRefusedBeforeTheCall) {
  T1CVariant null_blob = addin_host::OfType(platform::VTYPE_BLOB);
  // Unlike the empty blob accepted above, a null pointer with a nonzero length is refused.
  null_blob.Value.strLen = 3;
  T1CVariant bad_tm = addin_host::Tm(2024, 3, 5, 14, 30, 15);
  // 70000 seconds is outside the range of a tm field, so the conversion to a date-time fails.
  bad_tm.Value.tmVal.tm_sec = 70000;
  struct Case {
    const char* label;
    T1CVariant in;
  } cases[] = {
      {"interface", addin_host::OfType(platform::VTYPE_INTERFACE)},
      {"variant", addin_host::OfType(platform::VTYPE_VARIANT)},
      {"clsid", addin_host::OfType(platform::VTYPE_CLSID)},
      {"code 25", addin_host::OfType(25)},
      {"str blob", addin_host::OfType(platform::VTYPE_STR_BLOB)},
      {"vector", addin_host::OfType(platform::VTYPE_VECTOR | platform::VTYPE_I4)},
      {"byref", addin_host::OfType(platform::VTYPE_BYREF | platform::VTYPE_I4)},
      {"illegal", addin_host::OfType(platform::VTYPE_ILLEGAL)},
      {"blob without data", null_blob},
      {"tm out of range", bad_tm},
  };
  for (const Case& c : cases) {
    CallResult r = s_->object->Call(u"Echo", {c.in});
    // A refused call leaves the result Empty.
    EXPECT_FALSE(r.ok) << c.label;
    EXPECT_EQ(r.ret.vt, platform::VTYPE_EMPTY) << c.label;
  }
  // A count of zero proves that no refused call reached the driver method.
  EXPECT_EQ(s_->object->Call(u"CallCount", {}).ret.Value.lVal, 0);
  // Refusal reports nothing to the host's error list.
  EXPECT_TRUE(s_->connection.errors().empty());
}

}  // namespace
