// corvelle-converter-update-downloader as the script tests run it: the same
// command, with the release addresses, yt-dlp's release key, the pinned Deno
// and the release host's certificate of the test
// (CONVERTER_TEST_YTDLP_RELEASES, CONVERTER_TEST_DENO_RELEASES,
// CONVERTER_TEST_RELEASE_KEY, CONVERTER_TEST_DENO_VERSION and
// CONVERTER_TEST_DENO_SHA256, the one hash for every platform,
// CONVERTER_TEST_CA) instead of the built-in ones. Never installed.
#include "updater/update_downloader_command.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <iostream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    auto tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("CONVERTER_TEST_CA")));
    QSslConfiguration::setDefaultConfiguration(tls);

    const auto deno_hash = qEnvironmentVariable("CONVERTER_TEST_DENO_SHA256").toStdString();
    updater::release_sites sites{qEnvironmentVariable("CONVERTER_TEST_YTDLP_RELEASES"),
                                 qEnvironmentVariable("CONVERTER_TEST_DENO_RELEASES"),
                                 {},
                                 {qEnvironmentVariable("CONVERTER_TEST_DENO_VERSION"), deno_hash, deno_hash, deno_hash}};
    QFile key(qEnvironmentVariable("CONVERTER_TEST_RELEASE_KEY"));
    if (key.open(QIODevice::ReadOnly)) {
        sites.release_key = key.readAll();
    }
    std::string error;
    const auto command = updater::parse_downloader_command(QCoreApplication::arguments().mid(1), error);
    if (!command) {
        std::cerr << "corvelle-converter-update-downloader: " << error << std::endl;
        return 1;
    }
    return updater::run_downloader_command(*command, sites);
}
