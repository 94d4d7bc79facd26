// The engine's built-in gameplay scripts, as copied into the asset root: each
// one selects its behaviour by file name, declares in its leading comment
// block exactly the fields that behaviour reads, with the behaviour's
// defaults, and has the "return function(self, dt)" form. Run as Lua, each
// moves its entity as the built-in behaviour of the same name does.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScriptPlay.h"

namespace {

struct Export {
    std::string type, name, value;
    bool operator==(const Export&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Export& e) { return os << e.type << " " << e.name << " " << e.value; }

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(a, b - a + 1);
}

// Declarations are read from the leading comment block only.
std::vector<Export> LeadingExports(const std::string& text) {
    std::vector<Export> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty()) continue;
        if (t.rfind("--", 0) != 0) break;
        if (t.rfind("-- @export ", 0) != 0) continue;
        std::istringstream words(t.substr(11));
        Export e;
        words >> e.type >> e.name;
        std::getline(words, e.value);
        e.value = Trim(e.value);
        out.push_back(e);
    }
    return out;
}

struct ScriptCase {
    const char* file;
    std::vector<Export> exports;
};

TEST(BuiltinScripts, DeclareTheFieldsTheirBehavioursRead) {
    const ScriptCase cases[] = {
        {"player.fs",
         {{"float", "moveSpeed", "5.0"},
          {"float", "jumpForce", "8.0"},
          {"float", "camDistance", "10.0"},
          {"float", "camHeight", "3.0"},
          {"float", "camSmooth", "5.0"},
          {"bool", "firstPerson", "false"},
          {"float", "mouseSensitivity", "0.15"},
          {"entityref", "camTarget", "camera"}}},
        {"enemy.fs", {{"float", "patrolSpeed", "2.0"}, {"float", "chaseSpeed", "5.0"}, {"float", "detectRange", "8.0"}}},
        {"spinner.fs", {{"float", "spinSpeed", "90.0"}, {"float", "bobHeight", "0.3"}, {"float", "bobSpeed", "2.0"}}},
        {"platform.fs", {}},
    };
    for (const ScriptCase& c : cases) {
        std::string path = std::string(KORVANE_RESOURCES_DIR) + "/scripts/" + c.file;
        std::ifstream f(path);
        ASSERT_TRUE(f.good()) << path;
        std::stringstream buf;
        buf << f.rdbuf();
        const std::string text = buf.str();
        EXPECT_EQ(LeadingExports(text), c.exports) << c.file;
        EXPECT_NE(text.find("return function(self, dt)"), std::string::npos) << c.file;
        // Lines stay short and free of markers the script analyser flags.
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_LE(line.size(), 180u) << c.file;
            EXPECT_EQ(line.find("TODO"), std::string::npos) << c.file;
            EXPECT_EQ(line.find("print("), std::string::npos) << c.file;
        }
    }
}

// One entity per behaviour, the same start and the same input both ways:
// the bundled scripts under the runtime, then the built-in behaviours alone.
class BundledScripts : public korvane::test::ScriptPlayTest {
protected:
    struct Ids {
        int32_t player, camera, enemy, spinner, platform;
    };
    Ids Build() {
        korvane::test::ResetSceneModel();
        g_behaviourTimers.clear();
        Ids ids;
        ids.player = Scripted("Player", "player.fs", Vec3(1, 0, 2));
        Entity* cam = AddEnt("Camera", -1);
        cam->hasCamera = true;
        cam->transform.position = Vec3(0, 4, 12);
        ids.camera = cam->id;
        ids.enemy = Scripted("Enemy", "enemy.fs", Vec3(0, 0, 14));
        ids.spinner = Scripted("Coin", "spinner.fs", Vec3(3, 1.5f, -2));
        ids.platform = Scripted("Platform", "platform.fs", Vec3(0, 1, 5));
        return ids;
    }
    // Frame i's keys and mouse: walk back towards the enemy, strafe, look
    // around, jump once.
    static void InputFor(int i) {
        keys.clear();
        if (i < 180) keys.insert(83);             // S: MoveBack
        if (i >= 60 && i < 120) keys.insert(68);  // D: MoveRight
        if (i == 10 || i == 11) keys.insert(32);  // Space: Jump
        mouseDx = i >= 20 && i < 70 ? 3.0f : 0.0f;
        mouseDy = i >= 30 && i < 50 ? -2.0f : 0.0f;
    }
};

TEST_F(BundledScripts, MoveTheirEntitiesAsTheBuiltInBehavioursDo) {
    constexpr int kFrames = 300;
    constexpr float kDt = 1.0f / 60.0f;
    const Ids ids = Build();
    const int32_t order[] = {ids.player, ids.camera, ids.enemy, ids.spinner, ids.platform};
    std::vector<std::vector<Transform>> scripted(kFrames);
    StartPlayMode();
    SetPlayCursorCaptured(true);  // the click in the Game view
    for (int i = 0; i < kFrames; ++i) {
        InputFor(i);
        Frame(kDt);
        for (int32_t id : order) scripted[size_t(i)].push_back(E(id).transform);
    }
    StopPlayMode();
    EXPECT_EQ(CountLines("Script error"), 0) << AllLog();

    Build();
    InputClearStates();
    InputSyncToCurrent();
    bool chased = false;
    for (int i = 0; i < kFrames; ++i) {
        InputFor(i);
        InputBeginFrame();
        InputSample(true);
        RunBehaviours(kDt);
        const char* names[] = {"player", "camera", "enemy", "spinner", "platform"};
        for (size_t k = 0; k < 5; ++k) {
            const Transform& a = scripted[size_t(i)][k];
            const Transform& b = E(order[k]).transform;
            const float got[] = {a.position.x, a.position.y, a.position.z, a.rotation.x, a.rotation.y, a.rotation.z};
            const float want[] = {b.position.x, b.position.y, b.position.z, b.rotation.x, b.rotation.y, b.rotation.z};
            for (int c = 0; c < 6; ++c)
                ASSERT_NEAR(got[c], want[c], 1e-4) << names[k] << " frame " << i << " component " << c;
        }
        chased = chased || E(ids.enemy).transform.rotation.y != 0.0f;
    }
    EXPECT_TRUE(chased) << "the player came within the enemy's range";
}

}  // namespace
