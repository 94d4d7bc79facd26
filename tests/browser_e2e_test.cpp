// The project browser end to end on the real editor under a private Xvfb:
// create a script from "NewPopup", rename it in place, create a material and
// drag it onto the player in the viewport, delete the script after the
// confirmation (it lands in the desktop's trash), and take screenshots of
// the list and grid views (with image thumbnails) into /tmp/korvane-browser-e2e/.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/assets/ImageCodec.h"
#include "editor/legacy/scripting/ScriptEditor.h"
#include "tests/support/SampleEditor.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// A small picture with a colour of its own, so thumbnails are told apart.
void WriteSwatch(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    const int n = 64;
    std::vector<uint8_t> px(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &px[(size_t(y) * n + size_t(x)) * 4];
            const bool check = ((x / 16) + (y / 16)) % 2 == 0;
            p[0] = check ? r : uint8_t(r / 2);
            p[1] = check ? g : uint8_t(g / 2);
            p[2] = check ? b : uint8_t(b / 2);
            p[3] = 255;
        }
    WritePngRGBA(path, n, n, px.data());
}

class BrowserE2E : public SampleEditorTest {
protected:
    std::string assets;
    BrowserE2E() { shots = "/tmp/korvane-browser-e2e"; }
    void SetUp() override {
        SampleEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        assets = root + "/Assets";
        WriteSwatch(assets + "/bricks.png", 200, 80, 60);
        WriteSwatch(assets + "/grass.png", 70, 190, 80);
        WriteSwatch(assets + "/sky.png", 90, 150, 240);
        WriteSwatch(assets + "/sand.png", 230, 200, 120);
        fs::create_directories(assets + "/Models");
        std::ofstream(assets + "/notes.txt") << "Level ideas\n";
    }
};

bool ClickProbe(EditorSession& s, const std::string& probe, int button = 1) {
    auto r = s.WaitForSettledProbe(probe, 10);
    if (!r) return false;
    // Rows span the table: aim at the name at the left.
    const int x = r->w > 120 ? r->x + 40 : r->CenterX();
    return Click(s.Display(), x, r->CenterY(), button);
}

} // namespace

TEST_F(BrowserE2E, CreateRenameDropAndDeleteFromTheBrowser) {
    EditorSession s;
    OpenSample(s);
    if (HasFatalFailure()) return;

    // A script from the "New" menu, renamed in place.
    ASSERT_TRUE(ClickProbe(s, "browser.new")) << s.AllStderr();
    ASSERT_TRUE(ClickProbe(s, "browser.new.script")) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Created: " + assets + "/NewScript.fs", 10)) << s.AllStderr();
    ASSERT_TRUE(ClickProbe(s, "browser.entry.NewScript.fs", 3)) << s.AllStderr();
    ASSERT_TRUE(ClickProbe(s, "browser.ctx.rename")) << s.AllStderr();
    ASSERT_TRUE(s.WaitForProbe("browser.rename", 10));
    usleep(300000);
    ASSERT_TRUE(Type(s.Display(), "Mover.fs"));
    ASSERT_TRUE(Key(s.Display(), "Return"));
    ASSERT_TRUE(s.WaitForLine("[INFO] Renamed to: Mover.fs", 10)) << s.AllStderr();
    EXPECT_TRUE(fs::exists(assets + "/Mover.fs"));
    EXPECT_FALSE(fs::exists(assets + "/NewScript.fs"));
    EXPECT_EQ(ReadAll(assets + "/Mover.fs"), kNewScriptTemplate);

    // A material dragged from the browser onto the player in the viewport.
    ASSERT_TRUE(ClickProbe(s, "browser.new"));
    ASSERT_TRUE(ClickProbe(s, "browser.new.material"));
    const std::string material = assets + "/NewMaterial.mat";
    ASSERT_TRUE(s.WaitForLine("[INFO] Created: " + material, 10)) << s.AllStderr();
    auto mat = s.WaitForSettledProbe("browser.entry.NewMaterial.mat", 10);
    auto player = s.WaitForSettledProbe("viewport.ent.4", 10);
    ASSERT_TRUE(mat && player) << s.AllStderr();
    ASSERT_TRUE(DragMouse(s.Display(), mat->x + 40, mat->CenterY(), player->CenterX(), player->CenterY()));
    // The viewport takes the payload; making the entity is the asset import's
    // part, which says when it is not in this build.
    bool created = false, received = false;
    for (int i = 0; i < 20 && !received; ++i) {
        created = s.WaitForLine("[INFO] Dropped into viewport: " + material, 0.5);
        received = created ||
                   s.WaitForLine("[WARN] Dropping assets into the scene is not available in this build: " + material, 0.5);
    }
    ASSERT_TRUE(received) << "the viewport received the browser's drag\n" << s.AllStderr();

    // Delete the script, confirming first; it lands in the trash.
    ASSERT_TRUE(ClickProbe(s, "browser.entry.Mover.fs", 3)) << s.AllStderr();
    ASSERT_TRUE(ClickProbe(s, "browser.ctx.delete")) << s.AllStderr();
    EXPECT_TRUE(fs::exists(assets + "/Mover.fs")) << "nothing is deleted before the confirmation";
    ASSERT_TRUE(ClickProbe(s, "browser.delete.confirm")) << s.AllStderr();
    ASSERT_TRUE(s.WaitForLine("[INFO] Deleted: Mover.fs", 10)) << s.AllStderr();
    EXPECT_FALSE(fs::exists(assets + "/Mover.fs"));
    EXPECT_EQ(ReadAll(home + "/.local/share/Trash/files/Mover.fs"), kNewScriptTemplate);
    EXPECT_TRUE(fs::exists(home + "/.local/share/Trash/info/Mover.fs.trashinfo"));

    // Both views, the grid once its thumbnails are in, with an image selected
    // (the preview panel shows it).
    ASSERT_TRUE(ClickProbe(s, "browser.entry.bricks.png"));
    sleep(1);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/browser-list.png"));
    EXPECT_GT(ReadImageStats(shots + "/browser-list.png").distinctColors, 20u);
    ASSERT_TRUE(ClickProbe(s, "browser.grid"));
    sleep(2);
    ASSERT_TRUE(Screenshot(s.Display(), shots + "/browser-grid.png"));
    EXPECT_GT(ReadImageStats(shots + "/browser-grid.png").distinctColors, 20u);

    if (created) {
        ASSERT_TRUE(Key(s.Display(), "ctrl+s"));
        ASSERT_TRUE(s.WaitForLine("[INFO] Scene saved: " + scene, 10)) << s.AllStderr();
        EXPECT_NE(ReadAll(scene).find("NewMaterial.mat"), std::string::npos) << "the new entity carries the material";
    }
    ASSERT_TRUE(s.RequestWindowClose());
    EXPECT_EQ(s.WaitExit(20), 0) << s.AllStderr();
}
