#pragma once
// Conversion between the host's value record and the framework variant.

#include <string_view>

#include "addins/unt/variant.h"
#include "platform/addin_abi/addin_abi.h"

namespace unt {

// Converts a host record into a framework variant; `Value` is always overwritten.
// Returns false (and leaves `Value` empty) for types that are not carried (VTYPE_INTERFACE,
// VTYPE_VARIANT, VTYPE_CLSID and every code above 23), for a VTYPE_TM whose fields are out of
// range, and for VTYPE_BLOB with a null pointer and a length above 0.
// VTYPE_PSTR gives a UTF-8 text (bytes up to the first zero), VTYPE_PWSTR the UTF-8 form of
// the text up to its zero unit (lengths are not used), VTYPE_DATE a plain Float64.
bool From1CVariant(const platform::T1CVariant& PropVal, Variant& Value);

// Writes a framework variant into a host record: `vt` and the value. Texts go out as
// VTYPE_PWSTR and binary data as VTYPE_BLOB in blocks from `MemoryManager`, which then belong
// to the host. Returns false, with `vt` VTYPE_EMPTY, when a block cannot be allocated (also
// when `MemoryManager` is null and one is needed).
bool To1CVariant(const Variant& Value, platform::T1CVariant& PropVal,
                 platform::T1CMemoryManager* MemoryManager);

// Sets a host record to VTYPE_EMPTY.
void SetEmpty(platform::T1CVariant& PropVal);

// Copies a UTF-8 text as zero-terminated UTF-16 into a block of (units + 1) * 2 bytes from
// `MemoryManager`. Returns null when the manager is null or refuses the block.
char16_t* StringToWideChar(std::string_view Source, platform::T1CMemoryManager* MemoryManager);

}  // namespace unt
