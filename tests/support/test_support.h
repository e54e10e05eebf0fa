// Shared helpers of the unit tests: temporary folders, the program's place, file bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "own.h"

namespace qvtest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

   private:
    std::filesystem::path path_;
};

// Sets or removes a variable of the process's environment.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// Where the engine believes the running program lies; empty makes the lookup fail.
void set_program_path(const std::string& path);

// Copies built plug-ins (file names as built) into folder; test plug-ins come from the test
// plug-in folder, shipped ones from the program folder.
void stage(const std::filesystem::path& folder, const std::vector<std::string>& files);
// Places the "program" in folder: the engine then searches plug-ins there.
void run_from(const std::filesystem::path& folder);

// name with each '/' in the system's own separator, as the programs join the parts of a path.
inline std::string native_seps(std::string name) {
#ifdef _WIN32
    for (char& c : name)
        if (c == '/') c = '\\';
#endif
    return name;
}

// A temporary folder with the given plug-ins beside the "program"; the test plug-ins append
// their calls to calls.log there (through QV_TEST_LOG) and calls() reads it.
class PluginFolder {
   public:
    explicit PluginFolder(const std::vector<std::string>& files);
    ~PluginFolder();
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    std::string calls() const;

   private:
    TempDir dir_;
};

using qv::File;

// Reads the picture at path with dot_decode; the bytes written, and the result in *result.
std::vector<uint8_t> decode_picture(const std::string& path, uint32_t* result = nullptr);

// The 13-byte payload of a.txt holding "abc", byte for byte as the packer writes it: the
// marker, the checksum 0x1E, the length 9, "a.txt", its end, "abc".
inline const std::vector<uint8_t> kExamplePayload = {0x0A, 0x1E, 0x09, 0x00, 0x61, 0x2E, 0x74,
                                                     0x78, 0x74, 0x00, 0x61, 0x62, 0x63};

// The payload of a file stored as name holding data; checksum_error is added to its checksum.
std::vector<uint8_t> make_payload(const std::string& name, const std::vector<uint8_t>& data,
                                  int checksum_error = 0);
// Lays bytes out behind a start dot and a marker with the placement rule and draws the chain
// black on white at scale pixels a unit, margin pixels from each edge, as a grey picture the
// caller frees with gray_free.
GrayImage* draw_chain(const std::vector<uint8_t>& bytes, int scale, int margin);
// Lays bytes out as a dot chain and has the output plug-in "Windows Bitmap", searched beside
// the "program" as usual, draw it at path + ".bmp". Returns the name written; path itself
// when nothing was drawn.
std::string draw_bitmap(const std::vector<uint8_t>& bytes, const std::string& path);

// What goes onto a composed picture: a chain drawn at a scale (draw_chain, margin 20), a white
// box wiped over what lies there (a torn part), or a black disc (a blot, a logo, a hole punch).
struct Piece {
    enum Kind { Chain, Wipe, Disc } kind;
    int x, y;  // where its top left corner (a disc: its centre) lies
    const std::vector<uint8_t>* payload = nullptr;  // a chain's
    int size = 0;    // a chain's pixels a unit; a disc's radius; a wipe's width
    int height = 0;  // a wipe's
};
// The pieces on white paper, in order, as a grey picture of width by height (black dots 0,
// paper 255) that the caller frees with gray_free; null when a piece does not fit.
GrayImage* compose(int width, int height, const std::vector<Piece>& pieces);
// Writes a grey picture as a 1-bit bitmap, black where it is darker than the middle grey.
// False when it was not written.
bool write_ink_bmp(const GrayImage* picture, const std::string& path);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_stream(FILE* stream);  // from the start to the end

std::string bin_dir();          // the built programs and plug-ins
std::string test_plugin_dir();  // the test-only plug-ins

}  // namespace qvtest
