// The console report of a benchmark program that also keeps each benchmark's real time per
// iteration, for the ratios the program prints at the end. With repetitions the median, which
// is reported after the repetitions themselves, stands for the benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace oxbel::bench {

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      times[run.run_name.str()] = run.GetAdjustedRealTime();
      byFunction[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  // By the full run name ("BM_Save/1/0/real_time"), and by the function name alone.
  std::map<std::string, double> times;
  std::map<std::string, double> byFunction;
};

// Runs the benchmarks the command line selects into reporter; false (the program's status then
// being 1) when the command line holds an argument the library does not take.
inline bool runBenchmarks(int argc, char** argv, TimesReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace oxbel::bench
