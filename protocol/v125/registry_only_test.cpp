// A program that references nothing of the schema but the registry call still holds every file.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "protocol/v125/protocol.h"

namespace {

TEST(RegistryOnly, EveryFileIsInThePool) {
  ASSERT_TRUE(verolin::protocol::RegisterSchema().ok());
  for (std::string_view file : verolin::protocol::kSchemaFiles) {
    EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindFileByName(std::string(file)),
              nullptr)
        << file;
  }
}

}  // namespace
