#include "render/camera_records.h"

#include <cstdio>
#include <cstring>

#include "world/level_file.h"
#include "world/object_store.h"

CameraRecord* const cameraRecords = regionPlace<CameraRecord>(kCameraRecordCount);
ObjectParams* const cameraParams = regionPlace<ObjectParams>(1);

void resetCameraRecords() {
  std::memset(static_cast<void*>(cameraRecords), 0, sizeof(CameraRecord) * kCameraRecordCount);
  std::memset(static_cast<void*>(cameraParams), 0, sizeof(ObjectParams));
  cameraParams->kind = 2;
}

ObjectRecord* makeCameraObject(ObjectRecord* obj) {
  // The record goes into the motion block's data slot; an object without one (a static level object's
  // record holds the tree behind it) would be written over.
  DynamicRecord* dynamic = objectDynamic(obj);
  if (!dynamic) return nullptr;
  for (int i = 0; i < kCameraRecordCount; ++i) {
    CameraRecord& record = cameraRecords[i];
    if (record.inUse != 0) continue;
    obj->params = cameraParams;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    std::snprintf(obj->name, sizeof obj->name, "camera%d", i);
    record.inUse = 1;
    dynamic->data = addrOf(&record);
    return obj;
  }
  return nullptr;
}
