#pragma once
// Constrained Delaunay triangulation behind a small interface: vertices with
// one attribute, segments that must be edges, and back every triangle of the
// convex hull. No points are added; CGAL stays inside Triangulator.cpp.
#include <cstddef>
#include <memory>
#include <vector>

namespace velmora {

struct TriangulatorVertex {
    double x = 0.0, y = 0.0;
    double attribute = 0.0;
};

struct TriangulatorTriangle {
    TriangulatorVertex v[3];
};

class Triangulator {
public:
    Triangulator();
    ~Triangulator();
    Triangulator(const Triangulator&) = delete;
    Triangulator& operator=(const Triangulator&) = delete;

    // Vertices are numbered from 0 in the order they are added. A vertex at
    // the position of an earlier one is merged into it (the earlier attribute stays).
    int AddVertex(double x, double y, double attribute);
    // A segment between two added vertices; left out when both ends lie at one position.
    void AddSegment(int a, int b);
    size_t VertexCount() const;

    // Every triangle of the convex hull of the vertices, honouring the segments.
    // Should crossing segments force a new vertex, triangles touching it are
    // left out: such a vertex has no attribute to tell where it maps.
    std::vector<TriangulatorTriangle> Triangulate();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmora
