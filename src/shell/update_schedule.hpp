#pragma once

#include "updater/ytdlp_updater.hpp"
#include "ytdlp/outdated_advice.hpp"

#include <functional>

// The program's side of keeping the user's yt-dlp current: the updater
// (src/updater) run in the background, never on the UI thread, with the
// release addresses and key the program was built with.

// Starts the daily check a few seconds from now on a worker, and lets a
// download that fails with an outdated yt-dlp run the updater at once and
// say in its error what came of it. Call on the UI thread once the form is
// shown.
void start_ytdlp_refresh();

// Ends every update's downloads within a fraction of a second, so that
// closing the window never waits on a release host. Call once the event loop
// has ended, before waiting for the workers.
void stop_ytdlp_refresh();

// The advice the error box gives for an outdated yt-dlp: `update` runs (in
// the program, the updater at once, on the failed job's thread), then the
// yt-dlp the program would choose now is compared with the one the job used.
ytdlp::outdated_advice_function advice_after(
    std::function<updater::update_report(const ytdlp::ytdlp_setup& used)> update);
