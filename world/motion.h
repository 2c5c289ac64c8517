// The motion integrator: moves every body once per unpaused frame, answers its contacts with other bodies and
// the hex geometry, finds its floor, and tells scripts of impacts, toppling, leaving the ground and hex loading.
//
// Main thread only. Script handlers run nested inside a step and may change or remove any body.
#pragma once

struct ObjectRecord;
struct ContactResult;
struct Vec3;

// The whole step of a frame of t seconds over the dynamic array.
void stepPhysics(float seconds);
// One normal motion step of obj; returns the part of t left after a fresh contact (0 when none).
float moveAndCollide(float t, ObjectRecord* obj);
// One step of a toppling body, pivoting about the point its height offset below its origin; returns 0.
float stepTopple(float t, ObjectRecord* obj);
// Reflects v off a fixed surface of normal n with restitution e and tells the mover and the hit object.
void bounceOffSurface(Vec3* v, const Vec3* n, float e, const ContactResult* hit);
// Exchanges an impulse between two approaching bodies and tells both.
void collideBodies(float massA, float massB, Vec3* velocityA, Vec3* velocityB, const Vec3* n,
                   const ContactResult* hit);
// The contact record handed to the scripts of message 30: a copy, so that their queries leave the step's own
// and the next recipient's untouched.
ContactResult* motionMessageContact();
