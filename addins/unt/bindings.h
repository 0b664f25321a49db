#pragma once
// Method bindings: each bound driver method is stored once per class as a binding object and
// applied at call time to the object that the host is calling.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "addins/unt/addin.h"
#include "addins/unt/variant.h"

namespace unt {

// An abstract method binding with its English (alias 0) and Russian (alias 1) names.
class TMethodData {
 public:
  TMethodData(std::string Name, std::string NameAlias)
      : Name(std::move(Name)), NameAlias(std::move(NameAlias)) {}
  virtual ~TMethodData() = default;
  TMethodData(const TMethodData&) = delete;
  TMethodData& operator=(const TMethodData&) = delete;

  virtual int32_t GetNParams() const = 0;
  virtual bool HasRetVal() const = 0;
  virtual bool CallAsProc(TAddIn& Instance, Params& Params) const = 0;
  // Calls the method on `Instance` with Params[0..N-1] by reference and stores its result in
  // `RetValue`. False, with nothing called, when the binding holds no method.
  // Throws std::length_error when `Params` holds fewer than GetNParams() elements.
  virtual bool CallAsFunc(TAddIn& Instance, Variant& RetValue, Params& Params) const = 0;

  const std::string Name;
  const std::string NameAlias;
};

// Base of every function binding: a return value, and CallAsProc dropping it.
class TCommonFuncData : public TMethodData {
 public:
  using TMethodData::TMethodData;
  bool HasRetVal() const override { return true; }
  bool CallAsProc(TAddIn& Instance, Params& Params) const override {
    Variant dropped;
    return CallAsFunc(Instance, dropped, Params);
  }
};

// The binding of a method of class T with sizeof...(P) parameters, each a Variant&.
template <class T, class... P>
class TFuncData final : public TCommonFuncData {
 public:
  static_assert(std::is_base_of_v<TAddIn, T>, "a bound method belongs to a TAddIn class");
  static_assert((std::is_same_v<P, Variant&> && ...), "every parameter is a Variant&");
  using Method = Variant (T::*)(P...);

  TFuncData(std::string Name, std::string NameAlias, Method method)
      : TCommonFuncData(std::move(Name), std::move(NameAlias)), method_(method) {}

  int32_t GetNParams() const override { return static_cast<int32_t>(sizeof...(P)); }

  bool CallAsFunc(TAddIn& Instance, Variant& RetValue, Params& Params) const override {
    if (method_ == nullptr) return false;
    if (Params.size() < sizeof...(P)) {
      throw std::length_error(Name + ": " + std::to_string(sizeof...(P)) +
                              " parameters expected, " + std::to_string(Params.size()) +
                              " given");
    }
    RetValue = Call(static_cast<T&>(Instance), Params, std::index_sequence_for<P...>());
    return true;
  }

 private:
  template <size_t... I>
  Variant Call(T& object, unt::Params& params, std::index_sequence<I...>) const {
    return (object.*method_)(params[I]...);
  }

  Method method_;
};

}  // namespace unt
