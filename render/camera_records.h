// The data blocks of the camera objects and the params record they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectParams;
struct ObjectRecord;

constexpr int kCameraRecordCount = 2;
constexpr int kCameraDataWords = 68;

// Bound to a camera object through its DynamicRecord's data slot; the camera scripts own words 1 to 68.
struct CameraRecord {
  uint32_t inUse;                   // 1 once newCamera has taken the record
  uint32_t data[kCameraDataWords];  // the camera scripts' own words, zero when taken
};
static_assert(sizeof(CameraRecord) == 69 * 4);
static_assert(offsetof(CameraRecord, data) == 1 * 4);

extern CameraRecord* const cameraRecords;  // kCameraRecordCount records, in the script address space
extern ObjectParams* const cameraParams;   // shared by every camera object: no model, never drawn

// Frees both camera records and puts the shared params back to an empty dynamic kind; the mission world's
// reset calls it.
void resetCameraRecords();
// Makes obj a camera: its params become cameraParams, its data slot the first free record, its name
// "camera0" or "camera1". Null (obj untouched) when both records are taken or obj has no motion block.
ObjectRecord* makeCameraObject(ObjectRecord* obj);
