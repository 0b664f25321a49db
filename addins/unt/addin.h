#pragma once
// TAddIn: the base class of every component class. Its default operations answer the host
// from the class's factory (registration, method list, bindings); a driver class derives
// from it, declares `static constexpr std::string_view kClassName`, and binds its methods
// with unt::AddFunc (see factory.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "addins/unt/variant.h"
#include "platform/addin_abi/addin_abi.h"

namespace unt {

class TAddInFactory;
class ComponentBlock;

class TAddIn {
 public:
  TAddIn() = default;  // the fields stay null until the host's Init and setMemManager
  virtual ~TAddIn() = default;
  TAddIn(const TAddIn&) = delete;
  TAddIn& operator=(const TAddIn&) = delete;

  // Answer of the host's Init once the connection is stored; true.
  virtual bool Init();
  // 2000.
  virtual int32_t GetInfo();
  // Called by the host's Done; does nothing.
  virtual void Done();

  // Sets `ExtensionName` to the class's extension name; true when it is not empty.
  virtual bool RegisterExtensionAs(std::string& ExtensionName);

  // Properties: no class binds any, so the host sees none (0, -1, empty names, false).
  virtual int32_t GetNProps();
  virtual int32_t FindProp(std::string_view PropName);
  virtual std::string GetPropName(int32_t PropNum, int32_t PropAlias);
  virtual bool GetPropVal(int32_t PropNum, Variant& Value);
  virtual bool SetPropVal(int32_t PropNum, const Variant& Value);
  virtual bool IsPropReadable(int32_t PropNum);
  virtual bool IsPropWritable(int32_t PropNum);

  // Methods, answered from the class's bindings; a number is a 0-based binding position.
  virtual int32_t GetNMethods();
  // The method whose English name, else whose Russian name, equals `AMethodName` ignoring
  // case (Latin and Cyrillic letters alike); -1 when none does.
  virtual int32_t FindMethod(std::string_view AMethodName);
  // Alias 0 gives the English name, 1 the Russian name; anything else the empty text.
  virtual std::string GetMethodName(int32_t MethodNum, int32_t MethodAlias);
  // Guarded: 0 after a failure.
  virtual int32_t GetNParams(int32_t MethodNum);
  // No parameter has a default: false, `Value` untouched.
  virtual bool GetParamDefValue(int32_t MethodNum, int32_t ParamNum, Variant& Value);
  // Guarded.
  virtual bool HasRetVal(int32_t MethodNum);
  // Guarded: calls the bound method on this object. True means the method was called (its
  // own success travels in its result); a failure escaping the method is reported through
  // AddError with ADDIN_E_FAIL and the class name as source, and the answer is false.
  virtual bool CallAsProc(int32_t MethodNum, Params& Params);
  virtual bool CallAsFunc(int32_t MethodNum, Variant& RetValue, Params& Params);

  // Ignores the locale.
  virtual void SetLocale(std::string_view Locale);

  // Reports an error to the host through the connection given to Init; the host's answer,
  // or false when no connection is held.
  bool AddError(platform::TErrorCode Code, std::string_view Source, std::string_view Descr,
                int32_t HRes);

  // The registered class name ("TAddInNTolvena"); empty for an object made outside a factory.
  std::string_view ClassName() const;

 protected:
  platform::TAddInDefBase* FConnection = nullptr;
  platform::T1CMemoryManager* FMemoryManager = nullptr;
  TAddInFactory* FFactory = nullptr;

 private:
  friend class ComponentBlock;
  friend class TAddInFactory;

  // Runs `body`; a failure is reported as ADDIN_E_FAIL and gives `on_failure`.
  template <class R, class F>
  R Guarded(R on_failure, F&& body);
};

}  // namespace unt
