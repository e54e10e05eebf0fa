/* An image-import plug-in as another maker would write it: plain C against <windows.h> only,
 * its own declarations of the interface, its own .def, handles from LocalAlloc. It reads
 * uncompressed Windows bitmaps and hands the file's information block and bits over as they
 * stand. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define HEADER_BYTES 2048

/* "00IN", then a description: what a maker's GetPluginInfo answers. */
int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
    static const char* const texts[] = {"00IN", "Foreign bitmap reader", "*.bmp", "Bitmaps"};
    int length;
    if (infono < 0 || infono > 3 || !buf || buflen <= 0) return 0;
    length = (int)strlen(texts[infono]);
    if (length >= buflen) length = buflen - 1;
    memcpy(buf, texts[infono], (size_t)length);
    buf[length] = '\0';
    return length;
}

/* Uncompressed bitmaps with a 40-byte information header. */
static int readable(const BYTE* head) {
    DWORD header_size, compression;
    if (head[0] != 'B' || head[1] != 'M') return 0;
    memcpy(&header_size, head + 14, 4);
    memcpy(&compression, head + 30, 4);
    return header_size == 40 && compression == BI_RGB;
}

int WINAPI IsSupported(LPCSTR filename, void* header) {
    (void)filename;
    return header && readable((const BYTE*)header);
}

static HLOCAL read_block(FILE* file, DWORD size) {
    HLOCAL handle = LocalAlloc(LMEM_MOVEABLE, size);
    void* block = handle ? LocalLock(handle) : NULL;
    size_t got = block ? fread(block, 1, size, file) : 0;
    if (handle) LocalUnlock(handle);
    if (got != size) {
        if (handle) LocalFree(handle);
        return NULL;
    }
    return handle;
}

int WINAPI GetPicture(LPCSTR buf, long len, unsigned int flag, HLOCAL* info, HLOCAL* bits,
                      FARPROC progress, long data) {
    BYTE head[54];
    DWORD offset, file_size;
    FILE* file;
    HLOCAL info_handle, bits_handle;
    (void)len, (void)progress, (void)data;
    if ((flag & 7) != 0 || !buf || !info || !bits) return -1; /* files only */
    file = fopen(buf, "rb");
    if (!file) return 6;
    if (fread(head, 1, sizeof head, file) != sizeof head || !readable(head)) {
        fclose(file);
        return 2;
    }
    memcpy(&file_size, head + 2, 4);
    memcpy(&offset, head + 10, 4);
    if (offset < sizeof head || offset >= file_size || file_size > (64u << 20)) {
        fclose(file);
        return 2;
    }
    /* The information block runs from the header to the bits; the bits to the file's end. */
    fseek(file, 14, SEEK_SET);
    info_handle = read_block(file, offset - 14);
    bits_handle = info_handle ? read_block(file, file_size - offset) : NULL;
    fclose(file);
    if (!bits_handle) {
        if (info_handle) LocalFree(info_handle);
        return 4;
    }
    *info = info_handle;
    *bits = bits_handle;
    return 0;
}
