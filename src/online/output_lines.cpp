/*
 * Cuts arriving chunks into lines, carrying the unfinished line over in the caller's buffer;
 * take_rest follows the last chunk.
 */
#include "online/output_lines.hpp"

#include <utility>

namespace online {

std::vector<std::string> take_lines(line_buffer& buffer, std::string_view chunk)
{
    std::vector<std::string> lines;
    for (const char c : chunk) {
        // For "a\r" then "\nb", the "\r" already ended "a", so this "\n" adds no empty line.
        const bool second_half_of_crlf = buffer.after_cr && c == '\n';
        buffer.after_cr = c == '\r';
        if (second_half_of_crlf) {
            continue;
        }
        if (c == '\n' || c == '\r') {
            lines.push_back(std::exchange(buffer.tail, {}));
        } else {
            buffer.tail.push_back(c);
        }
    }
    return lines;
}

std::string take_rest(line_buffer& buffer)
{
    buffer.after_cr = false;
    return std::exchange(buffer.tail, {});
}

}  // namespace online
