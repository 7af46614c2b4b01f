#pragma once

#include <QIODevice>
#include <QProcess>

#ifdef Q_OS_WIN
#include "online/windows_job.hpp"
#endif

namespace online {

// A child program together with every process it starts in turn: yt-dlp's
// ffmpeg, or the inner process that a standalone yt-dlp.exe unpacks and runs.
// Killing yt-dlp alone would leave those downloading. When the owner goes
// while the child still runs, the whole tree is killed (its own process group
// on Unix, a job object on Windows) and the child reaped.
class process_tree {
public:
    // Starts `process`, whose program, arguments and channels are set; it
    // must outlive the owner. See started() for the outcome.
    process_tree(QProcess& process, QIODevice::OpenMode mode);
    ~process_tree();
    process_tree(const process_tree&) = delete;
    process_tree& operator=(const process_tree&) = delete;

    // False when the program could not be started (see the process's
    // errorString()).
    bool started() const { return started_; }

private:
    QProcess& process_;
    bool started_ = false;
#ifdef Q_OS_WIN
    kill_on_close_job job_;
#else
    qint64 group_ = 0;  // the child's process id, which its group bears
#endif
};

}  // namespace online
