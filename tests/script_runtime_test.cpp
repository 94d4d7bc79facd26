// The script runtime on scenes built here, with scripts the tests write.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ScriptPlay.h"

using namespace korvane::test;

namespace {

class ScriptRuntime : public ScriptPlayTest {};

TEST_F(ScriptRuntime, Smoke) {
    const int32_t id = Scripted("Mover", Script("Mover.fs", "-- @export float speed 2.0\nreturn function(self, dt)\n  self.transform.position.x = self.transform.position.x + speed * dt\n  print('at', self.transform.position.x)\nend\n"));
    StartPlayMode();
    Frames(10, 0.1f);
    EXPECT_NEAR(E(id).transform.position.x, 2.0f, 1e-4) << AllLog();
    std::printf("%s", AllLog().c_str());
}

}  // namespace
