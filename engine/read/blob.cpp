// Blobs: marked pixels grouped through left and upper neighbours, kept in a circular ring whose
// order breaks every tie of the queries below.
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "label_internal.h"
#include "quorvel.h"

namespace {
// Joins a blob's neighbours to each other, taking it out of its ring.
void unlink(Blob* blob) {
    blob->prev->next = blob->next;
    blob->next->prev = blob->prev;
}

// A one-pixel blob's record linked in just before ring (or alone), its pixel not yet made.
Blob* new_blob(int16_t x, int16_t y, Blob* ring) {
    auto* blob = static_cast<Blob*>(std::malloc(sizeof(Blob)));
    if (!blob) return nullptr;
    blob->count = 1;
    blob->x = x;
    blob->y = y;
    blob->pixels = nullptr;
    if (ring) {
        // Just before ring: the label pass thus keeps the newest blob behind its current one.
        blob->prev = ring->prev;
        blob->next = ring;
        ring->prev->next = blob;
        ring->prev = blob;
    } else {
        blob->prev = blob;
        blob->next = blob;
    }
    return blob;
}
}  // namespace

Blob* blob_new(int16_t x, int16_t y, Blob* ring) noexcept {
    auto* pixel = static_cast<BlobPixel*>(std::malloc(sizeof(BlobPixel)));
    if (!pixel) return nullptr;
    Blob* blob = new_blob(x, y, ring);
    if (!blob) {
        std::free(pixel);
        return nullptr;
    }
    *pixel = BlobPixel{0, 0, blob, nullptr};
    blob->pixels = pixel;
    return blob;
}

Blob* blob_merge(Blob* source, Blob* destination) noexcept {
    if (!source || !destination || source == destination) return destination;
    const int16_t ox = int16_t(source->x - destination->x);
    const int16_t oy = int16_t(source->y - destination->y);
    // Each pixel learns its new owner as it moves, so a label never needs resolving later.
    while (BlobPixel* pixel = source->pixels) {
        source->pixels = pixel->next;
        pixel->dx = int16_t(pixel->dx + ox);
        pixel->dy = int16_t(pixel->dy + oy);
        pixel->owner = destination;
        pixel->next = destination->pixels;
        destination->pixels = pixel;
    }
    destination->count += source->count;
    unlink(source);
    std::free(source);
    return destination;
}

namespace {
// Second stage of blob_label: the labelled blobs as a ring of Blob records in the same order,
// each pixel a BlobPixel pushed onto its blob's list in scan order. The records come first, side
// by side, so that a walk round the ring does not stride over the pixels.
Blob* materialise(const Labels& labels) {
    Blob* first = nullptr;
    try {
        std::vector<Blob*> blobs;
        blobs.reserve(labels.blobs.size());
        for (const LabelBlob& b : labels.blobs) {
            // Each new record goes just before the first, that is at the end of the ring.
            Blob* blob = new_blob(b.x, b.y, first);
            if (!blob) throw std::bad_alloc();
            if (!first) first = blob;
            blob->count = b.count;
            blobs.push_back(blob);
        }
        for (size_t i = 0; i < blobs.size(); ++i) {
            const LabelBlob& b = labels.blobs[i];
            Blob* blob = blobs[i];
            for (uint32_t k = 0; k < b.runs; ++k) {
                const LabelRun& run = labels.runs[b.first_run + k];
                for (int32_t x = run.x0; x <= run.x1; ++x) {
                    auto* pixel = static_cast<BlobPixel*>(std::malloc(sizeof(BlobPixel)));
                    if (!pixel) throw std::bad_alloc();
                    *pixel = BlobPixel{int16_t(x - b.x), int16_t(run.y - b.y), blob, blob->pixels};
                    blob->pixels = pixel;
                }
            }
        }
    } catch (...) {
        blob_free_ring(first);
        return nullptr;
    }
    return first;
}
}  // namespace

