#include <cmath>

#include "glide_fixture.h"
#include "platform/win/random.h"
#include "render/glide/weather_field.h"
#include "support/stderr_capture.h"
#include "world/level_setup.h"

namespace {

class Weather : public GlideTest {
 protected:
  void SetUp() override {
    GlideTest::SetUp();
    seedRandom(7);
    openScene();
  }
  // The camera at the origin looking down +z.
  static Transform camera() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}; }
};

// Preset A with no reference: each particle moves 30 towards +x, 300 down and 20 towards -z a frame, wrapped
// back into the cube.
TEST_F(Weather, PresetAMovesEveryParticleByMinusItsVelocity) {
  setWeatherVolume(0.5f, 0.125f);
  const Vec3 velocity = {-30.0f, 300.0f, 20.0f};
  setWeatherVelocity(&velocity);
  setWeatherEnabled(1);
  const Transform cam = camera();
  const Vec3 zero = {0, 0, 0};
  drawWeather(&cam);  // places the cube at the view
  std::vector<WeatherParticle> before(weatherField.points, weatherField.points + weatherField.count);
  const Vec3 originBefore = weatherField.origin;
  updateWeather(&zero);
  drawWeather(&cam);
  const float size = weatherField.cubeSize;
  EXPECT_EQ(size, 2.0f * 0.5f * 78950.0f);
  auto worldOf = [&](const WeatherParticle& p, const Vec3& o) { return Vec3{o.x + p.x, o.y + p.y, o.z + p.z}; };
  auto wrapDiff = [&](float a, float b) {
    float d = std::fmod(a - b, size);
    if (d > size / 2) d -= size;
    if (d < -size / 2) d += size;
    return d;
  };
  for (int32_t i = 0; i < weatherField.count; i += 97) {
    const Vec3 a = worldOf(before[i], originBefore), b = worldOf(weatherField.points[i], weatherField.origin);
    EXPECT_NEAR(wrapDiff(b.x, a.x), 30.0f, 0.1f) << i;
    EXPECT_NEAR(wrapDiff(b.y, a.y), -300.0f, 0.1f) << i;
    EXPECT_NEAR(wrapDiff(b.z, a.z), -20.0f, 0.1f) << i;
    EXPECT_GE(weatherField.points[i].y, 0.0f);
    EXPECT_LT(weatherField.points[i].y, size);
  }
}

TEST_F(Weather, CountIsKeptWithinTheParticlesThereAre) {
  const struct {
    int32_t asked, kept;
  } cases[] = {{20000, kWeatherParticles}, {-5, 0}, {250, 250}};
  for (const auto& c : cases) {
    weatherSetCount(c.asked);
    EXPECT_EQ(weatherField.count, c.kept) << c.asked;
  }
}

// A far distance of 0 would scale every particle to 0 for good: that cube size is ignored.
TEST_F(Weather, CubeSizeThatIsNotPositiveAndFiniteIsIgnored) {
  const float size = weatherField.cubeSize;
  const WeatherParticle p = weatherField.points[10];
  projectionSetFarDistance(0.0f);
  setWeatherVolume(0.5f, 0.125f);
  projectionSetFarDistance(INFINITY);
  setWeatherVolume(0.5f, 0.125f);
  projectionSetFarDistance(78950.0f);
  EXPECT_EQ(weatherField.cubeSize, size);
  EXPECT_EQ(weatherField.points[10].x, p.x);
  setWeatherVolume(0.25f, 0.125f);
  EXPECT_EQ(weatherField.cubeSize, size / 2);
  EXPECT_NEAR(weatherField.points[10].x, p.x / 2, 1e-2f);
}

TEST_F(Weather, FieldWithoutParticlesStaysOff) {
  initWeather(0);
  setWeatherEnabled(1);
  EXPECT_EQ(weatherField.enabled, 0);
  initWeather(kWeatherParticles);
  setWeatherEnabled(1);
  EXPECT_EQ(weatherField.enabled, 1);
}

