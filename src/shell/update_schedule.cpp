#include "shell/update_schedule.hpp"

#include "shell/post_to_ui.hpp"
#include "files/qstring_paths.hpp"
#include "shell/workers.hpp"
#include "updater/failure_advice.hpp"
#include "network/bounded_fetch.hpp"
#include "updater/release_sites.hpp"
#include "updater/ytdlp_updater.hpp"
#include "ytdlp/outdated_advice.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QCoreApplication>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

namespace {

// Leaves the window the first seconds after start-up to itself.
constexpr int delay_after_form_ms = 3000;

// How long a failed job's error box waits for the update it asked for. A
// release fetched over a slow connection takes longer: it goes on in the
// background, and the box says so rather than keeping the user waiting.
constexpr std::chrono::seconds advice_wait{20};

// One update at a time in this process; a second copy of the program is
// kept out by the updater's lock in the folder.
std::mutex& update_mutex()
{
    static std::mutex mutex;
    return mutex;
}

updater::update_report run_update(bool if_stale)
{
    const auto folder = ytdlp::user_program_folder();
    if (folder.isEmpty()) {
        return {updater::update_outcome::not_due, "there is no folder of the user's for yt-dlp", std::nullopt};
    }
    updater::update_request request;
    request.sites = updater::built_in_sites();
    request.folder = files::to_path(folder);
    request.compared_folders = ytdlp::search_folders(QCoreApplication::applicationDirPath(), folder);
    request.if_stale = if_stale;
    const std::lock_guard lock(update_mutex());
    return updater::update_ytdlp(request);
}

// The update a failed job asks for, run on a worker of its own; its report
// when it ends within `limit`, else that it still runs.
updater::update_report update_within(std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::promise<updater::update_report>>();
    auto report = done->get_future();
    try {
        start_worker([done] {
            try {
                done->set_value(run_update(false));
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
    } catch (const std::exception&) {
        return run_update(false);  // no thread for it: on the job's own
    }
    if (report.wait_for(limit) != std::future_status::ready) {
        return {updater::update_outcome::still_running, "the update still runs", std::nullopt};
    }
    return report.get();
}

}  // namespace

ytdlp::outdated_advice_function advice_after(
    std::function<updater::update_report(const ytdlp::ytdlp_setup& used)> update)
{
    return [update = std::move(update)](const ytdlp::ytdlp_setup& used) {
        const auto report = update(used);
        std::optional<ytdlp::ytdlp_version> now;
        try {
            now = ytdlp::choose_ytdlp().version;
        } catch (const std::exception&) {
            // None answers now: the advice says what the updater found.
        }
        return updater::advice_after_update(report, used, now);
    };
}

void start_ytdlp_refresh()
{
    ytdlp::set_outdated_advice(advice_after([](const ytdlp::ytdlp_setup&) { return update_within(advice_wait); }));
    post_to_ui(delay_after_form_ms, [] {
        try {
            start_worker([] { run_update(true); });
        } catch (const std::exception&) {
            // No thread for it: the next start tries again.
        }
    });
}

void stop_ytdlp_refresh()
{
    network::cancel_all_fetches();
}
