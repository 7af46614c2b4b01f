// header_fetch_bench URL [RUNS]: times the logo fetch on its own, in one
// process: the first call (cold, as at start-up, where it runs once) and
// RUNS - 1 further calls (warm). Prints "cold MS" and "warm MEDIAN MIN MAX" on
// lines of their own, after the program's own diagnostics for failed fetches.
// See header_startup.sh, which also times the whole start-up to the notice.
#include "shell/header.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double time_one_fetch(const QString& url)
{
    QElapsedTimer timer;
    timer.start();
    const auto image = load_image_from_url(url);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: header_fetch_bench URL [RUNS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const QString url = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    const double cold = time_one_fetch(url);
    std::vector<double> warm;
    for (int run = 1; run < runs; ++run) {
        warm.push_back(time_one_fetch(url));
    }
    std::printf("cold %.2f\n", cold);
    if (!warm.empty()) {
        std::sort(warm.begin(), warm.end());
        std::printf("warm %.2f %.2f %.2f\n", warm[warm.size() / 2], warm.front(), warm.back());
    }
    return 0;
}
