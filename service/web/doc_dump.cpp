// Prints the service's API document as a request for doc.json would get it.
#include <iostream>

#include "service/web/api_doc.h"

int main() {
  verolin::web::RegisterServiceApiDoc();
  auto doc = verolin::web::ReadDoc(verolin::web::kApiDocInstance);
  if (!doc.ok()) {
    std::cerr << doc.error().message() << "\n";
    return 1;
  }
  std::cout << *doc;
  return 0;
}
