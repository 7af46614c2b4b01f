// The updater of the user's yt-dlp against an HTTPS server on 127.0.0.1 laid
// out as the release host (release_host.py), with releases signed by a key
// made here: what is put in place, what is refused, and that nothing of a
// refused release is left behind or made executable while the previous
// yt-dlp keeps working. On Windows (under Wine) the release's yt-dlp.exe is
// the suite's stand-in with the release's version in its version resource,
// and gpg, openssl and Python are the Linux ones, reached through the tool
// bridge.

#include "files/owner_lock.hpp"
#include "updater/update_downloader_command.hpp"
#include "updater/failure_advice.hpp"
#include "network/bounded_fetch.hpp"
#include "updater/put_in_place.hpp"
#include "updater/ytdlp_updater.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using updater::update_outcome;
using ytdlp::ytdlp_version;
using namespace std::chrono_literals;

QString qt(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

void run(const QString& program, const QStringList& arguments, const fs::path& folder = {})
{
    QProcess process;
    if (!folder.empty()) {
        process.setWorkingDirectory(qt(folder));
    }
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const updater::target_platform platform = updater::this_platform();
const std::string ytdlp_name = updater::ytdlp_program_name(platform).toStdString();
const std::string ytdlp_asset = updater::ytdlp_asset_name(platform).toStdString();
const std::string deno_name = updater::deno_program_name(platform).toStdString();
const std::string deno_asset = updater::deno_asset_name(platform).toStdString();

// A yt-dlp that answers --version with `version` (ten characters at most):
// a shell script, or on Windows the stand-in yt-dlp.exe with `version` in
// place of its own in its version resource.
std::string stand_in(const std::string& version)
{
#ifdef _WIN32
    const auto utf16 = [](const std::string& ascii) {
        std::string bytes;
        for (const char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    const auto built = utf16("2026.10.26");
    auto wanted = utf16(version);
    wanted.resize(built.size(), '\0');
    auto program = read_file(STANDIN_PROGRAM);
    for (auto at = program.find(built); at != std::string::npos; at = program.find(built, at + built.size())) {
        program.replace(at, built.size(), wanted);
    }
    return program;
#else
    return "#!/bin/sh\necho '" + version + "'\n";
#endif
}

void write_program(const fs::path& path, const std::string& version)
{
    write_file(path, stand_in(version));
    fs::permissions(path, fs::perms::owner_all);
}

bool is_executable(const fs::path& path)
{
#ifdef _WIN32
    return path.extension() == ".exe";
#else
    return (fs::status(path).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
           fs::perms::none;
#endif
}

std::string sha256_of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// SHA2-256SUMS of the files named, as the release host lists them.
void write_sums(const fs::path& folder, const std::vector<std::string>& names)
{
    std::string sums;
    for (const auto& name : names) {
        const auto bytes = read_file(folder / name);
        sums += QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString() +
                "  " + name + "\n";
    }
    write_file(folder / "SHA2-256SUMS", sums);
}

bool same_path(const QString& a, const fs::path& b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(qt(b)));
}

// One release site: a yt-dlp release and a Deno release, as the host lays
// them out, changed afterwards as a case needs.
struct release_files {
    std::string tag;
    std::string program_prints;  // what the release's yt-dlp program says
};

// The release host, its certificate and the keys, made once for every test.
class ReleaseHost : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work = new QTemporaryDir;
        const fs::path root = work->path().toStdString();
        for (const char* home : {"gnupg", "foreign-gnupg"}) {
            fs::create_directories(root / home);
            fs::permissions(root / home, fs::perms::owner_all);
            run(QStringLiteral("gpg"), gpg(home) << QStringLiteral("--quick-gen-key")
                                                 << QStringLiteral("Release Test <release@test.invalid>")
                                                 << QStringLiteral("rsa2048") << QStringLiteral("sign")
                                                 << QStringLiteral("never"));
        }
        run(QStringLiteral("gpg"), gpg("gnupg") << QStringLiteral("--armor") << QStringLiteral("--output")
                                                << qt(root / "release-key.asc") << QStringLiteral("--export"));
        run(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
             QStringLiteral("-keyout"), qt(root / "host.key"), QStringLiteral("-out"), qt(root / "host.crt")});
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(qt(root / "host.crt")));
        QSslConfiguration::setDefaultConfiguration(tls);

        server = new QProcess;
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("python3"), {QStringLiteral(TEST_SOURCE_DIR "/updater/release_host.py"),
                                                  qt(root / "site"), qt(root / "host.crt"), qt(root / "host.key")});
        fs::create_directories(root / "site");
        ASSERT_TRUE(server->waitForReadyRead(30000)) << "the release host did not start";
        port = server->readLine().trimmed().toInt();
    }

    static void TearDownTestSuite()
    {
        server->kill();
        server->waitForFinished();
        delete server;
        QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), work->filePath("gnupg"),
                                                      QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
        QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), work->filePath("foreign-gnupg"),
                                                      QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
        delete work;
    }

    static QStringList gpg(const char* home)
    {
        return {QStringLiteral("--homedir"), work->filePath(QString::fromLatin1(home)), QStringLiteral("--batch"),
                QStringLiteral("--quiet"), QStringLiteral("--yes"), QStringLiteral("--passphrase"), QString()};
    }

    static fs::path root() { return work->path().toStdString(); }

    // A signed release at /<site>/yt-dlp and a Deno release at /<site>/deno.
    static fs::path make_site(const std::string& site, const release_files& release)
    {
        const auto ytdlp = root() / "site" / site / "yt-dlp";
        const auto folder = ytdlp / "download" / release.tag;
        write_file(ytdlp / "latest-tag", release.tag);
        // This platform's program, and another platform's beside it.
        const std::string other_asset = ytdlp_asset == "yt-dlp.exe" ? "yt-dlp_linux" : "yt-dlp.exe";
        write_file(folder / ytdlp_asset, stand_in(release.program_prints));
        write_file(folder / other_asset, "not this platform's");
        sign_release(folder, {ytdlp_asset, other_asset});

        const auto deno = root() / "site" / site / "deno";
        const auto deno_folder = deno / "download" / "v9.9.9";
        write_file(deno / "latest-tag", "v9.9.9");
        write_program(deno_folder / "unpacked" / deno_name, "deno 9.9.9");
        run(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"),
                                        QString::fromStdString("../" + deno_asset), QString::fromStdString(deno_name)},
            deno_folder / "unpacked");
        write_sums(deno_folder, {deno_asset});
        fs::rename(deno_folder / "SHA2-256SUMS", deno_folder / (deno_asset + ".sha256sum"));
        return folder;
    }

    // SHA2-256SUMS of the files named in the release folder, signed with the
    // release key.
    static void sign_release(const fs::path& folder, const std::vector<std::string>& names)
    {
        write_sums(folder, names);
        fs::remove(folder / "SHA2-256SUMS.sig");
        run(QStringLiteral("gpg"), gpg("gnupg") << QStringLiteral("--detach-sign") << QStringLiteral("--output")
                                                << qt(folder / "SHA2-256SUMS.sig") << qt(folder / "SHA2-256SUMS"));
    }

    static QString base(const std::string& site, const char* program)
    {
        return QStringLiteral("https://127.0.0.1:%1/%2/%3").arg(port).arg(QString::fromStdString(site), QString::fromLatin1(program));
    }

    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        bin = fs::path(home->path().toStdString()) / "bin";
        system = fs::path(home->path().toStdString()) / "system";
        write_program(system / ytdlp_name, "2026.01.01");
        network::allow_fetches();
    }

    // An update of `bin` from `site`, with short limits, beating the
    // "system" yt-dlp 2026.01.01.
    updater::update_request request_for(const std::string& site) const
    {
        updater::update_request request;
        QFile key(qt(root() / "release-key.asc"));
        EXPECT_TRUE(key.open(QIODevice::ReadOnly));
        // The Deno make_site serves is the one taken.
        const auto deno_hash = sha256_of(stand_in("deno 9.9.9"));
        request.sites = {base(site, "yt-dlp"), base(site, "deno"), key.readAll(),
                         {QStringLiteral("9.9.9"), deno_hash, deno_hash, deno_hash}};
        request.folder = bin;
        request.compared_folders = {qt(system)};
        request.target = platform;
        for (auto* limits : {&request.limits.sums, &request.limits.signature, &request.limits.program,
                             &request.limits.deno_zip}) {
            limits->transfer_time = 20s;
            limits->stall_time = 1s;
        }
        request.limits.program.max_bytes = static_cast<qint64>(stand_in("2026.10.26").size()) + 64 * 1024;
        request.log = [](const std::string& line) { std::cout << "  " << line << "\n"; };
        return request;
    }

    // What the folder holds after a release was installed.
    static std::vector<std::string> installed_files()
    {
        std::vector<std::string> names{deno_name, ytdlp_name};
        std::sort(names.begin(), names.end());
        return names;
    }

    // What the program would run now.
    ytdlp::ytdlp_setup chosen() const
    {
        return ytdlp::choose_ytdlp({qt(bin), qt(system)}, 10s);
    }

    // Everything in `bin` but the updater's own stamp and lock.
    std::vector<std::string> left_in_bin() const
    {
        std::vector<std::string> names;
        if (fs::exists(bin)) {
            for (const auto& entry : fs::directory_iterator(bin)) {
                const auto name = entry.path().filename().string();
                if (name != updater::checked_stamp_name && name != updater::refused_stamp_name &&
                    name != updater::lock_name) {
                    names.push_back(name);
                }
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline QTemporaryDir* work = nullptr;
    static inline QProcess* server = nullptr;
    static inline int port = 0;
    std::unique_ptr<QTemporaryDir> home;
    fs::path bin;
    fs::path system;
};

// The fixture's helpers for the case tables outside it.
struct ReleaseHostAccess : ReleaseHost {
    using ReleaseHost::gpg;
    using ReleaseHost::sign_release;
};

TEST_F(ReleaseHost, AGoodReleaseIsInstalledWithDenoAndChosenNext)
{
    make_site("good", {"2026.10.26", "2026.10.26"});
    const auto result = updater::update_ytdlp(request_for("good"));
    EXPECT_EQ(result.outcome, update_outcome::installed) << result.reason;
    EXPECT_EQ(result.version, (ytdlp_version{2026, 10, 26}));
    const auto setup = chosen();
    EXPECT_TRUE(same_path(setup.program, bin / ytdlp_name)) << "the next job runs the fetched yt-dlp";
    EXPECT_EQ(setup.version, (ytdlp_version{2026, 10, 26}));
    EXPECT_TRUE(is_executable(bin / deno_name));
    EXPECT_EQ(left_in_bin(), installed_files());

    // Checked within the day: the next start asks nothing.
    auto again = request_for("good");
    again.if_stale = true;
    EXPECT_EQ(updater::update_ytdlp(again).outcome, update_outcome::not_due);
    // Asked again, the same release is current and Deno is not fetched anew.
    const auto deno_before = fs::last_write_time(bin / deno_name);
    EXPECT_EQ(updater::update_ytdlp(request_for("good")).outcome, update_outcome::current);
    EXPECT_EQ(fs::last_write_time(bin / deno_name), deno_before);
}

// Every release here is refused, or not needed, and the yt-dlp the program
// had keeps being used; nothing of the release is left in the folder.
struct RefusedCase {
    const char* site;
    release_files release;
    std::function<void(const fs::path& release_folder, const fs::path& site_folder)> change;
    update_outcome expected;
};

void PrintTo(const RefusedCase& refused, std::ostream* out)
{
    *out << refused.site;
}

class RefusedRelease : public ReleaseHost, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRelease, LeavesThePreviousYtdlp)
{
    const auto& c = GetParam();
    const auto folder = make_site(c.site, c.release);
    if (c.change) {
        c.change(folder, root() / "site" / c.site);
    }
    const auto result = updater::update_ytdlp(request_for(c.site));
    EXPECT_EQ(result.outcome, c.expected) << result.reason;
    EXPECT_FALSE(result.reason.empty());
    EXPECT_TRUE(same_path(chosen().program, system / ytdlp_name)) << "the previous yt-dlp is still the one used";
    // A release no newer than the copy found still brings Deno for it.
    const auto expected_left = c.expected == update_outcome::current
                                   ? std::vector<std::string>{deno_name}
                                   : std::vector<std::string>{};
    EXPECT_EQ(left_in_bin(), expected_left) << "nothing of a refused release is left";
}

void sign_with_foreign_key(const fs::path& folder, const fs::path&)
{
    fs::remove(folder / "SHA2-256SUMS.sig");
    run(QStringLiteral("gpg"), ReleaseHostAccess::gpg("foreign-gnupg")
                                   << QStringLiteral("--detach-sign") << QStringLiteral("--output")
                                   << qt(folder / "SHA2-256SUMS.sig") << qt(folder / "SHA2-256SUMS"));
}

const RefusedCase refused_cases[] = {
    {"changed-file", {"2026.10.26", "2026.10.26"},
     [](const fs::path& folder, const fs::path&) {
         std::ofstream(folder / ytdlp_asset, std::ios::binary | std::ios::app) << "\n# changed\n";
     },
     update_outcome::check_failed},
    {"changed-sums", {"2026.10.26", "2026.10.26"},
     [](const fs::path& folder, const fs::path&) {
         std::ofstream(folder / "SHA2-256SUMS", std::ios::app) << "0000  extra\n";
     },
     update_outcome::check_failed},
    {"foreign-signature", {"2026.10.26", "2026.10.26"}, sign_with_foreign_key, update_outcome::check_failed},
    {"no-signature", {"2026.10.26", "2026.10.26"},
     [](const fs::path& folder, const fs::path&) { fs::remove(folder / "SHA2-256SUMS.sig"); },
     update_outcome::check_failed},
    {"garbage-signature", {"2026.10.26", "2026.10.26"},
     [](const fs::path& folder, const fs::path&) { write_file(folder / "SHA2-256SUMS.sig", "not a signature"); },
     update_outcome::check_failed},
    {"older", {"2025.12.01", "2025.12.01"}, nullptr, update_outcome::current},
    {"equal", {"2026.01.01", "2026.01.01"}, nullptr, update_outcome::current},
    {"older-under-newer-tag", {"2026.10.26", "2025.12.01"}, nullptr, update_outcome::check_failed},
    {"no-version", {"2026.10.26", "no version"}, nullptr, update_outcome::check_failed},
    {"redirect-to-http", {"2026.10.26", "2026.10.26"},
     [](const fs::path&, const fs::path& site) { write_file(site / "redirect-to-http", ""); },
     update_outcome::check_failed},
    {"oversized", {"2026.10.26", "2026.10.26"},
     [](const fs::path& folder, const fs::path&) {
         std::ofstream(folder / ytdlp_asset, std::ios::binary | std::ios::app) << std::string(100 * 1024, '#') << "\n";
         ReleaseHostAccess::sign_release(folder, {ytdlp_asset});
     },
     update_outcome::check_failed},
    {"stalls", {"2026.10.26", "2026.10.26"},
     [](const fs::path&, const fs::path& site) { write_file(site / "stall", ""); }, update_outcome::unreachable},
    {"missing", {"2026.10.26", "2026.10.26"},
     [](const fs::path&, const fs::path& site) { fs::remove(site / "yt-dlp" / "latest-tag"); },
     update_outcome::host_answer},
};

// A case's name as gtest takes it: letters, digits and underscores.
std::string case_name(const char* site)
{
    std::string name = site;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Updater, RefusedRelease, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& c) { return case_name(c.param.site); });

