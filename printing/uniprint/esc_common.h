#pragma once
// What the two ESC/POS printer kinds share.

#include <cstdint>
#include <string>

#include "common/error.h"
#include "printing/escpos/escpos.h"
#include "printing/uniprint/settings.h"

namespace uniprint {

// Sets the encoder's size for a line size (0 normal, 1 double height, 2 double width); other
// values leave it unchanged.
void ApplyLineSize(escpos::Escpos& e, uint8_t size);

// The barcode bytes of kind "ean13", "ean8" or "code39" (exactly so written); any other kind
// fails with "unknown barcode type: <kind>", the kind cut as ShortLiteral cuts it.
verolin::Result<std::string> EncodeBarcode(const escpos::Escpos& e, const std::string& kind,
                                           const std::string& data);

// ESC t n: the character code table of the settings, sent when a printer is opened.
std::string CodePageCommand(const Printer& settings);

}  // namespace uniprint
