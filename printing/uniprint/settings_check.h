#pragma once
// The bound of the printer settings' line length. The printing code copes with any width (it pads
// to at most kMaxLineLength), but the settings call refuses a width outside 0..kMaxLineLength so
// that a typing mistake is seen. The byte numbers (code page, drawer pin and times) take any value
// and reach the printer as their low bytes.

#include "common/error.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

// None when LineLength is 0..kMaxLineLength, else "LineLength: -1 is out of range 0..255".
verolin::Error CheckPrinterSettings(const Printer& settings);

}  // namespace uniprint
