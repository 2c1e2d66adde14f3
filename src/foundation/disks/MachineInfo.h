#pragma once
// Facts about the machine: serial number, model, names, user, memory, caches, processor family,
// primary network address and secure-boot level. Texts are empty when the system does not say.

#include <cstddef>
#include <cstdint>
#include <string>

// The firmware's serial number (/sys/class/dmi/id/product_serial; only root may read it).
std::string CreateHWSerialNumberString();
// The firmware's product name, else the device tree's model.
std::string CreateMacTypeString();
// PRETTY_HOSTNAME of /etc/machine-info, else the host name.
std::string CreateMacNameString();
// The host name.
std::string CreateLocalHostNameString();
// The name of the real user.
std::string CreateUsernameString();

// Physical pages times the page size; 0 on failure.
uint64_t BytesOfRAM();
// Sizes of CPU 0's caches by level and type; 0 when the system does not say.
uint32_t L1InstructionCacheSize();
uint32_t L1DataCacheSize();
uint32_t L2CacheSize();
uint32_t L3CacheSize();

// The processor family of the kernel: 1 "ppc", 2 "ppc64"/"ppc64le", 3 "i386" to "i686",
// 4 "x86_64", 5 "aarch64"/"arm64", 0 anything else.
uint32_t QvKernelISAForMachineName(const std::string& machine);
// The same for the running kernel (uname).
uint32_t KernelISA();

// The interface of the default IPv4 route with the lowest metric, from route-table text in the
// form of /proc/net/route; false when there is none or two interfaces share the lowest metric.
bool QvPrimaryInterfaceFromRouteTable(const std::string& table, std::string& interface);
// Clears `size` bytes of the buffer and copies at most 6 bytes of the primary interface's hardware
// address; false when there is no single primary interface or its address is all zero.
bool GetPrimaryMAC_Address(uint8_t* buffer, size_t size);

// From the SecureBoot EFI variable: 3 when enabled, 1 when disabled, 0 without EFI variables.
int32_t GetSecureBootSecurityLevel();
