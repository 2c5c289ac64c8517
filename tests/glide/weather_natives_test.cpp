// The weather natives as scripts reach them in pc-glide: the two presets, the count and the field of view.
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "glide_fixture.h"
#include "render/glide/weather_field.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

using Triple = std::array<float, 3>;

// Tests the natives through the whole script path: source text is assembled, written to a file,
// loaded and run, and the effects are read from the global weatherField and from the printed text.
class WeatherNatives : public GlideTest {
 protected:
  void SetUp() override {
    GlideTest::SetUp();
    registerAllNatives();
    openScene();
  }
  void TearDown() override {
    unloadScriptProgram();
    GlideTest::TearDown();
  }

  // Runs body as instance 0's answer to message 500; gives what it printed.
  std::string run(const std::string& body) {
    // A test may call run several times. Each call replaces the program, while weatherField keeps
    // what earlier calls set.
    unloadScriptProgram();
    const std::string source =
        "class 0 Weather\n  on 3 start\n  on 500 body\nmethod start\n  getParam(0)\nmethod body\n" + body;
    const KsbAssembly program = assemble(source);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(program.ok()) << program.error;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path("weather.ksb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    StderrCapture capture;
    loadScriptProgram(path("weather.ksb").c_str(), 0, 0);
    scriptRunFrame();
    scriptSendMessage(0, 500);
    return capture.text();
  }

  // With a far distance of 78950, a fade of 0.125 gives 1 / 29606.25 and -0.6 gives 1 / 86845.
  static float fadeOf(float fade) {
    const float far = projection.farDistance;
    return 1.0f / (0.5f * far - fade * far);
  }
};

TEST_F(WeatherNatives, PresetsSetTheirFieldAndTheFieldOfViewPutsTheFadeBack) {
  EXPECT_EQ(run("  debugPrintFloat(\"\", setWeatherPresetB())\n"), "1.000000\n");
  // A reference, so the checks after later runs see the current values.
  const WeatherField& w = weatherField;
  EXPECT_EQ(w.enabled, 1);
  EXPECT_EQ((Triple{w.velocity.x, w.velocity.y, w.velocity.z}), (Triple{240.0f, 850.0f, 0.0f}));
  EXPECT_EQ((Rgb{w.colour[0], w.colour[1], w.colour[2]}), (Rgb{64, 128, 128}));
  EXPECT_EQ(w.streak, 1.0f);
  EXPECT_FLOAT_EQ(w.fadeFactor, fadeOf(-0.6f));
  EXPECT_EQ(w.cubeSize, projection.farDistance);

  // The field of view keeps the preset's motion and colour but not its fade.
  EXPECT_EQ(run("  debugPrintFloat(\"\", setFieldOfView(90))\n"), "1.000000\n");
  // The fade returns to 0.125, the same value preset A uses, while the streak of 1 shows that
  // preset B's other settings stay.
  EXPECT_FLOAT_EQ(w.fadeFactor, fadeOf(0.125f));
  EXPECT_EQ(w.streak, 1.0f);
  EXPECT_EQ(getViewport()->fieldOfView, 90.0f * 6.82f);

  EXPECT_EQ(run("  setWeatherPresetA()\n"), "");
  EXPECT_EQ((Triple{w.velocity.x, w.velocity.y, w.velocity.z}), (Triple{-30.0f, 300.0f, 20.0f}));
  EXPECT_EQ((Rgb{w.colour[0], w.colour[1], w.colour[2]}), (Rgb{128, 128, 128}));
  EXPECT_EQ(w.streak, 0.0f);
  EXPECT_FLOAT_EQ(w.fadeFactor, fadeOf(0.125f));
}

TEST_F(WeatherNatives, CountIsTruncatedAndKeptToTheParticlesThereAre) {
  // 250.9 becomes 250 because the fraction is cut, not rounded. The native returns 1 even when the
  // count had to be limited.
  const struct {
    const char* operand;
    int32_t kept;
  } cases[] = {{"250.9", 250}, {"20000", kWeatherParticles}, {"-3", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(std::string("  debugPrintFloat(\"\", setWeatherCount(") + c.operand + "))\n"), "1.000000\n");
    EXPECT_EQ(weatherField.count, c.kept) << c.operand;
  }
}

}  // namespace
