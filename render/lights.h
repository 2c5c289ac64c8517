// The 32 dynamic lights and their collection for the object being drawn.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"

struct ObjectRecord;
struct ViewContext;
struct ModelFace;
struct ModelVertex;

constexpr int kLightCount = 32;

constexpr float kLightPermanent = -1.0f;
constexpr float kLightExpiring = 1.0f;  // freed at the next timer update

// One light. Scripts hold its address and change its fields.
struct LightRecord {
  float x, y, z;        // mm, world
  RenderColour colour;  // copied as one word
  float radius;         // reach in mm
  uint32_t inUse;
  float timer;          // kLightPermanent, kLightExpiring, or milliseconds left
};
static_assert(sizeof(LightRecord) == 28);
static_assert(offsetof(LightRecord, colour) == 12 && offsetof(LightRecord, radius) == 16);
static_assert(offsetof(LightRecord, inUse) == 20 && offsetof(LightRecord, timer) == 24);

extern LightRecord* const lightRecords;

// Zeroes every light record.
void lightClearAll();
// Copies record into the first free slot as a permanent light; its index, or -1 (after a debug line) when all
// are in use.
int32_t lightAdd(const LightRecord* record);
// The same, keeping the record's timer.
int32_t lightAddTimed(const LightRecord* record);
// Indices outside 0..31 change nothing; lightGet answers null for them.
void lightRemove(int32_t i);
LightRecord* lightGet(int32_t i);
void lightSetColor(int32_t i, RenderColour colour);
void lightSetPosition(int32_t i, const Vec3* p);
// Fills ctx's light list with the lights that reach a dynamic object (far node models as lightObjectFar).
void lightObject(ViewContext* ctx, ObjectRecord* object);
// The same, leaving out the lights of very large reach; used for static objects.
void lightObjectFar(ViewContext* ctx, ObjectRecord* object);
// Adds to sum[k] the colour of every light of ctx's list that lies in front of the face's plane and reaches
// its vertex k; a face whose plane the model lacks is lit by nothing.
void sumFaceLights(const ModelFace* face, const ViewContext* ctx, const ModelVertex* const mv[3], float sum[3][3]);
// Once per drawn frame: runs the light timers down and frees the lights whose time is up.
void lightUpdateTimers();
