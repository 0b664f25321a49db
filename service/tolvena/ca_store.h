#pragma once
// The certificate store the HTTPS calls verify the cloud against. Parsing a CA bundle takes
// milliseconds (the system's holds about 150 certificates), so the parsed store is kept and
// reused while the bundle's content stays the same; a new store means a new trust, and the
// kept connection is given up for it.

#include <string>

typedef struct x509_store_st X509_STORE;

namespace verolin::tolvena {

// A store holding the certificates and CRLs of the PEM file `ca_file` and, when `ca_dir` is not
// empty, looking up hashed certificates in that folder. Rebuilt when the file's content changes;
// the file is read again only when its stamp (device, inode, size, times) changed, or while it
// changed less than 2 s ago.
// The caller owns one reference (X509_STORE_free). Null when the file cannot be read or holds
// no certificate.
X509_STORE* SharedCaStore(const std::string& ca_file, const std::string& ca_dir);

}  // namespace verolin::tolvena
