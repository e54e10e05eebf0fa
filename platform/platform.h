// The operating-system seam as the host sees it: its own path, the directory search and
// library loading, beside the plain-C part that plug-ins share (qvplatform.h: local memory
// handles and bitmap records). Linux implements it in posix.cpp and selfpath.cpp; a Win32
// build maps it onto the system calls.
//
// Failure is a 0 or null result. Names and buffers are plain C strings; nothing here prints.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "qvplatform.h"

// The path separator that "the last separator" means throughout the programs.
#ifdef _WIN32
#define PLATFORM_SEP '\\'
#else
#define PLATFORM_SEP '/'
#endif

// Writes the running program's own path into buf (at most size - 1 characters and a
// terminator) and returns its length; 0 when it cannot be had or does not fit.
uint32_t platform_module_path(char* buf, uint32_t size);

// Lists the files that match pattern, "<folder>/*.<ext>", by their bare names, sorted by name
// in byte order so that every machine sees the same order. Returns false when the folder
// cannot be read or nothing matches; names is then empty.
bool platform_find_files(const char* pattern, std::vector<std::string>& names);

// Loads a library by its full path; null on failure. The symbol lookup answers null for a
// null library or a missing name; unloading null does nothing.
void* platform_load(const char* path);
void* platform_symbol(void* library, const char* name);
void platform_unload(void* library);

// A scratch stream for the programs' intermediate bytes, opened for reading and writing in
// binary and removed when closed; null when none can be made. In the user's temporary folder.
FILE* platform_temp_file();

// Makes a standard stream carry bytes as they are (Windows would turn LF into CR LF).
void platform_binary_stream(FILE* stream);
// Sets the environment variable name to value for this process and the plug-ins it loads;
// null value removes it.
void platform_set_env(const char* name, const char* value);
// True when path lies in a folder of the system's devices or processes (/dev, /proc, /sys):
// a file there is no place to put a picture beside.
bool platform_system_path(const char* path);

// A hint for a block of many megabytes that is about to be filled (a picture): where the
// system has large pages, the block's whole 2 MiB spans get them, which spares the thousands
// of page faults that filling it page by page costs. Nothing else changes; nothing elsewhere.
void platform_large_block(void* block, size_t size);
