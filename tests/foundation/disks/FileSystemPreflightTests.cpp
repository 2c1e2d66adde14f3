// The checks before a file system is made: each type's rules, and refusals that touch no device.

#include "foundation/disks/VolumeOperations.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a request for device "sdz1" with the given type, name, passphrase and hint. Each text is
// copied with memcpy, up to the size of its field, so a string that fills its field is stored
// without a terminating zero; the unterminated-name case depends on this.
QvFileSystemRequest request(uint32_t type, const std::string& name, const std::string& passphrase = "",
                            const std::string& hint = "")
{
    QvFileSystemRequest made;
    // strncpy copies at most one byte less than the field holds, so this call never writes the
    // field's last byte.
    std::strncpy(made.fBSDName, "sdz1", sizeof made.fBSDName - 1);
    std::memcpy(made.fVolumeName, name.data(), std::min(name.size(), sizeof made.fVolumeName));
    std::memcpy(made.fPassphrase, passphrase.data(), std::min(passphrase.size(), sizeof made.fPassphrase));
    std::memcpy(made.fPassphraseHint, hint.data(), std::min(hint.size(), sizeof made.fPassphraseHint));
    made.fFileSystemType = type;
    return made;
}

// The rows pin each limit from both sides. FAT32 allows 11 UTF-8 bytes, so "Ä" plus ten letters is
// 12 bytes and is too long. HFS+ and APFS allow 255 bytes and fail at 256. An APFS passphrase may
// have 63 bytes but not 64, and a hint of 512 bytes is refused.
TEST(FileSystemPreflight, RulesOfEachType)
{
    // fWhat labels the failing row in the test output, because one loop checks every row.
    struct Case
    {
        const char* fWhat;
        QvFileSystemRequest fRequest;
        int32_t fExpected;
    } const cases[] = {
        {"FAT32 of 11 characters", request(kQvFileSystemFAT32, "ABCDEFGHIJK"), kQvPreflightValid},
        {"FAT32 of 12 characters", request(kQvFileSystemFAT32, "ABCDEFGHIJKL"), kQvPreflightFAT32TooLong},
        {"FAT32 counts UTF-8 bytes",
         request(kQvFileSystemFAT32, "\xc3\x84"
                                     "BCDEFGHIJK"),
         kQvPreflightFAT32TooLong},
        {"FAT32 in code page 850", request(kQvFileSystemFAT32, "K\xc3\x84RTE"), kQvPreflightValid},
        {"FAT32 outside code page 850",
         request(kQvFileSystemFAT32, "\xe2\x82\xac"
                                     "CARD"),
         kQvPreflightFAT32BadName},
        {"FAT32 forbidden character", request(kQvFileSystemFAT32, "A?B"), kQvPreflightFAT32BadName},
        {"FAT32 backslash", request(kQvFileSystemFAT32, "A\\B"), kQvPreflightFAT32BadName},
        {"exFAT asterisk", request(kQvFileSystemExFAT, "CARD*1"), kQvPreflightExFATForbidden},
        {"exFAT of 12 bytes", request(kQvFileSystemExFAT, "ABCDEFGHIJKL"), kQvPreflightExFATTooLong},
        {"exFAT takes any Unicode",
         request(kQvFileSystemExFAT, "\xe2\x82\xac"
                                     "CARD"),
         kQvPreflightValid},
        {"HFS+ colon", request(kQvFileSystemHFSPlus, "A:B"), kQvPreflightHFSForbidden},
        {"HFS+ asterisk is fine", request(kQvFileSystemHFSPlus, "A*B"), kQvPreflightValid},
        {"HFS+ of 256 bytes", request(kQvFileSystemHFSPlus, std::string(256, 'a')), kQvPreflightHFSTooLong},
        {"HFS+ of 255 bytes", request(kQvFileSystemHFSPlus, std::string(255, 'a')), kQvPreflightValid},
        {"APFS slash", request(kQvFileSystemAPFS, "A/B"), kQvPreflightAPFSForbidden},
        {"APFS of 256 bytes", request(kQvFileSystemAPFS, std::string(256, 'a')), kQvPreflightAPFSTooLong},
        {"APFS hint without passphrase", request(kQvFileSystemAPFS, "Card", "", "hint"),
         kQvPreflightHintWithoutPassphrase},
        {"APFS passphrase and hint", request(kQvFileSystemAPFS, "Card", "secret", "hint"), kQvPreflightValid},
        {"APFS passphrase of 64 bytes", request(kQvFileSystemAPFS, "Card", std::string(64, 'p')),
         kQvPreflightBadPassphrase},
        {"APFS passphrase of 63 bytes", request(kQvFileSystemAPFS, "Card", std::string(63, 'p')), kQvPreflightValid},
        {"APFS hint of 512 bytes", request(kQvFileSystemAPFS, "Card", "secret", std::string(512, 'h')),
         kQvPreflightBadHint},
        {"passphrase for exFAT", request(kQvFileSystemExFAT, "Card", "secret"), kQvPreflightPassphraseNotAPFS},
        {"hint for FAT32", request(kQvFileSystemFAT32, "CARD", "", "hint"), kQvPreflightHintNotAPFS},
        {"unknown type", request(5, "Card"), kQvPreflightUnknownType},
        {"type 0", request(0, "Card"), kQvPreflightUnknownType},
        {"invalid UTF-8",
         request(kQvFileSystemExFAT, "C\xff"
                                     "ard"),
         kQvPreflightNotAString},
        {"unterminated name", request(kQvFileSystemHFSPlus, std::string(512, 'a')), kQvPreflightNotAString},
    };
    // Every row goes through PreflightCreateFileSystem alone; no device is opened for any of them.
    for (const Case& testCase : cases)
        EXPECT_EQ(PreflightCreateFileSystem(&testCase.fRequest), testCase.fExpected) << testCase.fWhat;
    // A null request gets the same code as an invalid or unterminated name.
    EXPECT_EQ(PreflightCreateFileSystem(nullptr), kQvPreflightNotAString);
}

// HFS+ and APFS cannot be made here, and nothing is run for a request that fails its preflight.
TEST(FileSystemPreflight, CreationRefusedBeforeAnyDeviceIsTouched)
{
    // Type 9 is not a known type, like types 5 and 0 in the table above; creation must fail for it
    // just as for HFS+ and APFS.
    for (uint32_t type : {kQvFileSystemHFSPlus, kQvFileSystemAPFS, uint32_t(9)}) {
        const QvFileSystemRequest made = request(type, "Card");
        EXPECT_FALSE(CreateFileSystem(&made)) << type;
    }
    // This name passes every check except the FAT32 length limit, so the call shows that a failed
    // preflight stops creation.
    const QvFileSystemRequest tooLong = request(kQvFileSystemFAT32, "ABCDEFGHIJKL");
    EXPECT_FALSE(CreateFileSystem(&tooLong));
    EXPECT_FALSE(CreateFileSystem(nullptr));
    // An APFS container is refused even for /dev/null.
    EXPECT_FALSE(CreateAPFS_Container("/dev/null"));
}

} // namespace
