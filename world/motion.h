// The motion integrator: moves every body once per unpaused frame.
#pragma once

void stepPhysics(float seconds);
