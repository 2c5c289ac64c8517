// What the set-up menus ask of the input layer: the names bound to the options rows, the binders that give a
// row's action to the last key or button seen, and the mouse speed and aiming texts. The shell's input devices
// and controllers define them (and include this header, so the two stay one declaration).
#pragma once

// The name of the first row bound to the options row's action; "-----" when there is none. The texts lie in
// the script address space.
const char* getKeyNameForRow(int row);
const char* getPadButtonNameForRow(int row);
const char* getMouseButtonNameForRow(int row);
// 1 when the row's action was bound, else 0.
int bindKeyToRow(int row);
int bindPadButtonToRow(int row);
int bindMouseButtonToRow(int row);
// The mouse speed as "%d", and "Normal" or "Invert"; texts in the script address space.
const char* getMouseSpeedText();
const char* getAimingInvertedText();
