#include "processes/unix_supervisor.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace processes {

namespace {

// Moves `fd` above the standard three, where QProcess's child does not put
// its own channels over it; closed on exec.
int above_standard_files(int fd)
{
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        throw std::system_error(error, std::generic_category(), "cannot move a pipe's end");
    }
    return moved;
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

lifeline::lifeline()
{
    int ends[2];
#ifdef __linux__
    const int made = ::pipe2(ends, O_CLOEXEC);
#else
    const int made = ::pipe(ends);
    if (made == 0) {
        ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    }
#endif
    if (made != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe for a child program");
    }
    read_end_ = ends[0];
    write_end_ = ends[1];
    try {
        read_end_ = above_standard_files(read_end_);
        write_end_ = above_standard_files(write_end_);
    } catch (...) {
        close_fd(read_end_);
        close_fd(write_end_);
        throw;
    }
}

lifeline::~lifeline()
{
    close_fd(read_end_);
    close_fd(write_end_);
}

void lifeline::close_read_end()
{
    close_fd(read_end_);
}

bool lifeline::wait_until_released(int timeout_ms) const
{
    // A pipe's write end reports an error once no reader is left.
    pollfd watch{write_end_, 0, 0};
    int ready = 0;
    while ((ready = ::poll(&watch, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (watch.revents & POLLERR) != 0;
}

// Everything below runs in QProcess's child, between its fork and the
// program's exec, or in the supervisor: only system calls.
namespace {

// What makes the supervisor kill the group: its parent-death signal, sent when
// the program ends (the first), and the signals that ask it to stop.
constexpr int wake_signals[] = {SIGHUP, SIGTERM, SIGINT};

// Set by a wake signal; written only while the supervisor waits.
volatile sig_atomic_t woken = 0;

void note_wake(int)
{
    woken = 1;
}

// fork() without the handlers that glibc's fork() runs: QProcess may make its
// child with a bare clone(), in Qt 6.4 one that shares the converter's
// memory, and those handlers would take locks (malloc's, stdio's) that belong
// to the converter's other threads.
pid_t fork_without_handlers()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#elif defined(__linux__) && defined(SYS_fork)
    return static_cast<pid_t>(::syscall(SYS_fork));
#elif defined(__linux__)
    return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#else
    return ::fork();
#endif
}

void close_files(unsigned first, unsigned last)
{
#if defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, first, last, 0U) == 0) {
        return;
    }
#endif
    // Kernels before 5.9: one by one, up to the limit of open files.
    rlimit limit{};
    const unsigned end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (1U << 20)
                             ? static_cast<unsigned>(limit.rlim_cur)
                             : (1U << 20);
    for (unsigned fd = first; fd <= last && fd < end; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// The converter's files, and QProcess's pipes to the program and for its
// report of a failed exec: the program's output ends when the program and
// what it started end, and QProcess learns that the program started when it
// executes.
void close_all_files_but(int kept)
{
    close_files(0, static_cast<unsigned>(kept) - 1);
    close_files(static_cast<unsigned>(kept) + 1, UINT_MAX);
}

// The converter's handlers are of no use here. The wake signals are caught,
// but let through only while the supervisor waits, so that none comes between
// a look and the wait. Returns the mask to wait with.
sigset_t catch_wake_signals()
{
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : wake_signals) {
        sigaddset(&caught, signal);
    }
    ::sigprocmask(SIG_SETMASK, &caught, nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &plain, nullptr);  // fails, harmlessly, for those that cannot be caught
    }
    struct sigaction noted {};
    noted.sa_handler = note_wake;  // without SA_RESTART: it ends the wait
    sigfillset(&noted.sa_mask);
    for (const int signal : wake_signals) {
        ::sigaction(signal, &noted, nullptr);
    }
    sigset_t while_waiting;
    sigemptyset(&while_waiting);
    return while_waiting;
}

// True when the converter's end of the lifeline is closed.
bool lifeline_cut(int lifeline)
{
    char byte = 0;
    const auto got = ::read(lifeline, &byte, 1);
    return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

[[noreturn]] void supervise(pid_t program, int lifeline)
{
    const sigset_t while_waiting = catch_wake_signals();
#ifdef __linux__
    // Told apart from the converter whose copy it is in a list of processes.
    ::prctl(PR_SET_NAME, "supervisor");
    ::prctl(PR_SET_PDEATHSIG, wake_signals[0]);
    if (::getppid() != program) {
        woken = 1;  // the program ended before the line above
    }
#endif
    close_all_files_but(lifeline);
    while (woken == 0) {
        pollfd watch{lifeline, POLLIN, 0};
        const int ready = ::ppoll(&watch, 1, nullptr, &while_waiting);
        if (ready > 0 && lifeline_cut(lifeline)) {
            break;
        }
        if (ready < 0 && errno != EINTR) {
            // The lifeline cannot be watched: the program's end still can.
            while (woken == 0) {
                ::sigsuspend(&while_waiting);
            }
        }
    }
    // The supervisor's own session bears the program's number, so the
    // number still names the program's group, or none.
    ::kill(-program, SIGKILL);
    ::_exit(0);  // not reached: the supervisor is in the group
}

}  // namespace

int split_off_supervisor(int lifeline_read_end) noexcept
{
    ::setsid();
    const pid_t program = ::getpid();
    const pid_t supervisor = fork_without_handlers();
    if (supervisor < 0) {
        return errno;
    }
    if (supervisor == 0) {
        supervise(program, lifeline_read_end);
    }
    return 0;  // the lifeline is closed when the program is executed
}

}  // namespace processes
