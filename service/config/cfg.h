#pragma once
// The service's configuration record. Field names are the configuration keys (lower-cased) and
// the JSON names of the settings calls; the defaults are the built-in ones.

#include <cstdint>
#include <string>

#include "printing/uniprint/settings.h"
#include "service/config/build_info.h"

namespace verolin::config {

struct ApiSettings {
  std::string Url = std::string(kProductionApiUrl);
};

struct EcrSettings {
  std::string SerialNumber;
  std::string Password;
  std::string PinCode;
};

struct CorsSettings {
  std::string AllowedHeader = "Origin, X-Requested-With, Content-Type, Accept, Authorization";
  std::string AllowedMethod = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
  std::string AllowedOrigin = "*";
};

struct CryptSettings {
  std::string CryptPrivateKeyFile = "./keys/private.key";
  std::string CryptPublicKeyFile = "./keys/public.key";
};

struct ServerSettings {
  // Only this computer by default: the API has no authentication, and GET settings shows the
  // register's password. Serving other computers is a choice made in the configuration file.
  std::string Ip = "127.0.0.1";
  std::string Port = "8900";
  std::string StorePath = "./config/stores";
  int64_t UploadLimit = 8;  // request bodies up to (UploadLimit + 1) MiB
  std::string UploadPath = "./config/uploads";
  std::string RouterBasePath = "/api/v1";
  CorsSettings Cors;
  CryptSettings Crypt;
};

struct LogSettings {
  std::string Level = "debug";
  int32_t Age = 30;     // days a rotated file is kept
  int32_t Size = 50;    // megabytes at which the file rotates
  bool Compress = true;
  int32_t Backups = 9;  // rotated files kept
  bool Console = false;
};

struct Cfg {
  std::string Name = "verolin";
  ApiSettings Api;
  EcrSettings Ecr;
  uniprint::Printer Printer;
  ServerSettings Server;
  LogSettings Log;
};

}  // namespace verolin::config
