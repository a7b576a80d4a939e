#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Prints the runs as the console does and keeps one figure of each benchmark (by its function's
// name), for the ratios a benchmark program prints at the end.
class BenchmarkFigures : public benchmark::ConsoleReporter {
 public:
  // The figure of a run, or nothing for runs that do not count (such as single repetitions).
  using Measure = std::function<std::optional<double>(const Run& run)>;

  explicit BenchmarkFigures(Measure measure) : _Measure(std::move(measure)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (const std::optional<double> figure = _Measure(run)) {
        _Figures[run.run_name.function_name] = *figure;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The figure of the benchmark function name; 0 when it did not run.
  double Find(const std::string& name) const {
    const auto found = _Figures.find(name);
    return found != _Figures.end() ? found->second : 0.0;
  }

  // Runs the benchmarks that the command line selects, reporting to figures.
  static void RunAll(int& argc, char** argv, BenchmarkFigures& figures) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&figures);
  }

 private:
  const Measure _Measure;
  std::map<std::string, double> _Figures;
};
