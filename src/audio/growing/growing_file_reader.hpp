#pragma once

#include "audio/growing/file_growth.hpp"
#include "audio/growing/shared_read_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace audio {

// Reads a file from its beginning while another program still writes it:
// a read waits for bytes that are not there yet, and the file's end is
// reached only once the writer has finished and the file it reported as
// whole holds exactly the bytes that were read (same size, same CRC). A
// download that was started again, rewritten by a fix-up, or replaced by
// another file therefore never reaches a clean end.
class growing_file_reader {
public:
    growing_file_reader(std::filesystem::path path, std::shared_ptr<const file_growth> growth);

    // Up to `size` bytes at the reading position; 0 at the verified end.
    // Throws std::runtime_error when the file cannot be trusted any more
    // (abandoned, not what the writer finished, unreadable), and again on
    // every later call: a failed read never turns into an end.
    std::size_t read(std::uint8_t* buffer, std::size_t size);

    // Reads the rest of the file, to its verified end (see read()).
    void read_to_end();

    // A check of the whole file, run once at the first read after the writer
    // has finished writing it (or reported its end), with the file's path.
    // When it throws, reading is given up with its message: a reading the
    // finished file would reject is not read on to its end.
    using whole_file_check = std::function<void(const std::filesystem::path&)>;
    void check_once_written(whole_file_check check) { check_ = std::move(check); }

    std::uint64_t position() const { return position_; }
    // Where the writer finished the file; empty until its verified end.
    const std::filesystem::path& whole_path() const { return whole_path_; }

private:
    bool try_open();
    void check_whole_file(const std::filesystem::path& final_path);
    void run_check_once(const file_growth::news& news);
    [[noreturn]] void give_up(const std::string& why);

    std::filesystem::path path_;
    std::shared_ptr<const file_growth> growth_;
    shared_read_file file_;
    std::uint64_t position_ = 0;
    std::uint32_t crc_ = 0;  // of the bytes read so far
    bool at_end_ = false;
    std::filesystem::path whole_path_;
    std::string failure_;  // why reading was given up; empty while it goes on
    whole_file_check check_;  // emptied once it has run
};

}  // namespace audio
