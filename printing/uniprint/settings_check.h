#pragma once
// The range of each number of the printer settings that becomes a width on paper or a byte of a
// printer command. The printing code copes with any value (widths are bounded, bytes are the low
// byte); the settings call refuses values outside these ranges so that a typing mistake is seen.

#include "common/error.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

// None when LineLength is 0..kMaxLineLength and PrinterEscPos.CodePage, Drawer.Number,
// Drawer.Time1 and Drawer.Time2 are 0..255; else the first field out of range, as
// "LineLength: -1 is out of range 0..255".
verolin::Error CheckPrinterSettings(const Printer& settings);

}  // namespace uniprint
