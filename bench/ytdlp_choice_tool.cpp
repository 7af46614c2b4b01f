// ytdlp_choice_tool [LATER_JOBS]: what choosing yt-dlp costs a job. In one
// fresh process, the first choose_ytdlp() (every candidate asked for its
// version) and then LATER_JOBS more (default 1000), as later jobs make them.
// Prints one line: the chosen version, the first call's wall time in ms, the
// CPU time of the children it ran in ms, and the mean wall and CPU time of a
// later call in microseconds. Linux only (getrusage).

#include "ytdlp/ytdlp_lookup.hpp"

#include <QCoreApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

double cpu_ms(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto micros = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e3;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int later_jobs = argc > 1 ? std::atoi(argv[1]) : 1000;
    try {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const auto first = ytdlp::choose_ytdlp();
        const auto first_done = clock::now();
        const double children_cpu = cpu_ms(RUSAGE_CHILDREN);
        const double self_cpu = cpu_ms(RUSAGE_SELF);
        for (int i = 0; i < later_jobs; ++i) {
            ytdlp::choose_ytdlp();
        }
        const auto later_done = clock::now();
        const double later_cpu = cpu_ms(RUSAGE_SELF) - self_cpu;
        std::printf("%s %.1f %.1f %.1f %.1f\n",
                    first.version ? ytdlp::to_string(*first.version).c_str() : "unknown",
                    std::chrono::duration<double, std::milli>(first_done - start).count(), children_cpu,
                    std::chrono::duration<double, std::micro>(later_done - first_done).count() / later_jobs,
                    later_cpu * 1e3 / later_jobs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ytdlp_choice_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
