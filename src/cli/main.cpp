/*
 * The entry point. main takes --quiet out of the arguments, and Run hands the rest to the command
 * whose name comes first; commands add themselves to the registry through static Registrar
 * objects. After the command, a record refused by any TRecordWriter turns the result into 2. Last,
 * FinishOutput flushes stdout, and a failed write makes the run fail whatever the command
 * returned.
 */
#include "cli/command.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace cli {

// A function-local static is built on first use, so Registrars in other files can register during
// their own static initialisation, whatever order the files are initialised in.
static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void RegisterCommand(Command command) { Registry().push_back(std::move(command)); }
const std::vector<Command>& Commands() { return Registry(); }

} // namespace cli

static void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: cdvault-cli [--quiet] COMMAND [ARGS...]\n       cdvault-cli --version\n\ncommands:\n");
    // Names are padded to 8 columns so the summaries line up.
    for (const auto& c : cli::Commands()) std::fprintf(to, "  %-8s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(to, "\n--quiet (-q) shows no progress. 'cdvault-cli COMMAND --help' describes one command.\n"
                     "Exit status: 0 success, 1 nothing found (or a difference), 2 error.\n");
}

namespace {

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        PrintUsage(stderr);
        return cli::kExitError;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return cli::kExitOk;
    }
    if (name == "--version") {
        std::printf("cdvault-cli %s\n", VANTARO_VERSION);
        return cli::kExitOk;
    }
    // Looked up by exact name; the first registered command of that name runs.
    for (const auto& c : cli::Commands()) {
        if (c.name != name) continue;
        cli::SetCommandName(name);
        try {
            const int code = c.run(std::vector<std::string>(args.begin() + 1, args.end()));
            // A record left out of the output is an error, whatever else was found.
            return cli::TRecordWriter::Refused() ? cli::kExitError : code;
        } catch (const std::exception& e) {
            return cli::Fail(e.what());
        }
    }
    cli::Say("未知的命令 '" + name + "'");
    PrintUsage(stderr);
    return cli::kExitError;
}

} // namespace

int main(int argc, char** argv) {
    // --quiet may stand anywhere before a "--"; the commands never see it.
    std::vector<std::string> args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Only before "--": after it, "-q" is an operand and goes to the command.
        if (options && (a == "--quiet" || a == "-q")) {
            cli::SetQuiet(true);
            continue;
        }
        // The "--" itself is kept, so the command's ReadArgs also stops reading options there.
        if (a == "--") options = false;
        args.push_back(std::move(a));
    }
    const int code = Run(args);
    // Output that did not reach its file is no success: `ls x.db > /dev/full` must not end with 0.
    std::string error;
    // Runs after every command, even a failed one, so a write error buffered in stdio is still
    // reported.
    if (!cli::TRecordWriter::FinishOutput(error)) return cli::Fail("无法写出结果：" + error);
    return code;
}
