// The byte-code interpreter: call frames, the slot area, the result register and operand evaluation.
#pragma once

#include <cstdint>

#include "script/native_table.h"
#include "shell/address_space.h"

// The result register: set by every operand evaluation; decides each statement's jump.
extern int32_t resultRegister;

// Runs one method for an instance in a new frame and returns when it ends.
void runMethod(uint16_t instance, uint16_t method);

// Evaluates the expression whose root cell lies right before cursor; leaves its result address in *slot and
// in the result register, and returns the address of the expression's first cell.
Addr resolveOperand(Addr* slot, Addr* tempTop, Addr cursor);

// Reading operands that a native has resolved into its slots.
inline float operandFloat(const Addr* slot, int i) { return cellF32(slot[i]); }
inline int32_t operandInt(const Addr* slot, int i) { return truncToInt(cellF32(slot[i])); }
inline uint32_t operandBits(const Addr* slot, int i) { return cellU32(slot[i]); }
inline Addr operandAddr(const Addr* slot, int i) { return slot[i]; }

// Result conventions of natives; slot[0] always ends up holding the address of the result.
void returnValue(Addr* slot, Addr* tempTop, float v);
void returnVector(Addr* slot, Addr* tempTop, float x, float y, float z);
void returnMatrix(Addr* slot, Addr* tempTop, const float m[12]);
void returnReference(Addr* slot, Addr a);
