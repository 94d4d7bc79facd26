#pragma once
// End-to-end tests over the sample project: a private Xvfb, a fresh HOME
// holding a copy of samples/SampleProject registered in the hub, the editor
// opened on it, and the scene file as this editor writes it.
//
//   SampleEditorTest   fixture: xvfb, home, root, scene, original, shots
//     OpenSample(s)    launch, click the hub card, wait for the editor state
//     Resaved(path)    the scene at path as loaded and saved again
//     NormalizedOriginal()  the sample scene as this editor writes it

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/legacy/files/SceneFile.h"
#include "tests/support/TempTree.h"
#include "tests/support/XSession.h"

namespace korvane::test {

class SampleEditorTest : public ::testing::Test {
protected:
    XvfbServer xvfb;
    std::string home, root, scene, original;
    std::string shots;  // screenshots; a test sets it in its constructor

    void SetUp() override {
        home = MakeTempDir("korvane_sample_e2e_");
        ASSERT_FALSE(home.empty());
        if (!xvfb.Start(1600, 1000)) GTEST_SKIP() << "Xvfb is not available";
        std::error_code ec;
        if (!shots.empty()) std::filesystem::create_directories(shots, ec);
        root = home + "/Sample";
        std::filesystem::copy(std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject", root,
                              std::filesystem::copy_options::recursive);
        std::ofstream(home + "/.korvane_projects") << "Sample|" << root << "\n";
        scene = root + "/Assets/Scenes/Default.korvane";
        original = ReadAll(scene);
    }
    void TearDown() override {
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }

    void OpenSample(EditorSession& s) {
        ASSERT_TRUE(s.Launch(KORVANE_EXE_PATH, xvfb.Display(), home));
        auto card = s.WaitForProbe("hub.card.0", 30);
        ASSERT_TRUE(card) << s.AllStderr();
        ASSERT_TRUE(s.WaitForLine("[probe] frame state=0", 10));
        ASSERT_TRUE(Click(s.Display(), card->CenterX(), card->CenterY()));
        ASSERT_TRUE(s.WaitForLine("[INFO] Scene loaded: " + scene, 30)) << s.AllStderr();
        ASSERT_TRUE(s.WaitForLine("[probe] frame state=2", 20)) << s.AllStderr();
        sleep(2);  // the window takes its editor size; the layout settles
    }

    // Loads the scene at path into this process and saves it again.
    std::string Resaved(const std::string& path) {
        const std::string out = home + "/resaved.korvane";
        if (!LoadScene(path.c_str()) || !SaveScene(out.c_str())) return std::string();
        return ReadAll(out);
    }
    // The sample is hand-written; tests compare with it as this editor writes it.
    std::string NormalizedOriginal() {
        const std::string copy = home + "/original.korvane";
        std::ofstream(copy) << original;
        return Resaved(copy);
    }
};

} // namespace korvane::test
