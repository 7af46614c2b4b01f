/*
 * Builds the surroundings in which the online tests run a real job: a local web server, generated
 * media and pages, a temporary HOME and a form whose button is pressed by code. The fixture's
 * constructor makes the site, starts the server and only then redirects HOME; convert() fills in
 * the form and runs the event loop until a box has been shown and the form is idle. The remaining
 * helpers look at what the job left on disk, through ffprobe, ffmpeg or a directory walk. HOME,
 * PATH and XDG_DATA_HOME belong to the whole process, so fixtures must not overlap, and the
 * destructor joins the workers before it puts HOME and XDG_DATA_HOME back.
 */
#include "online_fixture.hpp"

#include "files/path_text.hpp"
#include "shell/startup.hpp"
#include "shell/workers.hpp"
#include "support/event_loop.hpp"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// With CONVERTER_TEST_YTDLP=current the tests run against a current yt-dlp
// that fetch_current_ytdlp.sh has put into the cache; every test is skipped
// when it is not there.
class YtdlpUnderTest : public testing::Environment {
public:
    // An unset variable reads as an empty array, which differs from "current", so an ordinary run
    // leaves the PATH alone.
    void SetUp() override
    {
        if (qgetenv("CONVERTER_TEST_YTDLP") != "current") {
            return;
        }
        // An empty XDG_CACHE_HOME counts as unset, as the XDG convention has it, and falls back to
        // ~/.cache.
        const auto cache = qEnvironmentVariableIsEmpty("XDG_CACHE_HOME")
                               ? std::filesystem::path(qgetenv("HOME").toStdString()) / ".cache"
                               : std::filesystem::path(qgetenv("XDG_CACHE_HOME").toStdString());
        const auto bin = cache / "corvelle-converter" / "yt-dlp-current" / "bin";
        if (!std::filesystem::exists(bin / "yt-dlp")) {
            GTEST_SKIP() << "no current yt-dlp in " << bin
                         << ": tests/online/fetch_current_ytdlp.sh could not fetch it (see that test's output)";
        }
        // Put in front, so that this yt-dlp is found before an installed one; the rest of the PATH
        // stays for python3, ffmpeg and ffprobe.
        qputenv("PATH", QByteArray::fromStdString(bin.string()) + QDir::listSeparator().toLatin1() + qgetenv("PATH"));
    }
};

// Registered while statics are initialised, hence before the tests run. GoogleTest owns the object
// and deletes it; the pointer exists only to give the call a place.
[[maybe_unused]] const auto* const ytdlp_under_test = testing::AddGlobalTestEnvironment(new YtdlpUnderTest);

}  // namespace

MediaServer::MediaServer(const std::filesystem::path& folder)
{
    process.setProgram(QStringLiteral("python3"));
    process.setArguments({QStringLiteral(TEST_SOURCE_DIR "/online/media_server.py"),
                          QString::fromStdString(folder.string())});
    // The server's errors go straight to the test's output, while its standard output stays
    // readable here, because the port arrives on it.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(10000)) {
        throw std::runtime_error("the test's web server could not be started");
    }
    // One wait may bring only part of a line, so it repeats until a whole line is there, or until
    // a wait times out or the server ends.
    while (!process.canReadLine() && process.waitForReadyRead(60000)) {
    }
    // toInt() gives 0 for an empty or non-numeric line, so the check below covers a server that
    // ended early as well as one that printed something else.
    port = process.readLine().trimmed().toInt();
    if (port <= 0) {
        throw std::runtime_error("the test's web server did not tell its port");
    }
}

MediaServer::~MediaServer()
{
    // Waiting after the kill lets the process really end before the QProcess member is destroyed.
    process.kill();
    process.waitForFinished();
}

// The slash is added here, so `path` has none in front; url("") gives the site's root with its
// closing slash, ready for a file name to follow.
std::string MediaServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
}

void write_video_page(const std::filesystem::path& file, const std::string& title, const std::string& media_path)
{
    // Title and path go into the HTML unescaped, so they must not contain markup characters.
    std::ofstream page(file);
    page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << title
         << "</title></head>\n<body><video controls><source src=\"" << media_path
         << "\" type=\"video/mp4\"></video></body></html>\n";
}

