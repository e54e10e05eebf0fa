// webp.spi: a WebP picture, lossy or lossless, through libwebp; an animation's first frame is
// not read (libwebp's plain decoder refuses animations). Transparency is composed over white;
// a grey picture comes as 8-bit grey, any other as 24-bit colour.
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel WebP reader (libwebp)", "*.webp", "WebP"};

bool is_webp(const uint8_t* p) {
    return std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0;
}

int32_t read_webp(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return SUSIE_NOT_SUPPORTED;
    if (WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK)
        return SUSIE_BAD_DATA;
    const WebPBitstreamFeatures& f = config.input;
    if (f.has_animation || !spi::side_ok(f.width, f.height)) return SUSIE_BAD_DATA;

    // Decoded into our own buffer, so the size is the one just checked: 3 bytes a pixel, 4 with
    // alpha (256 MiB at the pixel limit), composed over white in place before delivery.
    const int channels = f.has_alpha ? 4 : 3;
    const size_t stride = size_t(f.width) * size_t(channels);
    std::vector<uint8_t> pixels(stride * size_t(f.height));
    config.output.colorspace = f.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);  // external memory: frees nothing of ours
    if (status == VP8_STATUS_OUT_OF_MEMORY) return SUSIE_NO_MEMORY;
    if (status != VP8_STATUS_OK) return SUSIE_BAD_DATA;
    if (f.has_alpha) {
        uint8_t* to = pixels.data();
        for (size_t from = 0; from < pixels.size(); from += 4) {
            const uint8_t a = pixels[from + 3];
            for (int k = 0; k < 3; ++k) *to++ = spi::over_white(pixels[from + size_t(k)], a);
        }
    }
    return spi::deliver_rgb(f.width, f.height, pixels, info, bits);
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_webp, read_webp)
