#pragma once
// The KKT add-in loaded by the test host, pointed at a REST fake, logging into a temporary
// folder.

#include "addins/driver/driver_test_support.h"

namespace kkt_test {

using namespace driver_test;  // NOLINT: the shared fixture's names and value helpers

class KktTest : public driver_test::AddinTest {
 protected:
  KktTest() : AddinTest(TOLVENAKKT_PATH, "TolvenaKZKKT.log") {}
};

}  // namespace kkt_test
