// A stand-in for yt-dlp.exe in the Windows tests, which cannot use the real
// one. It speaks the part of yt-dlp's protocol the program relies on: it
// fills in the output, progress and print templates it is given, "downloads"
// a local media file into its working folder while printing progress lines,
// prints the finished file's line, or fails with an error line and an exit
// status. It records what it was started with, exactly as Windows hands the
// command line to a program.
//
// Environment:
//   CONVERTER_STANDIN_RECORD  file receiving the working folder and every
//                             argument, each ended by a NUL character (UTF-8)
//   CONVERTER_STANDIN_MEDIA   the file to "download"
//   CONVERTER_STANDIN_TITLE   the video's title
//   CONVERTER_STANDIN_EXIT    exit status; when not 0 nothing is downloaded
//   CONVERTER_STANDIN_ERROR   a line written to the error output before exiting

#include "wide_text.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using wide_text::json_string;
using wide_text::utf8;

std::wstring environment(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (auto at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The template of an option "--name [kind:]template", with the kind removed.
std::wstring option_value(const std::vector<std::wstring>& arguments, const wchar_t* name, const wchar_t* kind)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) {
            std::wstring value = arguments[i + 1];
            const std::wstring prefix = std::wstring(kind) + L":";
            if (value.rfind(prefix, 0) == 0) {
                value.erase(0, prefix.size());
            }
            return value;
        }
    }
    return {};
}

void print_line(const std::wstring& line)
{
    const auto text = utf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main()
{
    const auto arguments = wide_text::command_line_arguments();
    const auto cwd = std::filesystem::current_path();

    if (const auto record = environment(L"CONVERTER_STANDIN_RECORD"); !record.empty()) {
        std::ofstream out(std::filesystem::path(record), std::ios::binary);
        out << utf8(cwd.wstring()) << '\0';
        for (const auto& argument : arguments) {
            out << utf8(argument) << '\0';
        }
    }

    if (const auto status = environment(L"CONVERTER_STANDIN_EXIT"); !status.empty() && std::stoi(status) != 0) {
        if (const auto error = environment(L"CONVERTER_STANDIN_ERROR"); !error.empty()) {
            const auto text = utf8(error) + "\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        return std::stoi(status);
    }

    const std::filesystem::path media = environment(L"CONVERTER_STANDIN_MEDIA");
    const auto title = environment(L"CONVERTER_STANDIN_TITLE");
    std::wstring name = option_value(arguments, L"--output", L"");
    std::wstring safe_title = title;
    for (auto& c : safe_title) {
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
            c = L'_';
        }
    }
    replace_all(name, L"%(title)s", safe_title);
    replace_all(name, L"%(ext)s", media.extension().wstring().substr(1));
    const auto target = cwd / name;

    const auto progress = option_value(arguments, L"--progress-template", L"download");
    const auto total = std::filesystem::file_size(media);
    auto progress_line = [&](const wchar_t* status, std::uintmax_t done) {
        std::wstring line = progress;
        replace_all(line, L"%(progress.status)s", status);
        replace_all(line, L"%(progress.downloaded_bytes)s", std::to_wstring(done));
        replace_all(line, L"%(progress.total_bytes)s", std::to_wstring(total));
        print_line(line);
    };
    {
        std::ifstream in(media, std::ios::binary);
        std::ofstream out(target, std::ios::binary);
        std::vector<char> buffer(4096);
        std::uintmax_t done = 0;
        progress_line(L"downloading", 0);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            out.write(buffer.data(), in.gcount());
            done += static_cast<std::uintmax_t>(in.gcount());
            progress_line(L"downloading", done);
        }
        progress_line(L"finished", done);
    }

    // The JSON is plain ASCII: every other character is escaped.
    const auto json = "{\"filepath\": " + json_string(target.wstring()) + ", \"title\": " + json_string(title) +
                      ", \"uploader\": \"Stand-in\"}";
    std::wstring file_line = option_value(arguments, L"--print", L"after_move");
    replace_all(file_line, L"%(.{filepath,title,uploader})j", std::wstring(json.begin(), json.end()));
    print_line(file_line);
    return 0;
}
