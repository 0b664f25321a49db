/*
 * Unit tests for the package readers that pin DecimalNumber's rounding and refusals, TaxRate's
 * accepted forms, JsonNumber's integer output, ReadPackage's refusals with their exact messages,
 * and the bodies built from a sample package. Each test builds its inputs inline and compares
 * dumps, so the expected JSON strings also fix key order and number formatting.
 */
#include "addins/native_kkt/package.h"

#include <gtest/gtest.h>

namespace native_kkt {
namespace {

// Covers ties both ways ("10.125" down, "10.135" up), a carry through all nines ("9.999" to 10.0),
// places 0 and -1, and a negative value rounding to zero; exact EXPECT_EQ on doubles holds because
// each want is the double nearest the same decimal text.
TEST(PackageTest, DecimalsRoundOnTheTextWithTiesToEven) {
  struct Case {
    const char* text;
    int places;
    double want;
  } cases[] = {
      {"10.129", 2, 10.13}, {"1.23456", 3, 1.235}, {"10.125", 2, 10.12}, {"10.135", 2, 10.14},
      {"10.1251", 2, 10.13}, {"9.999", 2, 10.0},   {"-2.5", 0, -2},     {"3.5", 0, 4},
      {"10.129", -1, 10.129}, {"7", 2, 7},         {".5", 1, 0.5},      {"-0.001", 2, 0},
      {"+4.20", -1, 4.2},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalNumber(c.text, c.places), c.want) << c.text;
  // Each of these is refused by the empty or digit checks before from_chars sees it, including
  // "inf" and "0x10".
  for (const char* bad : {"", "-", ".", "1,5", "1e3", "abc", " 1", "1.2.3", "inf", "0x10"}) {
    EXPECT_THROW(DecimalNumber(bad, 2), std::runtime_error) << bad;
  }
}

TEST(PackageTest, TaxRates) {
  struct Case {
    const char* text;
    int32_t want;
  } cases[] = {{"12", 12}, {"12.00", 12}, {"12.0", 12}, {"0", 0},  {"12.5", 0},
               {"none", 0}, {"", 0},      {"12.", 0},   {"-5", -5}, {"99999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(TaxRate(c.text), c.want) << c.text;
}

// dump() shows the JSON type chosen: -200 goes out as an integer, fractional values as doubles.
TEST(PackageTest, WholeNumbersGoOutWithoutAFraction) {
  EXPECT_EQ(JsonNumber(-200).dump(), "-200");
  EXPECT_EQ(JsonNumber(1500.5).dump(), "1500.5");
  EXPECT_EQ(JsonNumber(10.13).dump(), "10.13");
}

// The text ReadPackage refuses `text` with; empty when it reads it.
std::string Refusal(const char* text) {
  try {
    pugi::xml_document doc;
    ReadPackage(text, doc);
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(PackageTest, ReadingRefusesMalformedTextAndDoctypes) {
  // Mixes texts refused by the DOCTYPE check with ones Expat finds not well-formed: duplicate
  // attributes, bad or undefined references, characters out of range, a second XML declaration,
  // bytes that are not UTF-8, and content outside the single root.
  for (const char* bad : {"", "   ", "<CheckPackage>", "<a><b></a>", "not xml",
                          "<!DOCTYPE a [<!ENTITY x \"boom\">]><a n=\"&x;\"/>", "<!DOCTYPE a><a/>",
                          "<a/><b/>", "<a/>junk", "junk<a/>", "<a n=\"1\" n=\"2\"/>",
                          "<a><b n=\"1\" n=\"2\"/></a>", "<a n=\"x & y\"/>", "<a>&unknown;</a>",
                          "<a>&#;</a>", "<a>&#x1g;</a>", "<a n=\"&#xD800;\"/>", "<a>&#0;</a>",
                          "<a>&#x110000;</a>", "<a n=\"<\"/>", "<a>\x01</a>", "<a>]]></a>",
                          "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
                          "<a n=\"<!--\" m=\"&bogus;\"/>", "<a>\xff</a>"}) {
    EXPECT_NE(Refusal(bad), "") << bad;
  }
  // The third text declares windows-1251 after a UTF-8 byte order mark and is still read, since
  // both parsers are told the text is UTF-8.
  for (const char* good : {"<a n=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;\"/>",
                           "<a><!-- & --><![CDATA[a & b]]><?pi & ?></a>\n<!-- after -->\n",
                           "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>"}) {
    EXPECT_EQ(Refusal(good), "") << good;
  }
  EXPECT_EQ(Refusal("<!DOCTYPE a><a/>"), "the package declares a DOCTYPE, which is not accepted");
  EXPECT_EQ(Refusal("<a>&bogus;</a>"),
            "the package is not well-formed XML: undefined entity at offset 3");
  pugi::xml_document doc;
  ReadPackage(R"(<?xml version="1.0" encoding="UTF-8"?><R><Parameters PaymentType="2"/></R>)", doc);
  EXPECT_EQ(OpenBody(doc.document_element().first_child()).dump(), R"({"ticket_type":"returnSale"})");
  // Character references with leading zeros expand to "4" and "A\n", so PaymentType 4 maps to
  // returnBuy and the newline reaches the JSON.
  ReadPackage(R"(<R><Parameters PaymentType="&#0000000000052;" CustomerINN="&#x0000041;&#10;"/></R>)",
              doc);
  EXPECT_EQ(OpenBody(doc.document_element().first_child()).dump(),
            R"({"ticket_type":"returnBuy","iin":"A\n"})");
}

// One package walked sibling by sibling: PaymentType "5" yields no ticket_type, empty optional
// attributes still yield keys, item numbers round while Cash does not, a non-numeric
// AdvancePayment and a missing Tax throw, and the root itself is not a PackageLine.
TEST(PackageTest, BodiesInMemberOrder) {
  pugi::xml_document doc;
  ReadPackage(R"(<R>
      <Parameters CustomerPhone="+7 700" PaymentType="5" CustomerEmail="" CustomerINN="9"/>
      <FiscalString Name="Хлеб &amp; соль" Tax="12.00" PriceWithDiscount="10.129" Quantity="1.23456"
                    DiscountSum="0" MeasurementUnit=""/>
      <FiscalString Name="b" Tax="x" PriceWithDiscount="1" Quantity="2" DiscountSum="0.5"/>
      <Barcode BarcodeType="EAN13" Barcode="4600000000008"/>
      <Payments Cash="10.129" ElectronicPayment="0" Credit="0" AdvancePayment="0"/>
      <Payments Cash="1" ElectronicPayment="0" Credit="0" AdvancePayment="x"/>
      <FiscalString Name="c" PriceWithDiscount="1" Quantity="2" DiscountSum="0.5"/>
    </R>)", doc);
  pugi::xml_node n = doc.document_element().first_child();
  EXPECT_EQ(OpenBody(n).dump(), R"({"email":"","phone":"+7 700","iin":"9"})");
  n = n.next_sibling();
  EXPECT_EQ(ItemBody(n).dump(),
            R"({"name":"Хлеб & соль","tax":12,"price":10.13,"quantity":1.235,"offer_sum":0,"unit_code":""})");
  n = n.next_sibling();
  EXPECT_EQ(ItemBody(n).dump(), R"({"name":"b","tax":0,"price":1,"quantity":2,"offer_sum":0.5})");
  n = n.next_sibling();
  PackageLine barcode(n);
  ASSERT_TRUE(barcode.valid());
  EXPECT_EQ(barcode.route(), "/api/v1/barcode");
  EXPECT_EQ(barcode.body().dump(), R"({"type":"ean13","data":"4600000000008"})");
  EXPECT_EQ(barcode.log_line(), "      Barcode EAN13: 4600000000008");
  n = n.next_sibling();
  EXPECT_EQ(CloseBody(n).dump(), R"({"cash":10.129,"card":0,"credit":0})");
  n = n.next_sibling();
  EXPECT_THROW(CloseBody(n), std::runtime_error);
  n = n.next_sibling();
  try {
    ItemBody(n);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the attribute Tax of FiscalString is missing");
  }
  EXPECT_FALSE(PackageLine(doc.document_element()).valid());
}

}  // namespace
}  // namespace native_kkt
