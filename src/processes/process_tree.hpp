#pragma once

#include <QIODevice>
#include <QProcess>

#ifdef Q_OS_WIN
#include "processes/windows_job.hpp"
#else
#include "processes/unix_supervisor.hpp"
#endif

namespace processes {

// A child program together with every process it starts in turn: yt-dlp's
// ffmpeg, or the inner process that a standalone yt-dlp.exe unpacks and runs.
// Killing yt-dlp alone would leave those downloading. Nothing of the tree
// outlives the program, nor the owner, nor the converter, however any of them
// ends: on Windows the tree is a job object that ends with its last handle,
// which only the converter holds; on Unix the program has a process group of
// its own, killed by the owner when it goes first, and otherwise by a
// supervisor (see split_off_supervisor()) when the program ends or the whole
// converter goes.
class process_tree {
public:
    // Starts `process`, whose program, arguments and channels are set; it
    // must outlive the owner. See started() for the outcome. Throws
    // std::system_error when the means to end the tree cannot be made.
    process_tree(QProcess& process, QIODevice::OpenMode mode);
    // Ends whatever of the tree still runs, and reaps the child; returns
    // once every process of the tree has been killed.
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
    lifeline lifeline_;
    qint64 group_ = 0;  // the child's process id, which its group bears
#endif
};

}  // namespace processes
