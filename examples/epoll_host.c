/* A host with an event loop of its own (Linux epoll): the library's event descriptor
 * sits in the host's epoll set beside the host's own timer and its signals.  It prints
 * every barcode and key, and with an address it asks that terminal for its status
 * every few seconds on its own timer.  Ctrl-C or SIGTERM stops it cleanly.
 *   velquard_epoll_host [ADDRESS [SECONDS]]
 * Build: cc epoll_host.c -I library/include -lvelquard */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <velquard.h>

static void VELQUARD_CALL on_barcode(const char *address, const char *code, uint8_t source)
{
    printf("%s: barcode %s%s\n", address, code, source == 1 ? " (last barcode)" : "");
}
static void VELQUARD_CALL on_status(const char *address, uint8_t status, uint8_t flags, const char *firmware)
{
    printf("%s: status %u, flags 0x%02X, firmware %s\n", address, status, flags, firmware);
}
static void VELQUARD_CALL on_memory(const char *a, const char *t) { (void)a, (void)t; }
static void VELQUARD_CALL on_display(const char *a, const char *t, uint8_t c) { (void)a, (void)t, (void)c; }
static void VELQUARD_CALL on_key(const char *address, uint8_t key, uint8_t source)
{
    if (source == 1)
        printf("%s: connection test\n", address);
    else
        printf("%s: key 0x%02X\n", address, key);
}
static void VELQUARD_CALL on_error(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    printf("%s: error %u (%s), request kind %u\n", address, code, text, kind);
}

/* Adds a descriptor to the epoll set; its number comes back in the event's data. */
static int watch(int epoll, int fd)
{
    struct epoll_event event;
    memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

int main(int argc, char **argv)
{
    const char *terminal = argc > 1 ? argv[1] : NULL;
    const long seconds = argc > 2 ? strtol(argv[2], NULL, 10) : 10;
    if (argc > 3 || seconds < 1) {
        fprintf(stderr, "usage: %s [ADDRESS [SECONDS]]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);

    /* SIGINT and SIGTERM arrive as a descriptor too, so the loop stops between calls. */
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, NULL);
    const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    /* The host's own timer, independent of the library's. */
    const int timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (signal_fd < 0 || timer_fd < 0 || epoll < 0) {
        perror("epoll_host");
        return 1;
    }

    int32_t code;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {0};
    if (!TerminalServiceStarted(&code, text, on_barcode, on_status, on_memory, on_display, on_key, on_error)) {
        fprintf(stderr, "cannot start: %d (%s)\n", code, text);
        return 1;
    }
    printf("%s (compiled against %s)\n", DllVersion(), VELQUARD_VERSION_STRING);
    const int library_fd = EventDescriptor(); /* valid until the stop; never read or close it */
    if (watch(epoll, library_fd) < 0 || watch(epoll, signal_fd) < 0 || watch(epoll, timer_fd) < 0) {
        perror("epoll_ctl");
        TerminalServiceStop();
        return 1;
    }
    if (terminal) {
        struct itimerspec every;
        memset(&every, 0, sizeof every);
        every.it_value.tv_sec = seconds;
        every.it_interval.tv_sec = seconds;
        timerfd_settime(timer_fd, 0, &every, NULL);
        ReadStatus(terminal); /* the first at once; an invalid address ends in error 7 now */
    }
    printf("waiting on UDP port 1001...\n");

    int running = 1;
    while (running) {
        struct epoll_event events[4];
        const int n = epoll_wait(epoll, events, 4, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            perror("epoll_wait");
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == library_fd) {
                /* Datagrams and the library's own 1000 ms tick: callbacks run in here. */
                if (ProcessEvents(0) < 0)
                    running = 0;
            } else if (fd == timer_fd) {
                uint64_t expirations;
                if (read(timer_fd, &expirations, sizeof expirations) == (ssize_t)sizeof expirations)
                    ReadStatus(terminal); /* busy (error 10) while the previous one waits */
            } else if (fd == signal_fd) {
                struct signalfd_siginfo info;
                if (read(signal_fd, &info, sizeof info) == (ssize_t)sizeof info)
                    printf("signal %u: stopping\n", info.ssi_signo);
                running = 0;
            }
        }
    }
    /* The descriptor leaves the epoll set with the stop that closes it. */
    epoll_ctl(epoll, EPOLL_CTL_DEL, library_fd, NULL);
    TerminalServiceStop();
    close(epoll);
    close(timer_fd);
    close(signal_fd);
    return 0;
}
