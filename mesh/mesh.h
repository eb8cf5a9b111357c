// Spherical-harmonic meshes: seven shapes built once at start-up, morphed
// into a scratch mesh and drawn with vertex arrays every frame.
#pragma once
#include <cstdint>
#include <vector>

struct RandomGenerator;

// Frequencies and powers of the four terms of the radius formula:
// r = | sin(m0 θ)^m1 + cos(m6 φ)^m7 + sin(m4 φ)^m5 + cos(m2 θ)^m3 |
struct ShapeParams {
    int32_t m0, m1, m2, m3, m4, m5, m6, m7;
};

constexpr int32_t shapeTableSize = 7;
extern const ShapeParams shapeTable[shapeTableSize];

constexpr int32_t meshRows = 48;    // polar steps
constexpr int32_t meshColumns = 48; // azimuth steps
constexpr int32_t meshVertexCount = meshRows * meshColumns;               // 2304
constexpr int32_t meshTriangleCount = (meshRows - 1) * meshColumns * 2;  // 4512

struct Mesh {
    int32_t vertexCount;
    int32_t triangleCount;
    int32_t texture;                // GL texture name for the next draw, -1 for none
    std::vector<float> vertices;    // x, y, z per vertex; vertex 48 * row + column
    std::vector<uint32_t> indices;  // three per triangle, counter-clockwise from outside
    std::vector<uint8_t> colours;   // red, green, blue per vertex, 0..254
};

// Entries 0 .. shapeCount-1 are the shapes; entry shapeCount is a copy of
// shape 0 that closes the morph cycle, entry shapeCount+1 the scratch mesh
// that receives every blend.
struct MeshSet {
    int32_t shapeCount;
    std::vector<Mesh> meshes;
};

Mesh createMesh();
void generateShape(Mesh& mesh, const ShapeParams& params);
// A shapeCount below 1 gives an empty set, which draws nothing.
MeshSet createMeshSet(int32_t shapeCount, const ShapeParams* table);

// Writes output.vertices = (1 - weight) * source + weight * target and takes
// the target's texture.
void morphMeshes(const Mesh& target, const Mesh& source, Mesh& output, float weight);

// Which pair of shapes a morph position blends: source shape and weight
// towards the next one.
struct MorphStep {
    int32_t source; // 0 .. shapeCount-1; the target is source + 1
    float weight;   // 0 <= weight < 1
};
MorphStep morphStep(const MeshSet& set, float position);

// Blends the scratch mesh for a morph position; false for an empty set.
bool morphScratchMesh(MeshSet& set, float position);

// The occasional wireframe frame. Draws from the generator only when the
// position tests pass, so the sequence seen by later draws depends on them.
bool wireframeFlicker(float position, RandomGenerator& generator);

// GL drawing (mesh/meshdraw.cpp); both need a current context.
void drawMesh(Mesh& mesh);
void drawMorphingMesh(MeshSet& set, float position);
