#pragma once
// Read-only view of an embedded file set as a folder tree.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/web/embedded.h"

namespace verolin::web {

class FileTree {
 public:
  // One entry of a folder listing: the entry's own name, and whether it is a folder.
  struct Entry {
    std::string name;
    bool folder;
  };

  // REQUIRES: files sorted by path, paths relative and "/"-separated; the files outlive the tree.
  explicit FileTree(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file at path ("js/app.js", no leading "/"), if there is one.
  std::optional<std::string_view> File(std::string_view path) const;
  // True when path names a folder: "" (the root) or a prefix of some file's path ending at a "/".
  bool IsFolder(std::string_view path) const;
  // The entries directly inside folder path, sorted by name. REQUIRES: IsFolder(path).
  std::vector<Entry> List(std::string_view path) const;

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace verolin::web
