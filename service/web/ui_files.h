#pragma once
// The embedded web interface.

#include "service/web/file_tree.h"

namespace verolin::web {

// The built interface ("index.html", "favicon.ico", "css/", "fonts/", "img/", "js/").
const FileTree& UiTree();

}  // namespace verolin::web
