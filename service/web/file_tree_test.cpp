/*
 * Checks lookups and listings on a four-file tree, including that a folder is not a file, the bare
 * prefix "j" is no folder, and a file is no folder.
 */
#include "service/web/file_tree.h"

#include <gtest/gtest.h>

namespace verolin::web {
namespace {

const EmbeddedFile kFiles[] = {
    {"a.txt", "A"}, {"css/x.css", "X"}, {"js/deep/z.js", "Z"}, {"js/y.js", "Y"},
};

TEST(FileTree, FindsFilesAndFolders) {
  FileTree tree(kFiles);
  EXPECT_EQ(tree.File("js/y.js").value_or("?"), "Y");
  EXPECT_FALSE(tree.File("js").has_value());
  EXPECT_FALSE(tree.File("b.txt").has_value());
  EXPECT_TRUE(tree.IsFolder(""));
  EXPECT_TRUE(tree.IsFolder("js"));
  EXPECT_TRUE(tree.IsFolder("js/deep"));
  EXPECT_FALSE(tree.IsFolder("j"));
  EXPECT_FALSE(tree.IsFolder("a.txt"));
}

TEST(FileTree, ListsDirectEntriesOnceSorted) {
  FileTree tree(kFiles);
  std::vector<std::string> names;
  for (const auto& e : tree.List("js")) names.push_back(e.name + (e.folder ? "/" : ""));
  // deep is reached only through its file yet listed once, and sorts before y.js.
  EXPECT_EQ(names, (std::vector<std::string>{"deep/", "y.js"}));
  names.clear();
  for (const auto& e : tree.List("")) names.push_back(e.name + (e.folder ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "css/", "js/"}));
}

}  // namespace
}  // namespace verolin::web
