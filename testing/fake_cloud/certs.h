#pragma once
// A throw-away certificate authority and server certificates for the fake cloud's HTTPS.

#include <string>
#include <vector>

#include "common/error.h"

namespace verolin::fake_cloud {

struct KeyAndCert {
  std::string key_pem;
  std::string cert_pem;
};

// A new self-signed CA (EC P-256 key, valid one day back to thirty days ahead).
Result<KeyAndCert> MakeCa(const std::string& common_name);

// A server certificate signed by `ca` for the given names: each is put in the subject
// alternative names as an IP address when it reads as one, else as a DNS name.
Result<KeyAndCert> MakeServerCert(const KeyAndCert& ca, const std::vector<std::string>& names);

}  // namespace verolin::fake_cloud
