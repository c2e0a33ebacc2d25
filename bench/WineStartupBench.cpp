// Start-up of karvath.exe under Wine to its main window mapped, against a
// minimal Win32 program with one Chinese label built the same way, on the X
// server named by DISPLAY (run it under Xvfb with a running wineserver:
// bench/run-windows.sh does). Like the Linux start-up benchmark it hooks
// neither program: it watches the root window for the first top-level window
// whose name begins with "Karvath", timing from fork to that MapNotify, then
// ends the program with SIGTERM.
//
//   karvath_bench_wine_startup WINE64 KARVATH_EXE MINIMAL_EXE [repetitions=9]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

std::string windowName(xcb_connection_t* x, xcb_window_t w) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    if (!reply) return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    free(reply);
    return name;
}

double launch(xcb_connection_t* x, xcb_window_t root, const std::string& wine,
              const std::string& program) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) free(e);
    const auto start = BenchClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(wine.c_str(), wine.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double seconds = -1;
    const int fd = xcb_get_file_descriptor(x);
    while (secondsSince(start) < 60) {
        xcb_generic_event_t* e = xcb_poll_for_event(x);
        if (!e) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 100000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (map->event == root && !map->override_redirect &&
                windowName(x, map->window).rfind("Karvath", 0) == 0) {
                seconds = secondsSince(start);
            }
        }
        free(e);
        if (seconds >= 0) break;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WINE64 KARVATH_EXE MINIMAL_EXE [repetitions]\n", argv[0]);
        return 2;
    }
    const std::string wine = argv[1];
    const int repetitions = argc > 4 ? std::atoi(argv[4]) : 9;
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X display (run under Xvfb: bench/run-windows.sh)\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    // A copy in an empty folder: no settings file, so the window shows.
    BenchPlatform platform;
    const std::string karvath = platform.directory() + "/karvath.exe";
    std::filesystem::copy_file(argv[2], karvath);

    std::vector<double> karvathStart, minimalStart;
    for (int i = 0; i < repetitions + 1; ++i) {
        const bool karvathFirst = i % 2 == 0;
        const double a = launch(x, root, wine, karvathFirst ? karvath : argv[3]);
        const double b = launch(x, root, wine, karvathFirst ? argv[3] : karvath);
        const double kv = karvathFirst ? a : b;
        const double mn = karvathFirst ? b : a;
        if (kv < 0 || mn < 0) {
            std::fprintf(stderr, "a window did not show within 60 s\n");
            return 1;
        }
        if (i == 0) continue;  // warm-up
        karvathStart.push_back(kv);
        minimalStart.push_back(mn);
        std::printf("repetition %d: karvath.exe %.3f s, minimal %.3f s\n", i, kv, mn);
    }
    xcb_disconnect(x);
    const double ratio = median(karvathStart) / median(minimalStart);
    std::printf("machine: %s\n", machineText().c_str());
    std::printf(
        "start to window mapped under Wine, median of %d: karvath.exe %.3f s, minimal Win32 "
        "%.3f s, ratio %.2f (goal <= 1.5: %s)\n",
        repetitions, median(karvathStart), median(minimalStart), ratio,
        ratio <= 1.5 ? "met" : "NOT met");
    std::printf("karvath.exe size: %ju bytes (goal < 2 MB: %s)\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(argv[2])),
                std::filesystem::file_size(argv[2]) < 2u * 1024 * 1024 ? "met" : "NOT met");
    return 0;
}