Probe probe(const std::filesystem::path& file)
{
    std::string json;
    const int status = run_program(
        "ffprobe", {"-v", "error", "-show_entries", "format=format_name:format_tags:stream=codec_type,codec_name:stream_tags",
                    "-of", "json", files::utf8_text(file)},
        &json);
    if (status != 0) {
        throw std::runtime_error("ffprobe could not read " + files::utf8_text(file) + ": " + json);
    }
    const auto root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    Probe result;
    const auto format = root.value(QStringLiteral("format")).toObject();
    result.format_name = format.value(QStringLiteral("format_name")).toString().toStdString();
    // Tag names differ in case between formats, and some containers, such as Ogg, keep the title
    // on the stream. The container's tags are taken first, and the first title that is not empty
    // wins.
    auto take_title = [&result](const QJsonObject& tags) {
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (it.key().compare(QStringLiteral("title"), Qt::CaseInsensitive) == 0 && result.title.empty()) {
                result.title = it.value().toString().toStdString();
            }
        }
    };
    take_title(format.value(QStringLiteral("tags")).toObject());
    for (const auto& value : root.value(QStringLiteral("streams")).toArray()) {
        const auto stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() == QStringLiteral("audio")) {
            // Counts every audio stream but takes the codec of the first alone: the old count is 0
            // only once.
            if (result.audio_streams++ == 0) {
                result.audio_codec = stream.value(QStringLiteral("codec_name")).toString().toStdString();
            }
            take_title(stream.value(QStringLiteral("tags")).toObject());
        } else {
            ++result.other_streams;
        }
    }
    return result;
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    // The iterator would throw for a folder that does not exist, such as a Downloads that no job
    // has created yet.
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::string decoded_audio(const std::filesystem::path& file)
{
    std::string output;
    const int status =
        run_program("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"}, &output);
    // The failure text carries the file's name, so two different files that both fail to decode do
    // not compare as equal audio.
    return status == 0 ? output : "ffmpeg failed on " + file.string();
}

SideBySideWatch::SideBySideWatch(std::filesystem::path folder)
{
    // The callback keeps its own copy of the folder but points to this object, which therefore
    // must stay where it is. It runs only while the event loop does.
    QObject::connect(&timer, &QTimer::timeout, [this, folder = std::move(folder)] {
        bool downloading = false;
        bool converting = false;
        for (const auto& file : files_under(folder)) {
            // Both kinds of file end in ".part"; the "corvelle-" in front marks the engine's. Both
            // flags start anew at each tick, so the two files must be present in the same pass.
            const auto name = file.filename().string();
            const bool engine = name.starts_with("corvelle-") && name.ends_with(".part");
            downloading = downloading || (!engine && name.ends_with(".part"));
            converting = converting || engine;
        }
        seen = seen || (downloading && converting);
    });
    timer.start(20);
}

OnlineJobFixture::OnlineJobFixture()
    : saved_home(qgetenv("HOME")),
      saved_data_home(qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME"))
                                                                 : std::nullopt)
{
    // The clip has a small picture as well as sound, so the tests can tell whether a result
    // dropped the video.
    make_media(site.path / "clip.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100",
                                        "-f", "lavfi", "-i", "color=c=blue:s=64x48:d=1:r=10", "-shortest",
                                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "64k"});
    write_video_page(site.path / "video.html", page_title, "clip.mp4");
    write_video_page(site.path / "server_error.html", page_title, "error500/clip.mp4");
    std::ofstream(site.path / "nomedia.html")
        << "<!DOCTYPE html>\n<html><head><title>No Media Here</title></head><body><p>Text only.</p></body></html>\n";
    server = std::make_unique<MediaServer>(site.path);

    qputenv("HOME", QByteArray::fromStdString(home.path.string()));
    qunsetenv("XDG_DATA_HOME");

    wire_buttons(form);
}

OnlineJobFixture::~OnlineJobFixture()
{
    // The order matters: a worker may still be reading HOME or writing under it, so the workers
    // end first, then the window goes, and only then is HOME restored. The temporary folders are
    // removed after this body, as members.
    join_workers();
    window.reset();
    qputenv("HOME", saved_home);
    if (saved_data_home) {
        qputenv("XDG_DATA_HOME", *saved_data_home);
    }
}

bool OnlineJobFixture::idle() const
{
    return is_idle(form);
}

bool OnlineJobFixture::convert(const QString& url, const QString& audio_format)
{
    form.url_entry->setText(url);
    form.audio_format_dropdown->setCurrentText(audio_format);
    // Counting from the boxes already shown lets one fixture run several jobs. Both conditions are
    // needed because the box and the idle form need not come at the same moment.
    const auto boxes_before = dialogs.shown.size();
    form.youtube_button->click();
    return run_events_until([&] { return dialogs.shown.size() > boxes_before && idle(); }, 60000);
}
