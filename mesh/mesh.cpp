#include "mesh/mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "platform/random.h"

const ShapeParams shapeTable[shapeTableSize] = {
    //m0 m1 m2 m3 m4 m5 m6 m7
    {1, 2, 3, 4, 3, 4, 1, 2},
    {8, 8, 7, 7, 1, 1, 2, 3},
    {1, 8, 1, 1, 2, 2, 1, 2},
    {2, 2, 3, 1, 0, 0, 2, 1},
    {2, 2, 3, 1, 8, 8, 2, 1},
    {2, 4, 6, 2, 2, 2, 8, 2},
    {0, 2, 8, 3, 2, 8, 1, 0},
};

namespace {

// The steps are single-precision values given by their bit patterns, so that
// every compiler starts from the same numbers: π/48 + 0.001 between rows
// (the extra thousandth leaves the last row just short of the south pole) and
// 2π/48 between columns.
const double rowStep = std::bit_cast<float>(0x3D8816DBu);    // 0.066449843
const double columnStep = std::bit_cast<float>(0x3E060A92u); // 0.13089970

// One colour channel from a value in -1..1, truncated into 0..254.
uint8_t colourByte(double wave)
{
    return static_cast<uint8_t>(static_cast<int>(127.0 * (wave + 1.0)));
}

} // namespace

Mesh createMesh()
{
    Mesh mesh{};
    mesh.vertexCount = meshVertexCount;
    mesh.triangleCount = meshTriangleCount;
    mesh.texture = -1;
    mesh.vertices.resize(3 * static_cast<size_t>(meshVertexCount));
    mesh.indices.resize(3 * static_cast<size_t>(meshTriangleCount));
    mesh.colours.resize(3 * static_cast<size_t>(meshVertexCount));
    return mesh;
}

void generateShape(Mesh& mesh, const ShapeParams& p)
{
    // A mesh not made by createMesh keeps its contents rather than being
    // written past its arrays.
    if (mesh.vertices.size() < 3 * static_cast<size_t>(meshVertexCount) ||
        mesh.colours.size() < 3 * static_cast<size_t>(meshVertexCount) ||
        mesh.indices.size() < 3 * static_cast<size_t>(meshTriangleCount))
        return;

    for (int i = 0; i < meshRows; ++i) {
        // The angles are rounded to single precision once; every sine and
        // cosine after that is taken in double, never by the float overloads,
        // which would put many vertices a float step away.
        const double theta = static_cast<float>(i * rowStep);
        const double sinTheta = std::sin(theta);
        const double cosTheta = std::cos(theta);

        // The colour cycles once over the rows; the blue offset is the
        // single-precision 3.1415, a hair short of π, which row 24 shows.
        const double c = i * columnStep;
        const uint8_t red = colourByte(std::sin(c));
        const uint8_t green = colourByte(std::cos(c));
        const uint8_t blue = colourByte(std::sin(c + static_cast<double>(3.1415f)));

        for (int j = 0; j < meshColumns; ++j) {
            const double phi = static_cast<float>(j * columnStep);
            // pow with integral exponents keeps the sign of odd powers of
            // negative bases and gives 1 for 0^0; only the whole sum is made
            // non-negative.
            const double sum = std::pow(std::sin(p.m0 * theta), p.m1) + std::pow(std::cos(p.m6 * phi), p.m7) +
                               std::pow(std::sin(p.m4 * phi), p.m5) + std::pow(std::cos(p.m2 * theta), p.m3);
            const double r = std::fabs(sum);

            const size_t v = static_cast<size_t>(meshColumns * i + j);
            mesh.vertices[3 * v + 0] = static_cast<float>(r * std::cos(phi) * sinTheta);
            mesh.vertices[3 * v + 1] = static_cast<float>(r * std::sin(phi) * sinTheta);
            mesh.vertices[3 * v + 2] = static_cast<float>(r * cosTheta);
            mesh.colours[3 * v + 0] = red;
            mesh.colours[3 * v + 1] = green;
            mesh.colours[3 * v + 2] = blue;
        }
    }

    // Band b joins row b to row b+1; the last quad of each band wraps to
    // column 0, closing the seam. The last row is not joined to the first and
    // neither pole gets a cap.
    auto vertex = [](int row, int column) { return static_cast<uint32_t>(meshColumns * row + column); };
    size_t n = 0;
    for (int b = 0; b < meshRows - 1; ++b) {
        for (int k = 0; k < meshColumns - 1; ++k) {
            const uint32_t a[6] = {vertex(b, k),     vertex(b + 1, k), vertex(b, k + 1),
                                   vertex(b, k + 1), vertex(b + 1, k), vertex(b + 1, k + 1)};
            std::copy(a, a + 6, mesh.indices.begin() + static_cast<std::ptrdiff_t>(n));
            n += 6;
        }
        const int last = meshColumns - 1;
        const uint32_t seam[6] = {vertex(b, last),     vertex(b + 1, last), vertex(b, 0),
                                  vertex(b + 1, last), vertex(b + 1, 0),    vertex(b, 0)};
        std::copy(seam, seam + 6, mesh.indices.begin() + static_cast<std::ptrdiff_t>(n));
        n += 6;
    }
}

