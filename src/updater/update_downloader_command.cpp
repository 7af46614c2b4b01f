/*
 * Implements the command that installs, removes or reports on yt-dlp and Deno in a folder.
 * parse_downloader_command turns the arguments into a downloader_command or an error text,
 * stricter than Qt's parser about spelling. run_downloader_command takes the parsed command and
 * prints help, prints a version, removes the files, or builds an update_request, hands it to
 * update_ytdlp and turns the report into output and an exit status. It does not repeat the
 * parser's checks, so a command built by other means has to keep the same rules.
 */
#include "updater/update_downloader_command.hpp"

#include "files/leftovers.hpp"
#include "files/qstring_paths.hpp"
#include "updater/installed_versions.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <iostream>

namespace updater {

namespace {

// Goes through UTF-16 so that folder names outside ASCII do not depend on the local 8-bit
// encoding.
std::filesystem::path user_folder()
{
    return ytdlp::user_program_folder().toStdU16String();
}

}  // namespace

namespace {

// The command's options, as the parser knows them.
struct command_options {
    // The third argument, DIR or URL, is what makes an option expect a value; those without it are
    // plain switches. An option that gains a value has to be added to takes_value as well.
    QCommandLineOption dest{QStringLiteral("dest"), QString(), QStringLiteral("DIR")};
    QCommandLineOption ytdlp_release{QStringLiteral("ytdlp-release"), QString(), QStringLiteral("URL")};
    QCommandLineOption deno_release{QStringLiteral("deno-release"), QString(), QStringLiteral("URL")};
    QCommandLineOption if_stale{QStringLiteral("if-stale")};
    QCommandLineOption no_deno{QStringLiteral("no-deno")};
    QCommandLineOption remove{QStringLiteral("remove")};
    QCommandLineOption windows{QStringLiteral("windows")};
    QCommandLineOption show_version{QStringLiteral("show-version")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};

