// Driving bodies: the routines through which scripts, the animation and the characters move, turn and steer
// dynamic bodies, and read back what a body touches. Changes take effect at the body's next motion step.
//
// Main thread only. An object without a motion block (or whose block has no params) is left as it is.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;
struct Vec3;

// Velocity along the heading (side, up, forward in mm/s), turned onto the floor; uphill slows it. A body
// outside the loaded hexes is moved by it over the frame at once.
void driveBody(ObjectRecord* obj, float side, float up, float forward);
// The same as a displacement for the next step, through its contact and floor; outside the loaded hexes the
// body is moved by the displacement itself.
void pushBody(ObjectRecord* obj, float side, float up, float forward);
void bodyAddAngles(ObjectRecord* obj, float dh, float dp, float dr);
// Puts the body at (x, y, z) at rest.
void bodySetPosition(ObjectRecord* obj, float x, float y, float z);
// velocity += s (Ry(-heading) Rx(-p) Rz(roll)) (x, y, z), with the body's own heading and roll.
void bodyAddVelocityRotated(ObjectRecord* obj, float x, float y, float z, float p, float s);
// The same with a heading of its own.
void bodyAddVelocityRotated4(ObjectRecord* obj, float x, float y, float z, float h, float p, float s);
// What the body stands on and touches; slope, when it has a contact or a floor, the normal of that along the
// heading. Returns the floor normal's y (0 for an object without a motion block).
float getBodyContactInfo(float* slope, ObjectRecord* obj, Addr* floorFace, Addr* floorObject, Addr* contactObject,
                         Addr* contactPlane, Addr* contactFace);
// A throttle on top of gravity: out := the clamped, offset and scaled difference a - b plus 9800 (0 below 0).
// 1 when a and b lie within tol.
int32_t speedControl(float a, float b, float tol, float offset, float limit, float divisor, float max, float* out);
// Steers a body at position P with heading h and velocity V towards T: accelerations (side in x, forward in
// z) into out, the turn into turn. 1 (with turn 0) once within stop of the target.
int32_t bodySteer(ObjectRecord* obj, const Vec3* P, const Vec3* T, float h, float stop, const Vec3* V, const Vec3* L,
                  float gain, float tc, const Vec3* E, Vec3* out, float* turn);