MeshSet createMeshSet(int32_t shapeCount, const ShapeParams* table)
{
    MeshSet set{};
    if (shapeCount < 1 || table == nullptr)
        return set;
    set.shapeCount = shapeCount;
    set.meshes.reserve(static_cast<size_t>(shapeCount) + 2);
    for (int32_t s = 0; s < shapeCount; ++s) {
        set.meshes.push_back(createMesh());
        generateShape(set.meshes.back(), table[s]);
    }
    // The closing copy and the scratch mesh.
    for (int copy = 0; copy < 2; ++copy) {
        set.meshes.push_back(createMesh());
        generateShape(set.meshes.back(), table[0]);
    }
    return set;
}

void morphMeshes(const Mesh& target, const Mesh& source, Mesh& output, float weight)
{
    const float keep = 1.0f - weight;
    const size_t count = std::min({3 * static_cast<size_t>(std::max(target.vertexCount, 0)),
                                   target.vertices.size(), source.vertices.size(), output.vertices.size()});
    const float* a = target.vertices.data();
    const float* b = source.vertices.data();
    float* o = output.vertices.data();
    for (size_t e = 0; e < count; ++e)
        o[e] = static_cast<float>(static_cast<double>(keep) * b[e] + static_cast<double>(weight) * a[e]);
    output.texture = target.texture;
}

MorphStep morphStep(const MeshSet& set, float position)
{
    MorphStep step{0, 0.0f};
    if (set.shapeCount < 1)
        return step;
    double r = std::fmod(static_cast<double>(position), static_cast<double>(set.shapeCount));
    // The show's positions are never negative or non-finite; anything else
    // still lands on a pair of neighbouring shapes. A negative position runs
    // the cycle backwards; a non-finite one shows shape 0.
    if (!std::isfinite(r))
        return step;
    if (r < 0.0)
        r += set.shapeCount;
    const int32_t k = static_cast<int32_t>(r);
    if (k < 0 || k >= set.shapeCount)
        return step;
    const float m = static_cast<float>(r);
    step.source = k;
    step.weight = static_cast<float>(std::fmod(static_cast<double>(m), 1.0));
    return step;
}

bool morphScratchMesh(MeshSet& set, float position)
{
    if (set.shapeCount < 1 || set.meshes.size() < static_cast<size_t>(set.shapeCount) + 2)
        return false;
    const MorphStep step = morphStep(set, position);
    const size_t k = static_cast<size_t>(step.source);
    morphMeshes(set.meshes[k + 1], set.meshes[k], set.meshes[static_cast<size_t>(set.shapeCount) + 1], step.weight);
    return true;
}

bool wireframeFlicker(float position, RandomGenerator& generator)
{
    // In this order, stopping at the first test that fails: a random number
    // is drawn only inside the flicker windows.
    if (!(position > 25.0f))
        return false;
    if (!(std::fmod(std::trunc(static_cast<double>(position)), 20.0) < 5.0))
        return false;
    return nextRandom(generator) % 3 == 2;
}
