#pragma once

#include <string>
#include <vector>

// What the tour found, step by step, and how it writes it down.
struct TourStep {
  std::string name;
  bool succeeded = true;
  std::string reason;              // why it failed
  std::vector<double> latencies;   // milliseconds from the request until the screen showed it
  std::string screenshot;          // file name in the report's folder
  std::vector<std::string> found;  // rep paths selected, for the picking steps
};

struct TourReport {
  std::string service;
  std::string sessionType;
  int width = 0, height = 0;
  double seconds = 0;
  double framesPerSecond = 0;
  unsigned framesReceived = 0;
  unsigned framesDropped = 0;
  double megabytesReceived = 0;
  std::vector<TourStep> steps;

  // report.md, report.json and latencies.svg in folder; false with the reason in error.
  bool Write(const std::string& folder, std::string& error) const;
};

// The median and the 95th percentile of samples; 0 without samples.
double Median(std::vector<double> samples);
double Percentile95(std::vector<double> samples);
