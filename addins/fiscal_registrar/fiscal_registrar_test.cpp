// The fiscal-registrar add-in as the host sees it: loaded with dlopen, driving a REST fake.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/addin_host/addin_host.h"
#include "testing/rest_fake/rest_fake.h"

namespace {

using addin_host::CallResult;
using platform::T1CVariant;
using testkit::RestFake;

bool BoolOf(const T1CVariant& v) { return v.vt == platform::VTYPE_BOOL && v.Value.bVal != 0; }

class FiscalRegistrarTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    s_ = addin_host::Session::Start(TOLVENAAPI_PATH, u"TAddInNTolvena", RTLD_NOW | RTLD_LOCAL,
                                    &error);
    ASSERT_NE(s_, nullptr) << error;
    ASSERT_TRUE(s_->Attach());
  }

  // Points the object at the fake (logging stays off).
  void UseFake() {
    ASSERT_TRUE(Call(u"SetParameter", {W(u"IP"), W(u"127.0.0.1")}).ok);
    ASSERT_TRUE(Call(u"SetParameter", {W(u"Port"), W(fake_.port_text())}).ok);
    fake_.ClearRequests();
  }

  T1CVariant W(std::u16string_view text) { return s_->strings.Wide(text); }
  T1CVariant W(const std::string& text) {
    return s_->strings.Wide(std::u16string(text.begin(), text.end()));
  }

  CallResult Call(std::u16string_view name, std::vector<T1CVariant> params) {
    return s_->object->Call(name, std::move(params));
  }

  // The body of the only request so far, parsed keeping member order.
  nlohmann::ordered_json OnlyBody() {
    auto requests = fake_.requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return nullptr;
    return nlohmann::ordered_json::parse(requests.back().body);
  }

  RestFake fake_;
  std::unique_ptr<addin_host::Session> s_;
};

struct Registration {
  std::u16string english;
  std::u16string russian;
  int32_t params;
};

TEST_F(FiscalRegistrarTest, RegistersTheTwentyFiveMethodsInOrder) {
  const Registration table[] = {
      {u"GetVersion", u"ПолучитьНомерВерсии", 0},
      {u"GetDescription", u"ПолучитьОписание", 7},
      {u"GetLastError", u"ПолучитьОшибку", 1},
      {u"GetParameters", u"ПолучитьПараметры", 1},
      {u"SetParameter", u"УстановитьПараметр", 2},
      {u"Open", u"Подключить", 1},
      {u"Close", u"Отключить", 1},
      {u"DeviceTest", u"ТестУстройства", 2},
      {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
      {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
      {u"OpenShift", u"ОткрытьСмену", 1},
      {u"OpenCheck", u"ОткрытьЧек", 9},
      {u"OpenCheckBuy", u"ОткрытьЧекПокупки", 9},
      {u"PrintFiscalString", u"НапечататьФискСтроку", 12},
      {u"PrintNonFiscalString", u"НапечататьНефискСтроку", 2},
      {u"PrintBarCode", u"НапечататьШтрихКод", 3},
      {u"CloseCheck", u"ЗакрытьЧек", 5},
      {u"CancelCheck", u"ОтменитьЧек", 1},
      {u"CashInOutcome", u"НапечататьЧекВнесенияВыемки", 2},
      {u"PrintXReport", u"НапечататьОтчетБезГашения", 1},
      {u"PrintZReport", u"НапечататьОтчетСГашением", 1},
      {u"OpenCashDrawer", u"ОткрытьДенежныйЯщик", 1},
      {u"GetLineLength", u"ПолуитьШиринуСтроки", 1},
      {u"PrintDublicateCheck", u"НапечататьДубликатаЧека", 1},
      {u"PrinterStatus", u"СтатусПринтера", 2},
  };
  platform::TLanguageExtenderBase& ext = s_->object->Extender();
  ASSERT_EQ(ext.GetNMethods(), 25);
  for (int32_t i = 0; i < 25; ++i) {
    const Registration& row = table[i];
    EXPECT_EQ(s_->object->MethodName(i, 0), row.english) << i;
    EXPECT_EQ(s_->object->MethodName(i, 1), row.russian) << i;
    EXPECT_EQ(ext.FindMethod(row.english.c_str()), i);
    EXPECT_EQ(ext.FindMethod(row.russian.c_str()), i);
    EXPECT_EQ(ext.GetNParams(i), row.params) << i;
    EXPECT_TRUE(ext.HasRetVal(i)) << i;
  }
  EXPECT_EQ(ext.FindMethod(u"ПОЛУИТЬШИРИНУСТРОКИ"), 22);
  EXPECT_EQ(ext.FindMethod(u"ПолучитьШиринуСтроки"), -1);
  EXPECT_EQ(ext.FindMethod(u"GetInterfaceRevision"), -1);
  EXPECT_EQ(std::u16string(s_->library->GetClassNames()), u"TAddInNTolvena");
  EXPECT_EQ(s_->object->ExtensionName(), u"TolvenaAPI");
  EXPECT_EQ(ext.GetNProps(), 0);
}

TEST_F(FiscalRegistrarTest, DescriptionIsThatOfAFiscalRegistrarOfRevision2008) {
  std::vector<T1CVariant> outs(7, addin_host::Empty());
  CallResult r = Call(u"GetDescription", outs);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(BoolOf(r.ret));
  EXPECT_EQ(addin_host::TextOf(r.params[2]), "ФискальныйРегистратор");
  EXPECT_EQ(r.params[3].Value.lVal, 2008);
  EXPECT_TRUE(BoolOf(r.params[4]));
  EXPECT_TRUE(BoolOf(r.params[5]));
  EXPECT_FALSE(addin_host::TextOf(r.params[0]).empty());
  EXPECT_FALSE(addin_host::TextOf(r.params[1]).empty());
  EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
