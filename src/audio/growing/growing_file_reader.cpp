#include "audio/growing/growing_file_reader.hpp"

extern "C" {
#include <libavutil/crc.h>
}

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace audio {

namespace {

// A writer's progress is heard through file_growth::wrote(); this only bounds
// the wait for bytes written between two such reports.
constexpr std::chrono::milliseconds longest_quiet_wait{100};

std::uint32_t add_to_crc(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), crc, bytes, size);
}

}  // namespace

void growing_file_reader::give_up(const std::string& why)
{
    // Sticky: a read that failed once is never taken for the end of the
    // file later, even when the next read would go through.
    failure_ = std::string("the download could not be read while it grew: ") + why;
    throw std::runtime_error(failure_);
}

void growing_file_reader::run_check_once(const file_growth::news& news)
{
    const auto& written = news.now == file_growth::state::whole ? news.final_path : news.complete_path;
    if (!check_ || written.empty()) {
        return;
    }
    const auto check = std::exchange(check_, nullptr);
    try {
        check(written);
    } catch (const std::exception& error) {
        give_up(error.what());
    }
}

growing_file_reader::growing_file_reader(std::filesystem::path path, std::shared_ptr<const file_growth> growth)
    : path_(std::move(path)), growth_(std::move(growth))
{
}

bool growing_file_reader::try_open()
{
    return file_.is_open() || file_.open(path_);
}

std::size_t growing_file_reader::read(std::uint8_t* buffer, std::size_t size)
{
    if (!failure_.empty()) {
        throw std::runtime_error(failure_);
    }
    if (at_end_ || size == 0) {
        return 0;
    }
    auto news = growth_->current();
    for (;;) {
        // Before any bytes: an attempt given up stops at its next read,
        // however much of the file is still to be read.
        if (news.now == file_growth::state::abandoned) {
            give_up("the download was abandoned");
        }
        run_check_once(news);
        // A download quicker than the engine's start may already have been
        // renamed to the name yt-dlp reported it whole under: read that.
        if (!file_.is_open() && news.now == file_growth::state::whole) {
            file_.open(news.final_path);
        }
        // Bytes on disk count before any news: the last ones may have been
        // written just before the writer's end was heard.
        if (try_open()) {
            const auto got = growth_->read_fails_for_tests(position_, size) ? -1 : file_.read_at(position_, buffer, size);
            if (got < 0) {
                give_up("reading failed");
            }
            if (got > 0) {
                const auto count = static_cast<std::size_t>(got);
                crc_ = add_to_crc(crc_, buffer, count);
                position_ += count;
                return count;
            }
        }
        if (news.now == file_growth::state::whole) {
            if (!file_.is_open()) {
                give_up("neither the download nor the finished file can be opened");
            }
            check_whole_file(news.final_path);
            whole_path_ = news.final_path;
            at_end_ = true;
            return 0;
        }
        news = growth_->wait_for_change(news.changes, longest_quiet_wait);
    }
}

void growing_file_reader::read_to_end()
{
    std::vector<std::uint8_t> buffer(1 << 16);
    while (read(buffer.data(), buffer.size()) > 0) {
    }
}

void growing_file_reader::check_whole_file(const std::filesystem::path& final_path)
{
    shared_read_file whole;
    if (!whole.open(final_path)) {
        give_up("the finished file cannot be opened");
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    for (;;) {
        const auto got = whole.read_at(offset, buffer.data(), buffer.size());
        if (got < 0) {
            give_up("the finished file cannot be read");
        }
        if (got == 0) {
            break;
        }
        crc = add_to_crc(crc, buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
        if (offset > position_) {
            break;
        }
    }
    if (offset != position_ || crc != crc_) {
        give_up("the finished file is not the one that was read");
    }
}

}  // namespace audio
