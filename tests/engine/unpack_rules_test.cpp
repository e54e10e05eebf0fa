// The unpacker's rules for the file it writes: the stored name comes from whoever made the
// picture, so no link is followed, nothing is replaced unless asked, names are made relative,
// and a file is written whole or not at all. Whatever happens, nothing changes outside the
// output folder and no temporary file is left in it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payload_internal.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// kOld is what a file holds before unpacking and kNew is what the payload carries, so a file's
// bytes after the call show whether it was replaced.
const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w'};

// Every entry under root with what it is: bytes for a file, the target for a link.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to root with forward slashes, for example "out/a.txt" or
    // "elsewhere/keep", so two snapshots compare the same way on every platform.
    std::map<std::string, std::string> entries;
    // The iterator does not follow links to folders by default, so a link such as out/d to
    // ../elsewhere is recorded once as a link, and the folder it points at is listed only under
    // its real path.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const std::string key = fs::relative(p, root).generic_string();
        // The link test comes first because is_regular_file follows links: a link to a file would
        // otherwise be recorded as the target's bytes, and a link swapped for a file could go
        // unseen.
        if (fs::is_symlink(p)) {
            entries[key] = "link " + fs::read_symlink(p).string();
        } else if (fs::is_regular_file(p)) {
            const Bytes bytes = qvtest::read_file(p.string());
            entries[key] = "file " + std::string(bytes.begin(), bytes.end());
        } else {
            // A pipe or other special file is recorded without being opened, so taking a snapshot
            // never blocks on a FIFO.
            entries[key] = fs::is_directory(p) ? "folder" : "other";
        }
    }
    return entries;
}

// The links of a snapshot: every one must survive every case unchanged.
std::map<std::string, std::string> links_of(const std::map<std::string, std::string>& entries) {
    // Only entries whose description starts with "link " are kept, so two results compare equal
    // exactly when the same links exist with the same targets.
    std::map<std::string, std::string> links;
    for (const auto& [key, what] : entries)
        if (what.starts_with("link ")) links[key] = what;
    return links;
}

// One unpacking scenario. result is compared with the return of payload_unpack_to, and status with
// the status field of the PayloadResult it fills.
struct Case {
    const char* what;
    std::function<void(const fs::path& out)> setup;  // builds the output folder's contents
    std::string stored;
    Bytes data;
    // Passed to make_payload; every case that sets it to 1 expects a checksum outcome
    // (PAYLOAD_DAMAGED, or PAYLOAD_EXISTS beside an old file).
    int checksumError;
    // Either 0 or PAYLOAD_REPLACE in these cases.
    uint32_t flags;
    // 3 in every case that ends in PAYLOAD_DONE, and 0 in every other case.
    uint16_t result;
    int32_t status;
    const char* shown = nullptr;  // the name the buffer then holds after the prefix; null: unchanged
    const char* file = nullptr;  // a file under the output folder that must then hold `holds`
    // The whole expected contents of `file`; it is empty when no file is checked.
    Bytes holds = {};
    bool fullDisk = false;  // the output folder is a 16 KiB tmpfs (run as root only)
};

void write(const fs::path& path, const Bytes& bytes) {
    qvtest::write_file(path.string(), bytes);
}

// Why a case cannot be set up on this platform, or null.
const char* cannot_set_up(const Case& c) {
#ifdef _WIN32
    // The reasons are matched by substring of the case name, so any case whose name contains
    // "link" or "FIFO" is skipped on Windows.
    const std::string what = c.what;
    if (c.fullDisk) return "no small disk to fill: a tmpfs cannot be mounted";
    if (what.find("FIFO") != std::string::npos) return "pipes live outside the file system";
    if (what.find("link") != std::string::npos)
        return "a link needs SeCreateSymbolicLinkPrivilege, and Wine makes none";
#else
    (void)c;
#endif
    // Null means the case runs.
    return nullptr;
}

