#pragma once
// Sub-commands of cdvault-cli register themselves here; each lives in its own file.
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Exit codes shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitError = 2;

struct Command {
    std::string name;    // first argument, e.g. "import"
    std::string summary; // one line for the general help
    // Receives the arguments after the command name.
    std::function<int(const std::vector<std::string>& args)> run;
};

void RegisterCommand(Command command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(Command command) { RegisterCommand(std::move(command)); }
};

} // namespace cli
