/*
 * Feeds small data sections to plane_angle_unit, which goes from the project through its unit
 * assignment to the plane angle unit, and expects radians per unit, with 1 as the fallback when
 * the unit is absent, its conversion refers back to itself or its factor is negative.
 */
#include "geometry/angle_unit.h"

#include <gtest/gtest.h>

#include <string>

#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

TEST(PlaneAngleUnit, ReadFromTheProjectsUnits) {
  const std::string project = "#1=IFCPROJECT('g',$,'p',$,$,$,$,$,#2);";
  struct Case {
    const char* label;
    std::string data;
    double radians;
  } cases[] = {
      {"radian", project + "#2=IFCUNITASSIGNMENT((#3));#3=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);", 1},
      {"degree by conversion",
       project + "#2=IFCUNITASSIGNMENT((#5,#4));#5=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);"
                 "#3=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);"
                 "#6=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);"
                 "#7=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#3);"
                 "#4=IFCCONVERSIONBASEDUNIT(#6,.PLANEANGLEUNIT.,'DEGREE',#7);",
       0.0174532925199433},
      {"degree without a readable measure",
       project + "#2=IFCUNITASSIGNMENT((#4));#4=IFCCONVERSIONBASEDUNIT(#6,.PLANEANGLEUNIT.,'Degree',$);",
       0.017453292519943295},
      {"no angle unit", project + "#2=IFCUNITASSIGNMENT((#5));#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);",
       1},
      {"conversion cycle",
       project + "#2=IFCUNITASSIGNMENT((#4));#4=IFCCONVERSIONBASEDUNIT($,.PLANEANGLEUNIT.,'x',#7);"
                 "#7=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(2.),#4);",
       1},
      {"negative factor",
       project + "#2=IFCUNITASSIGNMENT((#4));#3=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);"
                 "#4=IFCCONVERSIONBASEDUNIT($,.PLANEANGLEUNIT.,'x',#7);"
                 "#7=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(-2.),#3);",
       1},
      {"no project", "#3=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);", 1},
  };
  for (const Case& c : cases) {
    auto model = testing::parse_data(c.data);
    // The comparison is exact because the two degree cases expect different doubles:
    // 0.0174532925199433 is the factor written in the data, while 0.017453292519943295 must come
    // from the name 'Degree' when the measure is `$`. A tolerance would hide which source was
    // used.
    EXPECT_EQ(plane_angle_unit(model), c.radians) << c.label;
  }
}

}  // namespace
}  // namespace quarnix::geometry