TEST(UnpackRules, EveryCaseKeepsToTheOutputFolder) {
    // 40000 bytes is more than the 16384 a "size=16k" tmpfs holds, so the write must fail part way
    // through.
    const Bytes big(40000, 'b');  // more than the 16 KiB disk holds
    // A regular file a.txt that already holds kOld.
    const auto existing = [](const fs::path& out) { write(out / "a.txt", kOld); };
    // out/a.txt becomes a relative link to root/elsewhere/target, which holds kOld; writing
    // through the link would change a file outside the output folder.
    const auto link_to_file = [](const fs::path& out) {
        write(out / "../elsewhere/target", kOld);
        fs::create_symlink("../elsewhere/target", out / "a.txt");
    };
    // Field order is: what, setup, stored, data, checksumError, flags, result, status, shown,
    // file, holds, fullDisk.
    const Case cases[] = {
        {"plain name", nullptr, "a.txt", kNew, 0, 0, 3, PAYLOAD_DONE, "a.txt", "a.txt", kNew},
        {"link as last component", link_to_file, "a.txt", kNew, 0, 0, 0, PAYLOAD_LINK, "a.txt"},
        {"link as last component, replacing asked", link_to_file, "a.txt", kNew, 0,
         PAYLOAD_REPLACE, 0, PAYLOAD_LINK, "a.txt"},
        {"dangling link", [](const fs::path& out) {
             // The target root/elsewhere/new does not exist, so following the link would create
             // it; the checks after the call look for exactly that file.
             fs::create_symlink("../elsewhere/new", out / "a.txt");
         }, "a.txt", kNew, 0, PAYLOAD_REPLACE, 0, PAYLOAD_LINK, "a.txt"},
        {"link as folder", [](const fs::path& out) {
             // out/d resolves to root/elsewhere, so writing d/a.txt through it would create
             // root/elsewhere/a.txt, which the checks after the call forbid.
             fs::create_symlink("../elsewhere", out / "d");
         }, "d/a.txt", kNew, 0, PAYLOAD_REPLACE, 0, PAYLOAD_LINK, "d/a.txt"},
        {"link as a deeper folder", [](const fs::path& out) {
             // The link sits one level down: out/d/e to ../../elsewhere resolves from out/d to
             // root/elsewhere, and f would have to be made inside it.
             fs::create_directory(out / "d");
             fs::create_symlink("../../elsewhere", out / "d" / "e");
         }, "d/e/f/a.txt", kNew, 0, 0, 0, PAYLOAD_LINK, "d/e/f/a.txt"},
        {"existing file kept", existing, "a.txt", kNew, 0, 0, 0, PAYLOAD_EXISTS, "a.txt",
         "a.txt", kOld},
        {"existing file replaced when asked", existing, "a.txt", kNew, 0, PAYLOAD_REPLACE, 3,
         PAYLOAD_DONE, "a.txt", "a.txt", kNew},
        {"checksum failure beside an existing file", existing, "a.txt", kNew, 1, PAYLOAD_REPLACE,
         0, PAYLOAD_EXISTS, "a.txt", "a.txt", kOld},
        {"checksum failure under a free name: kept for recovery", nullptr, "a.txt", kNew, 1, 0, 0,
         PAYLOAD_DAMAGED, "a.txt", "a.txt", kNew},
        {"missing folders made", nullptr, "x/y/z.txt", kNew, 0, 0, 3, PAYLOAD_DONE, "x/y/z.txt",
         "x/y/z.txt", kNew},
        {"leading ../ dropped", nullptr, "../../c/note.txt", kNew, 0, 0, 3, PAYLOAD_DONE,
         "c/note.txt", "c/note.txt", kNew},
        {"drive letter and backslashes", nullptr, "C:\\notes\\a.txt", kNew, 0, 0, 3, PAYLOAD_DONE,
         "notes/a.txt", "notes/a.txt", kNew},
        {"absolute name, doubled and dotted parts", nullptr, "//./b//a.txt", kNew, 0, 0, 3,
         PAYLOAD_DONE, "b/a.txt", "b/a.txt", kNew},
        {"a dot file is written changed, beside the real one", [](const fs::path& out) {
             // The existing .profile must keep kOld even though replacing is asked, because the
             // stored name is written as _profile (shown), next to it.
             write(out / ".profile", kOld);
         }, ".profile", kNew, 0, PAYLOAD_REPLACE, 3, PAYLOAD_DONE, "_profile", ".profile", kOld},
        {".. in the middle", nullptr, "a/../a.txt", kNew, 0, 0, 0, PAYLOAD_BAD_NAME, nullptr},
        {"control character", nullptr, "a\nb.txt", kNew, 0, 0, 0, PAYLOAD_BAD_NAME, nullptr},
        {"escape sequence", nullptr, "\x1b[2Ja.txt", kNew, 0, 0, 0, PAYLOAD_BAD_NAME, nullptr},
        {"empty after the leading parts", nullptr, "C:/../", kNew, 0, 0, 0, PAYLOAD_BAD_NAME,
         nullptr},
        {"a folder of that name", [](const fs::path& out) { fs::create_directory(out / "a.txt"); },
         "a.txt", kNew, 0, PAYLOAD_REPLACE, 0, PAYLOAD_NOT_FILE, "a.txt"},
        {"a file where a folder must be", existing, "a.txt/b.txt", kNew, 0, 0, 0,
         PAYLOAD_NOT_FILE, "a.txt/b.txt", "a.txt", kOld},
        {"FIFO of that name, not opened", [](const fs::path& out) {
#ifdef _WIN32
             (void)out;
#else
             // Without a reader, opening a FIFO for writing blocks, so the unpacker must refuse
             // the name before it opens anything.
             ASSERT_EQ(mkfifo((out / "p").c_str(), 0600), 0);
#endif
         }, "p", kNew, 0, PAYLOAD_REPLACE, 0, PAYLOAD_NOT_FILE, "p"},
        {"full disk: no file at all", nullptr, "big.bin", big, 0, 0, 0, PAYLOAD_WRITE_FAILED,
         "big.bin", nullptr, {}, true},
        {"full disk: the old file stays whole", [](const fs::path& out) {
             // An old big.bin holds kOld. Replacing it fails for lack of space, so kOld must still
             // be there whole, not cut short and not removed.
             write(out / "big.bin", kOld);
         }, "big.bin", big, 0, PAYLOAD_REPLACE, 0, PAYLOAD_WRITE_FAILED, "big.bin", "big.bin", kOld,
         true},
    };
    for (const Case& c : cases) {
        // Tags every failure below with the case's name.
        SCOPED_TRACE(c.what);
        // Cases that cannot be built here are printed and counted as passing, not failed.
        if (const char* reason = cannot_set_up(c)) {
            std::printf("skipped, %s: %s\n", reason, c.what);
            continue;
        }
        // A fresh root is made for each case, holding out and elsewhere side by side, so anything
        // that escapes out appears in root's snapshot.
        qvtest::TempDir root;
        const fs::path out = root.path() / "out";
        fs::create_directories(out);
        fs::create_directories(root.path() / "elsewhere");
        // A file outside out that every case must leave unchanged.
        write(root.path() / "elsewhere" / "keep", kOld);
#ifndef _WIN32
        if (c.fullDisk) {
            // Mounting needs root, and any failure skips the case. The mount is made before setup,
            // so the case's files land on the small disk.
            if (geteuid() != 0 || mount("tmpfs", out.c_str(), "tmpfs", 0, "size=16k") != 0) {
                std::printf("skipped without a small tmpfs: %s\n", c.what);
                continue;
            }
        }
#endif
        if (c.setup) c.setup(out);
        // Taken after setup, so the files that setup made are the baseline.
        const auto before = snapshot(root.path());

        const Bytes bytes = qvtest::make_payload(c.stored, c.data, c.checksumError);
        // The unpacker reads from a stream, so the payload goes into a temporary file that is
        // rewound to its start.
        qvtest::File in(std::tmpfile());
        std::fwrite(bytes.data(), 1, bytes.size(), in.get());
        std::rewind(in.get());
        const std::string prefix = out.string() + "/";
        char dir[QV_PATH_MAX];
        // dir is both input and output: on entry it holds the output folder with a trailing '/',
        // and on return the name it used after that prefix.
        std::snprintf(dir, sizeof dir, "%s", prefix.c_str());
        // Every field starts at -1 or all ones, so a field the unpacker never sets cannot pass by
        // happening to be zero.
        PayloadResult result{-1, -1, -1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, -1};
        EXPECT_EQ(payload_unpack_to(in.get(), dir, sizeof dir, c.flags, &result), c.result);
        EXPECT_EQ(result.status, c.status);
        // For example "../../c/note.txt" must come back as prefix + "c/note.txt" with native
        // separators. Bad names leave only the prefix.
        EXPECT_EQ(std::string(dir), c.shown ? prefix + qvtest::native_seps(c.shown) : prefix);
        if (c.file) {
            EXPECT_EQ(qvtest::read_file((out / c.file).string()), c.holds);
        }

        auto after = snapshot(root.path());
        for (const auto& [key, what] : after) {
            // A name containing ".quorvel-" is a temporary file that was left behind, in or out of
            // the output folder.
            EXPECT_EQ(key.find(".quorvel-"), std::string::npos) << "left behind: " << key;
            // Outside out, every entry must match its earlier description. A new entry compares
            // with "new", which no snapshot value equals, so it always fails.
            if (!key.starts_with("out/") && key != "out") {
                EXPECT_EQ(what, before.count(key) ? before.at(key) : "new") << key;
            }
        }
        // Nothing outside out may disappear; "out" itself must survive too, since it does not
        // start with "out/".
        for (const auto& [key, what] : before)
            if (!key.starts_with("out/")) {
                EXPECT_TRUE(after.count(key)) << "gone: " << key;
            }
        // Links are compared over the whole tree, including inside out, so even with
        // PAYLOAD_REPLACE a link is never removed, replaced or retargeted.
        EXPECT_EQ(links_of(after), links_of(before));
        // These three paths are where a write would land if it followed the dangling link, the
        // folder link, or a name that climbs one level out of out.
        EXPECT_FALSE(fs::exists(root.path() / "elsewhere" / "new"));
        EXPECT_FALSE(fs::exists(root.path() / "elsewhere" / "a.txt"));
        EXPECT_FALSE(fs::exists(root.path() / "a.txt"));
        if (c.fullDisk) {
            // With no file expected on a full disk, out must hold nothing at all: no part of
            // big.bin and no temporary file.
            if (!c.file) {
                EXPECT_TRUE(fs::is_empty(out));
            }
#ifndef _WIN32
            // The mount is removed so out is an ordinary folder again before root goes away.
            umount(out.c_str());
#endif
        }
    }
}

}  // namespace

