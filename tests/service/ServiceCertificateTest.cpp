/*
 * Checks that EnsureServiceCertificate leaves a state folder with one working set of chain, key
 * and authority files. Four callers racing on a fresh folder must agree on a single creation, and
 * a set damaged in any of four ways must be made again. SetUp gives each test its own directory
 * under /tmp, and TearDown removes it with all its contents. Ensure wraps the call and records a
 * failure with its error text. Works reads the three PEM files back through OpenSSL to judge the
 * result.
 */
#include "ServiceCertificate.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every call passes this same list, so a later call on a folder asks for the same names as the
// call that made the set.
const std::vector<std::string> kNames{"render-krostream.localhost", "localhost", "127.0.0.1"};

class ServiceCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char made[] = "/tmp/krostream-state-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    root_ = made;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Folder(const std::string& name) const { return root_ + "/" + name; }

  // EXPECT rather than ASSERT because ASSERT only compiles in void functions. On failure the
  // default-constructed set is still returned and the caller's checks then fail on it.
  static Service::ServiceCertificate Ensure(const std::string& folder) {
    Service::ServiceCertificate made;
    std::string error;
    EXPECT_TRUE(Service::EnsureServiceCertificate(folder, kNames, made, error)) << error;
    return made;
  }

  // What a TLS server needs of the set: its key is the certificate's, and the authority a
  // client trusts signed it.
  static bool Works(const Service::ServiceCertificate& set) {
    // A file that cannot be opened or parsed leaves its pointer null, and the short-circuit in
    // works then keeps null pointers away from the OpenSSL checks.
    FILE* file = std::fopen(set.chainFile.c_str(), "r");
    X509* server = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    file = std::fopen(set.keyFile.c_str(), "r");
    EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    file = std::fopen(set.authorityFile.c_str(), "r");
    X509* authority = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    // Both checks return 1 on success: the key must pair with the certificate's public key, and
    // the authority's public key must verify the certificate's signature.
    const bool works = server && key && authority && X509_check_private_key(server, key) == 1 &&
                       X509_verify(server, X509_get0_pubkey(authority)) == 1;
    X509_free(server);
    X509_free(authority);
    EVP_PKEY_free(key);
    return works;
  }

  std::string root_;
};

// Several services started at once on a fresh state folder (two demo windows, tests run in
// parallel) must agree on one set instead of each writing part of its own.
TEST_F(ServiceCertificateTest, ServicesStartingTogetherOnAFreshFolderShareOneWorkingSet) {
  // Five rounds, each on a new folder, give the race more chances to show.
  for (int round = 0; round < 5; ++round) {
    const std::string folder = Folder("together-" + std::to_string(round));
    // Atomic because all four threads add to it at once.
    std::atomic<int> made{0};
    std::vector<std::thread> services;
    for (int i = 0; i < 4; ++i) {
      // Capturing by reference is sound because every thread is joined before folder and made go
      // out of scope.
      services.emplace_back([&] { made += Ensure(folder).created ? 1 : 0; });
    }
    for (std::thread& service : services) service.join();
    // Exactly one of the four concurrent calls may report that it created the set.
    EXPECT_EQ(made.load(), 1) << "round " << round;
    EXPECT_TRUE(Works(Ensure(folder))) << "round " << round;
  }
}

// A set that cannot serve is made again instead of failing every later start.
TEST_F(ServiceCertificateTest, ASetThatNoLongerWorksIsMadeAgain) {
  // A complete set in a separate folder supplies files that are well-formed but belong to another
  // set.
  const Service::ServiceCertificate other = Ensure(Folder("other"));
  const std::vector<std::pair<std::string, std::function<void(const Service::ServiceCertificate&)>>>
      damages{
          {"a key of another certificate",
           [&](const auto& set) {
             fs::copy_file(other.keyFile, set.keyFile, fs::copy_options::overwrite_existing);
           }},
          {"a certificate another authority signed",
           [&](const auto& set) {
             fs::copy_file(other.authorityFile, set.authorityFile,
                           fs::copy_options::overwrite_existing);
           }},
          {"a certificate cut short",
           [&](const auto& set) {
             // Halving the chain file leaves a truncated PEM certificate.
             fs::resize_file(set.chainFile, fs::file_size(set.chainFile) / 2);
           }},
          {"a missing key", [&](const auto& set) { fs::remove(set.keyFile); }},
      };
  // Every damage reuses one folder, so remove_all gives each a fresh start.
  for (const auto& [damage, apply] : damages) {
    const std::string folder = Folder("damaged");
    fs::remove_all(folder);
    const Service::ServiceCertificate first = Ensure(folder);
    ASSERT_TRUE(Works(first)) << damage;
    // A second call on an intact set must keep it rather than create a new one.
    ASSERT_FALSE(Ensure(folder).created) << "a working set is kept";
    apply(first);
    const Service::ServiceCertificate again = Ensure(folder);
    EXPECT_TRUE(again.created) << damage;
    EXPECT_TRUE(Works(again)) << damage;
  }
}

}  // namespace
