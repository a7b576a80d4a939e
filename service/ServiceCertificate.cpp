/*
 * Makes, checks and stores a local TLS identity with OpenSSL: a self-signed EC P-256 authority and
 * a server certificate it signs for the given names. EnsureServiceCertificate holds a per-folder
 * lock throughout. It reuses the files when names.txt matches the current names and the set still
 * verifies; otherwise it makes new keys and certificates and writes each file through a temporary
 * and a rename. names.txt is written last, so a run stopped earlier leaves names that no longer
 * match.
 */
#include "ServiceCertificate.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace Service {

namespace {

// One deleter for three handle types, chosen by overload.
struct Freer {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

// 825 days: 825 × 86,400 = 71,280,000 seconds from now.
constexpr long kValidSeconds = 825L * 24 * 3600;

bool IsAddress(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

std::string AltNames(const std::vector<std::string>& hostNames) {
  std::string names;
  for (const std::string& name : hostNames) {
    names += (names.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  return names;
}

// The context names issuer and subject so that "hash" and "keyid:always" can be computed from
// their keys; the extension is freed whether or not it was added.
bool AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  const bool added = extension && X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  return added;
}

// Signed by issuerKey; self-signed (the authority) when issuer is null.
Certificate Make(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                 const std::string& altNames) {
  Certificate certificate(X509_new());
  // Version value 2 means X.509 v3, which the extensions need.
  if (!certificate || !X509_set_version(certificate.get(), 2)) return nullptr;
  // Serial 1 for the authority, 2 for the server certificate it signs.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), issuer ? 2 : 1);
  // Valid from an hour before now, so a clock up to an hour behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds);
  if (!X509_set_pubkey(certificate.get(), key)) return nullptr;
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Without an issuer the certificate signs itself, so its issuer name is its own subject.
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  // Added first: the server's "keyid:always" copies this identifier from the authority.
  bool made = AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    made = made &&
           AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
           AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    made = made &&
           AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always") &&
           AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
           AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth") &&
           AddExtension(certificate.get(), signer, NID_subject_alt_name, altNames);
  }
  // X509_sign returns the signature's size, 0 or less on failure; any failed extension also
  // discards the certificate.
  if (!made || X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return certificate;
}

// Written beside its place and renamed over it, so that a reader never finds half a file.
bool Write(const std::string& path, X509* certificate, EVP_PKEY* key) {
  // For example, server-key.pem is first written as server-key.pem.new.
  const std::string written = path + ".new";
  std::unique_ptr<FILE, Freer> file(std::fopen(written.c_str(), "w"));
  if (!file) return false;
  // Mode 0600 is set before the key goes in, so the key is never in a file others can read.
  if (key) ::chmod(written.c_str(), 0600);
  const bool complete = certificate ? PEM_write_X509(file.get(), certificate) == 1
                                    : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0,
                                                           nullptr, nullptr) == 1;
  // The stream is closed before the rename so buffered data reaches the file; any failure leaves
  // the previous file in place.
  return std::fclose(file.release()) == 0 && complete &&
         std::rename(written.c_str(), path.c_str()) == 0;
}

Certificate ReadCertificate(const std::string& path) {
  std::unique_ptr<FILE, Freer> file(std::fopen(path.c_str(), "r"));
  return Certificate(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key ReadKey(const std::string& path) {
  std::unique_ptr<FILE, Freer> file(std::fopen(path.c_str(), "r"));
  return Key(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A set someone else made, or an interrupted run left, is used only when it still works: the
// key is the certificate's, the authority signed it, and it has not expired.
bool IsUsable(const ServiceCertificate& set) {
  const Certificate authority = ReadCertificate(set.authorityFile);
  const Certificate server = ReadCertificate(set.chainFile);
  const Key key = ReadKey(set.keyFile);
  if (!authority || !server || !key) return false;
  EVP_PKEY* authorityKey = X509_get0_pubkey(authority.get());
  return X509_check_private_key(server.get(), key.get()) == 1 && authorityKey &&
         X509_verify(server.get(), authorityKey) == 1 &&
         X509_cmp_current_time(X509_get0_notAfter(server.get())) > 0;
}

// Services started together on a fresh folder would each make a set and write over each
// other's files, leaving a key that fits no certificate; one makes it, the others wait.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : descriptor_(::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Blocks until no other process holds the lock; a wait interrupted by a signal is retried.
    while (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    // Closing the descriptor releases the lock; the lock file itself stays.
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_;
};

// A missing file reads as empty, which matches only an empty list of names.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool EnsureServiceCertificate(const std::string& folder, const std::vector<std::string>& hostNames,
                              ServiceCertificate& out, std::string& error) {
  namespace fs = std::filesystem;
  out = {folder + "/authority.pem", folder + "/server.pem", folder + "/server-key.pem", false};
  const std::string namesFile = folder + "/names.txt";
  const std::string names = AltNames(hostNames);
  std::error_code failed;
  fs::create_directories(folder, failed);
  if (failed) {
    error = "cannot create " + folder + ": " + failed.message();
    return false;
  }
  // Held over both the check and the writing, so a waiting process finds the first one's finished
  // set and reuses it.
  const FolderLock lock(folder);
  if (ReadAll(namesFile) == names && IsUsable(out)) return true;
  const auto newKey = [] {
    // EC keys on the P-256 curve; the const_cast only fits the function's non-const parameter.
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", const_cast<char*>("P-256")));
  };
  const Key authorityKey = newKey();
  const Key serverKey = newKey();
  if (!authorityKey || !serverKey) {
    error = "OpenSSL could not make a key";
    return false;
  }
  const Certificate authority = Make("krostream-service local authority", authorityKey.get(),
                                     nullptr, authorityKey.get(), {});
  const Certificate server = Make(hostNames.empty() ? "localhost" : hostNames.front(),
                                  serverKey.get(), authority.get(), authorityKey.get(), names);
  if (!authority || !server) {
    error = "OpenSSL could not make the certificates";
    return false;
  }
  // A failure between these writes leaves a mixed set, which IsUsable rejects on the next run.
  if (!Write(out.authorityFile, authority.get(), nullptr) ||
      !Write(out.chainFile, server.get(), nullptr) ||
      !Write(out.keyFile, nullptr, serverKey.get())) {
    error = "cannot write the certificates into " + folder;
    return false;
  }
  // Written only after all three PEM files, as the mark that the set is complete.
  if (!(std::ofstream(namesFile) << names)) {
    error = "cannot write " + namesFile;
    return false;
  }
  out.created = true;
  return true;
}

}  // namespace Service