// A restart (native 364) switches the field off in this program.
TEST_F(Weather, RestartSwitchesTheFieldOff) {
  initWeather(kWeatherParticles);
  setWeatherEnabled(1);
  ASSERT_EQ(weatherField.enabled, 1);
  {
    StderrCapture quiet;
    restartLevel();
  }
  EXPECT_EQ(weatherField.enabled, 0);
}

class WeatherDrawing : public Weather {
 protected:
  // One particle at camera-space (x, y, z); the rest out of the count.
  void oneParticleAt(float x, float y, float z) {
    const Transform cam = camera();
    weatherSetCount(1);
    drawWeather(&cam);  // the cube's corner follows the view
    const Vec3 o = weatherField.origin;
    weatherField.points[0] = {x - o.x, y - o.y, z - o.z};
  }
  Rgb drawnAt(int x, int y) {
    beginFrame({0, 0, 0, 0});
    const Transform cam = camera();
    drawWeather(&cam);
    return backPixel(x, y);
  }
};

// Preset B fades even the nearest particles to about 116 of 255; preset A shows a near one whole.
TEST_F(WeatherDrawing, NearParticleAlphaFollowsTheFade) {
  setWeatherVolume(0.5f, -0.6f);
  setWeatherColor({0, 255, 0, 0});
  setWeatherStreak(0.0f);
  setWeatherEnabled(1);
  oneParticleAt(0.0f, 0.0f, 1000.0f);
  const Rgb b = drawnAt(319, 239);
  EXPECT_NEAR(b.g, 255.0 * (0.5 * 78950 - 1000) / (1.1 * 78950), 6.0) << b;
  setWeatherVolume(0.5f, 0.125f);
  oneParticleAt(0.0f, 0.0f, 1000.0f);
  EXPECT_EQ(drawnAt(319, 239).g, 255);
}

TEST_F(WeatherDrawing, ParticleAtOrBehindTheEyeIsNotDrawn) {
  setWeatherColor({255, 255, 255, 0});
  setWeatherEnabled(1);
  for (float z : {0.0f, -10.0f}) {
    oneParticleAt(0.0f, 0.0f, z);
    beginFrame({0, 0, 0, 0});
    const Transform cam = camera();
    drawWeather(&cam);
    const uint16_t* buffer = glideColourBufferForTest(kGlideBufferBack);
    int lit = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) lit += buffer[y * (kGlideLockStrideBytes / 2) + x] != 0;
    EXPECT_EQ(lit, 0) << z;
  }
}

// Fast particles become lines fading to nothing behind them; setWeatherCount(0) draws nothing while on.
TEST_F(WeatherDrawing, PresetBStreaksNearParticlesAndCountZeroDrawsNothing) {
  setWeatherVolume(0.5f, 0.125f);
  const Vec3 velocity = {0.0f, 850.0f, 0.0f};
  const Vec3 zero = {0, 0, 0};
  setWeatherVelocity(&velocity);
  setWeatherColor({255, 255, 255, 0});
  setWeatherStreak(1.0f);
  setWeatherEnabled(1);
  oneParticleAt(0.0f, 0.0f, 5000.0f);
  updateWeather(&zero);
  beginFrame({0, 0, 0, 0});
  const Transform cam = camera();
  drawWeather(&cam);
  // Falling 850: the particle is 850 lower; its tail reaches up the screen towards where it came from.
  const float k = projection.focalX / 5000.0f;
  int column = 0;
  for (int y = 0; y < 480; ++y) column += glideColourBufferForTest(kGlideBufferBack)[y * 1024 + 319] != 0;
  EXPECT_GT(column, static_cast<int>(k * 850.0f) / 2);
  weatherSetCount(0);
  beginFrame({0, 0, 0, 0});
  drawWeather(&cam);
  EXPECT_TRUE(weatherField.enabled);
  int lit = 0;
  for (int y = 0; y < 480; ++y) lit += glideColourBufferForTest(kGlideBufferBack)[y * 1024 + 319] != 0;
  EXPECT_EQ(lit, 0);
}

}  // namespace
