// The console's reasons: after a step of a conversion failed, what to say in parentheses behind
// the failure's own words. Each asks the engine (or the file system) again, after the fact, and
// never changes what the conversion did.
#pragma once

#include <cstdio>
#include <string>

#include "quorvel.h"

namespace qvcli {

// payload_pack gave 0 for the data file at path.
std::string encode_reason(const char* path);
// dot_encode_report gave 0 and filled report; selection the plug-in choice.
std::string write_reason(const EncodeReport& report, const char* selection);
// Why a file was not written, from a QV_PLOT_* value, the file's name and errno.
std::string refusal_reason(int32_t refusal, const char* name, int error);
// dot_decode gave 0 for the picture at path.
std::string read_reason(const char* path);
// payload_unpack gave 0; payload is the decoded stream, rewound; written is the buffer that the
// unpacker was given (empty, or extended by the stored name); error is errno after the call.
std::string decode_reason(FILE* payload, const char* written, int error);

}  // namespace qvcli
