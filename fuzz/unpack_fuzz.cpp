// payload_unpack_to on any bytes, into an output folder that holds a link to a file outside,
// a link to a folder outside and an existing file; the first byte chooses replacing. After
// every run nothing outside the output folder may have changed.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "quorvel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qvfuzz::reset_output();
    FILE* in = std::tmpfile();
    if (!in) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, in);
    std::rewind(in);
    char dir[QV_PATH_MAX];
    std::snprintf(dir, sizeof dir, "%s/out/", qvfuzz::root().c_str());
    PayloadResult result;
    payload_unpack_to(in, dir, sizeof dir, (data[0] & 1) ? PAYLOAD_REPLACE : 0, &result);
    std::fclose(in);
    if (!qvfuzz::outside_untouched() ||
        !qvfuzz::output_consistent(result.status == PAYLOAD_DONE ? dir : nullptr))
        std::abort();
    return 0;
}
