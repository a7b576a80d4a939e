/*
 * Turns one JSON batch of a viewer's per-frame samples into a single log line. The text is parsed
 * without exceptions and checked to be an object of exactly count members. Each member is read
 * into six parallel vectors, one per statistic, in the order of the Member enumeration. Medians, a
 * maximum and the last sample's frame counts then fill the line.
 */
#include "session/QosSummary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace Service {

namespace {

// The members each sample must hold as numbers, in the order the summary reads them.
enum Member { kDecode, kRate, kGradient, kReceived, kDropped, kCallDuration, kMembers };
// Indexed by Member, so the two lists must stay in the same order; kMembers is their count, six.
constexpr std::array<const char*, kMembers> kMemberNames{
    "decodeDuration", "framesPerSecond", "networkGradient",
    "framesReceived", "framesDropped",   "latestResolvedCallIdDuration"};

// Takes its own copy, since nth_element reorders it. For an even count it gives the upper middle:
// {3, 1, 4, 2} gives 3. Empty gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::string Whole(double value) {
  // Rounds half away from zero, so 2.5 becomes 3.
  return std::to_string(std::llround(value));
}

}  // namespace

bool SummarizeQos(std::uint16_t count, const std::string& json, std::string& line,
                  std::string& error) {
  const nlohmann::json batch = nlohmann::json::parse(json, nullptr, false);
  if (batch.is_discarded() || !batch.is_object()) {
    error = "\"clientStat\" is not a JSON object";
    return false;
  }
  if (batch.size() != count) {
    error = "\"clientStat\" holds " + std::to_string(batch.size()) + " samples, \"nbStat\" says " +
            std::to_string(count);
    return false;
  }
  std::array<std::vector<double>, kMembers> values;
  for (const auto& [name, sample] : batch.items()) {
    for (size_t m = 0; m < kMembers; ++m) {
      const auto found = sample.is_object() ? sample.find(kMemberNames[m]) : sample.end();
      // The first sample that lacks any member, or holds a non-number there, fails the whole
      // batch.
      if (!sample.is_object() || found == sample.end() || !found->is_number()) {
        error = "sample \"" + name + "\" has no number \"" + kMemberNames[m] + "\"";
        return false;
      }
      values[m].push_back(found->get<double>());
    }
  }
  std::vector<double> callDurations;
  // Only positive durations count as calls, so a sample with 0 adds nothing to the call median or
  // to the call count.
  std::copy_if(values[kCallDuration].begin(), values[kCallDuration].end(),
               std::back_inserter(callDurations), [](double d) { return d > 0; });
  // A batch of zero samples passes when count is 0, and then every median, the maximum and these
  // last values are 0.
  const auto last = [&](Member m) { return values[m].empty() ? 0.0 : values[m].back(); };
  const double slowest = values[kDecode].empty()
                             ? 0
                             : *std::max_element(values[kDecode].begin(), values[kDecode].end());
  line = "QoS: " + std::to_string(count) + " frames; decode median " +
         Whole(Median(values[kDecode])) + " ms, max " + Whole(slowest) + " ms; " +
         Whole(Median(values[kRate])) + " fps median; network gradient median " +
         Whole(Median(values[kGradient])) + " ms; call to frame median " +
         Whole(Median(callDurations)) + " ms over " + std::to_string(callDurations.size()) +
         " calls; " + Whole(last(kDropped)) + " of " + Whole(last(kReceived)) + " frames dropped";
  return true;
}

}  // namespace Service
