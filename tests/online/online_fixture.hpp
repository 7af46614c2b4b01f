#pragma once

#include "shell/form.hpp"
#include "support/form_fixture.hpp"
#include "support/media_fixtures.hpp"
#include "support/scripted_dialogs.hpp"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Serves a folder on 127.0.0.1 for as long as the object lives (see
// media_server.py: files under /nolength/ come without a size, requests
// under /error500/ fail).
struct MediaServer {
    explicit MediaServer(const std::filesystem::path& folder);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    std::string url(const std::string& path) const;

    QProcess process;
    int port = 0;
};

// A page with one <video> element playing `media_path` (a server path).
void write_video_page(const std::filesystem::path& file, const std::string& title, const std::string& media_path);

// What ffprobe says about a file: container and the codecs of its streams.
struct Probe {
    std::string format_name;
    std::string audio_codec;  // of the first audio stream
    int audio_streams = 0;
    int other_streams = 0;
    std::string title;  // the title tag, of the container or of the stream
};
Probe probe(const std::filesystem::path& file);

// Every regular file under `folder`, recursively.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder);

// The audio a file decodes to, as ffmpeg's MD5 of its samples.
std::string decoded_audio(const std::filesystem::path& file);

// Looks under `folder` every 20 ms while it lives, and tells whether the
// download (a ".part" file of yt-dlp's) and the engine's unfinished output
// were ever seen side by side: the conversion ran while the download arrived.
struct SideBySideWatch {
    explicit SideBySideWatch(std::filesystem::path folder);
    QTimer timer;
    bool seen = false;
};

// A window with the whole form, its buttons wired, dialogs scripted, HOME
// pointing to a fresh folder, and a site on 127.0.0.1 serving a one-second
// video ("clip.mp4"), a page for it ("video.html", titled `page_title`), and
// one whose video the server always answers with an error 500
// ("server_error.html").
struct OnlineJobFixture {
    OnlineJobFixture();
    ~OnlineJobFixture();
    OnlineJobFixture(const OnlineJobFixture&) = delete;
    OnlineJobFixture& operator=(const OnlineJobFixture&) = delete;

    // Types `url`, picks `audio_format`, presses "Convert YouTube to Audio"
    // and waits until the job has shown its box and the window is idle.
    // Returns false when that did not happen in time.
    bool convert(const QString& url, const QString& audio_format);

    bool idle() const;
    std::filesystem::path downloads() const { return home.path / "Downloads"; }

    static constexpr auto page_title = "Tiny Tone";
    TempDir site;
    TempDir home;
    QByteArray saved_home;
    // Unset for the test, so that the user's folder of current programs is
    // the one under the temporary home (empty), not the user's own.
    std::optional<QByteArray> saved_data_home;
    std::unique_ptr<MediaServer> server;
    ScriptedDialogs dialogs;
    FormFixture shown;
    Form& form = shown.form;
    std::unique_ptr<QWidget>& window = shown.window;
};
