#include "ytdlp/ytdlp_failure_help.hpp"

#include <string_view>
#include <vector>

namespace ytdlp {

namespace {

// True when `text` ends with a mark that ends a sentence, possibly followed
// by closing quotes or brackets ('... cookies.)' or '"... bot?"').
bool ends_sentence(std::string_view text)
{
    constexpr std::string_view closers[] = {"\"", "'", ")", "]", "\u201d", "\u2019", "\u00bb"};
    constexpr std::string_view marks[] = {".", "!", "?", "\u2026", "\u3002", "\uff01", "\uff1f"};
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const auto closer : closers) {
            if (text.ends_with(closer)) {
                text.remove_suffix(closer.size());
                stripped = true;
            }
        }
    }
    for (const auto mark : marks) {
        if (text.ends_with(mark)) {
            return true;
        }
    }
    return false;
}

// The numbers in "[Errno N]" and "[WinError N]": the system's error numbers
// (and getaddrinfo's) that Python prints with an OSError, the same in every
// yt-dlp release.
std::vector<long> error_numbers(std::string_view text)
{
    std::vector<long> numbers;
    for (const std::string_view opening : {std::string_view("[Errno "), std::string_view("[WinError ")}) {
        for (auto at = text.find(opening); at != std::string_view::npos; at = text.find(opening, at + 1)) {
            const auto digits = text.substr(at + opening.size());
            const std::size_t sign = digits.starts_with('-') ? 1 : 0;
            std::size_t length = sign;
            while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9' && length < sign + 6) {
                ++length;
            }
            if (length > sign && length < digits.size() && digits[length] == ']') {
                numbers.push_back(std::stol(std::string(digits.substr(0, length))));
            }
        }
    }
    return numbers;
}

struct numbered_cause {
    long number;
    failure_cause cause;
};

#ifdef _WIN32
// Winsock's numbers; getaddrinfo's come as "[Errno 11001] getaddrinfo failed".
constexpr numbered_cause numbered_causes[] = {
    {11001, failure_cause::no_connection},    // WSAHOST_NOT_FOUND
    {11002, failure_cause::no_connection},    // WSATRY_AGAIN
    {11004, failure_cause::no_connection},    // WSANO_DATA
    {10051, failure_cause::no_connection},    // WSAENETUNREACH
    {10065, failure_cause::no_connection},    // WSAEHOSTUNREACH
    {10061, failure_cause::refused},          // WSAECONNREFUSED
    {10060, failure_cause::stopped_sending},  // WSAETIMEDOUT
    {10054, failure_cause::stopped_sending},  // WSAECONNRESET
};
#else
// Linux's numbers, and glibc's getaddrinfo results, which are negative.
constexpr numbered_cause numbered_causes[] = {
    {-2, failure_cause::no_connection},    // EAI_NONAME: "Name or service not known"
    {-3, failure_cause::no_connection},    // EAI_AGAIN: "Temporary failure in name resolution"
    {-5, failure_cause::no_connection},    // EAI_NODATA
    {101, failure_cause::no_connection},   // ENETUNREACH
    {113, failure_cause::no_connection},   // EHOSTUNREACH
    {111, failure_cause::refused},         // ECONNREFUSED
    {110, failure_cause::stopped_sending}, // ETIMEDOUT
    {104, failure_cause::stopped_sending}, // ECONNRESET
};
#endif

// The status in "HTTP Error 404: Not Found", the form of both Python's and
// yt-dlp's own HTTP errors; 0 when there is none.
int http_status(std::string_view text)
{
    constexpr std::string_view opening = "HTTP Error ";
    const auto at = text.find(opening);
    if (at == std::string_view::npos) {
        return 0;
    }
    int status = 0;
    for (auto digit = at + opening.size(); digit < text.size() && text[digit] >= '0' && text[digit] <= '9'; ++digit) {
        status = status * 10 + (text[digit] - '0');
        if (status > 999) {
            return 0;
        }
    }
    return status;
}

}  // namespace

