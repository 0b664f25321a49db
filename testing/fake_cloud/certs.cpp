/*
 * Creates throw-away EC P-256 keys and X.509 certificates with OpenSSL and returns them as PEM
 * text. NewCert fills what both kinds share: a random positive serial, the subject CN, validity
 * from one day back to thirty days ahead, and the public key. MakeCa makes the certificate
 * self-issued, adds CA extensions and self-signs it, while MakeServerCert parses the CA back from
 * PEM, names it as issuer, adds server extensions and signs with the CA key. Finish serializes key
 * and certificate through memory BIOs; OpenSSL objects sit in unique_ptrs with their free
 * functions, so every early return releases them.
 */
#include "testing/fake_cloud/certs.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <memory>

namespace verolin::fake_cloud {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// All certificate errors share the "certificate: " prefix.
Error Fail(const std::string& what) { return Error::New("certificate: " + what); }

// EVP_PKEY_Q_keygen returns null on failure, which callers test through the empty unique_ptr.
Key NewKey() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free); }

// Copies the whole contents of a memory BIO; the pointer refers into the BIO, so the copy must be
// made before the BIO is freed.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(n));
}

// No cipher and no passphrase are given, so the private key is written unencrypted.
Result<std::string> KeyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
    return Fail("cannot write key");
  }
  return BioText(bio.get());
}

Result<std::string> CertPem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || !PEM_write_bio_X509(bio.get(), cert)) return Fail("cannot write certificate");
  return BioText(bio.get());
}

// The context names both issuer and subject, which the "hash" and "keyid" values need to compute
// key identifiers. X509_add_ext stores its own copy, so the extension built here is freed either
// way.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate with a random serial, the subject CN and the validity window; not yet signed.
Cert NewCert(EVP_PKEY* key, const std::string& common_name) {
  Cert cert(X509_new(), X509_free);
  if (!cert) return cert;
  // Version field 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit of the first byte keeps the 128-bit serial positive as a DER INTEGER.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Not before one day ago, not after thirty days ahead, which tolerates some clock skew between
  // test machines.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  return cert;
}

// Both PEM texts must be written; the first failure is returned as is.
Result<KeyAndCert> Finish(EVP_PKEY* key, X509* cert) {
  auto key_pem = KeyPem(key);
  if (!key_pem.ok()) return key_pem.error();
  auto cert_pem = CertPem(cert);
  if (!cert_pem.ok()) return cert_pem.error();
  return KeyAndCert{*key_pem, *cert_pem};
}

// inet_pton returns 1 only for a valid address; the 16-byte buffer fits IPv6.
bool IsIp(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

Result<KeyAndCert> MakeCa(const std::string& common_name) {
  Key key = NewKey();
  if (!key) return Fail("cannot make a key");
  Cert cert = NewCert(key.get(), common_name);
  if (!cert) return Fail("cannot make the CA certificate");
  // Self-issued: the issuer is the certificate's own subject.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  if (!AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash")) {
    return Fail("cannot set the CA extensions");
  }
  // X509_sign returns 0 on failure and the signature size on success.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return Fail("cannot sign the CA");
  return Finish(key.get(), cert.get());
}

Result<KeyAndCert> MakeServerCert(const KeyAndCert& ca, const std::vector<std::string>& names) {
  if (names.empty()) return Fail("no server name");
  // The CA is read back from its PEM text, so any KeyAndCert from MakeCa can be passed in.
  Bio ca_key_bio(BIO_new_mem_buf(ca.key_pem.data(), static_cast<int>(ca.key_pem.size())), BIO_free);
  Bio ca_cert_bio(BIO_new_mem_buf(ca.cert_pem.data(), static_cast<int>(ca.cert_pem.size())), BIO_free);
  Key ca_key(PEM_read_bio_PrivateKey(ca_key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  Cert ca_cert(PEM_read_bio_X509(ca_cert_bio.get(), nullptr, nullptr, nullptr), X509_free);
  if (!ca_key || !ca_cert) return Fail("cannot read the CA");

  Key key = NewKey();
  if (!key) return Fail("cannot make a key");
  // The first name becomes the subject CN; all names also go into the alternative names below.
  Cert cert = NewCert(key.get(), names.front());
  if (!cert) return Fail("cannot make the server certificate");
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string alt;
  for (const auto& n : names) alt += (alt.empty() ? "" : ",") + std::string(IsIp(n) ? "IP:" : "DNS:") + n;
  if (!AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name, alt) ||
      // Names the CA's key, so that a bundle holding several fake CAs (all of one name) verifies.
      !AddExtension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always")) {
    return Fail("cannot set the server extensions");
  }
  // Signed with the CA's key, not the server's own, so clients that trust the CA accept it.
  if (X509_sign(cert.get(), ca_key.get(), EVP_sha256()) == 0) return Fail("cannot sign the server");
  return Finish(key.get(), cert.get());
}

}  // namespace verolin::fake_cloud
