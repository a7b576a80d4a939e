#pragma once

#include <string>

#include "StreamingHost.h"

struct TourOptions {
  std::string outDir = "krostream-tour";
  int orbitSteps = 12;
  unsigned stepTimeoutMs = 30000;
};

// Connects the host and takes it through what a user would do: orbit all round, pick the part
// under the centre and highlight it, hide it, show all again, select a region with a rubber band,
// play the service's exploded view, pause it, step to one of its frames, capture a PNG.
// Every step waits until the screen shows its effect and is timed; a failed step is reported with
// its reason and the tour goes on. Writes a PNG per step, report.md, report.json and
// latencies.svg into outDir. 0 when every step succeeded, 1 otherwise.
int RunTour(StreamingHost& host, const ConnectionOptions& connection, const TourOptions& options);
