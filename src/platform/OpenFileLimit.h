#pragma once
// The process's limit of open files. A program that copies many small files to several drives at
// once keeps many of them open: it takes what the system allows (the hard limit) at start, and sizes
// what it keeps open from the limit in force.

#include <cstddef>
#include <cstdint>

// Raises the soft limit of open files to the hard limit (nothing changes when it is already there or
// cannot be raised). The soft limit in force afterwards.
uint64_t QvRaiseOpenFileLimit();
// The soft limit of open files in force; UINT64_MAX when there is none.
uint64_t QvOpenFileLimit();
// The descriptors the process holds open now (0 when they cannot be counted).
size_t QvOpenDescriptorCount();
