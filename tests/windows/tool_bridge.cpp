// A Windows program that stands for a Linux command-line tool while the test
// suite runs under Wine: copied as ffmpeg.exe, ffprobe.exe or openssl.exe, it
// hands its arguments and working folder to scripts/windows/tool-bridge.py on
// 127.0.0.1 (port in CONVERTER_TOOL_BRIDGE_PORT), which runs the real tool on
// the Linux side. Its output comes back here as it is written, and its exit
// status becomes this program's, so the tests see an ordinary child process.
// (Wine starts Linux programs itself too, but without a process handle, so
// neither their exit status nor their end can be waited for.)
//
// Request: one line of JSON {"tool", "cwd", "args"}. Reply: frames of one
// byte ('o' output, 'e' error output, 'x' exit status), a 4-byte big-endian
// length and that many bytes.

#include <winsock2.h>

#include "wide_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using wide_text::json_string;

bool receive_all(SOCKET socket, char* data, std::size_t size)
{
    while (size > 0) {
        const int got = recv(socket, data, static_cast<int>(size), 0);
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void write_all(HANDLE handle, const std::string& data)
{
    std::size_t at = 0;
    while (at < data.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, data.data() + at, static_cast<DWORD>(data.size() - at), &written, nullptr)) {
            return;
        }
        at += written;
    }
}

int fail(const char* text)
{
    write_all(GetStdHandle(STD_ERROR_HANDLE), std::string("tool bridge: ") + text + "\n");
    return 127;
}

}  // namespace

int main()
{
    const auto arguments = wide_text::command_line_arguments();
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring tool = module;
    tool = tool.substr(tool.find_last_of(L"\\/") + 1);
    tool = tool.substr(0, tool.rfind(L'.'));
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);

    std::string request = "{\"tool\": " + json_string(tool) + ", \"cwd\": " + json_string(cwd) +
                          ", \"args\": [";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        request += (i > 0 ? ", " : "") + json_string(arguments[i]);
    }
    request += "]}\n";

    const char* port = std::getenv("CONVERTER_TOOL_BRIDGE_PORT");
    if (port == nullptr) {
        return fail("CONVERTER_TOOL_BRIDGE_PORT is not set");
    }
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);  // version 2.2
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(0x7f000001UL);  // 127.0.0.1
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail("cannot reach the bridge");
    }
    send(socket, request.data(), static_cast<int>(request.size()), 0);

    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    for (;;) {
        unsigned char head[5];
        if (!receive_all(socket, reinterpret_cast<char*>(head), sizeof head)) {
            return fail("the bridge went away");
        }
        const std::uint32_t length = (std::uint32_t{head[1]} << 24U) | (std::uint32_t{head[2]} << 16U) |
                                     (std::uint32_t{head[3]} << 8U) | std::uint32_t{head[4]};
        std::string data(length, '\0');
        if (!receive_all(socket, data.data(), data.size())) {
            return fail("the bridge went away");
        }
        if (head[0] == 'x') {
            return std::atoi(data.c_str());
        }
        write_all(head[0] == 'o' ? output : error, data);
    }
}
