#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace TestSupport {

namespace {

struct Freer {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("test certificates: ") + what);
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Require(extension && X509_add_ext(certificate, extension, -1), "extension");
  X509_EXTENSION_free(extension);
}

// Signed by issuerKey; self-signed when issuer is null.
Certificate Make(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                 long serial) {
  Certificate certificate(X509_new());
  Require(certificate && X509_set_version(certificate.get(), 2), "version");
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
  Require(X509_set_pubkey(certificate.get(), key), "public key");
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate.get(), signer, NID_subject_alt_name,
                 "DNS:localhost,DNS:*.localhost,DNS:render-krostream.localhost,"
                 "DNS:render-iam.localhost,IP:127.0.0.1");
  }
  Require(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "signature");
  return certificate;
}

void Write(const std::string& path, X509* certificate, EVP_PKEY* key) {
  std::unique_ptr<FILE, Freer> file(std::fopen(path.c_str(), "w"));
  Require(file != nullptr, "file");
  if (certificate) Require(PEM_write_X509(file.get(), certificate), "write certificate");
  if (key) {
    Require(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
            "write key");
  }
}

TestCertificates MakeCertificates() {
  char folder[] = "/tmp/krostream-certificates-XXXXXX";
  Require(mkdtemp(folder) != nullptr, "folder");
  static const std::string made = folder;
  std::atexit([] { std::filesystem::remove_all(made); });

  // What EVP_EC_gen does, without the C cast of its macro.
  const auto newKey = [] {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", const_cast<char*>("P-256")));
  };
  const Key authorityKey = newKey();
  const Key serverKey = newKey();
  Require(authorityKey && serverKey, "keys");
  const Certificate authority =
      Make("krostream test authority", authorityKey.get(), nullptr, authorityKey.get(), 1);
  const Certificate server =
      Make("localhost", serverKey.get(), authority.get(), authorityKey.get(), 2);

  TestCertificates files{made + "/authority.pem", made + "/chain.pem", made + "/key.pem"};
  Write(files.authorityFile, authority.get(), nullptr);
  Write(files.chainFile, server.get(), nullptr);
  Write(files.keyFile, nullptr, serverKey.get());
  return files;
}

}  // namespace

const TestCertificates& Certificates() {
  static const TestCertificates certificates = MakeCertificates();
  return certificates;
}

void TrustTestAuthority() {
  static const bool trusted = [] {
    return setenv("VORN_CA_FILE", Certificates().authorityFile.c_str(), 1) == 0;
  }();
  (void)trusted;
}

}  // namespace TestSupport
