// The dialog program's Read and Write actions without a display, through the real plug-ins:
// above all, names too long for the 1024-byte buffers are refused and nothing is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "actions.h"
#include "own.h"
#include "picture_io.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace quorvelw;
using Bytes = std::vector<uint8_t>;

// The dialog program works in the chosen file's folder; the test returns where it was.
class InFolder {
   public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(before_); }

   private:
    fs::path before_;
};

// A folder with a short path ("/tmp/qvXXXXXX"), for names that reach the buffer's end.
class ShortDir {
   public:
#ifdef _WIN32
    // No mkdtemp there: the root of the temporary folder's drive ("C:\\qvtest-N").
    ShortDir() {
        const fs::path root = fs::temp_directory_path().root_path();
        for (unsigned n = 0; n < 1000 && path_.empty(); ++n) {
            const fs::path name = root / ("qv" + std::to_string(n));
            std::error_code ec;
            if (fs::create_directory(name, ec)) path_ = name.string();
        }
    }
#else
    ShortDir() {
        char name[] = "/tmp/qvXXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
#endif
    ~ShortDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const {
        return path_;
    }

   private:
    std::string path_;
};

Session session_for(const std::string& path) {
    Session s;
    EXPECT_TRUE(take_path(path.c_str(), s.path, s.name)) << path;
    std::snprintf(s.selection, sizeof s.selection, "%s", "Windows Bitmap");
    return s;
}

// Folders below base whose names bring base's path to length bytes, ending in a separator.
std::string deep_folder(const std::string& base, size_t length) {
    std::string path = base + "/";
    while (path.size() < length) {
        const size_t part = std::min<size_t>(200, length - path.size() - 1);
        path += std::string(std::max<size_t>(part, 1), 'd') + "/";
        fs::create_directory(path);
    }
    return path;
}

class QuorvelwActions : public ::testing::Test {
   protected:
    void SetUp() override { qvtest::run_from(qvtest::bin_dir()); }
};

// How the main dialog ended decides the work: closed or failed does nothing to the file, Write
// draws the picture and Read takes the data back, asking before it replaces.
TEST_F(QuorvelwActions, TheDialogsEndingChoosesTheWork) {
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'n'});
    InFolder in(dir.path());
    for (const auto& [action, outcome] : {std::pair{Action::None, Outcome::DialogClosed},
                                          {Action::Failed, Outcome::DialogFailed}}) {
        Session s = session_for(dir / "notes.txt");
        EXPECT_EQ(run_action(s, action), outcome);
    }
    EXPECT_FALSE(fs::exists(dir / "notes.txt.bmp"));

    Session write = session_for(dir / "notes.txt");
    ASSERT_EQ(run_action(write, Action::Write), Outcome::WriteDone);
    int asked = 0;
    const AskReplace yes = [](void* count, const char*) { return ++*static_cast<int*>(count) > 0; };
    Session read = session_for(dir / "notes.txt.bmp");
    EXPECT_EQ(run_action(read, Action::Read, yes, &asked), Outcome::ReadDone);
    EXPECT_EQ(asked, 1);  // notes.txt was there
}

TEST_F(QuorvelwActions, WriteExtendsThePathOrRefusesWithoutWriting) {
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'n', 'o', 't', 'e', 's'});
    qvtest::write_file(dir / "empty.txt", {});
    {
        InFolder in(dir.path());
        Session s = session_for(dir / "notes.txt");
        ASSERT_EQ(write_action(s), Outcome::WriteDone);
        EXPECT_STREQ(s.path + s.name, "notes.txt.bmp");
        EXPECT_TRUE(fs::exists(dir / "notes.txt.bmp"));

        Session empty = session_for(dir / "empty.txt");
        EXPECT_EQ(write_action(empty), Outcome::WritePackFailed);
        EXPECT_STREQ(empty.why, "empty file: nothing to keep");
        EXPECT_FALSE(fs::exists(dir / "empty.txt.bmp"));
    }

    // A data file whose path leaves no room for ".bmp" in 1023 bytes is not drawn at all.
#ifdef _WIN32
    GTEST_SKIP() << "the system's file calls open no path beyond 260 bytes";
#endif
    ShortDir base;
    ASSERT_FALSE(base.path().empty());
    for (size_t total : {size_t(1019), size_t(1020)}) {
        const std::string folder = deep_folder(base.path(), total - 9);
        const std::string file = folder + "notes.txt";
        ASSERT_EQ(file.size(), total);
        qvtest::write_file(file, {'x'});
        InFolder in(folder);
        Session s = session_for(file);
        if (total == 1019) {
            EXPECT_EQ(write_action(s), Outcome::WriteDone);
            EXPECT_EQ(std::strlen(s.path), 1023u);
            EXPECT_TRUE(fs::exists(file + ".bmp"));
        } else {
            EXPECT_EQ(write_action(s), Outcome::WriteEncodeFailed);
            EXPECT_EQ(std::string(s.path), file);
            EXPECT_FALSE(fs::exists(file + ".bmp"));
        }
    }
}

