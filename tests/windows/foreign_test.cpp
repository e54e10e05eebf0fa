// An image-import plug-in of another maker (plain C, its own .def, its own LocalAlloc handles)
// beside the program: the engine's read path, which both programs take, uses it, and the
// handles it made are released by the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
using Bytes = std::vector<uint8_t>;

TEST(ForeignPlugin, DeliversPicturesToTheEngineAndTheDialogProgram) {
    qvtest::TempDir dir;
    const Bytes payload = qvtest::make_payload("notes.txt", {'n', 'o', 't', 'e', 's'});
    qvtest::run_from(qvtest::bin_dir());
    const std::string picture = qvtest::draw_bitmap(payload, dir / "notes");
    ASSERT_EQ(picture, dir / "notes" + ".bmp");

    // Only the foreign plug-in reads pictures here.
    qvtest::PluginFolder folder({"foreign.spi"});
    uint32_t result = 0;
    EXPECT_EQ(qvtest::decode_picture(picture, &result), payload);
    EXPECT_EQ(result, payload.size());

    quorvelw::Session session;
    ASSERT_TRUE(quorvelw::take_path(picture.c_str(), session.path, session.name));
    ASSERT_EQ(quorvelw::read_action(session), quorvelw::Outcome::ReadDone);
    EXPECT_STREQ(session.path + session.name, "notes.txt");
    EXPECT_EQ(qvtest::read_file(dir / "notes.txt"), (Bytes{'n', 'o', 't', 'e', 's'}));

    // What it does not read (compressed or no bitmap at all) it refuses; nothing is decoded.
    qvtest::write_file(dir / "other.bmp", {'B', 'M', 0, 0});
    qvtest::decode_picture(dir / "other.bmp", &result);
    EXPECT_EQ(result, 0u);
}
}  // namespace
