/*
 * Tests the static server on a small tree and then on the embedded interface: the root page, that
 * files and index pages are views of the embedded bytes while listings and 404s are not, each
 * redirect with and without a query, listing escapes, plain-text 404s, dot segments staying inside
 * the tree, and extension-based types.
 */
#include "service/web/file_server.h"

#include <gtest/gtest.h>

#include "service/web/ui_files.h"

namespace verolin::web {
namespace {

// Kept in path order, as the tree's binary search requires.
const EmbeddedFile kFiles[] = {
    {"docs/index.html", "<p>docs</p>"},
    {"index.html", "<p>home</p>"},
    {"js/a&b.js", "1"},
    {"js/app.js", "2"},
    {"js/lib/x.js", "3"},
};
const FileTree kTree(kFiles);

TEST(ServeStatic, RootAnswersWithTheIndexPage) {
  WebReply reply = ServeStatic(kTree, "/", "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<p>home</p>");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
}

// A file goes out as a view of its embedded bytes; a listing is made per request.
TEST(ServeStatic, FilesAreTheEmbeddedBytesThemselves) {
  struct Case {
    const char* url;
    const char* file;
  } cases[] = {{"/", "index.html"}, {"/js/app.js", "js/app.js"}, {"/docs/", "docs/index.html"}};
  for (const Case& c : cases) {
    WebReply reply = ServeStatic(kTree, c.url, "");
    EXPECT_TRUE(reply.body.lasting()) << c.url;
    // Equal data pointers show the body shares the embedded storage rather than holding its own
    // copy.
    EXPECT_EQ(reply.body.view().data(), kTree.File(c.file)->data()) << c.url;
  }
  // A listing and a 404 are built per request, so neither body is lasting.
  EXPECT_FALSE(ServeStatic(kTree, "/js/", "").body.lasting());
  EXPECT_FALSE(ServeStatic(kTree, "/nothing", "").body.lasting());
}

TEST(ServeStatic, Redirects) {
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  } cases[] = {
      {"/index.html", "", "/"},
      {"/index.html", "a=1", "/?a=1"},
      {"/docs/index.html", "", "/docs/"},
      {"/docs", "", "/docs/"},
      {"/js", "", "/js/"},
      {"/js/app.js/", "", "/js/app.js"},
  };
  for (const Case& c : cases) {
    WebReply reply = ServeStatic(kTree, c.path, c.query);
    EXPECT_EQ(reply.status, 301) << c.path;
    EXPECT_EQ(reply.Header("Location"), c.location) << c.path;
  }
}

TEST(ServeStatic, FolderWithIndexServesIt) {
  EXPECT_EQ(ServeStatic(kTree, "/docs/", "").body, "<p>docs</p>");
}

TEST(ServeStatic, FolderWithoutIndexIsListed) {
  WebReply reply = ServeStatic(kTree, "/js/", "");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body,
            "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
            "<a href=\"a%26b.js\">a&amp;b.js</a>\n"
            "<a href=\"app.js\">app.js</a>\n"
            "<a href=\"lib/\">lib/</a>\n"
            "</pre>\n");
}

TEST(ServeStatic, MissingIsPlainText404) {
  // "/js/app.js.x" matches no file exactly, and "/doc" is neither file nor folder in this tree, so
  // each falls through to the 404.
  for (const char* path : {"/nothing", "/js/none.js", "/js/app.js.x", "/doc"}) {
    WebReply reply = ServeStatic(kTree, path, "");
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "404 page not found\n") << path;
    EXPECT_EQ(reply.Header("Content-Type"), "text/plain; charset=utf-8") << path;
  }
}

TEST(ServeStatic, DotSegmentsStayInsideTheTree) {
  EXPECT_EQ(ServeStatic(kTree, "/../js/app.js", "").body, "2");
  // Each ".." above the root is dropped, so this resolves to js/lib/x.js; "/../etc/passwd" becomes
  // etc/passwd, which the tree lacks.
  EXPECT_EQ(ServeStatic(kTree, "/js/../../../js/lib/./x.js", "").body, "3");
  EXPECT_EQ(ServeStatic(kTree, "/../etc/passwd", "").status, 404);
}

TEST(ContentTypeOf, FollowsTheExtension) {
  // Only the last dot counts, so app.1.js is a script.
  EXPECT_EQ(ContentTypeOf("js/app.1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("css/a.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeOf("favicon.ico"), "image/x-icon");
  EXPECT_EQ(ContentTypeOf("img/x.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeOf("fonts/r.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeOf("a.d/noext"), "application/octet-stream");
}

// The embedded interface as the program carries it.
TEST(UiTree, HoldsTheBuiltInterface) {
  const FileTree& ui = UiTree();
  WebReply index = ServeStatic(ui, "/", "");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.body.view().find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_EQ(ServeStatic(ui, "/index.html", "").Header("Location"), "/");
  EXPECT_EQ(ServeStatic(ui, "/favicon.ico", "").Header("Content-Type"), "image/x-icon");

  WebReply scripts = ServeStatic(ui, "/js/", "");
  ASSERT_EQ(scripts.status, 200);
  EXPECT_NE(scripts.body.view().find("<a href=\"app."), std::string::npos);
  EXPECT_NE(scripts.body.view().find("<a href=\"vendor."), std::string::npos);
  // IsFolder needs only one file path starting with the folder and a slash.
  for (const char* folder : {"css", "img", "fonts"}) EXPECT_TRUE(ui.IsFolder(folder)) << folder;

  // Every asset the page names is embedded, with its type.
  size_t at = 0;
  int assets = 0;
  // at + 2 is the slash after =", so each root-relative attribute value up to the closing quote is
  // requested and must come back 200 with the type its extension gives.
  while ((at = index.body.view().find("=\"/", at)) != std::string::npos) {
    size_t end = index.body.view().find('"', at + 2);
    std::string asset(index.body.view().substr(at + 2, end - at - 2));
    WebReply reply = ServeStatic(ui, asset, "");
    EXPECT_EQ(reply.status, 200) << asset;
    EXPECT_EQ(reply.Header("Content-Type"), ContentTypeOf(asset)) << asset;
    ++assets;
    at = end;
  }
  EXPECT_GE(assets, 3);
}

}  // namespace
}  // namespace verolin::web
