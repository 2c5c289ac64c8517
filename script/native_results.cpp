#include "script/interpreter.h"

// Values go into the cell at the temporaries pointer, which then moves down one cell.
void returnValue(Addr* slot, Addr* tempTop, float v) {
  setCellF32(*tempTop, v);
  slot[0] = *tempTop;
  *tempTop -= 4;
  resultRegister = truncToInt(v);
}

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

void returnReference(Addr* slot, Addr a) {
  slot[0] = a;
  resultRegister = static_cast<int32_t>(a);
}
