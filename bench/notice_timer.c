/* Starts the converter under an X server and measures the time until its
 * start-up notice ("Code of Conduct") is mapped on screen.
 *
 *   notice_timer [--accept] TIMEOUT_MS PROGRAM [ARGS...]
 *
 * Prints the milliseconds from just before the program was started to the
 * notice's MapNotify; the program's own standard output is discarded. Without --accept the program is then terminated; with
 * --accept the notice is answered with the Return key (OK), the program is
 * left running and its process id is printed on a second line.
 * Exit status: 0 when the notice was seen, 1 otherwise.
 * Linux-only developer tool: built by bench/header_startup.sh with cc -lX11.
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char notice_title[] = "Code of Conduct";

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* Whether the window's _NET_WM_NAME or WM_NAME is the notice's title. */
static int is_notice(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    int found = 0;
    if (XGetWindowProperty(display, window, net_name, 0, 256, False, utf8, &type, &format, &count, &after,
                           &value) == Success && value != NULL) {
        found = strcmp((const char*)value, notice_title) == 0;
        XFree(value);
        if (found) {
            return 1;
        }
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name != NULL) {
        found = strcmp(name, notice_title) == 0;
        XFree(name);
    }
    return found;
}

/* Presses and releases Return through the XTEST extension (libXtst). */
static int press_return(Display* display)
{
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (xtst == NULL) {
        fprintf(stderr, "notice_timer: libXtst.so.6 not found\n");
        return 0;
    }
    typedef int (*fake_key_fn)(Display*, unsigned int, Bool, unsigned long);
    fake_key_fn fake_key;
    *(void**)(&fake_key) = dlsym(xtst, "XTestFakeKeyEvent");
    if (fake_key == NULL) {
        return 0;
    }
    KeyCode code = XKeysymToKeycode(display, XK_Return);
    fake_key(display, code, True, CurrentTime);
    fake_key(display, code, False, CurrentTime);
    XFlush(display);
    return 1;
}

int main(int argc, char** argv)
{
    int accept = 0;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--accept") == 0) {
        accept = 1;
        first = 2;
    }
    if (argc < first + 2) {
        fprintf(stderr, "usage: notice_timer [--accept] TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeout_ms = atof(argv[first]);

    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "notice_timer: cannot open the X display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        /* The program's own output would mix with the figures. */
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            close(null_fd);
        }
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }

    int seen = 0;
    double elapsed = 0;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    while (!seen && (elapsed = now_ms() - start) < timeout_ms) {
        while (!seen && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && is_notice(display, event.xmap.window)) {
                elapsed = now_ms() - start;
                seen = 1;
            }
        }
        if (!seen) {
            poll(&fd, 1, 5);
            if (waitpid(child, NULL, WNOHANG) == child) {
                fprintf(stderr, "notice_timer: the program ended before its notice\n");
                return 1;
            }
        }
    }
    if (!seen) {
        fprintf(stderr, "notice_timer: no notice within %.0f ms\n", timeout_ms);
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
        return 1;
    }
    printf("%.1f\n", elapsed);
    if (accept) {
        const struct timespec settle = {0, 300 * 1000 * 1000}; /* let the notice take the focus */
        nanosleep(&settle, NULL);
        press_return(display);
        printf("%d\n", (int)child);
        fflush(stdout);
        XCloseDisplay(display);
        return 0;
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return 0;
}
