// The console's reasons: after a step of a conversion failed, what to say in parentheses behind
// the failure's own words. A reading's come from its report; the others ask the engine (or the
// file system) again, after the fact, and never change what the conversion did.
#pragma once

#include <cstdio>
#include <string>

#include "quorvel.h"

namespace qvcli {

// payload_pack gave 0 for the data file at path.
std::string encode_reason(const char* path);
// dot_encode gave 0; payload is the packed stream, rewound; selection the plug-in choice.
std::string write_reason(FILE* payload, const char* selection);
// dot_decode_report gave 0; report is what it filled.
std::string read_reason(const DotReport& report);
// Why no picture came from a file, from what the import reported (a reading's, or -why's).
std::string picture_reason(const ImageReport& report);
// payload_unpack gave 0; payload is the decoded stream, rewound; written is the buffer that the
// unpacker was given (empty, or extended by the stored name); error is errno after the call.
std::string decode_reason(FILE* payload, const char* written, int error);

}  // namespace qvcli