// A payload of these bytes under a stored name, drawn as a bitmap at path (+ ".bmp").
std::string picture(const std::string& path, const std::string& name, const Bytes& data) {
    std::string drawn = qvtest::draw_bitmap(qvtest::make_payload(name, data), path);
    EXPECT_EQ(drawn, path + ".bmp");
    return drawn;
}

TEST_F(QuorvelwActions, ReadKeepsTheStoredNameWithinWhatItsMessageCanShow) {
    // Picture folder "/tmp/qvXXXXXX/" (14 bytes): the stored name may take 1007 bytes, so that
    // "変換終了 -> " (16 bytes) and the name fill the message's 1023 exactly; one more is
    // refused before anything is written, though the path itself would still fit.
#ifdef _WIN32
    GTEST_SKIP() << "the system's file calls open no path beyond 260 bytes";
#endif
    ShortDir base;
    ASSERT_EQ(base.path().size(), 13u);
    const std::string inner = deep_folder(base.path(), 14 + 1000);  // folders of the name
    const std::string folders = inner.substr(14);
    for (size_t nameLength : {size_t(1007), size_t(1008)}) {
        const std::string stored = folders + std::string(nameLength - folders.size(), 'f');
        ASSERT_EQ(stored.size(), nameLength);
        Session s = session_for(picture(base.path() + "/pic", stored, {'o', 'k'}));
        const std::string written = base.path() + "/" + stored;
        if (nameLength == 1007) {
            ASSERT_EQ(read_action(s), Outcome::ReadDone);
            EXPECT_EQ(std::string(s.path + s.name), stored);
            EXPECT_EQ(qvtest::read_file(written), (Bytes{'o', 'k'}));
            EXPECT_EQ(std::strlen(report_for(Outcome::ReadDone, s.path + s.name).text), 1023u);
        } else {
            EXPECT_EQ(read_action(s), Outcome::ReadUnpackFailed);
            EXPECT_FALSE(fs::exists(written));
        }
    }
}
// A picture that cannot be written says why, in the words the console uses, after the
// dialog's own failure text.
TEST_F(QuorvelwActions, WriteThatIsRefusedSaysWhy) {
#ifdef _WIN32
    GTEST_SKIP() << "a link needs SeCreateSymbolicLinkPrivilege, and Wine makes none";
#endif
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'n'});
    fs::create_symlink("/dev/null", dir / "notes.txt.bmp");
    InFolder in(dir.path());
    Session s = session_for(dir / "notes.txt");
    EXPECT_EQ(write_action(s), Outcome::WriteEncodeFailed);
    const std::string why =
        std::string(dir / "notes.txt.bmp") + " is a symbolic link; never written through";
    EXPECT_EQ(s.why, why);
    EXPECT_EQ(report_for(Outcome::WriteEncodeFailed, s.path + s.name, 0, s.why).text,
              "画像書き込みに失敗しました\n(" + why + ")");
    EXPECT_TRUE(fs::is_symlink(dir / "notes.txt.bmp"));
}

