// How scripts reach engine data besides natives: engine globals by id (through the bound global resolver)
// and members of the record bound to the running instance (through the class's instance-variable resolver).
#pragma once

#include <cstdint>

#include "base/address_space.h"

// (bound record, member id, out): stores the member's address in *out, sets the result register to it and
// gives 1; otherwise gives 0 and touches nothing.
using InstanceVarResolver = int (*)(Addr record, uint32_t member, Addr* out);
// (context, engine-global id, out): the same contract for engine globals.
using GlobalResolver = int (*)(Addr context, uint32_t id, Addr* out);

constexpr int kInstanceVarResolverCount = 73;

// Indexed by a class's resolver index.
extern InstanceVarResolver instanceVarResolverTable[kInstanceVarResolverCount];

// Answers nothing.
int resolveNothing(Addr record, uint32_t member, Addr* out);

// The global resolver that loading binds, with the controllers as its context.
int resolveControllerVar(Addr context, uint32_t id, Addr* out);
