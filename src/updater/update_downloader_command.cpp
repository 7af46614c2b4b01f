#include "updater/update_downloader_command.hpp"

#include "files/leftovers.hpp"
#include "release_checks/release_check.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QCoreApplication>
#include <QDir>

#include <iostream>

namespace updater {

namespace {

std::filesystem::path user_folder()
{
    return ytdlp::user_program_folder().toStdU16String();
}

std::string native(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string())).toStdString();
}

}  // namespace

std::optional<downloader_command> parse_downloader_command(const QStringList& arguments, std::string& error)
{
    downloader_command command;
    command.folder = user_folder();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == QLatin1String("--dest")) {
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty()) {
                error = "--dest needs a folder";
                return std::nullopt;
            }
            command.folder = QDir(arguments[++i]).absolutePath().toStdU16String();
        } else if (argument == QLatin1String("--ytdlp-release") || argument == QLatin1String("--deno-release")) {
            if (i + 1 == arguments.size() || !arguments[i + 1].startsWith(QLatin1String("https://"))) {
                error = argument.toStdString() + " needs an https:// address";
                return std::nullopt;
            }
            (argument == QLatin1String("--ytdlp-release") ? command.ytdlp_release : command.deno_release) =
                arguments[++i];
        } else if (argument == QLatin1String("--if-stale")) {
            command.if_stale = true;
        } else if (argument == QLatin1String("--no-deno")) {
            command.deno = false;
        } else if (argument == QLatin1String("--remove")) {
            command.remove = true;
        } else if (argument == QLatin1String("--windows")) {
            command.windows = true;
        } else if (argument == QLatin1String("--show-version")) {
            command.show_version = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            command.help = true;
        } else {
            error = "unknown option " + argument.toStdString();
            return std::nullopt;
        }
    }
    if (command.folder.empty()) {
        error = "no folder: give one with --dest";
        return std::nullopt;
    }
    if ((!command.ytdlp_release.isEmpty() || !command.deno_release.isEmpty()) &&
        (!command.windows || this_platform() == target_platform::windows_x86_64)) {
        error = "release addresses are built in; --ytdlp-release and --deno-release are for bundling the Windows "
                "programs (--windows) on another system only";
        return std::nullopt;
    }
    return command;
}

std::string remove_downloaded(const std::filesystem::path& folder, target_platform target)
{
    const auto ytdlp_name = ytdlp_program_name(target).toStdU16String();
    const auto deno_name = deno_program_name(target).toStdU16String();
    std::vector<std::string> removed;
    std::error_code error;
    for (const auto& name : {ytdlp_name, deno_name}) {
        if (std::filesystem::remove(folder / name, error)) {
            removed.push_back(QString::fromStdU16String(name).toStdString());
        }
    }
    for (const auto& name : {deno_name + u".sha256", QString::fromLatin1(checked_stamp_name).toStdU16String(),
                                      QString::fromLatin1(lock_name).toStdU16String()}) {
        std::filesystem::remove(folder / name, error);
    }
    // Working files of an update cut short (never those of one running).
    files::remove_leftovers(folder);
    if (folder == user_folder()) {
        // The folders were made for these files alone; anything else put
        // there keeps them.
        std::filesystem::remove(folder, error);
        std::filesystem::remove(folder.parent_path(), error);
    }
    if (removed.empty()) {
        return "Nothing to remove in " + native(folder) + ".";
    }
    return "Removed " + (removed.size() == 2 ? removed[0] + " and " + removed[1] : removed[0]) + " from " +
           native(folder) + ".";
}

namespace {

// Puts a release address of the command line into the request: the latest
// release's folder replaces the releases' address, any other folder is
// taken as one release's own.
void use_release_address(QString address, QString& releases, QString& folder)
{
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    const QLatin1String latest("/latest/download");
    if (address.endsWith(latest)) {
        releases = address.chopped(latest.size());
    } else {
        folder = address;
    }
}

}  // namespace

int run_downloader_command(const downloader_command& command, const release_sites& sites)
{
    const auto target = command.windows ? target_platform::windows_x86_64 : this_platform();
    if (command.help) {
        std::cout << "Usage: corvelle-converter-update-downloader [--dest DIR] [--if-stale] [--no-deno] [--windows] "
                     "[--remove]\n"
                     "       [--windows --ytdlp-release URL --deno-release URL] [--show-version]\n"
                  << "Puts the latest yt-dlp and Deno, checked against their releases, into " << native(command.folder)
                  << "\n(or DIR); --remove takes them out again; --show-version prints the version of the yt-dlp\n"
                     "there (of yt-dlp.exe from its version resource with --windows).\n";
        return 0;
    }
    if (command.show_version) {
        const auto program = command.folder / ytdlp_program_name(target).toStdU16String();
        std::optional<ytdlp::ytdlp_version> version;
        if (target == target_platform::windows_x86_64) {
            version = release_checks::pe_file_version(program);
        } else if (const auto answers = ytdlp::ask_versions({QString::fromStdU16String(program.u16string())},
                                                            std::chrono::seconds(30))
                                            .answered;
                   !answers.empty()) {
            version = answers.front().version;
        }
        if (!version) {
            std::cerr << "No version could be read from " << native(program) << "." << std::endl;
            return 1;
        }
        std::cout << ytdlp::to_string(*version) << std::endl;
        return 0;
    }
    if (command.remove) {
        std::cout << remove_downloaded(command.folder, target) << std::endl;
        return 0;
    }
    update_request request;
    request.sites = sites;
    request.folder = command.folder;
    request.target = target;
    request.deno = command.deno;
    request.if_stale = command.if_stale;
    if (!command.ytdlp_release.isEmpty()) {
        use_release_address(command.ytdlp_release, request.sites.ytdlp_releases, request.ytdlp_folder);
    }
    if (!command.deno_release.isEmpty()) {
        use_release_address(command.deno_release, request.sites.deno_releases, request.deno_folder);
    }
    if (!command.windows) {
        // A release must be newer than every yt-dlp the program would choose.
        request.compared_folders =
            ytdlp::search_folders(QCoreApplication::applicationDirPath(), ytdlp::user_program_folder());
    }
    const auto result = update_ytdlp(request);
    switch (result.outcome) {
    case update_outcome::installed:
    case update_outcome::current:
    case update_outcome::not_due:
        std::cout << result.reason << "." << std::endl;
        if (!result.deno_problem.empty()) {
            std::cerr << result.deno_problem
                      << " YouTube may need a JavaScript runtime (Deno, or Node.js 22 or newer)." << std::endl;
            return 1;
        }
        return 0;
    case update_outcome::unreachable:
    case update_outcome::host_answer:
        // The program keeps using the yt-dlp it finds.
        std::cout << "yt-dlp was not updated: " << result.reason << "." << std::endl;
        return 0;
    case update_outcome::busy:
    case update_outcome::check_failed:
    case update_outcome::cancelled:
    case update_outcome::still_running:
        break;
    }
    std::cerr << "yt-dlp was not updated: " << result.reason << "." << std::endl;
    return 1;
}

}  // namespace updater
