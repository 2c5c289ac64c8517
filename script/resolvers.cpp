#include "script/resolvers.h"

int resolveNothing(Addr, uint32_t, Addr*) { return 0; }

// The member tables of each kind of record come with the records themselves; until then nothing answers.
InstanceVarResolver instanceVarResolverTable[kInstanceVarResolverCount] = {
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing, resolveNothing,
    resolveNothing,
};

// The engine globals come with the controllers and the records they name; no id is answered yet.
int resolveControllerVar(Addr, uint32_t, Addr*) { return 0; }
