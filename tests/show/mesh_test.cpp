/*
 * Checks mesh generation and morphing against formulas worked out again here in double precision.
 * Each shape is a 48 by 48 grid of vertices whose radius is the absolute sum of four powered sine
 * and cosine terms of two angles. The set holds the shapes, a closing copy of shape 0 and a
 * scratch mesh, and all of them share one index and colour layout. morphStep splits a position
 * into a source shape and a weight, and morphScratchMesh blends into the scratch mesh.
 * wireframeFlicker takes a number from a generator only inside certain position windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>

#include "mesh/mesh.h"
#include "platform/random.h"

namespace {

// Built on first call as a function-local static and shared read-only by the Mesh tests.
const MeshSet& shapes()
{
    static const MeshSet set = createMeshSet(shapeTableSize, shapeTable);
    return set;
}

struct Vec3 {
    double x, y, z;
};

// Vertices are row-major, 48 per row, 3 floats each. Row 2, column 5 is vertex 101, which is
// floats 303 to 305.
Vec3 vertexAt(const Mesh& mesh, int row, int column)
{
    const size_t v = static_cast<size_t>(48 * row + column);
    return {mesh.vertices[3 * v], mesh.vertices[3 * v + 1], mesh.vertices[3 * v + 2]};
}

double length(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The angles of a grid point, as the generator steps them.
double thetaAt(int row)
{
    // Multiplies in double and rounds to float, mirroring a single-precision angle. Row 47 gives
    // about 3.1231, just short of π.
    return static_cast<float>(row * static_cast<double>(0.066449843f));
}
double phiAt(int column)
{
    // Column 47 gives about 6.1523. Column 48 would reach 2π, which is why the seam wraps back to
    // column 0.
    return static_cast<float>(column * static_cast<double>(0.13089970f));
}

// Each band has 96 triangles, two per column k. For example band 17, k 5, which 1 is triangle
// 1643.
std::tuple<uint32_t, uint32_t, uint32_t> triangle(const Mesh& mesh, int band, int k, int which)
{
    const size_t t = static_cast<size_t>(band * 96 + 2 * k + which);
    return {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]};
}

uint32_t at(int row, int column)
{
    return static_cast<uint32_t>(48 * row + column);
}

} // namespace

// 47 bands × 96 gives 4512 triangles and 13536 indices, and the largest index is vertex 2303.
// Every mesh shares mesh 0's indices and colours, so only the vertices differ.
TEST(Mesh, SetHoldsNineMeshesOfTheSameLayout)
{
    const MeshSet& set = shapes();
    ASSERT_EQ(set.shapeCount, 7);
    ASSERT_EQ(set.meshes.size(), 9u);
    for (const Mesh& mesh : set.meshes) {
        EXPECT_EQ(mesh.vertexCount, 2304);
        EXPECT_EQ(mesh.triangleCount, 4512);
        ASSERT_EQ(mesh.vertices.size(), 2304u * 3);
        ASSERT_EQ(mesh.colours.size(), 2304u * 3);
        ASSERT_EQ(mesh.indices.size(), 13536u);
        EXPECT_EQ(*std::max_element(mesh.indices.begin(), mesh.indices.end()), 2303u);
        EXPECT_EQ(mesh.indices, set.meshes[0].indices);
        EXPECT_EQ(mesh.colours, set.meshes[0].colours);
    }
}

// Meshes 7 and 8 both start as copies of shape 0, and shape 1 differs from it.
TEST(Mesh, ClosingCopyAndScratchMeshEqualShapeZero)
{
    const MeshSet& set = shapes();
    EXPECT_EQ(set.meshes[7].vertices, set.meshes[0].vertices);
    EXPECT_EQ(set.meshes[8].vertices, set.meshes[0].vertices);
    EXPECT_NE(set.meshes[1].vertices, set.meshes[0].vertices);
}

TEST(Mesh, RowZeroLiesOnTheZAxis)
{
    // Shape 0 at θ = 0: sin(0)^2 + cos(φ)^2 + sin(3φ)^4 + cos(0)^4.
    const Mesh& mesh = shapes().meshes[0];
    for (int j = 0; j < 48; ++j) {
        // sin θ = 0 makes x and y exactly 0, and z = r cos 0 = r.
        const Vec3 v = vertexAt(mesh, 0, j);
        EXPECT_EQ(v.x, 0.0) << j;
        EXPECT_EQ(v.y, 0.0) << j;
        const double phi = phiAt(j);
        EXPECT_NEAR(v.z, std::pow(std::cos(phi), 2) + std::pow(std::sin(3 * phi), 4) + 1.0, 1e-6) << j;
    }
}

// The radius is the distance of each vertex from the origin; each case spells
// out its formula with the zero powers and odd powers written by hand.
TEST(Mesh, RadiusFollowsEachShapesFormula)
{
    // Each case pairs a shape with a radius written out by hand. The what text names the awkward
    // power term and is printed on failure.
    struct Case {
        int shape;
        const char* what;
        double (*radius)(double theta, double phi);
    };
    // std::pow(x, 0) returns 1 for any x, including 0, which is the case the first two shapes
    // exercise.
    const Case cases[] = {
        {3, "sin(0φ)^0 is 0^0 = 1",
         [](double th, double ph) { return std::fabs(std::pow(std::sin(2 * th), 2) + std::cos(2 * ph) + 1.0 + std::cos(3 * th)); }},
        {6, "sin(0θ)^2 is 0 and cos(φ)^0 is 1",
         [](double th, double ph) { return std::fabs(0.0 + 1.0 + std::pow(std::sin(2 * ph), 8) + std::pow(std::cos(8 * th), 3)); }},
        {1, "cos(7θ)^7 keeps its sign; only the sum is made positive",
         [](double th, double ph) {
             return std::fabs(std::pow(std::sin(8 * th), 8) + std::pow(std::cos(2 * ph), 3) + std::sin(ph) +
                              std::pow(std::cos(7 * th), 7));
         }},
    };
    for (const Case& c : cases) {
        const Mesh& mesh = shapes().meshes[static_cast<size_t>(c.shape)];
        for (int i = 0; i < 48; ++i)
            for (int j = 0; j < 48; ++j) {
                const double expected = c.radius(thetaAt(i), phiAt(j));
                // The tolerance scales with the radius because float vertices lose absolute
                // precision as the radius grows.
                ASSERT_NEAR(length(vertexAt(mesh, i, j)), expected, 1e-5 * (1 + expected))
                    << "shape " << c.shape << " (" << c.what << ") row " << i << " column " << j;
            }
    }
}

TEST(Mesh, NegativeSumPointsOutwardsWithItsMagnitude)
{
    // Where the terms of shape 1 sum below zero, the vertex still lies along
    // its own direction, at the magnitude of the sum.
    const Mesh& mesh = shapes().meshes[1];
    int negativeSums = 0;
    for (int i = 1; i < 48; ++i)
        for (int j = 0; j < 48; ++j) {
            const double th = thetaAt(i), ph = phiAt(j);
            const double sum = std::pow(std::sin(8 * th), 8) + std::pow(std::cos(2 * ph), 3) + std::sin(ph) +
                               std::pow(std::cos(7 * th), 7);
            // Only sums clearly below zero count, so that the expected sign is not in doubt.
            if (sum > -0.05)
                continue;
            ++negativeSums;
            const Vec3 v = vertexAt(mesh, i, j);
            const Vec3 direction{std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)};
            // Projecting onto the unit direction gives a signed distance. Equal to -sum means the
            // absolute value is taken before the direction is applied.
            const double along = v.x * direction.x + v.y * direction.y + v.z * direction.z;
            EXPECT_NEAR(along, -sum, 1e-5) << i << "," << j;
        }
    // At least 100 such points keep the check from passing while testing nothing.
    EXPECT_GT(negativeSums, 100);
}

// Vertices worked out here straight from the formula: single-precision
// angles, everything after that in double, one rounding to float at the end.
// A float overload of sine or cosine anywhere in the generator puts a good
// share of these one float step off.
TEST(Mesh, VerticesMatchTheFormulaBitForBit)
{
    struct Case {
        int shape, row, column;
    };
    // The cases cover shapes 0, 3 and 6, including the corner rows and columns 0 and 47.
    const Case cases[] = {
        {0, 0, 0},  {0, 1, 1},   {0, 7, 13},  {0, 23, 40}, {0, 47, 47}, {3, 3, 5},   {3, 12, 30},
        {3, 29, 2}, {3, 41, 44}, {6, 5, 9},   {6, 16, 21}, {6, 33, 38}, {6, 46, 11},
    };
    const double rowStep = 0.066449843f;
    const double columnStep = 0.13089970f;
    int checked = 0;
    for (const Case& c : cases) {
        const ShapeParams& p = shapeTable[c.shape];
        // The angle is rounded to float first, as thetaAt and phiAt do.
        const double theta = static_cast<float>(c.row * rowStep);
        const double phi = static_cast<float>(c.column * columnStep);
        const double r = std::fabs(std::pow(std::sin(p.m0 * theta), p.m1) + std::pow(std::cos(p.m6 * phi), p.m7) +
                                   std::pow(std::sin(p.m4 * phi), p.m5) + std::pow(std::cos(p.m2 * theta), p.m3));
        const float expected[3] = {static_cast<float>(r * std::cos(phi) * std::sin(theta)),
                                   static_cast<float>(r * std::sin(phi) * std::sin(theta)),
                                   static_cast<float>(r * std::cos(theta))};
        const Mesh& mesh = shapes().meshes[static_cast<size_t>(c.shape)];
        const size_t v = static_cast<size_t>(48 * c.row + c.column);
        for (int axis = 0; axis < 3; ++axis) {
            // bit_cast compares exact bit patterns, so one float step or a sign-of-zero difference
            // fails.
            EXPECT_EQ(std::bit_cast<uint32_t>(mesh.vertices[3 * v + static_cast<size_t>(axis)]),
                      std::bit_cast<uint32_t>(expected[axis]))
                << "shape " << c.shape << " row " << c.row << " column " << c.column << " axis " << axis;
            ++checked;
        }
    }
    // 13 cases × 3 axes = 39 checks, which guards against a loop that silently checks nothing.
    EXPECT_EQ(checked, 3 * static_cast<int>(std::size(cases)));
}

// Every row's colour from the formula, with the blue offset 3.1415 taken as
// the single-precision constant it is.
TEST(Mesh, RowColoursMatchTheFormula)
{
    const Mesh& mesh = shapes().meshes[0];
    const double columnStep = 0.13089970f;
    // Truncates 127 × (wave + 1) into the range 0 to 254: a wave of 1 gives 254, 0 gives 127 and
    // -1 gives 0.
    auto byte = [](double wave) { return static_cast<int>(127.0 * (wave + 1.0)); };
    for (int i = 0; i < 48; ++i) {
        // The row index times the column step, kept in double without rounding to float. Column 17
        // is just one sample of the row.
        const double c = i * columnStep;
        const size_t v = static_cast<size_t>(48 * i + 17);
        EXPECT_EQ(mesh.colours[3 * v + 0], byte(std::sin(c))) << i;
        EXPECT_EQ(mesh.colours[3 * v + 1], byte(std::cos(c))) << i;
        EXPECT_EQ(mesh.colours[3 * v + 2], byte(std::sin(c + static_cast<double>(3.1415f)))) << i;
    }
}

TEST(Mesh, RowColours)
{
    const Mesh& mesh = shapes().meshes[0];
    auto colour = [&](int row, int column) {
        const size_t v = static_cast<size_t>(48 * row + column);
        return std::tuple<int, int, int>{mesh.colours[3 * v], mesh.colours[3 * v + 1], mesh.colours[3 * v + 2]};
    };
    for (int j = 0; j < 48; ++j) {
        // Row 0: sin 0 gives 127, cos 0 gives 254, and sin 3.1415 ≈ 9e-5 still truncates to 127.
        // In row 24, red is sin just past π, slightly negative, so 126.99 truncates down to 126.
        EXPECT_EQ(colour(0, j), std::make_tuple(127, 254, 127)) << j;
        // Just past π: the literal 3.1415 keeps blue at 126, not 127.
        EXPECT_EQ(colour(24, j), std::make_tuple(126, 0, 126)) << j;
    }
}

TEST(Mesh, BandsJoinNeighbouringRowsAndCloseTheSeam)
{
    const Mesh& mesh = shapes().meshes[0];
    for (int b : {0, 17, 46}) {
        // Triangle 0 is (b,k), (b+1,k), (b,k+1) and triangle 1 is (b,k+1), (b+1,k), (b+1,k+1).
        // Column 47's triangles wrap to column 0.
        EXPECT_EQ(triangle(mesh, b, 5, 0), std::make_tuple(at(b, 5), at(b + 1, 5), at(b, 6))) << b;
        EXPECT_EQ(triangle(mesh, b, 5, 1), std::make_tuple(at(b, 6), at(b + 1, 5), at(b + 1, 6))) << b;
        EXPECT_EQ(triangle(mesh, b, 47, 0), std::make_tuple(at(b, 47), at(b + 1, 47), at(b, 0))) << b;
        EXPECT_EQ(triangle(mesh, b, 47, 1), std::make_tuple(at(b + 1, 47), at(b + 1, 0), at(b, 0))) << b;
    }
    // Nothing joins the last row back to the first.
    for (uint32_t index : mesh.indices)
        ASSERT_LT(index, 2304u);
    // Row 47 vertices start at index 2256 and appear only in band 46: once in triangle 0 and twice
    // in triangle 1 per column, so 3 × 48 = 144.
    EXPECT_EQ(std::count_if(mesh.indices.begin(), mesh.indices.end(), [](uint32_t i) { return i >= at(47, 0); }),
              3 * 48);
}

TEST(Mesh, TrianglesOfASphereFaceOutwards)
{
    // All four terms are 0^0 = 1: a sphere of radius 4, on which every
    // triangle that is not a sliver at the pole turns counter-clockwise seen
    // from outside.
    Mesh sphere = createMesh();
    // With every parameter 0, each term is pow(·, 0) = 1, giving radius 4.
    generateShape(sphere, ShapeParams{0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NEAR(length(vertexAt(sphere, 20, 9)), 4.0, 1e-6);
    int checked = 0;
    for (int t = 0; t < sphere.triangleCount; ++t) {
        Vec3 p[3];
        for (int c = 0; c < 3; ++c) {
            const size_t v = sphere.indices[static_cast<size_t>(3 * t + c)];
            p[c] = {sphere.vertices[3 * v], sphere.vertices[3 * v + 1], sphere.vertices[3 * v + 2]};
        }
        const Vec3 e1{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        const Vec3 e2{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
        // The cross product of the two edges points outwards for counter-clockwise winding. The
        // centre is three times the centroid, which is in the same direction.
        const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // Near-degenerate triangles at the pole have no reliable normal and are skipped.
        if (length(n) < 1e-4)
            continue;
        const Vec3 centre{p[0].x + p[1].x + p[2].x, p[0].y + p[1].y + p[2].y, p[0].z + p[1].z + p[2].z};
        ASSERT_GT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0.0) << "triangle " << t;
        ++checked;
    }
    // At least 4400 of the 4512 triangles must be checked, so at most 112 can be skipped.
    EXPECT_GT(checked, 4400);
}

TEST(Mesh, EmptySetForNoShapes)
{
    MeshSet set = createMeshSet(0, shapeTable);
    EXPECT_EQ(set.shapeCount, 0);
    EXPECT_TRUE(set.meshes.empty());
    // With no meshes there is no scratch mesh, and morphScratchMesh returns false.
    EXPECT_FALSE(morphScratchMesh(set, 3.0f));
}

// Morphing ------------------------------------------------------------------

namespace {

MeshSet& morphSet()
{
    // Kept separate and mutable because morphing writes into mesh 8, and the content carries over
    // between Morph tests. Textures 100 to 107 show which mesh the scratch mesh took its texture
    // from.
    static MeshSet set = [] {
        MeshSet s = createMeshSet(shapeTableSize, shapeTable);
        for (int i = 0; i <= 7; ++i)
            s.meshes[static_cast<size_t>(i)].texture = 100 + i;
        return s;
    }();
    return set;
}

} // namespace

TEST(Morph, PositionsLandOnTheShapesAndTheClosingCopy)
{
    MeshSet& set = morphSet();
    const Mesh& scratch = set.meshes[8];
    // The cycle has length 7, so positions 0, 7 and 14 all land on shape 0. The texture comes from
    // the target shape, shape 1.
    for (float position : {0.0f, 7.0f, 14.0f}) {
        ASSERT_TRUE(morphScratchMesh(set, position));
        EXPECT_EQ(scratch.vertices, set.meshes[0].vertices) << position;
        EXPECT_EQ(scratch.texture, 101) << position; // the target's texture
    }
    ASSERT_TRUE(morphScratchMesh(set, 3.0f));
    EXPECT_EQ(scratch.vertices, set.meshes[3].vertices);

    // Halfway from shape 6 to the closing copy, which is shape 0.
    ASSERT_TRUE(morphScratchMesh(set, 6.5f));
    EXPECT_EQ(scratch.texture, 107);
    for (size_t e = 0; e < scratch.vertices.size(); ++e)
        ASSERT_FLOAT_EQ(scratch.vertices[e], 0.5f * set.meshes[6].vertices[e] + 0.5f * set.meshes[0].vertices[e]) << e;
}

TEST(Morph, WeightBlendsSourceTowardsTarget)
{
    // Weight 0.25 on a: 0.25 × 10 + 0.75 × 2 = 4. The output takes a's texture and keeps its own
    // colours.
    Mesh a = createMesh(), b = createMesh(), out = createMesh();
    std::fill(a.vertices.begin(), a.vertices.end(), 10.0f);
    std::fill(b.vertices.begin(), b.vertices.end(), 2.0f);
    std::fill(out.colours.begin(), out.colours.end(), uint8_t{7});
    a.texture = 5;
    morphMeshes(a, b, out, 0.25f);
    EXPECT_EQ(out.vertices.front(), 4.0f);
    EXPECT_EQ(out.vertices.back(), 4.0f);
    EXPECT_EQ(out.texture, 5);
    EXPECT_EQ(out.colours.front(), 7); // colours are not blended

    // With no vertices only the texture is handed on.
    Mesh empty{};
    // An empty source leaves the output's vertices as they were and copies only its texture.
    empty.texture = 9;
    morphMeshes(empty, b, out, 0.5f);
    EXPECT_EQ(out.texture, 9);
    EXPECT_EQ(out.vertices.front(), 4.0f);
}

TEST(Morph, StepSplitsThePosition)
{
    const MeshSet& set = morphSet();
    struct Case {
        float position;
        int source;
        float weight;
    };
    // The source is the position floored mod 7 and the weight is the fraction. For 1000.5, 1000
    // mod 7 = 6 and the weight is 0.5. These fractions are exact in binary, so EXPECT_EQ holds.
    const Case cases[] = {{0.0f, 0, 0.0f}, {2.25f, 2, 0.25f}, {6.5f, 6, 0.5f}, {7.0f, 0, 0.0f},
                          {13.75f, 6, 0.75f}, {14.0f, 0, 0.0f}, {1000.5f, 6, 0.5f}};
    for (const Case& c : cases) {
        const MorphStep step = morphStep(set, c.position);
        EXPECT_EQ(step.source, c.source) << c.position;
        EXPECT_EQ(step.weight, c.weight) << c.position;
    }
}

TEST(Morph, PositionsOutsideTheShowStayInsideTheSet)
{
    MeshSet& set = morphSet();
    const float inf = std::numeric_limits<float>::infinity();
    // -1e-30 is the edge case, since 1 - 1e-30 rounds to exactly 1.0f yet the weight must stay
    // below 1. Infinities, NaN and the largest float must also map inside the set.
    const float positions[] = {-0.5f, -7.0f, -1e-30f, -1e30f, 1e30f, inf, -inf,
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
    for (float position : positions) {
        const MorphStep step = morphStep(set, position);
        EXPECT_GE(step.source, 0) << position;
        EXPECT_LT(step.source, 7) << position;
        EXPECT_GE(step.weight, 0.0f) << position;
        EXPECT_LT(step.weight, 1.0f) << position;
        EXPECT_TRUE(morphScratchMesh(set, position));
    }
    // A negative position runs the cycle backwards: -0.5 sits halfway from
    // shape 6 to shape 0, as 6.5 does.
    EXPECT_EQ(morphStep(set, -0.5f).source, 6);
    EXPECT_EQ(morphStep(set, -0.5f).weight, 0.5f);
    EXPECT_EQ(morphStep(set, std::numeric_limits<float>::quiet_NaN()).source, 0);
}

// The flicker draws a number only when both position tests pass.
TEST(Morph, WireframeFlickerDrawsOnlyInsideItsWindows)
{
    struct Case {
        float position;
        bool draws;
    };
    const Case cases[] = {
        {25.0f, false},  // x > 25 is strict
        {20.0f, false}, {21.7f, false}, {24.99f, false},  // in the window of 20, but not past 25
        {25.5f, false},  // trunc 25 mod 20 = 5
        {45.9f, false}, {39.99f, false}, {6.0f, false},
        {40.2f, true},   // trunc 40 mod 20 = 0
        {44.9f, true}, {61.0f, true}, {1e9f, true},
    };
    for (const Case& c : cases) {
        // The seeds include the extreme state 0xFFFFFFFF.
        for (uint32_t state : {1u, 2u, 12345u, 0xFFFFFFFFu}) {
            RandomGenerator generator{state};
            RandomGenerator reference{state};
            const bool lines = wireframeFlicker(c.position, generator);
            // Outside a window the generator must be left untouched. Inside one, exactly one value
            // is taken, and lines are drawn when it is 2 mod 3.
            if (!c.draws) {
                EXPECT_FALSE(lines) << c.position;
                EXPECT_EQ(generator.state, state) << c.position;
            } else {
                EXPECT_EQ(lines, nextRandom(reference) % 3 == 2) << c.position << " state " << state;
                EXPECT_EQ(generator.state, reference.state) << c.position;
            }
        }
    }
}

TEST(Morph, WireframeFlickerTakesBothOutcomes)
{
    // One state in three or so draws lines; make sure both outcomes occur.
    int lines = 0;
    for (uint32_t state = 0; state < 300; ++state) {
        RandomGenerator generator{state};
        lines += wireframeFlicker(40.2f, generator);
    }
    // If values mod 3 were even, about 100 of the 300 seeds would draw lines, and the bounds allow
    // a wide spread around that.
    EXPECT_GT(lines, 60);
    EXPECT_LT(lines, 140);
}
