#pragma once
// The KKT add-in loaded by the test host, pointed at a REST fake, logging into a temporary
// folder.

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addins/driver/driver_test_support.h"
#include "testing/addin_host/addin_host.h"
#include "testing/rest_fake/rest_fake.h"

namespace kkt_test {

using addin_host::CallResult;
using platform::T1CVariant;
using testkit::RestFake;

class KktTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // SetParameter(name, value) as the host calls it.
  void Set(const std::u16string& name, const std::u16string& value);
  // A host text record.
  T1CVariant W(const std::string& text);
  CallResult Call(const std::u16string& method, std::vector<T1CVariant> params = {});

  // The log's lines without time stamps.
  std::vector<std::string> Log() const;
  // The lines written after the first `from`.
  std::vector<std::string> LogSince(size_t from) const;

  RestFake fake;
  driver_test::TempFolder dir;
  std::unique_ptr<addin_host::Session> s;
};

bool BoolOf(const T1CVariant& v);   // VTYPE_BOOL word not 0; fails the test for another type
int32_t IntOf(const T1CVariant& v);  // VTYPE_I4
std::string TextOf(const T1CVariant& v);

}  // namespace kkt_test
