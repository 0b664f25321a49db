#pragma once
// The XML documents that both drivers hand to the host: one line each, values escaped with
// EcraningString at insertion.

#include <string>
#include <string_view>

namespace driver {

// The XML declaration that starts every document.
inline constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" ?>)";

// The Settings document of GetParameters: the credentials and the log folder as given; the
// address, port and logging switch always carry their fixed defaults.
std::string SettingsDocument(std::string_view serial_number, std::string_view password,
                             std::string_view pin_code, std::string_view log_path);

// The Actions document of GetAdditionalActions: PrintXReport, PrintZReport, OpenECRSettings.
std::string ActionsDocument();

}  // namespace driver
