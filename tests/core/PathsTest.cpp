/*
 * Checks how Paths::fromExecutable cuts an executable path into its run directory and file name,
 * and how settingsPath, activityLogPath and executableFilePath join a directory with a name again.
 * The cases cover Unix and Windows paths, mixed separators, a file at the root and a bare name.
 * Each join expects its own separator: the settings file always gets a slash, the log gets a
 * backslash after a Windows-style directory, and the executable comes back byte for byte.
 */
#include <gtest/gtest.h>

#include "core/Paths.h"

namespace {

// 配置文件 in UTF-8: the file name on disk, whatever the literals are compiled to.
const std::string kSettingsName = "/\xE9\x85\x8D\xE7\xBD\xAE\xE6\x96\x87\xE4\xBB\xB6.ini";

// A path starting with "/" splits only at slashes, so "/opt/a\\b" keeps "a\\b" as its name;
// "C:\\A/B\\x.exe" splits at its last backslash.
TEST(Paths, CutAtLastSeparator) {
    struct Case {
        const char* executable;
        const char* directory;
        const char* name;
    };
    const Case cases[] = {
        {"/opt/karvath/karvath", "/opt/karvath", "karvath"},
        {"/x", "", "x"},
        {"C:\\A\\B\\x.exe", "C:\\A\\B", "x.exe"},
        {"C:\\x.exe", "C:", "x.exe"},
        {"C:\\A/B\\x.exe", "C:\\A/B", "x.exe"},
        {"/opt/my\\dir/karvath", "/opt/my\\dir",
         "karvath"},  // a backslash is a plain character here
        {"/opt/a\\b", "/opt", "a\\b"},
        {"karvath", "", "karvath"},
    };
    for (const auto& c : cases) {
        const Paths paths = Paths::fromExecutable(c.executable);
        EXPECT_EQ(paths.runDirectory, c.directory) << c.executable;
        EXPECT_EQ(paths.executableName, c.name) << c.executable;
    }
}

TEST(Paths, SettingsFileJoinedWithSlashInUtf8) {
    EXPECT_EQ(settingsPath("C:\\A\\B"), "C:\\A\\B" + kSettingsName);
    EXPECT_EQ(settingsPath("/opt/karvath"), "/opt/karvath" + kSettingsName);
    // "/x" leaves an empty run directory, so the result is only the separator and the name.
    EXPECT_EQ(settingsPath(Paths::fromExecutable("/x").runDirectory), kSettingsName);
    EXPECT_EQ(settingsPath(Paths::fromExecutable("C:\\x.exe").runDirectory), "C:" + kSettingsName);
}

TEST(Paths, ActivityLogBesideExecutable) {
    EXPECT_EQ(activityLogPath("/opt/karvath"), "/opt/karvath/log.txt");
    // An empty directory still gets the slash, giving a path at the root.
    EXPECT_EQ(activityLogPath(""), "/log.txt");
    // On Windows joined with a backslash, unlike the settings file.
    EXPECT_EQ(activityLogPath("C:\\A\\B"), "C:\\A\\B\\log.txt");
    EXPECT_EQ(activityLogPath(Paths::fromExecutable("C:\\x.exe").runDirectory), "C:\\log.txt");
    // A UNC share is treated like a drive path and joined with a backslash.
    EXPECT_EQ(activityLogPath("\\\\server\\share"), "\\\\server\\share\\log.txt");
}

TEST(Paths, ExecutableJoinedBackAsTheSystemWritesIt) {
    const char* executables[] = {"/opt/karvath/karvath", "/x", "C:\\A\\B\\x.exe", "C:\\x.exe",
                                 "C:\\Program Files\\Karvath\\Karvath.exe"};
    for (const char* executable : executables) {
        const Paths paths = Paths::fromExecutable(executable);
        // A round trip through fromExecutable must give back the exact input, separators included.
        EXPECT_EQ(executableFilePath(paths.runDirectory, paths.executableName), executable);
    }
    EXPECT_EQ(executableFilePath("C:\\A/B", "x.exe"), "C:\\A/B\\x.exe");
}

}  // namespace
