// Reasons: the steps of the engine's operations repeated without their effects, so that a front
// end can say why one of them failed. Nothing here is on the path of a conversion.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode_internal.h"
#include "import_internal.h"
#include "own.h"
#include "reduce_internal.h"
#include "platform.h"
#include "quorvel.h"
#include "search_internal.h"
#include "susie.h"

namespace {
using qv::Gray;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void copy_text(char (&to)[QV_PATH_MAX], const std::string& text) {
    std::snprintf(to, sizeof to, "%s", text.c_str());
}

// The two handles of a delivered picture, unlocked and freed on every path.
struct Delivered {
    PlatformHandle info = nullptr, bits = nullptr;
    ~Delivered() {
        if (bits == info) bits = nullptr;
        for (PlatformHandle h : {info, bits}) {
            if (!h) continue;
            while (platform_local_unlock(h)) {
            }
            platform_local_free(h);
        }
    }
};

// How far one plug-in gets with the file; width and height are set when it delivers.
int32_t try_plugin(void* library, const char* path, const uint8_t* header, int64_t& width,
                   int64_t& height, int32_t& error) {
    auto info = reinterpret_cast<SusieGetPluginInfoFn>(platform_symbol(library, "GetPluginInfo"));
    auto supported = reinterpret_cast<SusieIsSupportedFn>(platform_symbol(library, "IsSupported"));
    auto get = reinterpret_cast<SusieGetPictureFn>(platform_symbol(library, "GetPicture"));
    char name[QV_PATH_MAX];
    if (!info || !supported || !get) return IMAGE_PROBE_NO_PLUGIN;
    if (info(0, name, QV_PATH_MAX) != 4 || std::memcmp(name, "00IN", 5) != 0)
        return IMAGE_PROBE_NO_PLUGIN;
    if (!supported(path, header)) return IMAGE_PROBE_NOT_ACCEPTED;
    Delivered picture;
    PlatformHandle hinfo = nullptr, hbits = nullptr;
    error = get(path, 0, 0, &hinfo, &hbits, nullptr, 0);
    if (error != SUSIE_OK) return IMAGE_PROBE_NOT_DELIVERED;
    picture.info = hinfo;
    picture.bits = hbits;
    const auto* block = static_cast<const uint8_t*>(platform_local_lock(hinfo));
    const auto* bits = static_cast<const uint8_t*>(platform_local_lock(hbits));
    const size_t size = platform_local_size(hinfo);
    if (!block || !bits || size < 12) return IMAGE_PROBE_UNKNOWN_FORM;
    width = int32_t(get32(block + 4));
    height = int32_t(get32(block + 8));
    if (height < 0) height = -height;
    // The engine's own conversion decides, so the answer is the one image_import would get.
    Gray gray(dib_to_gray_reduced(block, size, bits, platform_local_size(hbits)));
    if (gray) return IMAGE_PROBE_READ;
    // Larger pictures are read reduced; only sides no whole factor brings within the grey
    // image's limit are too large.
    const bool sides =
        width >= 1 && height >= 1 && gray_reduce_factor(uint64_t(width), uint64_t(height)) != 0;
    return sides ? IMAGE_PROBE_UNKNOWN_FORM : IMAGE_PROBE_TOO_LARGE;
}

// Counts the blobs of a ring.
uint32_t ring_size(const Blob* ring) {
    if (!ring) return 0;
    uint32_t n = 0;
    const Blob* b = ring;
    do {
        ++n;
        b = b->next;
    } while (b != ring);
    return n;
}
}  // namespace

uint32_t dot_survey(const GrayImage* image, DotSurvey* survey) noexcept {
    if (!image || !survey) return 0;
    *survey = DotSurvey{};
    Gray smoothed(gray_smooth(image));
    if (!smoothed) return 0;
    survey->marked = gray_threshold(QV_READ_THRESHOLD, 1, smoothed.get());
    if (survey->marked == 0) return 0;
    Blob* ring = blob_label(1, smoothed.get());
    smoothed.reset();
    survey->blobs = ring_size(ring);
    if (!ring) return 0;
    Blob* start = dot_find_start(blob_center(ring), false);
    if (!start) return 0;  // the ring is gone with the last candidate
    survey->start = start->count;
    Blob* marker = blob_nearest(start);
    if (!marker) {
        blob_free_ring(start);
        return 0;
    }
    blob_remove(start);
    survey->dots = 1;
    dot_walk(
        marker, false, [](void* context, const Blob*) { ++*static_cast<uint32_t*>(context); },
        &survey->dots);
    return (survey->dots - 1) / 8;
}

int32_t image_probe(const char* path, ImageProbe* probe) noexcept {
    if (!path || !probe) return 0;
    *probe = ImageProbe{};
    try {
        uint8_t header[SUSIE_HEADER_SIZE] = {};
        {
            errno = 0;
            qv::File file(std::fopen(path, "rb"));
            if (!file) {
                probe->error = errno;
                return 0;
            }
            (void)std::fread(header, sizeof header, 1, file.get());
        }
        probe->outcome = IMAGE_PROBE_NO_PLUGIN;
        std::string folder, tried;
        std::vector<std::string> files;
        if (!search_beside_program("*.spi", folder, files)) return 0;
        for (const std::string& file : files) {
            qv::Library library(platform_load((folder + file).c_str()));
            if (!library) continue;
            int64_t width = 0, height = 0;
            int32_t error = 0;
            const int32_t outcome = try_plugin(library.get(), path, header, width, height, error);
            if (outcome == IMAGE_PROBE_NO_PLUGIN) continue;
            tried += (tried.empty() ? "" : ", ") + file;
            if (outcome > probe->outcome) {
                probe->outcome = outcome;
                probe->error = error;
                probe->width = width;
                probe->height = height;
                copy_text(probe->plugin, file);
            }
            if (outcome == IMAGE_PROBE_READ) break;
        }
        if (!tried.empty() && probe->outcome == IMAGE_PROBE_NO_PLUGIN)
            probe->outcome = IMAGE_PROBE_NOT_ACCEPTED;
        copy_text(probe->plugins, tried);
    } catch (...) {
        return 0;
    }
    return probe->outcome == IMAGE_PROBE_READ;
}

int32_t payload_facts(FILE* in, PayloadFacts* facts) noexcept {
    if (!in || !facts) return 0;
    *facts = PayloadFacts{};
    try {
        std::vector<uint8_t> bytes;
        for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
        facts->available = uint32_t(bytes.size());
        if (bytes.size() < 4) return 0;
        facts->marker = bytes[0] == 0x0A;  // the payload's marker byte
        facts->length = uint32_t(bytes[2] | bytes[3] << 8);
        if (bytes.size() - 4 < facts->length || facts->length == 0) return 0;
        const uint8_t* body = bytes.data() + 4;
        const void* end = std::memchr(body, 0, facts->length);
        facts->named = end != nullptr;
        const size_t nameLength =
            end ? size_t(static_cast<const uint8_t*>(end) - body) : facts->length;
        std::snprintf(facts->name, sizeof facts->name, "%.*s", int(nameLength),
                      reinterpret_cast<const char*>(body));
        // The checksum covers the two length bytes and the body.
        const uint8_t sum =
            payload_sum(body, uint16_t(facts->length), payload_sum(bytes.data() + 2, 2, 0));
        facts->sound = facts->marker && sum == bytes[1];
    } catch (...) {
        return 0;
    }
    return facts->sound;
}
