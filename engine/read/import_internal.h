// Shared between import.cpp, the reading and their tests: the picture read once into memory,
// its import through the plug-ins, and the conversion of a plug-in's picture to grey.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "quorvel.h"

// Converts a device-independent bitmap, its information block (header, then bit-field masks
// or colour table) and its pixel bits, to grey: the truncated mean of red, green and blue,
// row 0 at the top. Reads 1, 4 and 8 bits with a colour table, 16 bits (5-5-5 or bit fields),
// 24 and 32 bits (plain or bit fields), rows bottom-up or top-down. Null for any other form,
// for sides of 0 or above 4096, when the blocks are smaller than the header says, or without
// memory. Never reads outside the two blocks.
GrayImage* dib_to_gray(const uint8_t* info, size_t info_size, const uint8_t* bits,
                       size_t bits_size) noexcept;

// As dib_to_gray, but a picture with a side over 4096 (up to 4096 x 4096 times that) is reduced
// by the smallest whole factor that brings it within 4096, each grey pixel the truncated mean of
// its block; pictures within 4096 come out exactly as dib_to_gray gives them.
GrayImage* dib_to_gray_reduced(const uint8_t* info, size_t info_size, const uint8_t* bits,
                               size_t bits_size) noexcept;

// A part of a delivered picture, in its own pixels, and the whole factor it is reduced by.
struct GrayWindow {
    int64_t x = 0, y = 0, width = 0, height = 0;
    uint32_t factor = 1;
};

// As dib_to_gray_reduced, but only the window's part of the picture, reduced by the window's
// factor: for a reading that wants the chain's region at a finer resolution than the whole
// picture could be read at. Null when the window leaves the picture or, reduced, would be over
// 4096 a side.
GrayImage* dib_to_gray_window(const uint8_t* info, size_t info_size, const uint8_t* bits,
                              size_t bits_size, const GrayWindow& window) noexcept;

// Opens the picture at path once, as a regular file (a folder, pipe or device is refused
// without waiting), and reads it to its end into bytes, at most QV_IMPORT_MAX_BYTES. False
// when it cannot be had; report (reset first) then tells why, and bytes is empty.
bool picture_bytes(const char* path, std::vector<uint8_t>& bytes, ImageReport& report) noexcept;

// Hands the picture's bytes, in memory, to the image-import plug-ins beside the program (path
// only names it to IsSupported) and converts the first picture delivered to grey, reduced when
// it is over 4096 a side. Null when none delivers one; report then holds the furthest any
// plug-in got. The bytes stay the caller's, for a reading that needs them again.
GrayImage* picture_import(const char* path, const std::vector<uint8_t>& bytes,
                          ImageReport& report) noexcept;

// picture_import of only the window's part of the picture (see dib_to_gray_window); for a
// file's later pictures, picture_import_window_at.
GrayImage* picture_import_window(const char* path, const std::vector<uint8_t>& bytes,
                                 const GrayWindow& window, ImageReport& report) noexcept;
GrayImage* picture_import_window_at(PictureFile* file, uint32_t index, const GrayWindow& window,
                                    ImageReport& report) noexcept;