failure_cause cause_of(const std::string& error_line, const std::vector<std::string>& lines_after)
{
    // yt-dlp ends every sign-in error with the options that pass an account
    // or the browser's cookies ("Use --cookies-from-browser or --cookies for
    // the authentication", "Use --username and --password, or --netrc").
    if (error_line.find("--cookies") != std::string::npos || error_line.find("--username") != std::string::npos) {
        return failure_cause::sign_in;
    }
    // And its error for a video blocked in the user's country goes on with a
    // line suggesting a VPN or "--proxy".
    for (const auto& line : lines_after) {
        if (line.find("--proxy") != std::string::npos) {
            return failure_cause::not_in_country;
        }
    }
    if (const int status = http_status(error_line); status == 404 || status == 410) {
        return failure_cause::page_not_found;
    }
    for (const long number : error_numbers(error_line)) {
        for (const auto& [known, cause] : numbered_causes) {
            if (number == known) {
                return cause;
            }
        }
    }
    // Python's socket time-out ("timed out", "The read operation timed out").
    if (error_line.find("timed out") != std::string::npos) {
        return failure_cause::stopped_sending;
    }
    return failure_cause::other;
}

std::string cause_sentence(failure_cause cause)
{
    switch (cause) {
    case failure_cause::no_connection:
        return " The site could not be reached: check that this computer is connected to the internet and that "
               "the address is spelt right.";
    case failure_cause::refused:
        return " The site's server refused the connection: it may be down, or a firewall or proxy may be blocking "
               "it; try again later.";
    case failure_cause::page_not_found:
        return " The site has no page at this address: check that the whole address was copied.";
    case failure_cause::stopped_sending:
        return " The site stopped sending: the connection is slow or was lost, or the site is busy; try again later.";
    case failure_cause::sign_in:
        return " The site shows this video only to signed-in users (a private, age-restricted or members-only video, "
               "or a check that you are not a robot), and this program does not sign in.";
    case failure_cause::not_in_country:
        return " The video is not available in your country.";
    case failure_cause::other:
        break;
    }
    return {};
}

bool ytdlp_can_cause(failure_cause cause)
{
    switch (cause) {
    case failure_cause::no_connection:
    case failure_cause::refused:
    case failure_cause::page_not_found:
    case failure_cause::not_in_country:
        return false;
    case failure_cause::stopped_sending:  // an old yt-dlp's downloads can be throttled to a crawl
    case failure_cause::sign_in:          // YouTube's "confirm you're not a bot" meets old ones first
    case failure_cause::other:
        break;
    }
    return true;
}

std::string with_sentences(std::string text, const std::string& sentences)
{
    if (sentences.empty()) {
        return text;
    }
    text.erase(text.find_last_not_of(" \t") + 1);
    if (!text.empty() && !ends_sentence(text)) {
        text += '.';
    }
    return text + sentences;
}

bool is_outdated(const std::optional<ytdlp_version>& version, std::chrono::sys_days today)
{
    return version && days_old(*version, today) > days_until_outdated;
}

std::string failure_help(const std::string& advice, const std::optional<ytdlp_version>& version,
                         const ytdlp_warnings& warnings, std::chrono::sys_days today)
{
    std::string help;
    if (version) {
        if (const auto age = days_old(*version, today); age > days_until_outdated) {
            help += " This yt-dlp is version " + to_string(*version) + ", " + std::to_string(age) +
                    " days old, and video sites change often: " + advice + ".";
        }
    }
    if (warnings.no_js_runtime) {
        const bool needs_node_22 = !version || *version >= first_needing_node_22;
        help += std::string(" yt-dlp found no JavaScript runtime, which YouTube needs: install Deno") +
                (needs_node_22 ? ", or Node.js 22 or newer." : ", or Node.js 20 or newer.");
    }
    return help;
}

std::chrono::sys_days today()
{
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
}

}  // namespace ytdlp
