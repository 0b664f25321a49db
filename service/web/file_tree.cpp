/*
 * Answers lookups over a sorted span of embedded files without building any index: a file by
 * binary search on its path, a folder by whether any path starts with it plus a slash, and a
 * listing by cutting each matching path at its next slash.
 */
#include "service/web/file_tree.h"

#include <algorithm>

namespace verolin::web {

namespace {

// "js" -> "js/", "" -> "": the text every path inside the folder starts with.
std::string FolderPrefix(std::string_view path) {
  std::string prefix(path);
  if (!prefix.empty()) prefix.push_back('/');
  return prefix;
}

}  // namespace

std::optional<std::string_view> FileTree::File(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files_.end() || it->path != path) return std::nullopt;
  return it->data;
}

bool FileTree::IsFolder(std::string_view path) const {
  if (path.empty()) return true;
  // The appended slash keeps "j" from matching "js/y.js".
  const std::string prefix = FolderPrefix(path);
  return std::any_of(files_.begin(), files_.end(),
                     [&](const EmbeddedFile& f) { return f.path.starts_with(prefix); });
}

std::vector<FileTree::Entry> FileTree::List(std::string_view path) const {
  const std::string prefix = FolderPrefix(path);
  std::vector<Entry> entries;
  for (const EmbeddedFile& f : files_) {
    if (!f.path.starts_with(prefix)) continue;
    std::string_view rest = f.path.substr(prefix.size());
    size_t slash = rest.find('/');
    // A remaining slash marks a subfolder; under "js", js/deep/z.js gives the folder entry deep.
    Entry entry{std::string(rest.substr(0, slash)), slash != std::string_view::npos};
    bool seen = std::any_of(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.name == entry.name; });
    if (!seen) entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace verolin::web