// A picture that does not read back says why in the console's words; a no to replacing the
// file ends the run quietly and keeps the file.
TEST_F(QuorvelwActions, ReadThatFailsSaysWhyAndANoKeepsTheFile) {
    qvtest::TempDir dir;
    GrayImage* blank = gray_create(64, 64);
    ASSERT_NE(gray_write_bmp((dir / "blank.bmp").c_str(), 1, blank), 0u);
    gray_free(blank);
    qvtest::draw_bitmap(qvtest::make_payload("bad.txt", {'a', 'b', 'c'}, 1), dir / "bad");
    qvtest::draw_bitmap(qvtest::make_payload("taken.txt", {'n', 'e', 'w'}), dir / "taken");
    qvtest::write_file(dir / "taken.txt", {'o', 'l', 'd'});
    const AskReplace no = [](void*, const char*) { return false; };
    const struct {
        std::string picture;
        Outcome outcome;
        std::string why;
    } cases[] = {
        {"blank.bmp", Outcome::ReadNoPicture,
         "no dot chain found: the picture is blank"},
        {"bad.bmp", Outcome::ReadDamaged,
         "checksum does not match; damaged file written: bad.txt"},
        {"taken.bmp", Outcome::ReadKept, ""},
    };
    InFolder in(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        Session s = session_for(dir / c.picture);
        EXPECT_EQ(read_action(s, no), c.outcome);
        EXPECT_EQ(s.why, c.why);
        const Report r = report_for(c.outcome, s.path + s.name, s.renamed, s.why);
        if (c.why.empty()) {
            EXPECT_EQ(r.message.id, 0);
        } else {
            EXPECT_EQ(std::string(r.text).substr(std::strlen(r.text) - c.why.size() - 3),
                      "\n(" + c.why + ")");
        }
    }
    EXPECT_EQ(qvtest::read_file(dir / "taken.txt"), (Bytes{'o', 'l', 'd'}));
}
// A document feeder's TIFF of three pages, the second blank: Read writes both files, the first
// page's as its message says and a line for each later page under it, the blank one's naming
// the page and why; the message box shows them below its own text.
TEST_F(QuorvelwActions, ReadTakesEveryPage) {
    qvtest::TempDir dir;
    InFolder in(dir.path());
    for (const char* name : {"first.txt", "second.txt"}) {
        qvtest::write_file(dir / name, Bytes(name, name + std::strlen(name)));
        Session write = session_for(dir / name);
        ASSERT_EQ(write_action(write), Outcome::WriteDone) << name;
    }
    qv::Gray first(image_import((dir / "first.txt.bmp").c_str()));
    qv::Gray second(image_import((dir / "second.txt.bmp").c_str()));
    ASSERT_TRUE(first && second);
    qv::Gray blank(gray_create(first->width, first->height));
    ASSERT_TRUE(blank);
    std::memset(blank->pixels, 255, size_t(blank->width) * blank->height);
    ASSERT_TRUE(
        qvpic::write_tiff_pages(dir / "feeder.tif", {first.get(), blank.get(), second.get()}));
    fs::remove(dir / "first.txt");
    fs::remove(dir / "second.txt");

    Session s = session_for(dir / "feeder.tif");
    ASSERT_EQ(read_action(s), Outcome::ReadDone);
    EXPECT_EQ(std::string(s.path + s.name), "first.txt");
    EXPECT_EQ(std::string(s.pages),
              "\npage 2 of 3: no dot chain found: the picture is blank\n-> second.txt");
    EXPECT_EQ(qvtest::read_file(dir / "first.txt"),
              Bytes({'f', 'i', 'r', 's', 't', '.', 't', 'x', 't'}));
    EXPECT_TRUE(fs::exists(dir / "second.txt"));
    const Report r = report_for(Outcome::ReadDone, s.path + s.name, 0, nullptr, s.pages);
    EXPECT_EQ(std::string(r.text), std::string("変換終了 -> first.txt") + s.pages);
}

// Every chain of every page: the first chain's file is the outcome, each later chain a line;
// a rival of the first chain's stored name and a copy write nothing.
TEST_F(QuorvelwActions, ReadTakesEveryChain) {
    qvtest::TempDir dir;
    InFolder in(dir.path());
    const Bytes a = qvtest::make_payload("a.txt", {'a', 'b', 'c'});
    const Bytes b = qvtest::make_payload("b.txt", {'s', 'e', 'c', 'o', 'n', 'd'});
    const Bytes rival = qvtest::make_payload("a.txt", {'x', 'y', 'z', '!'});
    using qvtest::Piece;
    qv::Gray first(qvtest::compose(1500, 1200, {{Piece::Chain, 0, 0, &a, 3},
                                                {Piece::Chain, 860, 0, &b, 2},
                                                {Piece::Chain, 860, 620, &rival, 2}}));
    qv::Gray second(qvtest::compose(
        1500, 1200, {{Piece::Chain, 0, 0, &b, 2}, {Piece::Chain, 640, 40, &b, 2}}));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(qvpic::write_tiff_pages(dir / "chains.tif", {first.get(), second.get()}));

    Session s = session_for(dir / "chains.tif");
    ASSERT_EQ(read_action(s), Outcome::ReadDone);
    EXPECT_EQ(std::string(s.path + s.name), "a.txt");
    EXPECT_EQ(std::string(s.pages),
              "\n-> b.txt"
              "\npage 1 of 2, chain 3: the stored name a.txt is also chain 1's, with other "
              "contents; nothing written"
              "\npage 2 of 2: exists: b.txt"
              "\npage 2 of 2, chain 2: a copy of chain 1: its file is not written again");
    EXPECT_EQ(qvtest::read_file(dir / "a.txt"), Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(qvtest::read_file(dir / "b.txt"), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
}

}  // namespace
