// The unpacker's name rules, shared with their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Changes the parts of a relative stored name (as the unpacker splits it) so that none acts by
// being there: leading dots become '_', a Windows device name gets '_' before it, a name ending
// in a code suffix gets ".txt" after it; with windows also the code suffixes only Windows loads,
// trailing dots and spaces and the characters Windows refuses. Returns the PAYLOAD_RENAMED_*
// bits of the rules that changed something; 0 leaves every part as it was.
uint32_t payload_safe_parts(std::vector<std::string>& parts, bool windows);