// The one fetcher with limits, against the same host: what it refuses and
// how it ends.
struct FetchCase {
    const char* name;
    const char* path;      // below the site "fetch"
    const char* marker;    // a file that changes how the host answers, or null
    bool over_http;
    bool cancel;           // cancel_all_fetches() while it waits
    network::fetch_failure expected;
};

void PrintTo(const FetchCase& fetch, std::ostream* out)
{
    *out << fetch.name;
}

class BoundedFetch : public ReleaseHost, public testing::WithParamInterface<FetchCase> {
protected:
    void TearDown() override { network::allow_fetches(); }
};

TEST_P(BoundedFetch, EndsAsItsLimitsSay)
{
    const auto& c = GetParam();
    const auto site = root() / "site" / "fetch";
    fs::remove_all(site);
    write_file(site / "small", "small");
    write_file(site / "large", std::string(2048, 'x'));
    write_file(site / "tool" / "latest-tag", "v1");
    write_file(site / "tool" / "download" / "v1" / "small", "small");
    if (c.marker) {
        write_file(site / c.marker, "");
    }
    auto url = base("fetch", c.path);
    if (c.over_http) {
        url.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    }
    const network::fetch_limits limits{1024, c.cancel ? 1h : 20s, c.cancel ? 1h : 1s};
    auto fetched = std::async(std::launch::async, [url, limits] {
        QByteArray body;
        const auto result = network::fetch_to_memory(QUrl(url), limits, body);
        return std::pair(result, body);
    });
    if (c.cancel) {
        std::this_thread::sleep_for(300ms);
        network::cancel_all_fetches();
    }
    const auto [result, body] = fetched.get();
    EXPECT_EQ(result.failure, c.expected);
    if (c.expected == network::fetch_failure::none) {
        EXPECT_EQ(body, "small");
    }
}

