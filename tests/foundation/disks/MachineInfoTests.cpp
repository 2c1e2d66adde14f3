// The machine's facts against the system tools, processor families and the primary interface.

#include "foundation/disks/MachineInfo.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>

namespace {

using mavrel::test::RunShell;

// Missing output counts as 0; text that is not a number makes stoull throw.
uint64_t number(const std::optional<std::string>& text)
{
    return text ? std::stoull(*text) : 0;
}

TEST(MachineInfo, AgreesWithTheSystemTools)
{
    const auto pages = RunShell("getconf _PHYS_PAGES");
    const auto pageSize = RunShell("getconf PAGESIZE");
    ASSERT_TRUE(pages && pageSize);
    // Total RAM must equal the physical page count times the page size.
    EXPECT_EQ(BytesOfRAM(), number(pages) * number(pageSize));

    const auto machine = RunShell("uname -m");
    ASSERT_TRUE(machine);
    EXPECT_EQ(KernelISA(), QvKernelISAForMachineName(*machine));
    // The machine name must map to a known processor family, so this test fails on machines
    // outside the families listed below.
    EXPECT_NE(KernelISA(), 0u) << *machine;

    const auto host = RunShell("hostname");
    ASSERT_TRUE(host);
    EXPECT_EQ(CreateLocalHostNameString(), *host);

    const auto user = RunShell("id -un");
    ASSERT_TRUE(user);
    EXPECT_EQ(CreateUsernameString(), *user);

    // lscpu names each cache and its size per instance; a machine that shows none has none here.
    std::map<std::string, uint64_t> caches;
    // (--noheadings is not known to every lscpu, so the heading line is read and dropped.)
    if (const auto table = RunShell("lscpu --caches=NAME,ONE-SIZE --bytes 2>/dev/null")) {
        std::istringstream lines(*table);
        std::string name;
        std::string sizeText;
        // Drops the heading row, as the comment above says.
        lines >> name >> sizeText; // NAME ONE-SIZE
        uint64_t size = 0;
        // Reading stops at the first row whose size does not parse as a number.
        while (lines >> name >> size)
            caches[name] = size;
    }
    // operator[] inserts 0 for a cache that lscpu did not list, so such a cache is expected to
    // read as 0.
    EXPECT_EQ(L1DataCacheSize(), caches["L1d"]);
    EXPECT_EQ(L1InstructionCacheSize(), caches["L1i"]);
    EXPECT_EQ(L2CacheSize(), caches["L2"]);
    EXPECT_EQ(L3CacheSize(), caches["L3"]);

    // The level is read without a word on the program's own output.
    ::testing::internal::CaptureStdout();
    // Standard output is captured around the call, so any text the call prints makes the next
    // check fail.
    const int32_t level = GetSecureBootSecurityLevel();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    struct stat status = {};
    // Without efivars the level must be 0; with them, only 0, 1 and 3 are accepted.
    if (stat("/sys/firmware/efi/efivars", &status) != 0) {
        EXPECT_EQ(level, 0);
    } else {
        EXPECT_TRUE(level == 0 || level == 1 || level == 3) << level;
    }
}

TEST(MachineInfo, ProcessorFamilies)
{
    // Only i386 to i686 count as family 3, so i786 gives 0. 32-bit ARM, RISC-V and an empty name
    // also give 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"ppc", 1},  {"ppc64", 2},  {"ppc64le", 2}, {"i386", 3},  {"i486", 3},   {"i586", 3},    {"i686", 3},
        {"i786", 0}, {"x86_64", 4}, {"aarch64", 5}, {"arm64", 5}, {"armv7l", 0}, {"riscv64", 0}, {"", 0},
    };
    for (const auto& [machine, family] : cases)
        EXPECT_EQ(QvKernelISAForMachineName(machine), family) << machine;
}

TEST(MachineInfo, PrimaryInterfaceIsTheOneDefaultRouteWithTheLowestMetric)
{
    // The heading and rows follow the /proc/net/route layout. Destination 00000000 marks a default
    // route, and flags 0003 are up plus gateway; 0002 lacks the up bit.
    const std::string heading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case
    {
        const char* fWhat;
        std::string fRoutes;
        const char* fInterface; // "" for none
    } const cases[] = {
        {"one default route",
         "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"lowest metric wins",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"two interfaces share the lowest metric",
         "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth1\t00000000\t010300C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         ""},
        {"a route that is down", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", ""},
        {"no default route", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", ""},
        {"malformed metric", "eth0\t00000000\t010200C0\t0003\t0\t0\tx\t00000000\t0\t0\t0\n", ""},
    };
    for (const Case& testCase : cases) {
        // The "stale" value checks that the out parameter is emptied when no interface is chosen,
        // and overwritten when one is.
        std::string interface = "stale";
        EXPECT_EQ(QvPrimaryInterfaceFromRouteTable(heading + testCase.fRoutes, interface),
                  testCase.fInterface[0] != '\0')
            << testCase.fWhat;
        EXPECT_EQ(interface, testCase.fInterface) << testCase.fWhat;
    }
    uint8_t address[6];
    // A null buffer is refused.
    EXPECT_FALSE(GetPrimaryMAC_Address(nullptr, 6));
    // The machine may have no primary interface; when it has one, its address must not be all
    // zero.
    if (GetPrimaryMAC_Address(address, sizeof address)) {
        bool allZero = true;
        for (uint8_t byte : address)
            allZero = allZero && byte == 0;
        EXPECT_FALSE(allZero);
    }
}

} // namespace
