// A stand-in for yt-dlp.exe in the Windows tests, which cannot use the real
// one. It speaks the part of yt-dlp's protocol the program relies on: it
// fills in the output, progress and print templates it is given, "downloads"
// a local media file into its working folder as yt-dlp does (into
// "<name>.part", announced at the before_dl print stage, renamed to its name
// when whole) while printing progress lines, prints the finished file's line, or fails with an error line and an exit
// status. Like yt-dlp it skips a live video when told "--match-filters
// !is_live", after its first print stage. It records what it was started
// with, exactly as Windows hands the command line to a program.
//
// Environment:
//   CONVERTER_STANDIN_RECORD  file receiving the working folder and every
//                             argument, each ended by a NUL character (UTF-8)
//   CONVERTER_STANDIN_MEDIA   the file to "download"
//   CONVERTER_STANDIN_TITLE   the video's title
//   CONVERTER_STANDIN_EXIT    exit status; when not 0 nothing is downloaded
//   CONVERTER_STANDIN_ERROR   a line written to the error output before exiting
//   CONVERTER_STANDIN_VERSION what "--version" answers (default: the FileVersion
//                             of its version resource, 2026.10.26 as built;
//                             the updater's tests give copies other versions
//                             by rewriting that text in the file)
//   CONVERTER_STANDIN_LIVE    the video's live status (default not_live)
//   CONVERTER_STANDIN_RATE    bytes a second it "downloads" at (default: at once)
//   CONVERTER_STANDIN_CHILD   file receiving the process id of a child it
//                             starts, as the inner process of a standalone
//                             yt-dlp.exe or its ffmpeg would be; it then waits
//                             for that child (two minutes) after its first
//                             print stage, like a download going on

#include "wide_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

// Every value of an option "--name [when:]template" whose "when" part is the
// one given ("" for options without one), with that part removed.
std::vector<std::wstring> option_values(const std::vector<std::wstring>& arguments, const wchar_t* name,
                                        const wchar_t* when)
{
    std::vector<std::wstring> values;
    const std::wstring prefix = std::wstring(when) + L":";
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != name) {
            continue;
        }
        std::wstring value = arguments[i + 1];
        if (*when == L'\0') {
            values.push_back(value);
        } else if (value.rfind(prefix, 0) == 0) {
            values.push_back(value.substr(prefix.size()));
        }
        ++i;
    }
    return values;
}

std::wstring option_value(const std::vector<std::wstring>& arguments, const wchar_t* name, const wchar_t* when)
{
    const auto values = option_values(arguments, name, when);
    return values.empty() ? std::wstring{} : values.front();
}

// The FileVersion text of this program's own version resource.
std::wstring own_file_version()
{
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> block(size);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion", reinterpret_cast<void**>(&value),
                        &length) ||
        value == nullptr) {
        return {};
    }
    return std::wstring(value, wcsnlen(value, length));
}

// Starts this program again as a child that only waits; returns its process
// handle, or null when that failed.
HANDLE start_waiting_child()
{
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring command_line = L"\"" + program + L"\" --standin-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &created)) {
        return nullptr;
    }
    CloseHandle(created.hThread);
    return created.hProcess;
}