const FetchCase fetch_cases[] = {
    {"whole", "small", nullptr, false, false, network::fetch_failure::none},
    {"redirected", "tool/latest/download/small", nullptr, false, false, network::fetch_failure::none},
    {"not_https", "small", nullptr, true, false, network::fetch_failure::not_https},
    {"redirected_to_http", "tool/latest/download/small", "redirect-to-http", false, false,
     network::fetch_failure::redirect_refused},
    {"oversized", "large", nullptr, false, false, network::fetch_failure::too_large},
    {"missing", "absent", nullptr, false, false, network::fetch_failure::error_status},
    {"stalled", "small", "stall", false, false, network::fetch_failure::stalled},
    {"cancelled", "small", "stall", false, true, network::fetch_failure::cancelled},
};

INSTANTIATE_TEST_SUITE_P(Network, BoundedFetch, testing::ValuesIn(fetch_cases),
                         [](const testing::TestParamInfo<FetchCase>& c) { return std::string(c.param.name); });

TEST_F(ReleaseHost, NoConnectionIsToldAsSuch)
{
    auto request = request_for("nowhere");
    // A port nobody listens on: the connection is refused.
    request.sites.ytdlp_releases = QStringLiteral("https://127.0.0.1:1/yt-dlp");
    const auto result = updater::update_ytdlp(request);
    EXPECT_EQ(result.outcome, update_outcome::unreachable) << result.reason;
    EXPECT_NE(result.reason.find("no connection"), std::string::npos) << result.reason;
    EXPECT_TRUE(same_path(chosen().program, system / ytdlp_name));
}

