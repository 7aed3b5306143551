#include "geometry/curve.h"

#include <gtest/gtest.h>

#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

TEST(CurvePoints, Placeholder) {}

}  // namespace
}  // namespace quarnix::geometry
