// The show: scene set-up once, then one frame composed from the show clock.
#pragma once

struct MeshSet;

// The seven shapes, the closing copy and the scratch mesh, built by setupScene.
extern MeshSet meshSet;

int setupScene();
void drawFrame();

// The frame drawFrame draws once the clock reads t, with previousTime the
// clock value before that frame's advance (it sets the panel colour).
// Sets sceneTime to t, which the mesh and overlay draws read.
void drawFrameAt(float previousTime, float t);
