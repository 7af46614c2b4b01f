#include "shell/progress_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One thing that happens to the pace at a moment of the test's clock.
struct Step {
    int at_ms;
    enum Kind { value, end_of_download, timer } kind;
    bool announced;                 // what the pace answers
    std::optional<int> held_until;  // ms; nothing when no value is held afterwards
};

struct PaceCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PaceCase& row, std::ostream* out)
{
    *out << row.name;
}

class ProgressPaceSteps : public testing::TestWithParam<PaceCase> {};

}  // namespace

TEST_P(ProgressPaceSteps, AnnouncesAtMostEveryTwoSecondsAndTheEndAtOnce)
{
    const auto start = ProgressPace::clock::time_point{} + std::chrono::hours(1);
    ProgressPace::clock::time_point now = start;
    ProgressPace pace;
    pace.now = [&now] { return now; };

    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("at " + std::to_string(step.at_ms) + " ms");
        now = start + milliseconds(step.at_ms);
        const bool announced = step.kind == Step::timer ? pace.release() : pace.offer(step.kind == Step::end_of_download);
        EXPECT_EQ(announced, step.announced);
        const auto held = pace.held_until();
        ASSERT_EQ(held.has_value(), step.held_until.has_value());
        if (held) {
            EXPECT_EQ(*held - start, milliseconds(*step.held_until));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressPaceSteps,
    testing::Values(
        PaceCase{"first_value_at_once", {{0, Step::value, true, {}}}},
        // yt-dlp's records a tenth of a second apart: one value every two
        // seconds, the latest of those held back.
        PaceCase{"stream_of_records",
                 {{0, Step::value, true, {}},
                  {100, Step::value, false, 2000},
                  {700, Step::value, false, 2000},
                  {1999, Step::timer, false, 2000},
                  {2000, Step::timer, true, {}},
                  {2100, Step::value, false, 4000},
                  {3900, Step::value, false, 4000},
                  {4000, Step::timer, true, {}},
                  {4100, Step::timer, false, {}}}},
        PaceCase{"end_of_download_at_once",
                 {{0, Step::value, true, {}},
                  {300, Step::value, false, 2000},
                  {400, Step::end_of_download, true, {}},
                  {2000, Step::timer, false, {}},
                  {2300, Step::value, false, 2400},
                  {2400, Step::value, true, {}}}},
        PaceCase{"value_after_a_quiet_spell_at_once",
                 {{0, Step::value, true, {}}, {5000, Step::value, true, {}}, {5100, Step::value, false, 7000}}},
        // The pause runs from the last announcement, not from the last value.
        PaceCase{"pause_from_the_last_announcement",
                 {{0, Step::value, true, {}},
                  {1900, Step::value, false, 2000},
                  {2000, Step::value, true, {}},
                  {2000, Step::timer, false, {}}}}),
    [](const testing::TestParamInfo<PaceCase>& param_info) { return std::string(param_info.param.name); });
