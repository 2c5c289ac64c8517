// Registration of the script runtime's timer natives and its vector, matrix, angle and proximity natives;
// both are called from registerScriptNatives.
#pragma once

void registerTimerNatives();
void registerVectorNatives();
