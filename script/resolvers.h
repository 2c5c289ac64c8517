// How scripts reach engine data besides natives: engine globals by id (through the bound global resolver)
// and members of the record bound to the running instance (through the class's instance-variable resolver).
// Every answer is the address of a 32-bit cell, or for a reference member the record itself; nothing here
// changes data.
//
// A null link on a member's path: a field member answers a zeroed scratch block of 43 cells (zeroed at each
// such answer), a reference member answers null. The fallbacks of entries 9, 42 and 56 are their own.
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

// The global resolver that loading binds, with the controller records as its context, and entry 68: ids 96
// to 170 relative to the context (a ControllerRecord), every other id through resolveEngineGlobal.
int resolveControllerVar(Addr context, uint32_t id, Addr* out);
// The global resolver handed to scriptInit.
GlobalResolver controllerResolverAddr();

// The entries of the table, by name.
int resolveTransformField(Addr b, uint32_t member, Addr* out);     // 0
int resolveLinkField(Addr b, uint32_t member, Addr* out);          // 1
int resolveIndexedField(Addr b, uint32_t member, Addr* out);       // 2
int resolveBodyParamField(Addr b, uint32_t member, Addr* out);     // 3
int resolveHexField(Addr b, uint32_t member, Addr* out);           // 4
int resolvePoolRecordField(Addr b, uint32_t member, Addr* out);    // 5
int resolveGlobal51(Addr b, uint32_t member, Addr* out);           // 6
int resolveVectorBlockField(Addr b, uint32_t member, Addr* out);   // 7
int resolveCameraField(Addr b, uint32_t member, Addr* out);        // 8
int resolveBigRecordField(Addr b, uint32_t member, Addr* out);     // 9
int resolveKind10Field(Addr b, uint32_t member, Addr* out);        // 10
int resolveKind11Field(Addr b, uint32_t member, Addr* out);        // 11
int resolveGlobal121(Addr b, uint32_t member, Addr* out);          // 12
int resolveSquadGlobals(Addr b, uint32_t member, Addr* out);       // 13
int resolveGlobal39(Addr b, uint32_t member, Addr* out);           // 14
int resolveKind18Field(Addr b, uint32_t member, Addr* out);        // 18
int resolveKind24Field(Addr b, uint32_t member, Addr* out);        // 24 and 25
int resolveKind35Field(Addr b, uint32_t member, Addr* out);        // 35
int resolveKind36Field(Addr b, uint32_t member, Addr* out);        // 36
int resolveKind37Field(Addr b, uint32_t member, Addr* out);        // 37
int resolveKind38Field(Addr b, uint32_t member, Addr* out);        // 38
int resolveKind39Field(Addr b, uint32_t member, Addr* out);        // 39
int resolveKind40Field(Addr b, uint32_t member, Addr* out);        // 40
int resolveKind41Field(Addr b, uint32_t member, Addr* out);        // 41
int resolveKind42Field(Addr b, uint32_t member, Addr* out);        // 42
int resolveKind43Field(Addr b, uint32_t member, Addr* out);        // 43
int resolveKind44Field(Addr b, uint32_t member, Addr* out);        // 44
int resolveKind50Field(Addr b, uint32_t member, Addr* out);        // 50
int resolveKind51Field(Addr b, uint32_t member, Addr* out);        // 51
int resolveKind52Field(Addr b, uint32_t member, Addr* out);        // 52
int resolveKind53Field(Addr b, uint32_t member, Addr* out);        // 53
int resolveKind54Field(Addr b, uint32_t member, Addr* out);        // 54
int resolveKind56Field(Addr b, uint32_t member, Addr* out);        // 56
int resolveKind57Field(Addr b, uint32_t member, Addr* out);        // 57
int resolveKind58Field(Addr b, uint32_t member, Addr* out);        // 58
int resolveKind59Field(Addr b, uint32_t member, Addr* out);        // 59
int resolveKind60Field(Addr b, uint32_t member, Addr* out);        // 60
int resolveKind61Field(Addr b, uint32_t member, Addr* out);        // 61
int resolveKind62Field(Addr b, uint32_t member, Addr* out);        // 62
int resolveKind63Field(Addr b, uint32_t member, Addr* out);        // 63
int resolveKind64Variable(Addr b, uint32_t member, Addr* out);     // 64
int resolveSelfVar(Addr b, uint32_t member, Addr* out);            // 65
int resolveDynRecordVar(Addr b, uint32_t member, Addr* out);       // 66
int resolveObjectVar(Addr b, uint32_t member, Addr* out);          // 67
int resolveVar50(Addr b, uint32_t member, Addr* out);              // 69
int resolveClassVariable(Addr b, uint32_t member, Addr* out);      // 71
int resolveEffectVariable(Addr b, uint32_t member, Addr* out);     // 72
