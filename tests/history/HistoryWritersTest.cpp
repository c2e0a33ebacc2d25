// Writers sharing one 日志历史.csv at once, each in a process of its own: two
// karvath-check recordings, and the window's history with a check writing
// beside it. The file starts just under its bound, so that it is thinned
// while the others append. Afterwards every line is whole and readable, and
// every line written is there exactly once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeSession.h"
#include "FakeView.h"
#include "VirtualClock.h"
#include "core/AppState.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "history/HistoryLog.h"
#include "platform/PosixPlatform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kServer = "10.0.0.5,1433";
constexpr std::int64_t kFreeKb = (1LL << 30) / 1024;

// What a history file holds.
struct Found {
    std::map<std::string, int> databases;  // each readable line's database: how many lines
    std::map<std::string, int> texts;      // each line's bytes: how many times
    int unreadable = 0;                    // lines that are no measurement
    bool header = false;
    bool endsWhole = false;  // no torn rest after the last line end
    std::size_t bytes = 0;
};

class ConcurrentWriters : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "karvath-writers-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = historyPath(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lines of Seed-<n> from 40 hours ago on, one a second, up to `bytes`:
    // all kept by the thinning's rule of the last two days, so that only its
    // bound on the size drops them, the oldest first. Their count.
    int seed(std::size_t bytes) {
        PosixPlatform os;
        const std::int64_t start = toSeconds(os.now()) - 40 * 3600;
        std::string text = historyHeader();
        int n = 0;
        for (;; ++n) {
            const std::string name = "Seed-" + std::to_string(n);
            const std::string line = historyLineText(HistoryLine{
                fromSeconds(start + n), kServer, name, "/data/" + name + ".ldf", 500, 1, "检测"});
            if (text.size() + line.size() > bytes) break;
            text += line;
        }
        std::ofstream(path, std::ios::binary) << text;
        return n;
    }

    pid_t spawnWriter(const std::string& name, int rounds, int batch) {
        const std::string program = KARVATH_HISTORY_WRITER;
        const std::string r = std::to_string(rounds), b = std::to_string(batch);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                   const_cast<char*>(dir.c_str()),
                                   const_cast<char*>(name.c_str()), const_cast<char*>(r.c_str()),
                                   const_cast<char*>(b.c_str()), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    static int exitStatus(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool running(pid_t pid, int& status) {
        int raw = 0;
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == 0) return true;
        status = done == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return false;
    }

    Found read() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        Found found;
        HistoryReader reader([&found](std::string_view raw, const HistoryLine* line) {
            ++found.texts[std::string(raw)];
            if (line) ++found.databases[line->database];
            else ++found.unreadable;
        });
        reader.feed(bytes);
        found.header = reader.header();
        found.endsWhole = reader.wholeBytes() == bytes.size();
        found.bytes = bytes.size();
        return found;
    }

    // Every line whole and readable, none twice, and every database of
    // `writers` (name, rounds, batch) there in exactly one line; of the seeded
    // lines some went to the thinning, none came twice.
    void expectEveryLineOnce(const Found& found,
                             const std::vector<std::tuple<std::string, int, int>>& writers,
                             int seeded) {
        EXPECT_TRUE(found.header);
        EXPECT_TRUE(found.endsWhole);
        EXPECT_EQ(found.unreadable, 0);
        for (const auto& [text, n] : found.texts) EXPECT_EQ(n, 1) << text;
        int expected = 0;
        for (const auto& [name, rounds, batch] : writers) {
            int missing = 0, doubled = 0;
            for (int r = 0; r < rounds; ++r) {
                for (int i = 0; i < batch; ++i) {
                    const auto it = found.databases.find(name + "-" + std::to_string(r) + "-" +
                                                         std::to_string(i));
                    const int n = it == found.databases.end() ? 0 : it->second;
                    missing += n == 0;
                    doubled += n > 1;
                }
            }
            EXPECT_EQ(missing, 0) << name << ": lines lost";
            EXPECT_EQ(doubled, 0) << name << ": lines written twice";
            expected += rounds * batch;
        }
        int seeds = 0;
        for (const auto& [database, n] : found.databases) {
            if (database.rfind("Seed-", 0) != 0) continue;
            EXPECT_EQ(n, 1) << database;
            ++seeds;
        }
        EXPECT_LT(seeds, seeded) << "the file was never thinned";
        EXPECT_EQ(static_cast<int>(found.databases.size()), expected + seeds)
            << "lines of no writer";
        EXPECT_LE(found.bytes, kHistoryMaxBytes + 512 * 1024);
    }

    std::string dir;
    std::string path;
};

// Two karvath-check runs at once, each recording one server's databases
// round after round; the first appends pass the bound, and the file is
// thinned while the other appends.
TEST_F(ConcurrentWriters, TwoChecksAppendingWhileTheFileIsThinned) {
    const int seeded = seed(kHistoryMaxBytes - 64 * 1024);
    const int rounds = 16, batch = 400;
    const pid_t first = spawnWriter("One", rounds, batch);
    const pid_t second = spawnWriter("Two", rounds, batch);
    EXPECT_EQ(exitStatus(first), 0);
    EXPECT_EQ(exitStatus(second), 0);
    expectEveryLineOnce(read(), {{"One", rounds, batch}, {"Two", rounds, batch}}, seeded);
}

// The window's history, as its listings record it, with a check writing the
// same file from its own process meanwhile: neither loses the other's lines,
// and the window's memory takes in the check's.
TEST_F(ConcurrentWriters, TheWindowAndACheckWritingTogether) {
    const int seeded = seed(kHistoryMaxBytes - 64 * 1024);
    VirtualClock clock;
    FakeView view{clock};
    FakeSession db;
    AppState state;
    PosixPlatform os;
    Karvath k{state, view, os, db, dir, "karvath"};
    state.serverAddress = kServer;

    const int checkRounds = 16, batch = 300;
    const pid_t check = spawnWriter("Check", checkRounds, batch);
    int status = -1;
    int rounds = 0;
    // A listing every 50 ms while the check runs (and at least 8), at most 60:
    // all they write stays within what the thinning keeps.
    bool checking = true;
    for (; (checking && rounds < 60) || rounds < 8; ++rounds) {
        checking = checking && running(check, status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<LogMeasurement> rows;
        for (int i = 0; i < batch; ++i) {
            const std::string name = "Window-" + std::to_string(rounds) + "-" + std::to_string(i);
            rows.push_back(LogMeasurement{name, "/data/" + name + ".ldf", 2000 + rounds, kFreeKb});
        }
        recordListing(k, rows);
    }
    if (checking) status = exitStatus(check);
    EXPECT_EQ(status, 0);
    // Lines a busy lock kept waiting go with the next write, as at the next listing.
    HistoryMemory& memory = historyMemory(k);
    for (int i = 0; i < 20 && !memory.pending.empty(); ++i)
        appendHistory(os, path, memory, {}, os.now());
    EXPECT_TRUE(memory.pending.empty());

    // The window took in every line of the check, and reads exactly the file.
    ASSERT_TRUE(refreshHistory(os, path, memory));
    for (int r = 0; r < checkRounds; ++r) {
        const std::string name = "Check-" + std::to_string(r) + "-" + std::to_string(batch - 1);
        EXPECT_EQ(lastFreeKb(k, name), kFreeKb) << name;
    }
    EXPECT_EQ(memory.fileBytes, fs::file_size(path));
    expectEveryLineOnce(read(), {{"Check", checkRounds, batch}, {"Window", rounds, batch}},
                        seeded);
}

}  // namespace
