// Ownership helpers for every module of the project: std::unique_ptr deleters for the C
// resources it handles, so that every early return, and every exception, releases what was
// taken. C++ only and never part of a plug-in interface.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform.h"
#include "quorvel.h"

namespace qv {

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
struct GrayDeleter {
    void operator()(GrayImage* image) const noexcept { gray_free(image); }
};
struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};
struct LibraryCloser {
    void operator()(void* library) const noexcept { platform_unload(library); }
};

using File = std::unique_ptr<FILE, FileCloser>;        // from fopen or tmpfile
using Gray = std::unique_ptr<GrayImage, GrayDeleter>;  // from gray_create and the gray_* makers
template <class T>
using Malloced = std::unique_ptr<T, FreeDeleter>;      // from malloc or calloc
using Library = std::unique_ptr<void, LibraryCloser>;  // from platform_load

}  // namespace qv
