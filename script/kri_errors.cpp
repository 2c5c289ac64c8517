/*
 * Keeps the script runtime's one recorded error code and turns codes into message texts. A failing
 * step records its code with scriptSetLastError, or with scriptRaiseError to show the text at
 * once; a caller further up can then show the recorded text through scriptShowLastError. The code
 * stays until the next one overwrites it, since showing it does not reset it to 0.
 */
#include "script/kri_errors.h"

#include <cstdio>

#include "base/services.h"

namespace {

struct KriError {
  int16_t code;
  const char* text;
};

// Searched from the top by code, so gaps are allowed: -80 has no row and gives the unknown-error
// text.
const KriError kKriErrors[] = {
    {0, "KRI: No error"},
    {-99, "KRI: Not initialized"},
    {-98, "KRI: Too many instances requested"},
    {-97, "KRI: Invalid class ID"},
    {-96, "KRI: Invalid state ID"},
    {-95, "KRI: Invalid instance ID"},
    {-94, "KRI: Unknown class state"},
    {-93, "KRI: Method checksum error"},
    {-92, "KRI: Unrecognized opcode"},
    {-91, "KRI: Invalid state index"},
    {-90, "KRI: Call stack overflow"},
    {-89, "KRI: Call stack underflow"},
    {-88, "KRI: Can't resolve instance value"},
    {-87, "KRI: Can't resolve instance address"},
    {-86, "KRI: Can't resolve global value"},
    {-85, "KRI: Can't resolve global address"},
    {-84, "KRI: File open failed"},
    {-83, "KRI: Ksb read failed"},
    {-82, "KRI: Not enough script memory"},
    {-81, "KRI: Script body read failed"},
    {-79, "KRI: Header/binary version conflict"},
    {-78, "KRI: Too many locals requested"},
};
static_assert(sizeof(kKriErrors) / sizeof(kKriErrors[0]) == 22);

int16_t g_lastError = 0;

}  // namespace

int16_t scriptLastError() { return g_lastError; }

const char* scriptErrorString(int code) {
  for (const KriError& e : kKriErrors)
    if (e.code == code) return e.text;
  return "KRI: Unknown error";
}

void scriptSetLastError(int16_t code) { g_lastError = code; }

void scriptRaiseError(int16_t code) {
  g_lastError = code;
  fatalMessage(scriptErrorString(code));
}

void scriptShowLastError() {
  std::snprintf(messageBuffer, kMessageBufferSize, "%s", scriptErrorString(g_lastError));
  fatalMessage(messageBuffer);
}
