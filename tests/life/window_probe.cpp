// Asks karvath.exe's main window from another process, as Windows itself and
// assistive tools do, whether it still answers: every period (100 ms unless
// told) a SendMessageTimeout(WM_NULL, SMTO_ABORTIFHUNG, 1 s) to the main window
// and a WM_GETTEXTLENGTH + WM_GETTEXT of the activity box (the read-only
// multi-line edit), each with the same bound. A probe that runs out of time,
// or that Windows refuses because it takes the window for hung, is not
// answered.
//
// OUT first says when the probes started ("started <ms since 1970>"), then
// gets one line per probe as it is taken:
//   probe <ms since start> null <ms> ok|no text <ms> ok|no <characters>
// and when STOP_FILE appears (or the window goes) a summary:
//   summary probes <n> null_unanswered <n> text_unanswered <n>
//           longest_null_ms <ms> longest_text_ms <ms> longest_gap_ms <ms>
// where longest_gap_ms is the longest time between two probes' starts (a
// prober that itself fell behind shows there). TEXT_FILE, when given, holds
// the activity box's text in UTF-8, written anew whenever it changes.
//
// Usage: window_probe.exe OUT STOP_FILE [TEXT_FILE] [PERIOD_MS]
//   exits 0 after the summary, 2 when the main window does not appear in 60 s.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnswerBoundMs = 1000;

double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The activity box: the main window's read-only multi-line edit.
BOOL CALLBACK findLogBox(HWND child, LPARAM found) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(cls, L"Edit") == 0 && (style & ES_MULTILINE) && (style & ES_READONLY)) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

struct Probe {
    double nullMs = 0;
    bool nullAnswered = false;
    double textMs = 0;
    bool textAnswered = false;
    std::wstring text;
};

Probe probe(HWND main, HWND logBox) {
    Probe p;
    DWORD_PTR result = 0;
    double start = nowMs();
    p.nullAnswered = SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerBoundMs,
                                         &result) != 0;
    p.nullMs = nowMs() - start;
    if (!logBox) return p;
    start = nowMs();
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(logBox, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kAnswerBoundMs,
                            &length)) {
        std::vector<wchar_t> buffer(length + 1, L'\0');
        DWORD_PTR copied = 0;
        if (SendMessageTimeoutW(logBox, WM_GETTEXT, buffer.size(),
                                reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                                kAnswerBoundMs, &copied)) {
            p.textAnswered = true;
            p.text.assign(buffer.data(), copied);
        }
    }
    p.textMs = nowMs() - start;
    return p;
}

// Whole or not at all: a reader never sees half of it. 0 when written, or
// the error.
DWORD writeText(const std::wstring& path, const std::wstring& text) {
    const std::wstring part = path + L".part";
    FILE* f = _wfopen(part.c_str(), L"wb");
    if (!f) return GetLastError() ? GetLastError() : ERROR_OPEN_FAILED;
    const std::string bytes = utf8(text);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) return ERROR_WRITE_FAULT;
    return MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0
                                                                              : GetLastError();
}

// Milliseconds since 1970, to set the probes beside other records of the run.
long long unixMs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return ticks / 10000 - 11644473600000LL;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_probe.exe OUT STOP_FILE [TEXT_FILE] [PERIOD_MS]\n");
        return 64;
    }
    const std::wstring stopFile = argv[2];
    const std::wstring textFile = argc > 3 ? argv[3] : L"";
    const double period = argc > 4 ? _wtof(argv[4]) : 100.0;
    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 65;

    HWND main = nullptr;
    for (int i = 0; i < 600 && !main; ++i) {
        main = FindWindowW(L"KarvathMain", nullptr);
        if (!main) Sleep(100);
    }
    if (!main) {
        std::fprintf(out, "error no main window\n");
        std::fclose(out);
        return 2;
    }
    HWND logBox = nullptr;
    EnumChildWindows(main, findLogBox, reinterpret_cast<LPARAM>(&logBox));
    std::fprintf(out, "window found, activity box %s\n", logBox ? "found" : "missing");
    std::fflush(out);

    int probes = 0, nullUnanswered = 0, textUnanswered = 0;
    double longestNull = 0, longestText = 0, longestGap = 0, lastStart = -1;
    std::wstring lastText;
    const double begin = nowMs();
    std::fprintf(out, "started %lld\n", unixMs());
    double next = begin;
    bool gone = false;
    while (!exists(stopFile)) {
        if (!IsWindow(main)) {
            gone = true;
            break;
        }
        const double start = nowMs();
        if (lastStart >= 0 && start - lastStart > longestGap) longestGap = start - lastStart;
        lastStart = start;
        const Probe p = probe(main, logBox);
        ++probes;
        if (!p.nullAnswered) ++nullUnanswered;
        if (logBox && !p.textAnswered) ++textUnanswered;
        if (p.nullMs > longestNull) longestNull = p.nullMs;
        if (p.textMs > longestText) longestText = p.textMs;
        if (p.textAnswered && p.text != lastText) {
            lastText = p.text;
            const DWORD error = textFile.empty() ? 0 : writeText(textFile, lastText);
            if (error) std::fprintf(out, "text not written: error %lu\n", error);
        }
        std::fprintf(out, "probe %.0f null %.1f %s text %.1f %s %u\n", start - begin, p.nullMs,
                     p.nullAnswered ? "ok" : "no", p.textMs, p.textAnswered ? "ok" : "no",
                     static_cast<unsigned>(p.text.size()));
        std::fflush(out);
        // The next probe at the next period's mark; marks already past are
        // not made up for.
        next += period;
        const double now = nowMs();
        if (next < now) next = now;
        Sleep(static_cast<DWORD>(next - now));
    }
    if (gone) std::fprintf(out, "window gone\n");
    std::fprintf(out,
                 "summary probes %d null_unanswered %d text_unanswered %d longest_null_ms %.1f "
                 "longest_text_ms %.1f longest_gap_ms %.1f\n",
                 probes, nullUnanswered, textUnanswered, longestNull, longestText, longestGap);
    std::fclose(out);
    return 0;
}
