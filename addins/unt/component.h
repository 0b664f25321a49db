#pragma once
// The component block: what the host holds for one component object. It implements the
// three host interfaces, converts texts and values between the host's forms and the
// framework's, and forwards to the TAddIn object it owns. No host call lets a failure
// escape: an entry that fails answers false, 0 or null.

#include <memory>

#include "addins/unt/addin.h"
#include "platform/addin_abi/addin_abi.h"

namespace unt {

class ComponentBlock final : public platform::TComponentBase {
 public:
  ComponentBlock(TAddInFactory& factory, std::unique_ptr<TAddIn> data);

  // TInitDoneBase
  platform::HostBool Init(platform::TAddInDefBase* disp) override;
  platform::HostBool setMemManager(platform::T1CMemoryManager* mem) override;
  int32_t GetInfo() override;
  void Done() override;

  // TLanguageExtenderBase
  platform::HostBool RegisterExtensionAs(char16_t** wsExtensionName) override;
  int32_t GetNProps() override;
  int32_t FindProp(const char16_t* wsPropName) override;
  const char16_t* GetPropName(int32_t lPropNum, int32_t lPropAlias) override;
  platform::HostBool GetPropVal(int32_t lPropNum, platform::T1CVariant* pvarPropVal) override;
  platform::HostBool SetPropVal(int32_t lPropNum, platform::T1CVariant* varPropVal) override;
  platform::HostBool IsPropReadable(int32_t lPropNum) override;
  platform::HostBool IsPropWritable(int32_t lPropNum) override;
  int32_t GetNMethods() override;
  int32_t FindMethod(const char16_t* wsMethodName) override;
  const char16_t* GetMethodName(int32_t lMethodNum, int32_t lMethodAlias) override;
  int32_t GetNParams(int32_t lMethodNum) override;
  platform::HostBool GetParamDefValue(int32_t lMethodNum, int32_t lParamNum,
                                      platform::T1CVariant* pvarParamDefValue) override;
  platform::HostBool HasRetVal(int32_t lMethodNum) override;
  platform::HostBool CallAsProc(int32_t lMethodNum, platform::T1CVariant* paParams,
                                int32_t lSizeArray) override;
  platform::HostBool CallAsFunc(int32_t lMethodNum, platform::T1CVariant* pvarRetValue,
                                platform::T1CVariant* paParams, int32_t lSizeArray) override;

  // TLocaleBase
  void SetLocale(const char16_t* loc) override;

  TAddInFactory& Factory;

 private:
  // Converts the host's parameters; false (nothing converted) when the array is not usable
  // or a value is not carried.
  bool TakeParams(platform::T1CVariant* paParams, int32_t lSizeArray, Params& params);
  // Writes every parameter back in order; false at the first one that cannot be written.
  bool GiveParams(const Params& params, platform::T1CVariant* paParams);
  // A host text block for `text`, or null when it is empty or cannot be allocated.
  const char16_t* HostName(const std::string& text);

  std::unique_ptr<TAddIn> Data;
};

}  // namespace unt
