/* A plain libpng decode of a PNG into an 8-bit grey raster, as a process: the floor that a
 * whole read by the console is compared with (bench/read_vs_libpng.sh). */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: png_decode PICTURE.png\n");
        return 2;
    }
    png_image png = {0};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, argv[1])) {
        fprintf(stderr, "png_decode: %s\n", png.message);
        return 1;
    }
    png.format = PNG_FORMAT_GRAY;
    png_bytep raster = malloc(PNG_IMAGE_SIZE(png));
    if (!raster || !png_image_finish_read(&png, NULL, raster, 0, NULL)) {
        fprintf(stderr, "png_decode: %s\n", raster ? png.message : "no memory");
        free(raster);
        png_image_free(&png);
        return 1;
    }
    /* Touch the result, so that the decode cannot be taken for dead work. */
    unsigned long sum = 0;
    for (size_t i = 0; i < PNG_IMAGE_SIZE(png); i += 4096) sum += raster[i];
    free(raster);
    return sum == 1 ? 3 : 0;
}
