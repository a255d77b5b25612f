/*
 * Turns a command's argument words into operands, switch settings and option values, as described
 * by a TCommandLine. ReadArgs goes through the words once and looks up each option word by name or
 * letter in the line's option list. The built-in help, quiet and null switches are checked first,
 * and every other option hands its values to that option's own `take` callback. The shared helpers
 * build the command-line pieces and usage errors that the command files put together, with
 * FlagOption as the common case of an option with no value.
 */
#include "cli/command.h"
#include "cli/terminal.h"

#include "core/catalogue/batchsearch.h"

#include <cctype>
#include <cstdio>

namespace cli {

// Only words made of digits alone are passed to ParseCatalogueSize, so "", "-1" or "1k" return
// false and leave `value` as it was.
bool ParseByteCount(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = vantaro::ParseCatalogueSize(text);
    return true;
}

// The option takes no values and has no `needs` text. Its callback writes `value` through a
// reference to `flag`, so `flag` must outlive every use of the option.
TOption FlagOption(std::string name, char letter, bool& flag, bool value) {
    return {std::move(name), letter, 0, "", [&flag, value](const auto&) {
                flag = value;
                return true;
            }};
}

// Prints the message, then the whole usage text on stderr, and gives the error exit status for
// ReadArgs or a command to return.
int UsageError(const char* usage, const std::string& text) {
    Say(text);
    std::fputs(usage, stderr);
    return kExitError;
}

namespace {

std::string UnknownOption(const std::string& arg) { return "未知的选项 '" + arg + "'"; }

const TOption* ByName(const TCommandLine& line, const std::string& name) {
    for (const auto& o : line.options)
        if (o.name == name) return &o;
    return nullptr;
}

// An option whose letter is 0 has no short form and is skipped here.
const TOption* ByLetter(const TCommandLine& line, char letter) {
    for (const auto& o : line.options)
        if (o.letter && o.letter == letter) return &o;
    return nullptr;
}

// "-5" counts and "-" or "-x" do not. With TDashWord::NumberIsOperand this lets a negative number
// through as an operand.
bool IsNegativeNumber(const std::string& a) {
    return a.size() > 1 && a[0] == '-' && std::isdigit(static_cast<unsigned char>(a[1]));
}

} // namespace

// Returns an exit status when the command must stop now (help printed, or a usage error), else
// nullopt with `out` filled. Built-in names and letters are checked before the command's options,
// so a command option named --help or lettered 'h' or 'q' is never reached. --null and -0 are
// built in only when the line has records.
std::optional<int> ReadArgs(const TCommandLine& line, const std::vector<std::string>& args, TArgs& out) {
    // Built-in switches, by name and by letter; None for one the command does not have.
    enum class Builtin { None, Help, Quiet, Null };
    auto builtinNamed = [&](const std::string& name) {
        if (name == "--help") return Builtin::Help;
        if (name == "--quiet") return Builtin::Quiet;
        if (name == "--null" && line.records) return Builtin::Null;
        return Builtin::None;
    };
    auto builtinLetter = [&](char c) {
        if (c == 'h') return Builtin::Help;
        if (c == 'q') return Builtin::Quiet;
        if (c == '0' && line.records) return Builtin::Null;
        return Builtin::None;
    };
    auto help = [&] {
        std::fputs(line.usage, stdout);
        return kExitOk;
    };
    auto apply = [&](Builtin b) {
        if (b == Builtin::Quiet) SetQuiet(true);
        else if (b == Builtin::Null) out.nul = true;
    };
    // The values of option o: the text after '=' when given, then the next arguments.
    auto take = [&](const TOption& o, std::string shown, std::optional<std::string> given, std::size_t& i)
        -> std::optional<int> {
        std::vector<std::string> values;
        if (given) values.push_back(std::move(*given));
        while (static_cast<int>(values.size()) < o.values && i + 1 < args.size()) values.push_back(args[++i]);
        if (static_cast<int>(values.size()) < o.values || !o.take(values))
            return UsageError(line.usage, shown + " 需要" + o.needs);
        return std::nullopt;
    };

    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and any word after "--" are operands.
        if (!options || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(0, eq);
            const Builtin b = builtinNamed(name);
            const TOption* o = b == Builtin::None ? ByName(line, name) : nullptr;
            if (b == Builtin::None && !o) {
                // Unknown long options become operands only under TDashWord::Operand.
                // NumberIsOperand has no effect here, since a word starting "--" is never a
                // number.
                if (line.dashWord != TDashWord::Operand) return UsageError(line.usage, UnknownOption(name));
                out.operands.push_back(a);
                continue;
            }
            // A value given with "=" is refused for built-ins and for options that take none. For
            // one that takes values, it becomes the first of them.
            if (eq != std::string::npos && (b != Builtin::None || o->values == 0))
                return UsageError(line.usage, "选项 '" + name + "' 不带值");
            if (b == Builtin::Help) return help();
            apply(b);
            if (o) {
                std::optional<std::string> value;
                if (eq != std::string::npos) value = a.substr(eq + 1);
                if (const auto end = take(*o, name, std::move(value), i)) return end;
            }
            continue;
        }
        // Letters: each one a switch, and the last one may be an option that reads values.
        bool known = true;
        // A group such as "-qx" is known only if every letter is built in or an option. An option
        // that reads values must be the last letter, so in "-xq", with x reading a value, the
        // whole word is unknown.
        for (std::size_t k = 1; k < a.size() && known; ++k) {
            const TOption* o = ByLetter(line, a[k]);
            known = builtinLetter(a[k]) != Builtin::None || (o && (o->values == 0 || k + 1 == a.size()));
        }
        if (!known) {
            const bool operand = line.dashWord == TDashWord::Operand ||
                                 (line.dashWord == TDashWord::NumberIsOperand && IsNegativeNumber(a));
            if (!operand) return UsageError(line.usage, UnknownOption(a));
            out.operands.push_back(a);
            continue;
        }
        // Letters act in order, so in "-qh" quiet is set before help ends the run. The lookup
        // below cannot fail, since the check above proved that each letter that is not built in is
        // an option.
        for (std::size_t k = 1; k < a.size(); ++k) {
            const Builtin b = builtinLetter(a[k]);
            if (b == Builtin::Help) return help();
            apply(b);
            if (b != Builtin::None) continue;
            const TOption& o = *ByLetter(line, a[k]);
            if (const auto end = take(o, std::string("-") + a[k], std::nullopt, i)) return end;
        }
    }
    return std::nullopt;
}

} // namespace cli
