// The preference values under the preferences key, with the defaults that the first read of a missing value
// stores. Subsystems use these names rather than spelling the texts again.
#pragma once

#include <cstdint>

struct PreferenceName {
  const char* name;
  int32_t defaultValue;
};

inline constexpr const char* kPrefsKeyPath = "SOFTWARE\\Morvik\\Vantrel\\Preferences";

inline constexpr PreferenceName kPrefMouseSpeed{"mouseSpeed", 25};
inline constexpr PreferenceName kPrefAimingInverted{"aimingInverted", 1};
inline constexpr PreferenceName kPrefVidmode{"Vidmode", 1};
inline constexpr PreferenceName kPrefColorMode{"ColorMode", 1};
inline constexpr PreferenceName kPrefGamma{"Gamma", 8};
inline constexpr PreferenceName kPrefDefaultTextSize{"defaultTextSize", 32};
inline constexpr PreferenceName kPrefTemplateGuardsOn{"templateGuardsOn", 1};
inline constexpr PreferenceName kPrefRandomGuardsOn{"randomGuardsOn", 0};
inline constexpr PreferenceName kPrefVolume{"Volume", 7};
inline constexpr PreferenceName kPrefChannelSwap{"Channel Swap", 0};

// The binding maps' untyped blobs under the same key.
inline constexpr const char* kPrefKeyboardBlob = "keyboard";
inline constexpr const char* kPrefGamepadBlob = "gamepad";
inline constexpr const char* kPrefMouseButtonsBlob = "mouseButtons";
