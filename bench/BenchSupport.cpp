#include "BenchSupport.h"

#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

BenchPlatform::BenchPlatform() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "karvath-bench-XXXXXX").string();
    // On failure directory_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) directory_ = pattern;
}

BenchPlatform::~BenchPlatform() {
    if (directory_.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(directory_, ec);
}

std::string benchDatabaseName(int i) {
    char name[16];
    // Pads to four digits, so 7 becomes "Db0007".
    std::snprintf(name, sizeof name, "Db%04d", i);
    return name;
}

StandinProcess::StandinProcess(const std::string& program, const std::string& stateDirectory,
                               int userDatabases, int latencyMs) {
    const std::string stateFile = stateDirectory + "/standin-state.ini";
    {
        // The inner scope closes the stream, so the file is complete before the child reads it.
        std::ofstream out(stateFile);
        // Log sizes are (i*977) mod 200000; for example i=1 gives 977 and i=300 gives 293100 mod
        // 200000 = 93100.
        for (int i = 1; i <= userDatabases; ++i) {
            // Log sizes spread over the three units of the list.
            out << "[database]\nname = " << benchDatabaseName(i) << "\n"
                << "[file]\ntype = ROWS\nname = " << benchDatabaseName(i) << "\npath = D:\\Data\\"
                << benchDatabaseName(i) << ".mdf\nsize = 1024\n"
                << "[file]\ntype = LOG\nname = " << benchDatabaseName(i)
                << "_log\npath = D:\\Data\\" << benchDatabaseName(i)
                << "_Log.LDF\nsize = " << (i * 977) % 200000 << "\n";
        }
    }
    int out[2];
    // On a pipe failure pid_ stays -1 and port_ stays 0, which callers treat as not started.
    if (pipe(out) != 0) return;
    const std::string parent = std::to_string(getpid());
    const std::string latency = std::to_string(latencyMs);
    pid_ = fork();
    if (pid_ == 0) {
        // The child's standard output becomes the pipe's write end, which the parent reads.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), "--state", stateFile.c_str(), "--port", "0",
              "--host", "127.0.0.1", "--data-dir", stateDirectory.c_str(), "--parent-pid",
              parent.c_str(), "--latency-ms", latency.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails.
        _exit(127);
    }
    // The parent closes its write end, so fgets sees end of file once the child closes its output
    // or exits.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[128];
    while (in && std::fgets(line, sizeof line, in)) {
        // port_ stays 0 if the child never prints a PORT line.
        if (std::sscanf(line, "PORT %d", &port_) == 1) break;
    }
    if (in) std::fclose(in);
}

StandinProcess::~StandinProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // The child is reaped, so no zombie is left behind.
    waitpid(pid_, &status, 0);
}

long residentKiB(int pid) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/status")
                              : "/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        // Reads token by token; any other key has the rest of its line skipped.
        if (key == "VmRSS:") {
            long kib = -1;
            in >> kib;
            return kib;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // Bytes in use in the arenas plus the blocks allocated by mmap.
    return m.uordblks + m.hblkhd;
}

std::string machineText() {
    std::string model = "?";
    long memKiB = 0;
    {
        std::ifstream cpu("/proc/cpuinfo");
        std::string line;
        while (std::getline(cpu, line)) {
            if (line.rfind("model name", 0) == 0) {
                // The text after the colon and its following space.
                model = line.substr(line.find(':') + 2);
                break;
            }
        }
        std::ifstream mem("/proc/meminfo");
        std::string key;
        // Only the first key and number of /proc/meminfo are read.
        mem >> key >> memKiB;
    }
    std::ostringstream s;
    s << "nproc " << std::thread::hardware_concurrency() << ", " << model << ", " << memKiB / 1024
      << " MiB RAM";
    return s.str();
}