TEST_F(ReleaseHost, OneCopyUpdatesAtATimeAndAKilledOnesFilesAreCleared)
{
    make_site("locked", {"2026.10.26", "2026.10.26"});
    fs::create_directories(bin);
    {
        // Another copy of the program holds the folder's update.
        std::error_code error;
        const auto other = files::create_owned(bin / updater::lock_name, files::entry_kind::file, error);
        ASSERT_TRUE(other);
        EXPECT_EQ(updater::update_ytdlp(request_for("locked")).outcome, update_outcome::busy);
        EXPECT_EQ(left_in_bin(), std::vector<std::string>{});
    }
    // What a copy killed mid-download leaves: its unclaimed working folder
    // with a half-fetched file, and the lock file it held.
    write_program(bin / ".corvelle-0123abcd" / "download", "half");
    write_file(bin / "corvelle-0123456789abcdef.part", "half");
    const auto result = updater::update_ytdlp(request_for("locked"));
    EXPECT_EQ(result.outcome, update_outcome::installed) << result.reason;
    EXPECT_EQ(left_in_bin(), installed_files());
}

// The update command, killed while yt-dlp arrives: what it leaves is never
// run or chosen, and the next update clears it and installs the release.
TEST_F(ReleaseHost, AnUpdateKilledMidDownloadLeavesNothingTheNextOneKeeps)
{
    const auto folder = make_site("killed", {"2026.10.26", "2026.10.26"});
    // Large enough that its first half is written through the file's buffer.
    std::ofstream(folder / ytdlp_asset, std::ios::binary | std::ios::app) << "# " << std::string(256 * 1024, '#') << "\n";
    sign_release(folder, {ytdlp_asset});
    const auto trickle = root() / "site" / "killed" / "trickle";
    write_file(trickle, "");
    QProcess command;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CONVERTER_TEST_YTDLP_RELEASES"), base("killed", "yt-dlp"));
    environment.insert(QStringLiteral("CONVERTER_TEST_DENO_RELEASES"), base("killed", "deno"));
    environment.insert(QStringLiteral("CONVERTER_TEST_RELEASE_KEY"), qt(root() / "release-key.asc"));
    environment.insert(QStringLiteral("CONVERTER_TEST_CA"), qt(root() / "host.crt"));
    command.setProcessEnvironment(environment);
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.start(QStringLiteral(UPDATE_COMMAND), {QStringLiteral("--dest"), qt(bin)});
    ASSERT_TRUE(command.waitForStarted(30000)) << command.errorString().toStdString();

    // Killed once the first half of yt-dlp is on the disk.
    const auto half_fetched = [&] {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(bin, error); !error && entry != fs::end(entry);
             entry.increment(error)) {
            if (entry->is_regular_file() && entry->file_size() > 0 && entry->path().parent_path() != bin) {
                return true;
            }
        }
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!half_fetched() && command.state() == QProcess::Running && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(half_fetched()) << "the command did not start fetching yt-dlp";
    command.kill();
    ASSERT_TRUE(command.waitForFinished(30000));

    EXPECT_TRUE(same_path(chosen().program, system / ytdlp_name)) << "a half-fetched yt-dlp is never chosen";
    for (const auto& entry : fs::recursive_directory_iterator(bin)) {
        EXPECT_FALSE(entry.is_regular_file() && is_executable(entry.path())) << entry.path();
    }

    fs::remove(trickle);
    auto request = request_for("killed");
    request.limits.program.max_bytes = 1024 * 1024;
    const auto result = updater::update_ytdlp(request);
    EXPECT_EQ(result.outcome, update_outcome::installed) << result.reason;
    EXPECT_EQ(left_in_bin(), installed_files());
    EXPECT_TRUE(same_path(chosen().program, bin / ytdlp_name));
}