    // Serves both Qt's parser and first_unknown, so an option left out here is unknown to both.
    QList<QCommandLineOption> all() const
    {
        return {dest, ytdlp_release, deno_release, if_stale, no_deno, remove, windows, show_version, help};
    }
};

bool takes_value(const QString& argument)
{
    return argument == QLatin1String("--dest") || argument == QLatin1String("--ytdlp-release") ||
           argument == QLatin1String("--deno-release");
}

// The first argument that is none of the options as the command spells them
// (the parser would take more: "--dest=DIR", "-hh", "--"), so that an error
// names what the user typed; nothing when each is one.
std::optional<QString> first_unknown(const QStringList& arguments, const QList<QCommandLineOption>& options)
{
    // One-letter names get one dash and longer ones two, giving "-h" and "--help".
    QStringList spellings;
    for (const auto& option : options) {
        for (const auto& name : option.names()) {
            spellings << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        }
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        // The value is skipped without a look, so a folder may have a name that resembles an
        // option. If the value is missing, the loop simply ends and nothing is reported;
        // parse_error relies on that.
        if (takes_value(argument)) {
            ++i;
        } else if (!spellings.contains(argument)) {
            return argument;
        }
    }
    return std::nullopt;
}

// The error for a value the command cannot take, or nothing.
std::optional<std::string> value_error(const QCommandLineParser& parser, const command_options& options)
{
    // An empty value has to be caught here, since QDir takes an empty path as the current
    // directory.
    if (parser.isSet(options.dest) && parser.value(options.dest).isEmpty()) {
        return "--dest needs a folder";
    }
    for (const auto* option : {&options.ytdlp_release, &options.deno_release}) {
        // An option can be given more than once. Every value is checked, although command_from
        // later uses the last one.
        for (const auto& address : parser.values(*option)) {
            if (!address.startsWith(QLatin1String("https://"))) {
                return "--" + option->names().front().toStdString() + " needs an https:// address";
            }
        }
    }
    return std::nullopt;
}

// Why the parser refused the arguments, in the command's words.
std::string parse_error(const QStringList& arguments, const command_options& options)
{
    // An unknown argument comes first, because it can also be what made the parser fail.
    if (const auto unknown = first_unknown(arguments, options.all())) {
        return "unknown option " + unknown->toStdString();
    }
    // Else only a value is missing after the last option.
    return arguments.back() == QLatin1String("--dest") ? "--dest needs a folder"
                                                       : arguments.back().toStdString() + " needs an https:// address";
}

downloader_command command_from(const QCommandLineParser& parser, const command_options& options)
{
    downloader_command command;
    // A relative folder is resolved against the current directory: "--dest tools" run in /srv/app
    // means /srv/app/tools.
    command.folder = parser.isSet(options.dest) ? QDir(parser.value(options.dest)).absolutePath().toStdU16String()
                                                : user_folder();
    command.if_stale = parser.isSet(options.if_stale);
    command.deno = !parser.isSet(options.no_deno);
    command.remove = parser.isSet(options.remove);
    command.windows = parser.isSet(options.windows);
    command.show_version = parser.isSet(options.show_version);
    // An address that was not given comes out empty, which is how request_for knows to keep the
    // built-in one.
    command.ytdlp_release = parser.value(options.ytdlp_release);
    command.deno_release = parser.value(options.deno_release);
    command.help = parser.isSet(options.help);
    return command;
}

}  // namespace

// Checks in stages, and the first problem found is the one reported: spelling, then values, then
// the folder, then whether release addresses are allowed. On failure `error` is set and nothing is
// returned.
std::optional<downloader_command> parse_downloader_command(const QStringList& arguments, std::string& error)
{
    const command_options options;
    QCommandLineParser parser;
    parser.addOptions(options.all());
    // The program's name first, as the parser expects.
    const bool parsed = parser.parse(QStringList{QString()} + arguments);
    // Qt's parser accepts spellings this command does not, such as "--dest=DIR", so a successful
    // parse is not enough. An empty argument list passes these tests, which matters because
    // parse_error reads the last argument.
    if (!parsed || !parser.positionalArguments().isEmpty() || !parser.unknownOptionNames().isEmpty() ||
        first_unknown(arguments, options.all())) {
        error = parse_error(arguments, options);
        return std::nullopt;
    }
    if (const auto problem = value_error(parser, options)) {
        error = *problem;
        return std::nullopt;
    }
    auto command = command_from(parser, options);
    // Concerns the default folder: one given with --dest is already known not to be empty.
    if (command.folder.empty()) {
        error = "no folder: give one with --dest";
        return std::nullopt;
    }
    // On Linux, --windows together with an address passes. The same address without --windows is
    // refused, and on 64-bit x86 Windows it is refused even with it.
    if ((!command.ytdlp_release.isEmpty() || !command.deno_release.isEmpty()) &&
        (!command.windows || this_platform() == target_platform::windows_x86_64)) {
        error = "release addresses are built in; --ytdlp-release and --deno-release are for bundling the Windows "
                "programs (--windows) on another system only";
        return std::nullopt;
    }
    return command;
}

// Deletes the two programs and the updater's own files beside them, and returns the sentence for
// the user. The target decides the names, so yt-dlp.exe can be removed from a folder on Linux.
std::string remove_downloaded(const std::filesystem::path& folder, target_platform target)
{
    const auto ytdlp_name = ytdlp_program_name(target).toStdU16String();
    const auto deno_name = deno_program_name(target).toStdU16String();
    std::vector<std::string> removed;
    std::error_code error;
    for (const auto& name : {ytdlp_name, deno_name}) {
        // True when a file was really deleted; one that was not there gives false and stays out of
        // the sentence.
        if (std::filesystem::remove(folder / name, error)) {
            removed.push_back(QString::fromStdU16String(name).toStdString());
        }
    }
    // The updater's side files go without mention: Deno's hash file (for Windows
    // "deno.exe.sha256"), the two stamps and the lock.
    for (const auto& name : {deno_name + u".sha256", QString::fromLatin1(checked_stamp_name).toStdU16String(),
                             QString::fromLatin1(refused_stamp_name).toStdU16String(),
                             QString::fromLatin1(lock_name).toStdU16String()}) {
        std::filesystem::remove(folder / name, error);
    }
    // Working files of an update cut short (never those of one running).
    files::remove_leftovers(folder);
    // A folder given with --dest stays, even when it is now empty, unless it is the user folder
    // itself.
    if (folder == user_folder()) {
        // The folders were made for these files alone; anything else put
        // there keeps them.
        std::filesystem::remove(folder, error);
        // remove() does not delete a directory that still has something in it, so the inner folder
        // has to go before its parent.
        std::filesystem::remove(folder.parent_path(), error);
    }
    if (removed.empty()) {
        return "Nothing to remove in " + files::native_text(folder) + ".";
    }
    // One or two names are possible here, as the empty case has returned and two programs were
    // tried.
    return "Removed " + (removed.size() == 2 ? removed[0] + " and " + removed[1] : removed[0]) + " from " +
           files::native_text(folder) + ".";
}

namespace {

// Puts a release address of the command line into the request: the latest
// release's folder replaces the releases' address, any other folder is
// taken as one release's own.
void use_release_address(QString address, QString& releases, QString& folder)
{
    // Trailing slashes go first, or the comparison with "/latest/download" would fail. With R as
    // the releases' address, "R/latest/download/" sets releases to R, while
    // "R/download/2025.01.15" sets folder and leaves releases alone.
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

// Shows the folder this command would use, so a --dest given along with --help appears in the
// text.
int print_help(const downloader_command& command)
{
    std::cout << "Usage: corvelle-converter-update-downloader [--dest DIR] [--if-stale] [--no-deno] [--windows] "
                 "[--remove]\n"
                 "       [--windows --ytdlp-release URL --deno-release URL] [--show-version]\n"
              << "Puts the latest yt-dlp and Deno, checked against their releases, into "
              << files::native_text(command.folder)
              << "\n(or DIR); --remove takes them out again; --show-version prints the version of the yt-dlp\n"
                 "there (of yt-dlp.exe from its version resource with --windows).\n";
    return 0;
}

int show_version(const downloader_command& command, target_platform target)
{
    const auto program = command.folder / ytdlp_program_name(target).toStdU16String();
    // The time limit applies to a yt-dlp that has to be run; for a Windows target the version is
    // read from the file.
    const auto version = version_of(program, target, std::chrono::seconds(30));
    if (!version) {
        std::cerr << "No version could be read from " << files::native_text(program) << "." << std::endl;
        return 1;
    }
    std::cout << ytdlp::to_string(*version) << std::endl;
    return 0;
}

// Starts from the built-in sites and replaces parts of the request's own copy, so `sites` itself
// is not changed.
update_request request_for(const downloader_command& command, const release_sites& sites, target_platform target)
{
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
    // With --windows this machine's folders are not added, because the yt-dlp copies used here say
    // nothing about a bundle for another system.
    if (!command.windows) {
        // A release must be newer than every yt-dlp the program would choose.
        request.compared_folders =
            ytdlp::search_folders(QCoreApplication::applicationDirPath(), ytdlp::user_program_folder());
    }
    return request;
}

// What the update came to, on standard output or error; the exit status.
int tell(const update_report& result)
{
    // Success goes to standard output with status 0, and a failure of the update itself to
    // standard error with status 1.
    switch (result.outcome) {
    case update_outcome::installed:
    case update_outcome::current:
    case update_outcome::not_due:
        std::cout << result.reason << "." << std::endl;
        // A problem with Deno alone still gives status 1, after the good news about yt-dlp has
        // been printed.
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
        // Status 0 although nothing was installed, so a script that calls this does not stop
        // because a host is down.
        return 0;
    // A busy updater counts as a failure here, as does a release that did not pass its checks.
    case update_outcome::busy:
    case update_outcome::check_failed:
    case update_outcome::cancelled:
    case update_outcome::still_running:
        break;
    }
    std::cerr << "yt-dlp was not updated: " << result.reason << "." << std::endl;
    return 1;
}

}  // namespace

int run_downloader_command(const downloader_command& command, const release_sites& sites)
{
    // The target follows --windows for every action, so "--remove --windows" deletes yt-dlp.exe
    // and deno.exe, not this system's programs.
    const auto target = command.windows ? target_platform::windows_x86_64 : this_platform();
    // The first action that is set wins: "--show-version --remove" prints the version and removes
    // nothing. Without any of the three, the update runs.
    if (command.help) {
        return print_help(command);
    }
    if (command.show_version) {
        return show_version(command, target);
    }
    if (command.remove) {
        std::cout << remove_downloaded(command.folder, target) << std::endl;
        return 0;
    }
    return tell(update_ytdlp(request_for(command, sites, target)));
}

}  // namespace updater
