// The console's reasons: after a step of a conversion failed, what to say in parentheses behind
// the failure's own words. A reading's come from its report; the others ask the engine (or the
// file system) again, after the fact, and never change what the conversion did.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "quorvel.h"

namespace qvcli {

// The data file at path did not open (errno error).
std::string open_reason(const char* path, int error);
// payload_pack_stream gave 0 after taking taken bytes of a file of size bytes (standard input
// when from_input) with a stored name of name_length bytes.
std::string pack_reason(bool from_input, uint32_t taken, uint64_t size, size_t name_length);
// A name as the console prints it: control characters, and on Linux bytes that are no UTF-8,
// as \ooo (as ls -b and GNU tar print them), so a picture cannot send escape sequences.
std::string shown(const char* name);
// dot_encode_report gave 0 and filled report; selection the plug-in choice.
std::string write_reason(const EncodeReport& report, const char* selection);
// Why a file was not written, from a QV_PLOT_* value, the file's name and errno.
std::string refusal_reason(int32_t refusal, const char* name, int error);
// dot_decode_report gave 0; report is what it filled.
std::string read_reason(const DotReport& report);
// payload_unpack gave 0; payload is the decoded stream, rewound; written is the buffer that the
// unpacker was given (empty, or extended by the stored name); error is errno after the call.
std::string decode_reason(FILE* payload, const char* written, int error);

}  // namespace qvcli
