/*
 * Turns a TourReport into three files in one folder: a Markdown summary with a table of figures
 * and one row per step, a JSON document with the same figures plus each step's raw latencies, and
 * an SVG bar chart that the Markdown embeds by its name latencies.svg. Median and Percentile95
 * both go through one nearest-rank quantile on a sorted copy, so the Markdown and the JSON agree
 * on the per-step figures. Write builds all three texts in memory first, then writes them in a
 * fixed order and stops at the first file that fails.
 */
#include "TourReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

double Quantile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t index = static_cast<size_t>(fraction * (samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

// Rounds to a fixed number of decimals through printf: Fixed(12.345) gives "12.3", and
// Fixed(value, 0) gives the whole numbers of the chart's scale. Output longer than the
// 32-character buffer is truncated by snprintf.
std::string Fixed(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Escapes only <, & and >, enough for step names placed in SVG element text, which is where the
// chart puts them.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// One bar per latency sample, grouped and coloured by step, with a scale in milliseconds.
std::string LatencyChart(const std::vector<TourStep>& steps) {
  // Layout in SVG user units: a 60-wide margin for the scale labels, a 240-high plot starting 30
  // from the top, bars 14 wide with 4 between bars and 18 between steps.
  const double left = 60, top = 30, plotHeight = 240, bar = 14, gap = 4, groupGap = 18;
  // Starting at 1 keeps the bar heights from dividing by zero when no step has samples or every
  // latency is 0; latencies under 1 ms then scale against 1.
  double highest = 1;
  size_t bars = 0;
  for (const TourStep& step : steps) {
    bars += step.latencies.size();
    for (const double latency : step.latencies) highest = std::max(highest, latency);
  }
  // Fits every bar, every group gap and 20 of margin: two steps with 3 and 2 samples give 60 +
  // 5*18 + 2*18 + 20 = 206.
  const double width = left + bars * (bar + gap) + steps.size() * groupGap + 20;
  // The 110 below the plot leaves room for the rotated step names.
  const double height = top + plotHeight + 110;
  static const char* const kColours[] = {"#4e79a7", "#f28e2b", "#59a14f",
                                         "#e15759", "#76b7b2", "#b07aa1"};
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << left << "\" y=\"18\" font-size=\"13\">Motion-to-photon per request "
      << "(ms)</text>\n";
  // Five grid lines at 0, 1/4, 1/2, 3/4 and all of the highest latency; SVG's y grows downwards,
  // so tick 0 sits at the plot's bottom (y 270) and tick 4 at its top (y 30).
  for (int tick = 0; tick <= 4; ++tick) {
    const double value = highest * tick / 4, y = top + plotHeight - plotHeight * tick / 4;
    svg << "<line x1=\"" << left - 4 << "\" x2=\"" << width - 10 << "\" y1=\"" << y << "\" y2=\""
        << y << "\" stroke=\"#ddd\"/>\n<text x=\"" << left - 8 << "\" y=\"" << y + 4
        << "\" text-anchor=\"end\">" << Fixed(value, 0) << "</text>\n";
  }
  double x = left + 8;
  for (size_t s = 0; s < steps.size(); ++s) {
    const double groupStart = x;
    for (const double latency : steps[s].latencies) {
      // Heights are proportional to the highest sample, so the tallest bar fills the plot: with
      // highest 200, a 50 ms sample is 60 high and its top is at 270 - 60 = 210.
      const double h = plotHeight * latency / highest;
      // Colours cycle by step index, so a seventh step reuses the first step's colour; the title
      // element gives each bar a hover text with the step and its latency.
      svg << "<rect x=\"" << x << "\" y=\"" << top + plotHeight - h << "\" width=\"" << bar
          << "\" height=\"" << h << "\" fill=\"" << kColours[s % 6] << "\"><title>"
          << Escape(steps[s].name) << ": " << Fixed(latency) << " ms</title></rect>\n";
      x += bar + gap;
    }
    // Each step's label starts at its first bar's x and is rotated 30 degrees below the plot; a
    // step without samples still gets a label and a group gap.
    svg << "<text transform=\"translate(" << groupStart << "," << top + plotHeight + 14
        << ") rotate(30)\">" << Escape(steps[s].name) << (steps[s].succeeded ? "" : " (failed)")
        << "</text>\n";
    x += groupGap;
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace

double Median(std::vector<double> samples) {
  return Quantile(std::move(samples), 0.5);
}

double Percentile95(std::vector<double> samples) {
  return Quantile(std::move(samples), 0.95);
}

// The folder must already exist, because each file is opened directly as folder/name and an
// ofstream does not create directories.
bool TourReport::Write(const std::string& folder, std::string& error) const {
  // Starts with an empty steps array so that each step is appended below in the steps' order.
  nlohmann::json json = {{"service", service},
                         {"sessionType", sessionType},
                         {"size", {width, height}},
                         {"seconds", seconds},
                         {"framesPerSecond", framesPerSecond},
                         {"framesReceived", framesReceived},
                         {"framesDropped", framesDropped},
                         {"megabytesReceived", megabytesReceived},
                         {"steps", nlohmann::json::array()}};
  std::ostringstream markdown;
  markdown << "# krostream tour\n\n"
           << "Service `" << service << "`, " << sessionType << ", " << width << " x " << height
           << " pixels.\n\n"
           << "| Figure | Value |\n|---|---|\n"
           << "| Duration | " << Fixed(seconds) << " s |\n"
           << "| Frames per second | " << Fixed(framesPerSecond) << " |\n"
           << "| Frames received | " << framesReceived << " |\n"
           << "| Frames dropped | " << framesDropped << " |\n"
           << "| Received | " << Fixed(megabytesReceived) << " MB |\n\n"
           << "## Steps\n\n"
           << "Motion-to-photon: from the request until the screen showed its effect.\n\n"
           << "| Step | Result | Requests | Median (ms) | 95th percentile (ms) | Screenshot |\n"
           << "|---|---|---|---|---|---|\n";
  // A step without latencies reports 0 for both median and 95th percentile, in the JSON and in the
  // table alike.
  for (const TourStep& step : steps) {
    json["steps"].push_back({{"name", step.name},
                             {"succeeded", step.succeeded},
                             {"reason", step.reason},
                             {"latenciesMs", step.latencies},
                             {"medianMs", Median(step.latencies)},
                             {"percentile95Ms", Percentile95(step.latencies)},
                             {"screenshot", step.screenshot},
                             {"selection", step.found}});
    // A failed step shows its reason in the Result column; the screenshot cell embeds the image by
    // its name relative to the report, and stays empty when the step has none.
    markdown << "| " << step.name << " | " << (step.succeeded ? "done" : "failed: " + step.reason)
             << " | " << step.latencies.size() << " | " << Fixed(Median(step.latencies)) << " | "
             << Fixed(Percentile95(step.latencies)) << " | "
             << (step.screenshot.empty() ? "" : "![" + step.name + "](" + step.screenshot + ")")
             << " |\n";
  }
  markdown << "\n## Selection found\n\n";
  // Only steps that selected something are listed, each with its rep paths as inline code.
  for (const TourStep& step : steps) {
    if (step.found.empty()) continue;
    markdown << "- " << step.name << ":";
    for (const std::string& path : step.found) markdown << " `" << path << "`";
    markdown << "\n";
  }
  markdown << "\n![Motion-to-photon per request](latencies.svg)\n";

  // All three texts are complete before any file opens, so a failure on report.md leaves no file
  // written, while a failure on a later file leaves the earlier ones in place.
  const std::pair<const char*, std::string> files[] = {{"report.md", markdown.str()},
                                                       {"report.json", json.dump(2) + "\n"},
                                                       {"latencies.svg", LatencyChart(steps)}};
  for (const auto& [name, text] : files) {
    std::ofstream out(folder + "/" + name);
    out << text;
    // Checked after writing, so it catches both an open that failed and a write that failed.
    if (!out) {
      error = "cannot write " + folder + "/" + name;
      return false;
    }
  }
  return true;
}
