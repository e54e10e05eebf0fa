// Labelling by runs and the read path built on it, against the literal rules: the pixel-by-pixel
// labelling, blob_center, blob_roundness, gray_smooth and gray_threshold, and the decoder on
// the ring that blob_label gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "decode_internal.h"
#include "gray_internal.h"
#include "label_internal.h"
#include "literal_label.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
struct GrayDeleter {
    void operator()(GrayImage* image) const { gray_free(image); }
};
using Image = std::unique_ptr<GrayImage, GrayDeleter>;
struct RingDeleter {
    void operator()(Blob* ring) const { blob_free_ring(ring); }
};
using Ring = std::unique_ptr<Blob, RingDeleter>;
using Pixels = std::set<std::pair<int, int>>;

Image copy(const GrayImage* image) {
    Image out(gray_create(image->width, image->height));
    std::copy_n(image->pixels, size_t(image->width) * image->height, out->pixels);
    return out;
}

// A picture of grey noise with dark discs of every size, some overlapping (fixed seed).
Image random_picture(std::mt19937& random, int w, int h) {
    Image image(gray_create(uint16_t(w), uint16_t(h)));
    const int density = int(random() % 101);
    for (int i = 0; i < w * h; ++i)
        image->pixels[i] = int(random() % 100) < density ? uint8_t(random()) : 255;
    for (int i = int(random() % 30); i > 0; --i) {
        const int r = int(random() % 12);
        if (w > 2 * r + 1 && h > 2 * r + 1)
            gray_disc(uint16_t(r + random() % (w - 2 * r)), uint16_t(r + random() % (h - 2 * r)),
                      uint16_t(r), 255, GRAY_CLEAR, image.get());
    }
    return image;
}

void expect_same_blobs(const Labels& labels, const Blob* literal, const char* what) {
    ASSERT_EQ(labels.blobs.empty(), literal == nullptr) << what;
    if (!literal) return;
    // The literal ring, centred on a copy of its points so that both centres can be compared.
    const Blob* b = literal;
    for (const LabelBlob& blob : labels.blobs) {
        ASSERT_EQ(blob.x, b->x) << what;
        ASSERT_EQ(blob.y, b->y) << what;
        ASSERT_EQ(blob.count, b->count) << what;
        Pixels runs, pixels;
        for (uint32_t i = 0; i < blob.runs; ++i) {
            const LabelRun& run = labels.runs[blob.first_run + i];
            for (int x = run.x0; x <= run.x1; ++x) runs.insert({x, run.y});
        }
        for (const BlobPixel* p = b->pixels; p; p = p->next) pixels.insert({b->x + p->dx, b->y + p->dy});
        ASSERT_EQ(runs, pixels) << what;
        b = b->next;
    }
    ASSERT_EQ(b, literal) << what << ": the literal ring has more blobs";
}

// Centres and roundness from the runs against blob_center and blob_roundness on the pixels.
void expect_same_centres(const Labels& labels, Blob* literal) {
    if (!literal) return;
    blob_center(literal);
    const Blob* b = literal;
    for (const LabelBlob& blob : labels.blobs) {
        int16_t x, y;
        label_centre(blob, x, y);
        ASSERT_EQ(x, b->x);
        ASSERT_EQ(y, b->y);
        ASSERT_EQ(label_roundness(labels, blob, x, y), blob_roundness(b));
        b = b->next;
    }
}

TEST(LabelRuns, SameBlobsCentresAndScoresAsTheLiteralRules) {
    // Widths around the 16- and 64-pixel blocks the runs are found in, thresholds of both word
    // tests (up to 128 and above) and the extremes, masks of one and several bits.
    std::mt19937 random(121212);
    const int widths[] = {1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200};
    const uint32_t thresholds[] = {0, 1, 100, 128, 129, 200, 255, 256};
    for (int round = 0; round < 60; ++round) {
        const int w = widths[round % std::size(widths)];
        const int h = 1 + int(random() % 70);
        Image image = random_picture(random, w, h);
        const uint32_t t = round < 16 ? thresholds[round % std::size(thresholds)]
                                      : uint32_t(random() % 257);
        // The literal side marks the pixels below t as gray_threshold would.
        Image marked = copy(image.get());
        for (size_t i = 0; i < size_t(w) * h; ++i) marked->pixels[i] = image->pixels[i] < t;
        Labels dark;
        ASSERT_TRUE(label_darker(t, image.get(), dark));
        Ring literal(qvtest::literal_label(1, marked.get()));
        expect_same_blobs(dark, literal.get(), "darker");
        expect_same_centres(dark, literal.get());

        const uint8_t mask = uint8_t(1u << (random() % 8) | (round % 3 ? 0 : random()));
        Labels masked;
        ASSERT_TRUE(label_masked(mask, image.get(), masked));
        Ring literal_masked(qvtest::literal_label(mask, image.get()));
        expect_same_blobs(masked, literal_masked.get(), "masked");
        expect_same_centres(masked, literal_masked.get());
    }
}

TEST(LabelRuns, CentreOfABlobWhoseOffsetSumsWrap) {
    // A 4096 x 300 block: its reference point is its first pixel, and the sum of its column
    // offsets, 300 x (0 + 1 + ... + 4095) = 2,515,968,000, does not fit a signed 32-bit sum.
    // Centring takes the sum as a 32-bit sum gives it: -1,778,999,296 / 1,228,800 = -1447.
    Image image(gray_create(4096, 300));
    std::fill_n(image->pixels, size_t(4096) * 300, 1);
    Labels labels;
    ASSERT_TRUE(label_masked(1, image.get(), labels));
    ASSERT_EQ(labels.blobs.size(), 1u);
    int16_t x, y;
    label_centre(labels.blobs[0], x, y);
    Ring ring(blob_center(blob_label(1, image.get())));
    ASSERT_TRUE(ring);
    EXPECT_EQ(x, ring->x);
    EXPECT_EQ(y, ring->y);
    EXPECT_EQ(x, -1447);
    EXPECT_EQ(y, 149);
}

