#include "online/process_tree.hpp"

#ifndef Q_OS_WIN
#include <signal.h>
#include <unistd.h>
#endif

namespace online {

process_tree::process_tree(QProcess& process, QIODevice::OpenMode mode) : process_(process)
{
#ifdef Q_OS_WIN
    // The child is created suspended and joins its job before it runs, so
    // nothing it starts can escape the job.
    _PROCESS_INFORMATION* created = nullptr;
    process.setCreateProcessArgumentsModifier([&created](QProcess::CreateProcessArguments* arguments) {
        arguments->flags = suspended(arguments->flags);
        created = arguments->processInformation;
    });
    process.start(mode);
    started_ = process.waitForStarted(-1);
    process.setCreateProcessArgumentsModifier({});  // it refers to this frame
    if (started_ && created != nullptr) {
        job_ = adopt_suspended(*created);
    }
#else
    // A session of its own makes the child the leader of a new process group,
    // which everything it starts joins unless it asks otherwise. No terminal
    // is attached to it either, so none of them can be stopped for reading one.
    process.setChildProcessModifier([] { static_cast<void>(::setsid()); });
    process.start(mode);
    started_ = process.waitForStarted(-1);
    group_ = started_ ? process.processId() : 0;
#endif
}

process_tree::~process_tree()
{
#ifdef Q_OS_WIN
    job_.reset();  // whatever of the tree still runs ends with its job
#else
    // Only while the child runs is its number sure to name its own group:
    // once the group is empty, the number may be handed out again.
    if (group_ > 0 && process_.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(group_), SIGKILL);
    }
#endif
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(-1);
    }
}

}  // namespace online
