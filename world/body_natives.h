// Body natives and driving: the routines through which scripts and characters move dynamic bodies.
#pragma once

struct ObjectRecord;

// Moves the body by a displacement in its own frame (side, up, forward) at its next motion step.
// Not built yet: it does nothing, so root motion moves no body until the body natives come.
void pushBody(ObjectRecord* obj, float side, float up, float forward);
