/*
 * Provides host helpers for reading the environment, reporting fatal errors and finding the
 * display adapter's vendor. Tests can override the vendor for the whole process under a mutex;
 * without an override it is read from the PCI devices listed in sysfs.
 */
#include "KROSystem.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex s_VendorOverrideMutex;
std::optional<int> s_VendorOverride;

}  // namespace

const char* KROGetEnv(const char* name) {
  // A null name gives null without calling getenv.
  return name ? std::getenv(name) : nullptr;
}

void KROFatalError(const char* text) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  std::fflush(stderr);
  std::abort();
}

void KROOverrideGraphicCardVendorID(std::optional<int> vendor) {
  const std::lock_guard lock(s_VendorOverrideMutex);
  s_VendorOverride = vendor;
}

int KROGetGraphicCardVendorID() {
  {
    const std::lock_guard lock(s_VendorOverrideMutex);
    // The lock is released before the scan, so a slow scan does not block a thread setting the
    // override.
    if (s_VendorOverride) return *s_VendorOverride;
  }
  std::error_code error;
  // With the error code, a missing or unreadable directory does not throw: the loop runs zero
  // times and the result is 0.
  for (const auto& device : std::filesystem::directory_iterator("/sys/bus/pci/devices", error)) {
    std::ifstream classFile(device.path() / "class");
    std::string deviceClass;
    // Display controllers are PCI class 0x03.
    if (!(classFile >> deviceClass) || deviceClass.rfind("0x03", 0) != 0) continue;
    std::ifstream vendorFile(device.path() / "vendor");
    unsigned int vendor = 0;
    if (vendorFile >> std::hex >> vendor) return static_cast<int>(vendor);
  }
  return 0;
}
