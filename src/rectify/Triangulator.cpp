/*
 * Wraps a CGAL constrained Delaunay triangulation with exact predicates, each vertex carrying one
 * double attribute that starts as NaN. AddVertex keeps a handle per call, so returned indices
 * follow call order even when CGAL merges a coincident point into an existing vertex. AddSegment
 * turns two such indices into a constraint. Triangulate walks the finite faces and keeps those
 * whose three vertices all carry an attribute.
 */
#include "rectify/Triangulator.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cmath>
#include <limits>

namespace velmora {

namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// NaN is the mark Triangulate tests: a vertex CGAL creates itself, such as where two constraints
// cross, never gets an attribute.
struct VertexInfo {
    double attribute = std::numeric_limits<double>::quiet_NaN();  // NaN: added by CGAL
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using Fb = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
} // namespace

struct Triangulator::Impl {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles;
};

Triangulator::Triangulator() : impl_(std::make_unique<Impl>()) {}
Triangulator::~Triangulator() = default;

int Triangulator::AddVertex(double x, double y, double attribute) {
    const size_t before = impl_->cdt.number_of_vertices();
    Cdt::Vertex_handle h = impl_->cdt.insert(Cdt::Point(x, y));
    // A coincident point returns the existing vertex without raising the count, so its first
    // attribute stays; inserting (1, 2) with 5 and then with 7 keeps 5.
    if (impl_->cdt.number_of_vertices() > before) h->info().attribute = attribute;
    impl_->handles.push_back(h);
    return static_cast<int>(impl_->handles.size()) - 1;
}

void Triangulator::AddSegment(int a, int b) {
    const int n = static_cast<int>(impl_->handles.size());
    if (a < 0 || b < 0 || a >= n || b >= n) return;
    const auto ha = impl_->handles[a], hb = impl_->handles[b];
    // Two indices merged into one vertex would make a zero-length constraint.
    if (ha == hb || ha->point() == hb->point()) return;
    impl_->cdt.insert_constraint(ha, hb);
}

size_t Triangulator::VertexCount() const { return impl_->handles.size(); }

std::vector<TriangulatorTriangle> Triangulator::Triangulate() {
    std::vector<TriangulatorTriangle> out;
    if (impl_->cdt.dimension() < 2) return out;
    out.reserve(impl_->cdt.number_of_faces());
    for (auto f = impl_->cdt.finite_faces_begin(); f != impl_->cdt.finite_faces_end(); ++f) {
        TriangulatorTriangle t;
        bool known = true;
        for (int k = 0; k < 3; ++k) {
            const auto v = f->vertex(k);
            t.v[k] = {v->point().x(), v->point().y(), v->info().attribute};
            known = known && !std::isnan(t.v[k].attribute);
        }
        if (known) out.push_back(t);
    }
    return out;
}

} // namespace velmora
