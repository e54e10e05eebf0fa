// Shared by the fuzz harnesses: a private temporary folder for the run, a file written from
// the input, and the check that a run created nothing outside the folder it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

// A folder made once per process under the system's temporary folder ($TMPDIR or /tmp):
//   root/            nothing but the entries below may ever appear here
//   root/target      a file outside the output folder; its bytes must never change
//   root/out/        the output folder, emptied and laid out again before every run:
//   root/out/link    a link to root/target
//   root/out/up      a link to root (a folder outside)
//   root/out/taken   an existing regular file
const std::string& root();
// Empties root/out and lays it out again as above.
void reset_output();
// False (after a line on standard error) when anything outside root/out changed.
bool outside_untouched();
// False (after a line on standard error) when the output folder holds a temporary file left
// behind or an empty file (the unpacker writes neither), or when root/out/taken lost its bytes
// though the unpacker did not report a file written. written is the path reported written, or
// null; a stored name may itself look like a temporary file's.
bool output_consistent(const char* written);

}  // namespace qvfuzz