TEST(GraySmoothInPlace, SameAsSmoothThenThreshold) {
    // Every mode's threshold from the sums gathered while smoothing marks what gray_threshold
    // marks on gray_smooth's result.
    std::mt19937 random(2468);
    const std::pair<int, int> sizes[] = {{2, 2}, {3, 3}, {2, 9}, {65, 7}, {300, 200}, {17, 2}};
    for (auto [w, h] : sizes) {
        Image image = random_picture(random, w, h);
        Image smoothed(gray_smooth(image.get()));
        GrayStats stats{};
        ASSERT_TRUE(gray_smooth_in_place(image.get(), stats));
        ASSERT_EQ(image->width, smoothed->width);
        ASSERT_EQ(image->height, smoothed->height);
        const size_t n = size_t(image->width) * image->height;
        ASSERT_TRUE(std::equal(image->pixels, image->pixels + n, smoothed->pixels));
        for (int32_t mode : {-3, -2, -1, 0, 1, 2, 3}) {
            Image marked = copy(smoothed.get());
            gray_threshold(mode, 1, marked.get());
            const uint32_t t = gray_threshold_of(mode, stats, n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(marked->pixels[i],
                          mode < 0 ? image->pixels[i] < t : image->pixels[i] > t)
                    << w << "x" << h << " mode " << mode;
        }
    }
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{1, 1}}) {
        Image image(gray_create(uint16_t(w), uint16_t(h)));
        GrayStats stats{};
        EXPECT_FALSE(gray_smooth_in_place(image.get(), stats));
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
    }
    GrayStats stats{};
    EXPECT_FALSE(gray_smooth_in_place(nullptr, stats));
}

// A chain laid out by the encoder from random bytes, drawn black on white at scale pixels per
// unit, with specks, smudges and a frame around it now and then.
Image chain_picture(std::mt19937& random, int bytes, int scale) {
    std::vector<uint8_t> chain(static_cast<size_t>(bytes));
    for (uint8_t& b : chain) b = uint8_t(random());
    Image image(qvtest::draw_chain(chain, scale, 20));
    const int w = image->width, h = image->height;
    for (int i = int(random() % 40); i > 0; --i)
        image->pixels[random() % (size_t(w) * h)] = uint8_t(random() % 128);
    if (random() % 2) {  // a frame: one large blob that is not round
        for (int x = 2; x < w - 2; ++x) image->pixels[2 * w + x] = image->pixels[(h - 3) * w + x] = 0;
        for (int y = 2; y < h - 2; ++y) image->pixels[y * w + 2] = image->pixels[y * w + w - 3] = 0;
    }
    return image;
}

TEST(DotDecodeLabels, ReadsWhatTheLiteralPathReads) {
    // The read path (smoothing in place, labels by runs, roundness from runs) against
    // gray_smooth, gray_threshold, blob_label and the literal start search and walk, on
    // chains of random bytes (fixed seed) at one to three pixels per unit.
    std::mt19937 random(3000);
    for (int round = 0; round < 12; ++round) {
        Image image = chain_picture(random, 1 + int(random() % 40), 1 + round % 3);
        Image smoothed(gray_smooth(image.get()));
        gray_threshold(-2, 1, smoothed.get());
        qvtest::File slow(std::tmpfile());
        const uint32_t expected =
            dot_decode_ring(blob_label(1, smoothed.get()), slow.get(), true);
        EXPECT_GT(expected, 0u) << "round " << round << ": the picture should read";

        GrayStats stats{};
        ASSERT_TRUE(gray_smooth_in_place(image.get(), stats));
        Labels labels;
        const size_t n = size_t(image->width) * image->height;
        ASSERT_TRUE(label_darker(gray_threshold_of(-2, stats, n), image.get(), labels));
        std::vector<uint8_t> fast;
        EXPECT_EQ(dot_decode_labels(labels, fast), expected) << "round " << round;
        EXPECT_EQ(fast, qvtest::read_stream(slow.get())) << "round " << round;
    }
}

TEST(DotDecodeLabels, StartSearchRefusesRaggedBlobsAsTheLiteralOneDoes) {
    // Many large ragged blobs before the start dot make the search go through its sorted
    // order; the marker it returns must be the literal one's.
    std::mt19937 random(99);
    Image image(gray_create(600, 400));
    for (int i = 0; i < 200; ++i) {
        const int x = 5 + int(random() % 580), y = 5 + int(random() % 380);
        for (int k = 0; k < 60; ++k) image->pixels[(y + k / 12 % 10) * 600 + x + k % 12] = 1;
    }
    gray_disc(300, 200, 6, 1, GRAY_SET, image.get());
    gray_disc(315, 200, 3, 1, GRAY_SET, image.get());
    Labels labels;
    ASSERT_TRUE(label_masked(1, image.get(), labels));
    Blob* marker = dot_find_marker_labelled(dot_ring_of_labels(labels), labels);
    Blob* literal = dot_find_marker(blob_center(blob_label(1, image.get())), true);
    ASSERT_TRUE(marker && literal);
    EXPECT_EQ(marker->x, literal->x);
    EXPECT_EQ(marker->y, literal->y);
    EXPECT_EQ(marker->count, literal->count);
    blob_free_ring(marker);
    blob_free_ring(literal);
}
}  // namespace
