// karvath-check: the check of many servers for the monitoring engines. Wires
// the platform and the ODBC sessions to the command and writes what it says.
#include <cstdlib>
#include <string>
#include <vector>

#include "check/Measure.h"
#include "command/CheckCommand.h"
#include "core/Paths.h"
#include "platform/CommandLine.h"

#ifdef _WIN32
#include "platform/Gbk.h"
#include "platform/WindowsPlatform.h"
using NativePlatform = WindowsPlatform;
#else
#include "platform/PosixPlatform.h"
using NativePlatform = PosixPlatform;
#endif

namespace {

int run(const std::vector<std::string>& args) {
    NativePlatform os;
    const Paths paths = Paths::current(os);
    const auto sessions = odbcSessions(os);
    const CommandOutput output = runCheckCommand(args, os, *sessions, paths.runDirectory);
    if (!output.out.empty()) writeStandard(1, output.out);
    if (!output.err.empty()) writeStandard(2, output.err);
    // A thread the driver holds still uses the platform and the sessions:
    // end here, while they exist, without waiting for it.
    if (output.abandoned) std::_Exit(output.exitCode);
    return output.exitCode;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    return run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
#endif
