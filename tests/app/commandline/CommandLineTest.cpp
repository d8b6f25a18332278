/*
 * Runs the command-line helpers over small tables of inputs and expected results, with no window
 * or connection involved. Parsing a client line, judging its port, and trimming, joining or
 * filtering arguments are separate steps. A line can therefore parse well and still carry a port
 * that IsValidPort turns down.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commandline/CommandLine.h"

namespace {

TEST(CommandLine, ClientLines) {
    // Without a port field the port is 27987. The field after the server is taken as LP or as a
    // number: LP there keeps the default port, while 1234 followed by LP gives both. The number
    // may follow a blank, stops at the first non-digit and is clamped at INT_MAX.
    const struct {
        const char* line;
        bool starts;
        const char* server;
        int port;
        bool lowPriority;
    } cases[] = {
        {"/C:myhost", true, "myhost", 27987, false},
        {"/C:myhost:1234:LP", true, "myhost", 1234, true},
        {"/C:myhost:LP", true, "myhost", 27987, true},
        {"/C:myhost:LP:1234", true, "myhost", 27987, true},  // the number is ignored
        {"/C:myhost::1234", true, "myhost", 1234, false},    // colons in a row are one separator
        {"::/C:myhost", true, "myhost", 27987, false},       // leading colons are skipped
        {"  /C:192.168.1.10:30000:LP \t", true, "192.168.1.10", 30000, true},
        {"/C:myhost:lp", true, "myhost", 0, false},  // no digits: port 0 (refused later)
        {"/C:myhost:1234:lp", true, "myhost", 1234, false},
        {"/C:myhost:70000", true, "myhost", 70000, false},  // refused later, not truncated
        {"/C:myhost: 99abc", true, "myhost", 99, false},
        {"/C:myhost:-5", true, "myhost", -5, false},
        {"/C:myhost:99999999999", true, "myhost", INT_MAX, false},
        {"/C:a", true, "a", 27987, false},
        {"/c:myhost", false, "", 0, false},  // case-sensitive
        {"/C:", false, "", 0, false},
        {"/C::", false, "", 0, false},
        {"/C", false, "", 0, false},
        {"1/C:myhost", false, "", 0, false},  // a leading digit starts nothing
        {"/Cx:myhost", false, "", 0, false},
        {"-reverse", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const auto& c : cases) {
        const std::optional<SClientCommand> command = ParseClientCommandLine(c.line);
        ASSERT_EQ(command.has_value(), c.starts) << '"' << c.line << '"';
        // Rows that start nothing have no command to read, so their server and port columns are
        // fillers.
        if (!command)
            continue;
        EXPECT_EQ(command->server, c.server) << c.line;
        EXPECT_EQ(command->port, c.port) << c.line;
        EXPECT_EQ(command->lowPriority, c.lowPriority) << c.line;
    }
}

TEST(CommandLine, PortsOutside1To65535AreRefused) {
    // Both ends of the range are tried with their outer neighbours; 70000 and -5 are also ports
    // the parser hands on unchanged.
    const struct {
        int port;
        bool valid;
    } cases[] = {{0, false},     {1, true},      {27987, true}, {65535, true},
                 {65536, false}, {70000, false}, {-5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidPort(c.port), c.valid) << c.port;
}

TEST(CommandLine, TheConsoleRoadTakesATrimmedLineOfTwoCharactersOrMore) {
    // The length counts after trimming: "  x \t" has five characters but only one is left. Content
    // does not matter, so "/C" passes here although it starts no client command.
    const struct {
        const char* line;
        bool console;
    } cases[] = {{"", false},  {"x", false}, {"  x \t", false},
                 {"ab", true}, {"/C", true}, {" /C:myhost ", true}};
    for (const auto& c : cases)
        EXPECT_EQ(HasCommandLine(c.line), c.console) << '"' << c.line << '"';
    EXPECT_EQ(TrimCommandLine(" \t/C:h \r\n"), "/C:h");
}

TEST(CommandLine, ArgumentsAreJoinedBySpaces) {
    const char* argv[] = {"corvel", "/C:myhost", ":1234", "LP"};
    // Element 0, the program name, is skipped, so a count of 1 gives an empty line.
    EXPECT_EQ(JoinArguments(4, argv), "/C:myhost :1234 LP");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(CommandLine, QtOptionsAreLeftOut) {
    using Args = std::vector<std::string>;
    // An option that takes a value goes together with the next argument, and stays if it is last,
    // as "-style" alone does. "-plugin" goes even without a value, and "-platform=offscreen" stays
    // because that option is matched only in its two-argument form.
    const struct {
        Args in, out;
    } cases[] = {
        {{"/C:myhost", "-reverse"}, {"/C:myhost"}},
        {{"-platform", "offscreen", "/C:myhost"}, {"/C:myhost"}},
        {{"--platform", "offscreen", "/C:myhost"}, {"/C:myhost"}},
        {{"-platform=offscreen", "/C:myhost"}, {"-platform=offscreen", "/C:myhost"}},
        {{"-style", "fusion", "-stylesheet=x.qss", "/C:h"}, {"/C:h"}},
        {{"-style"}, {"-style"}},
        {{"a", "-plugin"}, {"a"}},
        {{"-qmljsdebugger=port:1", "-widgetcount", "-testability", "a"}, {"a"}},
        {{"---reverse", "/c"}, {"---reverse", "/c"}},
        {{"-display", ":0", "-geometry", "10x10"}, {"-display", ":0", "-geometry", "10x10"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutQtOptions(c.in), c.out);
}

}  // namespace
