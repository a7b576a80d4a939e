// The window's watch over its service, on a clock of the test's.
#include <gtest/gtest.h>

#include <vector>

#include "ServiceWatch.h"

namespace {

using Clock = ServiceWatch::Clock;
using std::chrono::milliseconds;

struct Fixture {
  Clock::time_point now{};
  bool listening = true;
  // The answers are returned in order of attempt; any attempt past the list gets E_FAIL.
  std::vector<HRESULT> answers;  // of the reconnection attempts, in order; then failures
  std::vector<milliseconds> attemptsAt;
  unsigned probes = 0;
  ServiceWatch watch{{.listening =
                          [this] {
                            ++probes;
                            return listening;
                          },
                      .reconnect =
                          [this] {
                            attemptsAt.push_back(
                                std::chrono::duration_cast<milliseconds>(now - Clock::time_point{}));
                            // Zero-based index of the attempt just recorded, into answers.
                            const std::size_t attempt = attemptsAt.size() - 1;
                            return attempt < answers.size() ? answers[attempt] : E_FAIL;
                          },
                      .now = [this] { return now; }}};

  // Advances the clock by steps of 100 ms up to `until`, advancing the watch at each.
  void RunUntil(milliseconds until) {
    // The first Advance happens at 100 ms, never at time 0, and the clock only moves in 100 ms
    // steps.
    while (now - Clock::time_point{} < until) {
      now += milliseconds(100);
      watch.Advance();
    }
  }
};

TEST(ServiceWatchTest, AnIdleViewNoticesTheServiceGoneAndRetriesAtGrowingIntervalsUntilItAnswers) {
  Fixture fixture;
  fixture.answers = {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, S_OK};
  fixture.RunUntil(milliseconds(3000));
  EXPECT_EQ(fixture.watch.GetState(), ServiceWatch::State::Serving);
  // Three probes in three seconds of serving: one per second.
  EXPECT_EQ(fixture.probes, 3u) << "once a second";
  EXPECT_EQ(fixture.watch.Describe(), "");

  fixture.listening = false;
  fixture.RunUntil(milliseconds(4000));
  EXPECT_EQ(fixture.watch.GetState(), ServiceWatch::State::Lost);
  EXPECT_EQ(fixture.watch.Describe(), "service lost: reconnecting in 1 s");
  fixture.listening = true;  // looked at again only once the view is back

  fixture.RunUntil(milliseconds(40000));
  // Lost at 4 s; 0.5 s to the first attempt, then twice as long after each failure, at most 8 s.
  const std::vector<milliseconds> expected = {
      milliseconds(4500),  milliseconds(5500),  milliseconds(7500), milliseconds(11500),
      milliseconds(19500), milliseconds(27500), milliseconds(35500)};
  // The gaps are 0.5 s after the loss, then 1, 2, 4 and 8 s, then 8 s twice more at the cap. The
  // seventh attempt answers S_OK at 35.5 s.
  EXPECT_EQ(fixture.attemptsAt, expected);
  EXPECT_EQ(fixture.watch.GetState(), ServiceWatch::State::Serving);
  EXPECT_EQ(fixture.watch.Attempts(), 7u);
  // Four probes before the loss at 4 s plus four after serving resumed at 35.5 s.
  EXPECT_EQ(fixture.probes, 4u + 4u) << "no probe while lost; once a second again after";
}

TEST(ServiceWatchTest, AFailedAttemptSaysWhyAndWhenTheNextComes) {
  Fixture fixture;
  // The error alone marks the service lost at time 0, with no probe needed.
  fixture.watch.OnError("ConnectionLost");
  fixture.RunUntil(milliseconds(500));
  // No answers are set, so the attempt at 500 ms gets E_FAIL, shown as its HRESULT 0x80004005. The
  // next attempt is due 1 s later, at 1500 ms.
  EXPECT_EQ(fixture.watch.Describe(), "service lost: attempt 1 failed (0x80004005), next in 1 s");
  fixture.RunUntil(milliseconds(1000));
  EXPECT_EQ(fixture.watch.Describe(), "service lost: attempt 1 failed (0x80004005), next in 1 s");
  // AttemptDue is asked without Advance, so only the clock decides: not at 1000 ms, but at 1500
  // ms.
  EXPECT_FALSE(fixture.watch.AttemptDue());
  fixture.now += milliseconds(500);
  EXPECT_TRUE(fixture.watch.AttemptDue());
}

TEST(ServiceWatchTest, OnlyErrorsOfALostConnectionOrNodeMarkTheServiceLost) {
  const struct {
    const char* status;
    bool lost;
  } cases[] = {{"ConnectionLost", true}, {"NodeRemoved", true}, {"Timeout", false},
               {"InvalidArgument", false}, {"", false}};
  // A fresh fixture for each case, so one status's state cannot leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Fixture fixture;
    fixture.watch.OnError(c.status);
    EXPECT_EQ(fixture.watch.GetState() == ServiceWatch::State::Lost, c.lost);
  }
}

}  // namespace
