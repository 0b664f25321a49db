/*
 * A lasting body turns into an owned copy on its first Append, so appends never touch the shared
 * bytes.
 */
#include "service/router/body.h"

namespace verolin::router {

Body Body::Lasting(std::string_view bytes) {
  Body body;
  body.lasting_view_ = bytes;
  body.lasting_ = true;
  return body;
}

void Body::Append(std::string_view bytes) {
  if (lasting_) {
    owned_.assign(lasting_view_);
    lasting_view_ = {};
    lasting_ = false;
  }
  owned_.append(bytes);
}

}  // namespace verolin::router
