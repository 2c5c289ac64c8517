/*
 * Gives scripts numbered natives that forward to the render back end or to stored preferences.
 * setVidmode() stores the video mode and may also apply it, while getVidmode() reports the stored
 * value, not what the back end is showing. One pair of do-nothing functions serves three of the
 * numbers.
 */
#include "frontend/settings_natives.h"

#include "base/frame_state.h"
#include "base/preferences.h"
#include "base/services.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace {

// Instance 0 of these classes holds the video mode back.
constexpr uint16_t kStartupClass = 186;
constexpr uint16_t kFrontEndClass = 242;

// NaN fails the comparison, so the negated test sends it to 0 together with negatives; testing f
// <= 0 would let it through. 1.5 becomes 1.
float fraction(float f) {
  if (!(f > 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

int32_t getGamma() { return renderGetGamma(); }
int32_t getColorMode() { return renderGetColorMode(); }
void setColorMode(int32_t v) { renderSetColorMode(v); }
float placeholderGet() { return 0.0f; }
void placeholderSet(float) {}
int32_t getVidmode() { return readPref(kPrefVidmode.name, kPrefVidmode.defaultValue); }
void startFrameRateLog() { markFrameRateLogStart(); }
void setTemplateGuardsOn(int32_t v) { writePref(kPrefTemplateGuardsOn.name, v); }
void setRandomGuardsOn(int32_t v) { writePref(kPrefRandomGuardsOn.name, v); }

}  // namespace

void showLetterboxFrame(int32_t begin) {
  const RenderColour black = {0, 0, 0, 0};
  // Overlays are drawn without the depth test so that depth left by the 3-D view cannot hide them.
  depthTestOff();
  drawOverlayGlyphs();
  depthTestOn();
  endFrame();
  clearScreenRect(0, 0, 640, 40);
  clearScreenRect(0, 400, 640, 80);
  if (begin != 0) beginFrame(black);
}

void setVidmode(int32_t mode) {
  // Values are not reduced modulo 3: 3 and 7 both give 0, -1 and -5 both give 2.
  if (mode > 2)
    mode = 0;
  else if (mode < 0)
    mode = 2;
  const uint16_t cls = getInstanceClass(0);
  if (cls != kStartupClass && cls != kFrontEndClass) setVideoMode(mode);
  // Written even when the switch is held back, so getVidmode() returns the new mode at once.
  writePref(kPrefVidmode.name, mode);
}

void setViewWindow(float top, float bottom) { applyViewWindow(fraction(top), fraction(bottom)); }

void registerSettingsNatives() {
  registerNative(90, "setTemplateGuardsOn", plainNative<setTemplateGuardsOn>);
  registerNative(91, "setRandomGuardsOn", plainNative<setRandomGuardsOn>);
  registerNative(335, "getGamma", plainNative<getGamma>);
  registerNative(350, "showLetterboxFrame", plainNative<showLetterboxFrame>);
  registerNative(356, "startFrameRateLog", plainNative<startFrameRateLog>);
  registerNative(366, "getColorMode", plainNative<getColorMode>);
  registerNative(367, "setColorMode", plainNative<setColorMode>);
  registerNative(368, "placeholderGetA", plainNative<placeholderGet>);
  registerNative(369, "placeholderSet", plainNative<placeholderSet>);
  registerNative(370, "getVidmode", plainNative<getVidmode>);
  registerNative(371, "setVidmode", plainNative<setVidmode>);
  registerNative(372, "placeholderGetB", plainNative<placeholderGet>);
  registerNative(373, "setViewWindow", plainNative<setViewWindow>);
}
