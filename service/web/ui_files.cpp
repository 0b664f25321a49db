/*
 * Builds the interface's tree once, on first call, and shares it.
 */
#include "service/web/ui_files.h"

#include "service/web/embedded.h"

namespace verolin::web {

const FileTree& UiTree() {
  static const FileTree kTree(UiFiles());
  return kTree;
}

}  // namespace verolin::web
