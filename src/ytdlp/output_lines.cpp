#include "ytdlp/output_lines.hpp"

#include <utility>

namespace ytdlp {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Ends the text before a lone "\r" with one space (none when there is no
// text), where the text after it, from its first byte that is not blank, is
// to follow.
void join_after_cr(std::string& tail)
{
    while (!tail.empty() && is_blank(tail.back())) {
        tail.pop_back();
    }
    if (!tail.empty()) {
        tail.push_back(' ');
    }
}

}  // namespace

std::vector<std::string> take_lines(line_buffer& buffer, std::string_view chunk)
{
    const bool joins = buffer.lone_cr == lone_carriage_return::joins_text;
    std::vector<std::string> lines;
    for (const char c : chunk) {
        const bool after_cr = std::exchange(buffer.after_cr, false);
        if (c == '\n') {
            if (!after_cr || joins) {  // unless the "\r" of "\r\n" has ended the line
                lines.push_back(std::exchange(buffer.tail, {}));
            }
        } else if (c == '\r') {
            if (!joins) {
                lines.push_back(std::exchange(buffer.tail, {}));
            }
            buffer.after_cr = true;
        } else if (after_cr && joins && is_blank(c)) {
            buffer.after_cr = true;  // the blanks around a lone "\r" become one space
        } else {
            if (after_cr && joins) {
                join_after_cr(buffer.tail);
            }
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

}  // namespace ytdlp
