// The script natives of the camera, the view, the lights, the scene settings and the frame statistics.
#pragma once

void registerViewNatives();
