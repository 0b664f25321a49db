/*
 * Encodes text as a Code 128 symbol with zint's vector output and turns its rectangles into bars
 * measured in modules. The zint symbol is held by a unique_ptr with ZBarcode_Delete, so every
 * return path frees it. Each failure becomes an error prefixed "code 128: ", carrying zint's own
 * error text when encoding fails.
 */
#include <zint.h>

#include <memory>

#include "printing/pdf/symbols.h"

namespace pdf {

verolin::Result<BarcodeSymbol> EncodeCode128(const std::string& data) {
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(),
                                                                   &ZBarcode_Delete);
  if (!symbol) return verolin::Error::New("code 128: out of memory");
  symbol->symbology = BARCODE_CODE128;
  symbol->input_mode = UNICODE_MODE;
  // No human-readable text, quiet zone or border is asked for, so the rectangles cover only the
  // bars.
  symbol->show_hrt = 0;
  symbol->whitespace_width = 0;
  symbol->border_width = 0;
  int rc = ZBarcode_Encode_and_Buffer_Vector(
      symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
      static_cast<int>(data.size()), 0);
  if (rc >= ZINT_ERROR) return verolin::Error::New(std::string("code 128: ") + symbol->errtxt);
  const zint_vector* vector = symbol->vector;
  if (!vector || vector->width <= 0) return verolin::Error::New("code 128: empty symbol");

  // The vector output is in its own units; convert to modules of the symbol's width.
  double per_module = vector->width / symbol->width;
  BarcodeSymbol result;
  result.width = symbol->width;
  for (const zint_vector_rect* r = vector->rectangles; r; r = r->next) {
    result.bars.push_back({r->x / per_module, r->width / per_module});
  }
  return result;
}

}  // namespace pdf
