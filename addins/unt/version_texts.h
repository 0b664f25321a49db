#pragma once
// The library's version texts: "Key=Value" lines that the build writes into the section
// "addin_version" of the add-in (see verolin_addin; `readelf -p addin_version lib.so` shows
// them). The library reads them from its own loaded image on every call.

#include <string>
#include <string_view>

namespace unt {

// The value of the last line that starts with `Param` followed by "="; empty when no line
// does or when the library carries no version texts. A value may itself contain "=".
std::string FindParam(std::string_view Param);

// "InternalName": the extension name and the base name of the driver's log file.
std::string SResourceName();
// "Comments": the driver's name.
std::string FName();
// "ProductName": the equipment type.
std::string FEquipmentType();
// "FileDescription": the driver's description.
std::string FDescription();
// "DownloadURL": the address of the driver's download page, a setting of the build.
std::string FDownloadURL();

}  // namespace unt
