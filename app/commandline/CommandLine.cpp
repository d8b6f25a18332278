/*
 * Turns the program's arguments into one line and decides whether that line asks for the automatic
 * client. Parsing trims the line, splits it at colons and reads the fields by position, so the
 * port is only converted here and its range is a separate check for the caller. A second path
 * filters Qt's own options out of the raw arguments before they are joined. The functions keep no
 * state between calls.
 */
#include "app/commandline/CommandLine.h"

#include <climits>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Tokens between colons; empty fields are skipped, as a string tokenizer does.
std::vector<std::string> ColonTokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : line) {
        if (c == ':') {
            if (!current.empty())
                tokens.push_back(current);
            // Cleared even when nothing was stored, so "/C::host" and "/C:host" give the same two
            // tokens.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

// atoi: leading white space, a sign, digits; saturated instead of overflowing.
int LeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps the next multiplication far inside long long,
        // however many digits follow. It is one above INT_MAX so that its negative is exactly
        // INT_MIN: "-9999999999" gives -2147483648, and without the sign the result is 2147483647.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value < INT_MIN ? INT_MIN : value);
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line.push_back(' ');
        line += argv[i];
    }
    return line;
}

std::string TrimCommandLine(const std::string& line) {
    std::size_t begin = 0, end = line.size();
    while (begin < end && IsSpace(line[begin]))
        ++begin;
    while (end > begin && IsSpace(line[end - 1]))
        --end;
    return line.substr(begin, end - begin);
}

bool HasCommandLine(const std::string& line) {
    return TrimCommandLine(line).size() > 1;
}

std::optional<SClientCommand> ParseClientCommandLine(const std::string& commandLine) {
    const std::string line = TrimCommandLine(commandLine);
    if (line.size() > 1 && line[0] >= '0' && line[0] <= '9')
        return std::nullopt;
    // "/C:" alone is three characters, so the shortest line that can name a server has four.
    if (line.size() <= 3)
        return std::nullopt;
    const std::vector<std::string> tokens = ColonTokens(line);
    // A missing field reads as an empty string. ColonTokens stores no empty tokens, so empty here
    // means that the line ended earlier.
    const auto token = [&tokens](std::size_t i) { return i < tokens.size() ? tokens[i] : std::string(); };
    const std::string t1 = token(0), t2 = token(1), t3 = token(2);
    const std::string t4 = t3.empty() ? std::string() : token(3);
    if (t1 != "/C" || t2.empty())
        return std::nullopt;
    SClientCommand command;
    command.server = t2;
    // "/C:host:9000:LP" gives port 9000 at low priority. "/C:host:LP" has LP in the third field
    // and keeps port 27987. A field after the fourth is ignored.
    command.lowPriority = t3 == "LP" || t4 == "LP";
    command.port = t3.empty() || t3 == "LP" ? kDefaultClientPort : LeadingNumber(t3);
    return command;
}

bool IsValidPort(int port) {
    return port >= 1 && port <= 65535;
}

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& arguments) {
    static const char* const kFlags[] = {"-reverse", "-widgetcount", "-testability"};
    // Options whose value is the next argument; they go even when it is missing.
    static const char* const kWithValue[] = {
        "-platform",     "-platformpluginpath", "-platformtheme", "-plugin",       "-qwindowgeometry",
        "-qwindowtitle", "-qwindowicon",        "-session",       "-qmljsdebugger"};
    // Options that take "=value" or, when one follows, the next argument.
    static const char* const kStyle[] = {"-style", "-stylesheet"};
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A copy for matching only; what is kept is the argument as it was written.
        std::string a = arguments[i];
        // Two dashes count as one, so "--platform" matches "-platform"; three dashes are left
        // alone.
        if (a.rfind("--", 0) == 0 && a.rfind("---", 0) != 0)
            a.erase(0, 1);
        bool taken = false;
        for (const char* f : kFlags)
            taken |= a == f;
        for (const char* o : kWithValue) {
            if (a == o) {
                taken = true;
                // Steps over the value. When the option is the last argument this moves past the
                // end, which only ends the loop, because a taken argument is not read again.
                ++i;
            }
        }
        if (a.rfind("-qmljsdebugger=", 0) == 0)
            taken = true;
        for (const char* s : kStyle) {
            const std::string name = s;
            if (a.rfind(name + "=", 0) == 0) {
                taken = true;
            } else if (a == name && i + 1 < arguments.size()) {
                taken = true;
                ++i;
            }
        }
        if (!taken)
            kept.push_back(arguments[i]);
    }
    return kept;
}
