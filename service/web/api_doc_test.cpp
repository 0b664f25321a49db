/*
 * Checks that a registered template is filled on each read, with quotes, line breaks and
 * backslashes escaped inside strings and the schemes written as a JSON list, and that the
 * service's own document carries its instance name and template.
 */
#include "service/web/api_doc.h"

#include <gtest/gtest.h>

namespace verolin::web {
namespace {

TEST(ApiDoc, FillsTheTemplateWhenRead) {
  ApiDocInfo info;
  info.instance_name = "t";
  info.version = "2";
  info.host = "h:1";
  info.base_path = "/b";
  info.schemes = {"http", "https"};
  info.title = "T \"q\"";
  info.description = "line\nnext \\ end";
  info.template_text =
      R"({"v":"{{.Version}}","h":"{{.Host}}","b":"{{.BasePath}}","s":{{.Schemes}},"t":"{{.Title}}",)"
      R"("d":"{{.Description}}","again":"{{.Version}}"})";
  RegisterDoc(info);
  auto doc = ReadDoc("t");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc,
            R"({"v":"2","h":"h:1","b":"/b","s":["http","https"],"t":"T \"q\"",)"
            R"("d":"line\nnext \\ end","again":"2"})");

  // Only the version changes, so finding "v":"3" shows the second registration replaced the first
  // under the same name.
  info.version = "3";
  RegisterDoc(info);  // replaces the earlier one
  EXPECT_NE(ReadDoc("t")->find("\"v\":\"3\""), std::string::npos);
  UnregisterAllDocs();
  EXPECT_FALSE(ReadDoc("t").ok());
}

TEST(ApiDoc, ServiceDocumentHasItsTemplate) {
  ApiDocInfo info = ServiceApiDoc();
  EXPECT_EQ(info.instance_name, "swagger");
  EXPECT_NE(info.template_text.find("{{.Schemes}}"), std::string::npos);
}

}  // namespace
}  // namespace verolin::web
