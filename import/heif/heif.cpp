// heif.spi: the primary picture of a HEIF file (a phone's HEIC photo, or AVIF where libheif
// has a decoder for it) through libheif, turned and mirrored as the file says. Transparency
// is composed over white; a grey picture comes as 8-bit grey, any other as 24-bit colour.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel HEIF reader (libheif " LIBHEIF_VERSION ")",
                                 "*.heic;*.heif;*.avif", "High Efficiency Image File Format"};

struct Free {
    void operator()(heif_context* c) const { heif_context_free(c); }
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    void operator()(heif_image* i) const { heif_image_release(i); }
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// libheif counts its users and sets its decoders up for the first: the plug-in is one user
// from its first picture until it is unloaded, so a second picture finds them ready.
struct Library {
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
};

int32_t result_of(const heif_error& e) {
    return e.code == heif_error_Memory_allocation_error ? SUSIE_NO_MEMORY : SUSIE_BAD_DATA;
}

int32_t read_heif(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    static Library library;
    std::unique_ptr<heif_context, Free> context(heif_context_alloc());
    if (!context) return SUSIE_NO_MEMORY;
    // libheif refuses a side over this limit itself, before it decodes anything.
    heif_context_set_maximum_image_size_limit(context.get(), int(spi::kMaxSide));
    heif_error e = heif_context_read_from_memory_without_copy(context.get(), file.data(),
                                                              file.size(), nullptr);
    if (e.code != heif_error_Ok) return result_of(e);
    heif_image_handle* raw_handle = nullptr;
    e = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (e.code != heif_error_Ok) return result_of(e);
    std::unique_ptr<heif_image_handle, Free> handle(raw_handle);
    // The sides once turned, checked before the picture is decoded.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!spi::side_ok(width, height)) return SUSIE_BAD_DATA;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    std::unique_ptr<heif_decoding_options, Free> options(heif_decoding_options_alloc());
    if (!options) return SUSIE_NO_MEMORY;
    options->ignore_transformations = 0;  // a phone's turn is taken as the file records it
    heif_image* raw_image = nullptr;
    e = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get());
    if (e.code != heif_error_Ok) return result_of(e);
    std::unique_ptr<heif_image, Free> image(raw_image);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    if (!plane || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
        stride < width * channels)
        return SUSIE_BAD_DATA;

    auto row = [&](int32_t y, uint8_t* rgb) {
        const uint8_t* from = plane + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x, from += channels) {
            const uint8_t a = alpha ? from[3] : 255;
            for (int k = 0; k < 3; ++k) *rgb++ = spi::over_white(from[k], a);
        }
    };
    // Grey only when every pixel is: a colour photo of a page stays colour.
    bool grey = true;
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int32_t y = 0; y < height && grey; ++y) {
        row(y, rgb.data());
        grey = spi::is_grey(rgb);
    }
    return spi::deliver_rows(width, height, grey, row, info, bits);
}

bool is_heif(const uint8_t* p) {
    return std::memcmp(p + 4, "ftyp", 4) == 0 &&
           heif_check_filetype(p, SUSIE_HEADER_SIZE) == heif_filetype_yes_supported;
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_heif, read_heif)
