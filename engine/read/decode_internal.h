// Shared between the read path (decode.cpp), the -why picture and their tests: the literal
// reading from the marks on, and the one reading of a picture.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "careful_internal.h"
#include "label_internal.h"
#include "quorvel.h"

// Receives each blob that a walk reaches, while it is still in its ring.
typedef void (*DotWalkVisit)(void* context, const Blob* blob);

// From first, steps again and again to the nearest blob not yet visited (the first after the
// current one in ring order on a tie), calls visit with it and releases the blob left behind;
// finally releases the last blob, so the whole ring is gone. literal follows the ring with
// blob_nearest at every step; otherwise a grid of the centres gives the same steps.
void dot_walk(Blob* first, bool literal, DotWalkVisit visit, void* context) noexcept;

// In a centred ring: the largest blob that scores at least 224 (the first in ring order among
// equals), after removing every larger or equal blob met before it that scores less, as
// repeated blob_largest and blob_remove would; null when the ring empties. literal repeats
// them; otherwise an order by count gives the same candidates.
Blob* dot_find_start(Blob* ring, bool literal) noexcept;

// In a centred ring: takes the largest blob that scores at least 224 as the start blob (dropping
// larger ones that score less), removes it and returns its nearest blob, the marker. Null when
// no blob qualifies or the start blob is alone; the ring is then released. literal searches
// the start blob as dot_find_start does.
Blob* dot_find_marker(Blob* ring, bool literal) noexcept;

// Walks from the marker and turns the blobs' pixel counts into bits, least significant first,
// writing each whole byte to stream. Releases the ring; returns the bytes written and adds the
// blobs walked to (the marker not counted) to *visited when given.
uint32_t dot_read_walk(Blob* marker, FILE* stream, bool literal,
                       uint32_t* visited = nullptr) noexcept;

// A report before any reading: nothing found yet, no place named.
inline DotReport fresh_report() {
    DotReport r{};
    r.fail_x = r.fail_y = r.start_x = r.start_y = -1;
    return r;
}

// The one reading of a picture, for dot_decode and the -why picture: smooths image in place,
// labels its ink once, reads the chain by the literal rules and, when their bytes are no sound
// payload (or a trace is asked for), by laying it out again. bytes gets the sound payload
// found, or else the literal reading's bytes as they are; true when they are sound. report
// tells how it went. The picture is left smoothed, for drawing over. With sha (hex digits of
// the file's SHA-256) only a payload whose data has that digest is taken.
bool read_picture(GrayImage* image, std::vector<uint8_t>& bytes, DotReport& report,
                  CarefulTrace* trace, const char* sha = nullptr) noexcept;

// read_picture for a picture that the import made (released on every path), writing the bytes
// to stream once it has decided. The bytes written.
uint32_t dot_decode_image(GrayImage* image, FILE* stream) noexcept;
uint32_t dot_decode_image_report(GrayImage* image, FILE* stream, DotReport& report,
                                 const char* sha = nullptr) noexcept;

// Centres the labelled ring, finds the start blob and the marker, walks the rest and writes
// the bytes to stream. Releases the ring on every path; returns the bytes written.
uint32_t dot_decode_ring(Blob* ring, FILE* stream, bool literal) noexcept;

// How round a blob is, as blob_roundness scores it on its pixels.
typedef uint32_t (*DotRoundness)(void* context, const Blob* blob);
// dot_find_start and dot_find_marker with the roundness given by a function.
Blob* dot_find_start_by(Blob* ring, bool literal, DotRoundness roundness,
                        void* context) noexcept;
// dot_find_marker_by also tells the start blob's pixels in *start_pixels when given.
Blob* dot_find_marker_by(Blob* ring, bool literal, DotRoundness roundness, void* context,
                         uint32_t* start_pixels = nullptr) noexcept;

// The labelled blobs as a ring of Blob records without pixels, in ring order, each with its
// count and centred reference point (what blob_center gives), and its index in the labels
// just past the record, in the same block; null when there are none or without memory.
Blob* dot_ring_of_labels(const Labels& labels) noexcept;
// dot_find_marker on a ring just made by dot_ring_of_labels, scoring the candidates by their
// runs in labels; the start blob's pixels in *start when given.
Blob* dot_find_marker_labelled(Blob* ring, const Labels& labels,
                               uint32_t* start = nullptr) noexcept;
// From labelled blobs: the start blob, the marker and the walk, as dot_decode_ring does on the
// ring that blob_label gives, appending each byte read to bytes, and what each step found in
// *survey when given. labels stay as they are, for the careful reading. *walked (when given)
// gets the blobs' indices in labels in the order read: the start blob, the marker, each step.
// The bytes read.
uint32_t dot_decode_labels(const Labels& labels, std::vector<uint8_t>& bytes,
                           DotSurvey* survey = nullptr,
                           std::vector<uint32_t>* walked = nullptr) noexcept;
// dot_decode_labels from the start blob given (its index in labels.blobs) instead of the one
// the start search finds: its nearest blob is the marker, then the walk.
uint32_t dot_decode_labels_from(const Labels& labels, uint32_t start, std::vector<uint8_t>& bytes,
                                DotSurvey* survey, std::vector<uint32_t>* walked) noexcept;

// The reading of read_picture from labelled marks. *taken (when given) gets the marks of the
// chain read (indices into labels.blobs): the walk's start blob, marker and payload dots for a
// literal reading, else what the careful reading's best try took, sound or not. sha as for
// read_picture.
bool read_labels(const Labels& labels, std::vector<uint8_t>& bytes, DotReport& report,
                 CarefulTrace* trace, std::vector<uint32_t>* taken,
                 const char* sha = nullptr) noexcept;

// One chain of a picture as read_chains read it.
struct ChainReading {
    std::vector<uint8_t> bytes;  // as read_picture gives them
    DotReport report = fresh_report();
    bool sound = false;
};
// Chains read from one picture at most: each needs its ten first dots to prove itself, and a
// page holds far fewer chains of any useful size.
constexpr size_t kMostChains = 256;

// Every chain of a picture that the import made (smoothed in place): the first exactly as
// read_picture reads it, then, with each chain's marks set aside, the next start that proves
// to begin a chain (careful_prove_start), read literally and, when that gives no sound
// payload, carefully, until no further start proves. picture goes into every report. False
// only without memory for the first; a chain that proved and failed to read is kept, its
// marks set aside all the same.
bool read_chains(GrayImage* image, const ImageReport& picture,
                 std::vector<ChainReading>& chains) noexcept;
