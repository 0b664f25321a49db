#pragma once
// A class that tells the host which of its operations each table entry reached: every
// operation reports its name and arguments through AddError (code ADDIN_E_INFO) before it
// answers. The property operations answer as if the class had one property.

#include "addins/unt/example/example_driver.h"

namespace unt_example {

class TSlotProbe : public TExampleDriver {
 public:
  static constexpr std::string_view kClassName = "TSlotProbe";

  bool Init() override;
  int32_t GetInfo() override;
  void Done() override;
  bool RegisterExtensionAs(std::string& ExtensionName) override;
  int32_t GetNProps() override;
  int32_t FindProp(std::string_view PropName) override;
  std::string GetPropName(int32_t PropNum, int32_t PropAlias) override;
  bool GetPropVal(int32_t PropNum, unt::Variant& Value) override;
  bool SetPropVal(int32_t PropNum, const unt::Variant& Value) override;
  bool IsPropReadable(int32_t PropNum) override;
  bool IsPropWritable(int32_t PropNum) override;
  int32_t GetNMethods() override;
  int32_t FindMethod(std::string_view AMethodName) override;
  std::string GetMethodName(int32_t MethodNum, int32_t MethodAlias) override;
  int32_t GetNParams(int32_t MethodNum) override;
  bool GetParamDefValue(int32_t MethodNum, int32_t ParamNum, unt::Variant& Value) override;
  bool HasRetVal(int32_t MethodNum) override;
  bool CallAsProc(int32_t MethodNum, unt::Params& Params) override;
  bool CallAsFunc(int32_t MethodNum, unt::Variant& RetValue, unt::Params& Params) override;
  void SetLocale(std::string_view Locale) override;

 private:
  void Reached(const std::string& operation);
};

}  // namespace unt_example
