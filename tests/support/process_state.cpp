/*
 * Looks processes up in /proc and, for those that outlast a wait, kills them. left_running() keeps
 * Qt events going while it polls process_runs().
 */
#include "support/process_state.hpp"

#include "support/event_loop.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <signal.h>

bool process_runs(long pid)
{
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain ')', so the last one is taken:
    // in "12 (a) b) S 1" the state S is two characters after it. A process that is gone gives
    // empty text and counts as ended.
    const auto name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

std::vector<long> read_pids(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return {std::istream_iterator<long>(in), std::istream_iterator<long>()};
}

std::vector<long> left_running(const std::vector<long>& pids, int timeout_ms)
{
    const auto any_runs = [&pids] { return std::any_of(pids.begin(), pids.end(), process_runs); };
    run_events_until([&] { return !any_runs(); }, timeout_ms);
    std::vector<long> running;
    std::copy_if(pids.begin(), pids.end(), std::back_inserter(running), process_runs);
    for (const long pid : running) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    return running;
}
