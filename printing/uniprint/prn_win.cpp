/*
 * Forwards text lines, converted to CP866, to a queue job on the spooler. Every other output call
 * succeeds without writing anything.
 */
#include "printing/uniprint/prn_win.h"

#include "printing/uniprint/cp866.h"

namespace uniprint {
using verolin::Error;

PrnWin::PrnWin(platform::Spooler& spooler) : p_(spooler) {}

Error PrnWin::Open(const Printer& settings) { return p_.Open(settings); }
Error PrnWin::Write(uint8_t, uint8_t, const std::string& text) { return p_.Write(UTF8toCP866kz(text)); }
Error PrnWin::WriteQr(uint8_t, uint8_t, const std::string&) { return {}; }
Error PrnWin::WriteQrAsImg(uint8_t, uint8_t, const std::string&) { return {}; }
Error PrnWin::WriteBarcode(uint8_t, const std::string&, const std::string&) { return {}; }
Error PrnWin::SendOpenCashDrawer(uint8_t, uint8_t, uint8_t) { return {}; }
// Ends the document with an empty error, so it adds no line feed or cut.
Error PrnWin::Close(bool) { return p_.Finish({}); }

}  // namespace uniprint
