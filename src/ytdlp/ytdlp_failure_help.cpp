#include "ytdlp/ytdlp_failure_help.hpp"

#include <string_view>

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

}  // namespace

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
