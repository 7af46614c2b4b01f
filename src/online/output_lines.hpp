#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace online {

// Splits a child's output into lines as it arrives. "\n", "\r" and "\r\n" all
// end a line; a line not yet ended is kept until the next chunk.
struct line_buffer {
    std::string tail;
    bool after_cr = false;  // the last byte seen was "\r"
};

// The lines completed by `chunk`, without their line ends.
std::vector<std::string> take_lines(line_buffer& buffer, std::string_view chunk);

// The unfinished last line once the output has ended (empty when none).
std::string take_rest(line_buffer& buffer);

}  // namespace online