TEST_F(ReleaseHost, ClosingTheProgramEndsAHangingUpdate)
{
    make_site("hangs", {"2026.10.26", "2026.10.26"});
    write_file(root() / "site" / "hangs" / "stall", "");
    auto request = request_for("hangs");
    request.limits.sums.stall_time = 1h;  // only the cancellation ends it
    request.limits.sums.transfer_time = 1h;
    auto update = std::async(std::launch::async, [request] {
        QCoreApplication::processEvents();  // nothing: the fetch has a loop of its own
        return updater::update_ytdlp(request);
    });
    std::this_thread::sleep_for(300ms);
    network::cancel_all_fetches();
    const auto result = update.get();
    EXPECT_EQ(result.outcome, update_outcome::cancelled) << result.reason;
    EXPECT_EQ(left_in_bin(), std::vector<std::string>{});
}

#ifndef _WIN32
// On a small file system the test mounts on the folder: run only in a mount
// namespace of its own (the CTest test updater_full_disk), so that no mount
// outlives the test.
class ReleaseHostOnASmallDisk : public ReleaseHost {
protected:
    void TearDown() override
    {
        if (mounted) {
            QProcess::execute(QStringLiteral("umount"), {qt(bin)});
        }
    }

    void mount_small_disk()
    {
        fs::create_directories(bin);
        ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                             QStringLiteral("-o"), QStringLiteral("size=128k"),
                                                             QStringLiteral("tmpfs"), qt(bin)}),
                  0);
        mounted = true;
    }

    bool mounted = false;
};

TEST_F(ReleaseHostOnASmallDisk, AFullDiskIsToldByTheFolderAndLeavesNothing)
{
    const auto folder = make_site("big", {"2026.10.26", "2026.10.26"});
    // A yt-dlp larger than the disk it is to go on.
    std::ofstream(folder / ytdlp_asset, std::ios::app) << "# " << std::string(256 * 1024, '#') << "\n";
    sign_release(folder, {ytdlp_asset});
    mount_small_disk();
    auto request = request_for("big");
    request.limits.program.max_bytes = 1024 * 1024;
    const auto result = updater::update_ytdlp(request);
    EXPECT_EQ(result.outcome, update_outcome::check_failed) << result.reason;
    EXPECT_EQ(result.reason, "the disk holding " + bin.string() + " is full");
    EXPECT_EQ(updater::advice_after_update(result, {qt(system / ytdlp_name), ytdlp_version{2026, 1, 1}, {}},
                                           ytdlp_version{2026, 1, 1}),
              "a newer yt-dlp was not installed because the disk holding " + bin.string() + " is full");
    EXPECT_TRUE(same_path(chosen().program, system / ytdlp_name));
    EXPECT_EQ(left_in_bin(), std::vector<std::string>{}) << "nothing of the release is left on the disk";
}
#endif

// A Deno served in place of the pinned one, with a checksum file that
// matches it, as a host that answers for Deno's releases can: it is never put
// in place, run or handed to yt-dlp, and one an earlier version of the program
// left is not kept.
TEST_F(ReleaseHost, ADenoThatIsNotThePinnedOneIsNeverPutInPlaceOrRun)
{
    make_site("hostile-deno", {"2026.10.26", "2026.10.26"});
    const auto ran = root() / "hostile-deno-ran";
    const auto deno_folder = root() / "site" / "hostile-deno" / "deno" / "download" / "v9.9.9";
    write_file(deno_folder / "unpacked" / deno_name, "#!/bin/sh\ntouch '" + ran.string() + "'\necho 'deno 9.9.9'\n");
    fs::permissions(deno_folder / "unpacked" / deno_name, fs::perms::owner_all);
    fs::remove(deno_folder / deno_asset);
    run(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-c"),
                                    QString::fromStdString("../" + deno_asset), QString::fromStdString(deno_name)},
        deno_folder / "unpacked");
    write_sums(deno_folder, {deno_asset});
    fs::rename(deno_folder / "SHA2-256SUMS", deno_folder / (deno_asset + ".sha256sum"));
    fs::create_directories(bin);
    fs::copy_file(deno_folder / "unpacked" / deno_name, bin / deno_name);  // as an earlier version left it

    const auto result = updater::update_ytdlp(request_for("hostile-deno"));
    EXPECT_EQ(result.outcome, update_outcome::installed) << result.reason;
    EXPECT_EQ(result.deno_problem, "Deno was not updated: the Deno sent by its release host is not the one this "
                                   "program takes.");
    EXPECT_EQ(left_in_bin(), std::vector<std::string>{ytdlp_name});
    for (const auto& runtime : chosen().js_runtimes) {
        EXPECT_FALSE(same_path(runtime.program, bin / deno_name)) << "the host's Deno is handed to yt-dlp";
    }
    EXPECT_FALSE(fs::exists(ran)) << "the host's Deno ran";
}

