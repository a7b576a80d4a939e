#include "session/CallLedger.h"

#include <gtest/gtest.h>

namespace {

// A call that changes the picture is processed only once a frame showing it left: a client told
// "up to date" must not miss the frame still to come.
TEST(CallLedgerTest, PictureChangesCountAsProcessedOnlyOnceTheirFrameLeft) {
  Service::CallLedger ledger;
  EXPECT_EQ(ledger.Number(), 1u);
  EXPECT_EQ(ledger.Number(), 2u);
  EXPECT_EQ(ledger.Number(), 3u);
  ledger.Applied(1, false);
  EXPECT_EQ(ledger.GetStatus().processed, 1u);
  ledger.Applied(2, true);
  ledger.Applied(3, false);
  EXPECT_EQ(ledger.GetStatus().processed, 1u) << "call 3 waits behind the picture of call 2";
  ledger.Published(3);
  const auto status = ledger.GetStatus();
  EXPECT_EQ(status.processed, 3u);
  EXPECT_EQ(status.submitted, 3u);
  EXPECT_EQ(status.latestStreamingEvent, 3u);
  ledger.Number();
  ledger.Applied(4, false);
  EXPECT_EQ(ledger.GetStatus().processed, 4u);
  EXPECT_EQ(ledger.GetStatus().latestStreamingEvent, 3u);

  // A picture that cannot be made is owed no longer, and no frame claims its call.
  ledger.Number();
  ledger.Applied(5, true);
  EXPECT_EQ(ledger.GetStatus().processed, 4u);
  ledger.NothingToShow(5);
  EXPECT_EQ(ledger.GetStatus().processed, 5u);
  EXPECT_EQ(ledger.GetStatus().latestStreamingEvent, 3u);
  ledger.Number();
  ledger.Applied(6, false);
  EXPECT_EQ(ledger.GetStatus().processed, 6u);
}

}  // namespace
