#pragma once
// Values of the X-Request-ID header of cloud calls.

#include <cstdint>
#include <string>

namespace verolin::tolvena {

// A fresh random version-4 UUID in its 36-character lower-case form.
std::string NewRequestId();

// The id of a receipt's registration: the lower-case hex MD5 of the shift and document numbers
// the receipt will get, each written with at least ten digits ("%.10d%.10d"). The same numbers
// give the same id, so a retried registration is seen by the cloud as the same receipt.
std::string ReceiptRequestId(int32_t shift_number, int32_t document_number);

}  // namespace verolin::tolvena
