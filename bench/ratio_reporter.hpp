// Runs the benchmarks of one program and prints, after the usual table, each
// benchmark's time as a ratio of its references measured in the same run.
//
// References are found by name:
// - "X_baseline" is X's baseline: the primitive beneath it doing the same work.
//   Every benchmark with a baseline twin gets a line "ratio to <baseline>".
// - "X_floor" is X's floor: the least the work can cost by its design (for a
//   message round trip: two echo round trips, one signature and one
//   verification). Every benchmark with a floor twin gets a line
//   "ratio to its floor", and the floor its own line against X's baseline.
// - Any other pairing is passed to run_with_ratios() as a Reference naming the
//   benchmark, the benchmark it is measured against and the label to print.
// A twin matches when its full name differs only in the function name, so
// arguments and suffixes such as "/real_time" must be the same on both
// (register both with the same ->UseRealTime(), ->Arg(), ...).
//
// With --benchmark_repetitions=N each benchmark is run N times; a ratio is the
// median of our N times over the median of the reference's N times (with
// --benchmark_report_aggregates_only, the medians the library computed).
// Runs that failed (state.SkipWithError) print "failed" instead of a ratio.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vel::bench {

// An explicit pairing: `benchmark` measured against `reference`, printed as
// "ratio to <label>". Names are full benchmark names (as printed in the table).
struct Reference {
  std::string benchmark;
  std::string reference;
  std::string label;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string baseline, std::vector<Reference> references = {})
      : baseline_(std::move(baseline)), references_(std::move(references)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      const std::string name = r.run_name.str();
      Times& t = times_[name];
      if (r.error_occurred) {
        t.failed = true;
      } else if (r.run_type == Run::RT_Iteration) {
        t.runs.push_back(seconds(r));
      } else if (r.aggregate_name == "median") {
        t.median = seconds(r);
      }
      names_.emplace(name, r.run_name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<Line> baseline_lines;
    std::vector<Line> floor_lines;
    for (const auto& [name, parts] : names_) {
      if (is_twin(parts.function_name))
        continue;
      const std::string base = twin(parts, "_baseline");
      const std::string floor = twin(parts, "_floor");
      if (times_.count(base))
        baseline_lines.push_back({name, base});
      if (times_.count(floor)) {
        floor_lines.push_back({name, floor});
        if (times_.count(base))
          baseline_lines.push_back({floor, base});
      }
    }
    print("ratio to " + baseline_, baseline_lines);
    print("ratio to its floor", floor_lines);
    for (const auto& ref : references_)
      print("ratio to " + ref.label, {{ref.benchmark, ref.reference}});
  }

 private:
  struct Times {
    std::vector<double> runs;  // seconds per iteration, one per repetition
    double median = 0;         // the library's median when only aggregates came
    bool failed = false;
  };
  struct Line {
    std::string ours;
    std::string reference;
  };

  static double seconds(const Run& r) {
    return r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
  }
  static bool is_twin(const std::string& function) {
    auto ends = [&](const std::string& suffix) {
      return function.size() > suffix.size() &&
             function.compare(function.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends("_baseline") || ends("_floor");
  }
  static std::string twin(benchmark::BenchmarkName parts, const std::string& suffix) {
    parts.function_name += suffix;
    return parts.str();
  }

  // The median time of a benchmark, or a negative value when it failed or
  // was not run.
  double median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.failed)
      return -1;
    std::vector<double> v = it->second.runs;
    if (v.empty())
      return it->second.median > 0 ? it->second.median : -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  void print(const std::string& title, const std::vector<Line>& lines) const {
    if (lines.empty())
      return;
    std::printf("\n%s (1.0 = parity; medians over all repetitions):\n", title.c_str());
    for (const auto& l : lines) {
      const double ours = median(l.ours);
      const double ref = median(l.reference);
      if (ours <= 0 || ref <= 0) {
        std::printf("  %-40s failed\n", l.ours.c_str());
      } else {
        std::printf("  %-40s %.2f\n", l.ours.c_str(), ours / ref);
      }
    }
  }

  std::string baseline_;
  std::vector<Reference> references_;
  std::map<std::string, Times> times_;
  std::map<std::string, benchmark::BenchmarkName> names_;
};

// The body of a benchmark program's main(). `references` adds pairings the
// "_baseline" and "_floor" names do not express.
inline int run_with_ratios(int argc, char** argv, const char* baseline,
                           std::vector<Reference> references = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(baseline, std::move(references));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vel::bench
