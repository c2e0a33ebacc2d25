// karvath-check's recording of its measurements, as a program of its own for
// the tests of writers sharing one history:
//   karvath_history_writer DIR NAME ROUNDS BATCH
// records ROUNDS checks of one server with BATCH databases each, named
// NAME-<round>-<n>, in DIR's 日志历史.csv through the real history code and the
// real platform, as karvath-check does after measuring. Exit status 0 when
// every round was recorded, 1 when one was not, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/Check.h"
#include "check/Record.h"
#include "platform/PosixPlatform.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DIR NAME ROUNDS BATCH\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string name = argv[2];
    const int rounds = std::atoi(argv[3]);
    const int batch = std::atoi(argv[4]);
    PosixPlatform os;
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        ServerResult server;
        server.name = "writer";
        server.address = "10.0.0.5,1433";
        server.up = true;
        for (int i = 0; i < batch; ++i) {
            DatabaseResult d;
            d.name = name + "-" + std::to_string(r) + "-" + std::to_string(i);
            d.logFile = "/var/opt/mssql/data/" + d.name + ".ldf";
            d.sizeBytes = (1000 + r) * 1024LL;
            d.volumeFreeBytes = 1LL << 30;
            server.databases.push_back(d);
        }
        std::vector<ServerResult> servers{server};
        if (!recordAndForecast(os, dir, servers)) {
            std::fprintf(stderr, "%s: round %d not recorded: %s\n", name.c_str(), r,
                         os.lastFileError().c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
