// The sample project's game, played headless from its own scene file: the
// player runs into an orb and the score on the HUD counts it, the chaser's
// touch sends the player back to the start, and taking every orb wins.

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/legacy/files/SceneFile.h"
#include "editor/legacy/play/BulletPhysics.h"
#include "tests/support/ScriptPlay.h"

namespace {

class SampleGame : public korvane::test::ScriptPlayTest {
protected:
    void SetUp() override {
        ScriptPlayTest::SetUp();
        const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/samples/SampleProject/Assets";
        std::filesystem::copy(sample + "/Scripts", project.path() + "/Assets/Scripts",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(LoadScene((sample + "/Scenes/Default.korvane").c_str()));
        ASSERT_EQ(g_engine.physicsEngine, PhysicsEngine_Bullet);
    }
    static int32_t Named(const char* name) {
        for (const Entity& e : g_ents)
            if (std::strcmp(e.name, name) == 0) return e.id;
        return -1;
    }
    static std::string Score() { return GetEnt(Named("HUD Title"))->ui.text; }
};

TEST_F(SampleGame, OrbsCountChaserResetsAndAllOrbsWin) {
    const int32_t player = Named("Player");
    const int32_t enemy = Named("Enemy");
    ASSERT_GE(player, 0);
    StartPlayMode();
    ASSERT_TRUE(BulletPhysicsActive());
    Frames(30, 1.0f / 60.0f);
    EXPECT_EQ(Score(), "Orbs 0 / 3") << AllLog();
    // The player stands on the ground, not half sunk into it.
    EXPECT_NEAR(E(player).transform.position.y, 0.5f, 0.02f);
    const Vec3 start = E(player).transform.position;

    // Into the first orb.
    const Vec3 orb = E(Named("Health Orb")).transform.position;
    E(player).transform.position = Vec3(orb.x, 0.5f, orb.z);
    Frames(5, 1.0f / 60.0f);
    EXPECT_EQ(Score(), "Orbs 1 / 3") << AllLog();
    EXPECT_EQ(CountLines("Orbs 1 / 3"), 1);
    Frames(90, 1.0f / 60.0f);
    EXPECT_EQ(Named("Health Orb"), -1) << "a collected orb vanishes";

    // The chaser's touch: back to the start.
    const Vec3 at = E(enemy).transform.position;
    E(player).transform.position = Vec3(at.x, 0.5f, at.z);
    Frames(3, 1.0f / 60.0f);
    EXPECT_NEAR(E(player).transform.position.x, start.x, 0.2f);
    EXPECT_NEAR(E(player).transform.position.z, start.z, 0.2f);
    EXPECT_EQ(CountLines("Caught! Back to the start"), 1);

    // The other two orbs: the player is carried to each in turn.
    for (const char* name : {"Platform Orb", "Far Orb"}) {
        const Vec3 p = E(Named(name)).transform.position;
        E(player).transform.position = p;
        E(player).rigidBody.velocity = Vec3(0, 0, 0);
        Frames(3, 1.0f / 60.0f);
    }
    EXPECT_EQ(Score(), "You win!") << AllLog();
    EXPECT_EQ(CountLines("Script error"), 0) << AllLog();
    StopPlayMode();
    EXPECT_EQ(Score(), "Orbs 0 / 3");
    EXPECT_GE(Named("Health Orb"), 0);
}

}  // namespace
