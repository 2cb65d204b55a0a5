// Runs the benchmarks of one program and prints, after the usual table, each
// benchmark's time as a ratio of its "_baseline" twin measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio to %s (1.0 = parity):\n", baseline_.c_str());
    for (const auto& [name, t] : times_) {
      auto base = times_.find(name + "_baseline");
      if (base != times_.end() && base->second > 0) {
        std::printf("  %-24s %.2f\n", name.c_str(), t / base->second);
      }
    }
  }

 private:
  std::string baseline_;
  std::map<std::string, double> times_;
};

// The body of a benchmark program's main().
inline int run_with_ratios(int argc, char** argv, const char* baseline) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(baseline);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vel::bench