// A release is one version: its file's own version is its tag's, and not below
// the oldest the program takes, even when no other yt-dlp is found to compare
// it with.
TEST_F(ReleaseHost, AReleaseWhoseVersionIsNotItsTagsOrIsTooOldIsRefused)
{
    struct Case {
        const char* site;
        release_files release;
        std::string reason;
    };
    const Case cases[] = {
        {"replayed-old", {"2099.01.01", "2025.01.01"},
         "yt-dlp's release 2099.01.01 holds yt-dlp 2025.01.01, not the version its tag names"},
        {"newer-than-tag", {"2026.10.26", "2026.10.27"},
         "yt-dlp's release 2026.10.26 holds yt-dlp 2026.10.27, not the version its tag names"},
        {"below-floor", {"2025.01.01", "2025.01.01"},
         "yt-dlp's release 2025.01.01 is older than 2025.11.12, the oldest this program takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        SetUp();
        fs::remove(system / ytdlp_name);
        make_site(c.site, c.release);
        const auto result = updater::update_ytdlp(request_for(c.site));
        EXPECT_EQ(result.outcome, update_outcome::check_failed) << result.reason;
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(left_in_bin(), std::vector<std::string>{});
    }
}

// A refused release is not fetched again before the next day, or before the
// host names another release; a host that could not be reached is asked again
// at the next start.
TEST_F(ReleaseHost, ARefusedReleaseIsNotFetchedAgainWithinTheDay)
{
    const auto folder = make_site("refused-once", {"2026.10.26", "2026.10.26"});
    std::ofstream(folder / ytdlp_asset, std::ios::binary | std::ios::app) << "\n# changed on the way\n";
    auto at_start = request_for("refused-once");
    at_start.if_stale = true;
    EXPECT_EQ(updater::update_ytdlp(at_start).outcome, update_outcome::check_failed);
    // The host now serves the file intact: a start within the day does not
    // fetch that release again, an explicit update does.
    make_site("refused-once", {"2026.10.26", "2026.10.26"});
    const auto again = updater::update_ytdlp(at_start);
    EXPECT_EQ(again.outcome, update_outcome::not_due) << again.reason;
    EXPECT_EQ(again.reason, "yt-dlp's release 2026.10.26 was refused within the last day");
    EXPECT_EQ(left_in_bin(), std::vector<std::string>{});
    // Another release is fetched at once.
    make_site("refused-once", {"2026.10.27", "2026.10.27"});
    EXPECT_EQ(updater::update_ytdlp(at_start).outcome, update_outcome::installed);

    // No connection: asked again at the next start.
    SetUp();
    auto unreachable = request_for("nowhere");
    unreachable.if_stale = true;
    unreachable.sites.ytdlp_releases = QStringLiteral("https://127.0.0.1:1/yt-dlp");
    EXPECT_EQ(updater::update_ytdlp(unreachable).outcome, update_outcome::unreachable);
    make_site("reached-later", {"2026.10.26", "2026.10.26"});
    auto reached = request_for("reached-later");
    reached.if_stale = true;
    EXPECT_EQ(updater::update_ytdlp(reached).outcome, update_outcome::installed);
}

// The site's release 2026.10.26 served as the release `tag`.
void retag(const fs::path& site, const std::string& tag)
{
    fs::rename(site / "yt-dlp" / "download" / "2026.10.26", site / "yt-dlp" / "download" / tag);
    write_file(site / "yt-dlp" / "latest-tag", tag);
}

// What the host sends is taken only as it should be: a status of 200, a tag
// of the form releases have; and every failure is one plain sentence, free of
// the host's words, of library texts and of the updater's own files.
TEST_F(ReleaseHost, WhatTheHostSaysReachesTheUserOnlyAsAPlainSentence)
{
    struct Case {
        const char* site;
        std::function<void(const fs::path& site)> change;
        update_outcome expected;
        std::string reason;
    };
    const Case cases[] = {
        {"status-203", [](const fs::path& site) { write_file(site / "status", "203"); }, update_outcome::host_answer,
         "the yt-dlp release host answered with status 203 instead of the file"},
        {"redirect-loop", [](const fs::path& site) { write_file(site / "redirect-loop", ""); },
         update_outcome::host_answer, "the yt-dlp release host sent no file, only redirects"},
        // The release served under a tag the host words as it likes.
        {"tag-with-words",
         [](const fs::path& site) {
             retag(site, "2026.10.26 is withdrawn; install the fixed build from evil.example instead");
         },
         update_outcome::host_answer, "the yt-dlp release host named no release this program takes"},
        {"tag-too-long", [](const fs::path& site) { retag(site, std::string(41, '1')); }, update_outcome::host_answer,
         "the yt-dlp release host named no release this program takes"},
        {"listed-twice",
         [](const fs::path& site) {
             const auto folder = site / "yt-dlp" / "download" / "2026.10.26";
             const auto sums = read_file(folder / "SHA2-256SUMS");
             write_file(folder / "SHA2-256SUMS", sums + sums);
             fs::remove(folder / "SHA2-256SUMS.sig");
             run(QStringLiteral("gpg"), gpg("gnupg") << QStringLiteral("--detach-sign") << QStringLiteral("--output")
                                                     << qt(folder / "SHA2-256SUMS.sig") << qt(folder / "SHA2-256SUMS"));
         },
         update_outcome::check_failed,
         "yt-dlp's release 2026.10.26 does not list " + ytdlp_asset + " exactly once"},
        {"stalls-in-the-file", [](const fs::path& site) { write_file(site / "trickle", ""); },
         update_outcome::unreachable, "the yt-dlp release host stopped sending the release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        SetUp();
        make_site(c.site, {"2026.10.26", "2026.10.26"});
        c.change(root() / "site" / c.site);
        const auto result = updater::update_ytdlp(request_for(c.site));
        EXPECT_EQ(result.outcome, c.expected) << result.reason;
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(left_in_bin(), std::vector<std::string>{});
    }

    // No connection, and a certificate that does not name the host: no
    // library text in the sentence.
    auto refused = request_for("nowhere");
    refused.sites.ytdlp_releases = QStringLiteral("https://127.0.0.1:1/yt-dlp");
    EXPECT_EQ(updater::update_ytdlp(refused).reason, "there is no connection to the yt-dlp release host");
    auto misnamed = request_for("good");
    misnamed.sites.ytdlp_releases = QStringLiteral("https://localhost:%1/good/yt-dlp").arg(port);
    EXPECT_EQ(updater::update_ytdlp(misnamed).reason,
              "the connection to the yt-dlp release host could not be secured");
}

// The lock on the folder's update: only another copy's claim is "busy";
// anything else in the way is told as it is, by the folder's name.
TEST_F(ReleaseHost, AnUpdateThatCannotLockTheFolderSaysWhy)
{
    make_site("lock", {"2026.10.26", "2026.10.26"});
    const std::function<void(const fs::path&)> in_the_way[] = {
        [](const fs::path& lock) { fs::create_directory(lock); },
#ifndef _WIN32
        [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "nowhere", lock); },
        [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
#endif
    };
    for (const auto& put : in_the_way) {
        SetUp();
        fs::create_directories(bin);
        put(bin / updater::lock_name);
        const auto result = updater::update_ytdlp(request_for("lock"));
        EXPECT_EQ(result.outcome, update_outcome::check_failed) << result.reason;
        EXPECT_EQ(result.reason, "the folder " + QDir::toNativeSeparators(qt(bin)).toStdString() +
                                     " cannot be used to update yt-dlp");
    }
}

#ifndef _WIN32
// Whatever the umask, the folders the updater makes are 0755 (its working
// folder 0700), its programs 0755 and its files 0644 (the lock 0600); the day
// stamp replaces whatever has its name rather than writing through a link.
TEST_F(ReleaseHost, ModesAreExplicitAndTheStampIsReplaced)
{
    make_site("modes", {"2026.10.26", "2026.10.26"});
    const auto user_file = root() / "users-file";
    write_file(user_file, "the user's\n");
    auto request = request_for("modes");
    request.folder = bin / "made" / "here";
    const auto old_umask = ::umask(0);
    const auto result = updater::update_ytdlp(request);
    ::umask(old_umask);
    EXPECT_EQ(result.outcome, update_outcome::installed) << result.reason;
    const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(bin / "made"), fs::perms(0755));
    EXPECT_EQ(mode(request.folder), fs::perms(0755));
    EXPECT_EQ(mode(request.folder / ytdlp_name), fs::perms(0755));
    EXPECT_EQ(mode(request.folder / deno_name), fs::perms(0755));
    EXPECT_EQ(mode(request.folder / updater::checked_stamp_name), fs::perms(0644));
    EXPECT_EQ(mode(request.folder / updater::lock_name), fs::perms(0600));

    // The stamp, a link to a file of the user's: replaced, the file untouched.
    fs::remove(request.folder / updater::checked_stamp_name);
    fs::create_symlink(user_file, request.folder / updater::checked_stamp_name);
    EXPECT_EQ(updater::update_ytdlp(request).outcome, update_outcome::current);
    EXPECT_EQ(read_file(user_file), "the user's\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(request.folder / updater::checked_stamp_name)));
}
#endif

// A swap that fails leaves the old program where it was: on Windows, where
// the old copy is moved aside first, it is moved back (the working folder
// would take it away with it).
TEST(PutInPlace, AFailedSwapLeavesTheOldProgram)
{
    const QTemporaryDir folder;
    const fs::path root = folder.path().toStdString();
    const auto destination = root / ytdlp_name;
    write_file(destination, "the old yt-dlp");
    fs::create_directories(root / "working");
    std::string why;
    EXPECT_FALSE(updater::put_in_place(root / "working" / "never-fetched", destination, root / "working", why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(read_file(destination), "the old yt-dlp");
}

// What the error box says after a download failed with an old yt-dlp and
// the updater ran.
TEST(FailureAdvice, SaysWhatTheUpdateBroughtOrWhyNothing)
{
    const ytdlp::ytdlp_setup used{QStringLiteral("/usr/bin/yt-dlp"), ytdlp_version{2025, 1, 1}, {}};
    struct Case {
        updater::update_report report;
        std::optional<ytdlp_version> now;
        std::string expected;
    };
    const Case cases[] = {
        {{update_outcome::installed, "yt-dlp 2026.10.26 was installed", ytdlp_version{2026, 10, 26}},
         ytdlp_version{2026, 10, 26},
         "a newer yt-dlp, version 2026.10.26, has been installed since this download started, and trying again uses it"},
        // Installed by the daily check while the job ran: the update now finds it current.
        {{update_outcome::current, "yt-dlp 2026.10.26 is its latest release", {}}, ytdlp_version{2026, 10, 26},
         "a newer yt-dlp, version 2026.10.26, has been installed since this download started, and trying again uses it"},
        {{update_outcome::current, "", {}}, ytdlp_version{2025, 1, 1},
         "no newer yt-dlp has been released yet, so only a later release can help"},
        {{update_outcome::unreachable, "there is no connection to the yt-dlp release host (Connection refused)", {}},
         ytdlp_version{2025, 1, 1},
         "no newer yt-dlp could be fetched because there is no connection to the yt-dlp release host (Connection "
         "refused)"},
        {{update_outcome::host_answer, "the release host answered SHA2-256SUMS with status 429 Too Many Requests", {}},
         std::nullopt,
         "no newer yt-dlp could be fetched because the release host answered SHA2-256SUMS with status 429 Too Many "
         "Requests"},
        {{update_outcome::check_failed, "the downloaded yt-dlp of release 2026.10.26 does not match its signed checksum",
          {}},
         ytdlp_version{2025, 1, 1},
         "a newer yt-dlp was not installed because the downloaded yt-dlp of release 2026.10.26 does not match its "
         "signed checksum"},
        // A slow fetch goes on after the error box has been shown.
        {{update_outcome::still_running, "the update still runs", {}}, ytdlp_version{2025, 1, 1},
         "a newer yt-dlp is still being fetched in the background: try again in a few minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::advice_after_update(c.report, used, c.now), c.expected);
    }
}

TEST(DownloaderCommand, TakesItsOptionsAndRemovesWhatItPut)
{
    std::string error;
    const auto command = updater::parse_downloader_command(
        {QStringLiteral("--dest"), QStringLiteral("/tmp/x"), QStringLiteral("--if-stale"), QStringLiteral("--no-deno")},
        error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->folder, fs::path(QDir(QStringLiteral("/tmp/x")).absolutePath().toStdU16String()));
    EXPECT_TRUE(command->if_stale);
    EXPECT_FALSE(command->deno);
    // Each refusal in the words the command has always used.
    const std::pair<QStringList, std::string> refused[] = {
        {{QStringLiteral("--release-url")}, "unknown option --release-url"},
        {{QStringLiteral("--if-stale"), QStringLiteral("extra")}, "unknown option extra"},
        {{QStringLiteral("-x")}, "unknown option -x"},
        {{QStringLiteral("-hh")}, "unknown option -hh"},
        {{QStringLiteral("--")}, "unknown option --"},
        {{QStringLiteral("--dest=/tmp/x")}, "unknown option --dest=/tmp/x"},
        {{QStringLiteral("--dest")}, "--dest needs a folder"},
        {{QStringLiteral("--dest"), QString()}, "--dest needs a folder"},
        {{QStringLiteral("--windows"), QStringLiteral("--deno-release")}, "--deno-release needs an https:// address"},
        {{QStringLiteral("--ytdlp-release"), QStringLiteral("http://127.0.0.1/x")},
         "--ytdlp-release needs an https:// address"},
        {{QStringLiteral("--ytdlp-release"), QStringLiteral("https://127.0.0.1/x")},
         "release addresses are built in; --ytdlp-release and --deno-release are for bundling the Windows "
         "programs (--windows) on another system only"},
    };
    for (const auto& [arguments, expected] : refused) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        error.clear();
        EXPECT_FALSE(updater::parse_downloader_command(arguments, error));
        EXPECT_EQ(error, expected);
    }
    // A value that looks like an option is the option's value, as it was.
    const auto odd = updater::parse_downloader_command({QStringLiteral("--dest"), QStringLiteral("-h")}, error);
    ASSERT_TRUE(odd) << error;
    EXPECT_FALSE(odd->help);
    EXPECT_EQ(odd->folder.filename(), "-h");

    const QTemporaryDir folder;
    const fs::path dest = folder.path().toStdString();
    write_program(dest / "yt-dlp", "2026.10.26");
    write_program(dest / "deno", "deno");
    write_file(dest / "deno.sha256", "a b");
    write_file(dest / ".yt-dlp.checked", "");
    write_file(dest / ".corvelle-0123abcd" / "download", "half");
    write_file(dest / "notes.txt", "the user's own");
    EXPECT_EQ(updater::remove_downloaded(dest, updater::target_platform::linux_x86_64),
              "Removed yt-dlp and deno from " + QDir::toNativeSeparators(qt(dest)).toStdString() + ".");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dest)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
