/*
 * Pushes a vector or matrix onto the downward-growing temporaries, first cell lowest, answers its
 * address and leaves the pointer on the next free cell.
 */
#include "script/interpreter.h"

void returnVector(Addr* slot, Addr* tempTop, float x, float y, float z) {
  *tempTop -= 8;
  setCellF32(*tempTop, x);
  setCellF32(*tempTop + 4, y);
  setCellF32(*tempTop + 8, z);
  slot[0] = *tempTop;
  *tempTop -= 4;
  resultRegister = 1;
}

void returnMatrix(Addr* slot, Addr* tempTop, const float m[12]) {
  *tempTop -= 44;
  for (int i = 0; i < 12; ++i) setCellF32(*tempTop + 4 * i, m[i]);
  slot[0] = *tempTop;
  *tempTop -= 4;
  resultRegister = 1;
}
