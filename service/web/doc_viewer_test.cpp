/*
 * Drives the viewer function directly, with the service's document registered before each test and
 * every document removed after. It checks the folder redirect, the page and its initializer, the
 * content type and body kind of each asset, the values in the filled document, the plain 404 and
 * the 500 when nothing is registered.
 */
#include "service/web/doc_viewer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/web/api_doc.h"

namespace verolin::web {
namespace {

class DocViewer : public ::testing::Test {
 protected:
  void SetUp() override { RegisterServiceApiDoc(); }
  void TearDown() override { UnregisterAllDocs(); }
};

TEST_F(DocViewer, FolderRedirectsToTheViewerPage) {
  WebReply reply = ServeDocViewer("/doc/");
  EXPECT_EQ(reply.status, 301);
  EXPECT_EQ(reply.Header("Location"), "/doc/index.html");
  // Only the last segment counts as the file, so a deeper folder keeps its own path in the
  // redirect.
  EXPECT_EQ(ServeDocViewer("/doc/x/").Header("Location"), "/doc/x/index.html");
  // The folder comes percent-decoded from the request: it goes back escaped, so it cannot add a
  // header line.
  EXPECT_EQ(ServeDocViewer("/doc/\r\nSet-Cookie: injected=1/").Header("Location"),
            "/doc/%0D%0ASet-Cookie%3A%20injected%3D1/index.html");
}

TEST_F(DocViewer, PageLoadsTheDocumentBesideIt) {
  WebReply page = ServeDocViewer("/doc/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.view().find("swagger-ui-bundle.js"), std::string::npos);
  WebReply init = ServeDocViewer("/doc/swagger-initializer.js");
  // The initializer names doc.json relatively, so the page loads the document served beside it in
  // the same folder.
  EXPECT_NE(init.body.view().find("'doc.json'"), std::string::npos);
}

TEST_F(DocViewer, ContentTypesOfTheAssets) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/doc/swagger-ui-bundle.js", "application/javascript"},
      {"/doc/swagger-ui.css", "text/css; charset=utf-8"},
      {"/doc/favicon-32x32.png", "image/png"},
      {"/doc/oauth2-redirect.html", "text/html; charset=utf-8"},
      {"/doc/doc.json", "application/json; charset=utf-8"},
  };
  for (const Case& c : cases) {
    WebReply reply = ServeDocViewer(c.path);
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_FALSE(reply.body.empty()) << c.path;
    // The viewer's files are served from their embedded bytes; the document is filled per request.
    EXPECT_EQ(reply.body.lasting(), !std::string_view(c.path).ends_with("doc.json")) << c.path;
    EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.path;
  }
}

TEST_F(DocViewer, DocumentCarriesTheRegisteredValues) {
  WebReply reply = ServeDocViewer("/doc/doc.json");
  ASSERT_EQ(reply.status, 200);
  auto doc = nlohmann::json::parse(reply.body.view());
  EXPECT_EQ(doc["swagger"], "2.0");
  EXPECT_EQ(doc["host"], "127.0.0.1:8900");
  EXPECT_EQ(doc["basePath"], "/api/v1");
  // The service's document fills the schemes placeholder with an empty JSON list.
  EXPECT_EQ(doc["schemes"], nlohmann::json::array());
  EXPECT_EQ(doc["info"]["title"], "Tolvena Driver API");
  EXPECT_EQ(doc["info"]["version"], "1.0.0");
  EXPECT_EQ(doc["info"]["description"], "Описание API для взаимодействия интеграции.");
  EXPECT_EQ(doc["paths"].size(), 11u);
}

TEST_F(DocViewer, MissingFileIsPlainText404) {
  WebReply reply = ServeDocViewer("/doc/nothing.js");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "404 page not found\n");
}

TEST_F(DocViewer, NoRegisteredDocumentIs500) {
  // Removing the documents after SetUp leaves nothing to fill; ReadDoc's error becomes a
  // plain-text 500 carrying its message.
  UnregisterAllDocs();
  WebReply reply = ServeDocViewer("/doc/doc.json");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "no API document registered as swagger\n");
}

}  // namespace
}  // namespace verolin::web
