#pragma once
// The fiscal-registrar add-in loaded by the test host, pointed at a REST fake, logging into a
// temporary folder.

#include <string>
#include <vector>

#include "addins/driver/driver_test_support.h"

namespace fr_test {

using namespace driver_test;  // NOLINT: the shared fixture's names and value helpers
using addin_host::Empty;
using addin_host::I4;
using addin_host::R8;

// A host Boolean record.
inline T1CVariant HostBool(bool b) {
  return addin_host::Bool(b ? platform::kHostTrue : platform::kHostFalse);
}

class FiscalRegistrarTest : public driver_test::AddinTest {
 protected:
  FiscalRegistrarTest() : AddinTest(TOLVENAAPI_PATH, "TolvenaAPI.log") {}

  // The body of the only request since the fake's requests were last cleared, as sent.
  std::string OnlyBody() const {
    std::vector<testkit::RecordedRequest> requests = fake.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? std::string() : requests.back().body;
  }
};

}  // namespace fr_test