namespace {
// Names that act by being there are changed visibly; every other name stays as it is. The
// Windows rules are checked here on every platform, as the Windows build applies them.
TEST(UnpackRules, NamesThatActByBeingThereAreChanged) {
    // parts are the name's components, windows chooses the Windows rules, written is what parts
    // must become, and renamed is the expected OR of reason bits.
    struct NameCase {
        std::vector<std::string> parts;
        bool windows;
        std::vector<std::string> written;
        uint32_t renamed;
    };
    // Device names are changed in any component and on every platform ("lpt9" as a folder, "NUL").
    // Trailing dots or spaces and .dll, .exe, .com, .scr are changed only under Windows rules.
    // .qvp and .spi are changed always, matched in any case, and only in the last part ("dir.spi"
    // stays).
    const NameCase cases[] = {
        {{"notes.txt"}, false, {"notes.txt"}, 0},
        {{"a.b.c", "d"}, true, {"a.b.c", "d"}, 0},
        {{".bash_profile"}, false, {"_bash_profile"}, PAYLOAD_RENAMED_DOT},
        {{".ssh", "authorized_keys"}, false, {"_ssh", "authorized_keys"}, PAYLOAD_RENAMED_DOT},
        {{"...x"}, false, {"___x"}, PAYLOAD_RENAMED_DOT},
        {{"evil.qvp"}, false, {"evil.qvp.txt"}, PAYLOAD_RENAMED_CODE},
        {{"dir.spi", "EVIL.SpI"}, false, {"dir.spi", "EVIL.SpI.txt"}, PAYLOAD_RENAMED_CODE},
        {{".qvp"}, false, {"_qvp"}, PAYLOAD_RENAMED_DOT},
        {{"version.dll"}, false, {"version.dll"}, 0},
        {{"version.DLL"}, true, {"version.DLL.txt"}, PAYLOAD_RENAMED_CODE},
        {{"setup.exe"}, true, {"setup.exe.txt"}, PAYLOAD_RENAMED_CODE},
        {{"x.com"}, true, {"x.com.txt"}, PAYLOAD_RENAMED_CODE},
        {{"s.scr"}, true, {"s.scr.txt"}, PAYLOAD_RENAMED_CODE},
        {{"evil.dll."}, true, {"evil.dll_"}, PAYLOAD_RENAMED_WINDOWS},
        {{"note "}, true, {"note_"}, PAYLOAD_RENAMED_WINDOWS},
        {{"note "}, false, {"note "}, 0},
        {{"a:evil.exe"}, true, {"a_evil.exe.txt"}, PAYLOAD_RENAMED_WINDOWS | PAYLOAD_RENAMED_CODE},
        {{"q?<>|*\".txt"}, true, {"q______.txt"}, PAYLOAD_RENAMED_WINDOWS},
        {{"NUL"}, false, {"_NUL"}, PAYLOAD_RENAMED_DEVICE},
        {{"con.txt"}, false, {"_con.txt"}, PAYLOAD_RENAMED_DEVICE},
        {{"Com1 .log"}, false, {"_Com1 .log"}, PAYLOAD_RENAMED_DEVICE},
        {{"lpt9", "x"}, false, {"_lpt9", "x"}, PAYLOAD_RENAMED_DEVICE},
        {{"COM\xC2\xB9"}, false, {"_COM\xC2\xB9"}, PAYLOAD_RENAMED_DEVICE},
        {{"CONOUT$"}, false, {"_CONOUT$"}, PAYLOAD_RENAMED_DEVICE},
        {{"com0"}, false, {"com0"}, 0},
        {{"com10"}, false, {"com10"}, 0},
        {{"console.txt"}, false, {"console.txt"}, 0},
        // Once the trailing dot is gone, the name no longer opens the device.
        {{"aux."}, true, {"aux_"}, PAYLOAD_RENAMED_WINDOWS},
        {{"aux.", "x"}, false, {"_aux.", "x"}, PAYLOAD_RENAMED_DEVICE},
        {{".nul.qvp"}, false, {"_nul.qvp.txt"}, PAYLOAD_RENAMED_DOT | PAYLOAD_RENAMED_CODE},
    };
    for (const NameCase& c : cases) {
        // Copied because payload_safe_parts edits the components in place.
        std::vector<std::string> parts = c.parts;
        SCOPED_TRACE(c.parts.back() + (c.windows ? " (Windows)" : ""));
        // The return value is the OR of every reason that applied, for example DOT | CODE for
        // ".nul.qvp".
        EXPECT_EQ(payload_safe_parts(parts, c.windows), c.renamed);
        EXPECT_EQ(parts, c.written);
    }
}

// The front ends' words for a changed name: every reason, in a fixed order, or nothing.
TEST(UnpackRules, ChangedNamesAreWorded) {
    char words[QV_PATH_MAX];
    // No reasons gives length 0 and an empty string.
    EXPECT_EQ(payload_renamed_words(0, words, sizeof words), 0u);
    EXPECT_STREQ(words, "");
    // 16 is worded as nothing at all.
    EXPECT_EQ(payload_renamed_words(16, words, sizeof words), 0u);
    // Two reasons give two clauses joined by "; ", with the dot clause before the code clause.
    ASSERT_GT(payload_renamed_words(PAYLOAD_RENAMED_CODE | PAYLOAD_RENAMED_DOT, words, sizeof words),
              0u);
    EXPECT_STREQ(words,
                 "a name that begins with a dot is read by programs as settings or a login script; "
                 "a name that ends in .qvp, .spi, .dll, .exe, .com or .scr is loaded as code");
    // Too little room gives nothing rather than a cut clause.
    EXPECT_EQ(payload_renamed_words(PAYLOAD_RENAMED_DEVICE, words, 10), 0u);
    EXPECT_STREQ(words, "");
}

// The front ends' words for an unpacking that wrote nothing: one line for each way it ends,
// naming the file where there is one; nothing for a success or a cut line.
TEST(UnpackRules, RefusalsAreWorded) {
    const struct {
        PayloadStatus status;
        int32_t error, damaged;
        const char* words;
    } cases[] = {
        {PAYLOAD_DONE, 0, 0, ""},
        {PAYLOAD_DAMAGED, 0, 1, "checksum does not match; damaged file written: d/a.txt"},
        {PAYLOAD_NOT_PAYLOAD, 0, 0,
         "the dots carry no Quorvel data: no marker, cut short, or no stored name"},
        {PAYLOAD_BAD_NAME, 0, 0, "unsafe stored name: \"..\" inside, empty or control characters"},
        {PAYLOAD_TOO_LONG, 0, 0, "the stored name is too long for this folder"},
        {PAYLOAD_EXISTS, 0, 0, "exists: d/a.txt"},
        {PAYLOAD_EXISTS, 0, 1,
         "checksum does not match; exists: d/a.txt; a damaged file never replaces one"},
        {PAYLOAD_LINK, 0, 0, "link: d/a.txt; never written through"},
        {PAYLOAD_NOT_FILE, 0, 0,
         "cannot write d/a.txt: in the way is a folder, a special file, or a file where a folder "
         "belongs"},
        {PAYLOAD_CANNOT_CREATE, EACCES, 0, "cannot create d/a.txt: Permission denied"},
        {PAYLOAD_WRITE_FAILED, ENOSPC, 0,
         "cannot write d/a.txt: No space left on device; nothing written"},
        {PAYLOAD_PROGRAM_FOLDER, 0, 0,
         "not written into the program's own folder, where it loads plug-ins: d/a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // error supplies the system message (EACCES gives "Permission denied"), and damaged adds
        // the checksum clause to EXISTS.
        const PayloadResult result{c.status, c.error, c.damaged, 0, 0, 0, 0, 0};
        // The buffer starts as "x", so an empty result proves the call wrote the terminator.
        char words[QV_PATH_MAX] = "x";
        // The return value is the length of the words written, without the terminator.
        EXPECT_EQ(payload_status_words(&result, "d/a.txt", words, sizeof words),
                  std::strlen(c.words));
        EXPECT_STREQ(words, c.words);
    }
    const PayloadResult exists{PAYLOAD_EXISTS, 0, 0, 0, 0, 0, 0, 0};
    // Eight bytes cannot hold "exists: d/a.txt", which is 15 characters, so the call gives nothing
    // rather than a cut line.
    char words[8] = "x";
    EXPECT_EQ(payload_status_words(&exists, "d/a.txt", words, sizeof words), 0u);
    EXPECT_STREQ(words, "");
    // A null result gives 0 as well.
    EXPECT_EQ(payload_status_words(nullptr, "d/a.txt", words, sizeof words), 0u);
}
}  // namespace

