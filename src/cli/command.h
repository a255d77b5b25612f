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

// An option a command declares: "--name" with its letter (-n) when it has one, and the number of
// values it reads ("--name X" or "--name=X"; a second value always follows as its own argument).
// `take` gets them and returns false for a bad one; the usage error then says the option `needs`
// them. An option without values is given an empty list.
struct TOption {
    std::string name;
    char letter = 0;
    int values = 0;
    std::string needs;
    std::function<bool(const std::vector<std::string>& values)> take;
};

// An option without values that sets `flag` to `value`.
TOption FlagOption(std::string name, char letter, bool& flag, bool value = true);

// What an argument that starts with '-' but is no option of the command is.
enum class TDashWord {
    Unknown,            // a usage error
    NumberIsOperand,    // "-5" is an operand (a folder index), anything else a usage error
    Operand,            // an operand: the command's texts may well begin with '-'
};

// Every command reads its arguments through ReadArgs, with these built in: "--help"/"-h" prints
// `usage` and ends the command with 0; "--quiet"/"-q" hides the progress; "-0"/"--null" asks for
// NUL-ended records when `records` is set; "--" ends the options; letters combine ("-v0").
struct TCommandLine {
    const char* usage = "";
    std::vector<TOption> options;
    bool records = false;
    TDashWord dashWord = TDashWord::Unknown;
};

struct TArgs {
    std::vector<std::string> operands;
    bool nul = false;
};

// Empty when the command goes on; otherwise the exit code it ends with (after --help, or a usage
// error, which names the argument and shows the usage on stderr).
std::optional<int> ReadArgs(const TCommandLine& line, const std::vector<std::string>& args, TArgs& out);

// A usage error: the message on stderr, then the usage. Returns kExitError.
int UsageError(const char* usage, const std::string& text);

} // namespace cli
