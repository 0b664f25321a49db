/*
 * Maps the format text to a Paper: exactly "58" or "80" give receipt rolls, and every other text
 * gives A4.
 */
#include "printing/pdf/paper.h"

namespace pdf {

Paper PaperFor(const std::string& format) {
  if (format == "58") return Paper{58, 297, 0, 0, 0, 0, 12, 8.8, 2.7, 36};
  if (format == "80") return Paper{80, 297, 0, 0, 0, 0, 12, 10, 3.2, 44};
  return Paper{210, 297, 10, 10, 10, 10, 4, 7.5, 2.7, 49};
}

}  // namespace pdf
