#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ytdlp {

// What a "\r" that is not part of "\r\n" means in a child's output.
enum class lone_carriage_return {
    // A line end, as in progress output that rewrites its line.
    ends_line,
    // A terminal's overwrite inside a line: yt-dlp's error lines can hold one
    // ("ERROR: \r[download] Got error: ..."). The text on both sides is kept,
    // joined with one space.
    joins_text,
};

// Splits a child's output into lines as it arrives. "\n" and "\r\n" end a
// line, and so does a lone "\r" unless the buffer is made to join text at
// it; a line not yet ended is kept until the next chunk.
struct line_buffer {
    line_buffer() = default;
    explicit line_buffer(lone_carriage_return lone) : lone_cr(lone) {}

    lone_carriage_return lone_cr = lone_carriage_return::ends_line;
    std::string tail;
    bool after_cr = false;  // a "\r" was the last byte seen (with the spaces after it, when joining)
};

// The lines completed by `chunk`, without their line ends.
std::vector<std::string> take_lines(line_buffer& buffer, std::string_view chunk);

// The unfinished last line once the output has ended (empty when none).
std::string take_rest(line_buffer& buffer);

}  // namespace ytdlp
