/*
 * Checks that KROOverrideGraphicCardVendorID sets a process-wide vendor ID read by other threads,
 * that 0 can be set like any other value, and that std::nullopt returns to the machine's own ID.
 */
#include <gtest/gtest.h>

#include <thread>

#include "KROSystem.h"

namespace {

TEST(System, AnOverriddenVendorIsWhatEveryThreadReadsUntilTheMachineIsReadAgain) {
  const int machine = KROGetGraphicCardVendorID();
  KROOverrideGraphicCardVendorID(0x10DE);
  int seenElsewhere = 0;
  std::thread([&] { seenElsewhere = KROGetGraphicCardVendorID(); }).join();
  EXPECT_EQ(seenElsewhere, 0x10DE);
  KROOverrideGraphicCardVendorID(0);
  EXPECT_EQ(KROGetGraphicCardVendorID(), 0) << "0, no adapter, is a value to play too";
  KROOverrideGraphicCardVendorID(std::nullopt);
  EXPECT_EQ(KROGetGraphicCardVendorID(), machine);
}

}  // namespace
