/*
 * Turns the text yt-dlp prints for its version into a ytdlp_version and back, and counts the days
 * since its date. Parsing takes the first word, splits it at the dots and checks each part and
 * then the calendar date; one bad part makes the whole result empty. The other two functions do
 * not check the date again and rely on getting a real one.
 */
#include "ytdlp/ytdlp_version.hpp"

#include <charconv>
#include <cstdio>
#include <vector>

namespace ytdlp {

namespace {

// A run of 1 to `max_digits` decimal digits, nothing else.
template <typename Number>
std::optional<Number> whole_number(std::string_view text, std::size_t max_digits)
{
    // The cap on digits also rules out overflow: the longest field allowed, 18 digits, fits an
    // unsigned long long.
    if (text.empty() || text.size() > max_digits) {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars() stops at the first character it cannot use and reports success, so "1a" would
    // pass as 1 without the test of `end`.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> split_at_dots(std::string_view text)
{
    // Empty parts are kept: "2025..12" gives "2025", "" and "12", and whole_number() then refuses
    // the empty one. The parts are views into the caller's text.
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<ytdlp_version> parse_ytdlp_version(std::string_view text)
{
    constexpr std::string_view blank = " \t\r\n";
    const auto start = text.find_first_not_of(blank);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    text = text.substr(0, text.find_first_of(blank));

    const auto parts = split_at_dots(text);
    if (parts.size() != 3 && parts.size() != 4) {
        return std::nullopt;
    }
    // The year needs exactly four digits, while month and day may have one, so "2025.3.5" is
    // accepted.
    const auto year = parts[0].size() == 4 ? whole_number<int>(parts[0], 4) : std::nullopt;
    const auto month = whole_number<unsigned>(parts[1], 2);
    const auto day = whole_number<unsigned>(parts[2], 2);
    // A missing build number becomes 0, which sorts a release before the nightly builds of the
    // same date.
    const auto build = parts.size() == 4 ? whole_number<unsigned long long>(parts[3], 18)
                                         : std::optional<unsigned long long>(0);
    if (!year || !month || !day || !build) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                                           std::chrono::day(*day)};
    // Refuses dates that do not exist, such as 2025.02.30.
    if (!date.ok()) {
        return std::nullopt;
    }
    return ytdlp_version{*year, *month, *day, *build};
}

std::string to_string(const ytdlp_version& version)
{
    // The longest parsed version takes 29 characters, 10 for the date, a dot and 18 digits, plus
    // the terminator.
    char text[48];
    if (version.build == 0) {
        std::snprintf(text, sizeof text, "%04d.%02u.%02u", version.year, version.month, version.day);
    } else {
        std::snprintf(text, sizeof text, "%04d.%02u.%02u.%llu", version.year, version.month, version.day,
                      version.build);
    }
    return text;
}

long long days_old(const ytdlp_version& version, std::chrono::sys_days today)
{
    const std::chrono::sys_days released{std::chrono::year(version.year) / std::chrono::month(version.month) /
                                         std::chrono::day(version.day)};
    return (today - released).count();
}

}  // namespace ytdlp
