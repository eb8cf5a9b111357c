// The show: scene set-up once, then one frame composed from the show clock.
#pragma once

struct MeshSet;

// The seven shapes, the closing copy and the scratch mesh, built by setupScene.
extern MeshSet meshSet;

// Fixed GL state, the textures and the mesh set. The caller starts the show
// clock right after it, as the set-up's last step.
int setupScene();

// The frame at the show clock's reading (sceneTime, which the mesh and
// overlay draws read too), with previousTime the reading before that frame's
// advance: the panel colour follows the clock one frame late.
void drawFrame(float previousTime);
