// Meshers of the individual representation item kinds, reached through
// mesh_item's dispatch. Each appends to the mesh being built and never
// fails: an item that cannot be read appends nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/boolean.h"
#include "geometry/placement.h"
#include "geometry/polygon.h"
#include "geometry/product_mesh.h"
#include "geometry/profile.h"
#include "spf/model.h"

namespace quarnix::geometry {

// An IfcShapeRepresentation: its identifier ("Body", "Axis", ...; empty when
// not a string) and its items.
struct ShapeRepresentation {
  std::string_view identifier;
  std::vector<uint64_t> items;
};

// nullopt unless the entity is an IFCSHAPEREPRESENTATION.
std::optional<ShapeRepresentation> read_shape_representation(const spf::SpfModel& model,
                                                             uint64_t id);

// An IfcExtrudedAreaSolid read and placed, before anything is drawn: what
// the extrusion mesher and the opening cuts both start from.
struct ExtrusionSetup {
  ProfileOutline outline;  // as the profile gives it, at least 3 outer points
  Transform frame;         // the item's transform · Position
  Vec3 sweep;              // the unit extruded direction turned by the frame, not renormalised
  Vec3 direction;          // sweep / |sweep|
  double depth = 0;        // finite, not 0; negative extrudes backwards
};

// nullopt when the solid cannot be drawn: no SweptArea reference, a depth
// that is 0 or not a finite number, a profile that does not read or has
// fewer than 3 outer points, an unreadable Position, or a direction that
// vanishes. An unreadable ExtrudedDirection is taken as +Z.
std::optional<ExtrusionSetup> read_extrusion(const spf::SpfModel& model, uint64_t id,
                                             const Transform& transform);

// Profile points placed in the world; a non-finite coordinate becomes 0 so
// one bad number cannot poison a whole chunk's bounding box.
Polygon place(const Transform& frame, std::span<const Vec3> points);

// Every point moved by `offset`.
Polygon shifted(std::span<const Vec3> points, Vec3 offset);

// IfcExtrudedAreaSolid: the profile swept along its direction, capped at
// both ends; profiles with voids get their holes cut into the caps.
void mesh_extruded_area_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                              ProductMesh& mesh);

// IfcMappedItem: the mapped representation's items meshed again under the
// mapping's transform, up to 32 levels of nesting.
void mesh_mapped_item(const spf::SpfModel& model, uint64_t id, int depth,
                      const Transform& transform, bool rebar, ProductMesh& mesh);

// Swept solids. Each draws nothing when it cannot be read.
//
// IfcSweptDiskSolid and IfcSweptDiskSolidPolygonal: a 32-sided disk, a ring
// when there is an inner radius, carried without twist along any directrix
// curve_points reads, mitred at its corners and capped at both ends.
void mesh_swept_disk_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                           ProductMesh& mesh);

// IfcRevolvedAreaSolid and IfcRevolvedAreaSolidTapered: the profile turned
// about an axis in its plane, capped at both ends unless the turn is whole.
void mesh_revolved_area_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                              ProductMesh& mesh);

// IfcExtrudedAreaSolidTapered: walls from each start profile point to the
// end profile's point of the same number; the plain extrusion of the start
// profile when the two do not pair up.
void mesh_extruded_area_solid_tapered(const spf::SpfModel& model, uint64_t id,
                                      const Transform& transform, ProductMesh& mesh);

// IfcFixedReferenceSweptAreaSolid: the profile swept along its directrix,
// its X axis the fixed reference tipped square to the path.
void mesh_fixed_reference_swept_area_solid(const spf::SpfModel& model, uint64_t id,
                                           const Transform& transform, ProductMesh& mesh);

// IfcSurfaceCurveSweptAreaSolid on a plane or a cylinder: the profile swept
// along its directrix, its X axis the surface normal.
void mesh_surface_curve_swept_area_solid(const spf::SpfModel& model, uint64_t id,
                                         const Transform& transform, ProductMesh& mesh);

// A shell: every IfcFace of its parameter 0, flat-shaded, holes cut where
// they triangulate.
void mesh_shell(const spf::SpfModel& model, uint64_t shell_id, const Transform& transform,
                ProductMesh& mesh);

// IfcTriangulatedFaceSet: one vertex per point, shared by its triangles,
// with area-weighted smooth normals.
void mesh_triangulated_face_set(const spf::SpfModel& model, uint64_t id,
                                const Transform& transform, ProductMesh& mesh);

// IfcPolygonalFaceSet: each face a flat polygon with its own vertices.
void mesh_polygonal_face_set(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                             ProductMesh& mesh);

// IfcSectionedSolidHorizontal: its cross sections at their distances along
// the directrix (an alignment curve), blended linearly between consecutive
// ones and swept along the curve's frames, capped at both ends of every run
// of spans whose sections match point for point.
void mesh_sectioned_solid_horizontal(const spf::SpfModel& model, uint64_t id,
                                     const Transform& transform, ProductMesh& mesh);

// Boolean kernel work one product may spend, summed over its openings and
// boolean results; past it, cuts are given up and the product is drawn
// uncut there (a fraction of a second of work).
constexpr uint64_t kProductCutWork = 60'000'000;

// first op second within the product's cut budget, the work added to
// `report` (over_budget set when the budget ran out). nullopt when the cut
// cannot be made or looks unsound (empty, or a difference or intersection
// reaching past the first operand); the caller then draws the uncut solid.
// `changed`, when given, tells whether the second operand made any
// difference to the first's surface.
std::optional<ProductMesh> cut_solid(const ProductMesh& first, const ProductMesh& second,
                                     BooleanOp op, CutReport& report, bool* changed = nullptr);

// cut_solid handing back the kernel's whole result, with the volumes and
// closedness a caller checks the cut by; `second_parts` as solid_boolean's.
std::optional<BooleanResult> cut_solid_checked(const ProductMesh& first, const ProductMesh& second,
                                               BooleanOp op, CutReport& report,
                                               std::span<const uint32_t> second_parts = {});

// IfcBooleanResult and IfcBooleanClippingResult: both operands meshed
// (nested booleans to 32 levels; half-space solids sized to the first
// operand) and combined. Drawn as the first operand when the second cannot
// be read or the cut cannot be made (a union then adds the second).
void mesh_boolean_result(const spf::SpfModel& model, uint64_t id, int depth,
                         const Transform& transform, bool rebar, ProductMesh& mesh);

// CSG: IfcCsgSolid draws its tree (a primitive or a boolean result, up to
// 32 levels); the primitives IfcBlock, IfcRectangularPyramid,
// IfcRightCircularCone, IfcRightCircularCylinder and IfcSphere are closed
// solids, here or as boolean operands. Bad sizes draw nothing.
bool is_csg_primitive(std::string_view type);
void mesh_csg_primitive(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh);
void mesh_csg_solid(const spf::SpfModel& model, uint64_t id, int depth, const Transform& transform,
                    bool rebar, ProductMesh& mesh);

// IfcAdvancedBrep (and with voids, the voids' shells reversed): faces on
// planes, cylinders and B-spline surfaces bounded by edge loops.
void mesh_advanced_brep(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh);

// Items of a topology representation: IfcFace, IfcFaceSurface,
// IfcAdvancedFace and IfcConnectedFaceSet drawn as surfaces.
void mesh_topology_item(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh);

}  // namespace quarnix::geometry
