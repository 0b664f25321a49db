#pragma once
// The configuration as the settings calls read and write it: field names exactly as the record
// spells them, nested as in the record.

#include <nlohmann/json.hpp>

#include "common/json_decode.h"
#include "service/config/cfg.h"

namespace verolin::structs {

// The whole configuration, every field in record order.
nlohmann::ordered_json CfgJson(const config::Cfg& cfg);

// Body of POST settings.
const json::Decoder<config::EcrSettings>& EcrDecoder();
// A printer record with every field zero, false or empty: what a settings/printer body is
// decoded into, so that members it leaves out become zero.
uniprint::Printer ZeroPrinter();
// Body of POST settings/printer.
const json::Decoder<uniprint::Printer>& PrinterDecoder();

}  // namespace verolin::structs