// Labelling gives the blobs, reference points, counts and ring order of a pass that makes a
// one-pixel blob for every marked pixel and merges it into its left and then its upper
// neighbour's blob with blob_merge. Moving pixels at every merge costs, for a blob that grows
// along a row and then joins many small blobs above it, its whole size each time: 38 s for a
// 1024 x 1024 picture of 65% noise, over five minutes at 4096. Here it runs in two stages:
// the runs of marked pixels are joined into sets by the same rules (each set keeps the blob
// record that the rules let survive), then the pixels are made once, each straight into its
// final blob.
Blob* blob_label(uint8_t mask, const GrayImage* image) noexcept {
    if (mask == 0 || !image) return nullptr;
    Labels labels;
    if (!label_masked(mask, image, labels) || labels.blobs.empty()) return nullptr;
    return materialise(labels);
}

Blob* blob_center(Blob* ring) noexcept {
    if (!ring) return nullptr;
    Blob* blob = ring;
    do {
        // Signed 32-bit sums; a blob of millions of pixels may wrap them, so they are taken
        // wide and cut to 32 bits, which is what a wrapping 32-bit sum gives.
        int64_t wide_x = 0, wide_y = 0;
        for (const BlobPixel* p = blob->pixels; p; p = p->next) {
            wide_x += p->dx;
            wide_y += p->dy;
        }
        const int32_t sx = int32_t(uint32_t(uint64_t(wide_x)));
        const int32_t sy = int32_t(uint32_t(uint64_t(wide_y)));
        // Signed division truncating toward zero: the point moves toward the centroid but
        // never past it (a mean of -1.5 moves it by -1).
        const int32_t n = int32_t(blob->count);
        const int16_t mx = int16_t(sx / n), my = int16_t(sy / n);
        blob->x = int16_t(blob->x + mx);
        blob->y = int16_t(blob->y + my);
        for (BlobPixel* p = blob->pixels; p; p = p->next) {
            p->dx = int16_t(p->dx - mx);
            p->dy = int16_t(p->dy - my);
        }
        blob = blob->next;
    } while (blob != ring);
    return ring;
}

uint32_t blob_roundness(const Blob* blob) noexcept {
    if (!blob) return 0;
    const uint32_t n = blob->count;
    // Squared radius of the disc whose area is n pixels.
    const int64_t r2 = int64_t(double(n) * 0.3183098861837907);
    uint32_t inside = 0;
    for (const BlobPixel* p = blob->pixels; p; p = p->next)
        if (int64_t(p->dx) * p->dx + int64_t(p->dy) * p->dy <= r2) ++inside;
    return inside * 255u / n;  // 4096 x 4096 x 255 still fits 32 bits
}

Blob* blob_largest(Blob* ring) noexcept {
    if (!ring) return nullptr;
    Blob* kept = ring;
    for (Blob* blob = ring->next; blob != ring; blob = blob->next)
        if (blob->count > kept->count) kept = blob;  // strict: the first met wins a tie
    return kept;
}

Blob* blob_nearest(Blob* blob) noexcept {
    if (!blob) return nullptr;
    Blob* kept = nullptr;
    uint32_t best = 0;
    for (Blob* candidate = blob->next; candidate != blob; candidate = candidate->next) {
        const int32_t ex = int16_t(candidate->x - blob->x);
        const int32_t ey = int16_t(candidate->y - blob->y);
        const uint32_t d2 = uint32_t(ex * ex) + uint32_t(ey * ey);
        if (!kept || d2 < best) {  // strict: the first met after blob wins a tie
            kept = candidate;
            best = d2;
        }
    }
    return kept;
}

Blob* blob_remove(Blob* blob) noexcept {
    if (!blob) return nullptr;
    for (BlobPixel* p = blob->pixels; p;) {
        BlobPixel* next = p->next;
        std::free(p);
        p = next;
    }
    Blob* next = blob->next == blob ? nullptr : blob->next;
    if (next) unlink(blob);
    std::free(blob);
    return next;
}

void blob_free_ring(Blob* ring) noexcept {
    while (ring) ring = blob_remove(ring);
}