// Replaces every "%(.{field,...})j" of a print template with the JSON given.
void replace_json_fields(std::wstring& text, const std::wstring& json)
{
    for (auto at = text.find(L"%(.{"); at != std::wstring::npos; at = text.find(L"%(.{", at + json.size())) {
        const auto end = text.find(L"})j", at);
        if (end == std::wstring::npos) {
            return;
        }
        text.replace(at, end + 3 - at, json);
    }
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

    if (arguments == std::vector<std::wstring>{L"--standin-child"}) {
        Sleep(120000);
        return 0;
    }

    if (std::find(arguments.begin(), arguments.end(), L"--version") != arguments.end()) {
        const auto version = environment(L"CONVERTER_STANDIN_VERSION");
        print_line(version.empty() ? own_file_version() : version);
        return 0;
    }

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
    replace_all(name, L"%(autonumber)s", L"00001");
    replace_all(name, L"%(ext)s", media.extension().wstring().substr(1));
    const auto target = cwd / name;

    HANDLE child = nullptr;
    if (const auto child_record = environment(L"CONVERTER_STANDIN_CHILD"); !child_record.empty()) {
        child = start_waiting_child();
        if (child == nullptr) {
            std::fputs("ERROR: the stand-in could not start its child\n", stderr);
            return 1;
        }
        std::ofstream(std::filesystem::path(child_record)) << GetProcessId(child);
    }

    // Before the download: what the video is, at the first print stage; a
    // live video is skipped after it when the filter says so.
    const auto live_status = environment(L"CONVERTER_STANDIN_LIVE");
    const auto print_stage = [&](const wchar_t* stage) {
        for (auto line : option_values(arguments, L"--print", stage)) {
            replace_all(line, L"%(live_status)s", live_status.empty() ? L"not_live" : live_status);
            print_line(line);
        }
    };
    print_stage(L"pre_process");
    if (child != nullptr) {
        WaitForSingleObject(child, INFINITE);
        CloseHandle(child);
    }
    const auto filters = option_values(arguments, L"--match-filters", L"");
    if (live_status == L"is_live" && std::find(filters.begin(), filters.end(), L"!is_live") != filters.end()) {
        return 0;
    }
    print_stage(L"video");
    if (live_status == L"is_live") {
        return 0;
    }

    const auto progress = option_value(arguments, L"--progress-template", L"download");
    const auto total = std::filesystem::file_size(media);
    auto progress_line = [&](const wchar_t* status, std::uintmax_t done) {
        std::wstring line = progress;
        replace_all(line, L"%(progress.status)s", status);
        replace_all(line, L"%(progress.downloaded_bytes)s", std::to_wstring(done));
        replace_all(line, L"%(progress.total_bytes)s", std::to_wstring(total));
        print_line(line);
    };
    // The JSON is plain ASCII: every other character is escaped.
    const auto details = [&](const char* path_field) {
        const auto json = std::string("{\"") + path_field + "\": " + json_string(target.wstring()) +
                          ", \"title\": " + json_string(title) + ", \"uploader\": \"Stand-in\"}";
        return std::wstring(json.begin(), json.end());
    };
    for (auto line : option_values(arguments, L"--print", L"before_dl")) {
        replace_json_fields(line, details("_filename"));
        print_line(line);
    }
    const auto rate_text = environment(L"CONVERTER_STANDIN_RATE");
    const double rate = rate_text.empty() ? 0 : std::stod(rate_text);
    auto part = target;
    part += L".part";
    {
        std::ifstream in(media, std::ios::binary);
        std::ofstream out(part, std::ios::binary);
        std::vector<char> buffer(64 * 1024);
        std::uintmax_t done = 0;
        const auto start = GetTickCount64();
        progress_line(L"downloading", 0);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            out.write(buffer.data(), in.gcount());
            out.flush();
            done += static_cast<std::uintmax_t>(in.gcount());
            progress_line(L"downloading", done);
            if (rate > 0) {
                // Paced against the start, so that slow writes are caught up.
                const auto due = start + static_cast<ULONGLONG>(static_cast<double>(done) * 1000 / rate);
                const auto now = GetTickCount64();
                if (due > now) {
                    Sleep(static_cast<DWORD>(due - now));
                }
            }
        }
        progress_line(L"finished", done);
    }
    // As yt-dlp does once the download is whole: the ".part" file, which
    // the program may be reading, renamed to the file's name.
    if (!MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::fputs("ERROR: the stand-in could not rename its download\n", stderr);
        return 1;
    }

    for (auto line : option_values(arguments, L"--print", L"after_move")) {
        replace_json_fields(line, details("filepath"));
        print_line(line);
    }
    return 0;
}
