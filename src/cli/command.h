#pragma once
// Sub-commands of cdvault-cli register themselves here; each lives in its own file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// A number of bytes as an option takes it: digits only. False, `value` untouched, otherwise.
bool ParseByteCount(const std::string& text, std::int64_t& value);

// The arguments of a command, read the way the catalogue commands share: "--help"/"-h" prints
// `usage` and ends the command with 0; "-0"/"--null" sets `nul`; "--" ends the options; any other
// "-x" is an unknown option (usage on stderr, 2); the rest are operands. `own` is offered each
// option first: it returns true when it took args[i] (moving i past a value it reads) and sets
// `error` for a bad one, which ends the command with 2. Empty when the command goes on.
struct TArgs {
    std::vector<std::string> operands;
    bool nul = false;
};
using OwnOption = std::function<bool(const std::vector<std::string>& args, std::size_t& i, std::string& error)>;
std::optional<int> ReadArgs(const char* command, const char* usage, const std::vector<std::string>& args,
                            TArgs& out, const OwnOption& own = {});

} // namespace cli
