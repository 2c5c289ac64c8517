// The runtime's error codes and texts, and the last error recorded.
#pragma once

#include <cstdint>

constexpr int16_t kKriNoError = 0;
constexpr int16_t kKriNotInitialized = -99;
constexpr int16_t kKriTooManyInstances = -98;
constexpr int16_t kKriInvalidClass = -97;
constexpr int16_t kKriInvalidState = -96;
constexpr int16_t kKriInvalidInstance = -95;
constexpr int16_t kKriUnknownClassState = -94;
constexpr int16_t kKriMethodChecksum = -93;
constexpr int16_t kKriUnrecognizedOpcode = -92;
constexpr int16_t kKriInvalidStateIndex = -91;
constexpr int16_t kKriCallStackOverflow = -90;
constexpr int16_t kKriCallStackUnderflow = -89;
constexpr int16_t kKriInstanceValue = -88;
constexpr int16_t kKriInstanceAddress = -87;
constexpr int16_t kKriGlobalValue = -86;
constexpr int16_t kKriGlobalAddress = -85;
constexpr int16_t kKriFileOpen = -84;
constexpr int16_t kKriKsbRead = -83;
constexpr int16_t kKriScriptMemory = -82;
constexpr int16_t kKriScriptBody = -81;
constexpr int16_t kKriVersion = -79;
constexpr int16_t kKriTooManyLocals = -78;

int16_t scriptLastError();
// The text of an error code; "KRI: Unknown error" for a code not in the table.
const char* scriptErrorString(int code);

// Records an error without showing it.
void scriptSetLastError(int16_t code);
// Records an error and shows its text in the "Game Error" box.
void scriptRaiseError(int16_t code);
// Formats the last error's text with "%s" into messageBuffer and shows it.
void scriptShowLastError();
