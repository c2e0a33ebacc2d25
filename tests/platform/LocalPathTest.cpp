// Which catalogue paths are looked at on this machine: both systems' rules,
// run on each build.
#include <gtest/gtest.h>

#include <string>

#include "platform/LocalPath.h"

namespace {

// One row of a table test: label becomes the test's name through the name generator below, so each
// label must be unique within its suite and made of letters and digits only; path is a
// std::string, so it can carry an embedded NUL; local is the answer expected from the rule.
struct PathCase {
    const char* label;
    std::string path;
    bool local;
};

// Parameterised over PathCase; the Windows rule is a plain function of the string, so these cases
// run on every build, whatever the host system.
class WindowsPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPath, IsLocalOnlyOnADriveOfThisMachine) {
    EXPECT_EQ(isLocalWindowsPath(GetParam().path), GetParam().local) << GetParam().path;
}

// The lambda turns each label into the case's name, so a failure reads as, for example,
// Cases/WindowsPath.IsLocalOnlyOnADriveOfThisMachine/Drive.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPath,
    ::testing::Values(
        PathCase{"Drive", "D:\\Data\\Shop_Log.LDF", true},
        PathCase{"LowerDrive", "c:\\x.ldf", true},
        PathCase{"DriveWithSlashes", "D:/Data/x.ldf", true},
        PathCase{"DriveRoot", "D:\\", true},
        PathCase{"Chinese", "D:\\\xE6\x95\xB0\xE6\x8D\xAE\\x.ldf", true},
        PathCase{"ExtendedDrive", "\\\\?\\D:\\Data\\x.ldf", true},
        PathCase{"Share", "\\\\attacker\\share\\x.ldf", false},
        PathCase{"ShareWithSlashes", "//attacker/share/x.ldf", false},
        PathCase{"ShareMixed", "\\/attacker\\share\\x.ldf", false},
        PathCase{"ExtendedShare", "\\\\?\\UNC\\attacker\\share\\x.ldf", false},
        PathCase{"ExtendedShareSlashes", "//?/UNC/attacker/share/x.ldf", false},
        PathCase{"Device", "\\\\.\\PhysicalDrive0", false},
        PathCase{"DeviceDrive", "\\\\.\\C:\\x.ldf", false},
        PathCase{"ExtendedVolume", "\\\\?\\Volume{0a1b2c3d-0000-0000-0000-100000000000}\\x.ldf", false},
        PathCase{"ExtendedGlobalRoot", "\\\\?\\GLOBALROOT\\Device\\Mup\\host\\share\\x", false},
        PathCase{"NtPath", "\\??\\C:\\x.ldf", false},
        PathCase{"RootOfCurrentDrive", "\\Data\\x.ldf", false},
        PathCase{"DriveRelative", "D:Data\\x.ldf", false},
        PathCase{"Relative", "Data\\x.ldf", false},
        PathCase{"Empty", "", false},
        PathCase{"DriveOnly", "D:", false},
        PathCase{"NotALetter", "1:\\x.ldf", false},
        PathCase{"Stream", "D:\\Data\\x.ldf:hidden", false},
        PathCase{"ControlCharacter", "D:\\Data\\x\r\n.ldf", false},
        PathCase{"DeviceName", "D:\\Data\\CON", false},
        PathCase{"DeviceNameWithExtension", "D:\\Data\\nul.ldf", false},
        PathCase{"DeviceNameInTheMiddle", "D:\\aux\\x.ldf", false},
        PathCase{"SerialPort", "D:\\Data\\COM1.ldf", false},
        PathCase{"SerialPortSuperscript", "D:\\Data\\COM\xC2\xB9", false},
        PathCase{"PrinterPortTrailingBlank", "D:\\LPT9 .ldf", false},
        PathCase{"Console", "D:\\conout$", false},
        PathCase{"NotADeviceName", "D:\\Data\\console.ldf", true},
        PathCase{"NotADeviceNameCom", "D:\\Data\\COM10.ldf", true},
        PathCase{"PosixPath", "/var/opt/mssql/data/x.ldf", false}),
    [](const auto& info) { return std::string(info.param.label); });

class PosixPath : public ::testing::TestWithParam<PathCase> {};

// Only an absolute path counts as local; Windows drive and share forms, relative paths and the
// empty string do not.
TEST_P(PosixPath, IsLocalOnlyWhenAbsolute) {
    EXPECT_EQ(isLocalPosixPath(GetParam().path), GetParam().local) << GetParam().path;
}

// The Nul case is built with length 9, so the NUL and "/y" after it stay in the string; the answer
// must be false even though the part before the NUL is absolute.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixPath,
    ::testing::Values(PathCase{"Absolute", "/var/opt/mssql/data/x.ldf", true},
                      PathCase{"Root", "/", true},
                      PathCase{"Relative", "data/x.ldf", false},
                      PathCase{"Dot", "./x.ldf", false},
                      PathCase{"Empty", "", false},
                      PathCase{"WindowsDrive", "D:\\Data\\x.ldf", false},
                      PathCase{"WindowsShare", "\\\\attacker\\share\\x.ldf", false},
                      PathCase{"Nul", std::string("/x.ldf\0/y", 9), false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
