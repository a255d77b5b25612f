#include "command.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace cli {

static std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void RegisterCommand(Command command) { Registry().push_back(std::move(command)); }
const std::vector<Command>& Commands() { return Registry(); }

} // namespace cli

static void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: cdvault-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& c : cli::Commands()) std::fprintf(to, "  %-8s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(to, "\n'cdvault-cli COMMAND --help' describes one command.\n");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return cli::kExitError;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return cli::kExitOk;
    }
    for (const auto& c : cli::Commands()) {
        if (c.name != name) continue;
        try {
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cdvault-cli %s: %s\n", name.c_str(), e.what());
            return cli::kExitError;
        }
    }
    std::fprintf(stderr, "cdvault-cli: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return cli::kExitError;
}
