// The shared main of the benchmark programs: it runs what the command line selects and makes the
// program fail when any run reported an error (a benchmark's own check, such as lost frames or a
// wrong answer, ends its run with SkipWithError), so a broken benchmark fails its CTest run.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace bench
{

// The console's report, remembering whether any run reported an error. Programs with their own
// reporting derive from it.
class ErrorWatchReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& asRuns) override
    {
        ConsoleReporter::ReportRuns(asRuns);
        for (const Run& sRun : asRuns)
        {
            if (sRun.error_occurred)
            {
                m_bFailed = true;
            }
        }
    }
    // TRUE once a run has reported an error.
    bool bFailed() const { return m_bFailed; }

  private:
    bool m_bFailed = false; // a run reported an error
};

// Runs the selected benchmarks with the reporter. 0: every run went through; 1: an argument was
// not understood or a run reported an error.
inline int iRun(int* piArgc, char** ppacArgv, ErrorWatchReporter* psReporter)
{
    benchmark::Initialize(piArgc, ppacArgv);
    if (benchmark::ReportUnrecognizedArguments(*piArgc, ppacArgv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(psReporter);
    benchmark::Shutdown();
    return psReporter->bFailed() ? 1 : 0;
}

// The whole main of a program without reporting of its own.
inline int iMain(int iArgc, char** ppacArgv)
{
    ErrorWatchReporter sReporter;
    return iRun(&iArgc, ppacArgv, &sReporter);
}

} // namespace bench

// Use instead of BENCHMARK_MAIN().
#define BENCH_MAIN()                                                                                         \
    int main(int iArgc, char** ppacArgv)                                                                     \
    {                                                                                                        \
        return bench::iMain(iArgc, ppacArgv);                                                                \
    }
