#pragma once

// Unix only: a small process beside a child program that kills the program's
// whole process group once the program ends, or once the converter does,
// however either of them ends.

namespace processes {

// A pipe whose write end only the converter holds (it is closed on exec):
// when the converter ends in any way, even killed, the kernel closes it, and
// the supervisor holding the read end sees the end of its input.
class lifeline {
public:
    // Throws std::system_error when no pipe can be made.
    lifeline();
    ~lifeline();
    lifeline(const lifeline&) = delete;
    lifeline& operator=(const lifeline&) = delete;

    // The end the supervisor keeps; -1 once closed here.
    int read_end() const { return read_end_; }
    // Once the supervisor has its copy, the converter keeps none.
    void close_read_end();
    // Waits at most `timeout_ms` until no process holds the read end any
    // more: the supervisor has done its work and ended. True when so.
    bool wait_until_released(int timeout_ms) const;

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// To be called in the child that QProcess has just made, before it executes
// the program (QProcess::setChildProcessModifier). Qt 6.4 makes that child
// with vfork() semantics (it shares the converter's memory, and the converter
// waits until it executes; Qt 6.7 and later use fork() once a modifier is
// set), so this makes only system calls there, and the child it forks off is
// the supervisor, never the program.
//
// The child gets a session, and so a process group, of its own, which
// everything the program starts joins. It forks the supervisor and returns to
// execute the program: QProcess sees the program's own output, exit status
// and failure to execute as always. The supervisor, a child of the program in
// its group, closes every file but `lifeline_read_end` (so that QProcess's
// pipes end with the program), waits until the program ends (its parent-death
// signal, on Linux), the converter's end of the lifeline closes, or it is
// asked to stop (SIGTERM, SIGINT, SIGHUP), then kills the group, itself
// included. Returns an errno value when the supervisor could not be forked.
int split_off_supervisor(int lifeline_read_end) noexcept;

}  // namespace processes
