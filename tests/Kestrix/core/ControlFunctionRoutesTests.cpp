#include "Kestrix/core/ControlFunctionRoutes.h"
#include "Kestrix/core/Terminal.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using testing::TerminalWithHost;

ByteSpan bytesOf(const std::string &text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

std::string shapeOf(const CsiRoute &route)
{
    std::string shape;
    if (route.leader != noLeader && route.leader != anyShape) {
        shape += route.leader;
    }
    return shape + std::string(route.intermediates);
}

bool finalHasRows(uint8_t finalByte)
{
    for (const CsiRoute &route : csiRouteTable()) {
        if (static_cast<uint8_t>(route.finalByte) == finalByte) {
            return true;
        }
    }
    return false;
}

// Every shape a row names, and near misses of them: another leader, a missing or extra
// intermediate, the leader and intermediates swapped, and one too long to be any function.
std::vector<std::string> probeShapes()
{
    std::vector<std::string> shapes = {"",  "?", ">",  "=",  "<",  "$",  " ",  "\"", "'",   "*",    "!",
                                       "#", "%", "?$", ">$", "$?", "$$", "?!", " $", "?\"", "$$$$$"};
    for (const CsiRoute &route : csiRouteTable()) {
        shapes.push_back(shapeOf(route));
        shapes.push_back(shapeOf(route) + "$");
        shapes.push_back("?" + shapeOf(route));
    }
    return shapes;
}

std::string logLinesOf(std::string_view input)
{
    TerminalWithHost host;
    host.terminal.setSilentLog(false);
    ::testing::internal::CaptureStdout();
    host.terminal.feedString(input);
    return ::testing::internal::GetCapturedStdout();
}

TEST(ControlFunctionRoutes, EveryCsiRowIsReachedByItsShape)
{
    for (const CsiRoute &route : csiRouteTable()) {
        const uint8_t finalByte = static_cast<uint8_t>(route.finalByte);
        if (route.leader == anyShape) {
            // The row takes the shapes no other row of its final names; the plain one is among them
            // unless a row names it.
            const std::string shape = findCsiRoute({}, finalByte) == &route ? "" : "!#";
            EXPECT_EQ(findCsiRoute(bytesOf(shape), finalByte), &route) << route.name;
            EXPECT_EQ(csiActionFor(bytesOf(shape), finalByte), route.action) << route.name;
            continue;
        }
        const std::string shape = shapeOf(route);
        EXPECT_EQ(findCsiRoute(bytesOf(shape), finalByte), &route) << route.name;
        EXPECT_EQ(csiActionFor(bytesOf(shape), finalByte), route.action) << route.name;
    }
}

// The dispatch's per-final index against the plain walk of the rows, for every final and every
// probe shape: a row's action, ignoreCsi for a shape a routed final does not name, and the
// fallback (no action) for a final without rows.
TEST(ControlFunctionRoutes, CsiIndexAgreesWithTheWalkOfTheRows)
{
    const std::vector<std::string> shapes = probeShapes();
    for (int finalByte = 0x40; finalByte <= 0x7E; ++finalByte) {
        const uint8_t f = static_cast<uint8_t>(finalByte);
        for (const std::string &shape : shapes) {
            const CsiRoute *route = findCsiRoute(bytesOf(shape), f);
            const CsiAction expected = route != nullptr  ? route->action
                                       : finalHasRows(f) ? ignoreCsi
                                                         : nullptr;
            EXPECT_EQ(csiActionFor(bytesOf(shape), f), expected) << "CSI " << shape << char(f);
        }
    }
}

TEST(ControlFunctionRoutes, EveryCsiRowShapeGetsPastTheParserWithoutTheFallback)
{
    for (const CsiRoute &route : csiRouteTable()) {
        const std::string shape = route.leader == anyShape ? "" : shapeOf(route);
        const std::string leader = shape.empty() || shape[0] < 0x3C ? "" : shape.substr(0, 1);
        const std::string sequence = "\x1b[" + leader + "0" + shape.substr(leader.size()) + route.finalByte;
        EXPECT_EQ(logLinesOf(sequence).find("Unknown CSI"), std::string::npos) << route.name;
    }
}

TEST(ControlFunctionRoutes, FinalsWithoutRowsReachTheFallbackWhateverTheShape)
{
    const std::pair<const char *, const char *> cases[] = {
        {"\x1b[5$w", "Info: Kestrix: Unknown CSI Code (collect=[36] code=w pars=[5])\n"},
        {"\x1b[?5i", "Info: Kestrix: Unknown CSI Code (collect=[63] code=i pars=[5])\n"},
        {"\x1b[1;2R", "Info: Kestrix: Unknown CSI Code (collect=[] code=R pars=[1, 2])\n"},
        {"\x1b[>1 W", "Info: Kestrix: Unknown CSI Code (collect=[62, 32] code=W pars=[1])\n"},
    };
    for (const auto &[input, line] : cases) {
        EXPECT_EQ(logLinesOf(input), line) << input + 1;
    }
}

// A representative row of each kind, seen from the host: each function's reply, and none (and no
// log line) for a wrong leader or intermediate on a routed final.
TEST(ControlFunctionRoutes, ShapesReachTheirFunctionsAndWrongShapesAreDropped)
{
    const std::pair<const char *, const char *> cases[] = {
        {"\x1b[>c", "\x1b[>65;20;1c"},
        {"\x1b[=c", ""},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[?6n", "\x1b[?1;1;1R"},
        {"\x1b[6n", "\x1b[1;1R"},
        {"\x1b[>6n", ""},
        {"\x1b[4$p", "\x1b[4;2$y"},
        {"\x1b[?7$p", "\x1b[?7;1$y"},
        {"\x1b[>7$p", ""},
        {"\x1b[?u", "\x1b[?0u"},
        {"\x1b[>5u\x1b[?u", "\x1b[?5u"},
        {"\x1b[$u\x1b['u", ""},
        {"\x1b[1;1;1;1;1*y", "\x1bP1!~0140\x1b\\"},
        {"\x1b[1;1;1;1;1y", ""},
        {"\x1b[1;1;1;1;1$y", ""},
    };
    for (const auto &[input, expected] : cases) {
        TerminalWithHost host;
        EXPECT_EQ(host.reply(input), expected) << input + 1;
    }
    for (const char *input : {"\x1b[?5r", "\x1b[>1m", "\x1b[?2q", "\x1b[?4l", "\x1b[$u", "\x1b[?1s"}) {
        EXPECT_EQ(logLinesOf(input), "") << input + 1;
    }
}

// CSI s has one shape and two functions, chosen by the left/right margin mode.
TEST(ControlFunctionRoutes, CsiSSetsMarginsInMarginModeAndSavesTheCursorOtherwise)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    t.feedString("\x1b[2;3H\x1b[s\x1b[5;5H\x1b[u");
    EXPECT_EQ(t.buffer()->y(), 1);
    EXPECT_EQ(t.buffer()->x(), 2);
    t.feedString("\x1b[?69h\x1b[3;6s");
    EXPECT_EQ(t.buffer()->marginLeft(), 2);
    EXPECT_EQ(t.buffer()->marginRight(), 5);
}

TEST(ControlFunctionRoutes, EveryEscRowIsReachedByItsShapeAndOthersFallBack)
{
    for (const EscRoute &route : escRouteTable()) {
        std::string collect;
        if (route.intermediate != 0) {
            collect += route.intermediate;
        }
        const uint8_t finalByte = route.finalByte == anyCharset ? 'B' : static_cast<uint8_t>(route.finalByte);
        EXPECT_EQ(findEscRoute(bytesOf(collect), finalByte), &route) << route.name;
        EXPECT_EQ(escActionFor(bytesOf(collect), finalByte), route.action) << route.name;
    }
    // The index against the walk, over every final and shapes with and without rows.
    for (int finalByte = 0x30; finalByte <= 0x7E; ++finalByte) {
        const uint8_t f = static_cast<uint8_t>(finalByte);
        for (const std::string collect : {"", " ", "#", "%", "(", "/", "$", "((", "#8"}) {
            const EscRoute *route = findEscRoute(bytesOf(collect), f);
            EXPECT_EQ(escActionFor(bytesOf(collect), f), route != nullptr ? route->action : nullptr)
                << "ESC " << collect << char(f);
        }
    }
    EXPECT_EQ(findEscRoute(bytesOf("("), '1'), nullptr);
    EXPECT_EQ(findEscRoute(bytesOf("#"), '9'), nullptr);
    EXPECT_EQ(findEscRoute(bytesOf("(("), 'B'), nullptr);
}

// Every OSC row by its number, and no number between rows: those reach the fallback.
TEST(ControlFunctionRoutes, EveryOscRowIsFoundByItsNumberAndNoOtherNumberIs)
{
    int64_t next = 0;
    for (const OscRoute &route : oscRouteTable()) {
        for (; next < route.code; ++next) {
            EXPECT_EQ(findOscRoute(next), nullptr) << next;
        }
        EXPECT_EQ(findOscRoute(route.code), &route) << route.name;
        next = route.code + 1;
    }
    EXPECT_EQ(findOscRoute(next), nullptr);
    EXPECT_EQ(findOscRoute(-1), nullptr);
}

} // namespace
} // namespace kestrix
