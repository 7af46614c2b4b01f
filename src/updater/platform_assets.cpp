/*
 * Tells which target this machine is, and which file names yt-dlp and Deno have for a target. The
 * asset names are those on the release hosts, the program names those in the folder. The names
 * depend on the target passed in rather than on this machine, so one system can fetch the programs
 * of another.
 */
#include "updater/platform_assets.hpp"

#include <QSysInfo>

namespace updater {

target_platform this_platform()
{
#ifdef Q_OS_WIN
    // The CPU is asked for at run time, since a build for one architecture can run on a machine of
    // another.
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64") ? target_platform::windows_x86_64
                                                                         : target_platform::other;
#elif defined(Q_OS_LINUX)
    const auto cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) {
        return target_platform::linux_x86_64;
    }
    return cpu == QLatin1String("arm64") ? target_platform::linux_aarch64 : target_platform::other;
#else
    return target_platform::other;
#endif
}

QString ytdlp_asset_name(target_platform target)
{
    switch (target) {
    case target_platform::linux_x86_64:
        return QStringLiteral("yt-dlp_linux");
    case target_platform::linux_aarch64:
        return QStringLiteral("yt-dlp_linux_aarch64");
    case target_platform::windows_x86_64:
        return QStringLiteral("yt-dlp.exe");
    case target_platform::other:
        break;
    }
    // A target without a standalone release gets an empty name, as it does for Deno below.
    return {};
}

QString ytdlp_program_name(target_platform target)
{
    return target == target_platform::windows_x86_64 ? QStringLiteral("yt-dlp.exe") : QStringLiteral("yt-dlp");
}

QString deno_asset_name(target_platform target)
{
    switch (target) {
    case target_platform::linux_x86_64:
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    case target_platform::linux_aarch64:
        return QStringLiteral("deno-aarch64-unknown-linux-gnu.zip");
    case target_platform::windows_x86_64:
        return QStringLiteral("deno-x86_64-pc-windows-msvc.zip");
    case target_platform::other:
        break;
    }
    return {};
}

QString deno_program_name(target_platform target)
{
    return target == target_platform::windows_x86_64 ? QStringLiteral("deno.exe") : QStringLiteral("deno");
}

}  // namespace updater
