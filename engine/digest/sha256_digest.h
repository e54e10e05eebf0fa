// SHA-256, the one the programs, the plug-ins and the tests share: the PDF page prints the first
// digits of the file's digest on its label, and the reader takes them back as a judge (-sha).
// Written out from the standard's definition: no library that the Windows builds would have to
// cross-build, for 120 lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The digest of size bytes at data (null only with size 0).
std::array<uint8_t, 32> sha256_digest(const uint8_t* data, size_t size) noexcept;

// 1 when hex is a prefix of a digest that a reader can judge by: 8 to 64 hex digits, either
// case, nothing else. Fewer than 8 digits pass a wrong file too often (1 in 4 billion at 8).
bool sha256_prefix_valid(const char* hex) noexcept;

// True when the digest of size bytes at data begins with the hex digits (checked by
// sha256_prefix_valid; false for a prefix that is not valid).
bool sha256_begins_with(const uint8_t* data, size_t size, const char* hex) noexcept;
